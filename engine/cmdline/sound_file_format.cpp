#include <cstring>
#include <string>

#include "engine/cmdline/leccmd.h"
#include "engine/cmdline/number_words.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_settings.h"

namespace trv_2_99_115 {
namespace {

// The warnings of -Os start a line of their own and carry the mark of every warning.
void warn(const std::string& text) {
  printMessage("\n*** WARNING: %s", text.c_str());
}

void warnSampleSize(const char* suffix) {
  warn(formatString(getMessage("leccmd:SampleSizeUnknown"), suffix, 16));
}

// A packing the format does not know, or none given after its letter.
void warnPacking(const char* suffix, const char* format, const char* packing) {
  if (*suffix == '\0') {
    warn(formatString(getMessage("leccmd:FilePackMissing"), format, packing));
  } else {
    warn(formatString(getMessage("leccmd:FilePackUnknown"), suffix, format, packing));
  }
}

// Sample size of the suffix for formats that know the given bit depths (1 to maxBytes bytes).
int integerSampleBytes(const char* suffix, int maxBytes) {
  // A size that begins with a digit is read whole; any other suffix is an unknown size.
  const int bits = isDigit(suffix[0]) ? wordToInt(suffix) : 0;
  if (bits % 8 == 0 && bits >= 8 && bits / 8 <= maxBytes) return bits / 8;
  warnSampleSize(suffix);
  return 2;
}

}  // namespace

void parseSoundFileFormat(const char* text, int* majorFormat, int* sampleBytes,
                          int* integerSamples) {
  const char letter = text[0];
  const char* suffix = letter != '\0' ? text + 1 : text;
  *integerSamples = 1;
  *sampleBytes = 2;
  switch (letter) {
    case 'A':
    case 'a':
    case 'W':
    case 'w':
    case 'n':
      *majorFormat = (letter == 'W' || letter == 'w') ? kFormatWav
                     : letter == 'n'                  ? kFormatAu
                                                      : kFormatAiff;
      if (std::strcmp(suffix, "f") == 0) {
        *integerSamples = 0;
        *sampleBytes = 4;
      } else if (std::strcmp(suffix, "d") == 0) {
        *integerSamples = 0;
        *sampleBytes = 8;
      } else if (*suffix != '\0') {
        *sampleBytes = integerSampleBytes(suffix, 4);
      }
      break;
    case 'f':
      *majorFormat = kFormatFlac;
      if (*suffix != '\0') *sampleBytes = integerSampleBytes(suffix, 3);
      break;
    case 'i':
      *majorFormat = kFormatBicsf;
      if (std::strcmp(suffix, "f") == 0) {
        *integerSamples = 0;
        *sampleBytes = 4;
      } else if (std::strcmp(suffix, "s") != 0) {
        warnPacking(suffix, "bicsf", "short");
      }
      break;
    case 'r':
      *majorFormat = kFormatRaw;
      *integerSamples = 0;
      *sampleBytes = 4;
      if (std::strcmp(suffix, "s") == 0) {
        *integerSamples = 1;
        *sampleBytes = 2;
      } else if (std::strcmp(suffix, "f") != 0) {
        warnPacking(suffix, "raw", "float");
      }
      break;
    case 's':
      *majorFormat = kFormatSd2;
      break;
    default:
      *majorFormat = kFormatAiff;
      if (*text == '\0') {
        warn(getMessage("leccmd:FileFormatMissing"));
      } else {
        warn(formatString(getMessage("leccmd:FileFormatUnknown"), text));
      }
      break;
  }
}

}  // namespace trv_2_99_115
