// Generated vowels with a known f0 and known glottal closures, for the f0 and pitch-mark tests and
// benchmarks: glottal pulses (the derivative of a Rosenberg flow, band-limited, at exact
// fractional-sample closure instants) through four formant resonators, plus a faint white-noise
// floor. Unvoiced stretches are noise, silent stretches only the floor.
//
// The closures are the instants where the integral of f0 crosses a whole number; every pulse
// is placed there to a small fraction of a sample, so a steady vowel is periodic with a period
// that need not be a whole number of samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace trv_test {

struct VowelSpec {
  double sampleRate = 44100.0;
  double duration = 2.0;
  // f0(t) = (f0Begin + (f0End - f0Begin) t / duration) (1 + vibratoDepth sin(2 pi vibratoRate t))
  double f0Begin = 120.0;
  double f0End = 120.0;
  double vibratoRate = 0.0;
  double vibratoDepth = 0.0;
  // Stretches [begin, end) that are not voiced: noise (noise = true) or the floor only.
  struct Gap {
    double begin;
    double end;
    bool noise;
  };
  std::vector<Gap> gaps;
  // Level of the noise floor against the RMS of the voiced sound, in dB.
  double floorDb = -50.0;
  // Every second pulse is this much weaker (0: none), as in a voice on the edge of a creak: the
  // sound then holds the half f0 and its odd multiples too.
  double alternation = 0.0;
  // The formants as (centre frequency, bandwidth) pairs in Hz; empty: those of vowelFormants.
  std::vector<std::pair<double, double>> formants;
  // The lips' radiation: the sound through the formants is differenced once (6 dB an octave up),
  // as a singer's bright voice.
  bool radiated = false;
  std::uint64_t seed = 12345;

  double f0At(double t) const {
    const double base = f0Begin + (f0End - f0Begin) * t / duration;
    return base * (1.0 + vibratoDepth * std::sin(2.0 * 3.14159265358979323846 * vibratoRate * t));
  }
  bool voicedAt(double t) const {
    if (t < 0.0 || t >= duration) return false;
    for (const Gap& g : gaps)
      if (t >= g.begin && t < g.end) return false;
    return true;
  }
  // Distance in seconds from t to the nearest start or end of voicing (the file's ends count).
  double distanceToVoicingEdge(double t) const {
    double d = std::min(std::fabs(t), std::fabs(duration - t));
    for (const Gap& g : gaps) d = std::min({d, std::fabs(t - g.begin), std::fabs(t - g.end)});
    return d;
  }
};

struct Vowel {
  std::vector<double> samples;   // mono, peak 0.5
  std::vector<double> closures;  // glottal closure instants of the voiced stretches, seconds
};

namespace pulse_vowel_detail {

constexpr double kPi = 3.14159265358979323846;

// Band-limited step and ramp corrections: a Blackman-windowed sinc kernel (cut-off at 0.9 of the
// Nyquist frequency, 32 samples each side), its running integral S and the running integral of
// S minus the unit step, tabulated every 1/64 sample.
class BandLimitedEdges {
 public:
  static constexpr int kHalf = 32;
  static constexpr int kSteps = 64;
  BandLimitedEdges() {
    const std::size_t n = 2 * kHalf * kSteps + 1;
    auto position = [](std::size_t i) { return static_cast<double>(i) / kSteps - kHalf; };
    std::vector<double> h(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = position(i);
      const double u = 0.9 * x;
      const double sinc = std::fabs(u) < 1e-12 ? 1.0 : std::sin(kPi * u) / (kPi * u);
      h[i] = sinc * (0.42 + 0.5 * std::cos(kPi * x / kHalf) + 0.08 * std::cos(2 * kPi * x / kHalf));
    }
    // Running integrals by trapezoids: the step, scaled to end at exactly 1, then the integral of
    // the step minus the unit step.
    step_.assign(n, 0.0);
    ramp_.assign(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) step_[i] = step_[i - 1] + 0.5 * (h[i] + h[i - 1]);
    const double last = step_.back();
    std::vector<double> residual(n);
    for (std::size_t i = 0; i < n; ++i) {
      step_[i] /= last;
      residual[i] = step_[i] - (position(i) >= 0.0 ? 1.0 : 0.0);
    }
    for (std::size_t i = 1; i < n; ++i)
      ramp_[i] = ramp_[i - 1] + 0.5 * (residual[i] + residual[i - 1]) / kSteps;
  }
  // S(x) - u(x) and its integral, x in samples from the edge; 0 beyond the kernel.
  double stepResidual(double x) const { return lookup(step_, x, true); }
  double rampResidual(double x) const { return lookup(ramp_, x, false); }

