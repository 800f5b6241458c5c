// Single-letter options M to y.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cmdline/curve_values.h"
#include "engine/cmdline/letter_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"
#include "engine/util/show_version.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {
namespace {

// Turns the text glued to a single-letter option into settings of the handle's reader, analysis,
// synthesis and input parts. The readers receive that text as the tail; several also look at the
// following word with peek and consume it with take when it can serve as a value. Helpers in the
// unnamed namespace hold the unit handling and the refusals, which throw and so end the reading of
// the option. Marks in the parse state and the reader settings record which options were given,
// separately for the two tracks or inputs where both exist.
bool endsWith(const char* w, const char* suffix) {
  const std::size_t n = std::strlen(w), k = std::strlen(suffix);
  // The length test has to come first: for the word "s" and the suffix "ms", n is 1 and k is 2,
  // and w + n - k would point before the word.
  return n >= k && std::strcmp(w + n - k, suffix) == 0;
}

// The message is passed as data for "%s", so a percent sign in it is printed as it stands.
[[noreturn]] void keyError(const char* key) {
  throwReaderError(formatString("%s", getMessage(key)));
}
// Here the message is itself the format, so its text must have a place for exactly one string.
[[noreturn]] void keyError(const char* key, const char* argument) {
  throwReaderError(formatString(getMessage(key), argument));
}

// A size-or-time value: "ms" gives seconds * 0.001, "s" seconds, anything else samples.
void sizeOrTime(const char* v, double* samples, double* seconds) {
  // A word in "ms" also ends with "s", so this test takes both units and the scale tells them
  // apart. "5ms" stores 0.005 seconds and 0 samples, "512" stores 512 samples and 0 seconds; the
  // unit not used is zeroed in either case.
  if (endsWith(v, "s")) {
    const double scale = endsWith(v, "ms") ? 0.001 : 1.0;
    *seconds = wordToDouble(withoutSuffix(v, {"ms", "s"}).c_str()) * scale;
    *samples = 0;
  } else {
    *seconds = 0;
    *samples = wordToDouble(v);
  }
}

// A true-envelope value of the second track.
void trueEnvelopeValue2(const std::string& w, ReaderSettings& r) {
  readTrueEnvelopeValue(w, &r.envelopeOrder2, &r.envelopeF0Track2, &r.envelopeSecond2,
                        &r.envelopePlus2);
}

[[noreturn]] void invalidMethod2(const char* method) {
  throwReaderError(
      formatString("Invalid analysis method <%s> selected for analysis in track 2\n", method));
}

}  // namespace

// Input 0 is track 1 and input 1 is track 2. The tail is tried as a number, then as a word
// beginning with "auto", and what remains is the name of a curve file, so a file whose name begins
// with "auto" cannot be given here. A number clears the track's curve mark; the other two forms
// set it.
void readWindowSize(OptionContext& c, const char* tail, int input) {
  ReaderSettings& r = c.handle.reader;
  bool& mark = input == 0 ? c.state.windowCurveGivenTrack1 : c.state.windowCurveGivenTrack2;
  if (takesAsNumber(tail, {"ms", "s"})) {
    // Window sizes are bounded so that a mistyped value cannot exhaust memory; a negative size
    // is refused.
    if (endsWith(tail, "s")) {
      const double scale = endsWith(tail, "ms") ? 0.001 : 1.0;
      const double seconds = wordToDouble(withoutSuffix(tail, {"ms", "s"}).c_str()) * scale;
      // Negating the accepted range also refuses NaN, which fails both comparisons. Zero is
      // accepted in seconds as in samples.
      if (!(seconds >= 0 && seconds <= kMaxWindowSeconds))
        throwRangeF(0, kMaxWindowSeconds, c.word(), seconds);
      // One unit is set and the other cleared, so a size from an earlier -M in the other unit does
      // not stay behind.
      r.windowSeconds[input] = seconds;
      r.windowSamples[input] = 0;
    } else {
      const int samples = wordToInt(tail);
      if (samples < 0 || samples > kMaxWindowSamples)
        throwRangeD(0, kMaxWindowSamples, c.word(), samples);
      r.windowSeconds[input] = 0;
      r.windowSamples[input] = samples;
    }
    mark = false;
  } else if (std::strncmp(tail, "auto", 4) == 0) {
    r.autoWindow[input] = true;
    const char* next = c.peek();
    // The specification is optional: a following word that starts with a dash is left for the next
    // option, while any other word is consumed as the specification.
    if (next != nullptr && next[0] != '-') r.autoWindowSpec[input] = c.take();
    mark = true;
  } else {
    BPF& curve = (*c.handle.bpfSet.table)[input == 0 ? eWindowSize : eWindowSize2];
    // The file's values are window sizes in seconds, bounded as a number given with -M is; one
    // beyond is refused naming the file and its line.
    curve.readTextFile(tail, "the window size in seconds", 0.0, false, kMaxWindowSeconds);
    mark = true;
  }
}

