// Generates the test sounds of the stretch benchmark and the demo, and measures a stretched
// result against what the generated sound makes predictable.
//
//   sound_tool generate <seconds> <out.wav>
//       44.1 kHz stereo, 16 bits, in four equal sections, each with a stereo image of its own
//       (constant-power panning): steady tones (440 Hz left of centre, 1320 Hz right of it), an
//       exponential glide from 200 Hz to 2 kHz moving from the left to the right, noise bursts
//       (0.2 s in every second) whose channels are half correlated, and clicks (one every
//       second on silence) panned left and right in turn.
//   sound_tool measure <generated.wav> <stretched.wav> <factor>
//       prints: length error in ms, frequency error of the 440 Hz tone in cents, ripple of its
//       envelope in dB (peak to peak), pre-echo before the clicks in dB (the worst click), the
//       correlation of the two channels, the level of the steady tones in dB against the
//       generated ones (left channel), and the correlation of the generated sound's channels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/sound_measures.h"

namespace {

using trv_test::kPi;
using trv_test::Sound;

constexpr int kRate = 44100;

// Section boundaries in seconds for a sound of `seconds`.
struct Layout {
  double quarter;
  explicit Layout(double seconds) : quarter(seconds / 4.0) {}
  double clicksBegin() const { return 3.0 * quarter; }
};

int generate(double seconds, const char* path) {
  const Layout layout(seconds);
  const std::int64_t frames = static_cast<std::int64_t>(std::llround(seconds * kRate));
  Sound s;
  s.channels = 2;
  s.sampleRate = kRate;
  s.samples.assign(static_cast<std::size_t>(frames * 2), 0.0);
  std::uint64_t state = 987654321;
  auto noise = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  };
  const double q = layout.quarter;
  // The left and right gains of a source at `place`, 0 (left) to 1 (right).
  auto pan = [](double place, double& left, double& right) {
    left = std::cos(0.5 * kPi * place);
    right = std::sin(0.5 * kPi * place);
  };
  double glidePhase = 0.0;
  for (std::int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double l = 0.0, r = 0.0, gl, gr;
    if (t < q) {
      const double low = 0.3 * std::sin(2.0 * kPi * 440.0 * i / kRate);
      const double high = 0.1 * std::sin(2.0 * kPi * 1320.0 * i / kRate);
      pan(0.25, gl, gr);
      l = gl * low + gr * high;
      r = gr * low + gl * high;
    } else if (t < 2.0 * q) {
      const double f = 200.0 * std::pow(10.0, (t - q) / q);
      glidePhase += 2.0 * kPi * f / kRate;
      pan(0.1 + 0.8 * (t - q) / q, gl, gr);
      l = 0.3 * gl * std::sin(glidePhase);
      r = 0.3 * gr * std::sin(glidePhase);
    } else if (t < 3.0 * q) {
      const double inSecond = t - std::floor(t);
      if (inSecond < 0.2) {
        const double a = noise(), b = noise();
        l = 0.3 * a;
        r = 0.3 * (0.5 * a + std::sqrt(0.75) * b);
      }
    } else {
      const std::int64_t fromStart = i - static_cast<std::int64_t>(std::llround(3.0 * q * kRate));
      const std::int64_t inSecond = fromStart % kRate;
      // A click of 1 ms half a second into every second: a decaying 3 kHz burst.
      const std::int64_t at = kRate / 2;
      if (inSecond >= at && inSecond < at + 44) {
        const double k = static_cast<double>(inSecond - at);
        const double v = 0.8 * std::exp(-k / 8.0) * std::sin(2.0 * kPi * 3000.0 * k / kRate);
        pan((fromStart / kRate) % 2 == 0 ? 0.2 : 0.8, gl, gr);
        l = gl * v;
        r = gr * v;
      }
    }
    s.samples[static_cast<std::size_t>(2 * i)] = l;
    s.samples[static_cast<std::size_t>(2 * i + 1)] = r;
  }
  return trv_test::writeSound(path, s, SF_FORMAT_WAV | SF_FORMAT_PCM_16) ? 0 : 1;
}

double peakIn(const std::vector<double>& x, double from, double to, std::size_t* where = nullptr) {
  const std::size_t a = static_cast<std::size_t>(std::max(0.0, from * kRate));
  const std::size_t b = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, to * kRate)));
  double peak = 0.0;
  for (std::size_t i = a; i < b; ++i) {
    if (std::fabs(x[i]) > peak) {
      peak = std::fabs(x[i]);
      if (where != nullptr) *where = i;
    }
  }
  return peak;
}

int measure(const char* generatedPath, const char* stretchedPath, double factor) {
  Sound in;
  Sound out;
  if (!trv_test::readSound(generatedPath, in) || !trv_test::readSound(stretchedPath, out)) {
    std::fprintf(stderr, "sound_tool: cannot read the sounds\n");
    return 1;
  }
  if (out.channels < 2) {
    std::fprintf(stderr, "sound_tool: the result is not stereo\n");
    return 1;
  }
  const double seconds = static_cast<double>(in.frames()) / kRate;
  const Layout layout(seconds);
  const std::vector<double> left = out.channel(0);
  const std::vector<double> right = out.channel(1);
  const double lengthErrorMs =
      1000.0 * (static_cast<double>(out.frames()) - factor * in.frames()) / kRate;
  // The steady tones, away from their section's ends.
  const std::size_t begin = static_cast<std::size_t>(factor * 1.0 * kRate);
  const std::size_t end = static_cast<std::size_t>(factor * (layout.quarter - 1.0) * kRate);
  const double f = trv_test::toneFrequency(left, begin, end, 440.0, kRate);
  const double ripple = trv_test::rippleDb(left, begin, end, f, kRate);
  // Pre-echo: the loudest sample from 40 ms to 2 ms before each click against the click's peak.
  double preEcho = -300.0;
  for (double t = layout.clicksBegin() + 0.5; t < seconds - 0.25; t += 1.0) {
    std::size_t at = 0;
    const double peak = peakIn(left, factor * t - 0.03, factor * t + 0.03, &at);
    if (peak <= 0.0) continue;
    const double c = static_cast<double>(at) / kRate;
    const double before = peakIn(left, c - 0.040, c - 0.002);
    preEcho = std::max(preEcho, 20.0 * std::log10(std::max(before, 1e-15) / peak));
  }
  // Level of the tone pair against the generated one, in the left channel.
  const std::vector<double> inLeft = in.channel(0);
  const double level =
      20.0 * std::log10(trv_test::rms(left, begin, end) /
                        trv_test::rms(inLeft, static_cast<std::size_t>(1.0 * kRate),
                                      static_cast<std::size_t>((layout.quarter - 1.0) * kRate)));
  std::printf("%.1f %.4f %.3f %.1f %.6f %.2f %.6f\n", lengthErrorMs, trv_test::cents(f, 440.0),
              ripple, preEcho, trv_test::correlation(left, right), level,
              trv_test::correlation(inLeft, in.channel(1)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "generate" && argc == 4) return generate(std::atof(argv[2]), argv[3]);
  if (command == "measure" && argc == 5) return measure(argv[2], argv[3], std::atof(argv[4]));
  std::fprintf(stderr,
               "usage: sound_tool generate <seconds> <out.wav>\n"
               "       sound_tool measure <generated.wav> <stretched.wav> <factor>\n");
  return 2;
}
