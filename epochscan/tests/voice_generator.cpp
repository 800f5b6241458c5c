/*
 * Synthesizes a voice-like test sound whose pulse times are known. A phase accumulator places unit
 * pulses, VoiceFilter shapes them, noise fills the optional unvoiced stretch, and the result is
 * scaled. response_centre runs a fresh filter at the same rate, so its delay applies to each pulse
 * that generate places.
 */
#include "epochscan/tests/voice_generator.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/support/pulse_vowel.h"

namespace epochscan_test {

namespace {

// One pulse through the glottal low-pass (two one-pole sections) and three formant resonators.
class VoiceFilter {
 public:
  explicit VoiceFilter(double sr)
      : formants_(sr, {{700, 130}, {1220, 170}, {2600, 250}}), g_(std::exp(-2 * M_PI * 800 / sr)) {}
  double step(double x) {
    s1_ = (1 - g_) * x + g_ * s1_;
    s2_ = (1 - g_) * s1_ + g_ * s2_;
    // prev_ must still hold the previous sample's s2_ here, so it is updated only after the
    // difference.
    const double y = s2_ - prev_;  // the derivative of the glottal flow
    prev_ = s2_;
    return formants_.step(y);
  }

 private:
  trv_test::FormantCascade formants_;
  double g_, s1_ = 0, s2_ = 0, prev_ = 0;
};

// The energy centre of one pulse's response, in seconds after the pulse.
double response_centre(double sr) {
  VoiceFilter f(sr);
  long double e = 0, moment = 0;
  for (int n = 0; n < static_cast<int>(0.03 * sr); ++n) {
    const double y = f.step(n == 0 ? 1.0 : 0.0);
    e += y * y;
    moment += static_cast<long double>(n) * y * y;
  }
  // The energy-weighted mean sample index over the first 30 ms, turned into seconds.
  return static_cast<double>(moment / e) / sr;
}

}  // namespace

Generated generate(double sr, double duration, double fa, double fb, double nb, double ne) {
  Generated g;
  g.noise_begin = nb;
  g.noise_end = ne;
  const int n = static_cast<int>(duration * sr);
  const auto f0_at = [&](double t) { return fa + (fb - fa) * t / duration; };
  std::vector<double> excitation(static_cast<std::size_t>(n), 0.0);
  double phase = 0;
  const double centre = response_centre(sr);
  for (int i = 0; i < n; ++i) {
    const double t = i / sr;
    phase += f0_at(t) / sr;
    if (phase >= 1) {
      // Keeping the remainder stops the pitch from drifting: 120 Hz at a rate of 16000 needs
      // 133.33 samples per period, so gaps of 133 and 134 samples mix to that mean.
      phase -= 1;
      // The phase runs on through the noise; the default bounds of -1 give an empty stretch.
      if (!(t >= nb && t < ne)) {
        excitation[static_cast<std::size_t>(i)] = 1;
        g.pulses.push_back(t);
        g.instants.push_back(t + centre);
      }
    }
  }
  VoiceFilter filter(sr);
  std::mt19937 gen(17);
  std::normal_distribution<double> noise(0, 1);
  double peak = 0;
  g.samples.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    g.samples[static_cast<std::size_t>(i)] = filter.step(excitation[static_cast<std::size_t>(i)]);
    peak = std::max(peak, std::fabs(g.samples[static_cast<std::size_t>(i)]));
  }
  double voiced_rms = 0;
  for (double v : g.samples) voiced_rms += v * v;
  // Taken before the noise is added, over all n samples, the pulse-free stretch included.
  voiced_rms = std::sqrt(voiced_rms / n);
  for (int i = 0; i < n; ++i) {
    const double t = i / sr;
    if (t >= nb && t < ne) g.samples[static_cast<std::size_t>(i)] += voiced_rms * noise(gen);
  }
  for (double v : g.samples) peak = std::max(peak, std::fabs(v));
  for (double& v : g.samples) v *= 0.5 / peak;
  for (double t = 0; t <= duration; t += 0.005) g.f0.push_back({t, f0_at(t)});
  return g;
}

}  // namespace epochscan_test