// -N stores a size for track 1, -Np a count for both tracks. The two exclude each other: a size
// sets the counts to -1, which means no count, and a count sets both sizes to 0.
void readFftSize(OptionContext& c, const char* tail) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  const bool fromWindow = tail[0] == 'p';
  const char* name = fromWindow ? "-Np" : "-N";
  const char* text = fromWindow ? tail + 1 : tail;
  // Keeps the word that the wrong-size refusal will name: the option itself, or the following word
  // once the value is taken from there.
  const char* last = c.word();
  // A glued value starts with a digit: a word such as -Nfoo is no FFT size but an unknown option.
  if (*text != '\0' && !isDigit(text[0]) && text[0] != '-') throwUnknownFlag(last);
  if (*text == '\0') {
    const char* next = c.peek();
    // A separate value must start with a digit, so "-N -5" is answered as a missing parameter,
    // while the glued "-N-5" gets as far as the range test.
    if (next == nullptr || !isDigit(next[0])) throwParameterMissing(name);
    text = last = c.take();
  }
  const int n = wordToInt(text);
  if (fromWindow) {
    // A count of doublings, not a size: a negative count is no FFT size (below).
    if (n > kMaxFftDoublings) throwRangeD(0, kMaxFftDoublings, name, n);
    r.fftSizeFromWindow[0] = r.fftSizeFromWindow[1] = n;
    h.analysis[0].fftSizeArg = h.analysis[1].fftSizeArg = 0;
  } else {
    if (n < 0 || n > kMaxFftSize) throwRangeD(0, kMaxFftSize, name, n);
    h.analysis[0].fftSizeArg = n;
    r.fftSizeFromWindow[0] = r.fftSizeFromWindow[1] = -1;
  }
  // Catches what the range tests let through: -N0 leaves size 0 with count -1, and -Np-1 leaves
  // the same pair. -Np0 passes, because a count of 0 is valid.
  if (h.analysis[0].fftSizeArg == 0 && r.fftSizeFromWindow[0] < 0)
    keyError("leccmd:wrongfftsize", last);
  c.state.fftSizeGivenTrack1 = true;
}

// The value must be glued to the letter; unlike -N, this option does not look at the following
// word.
void readFftSize2(OptionContext& c, const char* tail) {
  if (*tail != '\0' && !isDigit(tail[0]) && tail[0] != '-') throwUnknownFlag(c.word());
  const int n = *tail == '\0' ? 0 : wordToInt(tail);
  // A missing number was turned into 0 above, so this refusal covers both the bare option and a
  // written 0. Negative sizes go on to the range test.
  if (n == 0) keyError("leccmd:wrongfftsize", c.word());
  if (n < 0 || n > kMaxFftSize) throwRangeD(0, kMaxFftSize, "-n", n);
  c.handle.analysis[1].fftSizeArg = n;
  c.state.fftSizeGivenTrack2 = true;
}

