#include "platform/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

ProcessorFeatures probeProcessorFeatures() {
  ProcessorFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  // __get_cpuid_max performs the flag-toggling test that tells whether the instruction exists
  // (always true on x86-64) and returns the highest basic leaf, or 0 when there is none.
  const unsigned int highestLeaf = __get_cpuid_max(0, nullptr);
  if (highestLeaf == 0) return features;
  features.identificationAvailable = true;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (highestLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    features.sse = (edx >> 25) & 1u;
    features.sse2 = (edx >> 26) & 1u;
  }
#endif
  return features;
}

}  // namespace platform
