#pragma once

#include <cstdint>

namespace platform {

// The floating-point control registers of the calling thread.
//
// x87 control word: exception masks (bits 0-5), precision control (bits 8-9: 00 single,
// 10 double, 11 extended) and rounding control (bits 10-11: 00 nearest, 01 down, 10 up,
// 11 toward zero). MXCSR: exception flags (bits 0-5), denormals-are-zero (bit 6), exception
// masks (bits 7-12), rounding control (bits 13-14, coded as in the x87 word) and flush-to-zero
// (bit 15).
//
// On processors without these registers the functions keep a per-thread image of both words
// whose rounding control is applied to the C floating-point environment; the other bits have no
// effect there.

std::uint32_t readX87ControlWord();
void writeX87ControlWord(std::uint32_t word);

std::uint32_t readMxcsr();
void writeMxcsr(std::uint32_t value);

// Bit fields of the two registers.
constexpr std::uint32_t kX87PrecisionMask = 0x0300;
constexpr std::uint32_t kX87PrecisionDouble = 0x0200;
constexpr std::uint32_t kX87RoundingMask = 0x0C00;
constexpr std::uint32_t kMxcsrRoundingMask = 0x6000;
constexpr std::uint32_t kMxcsrFlushToZero = 0x8000;

}  // namespace platform
