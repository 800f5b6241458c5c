// The output-format option -O: the analysis-data output and the sound-output format.
#include <cstring>
#include <limits>
#include <string>

#include "engine/cmdline/leccmd.h"
#include "engine/cmdline/letter_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {
namespace {

// Column lists of the template modes 0 to 6 (mode 7 reuses the list of mode 6).
constexpr const char* kTemplateColumns[8] = {"t,amp8db",   "t,amp",   "t,phase", "t,amp,phase",
                                             "t,freq,amp", "t,pr,pi", "t,amp",   "t,amp"};

[[noreturn]] void unknownFormat(const char* w) {
  throwReaderError(formatString(getMessage("leccmd:unknowndataformat"), w));
}

struct Form {
  P_handle& h;
  ReaderSettings& r;
  const char* w;
  std::size_t n;  // length of w
  char at(std::size_t i) const { return i < n ? w[i] : '\0'; }
  void typeFrom(std::size_t i) { h.dataOutputType = i < n ? w[i] : 'f'; }
  void data(bool text, bool sdif) {
    h.dataOutputRequested = true;
    r.dataOutputText = text;
    r.dataOutputGabarit = false;
    r.dataOutputSdif = sdif;
    r.dataOutputMode = 8;
  }
};

// -OL: [type][order digits][method letter].
void readLsf(Form& f) {
  ReaderSettings& r = f.r;
  std::size_t start = 3;
  if (start < f.n && !isDigit(f.w[start])) {
    f.h.dataOutputType = f.w[start];
    start = 4;
  }
  std::size_t method = start;
  if (isDigit(f.at(start))) {
    // The order's digits run up to the method letter; an order beyond the int range reads as the
    // largest int.
    constexpr int kLargest = std::numeric_limits<int>::max();
    int order = 0;
    for (; isDigit(f.at(method)); ++method) {
      const int digit = f.at(method) - '0';
      order = order > (kLargest - digit) / 10 ? kLargest : order * 10 + digit;
    }
    r.lsfOrder = order;
  }
  const char letter = f.at(method);
  if (letter == '\0' || letter == 'c') {
    r.lsfMethod = 1;
  } else if (letter == 'n') {
    r.lsfMethod = 2;
    if (r.lsfOrder % 2 != 0)
      throwReaderError(formatString(
          "LSF computation: Odd order with Newton's method is not yet implemented\n\n"));
  } else {
    throwReaderError(formatString("LSF computation: Unknown method '%c'\n\n", letter));
  }
}

// The column list after a colon at p, or a following file-name word.
void dataTail(OptionContext& c, Form& f, std::size_t p) {
  if (f.at(p) == ':') {
    if (f.r.dataOutputGabarit || f.r.dataOutputSdif)
      printMessage("\n*** WARNING: %s\n", getMessage("leccmd:gabaritformaterror"));
    else
      f.r.dataOutputColumns = std::string(f.w + p + 1);
    return;
  }
  const char* next = c.peek();
  if (next == nullptr || c.state.wordIndex + 1 == c.argc - 1 || next[0] == '-') return;
  c.take();
  if (std::strcmp(next, "null") != 0) f.r.dataOutputFileName = std::string(next);
}

}  // namespace

