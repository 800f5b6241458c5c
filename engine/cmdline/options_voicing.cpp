// Fundamental-frequency and voicing options.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/cmdline/long_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {
namespace {

// -vu_fr low[,high]: the upper frequency is kept at least 1 % above the lower one; a pair whose
// upper frequency lies under its lower one is refused (it was raised above the lower one
// without a word).
void readVoicedRange(const char* word, AnalysisSettings& a) {
  a.vuFreqRange[0] = numberPart<float>(word, ",");
  const char* comma = std::strchr(word, ',');
  if (comma != nullptr) a.vuFreqRange[1] = wordToFloat(comma + 1);
  const double low = a.vuFreqRange[0];
  const double high = a.vuFreqRange[1];
  a.vuFreqRangeGiven = true;
  if (!(low >= 0.0)) {
    throwReaderError(
        formatString("-vu_fr %s: the first frequency (%g Hz) lies below 0 Hz; give "
                     "low,high in Hz, each 0 or more\n",
                     word, low));
  }
  if (comma != nullptr && high < low) {
    throwReaderError(
        formatString("-vu_fr %s: the second frequency (%g Hz) lies under the first "
                     "(%g Hz); give low,high with low under high\n",
                     word, high, low));
  }
  if (0.99 * high >= low) return;
  const double fromLow = 1.01 * low;
  const double fromHigh = 1.01 * high;
  a.vuFreqRange[1] = saturateToFloat(fromLow >= fromHigh ? fromLow : fromHigh);
}

// -vu_errlev level[,fade]: each a number or a parameter file. A text after the second comma
// that names no file is a third value, which the option does not take (it would otherwise be
// looked for as the file of the fade).
void refuseThirdLevel(const std::string& text) {
  const std::size_t first = text.find(',');
  if (first == std::string::npos || text.find(',', first + 1) == std::string::npos) return;
  const std::string fade = text.substr(first + 1);
  std::error_code ignored;
  if (std::filesystem::exists(fade, ignored)) return;
  throwReaderError("-vu_errlev takes a level and its fade, each a number or a parameter file, "
                   "but '" + text + "' holds more values\n");
}

// The m of a field "Fm", read as the synthesis reads it, whatever the process locale.
double remixLimit(const std::string& word) {
  double value = 0.0;
  const char* first = word.c_str() + 1;
  if (*first == '+') ++first;
  std::from_chars(first, word.c_str() + word.size(), value);
  return value;
}

// -vu_remix s[,n[,V|Fm]]: the factors of the sinusoids and of the rest, each a number, a real-time
// slot or a parameter file, then V or F and a number. A word that is none of them was looked for
// as a parameter file and refused as one that cannot be read, which said nothing of the option.
void checkRemix(const std::string& text) {
  const auto refuse = [&](const std::string& what) {
    throwReaderError("-vu_remix " + text + ": " + what +
                     "; the option takes s[,n[,V|Fm]]: the factors of the sinusoids and of the "
                     "rest (each a number, a real-time slot @k@ or a parameter file of (time, "
                     "factor) points), then V to remix below the voiced/unvoiced frequency only "
                     "or F and a number m to remix below m times f0 only\n");
  };
  std::size_t start = 0;
  for (int field = 0; field < 3; ++field) {
    const std::size_t comma = field < 2 ? text.find(',', start) : std::string::npos;
    const std::string word = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (field < 2) {
      const bool slot = word.size() > 2 && word.front() == '@' && word.back() == '@';
      struct stat status {};
      if (word.empty())
        refuse(field == 0 ? "the sinusoids' factor is missing" : "a factor is empty");
      if (!slot && !readsAsNumber(word.c_str()) &&
          ::stat(parameterFilePath(word.c_str()).c_str(), &status) != 0) {
        refuse("'" + word + "' is neither a number, a real-time slot nor a parameter file");
      }
    } else if (!(word == "V" ||
                 (word.size() > 1 && word[0] == 'F' && readsAsNumber(word.c_str() + 1)))) {
      refuse("'" + word + "' is neither V nor F and a number");
    } else if (word[0] == 'F' && !(remixLimit(word) > 0.0)) {
      // A limit of 0 times the f0 (or below) was taken for no limit: the remix acted everywhere.
      refuse("'" + word + "' sets no limit: m is above 0");
    }
    if (comma == std::string::npos) return;
    start = comma + 1;
  }
}

[[noreturn]] void partialTooSmall() {
  throwReaderError("-vu_repset: partial numbers must be 1 or more");
}
[[noreturn]] void badPartialRange() {
  throwReaderError(
      "-vu_repset: a range of partials reads first:last, the first not above the last");
}

// Reads a partial number at p (a digit) and returns the position after its digits; a number
// beyond the int range reads as the largest int.
const char* readPartial(const char* p, int* n) {
  constexpr int kLargest = std::numeric_limits<int>::max();
  int v = 0;
  for (; isDigit(*p); ++p) {
    const int digit = *p - '0';
    v = v > (kLargest - digit) / 10 ? kLargest : v * 10 + digit;
  }
  *n = v;
  if (*n < 1) partialTooSmall();
  if (*n > kMaxPartial) throwRangeD(1, kMaxPartial, "-vu_repset", *n);
  return p;
}

// -vu_repset: partial numbers and ranges n:m, any other characters separating them. Partial
// numbers and the list length are bounded, and a range that runs backwards is refused.
void readReplacementSet(const char* word, P_handle& h) {
  AnalysisSettings& a = h.analysis[0];
  a.vuRepetitionPartials.clear();
  h.reader.vuRepsetChars = false;
  for (const char* p = word; *p != '\0';) {
    if (!isDigit(*p)) {
      ++p;
      continue;
    }
    int n = 0;
    p = readPartial(p, &n);
    int m = n;
    if (*p == ':') {
      ++p;
      if (!isDigit(*p)) badPartialRange();
      p = readPartial(p, &m);
      if (m < n - 1) badPartialRange();
    }
    const std::size_t count = a.vuRepetitionPartials.size() + static_cast<std::size_t>(m - n + 1);
    if (count > static_cast<std::size_t>(kMaxPartial))
      throwRangeD(0, kMaxPartial, "-vu_repset list length", static_cast<int>(count));
    for (int k = n; k <= m; ++k) a.vuRepetitionPartials.push_back(static_cast<float>(k));
  }
  if (!a.vuRepetitionPartials.empty()) a.vuRepetition = true;
}

// -vu_peakst n[/slope[/exponent]].
void readPeakSlopes(const char* word, AnalysisSettings& a) {
  if (word[0] != '/') a.vuPeakStatCount = numberPart<int>(word, "/");
  const char* slash = std::strchr(word, '/');
  if (slash == nullptr) return;
  if (slash[1] != '/') a.vuPeakStatLevel = numberPart<double>(slash + 1, "/");
  const char* second = std::strchr(slash + 1, '/');
  if (second == nullptr) return;
  int c = wordToInt(second + 1);
  if (c < 0) c = 0;
  // 2^c while it fits the int; larger exponents are refused.
  if (c > 30) throwRangeD(0, 30, "-vu_peakst exponent", c);
  a.vuPeakStatMode = 1 << c;
}

}  // namespace

