// Cross synthesis from a C host (c_cross_host.c): a harmonic source and a resonant noise mixed
// by trv_init_crossX and vtrv_init_crossX. The result must keep the source's harmonics and take
// the noise's spectral envelope; with every flag word, it pairs the frames of the two inputs that
// belong to one time and loses none.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/trv_c_api.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

extern "C" int trv_c_host_cross(int form, int flags, double resonance, float* out, int capacity);
extern "C" int trv_c_host_cross_inputs(int form, int flags, int channels, const float* in1,
                                       const float* in2, int frames, int frames2, int block,
                                       float* out, int capacity);

namespace {

using trv_test::Sound;

constexpr double kCrossRate = 44100.0;
constexpr int kCrossFrames = 66150;  // the 1.5 s the host streams

std::string lastLibraryError() {
  char text[1024] = {0};
  trv_getErrorMessage(text, sizeof text);
  return text;
}

double magnitudeAt(const std::vector<double>& x, double f) {
  double re = 0.0;
  double im = 0.0;
  trv_test::demodulate(x, 16384, 32768, f, kCrossRate, re, im);
  return std::hypot(re, im);
}

std::vector<double> crossOutput(int form, int flags, double resonance) {
  std::vector<float> out(2 * kCrossFrames);
  const int n = trv_c_host_cross(form, flags, resonance, out.data(), static_cast<int>(out.size()));
  if (n < 0) {
    ADD_FAILURE() << "result " << n << ": " << lastLibraryError();
    return {};
  }
  return std::vector<double>(out.begin(), out.begin() + n);
}

// With and without transient preservation (trv_init_crossX flag 2), the mix is exactly as long
// as the input (no preroll asked).
TEST(CrossHost, OutputKeepsTheSourcePitchAndTakesTheFilterEnvelope) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  struct Case {
    int form;
    int flags;
  };
  for (const Case c : {Case{0, 0}, Case{0, 2}, Case{1, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << (c.form == 0 ? "trv_init_crossX" : "vtrv_init_crossX") << " flags " << c.flags);
    // Harmonics near the two resonances: 880 and 1100 Hz, 2860 and 3080 Hz.
    double low[2];
    double high[2];
    int i = 0;
    for (double resonance : {1000.0, 3000.0}) {
      const std::vector<double> out = crossOutput(c.form, c.flags, resonance);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(kCrossFrames));
      for (double v : out) ASSERT_TRUE(std::isfinite(v));
      low[i] = magnitudeAt(out, 880.0) + magnitudeAt(out, 1100.0);
      high[i] = magnitudeAt(out, 2860.0) + magnitudeAt(out, 3080.0);
      // The source's harmonics, not the noise between them.
      const double near = resonance == 1000.0 ? 1100.0 : 3080.0;
      EXPECT_GT(magnitudeAt(out, near), 8.0 * magnitudeAt(out, near - 110.0)) << resonance;
      EXPECT_GT(magnitudeAt(out, near), 8.0 * magnitudeAt(out, near + 110.0)) << resonance;
      ++i;
    }
    // The envelope follows the filter input.
    EXPECT_GT(low[0], 5.0 * high[0]);
    EXPECT_GT(high[1], 5.0 * low[1]);
  }
}

std::vector<float> asFloats(const Sound& s) {
  return std::vector<float>(s.samples.begin(), s.samples.end());
}

Sound fromFloats(const std::vector<float>& x, int frames, int channels) {
  Sound s;
  s.channels = channels;
  s.samples.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(frames) * channels);
  return s;
}

// What a cross set-up's flag word gives its first input: the transient option word (none, "-P0",
// "-P1" or "-Pn") and whether the engine starts with a preroll.
struct FirstInput {
  std::string transients;
  bool preroll = false;
};

FirstInput firstInputOf(int form, int flags) {
  if (form == 0) {
    const char* word = (flags & 3) == 0 ? "" : (flags & 2) != 0 ? "-P1" : "-P0";
    return {word, (flags & 4) != 0};
  }
  return {(flags & 1) != 0 ? "-P0" : "-Pn", (flags & 2) != 0};
}

