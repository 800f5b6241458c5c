// Phase and shape-invariance options.
#include <cstring>
#include <string>

#include "engine/cmdline/long_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {
namespace {

// -shape: 0 (off), 1 and 2 are taken as they are; larger values must be powers of two from 4 to
// kMaxShape.
void readShape(const char* word, SynthesisSettings& s) {
  const int v = wordToInt(word);
  s.shape = v;
  if (v < 0) throwReaderError(formatString(getMessage("leccmd:parametershape"), v));
  if (v <= 2) return;
  // Doubles from 4 until the value is reached or passed: 8 is met exactly, while 6 stops at 8 and
  // 3 stops at 4, and both are refused. A value above kMaxShape ends the loop through the second
  // condition and then fails the comparison.
  int candidate = 4;
  while (candidate < v && candidate < kMaxShape) candidate *= 2;
  if (candidate != v) throwReaderError(formatString(getMessage("leccmd:parametershape"), v));
}

// -icps [frequency][,channel...]: channel numbers are 1-based on the command line and stored
// 0-based.
void readIcps(OptionContext& c, P_handle& h) {
  const char* next = c.peek();
  // Without a following number, the option's own word is the text searched for a channel list.
  const char* list = c.word();
  if (next != nullptr && isDigit(next[0])) {
    list = c.take();
    h.reader.icps = numberPart<double>(list, ",");
    if (h.reader.icps > kMaxIcpsFrequency)
      throwRangeF(0, kMaxIcpsFrequency, "-icps", h.reader.icps);
  } else {
    h.reader.icps = 1200.0;
  }
  HandleVector<std::int32_t>& channels = h.synthesis.icpsChannels;
  // A repeated -icps appends to the list. This index marks where the new entries begin, so the
  // conversion at the end does not lower the earlier ones a second time.
  const std::size_t first = channels.size();
  // Each comma starts one entry: "440,1,3" gives the frequency 440 and the entries 1 and 3, which
  // end up stored as 0 and 2.
  for (const char* comma = std::strchr(list, ','); comma != nullptr;
       comma = std::strchr(comma + 1, ',')) {
    const int entry = numberPart<int>(comma + 1, ",");
    // The channel count is known once the input is open, where a channel beyond it is refused
    // with that count; here a channel below the first one is.
    if (entry < 1) {
      throwReaderError(formatString("-icps: the channels of its list are counted from 1, but %d "
                                    "was given\n",
                                    entry));
    }
    if (entry > kMaxIcpsChannel) throwRangeI(1, kMaxIcpsChannel, "-icps channel list", entry);
    channels.push_back(entry);
  }
  for (std::size_t i = first; i < channels.size(); ++i) channels[i] -= 1;
}

}  // namespace

