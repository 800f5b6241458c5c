// epochscan: the PSOLA analysis of one sound file.
#if defined(__GLIBC__) || defined(__linux__)
#include <malloc.h>
#endif

#include "epochscan/run.h"

int main(int argc, char** argv) {
#if defined(M_MMAP_THRESHOLD)
  // The analyses hold several arrays of one value per sample. Left to itself, the allocator
  // raises the size from which a block gets pages of its own up to 32 MiB, a little more than
  // the longest sound's array: just below the length limit those arrays then come from the
  // heap, whose gaps between them stay resident, and a run peaked some 20 % higher than at the
  // limit itself. Every block from 1 MiB on has pages of its own, returned when it is freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  return epochscan::epochscan_main(argc, argv);
}
