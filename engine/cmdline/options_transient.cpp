// Transient-detection options.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/cmdline/long_options.h"
#include "engine/cmdline/number_words.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/util/error_function.h"

namespace trv_2_99_115 {
namespace {

// The transient detection's threshold in standard deviations lies above 0 and below this.
constexpr float kMaxDetectionThreshold = 10.0f;

// A float option tested against [lower, upper] in single precision (NaN fails).
float rangedFloat(const char* word, float lower, float upper, const char* name) {
  const float v = wordToFloat(word);
  if (!(v >= lower && v <= upper)) throwRangeF(lower, upper, name, v);
  return v;
}

// -td_band lo[,hi].
void readBand(const char* word, AnalysisSettings& a) {
  a.tdBand[0] = numberPart<float>(word, ",");
  if (const char* comma = std::strchr(word, ',')) a.tdBand[1] = wordToFloat(comma + 1);
  const float lo = a.tdBand[0];
  const float hi = a.tdBand[1];
  // An upper edge of 0 or less sets no limit on the lower one: "500,2000" and "500,0" pass,
  // "500,200" is refused. Without a comma the upper edge keeps its earlier value, and the new
  // lower edge is still compared with it.
  if (lo < 0.0f || lo > 100000.0f || (hi > 0.0f && lo > hi))
    throwReaderError(formatString(getMessage("leccmd:parameter_tdband"), static_cast<double>(lo),
                                  static_cast<double>(hi)));
}

// -td_harmbd n[,bwfac[,thresh[,criterion[,coverage[,integration]]]]].
void readHarmonicBands(const char* word, ReaderSettings& r) {
  // Parts are read from left to right, and each level is entered only if another comma follows.
  // "5,1.5,2" sets the count, the bandwidth factor and the threshold, and leaves the criterion,
  // coverage and integration at their earlier values.
  const int n = numberPart<int>(word, ",");
  if (n < 0 || n > 100) throwRangeD(0, 100, "-td_harmbd partial count", n);
  r.tdHarmbd = n;
  const char* part = std::strchr(word, ',');
  if (part != nullptr) {
    // The increment steps over the comma just found; without it the next strchr would find the
    // same one again.
    r.tdHarmbdBwFac = numberPart<float>(++part, ",");
    if ((part = std::strchr(part, ',')) != nullptr) {
      r.tdHarmbdThresh = numberPart<float>(++part, ",");
      if ((part = std::strchr(part, ',')) != nullptr) {
        // A whole number (0 or 1, tested below); the library's set-ups write it as a real
        // (1.000000), so an integral real is taken and a fraction refused.
        const float criterion = numberPart<float>(++part, ",");
        // The bound of 100 keeps the cast to int below within range, and its negated form refuses
        // NaN. It is deliberately wider than the message: a 2 passes here and is refused by the
        // 0-to-1 test further down.
        if (!(std::fabs(criterion) <= 100.0f) || criterion != std::nearbyint(criterion))
          throwRangeF(0, 1, "-td_harmbd criterion", criterion);
        r.tdHarmbdCriterion = static_cast<int>(criterion);
        if ((part = std::strchr(part, ',')) != nullptr) {
          r.tdHarmbdCoverage = numberPart<float>(++part, ",");
          if ((part = std::strchr(part, ',')) != nullptr)
            r.tdHarmbdIntegration = wordToFloat(++part);
        }
      }
    }
  }
  // The range tests run after all parts are read and look at the stored settings, so they also
  // cover values kept from before.
  if (r.tdHarmbdBwFac < 0.0f || r.tdHarmbdBwFac > 10.0f)
    throwRangeF(0, 10, "-td_harmbd bandwidth factor", r.tdHarmbdBwFac);
  // Accepts 0 and below, or 1 to 20; the gap between is refused, so 0.5 fails while -1 and 1 pass.
  if (r.tdHarmbdThresh > 20.0f || (r.tdHarmbdThresh > 0.0f && r.tdHarmbdThresh < 1.0f))
    throwRangeF(-1, 20, "-td_harmbd threshold", r.tdHarmbdThresh);
  if (r.tdHarmbdCriterion < 0 || r.tdHarmbdCriterion > 1)
    throwRangeD(0, 1, "-td_harmbd criterion", r.tdHarmbdCriterion);
  // The upper end is excluded: a coverage of exactly 1 is refused.
  if (r.tdHarmbdCoverage < 0.0f || r.tdHarmbdCoverage >= 1.0f)
    throwRangeF(0, 1, "-td_harmbd coverage", r.tdHarmbdCoverage);
  // There is no upper limit, so the message is given HUGE_VAL as its upper bound.
  if (r.tdHarmbdIntegration < 0.0f)
    throwRangeF(0, HUGE_VAL, "-td_harmbd integration", r.tdHarmbdIntegration);
}

// Cuts one track's beat-position text at its first comma, reading up to three numbers after it.
void splitBeatPositions(std::string& text, float values[3]) {
  const std::size_t comma = text.find(',');
  // Without a comma the text is complete as it is, and the three values keep what they held.
  if (comma == std::string::npos) return;
  // "a,0.5,2,4" leaves the text "a" and the values 0.5, 2 and 4. The third is read as a whole
  // number, and values that are left out stay unchanged.
  const char* p = text.c_str() + comma + 1;
  values[0] = numberPart<float>(p, ",");
  if (const char* second = std::strchr(p, ',')) {
    values[1] = numberPart<float>(second + 1, ",");
    if (const char* third = std::strchr(second + 1, ','))
      values[2] = static_cast<float>(wordToInt(third + 1));
  }
  // The cut must come last, because p and the pointers derived from it point into this same text.
  text.erase(comma);
}

void readBeatPositions(const char* word, ReaderSettings& r) {
  std::string first = word;
  // The track separator is looked for before any comma, since cutting the text at its first comma
  // would also remove a second track's part. "a,1::b,2" gives "a" with 1 to track 1 and "b" with 2
  // to track 2; without "::" the second track's settings are not touched.
  const std::size_t sep = first.find("::");
  if (sep != std::string::npos) {
    r.tdBeatPos[1] = first.substr(sep + 2);
    first.erase(sep);
    splitBeatPositions(r.tdBeatPos[1], r.tdBeatPosValues[1]);
  }
  splitBeatPositions(first, r.tdBeatPosValues[0]);
  r.tdBeatPos[0] = first;
}

// -td_conf c: the threshold sqrt(2) erfinv(c) for a confidence above 0 and up to 1. The
// confidences whose threshold reaches the top of the -td_G range (1 and the few floats just
// below it) take its highest threshold, just below 10; anything else is refused, naming the
// confidence as given.
void readConfidence(const char* word, AnalysisSettings& a) {
  const float c = wordToFloat(word);
  if (!(c > 0.0f && c <= 1.0f)) throwRangeF(0, 1, "-td_conf", c);
  // A confidence of 0.95 gives about 1.96, the familiar two-sided limit of the normal
  // distribution. The minimum keeps the result strictly below the top limit, as the range test of
  // -td_G also demands.
  a.tdG = std::min(erfinv(c) * 1.41421354f, std::nextafter(kMaxDetectionThreshold, 0.0f));
}

}  // namespace

// Analysis values go to the first analysis only; the rest go to the reader settings, several of
// them as unconverted words. An unmatched name changes nothing, and false is returned either way.
bool readTransientOption(OptionContext& c, const char* name) {
  AnalysisSettings& a = c.handle.analysis[0];
  ReaderSettings& r = c.handle.reader;
  if (sameOption(name, "-td_psa")) {
    // Sets three values at once, two of which -td_int and -td_hoff also write, so whichever option
    // comes later on the command line decides.
    a.tdIntegration = 0;
    a.pdMinMax = 1.5f;
    a.tdHoldOff = 0.0f;
  } else if (sameOption(name, "-td_ampfac")) {
    r.tdAmpFac = c.value(name);
  } else if (sameOption(name, "-td_evexp")) {
    a.tdEventExponent = wordToFloat(c.value(name));
  } else if (sameOption(name, "-td_maxkeep")) {
    a.tdMaxKeep = wordToDouble(c.value(name));
  } else if (sameOption(name, "-td_evstre")) {
    const int v = wordToInt(c.value(name));
    a.tdEventStrength = v;
    // The cast turns a negative number into a huge one, so one comparison checks both ends. The
    // bit tests then refuse values with both of the two lowest bits set, or with both 8 and 16
    // set: 3, 7 and 24 fail although they lie within 0 to 50, while 18 passes.
    if (static_cast<unsigned>(v) > 50u || (v & 3) == 3 || (v & 24) == 24)
      throwRangeD(0, 50, name, v);
  } else if (sameOption(name, "-td_hoff")) {
    a.tdHoldOff = rangedFloat(c.value(name), -20.0f, 20.0f, name);
  } else if (sameOption(name, "-td_forcerelax")) {
    a.tdForceRelax = true;
  } else if (sameOption(name, "-td_minren")) {
    r.tdMinRen = c.value(name);
  } else if (sameOption(name, "-td_beatpos")) {
    readBeatPositions(c.value(name), r);
  } else if (sameOption(name, "-td_ksc")) {
    // Any number other than 0 is stored as 1.
    a.tdKsc = wordToInt(c.value(name)) != 0 ? 1 : 0;
  } else if (sameOption(name, "-td_durfac")) {
    a.tdDurationFactor = rangedFloat(c.value(name), 0.0f, 2.0f, name);
  } else if (sameOption(name, "-td_minoff")) {
    const float v = wordToFloat(c.value(name));
    if (!(v >= 0.0f && v <= 100.0f)) throwRangeF(0.0, 100, name, v);
    r.tdMinOff = v;
  } else if (sameOption(name, "-td_act")) {
    a.tdActivation = rangedFloat(c.value(name), 0.0f, 20.0f, name);
  } else if (sameOption(name, "-td_his")) {
    a.tdHysteresis = rangedFloat(c.value(name), -1.0f, 20.0f, name);
  } else if (sameOption(name, "-td_relaxto")) {
    r.tdRelaxTo = c.value(name);
  } else if (sameOption(name, "-td_relax")) {
    r.tdRelax = c.value(name);
  } else if (sameOption(name, "-td_mina")) {
    r.tdMinA = c.value(name);
  } else if (sameOption(name, "-td_nosync")) {
    a.tdNoSync = true;
  } else if (sameOption(name, "-td_band")) {
    readBand(c.value(name), a);
  } else if (sameOption(name, "-td_G")) {
    const float v = wordToFloat(c.value(name));
    // Both ends are excluded here, so rangedFloat, which accepts its limits, cannot be used.
    if (!(v > 0.0f && v < kMaxDetectionThreshold)) throwRangeF(0, kMaxDetectionThreshold, name, v);
    a.tdG = v;
  } else if (sameOption(name, "-td_int")) {
    // Only the detection algorithms 0 and 5 exist: another is refused before anything runs.
    a.tdIntegration = wordToInt(c.value(name));
    if (a.tdIntegration != 0 && a.tdIntegration != 5) {
      throwReaderError(formatString("Unsupported transient detection mode selected %d: -td_int "
                                    "takes 0 or 5\n",
                                    a.tdIntegration));
    }
  } else if (sameOption(name, "-td_harmbd")) {
    readHarmonicBands(c.value(name), r);
  } else if (sameOption(name, "-td_conf")) {
    // Writes the same threshold as -td_G, so the later of the two options wins.
    readConfidence(c.value(name), a);
  } else if (sameOption(name, "-td_nument")) {
    a.tdNumEntries = rangedFloat(c.value(name), 2.0f, 44000.0f, name);
  } else if (sameOption(name, "-td_thresh")) {
    a.tdThreshold = rangedFloat(c.value(name), 1.0f, 10.0f, name);
  } else if (sameOption(name, "-td_declick")) {
    a.tdDeclick = wordToFloat(c.value(name));
  }
  return false;
}

}  // namespace trv_2_99_115