// Compares the name with one option after another and acts on the first match. A name that matches
// none changes nothing, and false is returned in both cases, so the result does not tell whether
// the option was handled.
bool readPhaseOption(OptionContext& c, const char* name) {
  P_handle& h = c.handle;
  SynthesisSettings& s = h.synthesis;
  ReaderSettings& r = h.reader;
  if (sameOption(name, "-sync_pc")) {
    const bool on = wordToInt(c.valueNoDash(name)) != 0;
    // One value sets both inputs; any number other than 0 turns it on.
    h.input[0].syncParamChange = h.input[1].syncParamChange = on;
  } else if (sameOption(name, "-keepUV")) {
    // Each letter turns on one flag, so "dt" sets both. The flags are only ever set here, and an
    // empty value leaves them alone.
    for (const char* p = c.valueNoDash(name); *p != '\0'; ++p) {
      if (*p == 'D' || *p == 'd')
        h.analysis[0].keepUnvoiced[0] = true;
      else if (*p == 'T' || *p == 't')
        h.analysis[0].keepUnvoiced[1] = true;
      else
        throwParameterMissing(name);
    }
  } else if (sameOption(name, "-tirel")) {
    r.tirel = c.value(name);
  } else if (sameOption(name, "-avseg")) {
    h.averageSegments = c.value(name);
    h.dataOutputRequested = true;
    // A data format chosen earlier with -O is kept. Only without one does the averaging choose its
    // own, SDIF data written as floats.
    if (!r.dataOutputFormatGiven) {
      r.dataOutputText = false;
      r.dataOutputGabarit = false;
      r.dataOutputSdif = true;
      h.dataOutputType = 'f';
    }
    // Keeps a mode 1 or 2 already set through -OM; 0 means that none was chosen.
    if (h.averageMode == 0) h.averageMode = 1;
  } else if (sameOption(name, "-sh_rand")) {
    r.shRand = c.value(name);
  } else if (sameOption(name, "-sh_intth")) {
    const float v = wordToFloat(c.value(name));
    // The lag search interpolates a second lag whose correlation exceeds this share of the best
    // one's; 1 or more divides by zero, and below 0 every lag is taken.
    if (!(v >= 0.0f && v < 1.0f)) {
      throwReaderError(
          formatString("-sh_intth %g: the share lies from 0 to below 1\n", static_cast<double>(v)));
    }
    s.shIntThreshold = v;
  } else if (sameOption(name, "-sh_ampsumth")) {
    const char* v = c.value(name);
    const float f = wordToFloat(v);
    // The negated range refuses NaN as well, which would slip through a test for f < 0 or f > 1.
    if (!(f >= 0.0f && f <= 1.0f)) throwRangeF(0, 1, name, f);
    s.shAmpSumThreshold = f;
  } else if (sameOption(name, "-sh_ovmod")) {
    const char* v = c.value(name);
    const int n = wordToInt(v);
    if (n < 0 || n > 3) throwRangeD(0, 3, name, n);
    s.shOverlapMode = n;
  } else if (sameOption(name, "-shape")) {
    readShape(c.value(name), s);
  } else if (sameOption(name, "-rnd_stval")) {
    s.rndStartValue = wordToFloat(c.numberText(name));
  } else if (sameOption(name, "-rnd_force")) {
    s.rndForce = true;
  } else if (sameOption(name, "-force_orig_phases")) {
    s.forceOrigPhases = true;
  } else if (sameOption(name, "-rnd_vufke")) {
    s.rndVufke[0] = wordToInt(c.numberText(name)) != 0;
    // Tells a written 0 from an option that was not given, as both leave the value itself false.
    r.rndVufkeGiven = true;
  } else if (sameOption(name, "-rnd_nfbp")) {
    const char* v = c.numberText(name);
    printMessage(
        "interpretation of -rnd_nfbp flag has been changed. Normalized frequency reference is "
        "now 22kHz.  -rnd_nfbp will soon be removed, use -rnd_ff and specify maximum "
        "randomization frequency in kHz");
    // The product is formed in double and narrowed to float last. A normalized 0.5 becomes 11025
    // Hz, the same limit as "-rnd_ff 11.025", which is given in kHz.
    s.rndMaxFreq = saturateToFloat(wordToDouble(v) * 22050.0);
  } else if (sameOption(name, "-rnd_ff")) {
    s.rndMaxFreq = saturateToFloat(wordToDouble(c.numberText(name)) * 1000.0);
  } else if (sameOption(name, "-rnd_sin")) {
    r.rndSin = wordToFloat(c.value(name));
  } else if (sameOption(name, "-rnd_voi")) {
    r.rndVoi = wordToFloat(c.value(name));
  } else if (sameOption(name, "-rnd_calcpoly")) {
    s.rndCalcPoly = 1;
  } else if (sameOption(name, "-ps_fac")) {
    const float f = wordToFloat(c.value(name));
    // The comparison is made in double. The float nearest to 0.9 lies slightly below it, so a
    // written 0.9 is accepted.
    if (!(f >= 0.0f && static_cast<double>(f) <= 0.9)) throwRangeF(0, 0.9, "-ps_fac", f);
    h.analysis[0].psFactor = f;
  } else if (sameOption(name, "-cross_ps") || sameOption(name, "-ps_cross")) {
    // A refusal names the option as it was given.
    const char* given = sameOption(name, "-cross_ps") ? "-cross_ps" : "-ps_cross";
    const char* v = c.value(given);
    const float f = wordToFloat(v);
    if (!(f >= 0.0f && f <= 0.5f)) throwRangeF(0, 0.5, given, f);
    s.psCross = f;
    // Joins the list that readMixerValue fills with its letters, under the spelling the user
    // chose.
    r.mixingOptionsGiven.push_back(given);
  } else if (sameOption(name, "-cross_exp")) {
    s.crossExp = c.value(name);
    r.mixingOptionsGiven.push_back("-cross_exp");
  } else if (sameOption(name, "-icps")) {
    readIcps(c, h);
  } else if (sameOption(name, "-avsfac")) {
    // This value and those of the following -av options are kept as words in the parse state,
    // without conversion or range test. Only -avgamma is read as a number here, and it must be 1
    // or 2.
    c.state.avsfac = c.value(name);
  } else if (sameOption(name, "-avalpha")) {
    c.state.avalpha = c.value(name);
  } else if (sameOption(name, "-avbeta")) {
    c.state.avbeta = c.value(name);
  } else if (sameOption(name, "-avrelax")) {
    c.state.avrelax = c.value(name);
  } else if (sameOption(name, "-avdet")) {
    c.state.avdet = c.value(name);
  } else if (sameOption(name, "-avgamma")) {
    const int n = wordToInt(c.value(name));
    if (n < 1 || n > 2) throwRangeD(1, 2, "-avgamma", n);
    c.state.avgamma = n;
  }
  return false;
}

}  // namespace trv_2_99_115
