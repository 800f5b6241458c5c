#include "engine/core/fpu_state_guard.h"

#include "engine/core/message_printers.h"
#include "platform/fp_control.h"

namespace trv_2_99_115 {

namespace {

constexpr std::uint32_t kX87PrecisionAndRounding = 0x0F00;  // bits 8-11
constexpr std::uint32_t kMxcsrRoundingAndFlush = 0xE000;    // bits 13-15

}  // namespace

FpuStateGuard::FpuStateGuard(const char* name_)
    : name(name_), savedControlWord(platform::readX87ControlWord()), savedMxcsr(0) {
  platform::writeX87ControlWord((savedControlWord & 0xF0FF) | platform::kX87PrecisionDouble);
  savedMxcsr = platform::readMxcsr();
  platform::writeMxcsr((savedMxcsr & ~kMxcsrRoundingAndFlush) | platform::kMxcsrFlushToZero);
}

FpuStateGuard::~FpuStateGuard() {
  const std::uint32_t mxcsr = platform::readMxcsr();
  platform::writeMxcsr((mxcsr & ~kMxcsrRoundingAndFlush) | (savedMxcsr & kMxcsrRoundingAndFlush));
  const std::uint32_t word = platform::readX87ControlWord();
  platform::writeX87ControlWord((word & ~kX87PrecisionAndRounding) |
                                (savedControlWord & kX87PrecisionAndRounding));
}

void printFpuControl(const char* label) {
  printMessageLocked("print_fpu_control: %s %0x  \n", label != nullptr ? label : "",
                     platform::readX87ControlWord());
}

}  // namespace trv_2_99_115