// The result is a pair: choice is 1 for the bare and the numbered form and -1 for a tail starting
// with "n", while the flag tells 0 from other numbers. The bare form leaves the same pair as a
// written 0, and the "n" form leaves the flag as it was.
void readPreserveTransients(OptionContext& c, const char* tail, int track) {
  int& choice = track == 0 ? c.state.preserveTransientsChoice1 : c.state.preserveTransientsChoice2;
  bool& flag = c.handle.reader.mlPreserveTransients[track];
  if (track == 1) c.handle.reader.secondTransientsWord = c.word();
  if (*tail == '\0') {
    flag = false;
    choice = 1;
  } else if (tail[0] == 'n') {
    choice = -1;
  } else if (isDigit(tail[0])) {
    flag = wordToInt(tail) != 0;
    choice = 1;
  } else {
    keyError("leccmd:notnumber", c.word());
  }
}

void readInputRate(OptionContext& c, const char* tail, int input) {
  const char* name = input == 0 ? "-R" : "-r";
  // The first character must be 1 to 9, so an empty tail, a sign and a leading zero are all
  // reported as a missing parameter.
  if (tail[0] < '1' || tail[0] > '9') throwParameterMissing(name);
  ReaderSettings& r = c.handle.reader;
  r.inputRateGiven[input] = true;
  // A sound file's rate is a whole number of Hz: a fractional rate is refused, not cut.
  r.inputRate[input] = static_cast<double>(wordToInt64(tail));
  // The 64-bit read above lets a number such as 3000000000, too large for an int, arrive at this
  // test with its value intact.
  if (!(r.inputRate[input] >= kMinSampleRate && r.inputRate[input] <= kMaxSampleRate)) {
    throwRangeF(kMinSampleRate, kMaxSampleRate, name, r.inputRate[input]);
  }
}

void readInputName(OptionContext& c, const char* tail, int input) {
  const char* name = tail;
  // The following word is taken whatever its first character is, so "-S -" gives the input the
  // name "-".
  if (*tail == '\0') {
    if (c.peek() == nullptr) throwParameterMissing(input == 0 ? "-S" : "-s");
    name = c.take();
  }
  c.handle.input[input].name = std::string(name);
  if (input == 0) c.handle.reader.firstInputGiven = true;
  if (input == 1) c.handle.reader.secondInputGiven = true;
}

void readProgressStep(OptionContext& c, const char* tail, bool output) {
  // Only digits and dots may follow the letter; a sign or an exponent makes the word an unknown
  // option. An empty tail passes.
  if (std::strspn(tail, "0123456789.") != std::strlen(tail)) throwUnknownFlag(c.word());
  ReaderSettings& r = c.handle.reader;
  if (output) {
    if (*tail != '\0') r.outputProgressStep = wordToFloat(tail);
    // A step of 0 is replaced by 0.1, whether it was written as 0 or never set. A bare option
    // after an earlier non-zero step keeps that step.
    if (r.outputProgressStep == 0.0f) r.outputProgressStep = 0.1f;
  } else {
    if (*tail != '\0') r.inputProgressStep = wordToDouble(tail);
    if (r.inputProgressStep == 0.0) r.inputProgressStep = 0.1;
  }
}

void readWindowType(OptionContext& c, const char* tail, int track) {
  // The word is mapped to a type and the type back to its name, and that name is what gets stored,
  // not the word as typed. A null name means the word matched no type.
  const char* canonical = windowTypeName(windowTypeFromName(tail));
  if (canonical == nullptr) keyError("window:unknown", tail);
  c.handle.analysis[track].windowName = canonical;
  c.handle.analysis[track].windowGiven = true;
}