 private:
  double lookup(const std::vector<double>& table, double x, bool step) const {
    if (x <= -kHalf || x >= kHalf) return 0.0;
    const double at = (x + kHalf) * kSteps;
    const std::size_t i = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(i);
    const double v = table[i] + f * (table[std::min(i + 1, table.size() - 1)] - table[i]);
    return step ? v - (x >= 0.0 ? 1.0 : 0.0) : v;
  }
  std::vector<double> step_, ramp_;
};

}  // namespace pulse_vowel_detail

// A cascade of two-pole resonators, one per (centre frequency, bandwidth) pair in Hz.
class FormantCascade {
 public:
  FormantCascade(double sr, const std::vector<std::pair<double, double>>& formants) {
    for (const auto& [frequency, bandwidth] : formants) {
      const double r = std::exp(-pulse_vowel_detail::kPi * bandwidth / sr);
      sections_.push_back(
          {2.0 * r * std::cos(2.0 * pulse_vowel_detail::kPi * frequency / sr), -r * r, 0.0, 0.0});
    }
  }
  double step(double y) {
    for (Section& s : sections_) {
      const double out = y + s.a1 * s.y1 + s.a2 * s.y2;
      s.y2 = s.y1;
      s.y1 = out;
      y = out;
    }
    return y;
  }

 private:
  struct Section {
    double a1, a2, y1, y2;
  };
  std::vector<Section> sections_;
};

// The four formants of the generated vowels (700, 1220, 2600 and 3500 Hz).
inline FormantCascade vowelFormants(double sampleRate) {
  return FormantCascade(sampleRate, {{700, 90}, {1220, 110}, {2600, 160}, {3500, 200}});
}

// The delay of the formant resonators: the energy centre of their impulse response, seconds. The
// sound at time t carries the f0 of the source at about t minus this delay.
inline double formantDelay(double sampleRate) {
  FormantCascade f = vowelFormants(sampleRate);
  double energy = 0.0, moment = 0.0;
  for (int n = 0; n < static_cast<int>(0.05 * sampleRate); ++n) {
    const double y = f.step(n == 0 ? 1.0 : 0.0);
    energy += y * y;
    moment += n * y * y;
  }
  return moment / energy / sampleRate;
}

// The vowel of `spec`. The source is the derivative of a Rosenberg glottal flow (open for 60 %
// of the period: 40 % opening, 20 % closing), which ends at each closure with a sharp step; the
// step and the two corners of each pulse are band-limited, so the pulses sit at their exact
// instants.
inline Vowel makeVowel(const VowelSpec& spec) {
  using pulse_vowel_detail::kPi;
  static const pulse_vowel_detail::BandLimitedEdges edges;
  const double sr = spec.sampleRate;
  const std::size_t n = static_cast<std::size_t>(std::llround(spec.duration * sr));
  Vowel v;
  // Closure instants: the integral of f0 (trapezoids, one per sample) crosses a whole number.
  double phase = 0.0;
  double previous = spec.f0At(0.0);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double t1 = static_cast<double>(i + 1) / sr;
    const double f1 = spec.f0At(t1);
    const double next = phase + 0.5 * (previous + f1) / sr;
    if (std::floor(next) > std::floor(phase)) {
      const double fraction = (std::floor(next) - phase) / (next - phase);
      const double at = (static_cast<double>(i) + fraction) / sr;
      if (spec.voicedAt(at)) v.closures.push_back(at);
    }
    phase = next;
    previous = f1;
  }
  std::vector<double> source(n, 0.0);
  const long half = pulse_vowel_detail::BandLimitedEdges::kHalf;
  auto addEdge = [&](double at, double size, bool step) {
    const double centre = at * sr;
    const long first = std::max(0L, static_cast<long>(std::ceil(centre - half)));
    const long last =
        std::min(static_cast<long>(n) - 1, static_cast<long>(std::floor(centre + half)));
    for (long k = first; k <= last; ++k) {
      const double x = static_cast<double>(k) - centre;
      source[static_cast<std::size_t>(k)] +=
          size * (step ? edges.stepResidual(x) : edges.rampResidual(x) / sr);
    }
  };
  for (std::size_t c = 0; c < v.closures.size(); ++c) {
    const double closure = v.closures[c];
    // Faded in and out over 10 ms at the edges of voicing.
    const double edge = spec.distanceToVoicingEdge(closure);
    const double gain = (edge < 0.01 ? 0.5 - 0.5 * std::cos(kPi * edge / 0.01) : 1.0) *
                        (c % 2 == 1 ? 1.0 - spec.alternation : 1.0);
    const double period = 1.0 / spec.f0At(closure);
    const double tp = 0.4 * period, tn = 0.2 * period;
    const double open = closure - tp - tn;
    // Flow derivative: rises as sin over the opening, falls as -sin over the closing, then
    // steps back to 0 at the closure.
    const long first = std::max(0L, static_cast<long>(std::ceil(open * sr)));
    const long last =
        std::min(static_cast<long>(n) - 1, static_cast<long>(std::ceil(closure * sr)) - 1);
    for (long k = first; k <= last; ++k) {
      const double t = static_cast<double>(k) / sr - open;
      const double d = t < tp ? kPi / (2.0 * tp) * std::sin(kPi * t / tp)
                              : -kPi / (2.0 * tn) * std::sin(kPi * (t - tp) / (2.0 * tn));
      source[static_cast<std::size_t>(k)] += gain * d;
    }
    addEdge(closure, gain * kPi / (2.0 * tn), true);
    addEdge(open, gain * kPi * kPi / (2.0 * tp * tp), false);
    addEdge(open + tp, gain * (kPi * kPi / (2.0 * tp * tp) - kPi * kPi / (4.0 * tn * tn)), false);
  }
  FormantCascade formants =
      spec.formants.empty() ? vowelFormants(sr) : FormantCascade(sr, spec.formants);
  v.samples.assign(n, 0.0);
  double before = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double y = formants.step(source[i]);
    v.samples[i] = spec.radiated ? y - before : y;
    before = y;
  }
  double energy = 0.0;
  std::size_t voiced = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!spec.voicedAt(static_cast<double>(i) / sr)) continue;
    energy += v.samples[i] * v.samples[i];
    ++voiced;
  }
  const double rms = voiced > 0 ? std::sqrt(energy / static_cast<double>(voiced)) : 1.0;
  // Noise: a 64-bit linear congruential generator, uniform in [-1, 1) (RMS 1/sqrt(3)).
  std::uint64_t state = spec.seed;
  auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  };
  const double floorLevel = rms * std::pow(10.0, spec.floorDb / 20.0) * std::sqrt(3.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sr;
    double noise = floorLevel * uniform();
    for (const VowelSpec::Gap& gap : spec.gaps)
      if (gap.noise && t >= gap.begin && t < gap.end)
        noise += 0.5 * rms * std::sqrt(3.0) * uniform();
    v.samples[i] += noise;
  }
  double peak = 0.0;
  for (double x : v.samples) peak = std::max(peak, std::fabs(x));
  if (peak > 0.0)
    for (double& x : v.samples) x *= 0.5 / peak;
  return v;
}

