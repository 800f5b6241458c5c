/*
 * Tests three functions that reduce printf formats to their argument types. formatArguments turns
 * a format into one letter for each argument, signatureArguments accepts only the strict notation
 * of a signature, and textMatchesSignature compares a text with a signature by those letters.
 */
#include "engine/core/format_signature.h"

#include <gtest/gtest.h>

namespace {

using namespace trv_2_99_115;

TEST(FormatArguments, ClassifiesEveryConversion) {
  const struct {
    const char* format;
    // One letter for each argument consumed, in order. A star consumes an int ahead of its value,
    // so "%*d %.*f" gives "ii" and then "if". Signed and unsigned conversions share a letter, and
    // %% adds none.
    const char* arguments;
  } cases[] = {
      {"plain text", ""},
      {"100%% sure", ""},
      {"%s and %d", "si"},
      {"%5.2f %-8s %+d % d %#x %08.3e", "fsiiif"},
      {"%c%hd%hhu%o%X", "iiiii"},
      {"%ld %lu %lld %qd %zu %jd %td", "llLLzjt"},
      {"%lf %Lf %g %G %a %A %E %F", "fFffffff"},
      {"%p", "p"},
      {"%*d %.*f", "iiif"},
      {"\n*** ERROR: %s\n", "s"},
      {"%'d", "i"},
  };
  for (const auto& c : cases) {
    std::string arguments;
    std::string error;
    EXPECT_TRUE(formatArguments(c.format, &arguments, &error)) << c.format << ": " << error;
    EXPECT_EQ(arguments, c.arguments) << c.format;
  }
}

TEST(FormatArguments, RefusesWhatCannotBeUsedSafely) {
  // The list is passed with a null argument pointer: a caller that only wants the verdict needs no
  // result string.
  for (const char* format : {"%n", "count %d%n", "%1$s", "%ls", "%lc", "%hs", "%m", "%y",
                             "ends in %", "%5", "%lh", "%Ld"}) {
    std::string error;
    EXPECT_FALSE(formatArguments(format, nullptr, &error)) << format;
    EXPECT_FALSE(error.empty()) << format;
  }
}

// Width, precision and sign do not count, so "%.3f" matches "%f" and "%lu" matches "%ld". Size and
// order do count: "%d" does not match "%ld". A single "-" stands for no arguments.
TEST(TextMatchesSignature, ComparesArgumentsNotSpelling) {
  const struct {
    const char* text;
    const char* signature;
    bool matches;
  } cases[] = {
      {"Total CPU time: %.3f s\n", "%f", true},
      {"rates %g Hz and %g Hz", "%f %f", true},
      {"rates %g Hz", "%f %f", false},
      {"%d and %d", "%f %f", false},
      {"no arguments", "-", true},
      {"100%% done", "-", true},
      {"takes %s", "-", false},
      {"%s then %d", "%d %s", false},
      {"%s then %d", "%s %d", true},
      {"%lu items", "%ld", true},
      {"%d items", "%ld", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(textMatchesSignature(c.text, c.signature, &error), c.matches)
        << c.text << " / " << c.signature << ": " << error;
  }
}

TEST(SignatureArguments, AcceptsOnlyConversionsSeparatedByBlanks) {
  for (const char* good : {"-", "%s", "%s %d", "%f %f", "%ld"}) {
    EXPECT_TRUE(signatureArguments(good, nullptr, nullptr)) << good;
  }
  // Two blanks, a trailing blank or a missing blank are refused, so a list of conversions has one
  // spelling.
  for (const char* bad : {"", "s", "%s,%d", "%s  %d", "%s ", "%%", "%*d", "%s%d", "text %s"}) {
    std::string error;
    EXPECT_FALSE(signatureArguments(bad, nullptr, &error)) << bad;
  }
}

}  // namespace