// Streams `in` (and `in2` when not null, as the second input) through an engine built by trvinit
// from `words` (the program name first) with the preroll given, in blocks of `block` frames,
// then drains it to its end. Empty on a failure (reported).
Sound streamEngine(const std::vector<std::string>& words, int preroll, const Sound& in,
                   const Sound* in2, int block) {
  using namespace trv_2_99_115;
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  P_handle* h = nullptr;
  if (trvinit(static_cast<int>(argv.size()), argv.data(), &h, 512, preroll, nullptr)) {
    ADD_FAILURE() << lastLibraryError();
    return {};
  }
  const std::vector<float> x = asFloats(in);
  const std::vector<float> x2 = in2 != nullptr ? asFloats(*in2) : std::vector<float>{};
  std::vector<float> out;
  std::vector<float> chunk(8192);
  const int chunkFrames = static_cast<int>(chunk.size()) / in.channels;
  auto take = [&] {
    int n = 0;
    while ((n = getOutput<float>(h, chunk.data(), chunkFrames, nullptr)) > 0) {
      out.insert(out.end(), chunk.begin(), chunk.begin() + n * in.channels);
    }
  };
  bool ok = true;
  for (std::int64_t at = 0; ok && at < in.frames(); at += block) {
    const int m = static_cast<int>(std::min<std::int64_t>(block, in.frames() - at));
    const float* second = in2 != nullptr ? x2.data() + at * in.channels : nullptr;
    ok = process<const float, const float>(h, x.data() + at * in.channels, m, second,
                                           in2 != nullptr ? m : 0) >= 0;
    take();
  }
  for (int round = 0; ok && round < 100000; ++round) {
    const int level = processToEOF(h, 0);
    const std::size_t before = out.size();
    ok = level >= 0;
    take();
    if (level == 0 && out.size() == before) break;
  }
  shutdown(h);
  if (!ok) {
    ADD_FAILURE() << lastLibraryError();
    return {};
  }
  return fromFloats(out, static_cast<int>(out.size()) / in.channels, in.channels);
}

// The engine words the cross set-ups and the tests below share: memory input, sound output,
// one thread, windows of 1024 frames at 44.1 kHz, for `channels` channels.
std::vector<std::string> engineWords(int channels) {
  return {"trv",       "-quiet",   "-A",     "-Z",
          "-nmt",      "-Imem",    "-numC",  std::to_string(channels),
          "-oversamp", "4.000000", "-M1024", "-N1024",
          "-R44100"};
}

// The single-input stream of the same set-up: the first input's analysis and the synthesis of
// the cross set-up's command line, without the second input and the mixer, fed `in` in blocks of
// 512 frames.
Sound streamFirstInputAlone(const FirstInput& f, const Sound& in) {
  std::vector<std::string> words = engineWords(in.channels);
  if (!f.transients.empty()) words.push_back(f.transients);
  words.push_back("--");
  return streamEngine(words, f.preroll ? 10 : 0, in, nullptr, 512);
}

// Every flag word of both set-ups, the tone in bursts as either input and a steady tone as the
// other: the output is exactly as long as the single-input stream of the same set-up, and its
// bursts are where that stream has them (within half the analysis step of 128 frames). An
// analysis that preserves transients looks ahead, so its frames come later than it takes them;
// neither input's frames may then pair with frames of another time, nor be lost at the start or
// the end of the stream.
TEST(CrossHost, EveryFlagPairsFramesOfOneTimeAndLosesNone) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  constexpr int kHalfHop = 64;
  struct Case {
    int form;
    int flags;
    int channels;
    int block;
  };
  std::vector<Case> cases;
  for (int flags = 0; flags < 8; ++flags) cases.push_back({0, flags, 1, 512});
  for (int flags = 0; flags < 4; ++flags) cases.push_back({1, flags, 1, 512});
  // Blocks that do not divide the step, and two channels.
  cases.push_back({0, 2, 1, 77});
  cases.push_back({0, 6, 2, 512});
  cases.push_back({1, 3, 2, 77});

  std::map<std::string, Sound> alone;  // the single-input streams, by set-up
  for (const Case& c : cases) {
    const Sound bursts =
        trv_test::harmonicSpans(220.0, {{0.1, 0.25}, {0.4, 0.48}, {0.62, 0.8}, {1.0, 1.3}},
                                kCrossFrames, c.channels, 44100);
    const Sound steady =
        trv_test::harmonicSpans(330.0, {{0.0, 1.5}}, kCrossFrames, c.channels, 44100);
    const FirstInput first = firstInputOf(c.form, c.flags);
    const std::string key =
        first.transients + (first.preroll ? " preroll " : " ") + std::to_string(c.channels);
    if (alone.count(key) == 0) alone[key] = streamFirstInputAlone(first, bursts);
    const Sound& reference = alone[key];
    ASSERT_GT(reference.frames(), 0) << key;
    if (!first.preroll) {
      // Without a preroll the stream gives back the frames it took, in their time.
      EXPECT_EQ(reference.frames(), kCrossFrames) << key;
      EXPECT_LE(std::abs(trv_test::levelDelay(reference.channel(0), bursts.channel(0))), kHalfHop)
          << key;
    }
    const std::vector<float> b = asFloats(bursts);
    const std::vector<float> s = asFloats(steady);
    for (const bool burstsFirst : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << (c.form == 0 ? "trv_init_crossX" : "vtrv_init_crossX") << " flags " << c.flags
                   << ", " << c.channels << " channels, blocks of " << c.block
                   << ", bursts as input " << (burstsFirst ? 1 : 2));
      std::vector<float> out(static_cast<std::size_t>(2 * kCrossFrames * c.channels));
      const int n = trv_c_host_cross_inputs(
          c.form, c.flags, c.channels, (burstsFirst ? b : s).data(), (burstsFirst ? s : b).data(),
          kCrossFrames, kCrossFrames, c.block, out.data(), 2 * kCrossFrames);
      ASSERT_GE(n, 0) << lastLibraryError();
      const Sound mix = fromFloats(out, n, c.channels);
      EXPECT_EQ(mix.frames(), reference.frames());
      for (double v : mix.samples) ASSERT_TRUE(std::isfinite(v));
      for (int ch = 0; ch < c.channels; ++ch) {
        const std::vector<double> x = mix.channel(ch);
        EXPECT_GT(trv_test::rms(x, 44100, 57330), 1e-3) << "channel " << ch;  // 1.0 to 1.3 s
        EXPECT_LE(std::abs(trv_test::levelDelay(x, reference.channel(ch))), kHalfHop)
            << "channel " << ch;
      }
    }
  }
}