// The q-quantile (0 ... 1) of `v`, linear between neighbours; NaN for an empty vector.
inline double quantile(std::vector<double> v, double q) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const std::size_t i = static_cast<std::size_t>(at);
  const double frac = at - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] + frac * (v[i + 1] - v[i]) : v[i];
}

// Scores of an f0 track against the vowel it was measured on.
struct F0Score {
  std::size_t frames = 0;       // voiced frames scored
  double median = 0.0;          // median |error|, cents
  double p90 = 0.0;             // 90th percentile of |error|, cents
  double grossPercent = 0.0;    // frames with |error| > 50 cents, % of the scored frames
  double voicingPercent = 0.0;  // voicing decisions right, %
  double meanCents = 0.0;       // mean signed error, cents
};

// `track` holds (time, f0) pairs, f0 <= 0 for a frame judged unvoiced. Frames within 60 ms of a
// start or end of voicing are left out. The true f0 at time t is the f0 of the pulses at t minus
// the delay of the formant resonators.
inline F0Score scoreF0(const VowelSpec& spec, const std::vector<std::pair<double, double>>& track) {
  const double delay = formantDelay(spec.sampleRate);
  std::vector<double> errors;
  double signedSum = 0.0;
  std::size_t decisions = 0, right = 0, gross = 0;
  for (const auto& [t, f] : track) {
    if (t < 0.0 || t > spec.duration || spec.distanceToVoicingEdge(t) < 0.06) continue;
    const bool voiced = spec.voicedAt(t);
    ++decisions;
    if ((f > 0.0) == voiced) ++right;
    if (!voiced || !(f > 0.0)) continue;
    const double cents = 1200.0 * std::log2(f / spec.f0At(t - delay));
    errors.push_back(std::fabs(cents));
    signedSum += cents;
    if (std::fabs(cents) > 50.0) ++gross;
  }
  F0Score score;
  score.frames = errors.size();
  const double n = static_cast<double>(errors.size());
  score.median = quantile(errors, 0.5);
  score.p90 = quantile(errors, 0.9);
  score.grossPercent = n > 0 ? 100.0 * static_cast<double>(gross) / n : std::nan("");
  score.voicingPercent = decisions > 0
                             ? 100.0 * static_cast<double>(right) / static_cast<double>(decisions)
                             : std::nan("");
  score.meanCents = n > 0 ? signedSum / n : std::nan("");
  return score;
}

}  // namespace trv_test