// A tail that reads as a number becomes the letter's constant; any other tail is kept as a file
// name, and the constant stays unchanged.
void readMixerValue(OptionContext& c, const char* tail, char letter) {
  SynthesisSettings& s = c.handle.synthesis;
  ReaderSettings& r = c.handle.reader;
  // The value is written right after the letter: without one, the next word (-X 1) would be
  // taken for the output's name.
  if (*tail == '\0') keyError("leccmd:mixvaluemissing", std::string{'-', letter}.c_str());
  const bool number = takesAsNumber(tail);
  const float v = number ? wordToFloat(tail) : 0.0f;
  r.mixingOptionsGiven.push_back(std::string{'-', letter});
  switch (letter) {
    case 'X':
      if (!number) r.mixerFileX = std::string(tail);
      // Both arms are cast to void because a float assignment and a string assignment have no
      // common type for the conditional operator. For X a file name is stored twice, in mixerFileX
      // above and in addParams here.
      number ? void(s.ampconst1 = v) : void(s.addParams = std::string(tail));
      break;
    case 'x':
      number ? void(s.ampconst2 = v) : void(r.mixerFileSmallX = std::string(tail));
      break;
    case 'Y':
      number ? void(s.phaseconst1 = v) : void(r.mixerFileY = std::string(tail));
      break;
    case 'y':
      number ? void(s.phaseconst2 = v) : void(r.mixerFileSmallY = std::string(tail));
      break;
    default:
      // Every letter not listed above ends up here, so the caller must pass only letters meant for
      // this reader.
      number ? void(s.cofactor = v) : void(r.mixerFileQ = std::string(tail));
      break;
  }
}

void readAnalysisMethod2(OptionContext& c, const char* tail) {
  ReaderSettings& r = c.handle.reader;
  // The bare option requests the second analysis without naming a method, and leaves a method
  // given earlier in place.
  if (*tail == '\0') {
    r.analysisRequested2 = true;
    return;
  }
  const std::string method = tail;
  r.analysisMethod2 = method;
  r.analysisMethodGiven2 = true;
  const char* next = c.peek();
  // The empty branch is needed: "fft" takes no value, and without it the name would fall through
  // to the refusal at the end.
  if (method == "fft") {
  } else if (method == "lpc" || method == "lpc_inv") {
    // The order is optional, so the next word is consumed only when it starts with a digit; it is
    // stored as text here.
    if (next != nullptr && isDigit(next[0])) r.envelope[1].orderText = c.take();
    c.state.envelopeMethodTrack2 = true;
  } else if (method == "ced" || method == "ced_inv") {
    if (next != nullptr && isDigit(next[0]))
      readOrderOrF0(c.take(), &r.envelopeOrder2, &r.envelopeF0Track2);
    c.state.envelopeMethodTrack2 = true;
  } else if (method == "tenv" || method == "tenv_inv") {
    r.trueEnvelope2 = true;
    if (next != nullptr && (isDigit(next[0]) || next[0] == '+')) trueEnvelopeValue2(c.take(), r);
    c.state.envelopeMethodTrack2 = true;
  } else if (method == "freeze") {
    // Both freeze methods require a value. A word starting with a dash counts as missing, which
    // rules out negative values.
    if (next == nullptr || next[0] == '-') invalidMethod2(tail);
    r.freezeValue2 = wordToInt(c.take());
  } else if (method == "newfreeze") {
    if (next == nullptr || next[0] == '-') invalidMethod2(tail);
    r.newfreezeText2 = c.take();
  } else {
    invalidMethod2(tail);
  }
  // Reached only with an accepted method, since invalidMethod2 throws.
  r.analysisRequested2 = true;
}

void readChannel2(OptionContext& c, const char* tail) {
  if (tail[0] < '1' || tail[0] > '9')
    fatalMessage("\n*** ERROR: %s\n", getMessage("leccmd:cflagwithoutnumber"));
  ReaderSettings& r = c.handle.reader;
  // Channels are counted from 1 on the command line and from 0 in the settings: "3" stores 2. The
  // first-digit test above rules out 0 and signed numbers.
  r.channel2 = wordToInt(tail) - 1;
  r.keepOtherChannels2 = false;
  r.channelGiven2 = true;
}

