/*
 * Builds, redraws and applies sinusoidal modulation of two value arrays over a block of time
 * points, and prints modulators and segment descriptors. makeModulator turns minimum and maximum
 * into a base and a range, updateRandomModulation draws a new rate and depth from them, and
 * applyModulation multiplies the resulting factors into the caller's arrays. Phase, factor and
 * countdown stay in the Modulator between calls, so successive blocks continue one oscillation.
 */
#include "engine/util/segdescr.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {


double firstOr(const kelvo::KelvoVectorDC<double>& v, double fallback) {
  return v.size() > 0 ? v[0] : fallback;
}
double lastOr(const kelvo::KelvoVectorDC<double>& v, double fallback) {
  return v.size() > 0 ? v[v.size() - 1] : fallback;
}

void printModulator(const Modulator& m, const char* randomFreq, const char* fixedFreq,
                    const char* randomAmp, const char* fixedAmp) {
  if (m.rate == 0.0) return;
  if (m.rateRange > 0.0) {
    printParameter(getMessage(randomFreq), m.baseRate, m.baseRate + m.rateRange, m.redrawPeriod);
  } else {
    printParameter(getMessage(fixedFreq), m.baseRate);
  }
  if (m.depthRange > 0.0) {
    printParameter(getMessage(randomAmp), m.baseDepth, m.baseDepth + m.depthRange, m.redrawPeriod);
  } else {
    printParameter(getMessage(fixedAmp), m.baseDepth);
  }
}

// Phase wrapped to [-pi, pi]: the nearest multiple of 2 pi (halfway cases to even) removed.
double wrapped(double theta) {
  return theta - kTwoPi * std::nearbyint(theta / kTwoPi);
}

}  // namespace

void printSegmentDescriptors(const SegmentDescriptorList& list, double factor) {
  if (list.empty()) {
    std::fputs("<list empty>\n", stderr);
    return;
  }
  for (const SegmentDescriptor* d : list) {
    // The factor scales only these two times; -1 stands for an empty vector, here and in the
    // fallbacks below.
    const double first = d->time.size() > 0 ? factor * d->time[0] : -1.0;
    const double last = d->time.size() > 0 ? factor * d->time[d->time.size() - 1] : -1.0;
    std::fprintf(stderr, "start %f (%f) end %f (%f) stretch %f-%f transp %f-%f o2vs %f\n", d->start,
                 first, d->end, last, firstOr(d->stretch, -1.0), lastOr(d->stretch, -1.0),
                 firstOr(d->transposition, -1.0), lastOr(d->transposition, -1.0), d->o2vs);
  }
}

long ModulationRandom::next() {
  // The state keeps 48 bits and the result is the upper 31, so it lies in 0 to 2147483647 and fits
  // a 32-bit long.
  const std::uint64_t mask = (std::uint64_t{1} << 48) - 1;
  state = (state * 0x5DEECE66Dull + 11u) & mask;
  return static_cast<long>(state >> 17);
}

Modulator makeModulator(double minFrequency, double maxFrequency, double minDepth, double maxDepth,
                        double redrawPeriod, const char* what) {
  Modulator m;
  m.baseRate = minFrequency;
  m.rateRange = maxFrequency - minFrequency;
  m.baseDepth = minDepth;
  m.depthRange = maxDepth - minDepth;
  // A maximum not above its minimum leaves the minimum in force; 4 and 6 give base 4 and range 2.
  // The negated test below also refuses a NaN period.
  const bool random = m.rateRange > 0.0 || m.depthRange > 0.0;
  if (random && !(redrawPeriod > 0.0)) {
    std::string text = getMessage("ica-modulate:badperiod");
    const std::string::size_type at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, what != nullptr ? what : "");
    throw ParameterError("makeModulator: ", text, -1);
  }
  m.redrawPeriod = random ? redrawPeriod : 0.0;
  m.rate = minFrequency > 0.0 ? kTwoPi * minFrequency : 0.0;
  m.depth = minDepth;
  m.phase = 0.0;
  m.factor = 1.0;
  // A random modulator starts with its countdown used up; a fixed one holds 1, which
  // applyModulation does not lower.
  m.countdown = m.redrawPeriod <= 0.0 ? 1.0 : 0.0;
  return m;
}