void readOutputFormat(OptionContext& c) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  const char* w = c.word();
  Form f{h, r, w, std::strlen(w)};
  r.outputOptionGiven = true;
  r.dataOutputFormatGiven = true;
  std::size_t p = 3;
  switch (f.at(2)) {
    case 'a':
    case 'b':
      f.data(f.at(2) == 'a', false);
      r.envelope[0].envp = true;
      break;
    case 'g':
    case 'S': {
      const bool sdif = f.at(2) == 'S';
      const char d = f.at(3);
      // Both forms take the digits 0 to 7, and the refusal says so.
      if (d < '0' || d > '7')
        throwReaderError(formatString(getMessage("leccmd:gabmodeerror"), w, 7));
      const int mode = d - '0';
      h.dataOutputRequested = true;
      r.dataOutputText = false;
      r.dataOutputGabarit = !sdif;
      r.dataOutputSdif = sdif;
      r.dataOutputMode = mode;
      if ((mode >= 2 && mode <= 5) || (!sdif && mode == 7)) r.envelope[0].envp = true;
      if (sdif && mode == 7)
        r.dataFrame = true;
      else
        r.dataOutputColumns = std::string(kTemplateColumns[mode]);
      if (sdif) f.typeFrom(4);
      p = 4;
      break;
    }
    case 'f':
      f.data(false, true);
      h.dataOutputKind = 5;
      h.dataOutputType = 'f';
      r.f0OutputMode = 1;
      // A digit after -Of is the mode, one of 1 to 4; another digit (-Of0, -Of12) is refused
      // rather than read as the type of mode 1.
      if (isDigit(f.at(3)) && (f.at(3) < '1' || f.at(3) > '4' || isDigit(f.at(4))))
        throwReaderError(formatString(getMessage("leccmd:f0modeerror"), w));
      p = 3;
      if (f.at(3) >= '1' && f.at(3) <= '4') {
        r.f0OutputMode = f.at(3) - '0';
        p = 4;
      }
      // Then the type, f (float) or d (double), and nothing more but a column list (which the
      // SDIF data does not take, and is warned of): another letter or sign (-Of2x, -Of4.0, -Of-1)
      // is refused rather than written as floats.
      if (f.at(p) == 'f' || f.at(p) == 'd') {
        h.dataOutputType = f.at(p);
        ++p;
      }
      if (p < f.n && f.at(p) != ':')
        throwReaderError(formatString(getMessage("leccmd:f0typeerror"), w, w + p));
      break;
    case 'F':
      f.data(false, true);
      h.dataOutputKind = 7;
      r.transientOutputFormat = 2;
      h.dataOutputType = 'f';
      r.transientOutputSign = 1;
      r.dataCode = 512;
      for (std::size_t i = 3; i < f.n; ++i) {
        const char ch = w[i];
        if (ch == '+')
          r.transientOutputSign = 1;
        else if (ch == '-')
          r.transientOutputSign = -1;
        else if (ch == 'd' || ch == 'f')
          h.dataOutputType = ch;
        else
          unknownFormat(w);
      }
      r.dataOutputTFlag = false;
      p = f.n;
      break;
    case 'G':
      f.data(false, true);
      h.dataOutputKind = 10;
      r.glottisOutputGci = r.envelope[0].glmrk = r.envelope[1].glmrk = false;
      h.dataOutputType = 'f';
      r.dataCode = 1024;
      r.envelope[0].rd = "-1";
      r.envelope[0].rdNew = "+0";
      for (std::size_t i = 3; i < f.n; ++i) {
        if (w[i] == 'c')
          r.glottisOutputGci = r.envelope[0].glmrk = r.envelope[1].glmrk = true;
        else
          h.dataOutputType = w[i];
      }
      p = 3;
      break;
    case 'N':
      if (f.at(3) == 'a') {
        f.data(true, false);
        p = 4;
      } else {
        f.data(false, true);
        f.typeFrom(3);
        p = 3;
      }
      h.dataOutputKind = 9;
      r.dataOutputNFlagA = r.dataOutputNFlagB = true;
      r.dataOutputTFlag = false;
      r.dataCode = 512;
      break;
    case 'M': {
      const char d = f.at(3);
      if (d != '1' && d != '2') throwRangeD(1, 2, "-OM", d - 48);
      f.data(false, true);
      h.averageMode = d - '0';
      f.typeFrom(4);
      p = 4;
      break;
    }
    case 'T':
      f.data(false, true);
      h.dataOutputKind = 7;
      r.transientOutputFormat = 1;
      if (f.at(3) == 'E') {
        r.transientOutputFormat = 5;
        f.typeFrom(4);
      } else {
        f.typeFrom(3);
      }
      r.dataOutputTFlag = true;
      r.dataCode = 2048;
      p = 3;
      break;
    case 'V':
      f.data(false, true);
      h.dataOutputKind = 8;
      f.typeFrom(3);
      r.dataCode = 1024;
      r.vufDataOutput = true;
      p = 3;
      break;
    case 'L':
      f.data(false, true);
      r.envelopeOutput = true;
      h.dataOutputType = 'f';
      r.lsfOutput = true;
      r.lsfOrder = 44;
      r.lsfMethod = 1;
      readLsf(f);
      p = 4;
      break;
    case 'E':
      f.data(false, true);
      r.envelopeOutput = true;
      r.lsfOutput = false;
      f.typeFrom(3);
      p = 4;
      break;
    case 'k':
      r.dataOutputIndexMin = wordToInt(w + 3);
      p = 2;
      break;
    case 'K':
      r.dataOutputIndexMax = wordToInt(w + 3);
      p = 2;
      break;
    case 's': {
      r.soundFormatGiven = true;
      r.dataOutputFormatGiven = false;
      int format = 0, bytes = 0, integer = 1;
      parseSoundFileFormat(w + 3, &format, &bytes, &integer);
      h.output[0].format = format;
      h.output[0].sampleBytes = bytes;
      r.soundSampleInteger = integer;
      // The output writes the samples the format names: floating point for f and d (and raw
      // samples by default), integers otherwise.
      h.output[0].formatExtra = integer;
      const char* next = c.peek();
      if (next != nullptr && c.state.wordIndex + 1 != c.argc - 1 && next[0] != '-')
        printMessage("\n*** WARNING: %s\n", getMessage("leccmd:outputflagskipped"));
      return;
    }
    default:
      unknownFormat(w);
  }
  dataTail(c, f, p);
}

}  // namespace trv_2_99_115
