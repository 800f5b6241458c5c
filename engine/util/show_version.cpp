#include "engine/util/show_version.h"

#include <sndfile.h>

#include <charconv>
#include <locale>
#include <sstream>

#include "engine/core/message_printers.h"

#ifndef TRV_BUILDER
#define TRV_BUILDER "trv"
#endif

namespace trv_2_99_115 {

namespace {

constexpr const char kBuildDay[] = __DATE__;
constexpr const char kBuildDate[] = __DATE__ " " __TIME__;

// The integer value of a word as the C library's atoi reads it: an optional sign and the digits
// that follow; 0 when there are none.
long wordValue(const std::string& word) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  bool negative = false;
  if (begin != end && (*begin == '+' || *begin == '-')) {
    negative = *begin == '-';
    ++begin;
  }
  // This stays 0 when the word has no digits or the number does not fit a long, because from_chars
  // leaves its output alone on failure.
  long value = 0;
  std::from_chars(begin, end, value);
  return negative ? -value : value;
}

const std::string kRule(70, '=');
const std::string kThinRule(70, '-');

}  // namespace

const char* getBuildDate() {
  return kBuildDate;
}

std::string buildYear(const char* buildDate) {
  std::istringstream words(buildDate != nullptr ? buildDate : "");
  words.imbue(std::locale::classic());
  std::string word;
  // Extraction skips runs of blanks, so a day padded with two spaces still counts as one word. For
  // "May 20 2015", "May" gives 0 and "20" gives 20, both too small, and "2015" is returned.
  for (int i = 0; i < 4 && words >> word; ++i) {
    if (wordValue(word) > 2000) return word;
  }
  return "2007";
}

void showVersion() {
  printMessage("\n");
  printMessage("%s\n", kRule.c_str());
  printMessage(" trv phase vocoder kernel, (c) %s\n", buildYear(kBuildDay).c_str());
  printMessage(" Version %s (built by %s for Clayform, %s)\n", kEngineVersion, TRV_BUILDER,
               getBuildDate());
  printMessage(" Prec=%s%s\n", "Float", "");
  char libraryVersion[256] = {0};
  // The version query concerns the library and not an open file, hence the null handle.
  sf_command(nullptr, SFC_GET_LIB_VERSION, libraryVersion, sizeof libraryVersion);
  printMessage("%s\n", kThinRule.c_str());
  printMessage(" Sound file input uses %s.\n", libraryVersion);
  printMessage(" Sound file output uses %s.\n", libraryVersion);
  printMessage(
      " %s is free software, distributed under the GNU Lesser General Public\n"
      " License; its copyright stays with its authors.\n",
      libraryVersion);
  printMessage("%s\n", kRule.c_str());
}

}  // namespace trv_2_99_115