void printModulationParams(const ModulationParams& params) {
  printModulator(params.pitch, "ica-modulate:random-pitch-freq", "ica-modulate:fixed-pitch-freq",
                 "ica-modulate:random-pitch-amp", "ica-modulate:fixed-pitch-amp");
  printModulator(params.envelope, "ica-modulate:random-env-freq", "ica-modulate:fixed-env-freq",
                 "ica-modulate:random-env-amp", "ica-modulate:fixed-env-amp");
}

void updateRandomModulation(Modulator& m, ModulationRandom& random) {
  ModulationRandom& g = *random.generator;
  if (m.rateRange > 0.0) {
    // The rate is drawn before the depth; swapping them would change the values a given generator
    // state yields.
    const double r = static_cast<double>(g.next());
    m.rate = ((m.rateRange * random.scale) * r + m.baseRate) * kTwoPi;
  }
  if (m.depthRange > 0.0) {
    const double r = static_cast<double>(g.next());
    m.depth = (m.depthRange * random.scale) * r + m.baseDepth;
  }
  // Whole periods are added until the countdown is positive: -0.5 with period 0.25 takes three,
  // since 0 does not suffice. A zero period ends after one pass.
  do {
    m.countdown += m.redrawPeriod;
  } while (!(m.countdown > 0.0) && m.redrawPeriod > 0.0);
}

void applyModulation(ModulationParams& params, const kelvo::KelvoVectorDC<double>& times, double a,
                     double b, double* T, double* V) {
  Modulator& pitch = params.pitch;
  Modulator& env = params.envelope;
  const int n = times.size();
  if (n < 1) return;
  // The first point takes the factors the previous call ended with.
  T[0] *= pitch.factor;
  V[0] *= env.factor;
  double thetaP = pitch.phase;
  double thetaE = env.phase;
  double o = 0.0;
  double g = 0.0;
  for (int i = 1; i < n; ++i) {
    if (times[i] > times[i - 1]) {
      // Scaled time since the block's first point, so the phase is computed from the stored start
      // rather than summed point by point; a must not be zero.
      g = (b / a) * std::fabs(times[i] - times[0]);
      if (pitch.rate != 0.0) {
        thetaP = pitch.rate * g + pitch.phase;
        o = std::sin(thetaP) * pitch.depth;
        pitch.factor = std::pow(2.0, o / 1200.0);
        T[i] *= pitch.factor;
      }
      if (env.rate != 0.0) thetaE = env.rate * g + env.phase;
      // The pitch offset o enters here too, so V follows the pitch modulation even when env.rate
      // is 0. Offsets are in cents: a sum of 1200 doubles the value.
      env.factor = std::pow(2.0, (o - std::sin(thetaE) * env.depth) / 1200.0);
      V[i] *= env.factor;
    } else {
      // A repeated point takes the previous point's factors, which step back one point; the
      // second point has no point two before it, so the first keeps its own.
      T[i] = T[i - 1];
      V[i] = V[i - 1];
      if (i >= 2) {
        T[i - 1] = T[i - 2];
        V[i - 1] = V[i - 2];
      }
    }
  }
  // Here g is the scaled time of the last point that moved forward, which is what the countdown
  // loses.
  if (pitch.rate != 0.0) {
    pitch.phase = wrapped(thetaP);
    if (pitch.redrawPeriod > 0.0) pitch.countdown -= g;
  }
  if (env.rate != 0.0) {
    env.phase = wrapped(thetaE);
    if (env.redrawPeriod > 0.0) env.countdown -= g;
  }
}

}  // namespace trv_2_99_115
