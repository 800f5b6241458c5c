#pragma once

namespace platform {

// Vector-unit flags of the processor, as reported by its identification instruction.
struct ProcessorFeatures {
  bool identificationAvailable = false;  // the processor answers the identification instruction
  bool sse = false;                      // leaf 1, EDX bit 25
  bool sse2 = false;                     // leaf 1, EDX bit 26
};

// Probes the processor. On processors without the identification instruction, or that are not
// of the x86 family, every flag is false.
ProcessorFeatures probeProcessorFeatures();

}  // namespace platform
