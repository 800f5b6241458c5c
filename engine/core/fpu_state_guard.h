#pragma once

#include <cstdint>

namespace trv_2_99_115 {

// Scoped floating-point guard, made on entry to TRVmain and to every exported handle function.
// While it lives the calling thread computes with 53-bit x87 precision, round to nearest in both
// units and SSE flush-to-zero; threads started meanwhile inherit that state. On destruction it
// restores the x87 precision and rounding bits and the SSE rounding and flush-to-zero bits the
// host had; exception flags raised meanwhile stay. Guards nest.
class FpuStateGuard {
 public:
  explicit FpuStateGuard(const char* name);
  ~FpuStateGuard();
  FpuStateGuard(const FpuStateGuard&) = delete;
  FpuStateGuard& operator=(const FpuStateGuard&) = delete;

  const char* name;                // the entry point's name; not owned
  std::uint32_t savedControlWord;  // x87 control word found at construction
  std::uint32_t savedMxcsr;        // SSE control and status register found at construction
};

// Prints "print_fpu_control: <label> <x87 control word in hex>" through printMessageLocked; a
// diagnostic aid.
void printFpuControl(const char* label);

}  // namespace trv_2_99_115
