/*
 * Writes the x87 control word and MXCSR, reads them back and, on x86, checks that flush-to-zero
 * changes a result. Both registers belong to the running thread, so the fixture restores them to
 * keep one test's modes out of the next.
 */
#include "platform/fp_control.h"

#include <gtest/gtest.h>

namespace {

// Puts both registers back however a test leaves them.
class FpControl : public ::testing::Test {
 protected:
  void SetUp() override {
    savedX87_ = platform::readX87ControlWord();
    savedMxcsr_ = platform::readMxcsr();
  }
  void TearDown() override {
    platform::writeX87ControlWord(savedX87_);
    platform::writeMxcsr(savedMxcsr_);
  }
  std::uint32_t savedX87_ = 0;
  std::uint32_t savedMxcsr_ = 0;
};

TEST_F(FpControl, WrittenWordsReadBack) {
  for (std::uint32_t word : {0x027Fu, 0x037Fu, 0x0B7Fu, 0x007Fu}) {
    platform::writeX87ControlWord(word);
    EXPECT_EQ(platform::readX87ControlWord(), word);
  }
  for (std::uint32_t value : {0x1F80u, 0x9F80u, 0x3F80u, 0xDFC0u}) {
    platform::writeMxcsr(value);
    EXPECT_EQ(platform::readMxcsr() & ~0x3Fu, value & ~0x3Fu);  // flag bits may be raised
  }
}

#if defined(__x86_64__) || defined(__i386__)
TEST_F(FpControl, MxcsrFlushToZeroFlushesSingleDenormals) {
  volatile float small = 1e-38f;  // normal; a thousandth of it is subnormal
  platform::writeMxcsr(savedMxcsr_ & ~platform::kMxcsrFlushToZero & ~0x40u);
  // The product, about 1e-41, is a nonzero subnormal float unless it is flushed. The volatile
  // operand keeps the multiplication at run time, under the mode just written.
  volatile float kept = small * 1e-3f;
  platform::writeMxcsr(savedMxcsr_ | platform::kMxcsrFlushToZero);
  volatile float flushed = small * 1e-3f;
  EXPECT_GT(kept, 0.0f);
  EXPECT_EQ(flushed, 0.0f);
}
#endif

}  // namespace
