#pragma once

namespace platform {

// Vector-unit flags of the processor, as reported by its identification instruction.
struct ProcessorFeatures {
  bool identificationAvailable = false;  // the processor answers the identification instruction
  bool sse = false;                      // leaf 1, EDX bit 25
  bool sse2 = false;                     // leaf 1, EDX bit 26
  // 256-bit AVX2 code runs: AVX (leaf 1, ECX bit 28) and AVX2 (leaf 7, EBX bit 5) reported, and
  // the operating system saves the 256-bit registers (leaf 1, ECX bit 27 OSXSAVE, and bits 1 and
  // 2 of the extended control register XCR0).
  bool avx2 = false;
};

// Probes the processor. On processors without the identification instruction, or that are not
// of the x86 family, every flag is false.
ProcessorFeatures probeProcessorFeatures();

}  // namespace platform