void readAmplifier(OptionContext& c, const char* tail) {
  P_handle& h = c.handle;
  SynthesisSettings& s = h.synthesis;
  h.amplifierOn = 1;
  s.ampModel = tail;
  // One word must follow whatever the model is. This single test covers the first take in each
  // branch below, so they do not check again.
  if (c.peek() == nullptr) throwParameterMissing(c.word());
  if (std::strcmp(tail, "tremolo") == 0) {
    s.tremoloShape = parseTremoloShape(c.take());
    h.reader.amplifierFileGiven = 1;
    // The tremolo's second word is optional, and the test at the top covered only the shape, so
    // peek is needed again here.
    if (c.peek() != nullptr) s.ampParams = std::string(c.take());
  } else if (std::strcmp(tail, "gain") == 0 || std::strcmp(tail, "envelop") == 0) {
    // The gain and the envelope follower take a constant factor or a file of (time, value)
    // points they follow linearly.
    const char* w = c.take();
    if (takesAsNumber(w)) {
      s.ampGain = wordToFloat(w);
    } else {
      s.ampParams = std::string(w);
      h.reader.amplifierFileGiven = 1;
    }
  } else if (std::strcmp(tail, "filter") == 0) {
    h.reader.amplifierFileGiven = 1;
    s.ampParams = std::string(c.take());
  }
}

void readStep2(OptionContext& c, const char* tail) {
  P_handle& h = c.handle;
  ReaderSettings& r = h.reader;
  // A size-or-time step that must not be zero (NaN counts as zero).
  auto step = [&r](const char* v) {
    sizeOrTime(v, &r.stepSamples2, &r.stepSeconds2);
    // The test must look at the unit that was written, because sizeOrTime zeroes the other: "10ms"
    // leaves 0.01 seconds and 0 samples, and testing the samples would refuse it.
    const double value = endsWith(v, "s") ? r.stepSeconds2 : r.stepSamples2;
    if (!(value != 0)) keyError("leccmd:zshift2");
    r.mlUnlock2 = false;
  };
  // A plain number is a step without a type word, so the shift type of the second input stays as
  // it was.
  if (looksLikeNumber(tail)) {
    step(tail);
    return;
  }
  h.input[1].shiftType = tail;
  h.input[1].flag0 = std::strcmp(tail, "pos") == 0;  // as for the first input
  if (*tail == '\0') keyError("leccmd:shift2");
  // For these two types the step is optional. "mem" also names the input "-" and marks it as
  // given, which leaves the same settings as the option "-s -".
  if (std::strcmp(tail, "num") == 0 || std::strcmp(tail, "mem") == 0) {
    const char* next = c.peek();
    if (next != nullptr && next[0] != '-') step(c.take());
    if (std::strcmp(tail, "mem") == 0) {
      h.input[1].name = std::string("-");
      r.secondInputGiven = true;
    }
    return;
  }
  const char* next = c.peek();
  // Any other type needs a step file as its next word; a word starting with a sign is not accepted
  // as its name.
  if (next == nullptr || next[0] == '-' || next[0] == '+') keyError("leccmd:shift2");
  r.stepFile2 = c.take();
  r.mlUnlock2 = false;
  const char* after = c.peek();
  // A number after the file is optional. Without one both units are cleared, so an earlier step
  // does not remain beside the file; a zero written here is accepted, unlike in the step helper.
  if (after != nullptr && isDigit(after[0])) {
    sizeOrTime(c.take(), &r.stepSamples2, &r.stepSeconds2);
  } else {
    r.stepSamples2 = 0;
    r.stepSeconds2 = 0;
  }
}

bool readVerbose(OptionContext& c, const char* tail) {
  // "-v" and "-vv" are the two accepted spellings, and they have the same effect.
  if (*tail != '\0' && std::strcmp(tail, "v") != 0) throwUnknownFlag(c.word());
  if (c.informationalRun) {
    // The banner is what an informational run (trv -v, trv --version) delivers.
    const StandardOutputPrints toStandardOutput;
    // The object declared above is named so that it lives to the end of this branch; a temporary
    // would be gone before this call prints.
    showVersion();
  } else {
    c.handle.verbose = 1;
  }
  return false;
}

}  // namespace trv_2_99_115
