// Single-letter options A to J and the double-dash output word.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cmdline/curve_values.h"
#include "engine/cmdline/letter_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {
namespace {

bool startsWithDigit(const char* w) {
  return w != nullptr && isDigit(w[0]);
}
bool startsWith(const char* w, char ch) {
  return w != nullptr && w[0] == ch;
}
bool endsWith(const std::string& w, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return w.size() >= n && w.compare(w.size() - n, n, suffix) == 0;
}

[[noreturn]] void fatalKey(const char* key) {
  fatalMessage("\n*** ERROR: %s\n", getMessage(key));
}

[[noreturn]] void invalidMethod(const char* method) {
  throwReaderError(
      formatString("Invalid analysis method <%s> selected for analysis in track 1\n", method));
}

// Data output of an envelope with mode k, unless an output format was given.
void envelopeOutput(P_handle& h, int mode) {
  ReaderSettings& r = h.reader;
  h.dataOutputRequested = true;
  if (r.dataOutputFormatGiven) return;
  r.dataOutputSdif = true;
  r.dataOutputText = false;
  r.dataOutputGabarit = false;
  r.dataOutputMode = mode;
}

// Data output of analysis parameters, unless an output format was given.
void parameterOutput(P_handle& h) {
  ReaderSettings& r = h.reader;
  h.dataOutputRequested = true;
  if (r.dataOutputFormatGiven) return;
  r.dataOutputText = false;
  r.dataOutputGabarit = false;
  r.dataOutputSdif = true;
  h.dataOutputType = 'f';
}

// A word that reads as a file name: its text after the last "." is a letter followed by letters
// or digits (".sdif", ".txt"); f0 parameter texts end in numbers instead.
bool looksLikeFileName(const char* w) {
  const char* dot = std::strrchr(w, '.');
  if (dot == nullptr || !std::isalpha(static_cast<unsigned char>(dot[1]))) return false;
  for (const char* p = dot + 1; *p != '\0'; ++p) {
    if (!std::isalnum(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

}  // namespace

void readOrderOrF0(const std::string& text, int* order, double* f0) {
  if (endsWith(text, "Hz"))
    *f0 = wordToDouble(text.substr(0, text.size() - 2).c_str());
  else
    *order = wordToInt(text.c_str());
}

void readTrueEnvelopeValue(const std::string& w, int* order, double* f0, float* second,
                           bool* plus) {
  const std::size_t comma = w.find(',');
  if (comma != std::string::npos) *second = wordToFloat(w.c_str() + comma + 1);
  readOrderOrF0(w.substr(0, comma), order, f0);
  if (!w.empty() && w[0] == '+') *plus = true;
}

namespace {

// A true-envelope value of the first track.
void trueEnvelopeValue(const std::string& w, ReaderSettings& r) {
  readTrueEnvelopeValue(w, &r.envelopeOrder, &r.envelopeF0, &r.envelopeSecond, &r.envelopePlus);
}

void fftMethod(OptionContext& c) {
  ReaderSettings& r = c.handle.reader;
  const char* next = c.peek();
  if (next == nullptr || !(isDigit(next[0]) || next[0] == '.' || next[0] == '+')) {
    // Without a value of its own the envelope is the one an earlier -A asked for: after -Atenv
    // the true envelope, whose settings that word gave (the linear-prediction envelope would
    // leave the true envelope's glottal-source analysis a signal to work on instead of a
    // spectrum).
    if (r.trueEnvelope) r.analysisType = 267;
    return;
  }
  const std::string w = c.take();
  const std::size_t comma = w.find(',');
  const std::size_t length = comma == std::string::npos ? w.size() : comma;
  const char before = length > 0 ? w[length - 1] : '\0';
  if (isDigit(before) || before == 'l' || before == 'L') {
    // A linear-prediction order: the later word's envelope replaces an earlier true envelope.
    r.envelope[0].orderText = w;
    r.analysisType = 260;
    r.trueEnvelope = false;
    return;
  }
  r.analysisType = 267;
  r.trueEnvelope = true;
  // An order or an f0 marked as a true-envelope value by one letter after it ("40t", "200Hzt"),
  // or an f0 alone ("200Hz"); the marker is no part of the number.
  std::string value = w;
  if (!endsWith(w.substr(0, length), "Hz") && std::isalpha(static_cast<unsigned char>(before)))
    value.erase(length - 1, 1);
  trueEnvelopeValue(value, r);
}

// Takes the next word as a value of method -A<method>. A value that is the last word and reads
// as a file name would have named the output file: a text value says where the data goes
// instead; a number, which such a word never is, is refused with the same account.
const char* takeValue(OptionContext& c, const std::string& method, bool number = false) {
  const char* w = c.take();
  if (c.state.wordIndex == c.argc - 1 && looksLikeFileName(w)) {
    if (number)
      throwReaderError(formatString(getMessage("leccmd:valuelastword"), method.c_str(), w));
    printMessage(getMessage("leccmd:f0textlastword"), method.c_str(), w);
  }
  return w;
}

// "mask", "pic" and the formant methods.
void peakMethod(OptionContext& c, const std::string& method) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  const bool mask = method == "mask";
  const bool pic = method == "pic";
  r.peakThreshold = 1.0f;
  if (mask) {
    const char* next = c.peek();
    if (next != nullptr && std::isalpha(static_cast<unsigned char>(next[0])) && next[0] != 'n') {
      const char* type = c.take();
      r.maskType = parseMaskType(type);
      if (r.maskType == 8 && c.state.wordIndex == c.argc - 1 && looksLikeFileName(type))
        fatalMessage("\n*** ERROR: %s\n",
                     formatString(getMessage("leccmd:masktypelastword"), type).c_str());
      if (r.maskType == 8) fatalKey("leccmd:badmasktype");
    }
  }
  if (mask || pic) {
    const char* next = c.peek();
    if (next != nullptr && (isDigit(next[0]) || next[0] == '.')) {
      const float x = wordToFloat(takeValue(c, method, true));
      r.peakThreshold =
          x > 0 ? saturateToFloat(std::pow(10.0, -static_cast<double>(x) * 0.05)) : 1.0f;
    }
  }
  parameterOutput(h);
  if (mask || pic) {
    if (startsWith(c.peek(), 'n')) {
      const int n = wordToInt(takeValue(c, method, true) + 1);
      r.peakCount = n < 0 ? 0 : n;
    }
    if (pic && startsWith(c.peek(), 'w')) r.picW = wordToInt(takeValue(c, method, true) + 1);
    return;
  }
  // Formant methods: an optional count word n<k>, then the envelope value.
  if (startsWith(c.peek(), 'n')) {
    const int n = wordToInt(takeValue(c, method, true) + 1);
    r.formantCount = static_cast<float>(n < 0 ? 0 : n);
    r.peakCount = static_cast<int>(std::nearbyint(r.formantCount));
  }
  const char* next = c.peek();
  if (next == nullptr) return;
  if (method == "formant_lpc" && (isDigit(next[0]) || next[0] == '.')) {
    r.peakCount = static_cast<int>(r.formantCount);
    r.envelope[0].orderText = takeValue(c, method);
  } else if (method == "formant_ced" && (isDigit(next[0]) || next[0] == '.')) {
    r.peakCount = static_cast<int>(r.formantCount);
    const int order = wordToInt(takeValue(c, method, true));
    r.envelopeOrder = order < 0 ? 45 : order;
  } else if (method == "formant_tenv" && (isDigit(next[0]) || next[0] == '.' || next[0] == '+')) {
    r.peakCount = static_cast<int>(r.formantCount);
    r.trueEnvelope = true;
    envelopeOutput(h, 1);
    c.state.envelopeMethodTrack1 = true;
    if (next[0] != '.') trueEnvelopeValue(takeValue(c, method, true), r);
  }
}

// The value of -B, -b, -E, -e and -H: an empty tail is a missing value (the message names the
// option); a tail that does not begin as a number does (a digit, a sign or a point) makes the
// word an unknown option. The number itself is read whole.
void checkNumberTail(const char* word, const char* tail) {
  if (*tail == '\0') throwParameterMissing(word);
  if (!isDigit(tail[0]) && std::strchr("+-.", tail[0]) == nullptr) throwUnknownFlag(word);
}

}  // namespace

void readDoubleDash(OptionContext& c) {
  const char* word = c.word();
  if (c.state.wordIndex != c.argc - 1) throwUnknownFlag(word);
  ReaderSettings& r = c.handle.reader;
  if (std::strcmp(word, "--data_frame") == 0) {
    c.handle.synthesis.outputArg = "-";
    r.dataFrame = true;
  } else {
    c.handle.synthesis.outputArg = word + 1;
  }
}

void readAnalysisMethod(OptionContext& c, const char* tail) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  if (*tail == '\0') {
    r.analysisRequested = true;
    return;
  }
  if (std::strcmp(tail, "-") == 0) {
    r.analysisDash = true;
    return;
  }
  const std::string method = tail;
  r.analysisMethod = method;
  r.analysisMethodGiven = true;
  if (method == "fft") {
    fftMethod(c);
  } else if (method == "reasfft") {
  } else if (method == "lpc" || method == "lpc_inv") {
    envelopeOutput(h, 3);
    if (startsWithDigit(c.peek())) r.envelope[0].orderText = c.take();
    c.state.envelopeMethodTrack1 = true;
  } else if (method == "ced" || method == "ced_inv") {
    envelopeOutput(h, 1);
    if (startsWithDigit(c.peek())) readOrderOrF0(c.take(), &r.envelopeOrder, &r.envelopeF0);
    c.state.envelopeMethodTrack1 = true;
  } else if (method == "tenv" || method == "tenv_inv") {
    r.trueEnvelope = true;
    envelopeOutput(h, 1);
    const char* next = c.peek();
    if (next != nullptr && (isDigit(next[0]) || next[0] == '+')) trueEnvelopeValue(c.take(), r);
    c.state.envelopeMethodTrack1 = true;
  } else if (method == "f0" || method == "f0p") {
    parameterOutput(h);
    const char* next = c.peek();
    if (next != nullptr && next[0] != '-') r.f0AnalysisText = takeValue(c, method);
  } else if (method == "freeze") {
    const char* next = c.peek();
    if (next == nullptr || next[0] == '-') invalidMethod(tail);
    r.freezeValue = wordToInt(c.take());
  } else if (method == "newfreeze") {
    const char* next = c.peek();
    if (next == nullptr || next[0] == '-') invalidMethod(tail);
    r.newfreezeText = c.take();
  } else if (method == "raw") {
    h.rawFft[0] = startsWithDigit(c.peek()) ? wordToInt(c.take()) : 2;
  } else if (method == "mask" || method == "pic" || method == "formant_lpc" ||
             method == "formant_tenv" || method == "formant_ced") {
    peakMethod(c, method);
  } else {
    invalidMethod(tail);
  }
  r.analysisRequested = true;
}

void readBound(OptionContext& c, const char* tail, bool end, int input) {
  checkNumberTail(c.word(), tail);
  ReaderSettings& r = c.handle.reader;
  // A time holds a point or ends in "s"; anything else is a whole number of samples.
  if (std::strpbrk(tail, ".s") != nullptr)
    (end ? r.endTime : r.startTime)[input] = wordToDouble(withoutSuffix(tail, {"s"}).c_str());
  else
    (end ? r.endSample : r.startSample)[input] = wordToInt64(tail);
}

void readChannel(OptionContext& c, const char* tail) {
  ReaderSettings& r = c.handle.reader;
  const bool keep = tail[0] == 'k';
  const char* number = keep ? tail + 1 : tail;
  if (number[0] < '1' || number[0] > '9') fatalKey("leccmd:Cflagwithoutnumber");
  const int n = wordToInt(number);
  r.channel = n - 1;
  r.channelGiven = true;
  if (keep) {
    r.keepOtherChannels = true;
    r.keptChannel = n - 1;
  } else {
    r.keepOtherChannels = false;
    r.outputChannel = n - 1;
    r.outputChannelGiven = true;
  }
}

void readDilation(OptionContext& c, const char* tail) {
  c.handle.reader.dilationOn = true;
  if (*tail != '\0' && *tail != ' ') applyNumberOrFile(tail, c.handle, eDilate, CurveOp::kMultiply);
  c.state.dilationGiven = true;
}

void readFilterRequest(OptionContext& c, const char* tail, int track) {
  const int kind = parseModuleKind(tail);
  if (((kind >> 8) & 0xf) != 2) throwUnknownFlag(c.word());
  std::vector<FilterRequest>& list = c.handle.reader.filterRequests[track];
  list.emplace_back();
  list.back().kind = tail;
  const char* next = c.peek();
  if (next == nullptr || (next[0] == '-' && std::strcmp(tail, "fshift") != 0))
    fatalKey(track == 0 ? "leccmd:needfilterfile1" : "leccmd:needfilterfile2");
  list.back().parameter = c.take();
}

void readMixer(OptionContext& c, const char* tail) {
  P_handle& h = c.handle;
  h.mixerNamed = true;
  h.synthesis.mixModel = tail;
  h.synthesis.mixKind = parseModuleKind(tail);
  if (((h.synthesis.mixKind >> 8) & 0xf) != 3)
    throwReaderError(formatString(getMessage("leccmd:unknow_mixer"), tail));
  const char* next = c.peek();
  if (next == nullptr || c.state.wordIndex + 1 == c.argc - 1 || next[0] == '-') return;
  if (h.synthesis.mixKind == 768)
    h.synthesis.crossParams = next;
  else if (h.synthesis.mixKind == 769)
    h.synthesis.addParams = next;
  else
    throwReaderError(formatString(getMessage("leccmd:mixaddfromfile"), next));
  c.take();
  h.reader.mixerFileGiven = 1;
}

void readSampleRate(OptionContext& c, const char* tail) {
  checkNumberTail(c.word(), tail);
  ReaderSettings& r = c.handle.reader;
  // An output file's rate is a whole number of Hz: a fractional rate is refused, not cut.
  r.newSampleRate = static_cast<double>(wordToInt64(tail));
  if (!(r.newSampleRate >= kMinSampleRate && r.newSampleRate <= kMaxSampleRate)) {
    throwRangeF(kMinSampleRate, kMaxSampleRate, "-H", r.newSampleRate);
  }
  r.newSampleRateGiven = true;
  r.transpositionOn = true;
}

void readStep(OptionContext& c, const char* tail) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  auto zeroStep = [] { throwReaderError(formatString("%s", getMessage("leccmd:zshift1"))); };
  auto noStep = [] { throwReaderError(formatString("%s", getMessage("leccmd:shift1"))); };
  if (looksLikeNumber(tail)) {
    const std::string s = tail;
    if (endsWith(s, "s")) {
      r.stepSeconds = wordToDouble(withoutSuffix(tail, {"ms", "s"}).c_str()) *
                      (endsWith(s, "ms") ? 0.001 : 1.0);
      r.stepSamples = 0;
      if (!(r.stepSeconds != 0)) zeroStep();
    } else {
      r.stepSeconds = 0;
      r.stepSamples = wordToDouble(tail);
      if (!(r.stepSamples != 0)) zeroStep();
    }
    r.mlUnlock = false;
    return;
  }
  h.input[0].shiftType = tail;
  // A position-driven input reads wherever its source says, backward too: its first window is
  // not centred and it does not stop at the end of a segment.
  h.input[0].flag0 = std::strcmp(tail, "pos") == 0;
  if (*tail == '\0') noStep();
  if (std::strcmp(tail, "num") == 0 || std::strcmp(tail, "mem") == 0) {
    const char* next = c.peek();
    if (next != nullptr && std::strspn(next, "0123456789.eE-+") == std::strlen(next)) {
      r.stepSeconds = 0;
      r.stepSamples = wordToDouble(c.take());
      if (r.stepSamples == 0) zeroStep();
      r.mlUnlock = false;
    }
    if (std::strcmp(tail, "mem") == 0) h.input[0].name = "-";
    return;
  }
  const char* next = c.peek();
  if (next == nullptr || next[0] == '-' || next[0] == '+') noStep();
  r.stepFile = c.take();
  const char* after = c.peek();
  if (after != nullptr && isAllDigits(after)) {
    r.stepSeconds = 0;
    r.stepSamples = wordToDouble(c.take());
    r.mlUnlock = false;
  } else {
    r.stepSamples = 0;
    r.stepSeconds = 0;
  }
}

}  // namespace trv_2_99_115
