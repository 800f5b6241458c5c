/*
 * Checks the conversions that turn command words into numbers and the tests that decide whether a
 * word is a number at all. A conversion reads its whole word or raises NumberWordError with a kind
 * and the refused part, which refusal folds into one comparable string. The part readers stop at
 * given separators and report where they stopped, while the classifiers answer true or false about
 * the text.
 */
#include "engine/cmdline/number_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace trv_2_99_115;
using Kind = NumberWordError::Kind;

// The kind and the part of the refusal a conversion raises, or "" when it reads.
template <class Read>
std::string refusal(Read read) {
  // The empty string stands for success, so one comparison covers both outcomes.
  try {
    read();
  } catch (const NumberWordError& e) {
    // Indexed by the numeric value of the kind, so the order must match the enumerators of Kind; a
    // new kind needs an entry here.
    const char* kinds[] = {"number", "whole", "beyond"};
    return std::string(kinds[static_cast<int>(e.kind())]) + ":" + e.part();
  }
  return "";
}

TEST(NumberWords, ReadWholeOrRefused) {
  // Blanks around the number are tolerated, although other trailing text is refused.
  EXPECT_EQ(wordToInt(" 42 "), 42);
  EXPECT_EQ(wordToInt("-17"), -17);
  EXPECT_EQ(wordToInt("+3"), 3);
  EXPECT_EQ(wordToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(wordToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(wordToDouble("2.5"), 2.5);
  EXPECT_EQ(wordToDouble("+3"), 3.0);
  EXPECT_EQ(wordToDouble("1.5e3"), 1500.0);
  EXPECT_EQ(wordToDouble(".5"), 0.5);
  EXPECT_EQ(wordToFloat("1e-50"), 0.0f);  // below the float range: zero
  // Saturation turns an overflow into an infinity of the same sign, whereas wordToFloat refuses
  // one, as "1e39" shows below.
  EXPECT_EQ(saturateToFloat(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(saturateToFloat(0.5), 0.5f);

  struct Case {
    std::string word;
    std::string asInt, asDouble;
  };
  // Each word is read both ways, and an empty expectation means it is accepted. 99999999999
  // exceeds the 32-bit limit 2147483647, so it is beyond int but fits a double. "1e400" fails as
  // an int for its form, not its size.
  const Case cases[] = {
      {"42abc", "whole:42abc", "number:42abc"},
      {"1,5", "whole:1,5", "number:1,5"},
      {"1e3", "whole:1e3", ""},
      {"1.0", "whole:1.0", ""},
      {"abc", "whole:abc", "number:abc"},
      {"", "whole:", "number:"},
      {"nan", "whole:nan", "number:nan"},
      {"inf", "whole:inf", "number:inf"},
      {"0x10", "whole:0x10", "number:0x10"},
      {"1e400", "whole:1e400", "beyond:1e400"},
      {"99999999999", "beyond:99999999999", ""},
      {"-99999999999", "beyond:-99999999999", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { wordToInt(c.word.c_str()); }), c.asInt) << c.word;
    EXPECT_EQ(refusal([&] { wordToDouble(c.word.c_str()); }), c.asDouble) << c.word;
  }
  EXPECT_EQ(refusal([] { wordToFloat("1e39"); }), "beyond:1e39");
  EXPECT_EQ(refusal([] { wordToInt64("9223372036854775808"); }), "beyond:9223372036854775808");
}

TEST(NumberWords, PartsEndAtTheirSeparators) {
  const char* next = nullptr;
  const char* word = "1e-3-2,5";
  EXPECT_EQ(numberPart<double>(word, "-,", &next), 1e-3);  // the exponent's sign is no stop
  // The returned pointer rests on the separator itself, not past it, so the caller can tell which
  // one ended the part; without a separator it rests on the terminating null.
  EXPECT_EQ(*next, '-');
  EXPECT_EQ(numberPart<int>("12/3", "/", &next), 12);
  EXPECT_EQ(*next, '/');
  EXPECT_EQ(numberPart<int>("12", "/", &next), 12);
  EXPECT_EQ(*next, '\0');
  // The refusal quotes the part before the separator, not the whole word.
  EXPECT_EQ(refusal([] { numberPart<float>("2x,5", ","); }), "number:2x");
  EXPECT_EQ(refusal([] { numberPart<int>("2.5,5", ","); }), "whole:2.5");
}

TEST(NumberWords, Classifications) {
  // Lists and the empty text pass this test, so a true result does not mean that a conversion will
  // succeed: wordToDouble refuses "".
  EXPECT_TRUE(isNumberText("-1e3, +.5"));
  EXPECT_TRUE(isNumberText(""));
  EXPECT_FALSE(isNumberText("12abc"));
  EXPECT_TRUE(isAllDigits("0123"));
  EXPECT_TRUE(isAllDigits(""));
  EXPECT_FALSE(isAllDigits("4x"));
  // An optional single sign must be followed by a digit, or by a point and a digit. A leading
  // blank fails here even though wordToInt accepts one.
  for (const char* number : {"-5", ".5", "7", "+3", "+.5", "-.5"})
    EXPECT_TRUE(looksLikeNumber(number)) << number;
  for (const char* file : {"+", "-x", "+-3", ".x", " 1", "a"})
    EXPECT_FALSE(looksLikeNumber(file)) << file;
  EXPECT_TRUE(readsAsNumber("0.05s", {"ms", "s"}));
  EXPECT_TRUE(readsAsNumber("50ms", {"ms", "s"}));
  EXPECT_FALSE(readsAsNumber("0.05xs", {"ms", "s"}));
  // A unit is dropped only when the caller lists it, so the s makes this word fail.
  EXPECT_FALSE(readsAsNumber("0.05s"));
  EXPECT_EQ(withoutSuffix("200Hz", {"Hz"}), "200");
  EXPECT_EQ(withoutSuffix("200", {"Hz"}), "200");
  // A word that begins as a number and names no file is a number (and refused when malformed).
  EXPECT_TRUE(takesAsNumber("2"));
  EXPECT_TRUE(takesAsNumber("2abc-no-such-file"));
  EXPECT_FALSE(takesAsNumber("curve.txt"));
}

}  // namespace
