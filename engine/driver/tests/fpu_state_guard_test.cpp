/*
 * Checks that FpuStateGuard puts the x87 control word and MXCSR into a fixed mode while it lives,
 * and on destruction gives back only the fields it changed. Each test first writes a host state
 * through the fixture, then compares the registers inside and after the guard's scope.
 */
#include "engine/core/fpu_state_guard.h"

#include <gtest/gtest.h>

#include "engine/driver/tests/print_capture.h"
#include "platform/fp_control.h"

namespace {

using trv_2_99_115::FpuStateGuard;

// The low six bits of MXCSR are sticky exception flags that any arithmetic may raise, so the
// comparisons mask them out.
constexpr std::uint32_t kMxcsrFlags = 0x3F;

// Sets the host's registers for one test and puts the original ones back afterwards.
class FpuGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    originalWord_ = platform::readX87ControlWord();
    originalMxcsr_ = platform::readMxcsr();
  }
  // Runs after a failed assertion too, so a test cannot leave its rounding mode to the next one.
  void TearDown() override {
    platform::writeX87ControlWord(originalWord_);
    platform::writeMxcsr(originalMxcsr_);
  }
  // Plays the program that calls the engine, by setting both registers before a guard exists.
  void host(std::uint32_t word, std::uint32_t mxcsr) {
    platform::writeX87ControlWord(word);
    platform::writeMxcsr(mxcsr);
  }

  std::uint32_t originalWord_ = 0;
  std::uint32_t originalMxcsr_ = 0;
};

TEST_F(FpuGuard, SetsDoublePrecisionNearestAndFlushToZeroThenRestores) {
  // In the third row, 0x007F has precision bits 00 (single) and becomes 0x027F with bits 10
  // (double). In its MXCSR, 0x7F80, both rounding bits are cleared and bit 15, flush-to-zero, is
  // set, which gives 0x9F80. Exception masks and denormals-are-zero pass through unchanged.
  const struct {
    std::uint32_t hostWord, guardedWord, hostMxcsr, guardedMxcsr;
  } cases[] = {
      {0x037F, 0x027F, 0x1F80, 0x9F80},  // extended precision, nearest; default MXCSR
      {0x0B7F, 0x027F, 0x5F80, 0x9F80},  // round up; SSE round down
      {0x007F, 0x027F, 0x7F80, 0x9F80},  // single precision; SSE toward zero
      {0x0F7F, 0x027F, 0x9FC0, 0x9FC0},  // toward zero; flush-to-zero and DAZ already set
      {0x027F, 0x027F, 0x1F00, 0x9F00},  // already double; one exception unmasked
  };
  for (const auto& c : cases) {
    host(c.hostWord, c.hostMxcsr);
    {
      FpuStateGuard guard("test");
      EXPECT_EQ(guard.savedControlWord, c.hostWord);
      EXPECT_EQ(guard.savedMxcsr & ~kMxcsrFlags, c.hostMxcsr);
      EXPECT_EQ(platform::readX87ControlWord(), c.guardedWord) << std::hex << c.hostWord;
      EXPECT_EQ(platform::readMxcsr() & ~kMxcsrFlags, c.guardedMxcsr) << std::hex << c.hostMxcsr;
    }
    EXPECT_EQ(platform::readX87ControlWord(), c.hostWord) << std::hex << c.hostWord;
    EXPECT_EQ(platform::readMxcsr() & ~kMxcsrFlags, c.hostMxcsr) << std::hex << c.hostMxcsr;
  }
}

TEST_F(FpuGuard, FlagsAndOtherChangesMadeMeanwhileStay) {
  host(0x037F, 0x1F80);
  {
    FpuStateGuard guard("test");
    // Volatile keeps the division at run time; a result folded by the compiler would raise no
    // flag.
    volatile float third = 1.0f;
    third = third / 3.0f;  // inexact: raises the precision flag (bit 5)
    platform::writeMxcsr(platform::readMxcsr() | 0x40);  // denormals-are-zero, not the guard's
    platform::writeX87ControlWord(platform::readX87ControlWord() & ~0x1u);  // unmask invalid
  }
  EXPECT_EQ(platform::readMxcsr() & 0x20u, 0x20u);
  // The guard takes back its own flush-to-zero bit but leaves bit 6, which was set during its
  // life. In the same way the control word goes from 0x027E to 0x037E: the precision returns and
  // the unmasked exception stays.
  EXPECT_EQ(platform::readMxcsr() & ~kMxcsrFlags, 0x1F80u | 0x40u);
  EXPECT_EQ(platform::readX87ControlWord(), 0x037Eu);
}

#if defined(__x86_64__) || defined(__i386__)
TEST_F(FpuGuard, GuardedArithmeticFlushesDenormalsAndRoundsX87ToDouble) {
  host(0x037F, 0x1F80);
  // Already below the smallest normal float, about 1.18e-38. The product, about 1e-41, can be held
  // only as a denormal, so it shows whether results are flushed. Volatile operands keep the
  // arithmetic from being folded at compile time.
  volatile float smallFloat = 1e-38f;
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-60L;  // representable beside 1 only with a 64-bit mantissa
  EXPECT_GT(smallFloat * 1e-3f, 0.0f);
  EXPECT_GT(one + tiny, 1.0L);
  {
    FpuStateGuard guard("test");
    EXPECT_EQ(smallFloat * 1e-3f, 0.0f);
    EXPECT_EQ(one + tiny, 1.0L);
  }
  EXPECT_GT(smallFloat * 1e-3f, 0.0f);
  EXPECT_GT(one + tiny, 1.0L);
}
#endif

TEST_F(FpuGuard, NestedGuardsRestoreInTurn) {
  host(0x0B7F, 0x5F80);
  {
    FpuStateGuard outer("outer");
    {
      FpuStateGuard inner("inner");
      // The inner guard saves the mode the outer one set, not the host's, so its end must leave
      // the outer mode in force.
      EXPECT_EQ(inner.savedControlWord, 0x027Fu);
      EXPECT_STREQ(inner.name, "inner");
    }
    EXPECT_EQ(platform::readX87ControlWord(), 0x027Fu);
    EXPECT_EQ(platform::readMxcsr() & ~kMxcsrFlags, 0x9F80u);
  }
  EXPECT_EQ(platform::readX87ControlWord(), 0x0B7Fu);
  EXPECT_EQ(platform::readMxcsr() & ~kMxcsrFlags, 0x5F80u);
}

TEST_F(FpuGuard, RestoresWhenAnExceptionLeaves) {
  host(0x037F, 0x1F80);
  try {
    FpuStateGuard guard("throws");
    // The destructor runs during unwinding, so the host's mode is back before the code after the
    // handler reads it.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(platform::readX87ControlWord(), 0x037Fu);
  EXPECT_EQ(platform::readMxcsr() & ~kMxcsrFlags, 0x1F80u);
}

TEST_F(FpuGuard, PrintFpuControlShowsTheControlWord) {
  trv_test::PrintCapture capture;
  host(0x037F, 0x1F80);
  trv_2_99_115::printFpuControl("host");
  {
    FpuStateGuard guard("test");
    trv_2_99_115::printFpuControl("guarded");
  }
  // The word is printed in hexadecimal without prefix or leading zero, so 0x037F appears as 37f.
  EXPECT_EQ(capture.take(), "print_fpu_control: host 37f  \nprint_fpu_control: guarded 27f  \n");
}

}  // namespace
