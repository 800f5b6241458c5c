#include "engine/cmdline/number_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace trv_2_99_115;

TEST(NumberWords, ReadLikeTheCLibraryButSaturate) {
  EXPECT_EQ(wordToInt("  42abc"), 42);
  EXPECT_EQ(wordToInt("1e3"), 1);  // stops at the e
  EXPECT_EQ(wordToInt("abc"), 0);
  EXPECT_EQ(wordToInt("-17"), -17);
  EXPECT_EQ(wordToInt("99999999999999999999"), std::numeric_limits<int>::max());
  EXPECT_EQ(wordToInt("-99999999999999999999"), std::numeric_limits<int>::min());
  EXPECT_EQ(wordToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(wordToDouble(" 2.5x"), 2.5);
  EXPECT_EQ(wordToDouble("+3"), 3.0);
  EXPECT_EQ(wordToDouble("x"), 0.0);
  EXPECT_EQ(wordToDouble("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(wordToFloat("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(saturateToFloat(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(saturateToFloat(0.5), 0.5f);
}

TEST(NumberWords, Classifications) {
  EXPECT_TRUE(isNumberText("-1e3, +.5"));
  EXPECT_TRUE(isNumberText(""));
  EXPECT_FALSE(isNumberText("12abc"));
  EXPECT_TRUE(isAllDigits("0123"));
  EXPECT_TRUE(isAllDigits(""));
  EXPECT_FALSE(isAllDigits("4x"));
  for (const char* number : {"-5", ".5", "7"}) EXPECT_TRUE(looksLikeNumber(number)) << number;
  for (const char* file : {"-.5", "+3", ".x", " 1", "a"})
    EXPECT_FALSE(looksLikeNumber(file)) << file;
}

}  // namespace
