#include "platform/fp_control.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace platform {

#if defined(__x86_64__) || defined(__i386__)

std::uint32_t readX87ControlWord() {
  std::uint16_t word = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

void writeX87ControlWord(std::uint32_t word) {
  const std::uint16_t value = static_cast<std::uint16_t>(word);
  __asm__ __volatile__("fldcw %0" : : "m"(value));
}

std::uint32_t readMxcsr() {
  return _mm_getcsr();
}

void writeMxcsr(std::uint32_t value) {
  _mm_setcsr(value);
}

#else

namespace {

thread_local std::uint32_t x87Image = 0x037F;
thread_local std::uint32_t mxcsrImage = 0x1F80;

void applyRounding(std::uint32_t roundingBits) {
  switch (roundingBits) {
    case 0:
      std::fesetround(FE_TONEAREST);
      break;
    case 1:
      std::fesetround(FE_DOWNWARD);
      break;
    case 2:
      std::fesetround(FE_UPWARD);
      break;
    default:
      std::fesetround(FE_TOWARDZERO);
      break;
  }
}

}  // namespace

std::uint32_t readX87ControlWord() {
  return x87Image;
}

void writeX87ControlWord(std::uint32_t word) {
  x87Image = word & 0xFFFF;
  applyRounding((x87Image >> 10) & 3u);
}

std::uint32_t readMxcsr() {
  return mxcsrImage;
}

void writeMxcsr(std::uint32_t value) {
  mxcsrImage = value;
  applyRounding((mxcsrImage >> 13) & 3u);
}

#endif

}  // namespace platform
