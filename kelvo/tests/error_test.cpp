// The exception class, its throw functions and the diagnostics on the standard error stream.
#include <gtest/gtest.h>

#include <climits>
#include <exception>
#include <string>

#include "kelvo/kelvo_cplx.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/tests/test_support.h"

namespace {

using kelvo_test::thrown_text;

TEST(KelvoError, TextIsPrefixFollowedByMessageUnchanged) {
  // The empty message must leave the bare prefix, and the 500 characters must arrive without being
  // cut.
  const std::string cases[] = {"", "short", "two\nlines\n", "trailing blank ",
                               std::string(500, 'x')};
  for (const std::string& message : cases) {
    EXPECT_EQ(thrown_text<kelvo::error>([&] { kelvo::KelvoError(message.c_str()); }),
              "kelvo error: " + message);
  }
}

TEST(KelvoError, CaughtAsStandardException) {
  try {
    kelvo::KelvoError("seen through the base");
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    // Catching by reference to the base keeps the object whole, so the virtual what() still
    // returns the prefixed text.
    EXPECT_STREQ(e.what(), "kelvo error: seen through the base");
  }
}

TEST(KelvoError, AddIntAsStringAppendsDecimalForm) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{0, "0"},
               {-7, "-7"},
               {7, "7"},
               {10, "10"},
               {-100, "-100"},
               {INT_MAX, "2147483647"},
               {INT_MIN, "-2147483648"}};
  // INT_MIN is the edge case: its magnitude 2147483648 does not fit an int, so a conversion that
  // negates first would overflow. The values 10 and -100 catch lost trailing zeros.
  for (const auto& c : cases) {
    kelvo::error e;
    // The assignment replaces whatever text the constructor set, so the comparison sees just this
    // start plus the appended digits.
    e.text = "n=";
    e.addIntAsString(c.value);
    EXPECT_EQ(e.text, std::string("n=") + c.text) << c.value;
  }
}

TEST(KelvoError, FileAndLineForm) {
  // The file and line come before the message on a line of their own, and no line end is added
  // after the message.
  EXPECT_EQ(thrown_text<kelvo::error>([] { kelvo::KelvoErrorAt("msg", 42, "dir/file.h"); }),
            "kelvo error: in file dir/file.h 42\nmsg");
}

// errout of every vector instance: prefix, message and detail; a message far longer than the
// fixed buffer the errors were once composed in arrives whole.
TEST(KelvoError, VectorErroutComposesPrefixMessageAndDetail) {
  const std::string long_message(400, 'm');
  EXPECT_EQ(thrown_text<kelvo::error>([] { kelvo::KelvoVector<double>().errout("bad", "\n"); }),
            "kelvo error: KelvoVector:: bad\n");
  // With an empty detail the text ends right after the message: the line end in the other cases
  // comes from the caller, not from errout.
  EXPECT_EQ(thrown_text<kelvo::error>([] { kelvo::KelvoVector<int>().errout("bad", ""); }),
            "kelvo error: KelvoVector:: bad");
  EXPECT_EQ(thrown_text<kelvo::error>([&] {
              kelvo::KelvoVector<kelvo::kelvo_cplx_class::cplx<double>>(1).errout(
                  long_message.c_str(), "\n");
            }),
            "kelvo error: KelvoVector:: " + long_message + "\n");
}

TEST(KelvoError, VeprintfWritesToStandardErrorWithoutPrefix) {
  testing::internal::CaptureStderr();
  const int n = kelvo::VEPRINTF("sizes %d and %d \n", 3, -4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sizes 3 and -4 \n");
  // The result is the number of characters written, as with printf: 14 up to and including "-4",
  // then the blank and the line end make 16.
  EXPECT_EQ(n, 16);
}

}  // namespace