// A cross mix whose inputs look ahead unequally (transients preserved in one input's analysis
// only): the chain of the other input is held while the first catches up, and the host's frames
// for the held input wait. Nothing is lost at the start or the end: the mix is as long as the
// input and its bursts are where the input has them, whichever input they are in, also with
// blocks that do not divide the step.
TEST(CrossHost, UnequalLookAheadOfTheTwoInputsKeepsEveryFrame) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  constexpr int kHalfHop = 64;
  const Sound bursts = trv_test::harmonicSpans(
      220.0, {{0.1, 0.25}, {0.4, 0.48}, {0.62, 0.8}, {1.0, 1.3}}, kCrossFrames, 1, 44100);
  const Sound steady = trv_test::harmonicSpans(330.0, {{0.0, 1.5}}, kCrossFrames, 1, 44100);
  for (const char* transients : {"-P1 -p0", "-P0 -p1"}) {
    for (const int block : {512, 77}) {
      for (const bool burstsFirst : {true, false}) {
        SCOPED_TRACE(testing::Message() << transients << ", blocks of " << block
                                        << ", bursts as input " << (burstsFirst ? 1 : 2));
        std::vector<std::string> words = engineWords(1);
        for (const char* w :
             {"-a", "-imem", "-m1024", "-Gcross", "-X0", "-x0", "-Y1", "-y0", "-q1"}) {
          words.push_back(w);
        }
        words.push_back(std::string(transients, 3));
        words.push_back(std::string(transients + 4));
        words.push_back("--");
        const Sound mix = streamEngine(words, 0, burstsFirst ? bursts : steady,
                                       burstsFirst ? &steady : &bursts, block);
        EXPECT_EQ(mix.frames(), kCrossFrames);
        ASSERT_GT(mix.frames(), 0);
        EXPECT_LE(std::abs(trv_test::levelDelay(mix.channel(0), bursts.channel(0))), kHalfHop);
      }
    }
  }
}

// A host that feeds only the first input of a two-input engine: the first input's frames wait
// for the second input, up to a bound, and then the call fails with a message naming the input
// instead of keeping ever more.
TEST(CrossHost, FramesWaitingForTheOtherInputAreBounded) {
  using namespace trv_2_99_115;
  const trv_test::Watchdog watchdog(std::chrono::seconds(60));
  std::vector<std::string> words = engineWords(1);
  for (const char* w : {"-a", "-imem", "-m1024", "-Gcross", "--"}) words.push_back(w);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  P_handle* h = nullptr;
  ASSERT_FALSE(trvinit(static_cast<int>(argv.size()), argv.data(), &h, 512, 0, nullptr))
      << lastLibraryError();
  const std::vector<float> block(4096, 0.1f);
  int result = 0;
  int calls = 0;
  while (result >= 0 && calls < 1000) {
    result = process<const float, const float>(h, block.data(), 4096, nullptr, 0);
    ++calls;
  }
  EXPECT_LT(result, 0);
  // The queue keeps 64 windows of 1024 frames: the call that would pass them fails.
  EXPECT_EQ(calls, 17);
  EXPECT_NE(lastLibraryError().find("input 1 is given more than 65536 frames ahead"),
            std::string::npos)
      << lastLibraryError();
  shutdown(h);
}

}  // namespace