bool readVoicingOption(OptionContext& c, const char* name) {
  P_handle& h = c.handle;
  AnalysisSettings& a = h.analysis[0];
  if (sameOption(name, "-F0")) {
    h.input[0].f0File = c.value(name);
  } else if (sameOption(name, "-f0")) {
    h.input[1].f0File = c.value(name);
  } else if (sameOption(name, "-Vuf")) {
    h.input[0].vufFile = c.value(name);
  } else if (sameOption(name, "-vuf")) {
    h.input[1].vufFile = c.value(name);
  } else if (sameOption(name, "-vu_nument")) {
    const float v = wordToFloat(c.numberText(name));
    if (!(v >= 2.0f && v <= 44000.0f)) throwRangeF(2, 44000, name, v);
    a.vuNumEntries = v;
  } else if (sameOption(name, "-vu_f0lim")) {
    const std::string word = c.numberText(name);
    const std::size_t comma = word.find(',');
    if (comma == std::string::npos) {
      h.reader.vuF0Lim[0] = word;
    } else {
      h.reader.vuF0Lim[0] = word.substr(0, comma);
      h.reader.vuF0Lim[1] = word.substr(comma + 1);
    }
  } else if (sameOption(name, "-vu_fac")) {
    const float v = wordToFloat(c.numberText(name));
    if (!(v >= 0.0f && v <= 40000.0f)) throwRangeF(0, 40000, name, v);
    a.vuFactor = v;
  } else if (sameOption(name, "-vu_dem")) {
    const int v = wordToInt(c.numberText(name));
    if (v < 0 || v > 11) throwRangeD(0, 11, name, v);
    if ((v & 4) != 0)
      throwReaderError(formatString("invalid parameter bit %d set in %s %d\n", 4, name, v));
    a.vuDemodulation = v;
  } else if (sameOption(name, "-vu_errlev")) {
    h.reader.vuErrLev = c.value(name);
    refuseThirdLevel(h.reader.vuErrLev);
  } else if (sameOption(name, "-vu_rth")) {
    const float v = wordToFloat(c.numberText(name));
    if (!(v >= 0.0f && v <= 1.0f)) throwRangeF(0, 1, name, v);
    a.vuRelThreshold = v;
  } else if (sameOption(name, "-vu_fr")) {
    readVoicedRange(c.numberText(name), a);
  } else if (sameOption(name, "-vu_repset")) {
    readReplacementSet(c.value(name), h);
  } else if (sameOption(name, "-vu_rep")) {
    const double db = wordToDouble(c.numberText(name));
    a.vuRepetitionLimit = saturateToFloat(std::pow(10.0, 0.05 * db));
    if (a.vuRepetitionLimit > 1.0f) a.vuRepetition = true;
  } else if (sameOption(name, "-pd_minmax")) {
    const float v = wordToFloat(c.numberText(name));
    if (!(v >= 1.0f)) throwRangeF(1, HUGE_VAL, name, v);
    a.pdMinMax = v;
  } else if (sameOption(name, "-fCombineMax")) {
    h.filterCombineMode[1] = 1;
  } else if (sameOption(name, "-FCombineMax")) {
    h.filterCombineMode[0] = 1;
  } else if (sameOption(name, "-fCombineMul")) {
    h.filterCombineMode[1] = 0;
  } else if (sameOption(name, "-FCombineMul")) {
    h.filterCombineMode[0] = 0;
  } else if (sameOption(name, "-vu_remix")) {
    a.vuRemixParams = c.value(name);
    checkRemix(a.vuRemixParams);
  } else if (sameOption(name, "-vu_res")) {
    a.vuResidual = wordToInt(c.value(name)) != 0;
  } else if (sameOption(name, "-vu_peakst")) {
    readPeakSlopes(c.value(name), a);
  }
  return false;
}

}  // namespace trv_2_99_115
