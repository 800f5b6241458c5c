#include "platform/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

#if defined(__x86_64__) || defined(__i386__)
namespace {

// Low half of XCR0, the register in which the operating system enables the state it saves.
unsigned int enabledStateBits() {
  unsigned int eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return eax;
}

}  // namespace
#endif

ProcessorFeatures probeProcessorFeatures() {
  ProcessorFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  // __get_cpuid_max performs the flag-toggling test that tells whether the instruction exists
  // (always true on x86-64) and returns the highest basic leaf, or 0 when there is none.
  const unsigned int highestLeaf = __get_cpuid_max(0, nullptr);
  if (highestLeaf == 0) return features;
  features.identificationAvailable = true;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  bool avx = false;
  if (highestLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.sse = (edx >> 25) & 1u;
    features.sse2 = (edx >> 26) & 1u;
    const bool osSavesState = (ecx >> 27) & 1u;
    // xgetbv exists only where OSXSAVE is set; the 256-bit registers need the SSE (bit 1) and
    // AVX (bit 2) state saved.
    avx = ((ecx >> 28) & 1u) && osSavesState && (enabledStateBits() & 6u) == 6u;
  }
  if (avx && highestLeaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.avx2 = (ebx >> 5) & 1u;
  }
#endif
  return features;
}

}  // namespace platform
