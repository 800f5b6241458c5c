// Reference-noise cleaning streamed through its handle: noise that the reference explains is
// removed while the target's own content keeps its level, silence stays silent, the block
// lengths of the host do not change the output, and bad calls are refused with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/api/clean/clean_setup.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/tests/api_test_support.h"

namespace {

using namespace trv_2_99_115;

constexpr int kCleanRate = 16000;

std::string cleanError() {
  char text[512] = {0};
  getErrorMessage(text, static_cast<int>(sizeof text));
  return text;
}

struct CleanRun {
  std::vector<short> out;  // interleaved target channels
  int lastResult = 0;
};

TRV_handleS* makeCleaner(int channels, int noiseChannels, double deltaWeight = 0.0,
                         double windowDuration = 0.5, double updates = 4.0) {
  int processingRate = 0;
  return initClean(channels, 512, 512, kCleanRate, 2.0, lf_hanning, kCleanRate / 2.0, noiseChannels,
                   windowDuration, updates, deltaWeight, 10.0, processingRate);
}

void drainClean(TRV_handleS* h, int channels, std::vector<short>& out) {
  std::vector<short> buf(static_cast<std::size_t>(4096 * channels));
  for (;;) {
    const int got = getOutput(h, buf.data(), 4096);
    if (got <= 0) return;
    out.insert(out.end(), buf.begin(), buf.begin() + got * channels);
  }
}

// Streams target and noise (interleaved) in blocks whose lengths cycle through `blocks`.
CleanRun streamClean(TRV_handleS* h, int channels, int noiseChannels,
                     const std::vector<short>& target, const std::vector<short>& noise,
                     const std::vector<int>& blocks, int finishRequest = 0) {
  CleanRun r;
  const std::size_t frames = target.size() / static_cast<std::size_t>(channels);
  std::size_t pos = 0;
  for (std::size_t b = 0; pos < frames; ++b) {
    const int n = static_cast<int>(std::min<std::size_t>(blocks[b % blocks.size()], frames - pos));
    r.lastResult =
        trv_process_clean(h, target.data() + pos * channels, noise.data() + pos * noiseChannels, n);
    EXPECT_GE(r.lastResult, 0) << cleanError();
    drainClean(h, channels, r.out);
    pos += static_cast<std::size_t>(n);
  }
  for (;;) {
    const int f = finish(h, finishRequest);
    EXPECT_GE(f, 0) << cleanError();
    const std::size_t before = r.out.size();
    drainClean(h, channels, r.out);
    if (f <= 0 || r.out.size() == before) break;
  }
  return r;
}

// Energy of x[from, from + count) over the DFT bins whose frequency lies in [lo, hi), by a
// long-double DFT with a plain rectangular window.
long double bandEnergy(const std::vector<short>& x, int channels, int channel, std::size_t from,
                       std::size_t count, double lo, double hi, int rate) {
  long double sum = 0.0L;
  const long double pi = 3.14159265358979323846L;
  for (std::size_t k = 0; k < count / 2; ++k) {
    const double f = static_cast<double>(k) * rate / static_cast<double>(count);
    if (f < lo || f >= hi) continue;
    const long double w = 2.0L * pi * static_cast<long double>(k) / count;
    const long double c = std::cos(w), sn = std::sin(w);
    long double pr = 1.0L, pi2 = 0.0L, re = 0.0L, im = 0.0L;
    for (std::size_t i = 0; i < count; ++i) {
      const long double v = x[(from + i) * channels + channel];
      re += v * pr;
      im -= v * pi2;
      const long double nr = pr * c - pi2 * sn;
      pi2 = pr * sn + pi2 * c;
      pr = nr;
    }
    sum += re * re + im * im;
  }
  return sum;
}

// White noise of standard deviation sigma, rounded to 16 bits.
std::vector<short> cleanNoise(std::size_t n, double sigma, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> g(0.0, sigma);
  std::vector<short> v(n);
  for (short& x : v) x = static_cast<short>(std::lround(g(gen)));
  return v;
}

double cleanDb(long double ratio) {
  return static_cast<double>(10.0L * std::log10(ratio));
}

TEST(CleanStream, NoiseTheReferenceExplainsIsRemovedDownToTheRoundingFloor) {
  api_test::loadMessages();
  // target = round(0.5 x reference): the per-bin transfer is exactly 0.5, so all that can stay
  // is the rounding of the target and of the output, two independent uniform errors of
  // variance 1/12 each. Their expected energy in a band of a count-point DFT is
  // count x bins x 1/6.
  const int n = kCleanRate * 6;
  const std::vector<short> noise = cleanNoise(n, 1000.0, 3);
  std::vector<short> target(n);
  for (int i = 0; i < n; ++i) target[i] = static_cast<short>(std::lround(0.5 * noise[i]));
  TRV_handleS* h = makeCleaner(1, 1);
  ASSERT_NE(h, nullptr) << cleanError();
  const CleanRun r = streamClean(h, 1, 1, target, noise, {1000});
  deinit(h);
  ASSERT_EQ(r.out.size(), target.size());
  const std::size_t from = 3 * kCleanRate;
  const std::size_t count = 8192;
  const double lo = 500.0;
  const double hi = 7500.0;
  const long double in = bandEnergy(target, 1, 0, from, count, lo, hi, kCleanRate);
  const long double out = bandEnergy(r.out, 1, 0, from, count, lo, hi, kCleanRate);
  const long double bins = (hi - lo) * count / kCleanRate;
  const long double floor = count * bins / 6.0L;
  EXPECT_LT(out, 2.0L * floor) << "reduction " << cleanDb(out / in) << " dB, floor "
                               << cleanDb(floor / in) << " dB";
  EXPECT_LT(cleanDb(out / in), -55.0);
}

TEST(CleanStream, ToneKeepsItsLevelWhileTheNoiseFloorDrops) {
  api_test::loadMessages();
  // A 1 kHz tone plus half the reference noise. The tone is what the reference does not
  // explain: its band keeps its level within 0.5 dB; over a block of about 2 s of frames only
  // the chance correlation of the tone with the noise is removed from it. Away from the tone
  // the noise falls by more than 35 dB.
  const int n = kCleanRate * 8;
  const std::vector<short> noise = cleanNoise(n, 1000.0, 7);
  std::vector<short> target(n);
  std::vector<short> tone(n);
  for (int i = 0; i < n; ++i) {
    tone[i] =
        static_cast<short>(std::lround(4000.0 * std::sin(2.0 * M_PI * 1000.0 * i / kCleanRate)));
    target[i] = static_cast<short>(tone[i] + std::lround(0.5 * noise[i]));
  }
  TRV_handleS* h = makeCleaner(1, 1, 0.0, 2.0, 4.0);
  ASSERT_NE(h, nullptr) << cleanError();
  const CleanRun r = streamClean(h, 1, 1, target, noise, {1000});
  deinit(h);
  ASSERT_EQ(r.out.size(), target.size());
  const std::size_t from = 4 * kCleanRate;
  const std::size_t count = 16384;  // 1 kHz is bin 1024
  const long double toneIn = bandEnergy(tone, 1, 0, from, count, 990, 1010, kCleanRate);
  const long double toneOut = bandEnergy(r.out, 1, 0, from, count, 990, 1010, kCleanRate);
  EXPECT_LT(std::fabs(cleanDb(toneOut / toneIn)), 0.5);
  const long double noiseIn = bandEnergy(target, 1, 0, from, count, 1500, 7500, kCleanRate);
  const long double noiseOut = bandEnergy(r.out, 1, 0, from, count, 1500, 7500, kCleanRate);
  EXPECT_LT(cleanDb(noiseOut / noiseIn), -35.0);
}

TEST(CleanStream, SilenceStaysSilent) {
  api_test::loadMessages();
  const int n = kCleanRate * 2;
  TRV_handleS* h = makeCleaner(2, 1);
  ASSERT_NE(h, nullptr) << cleanError();
  const CleanRun r =
      streamClean(h, 2, 1, std::vector<short>(2 * n, 0), std::vector<short>(n, 0), {777});
  deinit(h);
  EXPECT_EQ(r.out.size(), static_cast<std::size_t>(2 * n));
  EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](short v) { return v == 0; }));
}

TEST(CleanStream, WithoutNoiseChannelsTheTargetPassesThrough) {
  api_test::loadMessages();
  const int n = kCleanRate * 2;
  std::vector<short> target = cleanNoise(2 * n, 2000.0, 5);
  TRV_handleS* h = makeCleaner(2, 0);
  ASSERT_NE(h, nullptr) << cleanError();
  // The noise argument is not read.
  const CleanRun r = streamClean(h, 2, 0, target, std::vector<short>(), {1000});
  deinit(h);
  ASSERT_EQ(r.out.size(), target.size());
  int worst = 0;
  for (std::size_t i = 0; i < target.size(); ++i)
    worst = std::max(worst, std::abs(r.out[i] - target[i]));
  EXPECT_LE(worst, 1);
}

TEST(CleanStream, BlockLengthsDoNotChangeTheOutput) {
  api_test::loadMessages();
  // Two target channels (different tones plus their own mix of two references) streamed in
  // blocks of one length and in a cycle of very different lengths, down to single frames.
  const int n = kCleanRate * 3;
  const std::vector<short> a = cleanNoise(n, 800.0, 1);
  const std::vector<short> b = cleanNoise(n, 800.0, 2);
  std::vector<short> target(2 * n);
  std::vector<short> noise(2 * n);
  for (int i = 0; i < n; ++i) {
    noise[2 * i] = a[i];
    noise[2 * i + 1] = b[i];
    target[2 * i] = static_cast<short>(std::lround(
        3000.0 * std::sin(2.0 * M_PI * 440.0 * i / kCleanRate) + 0.3 * a[i] - 0.2 * b[i]));
    target[2 * i + 1] = static_cast<short>(
        std::lround(2000.0 * std::sin(2.0 * M_PI * 2500.0 * i / kCleanRate) + 0.6 * b[i]));
  }
  // The end of input drained at once, and in requests of 300 frames that each stop early.
  struct Run {
    std::vector<int> blocks;
    int finishRequest;
  };
  const Run runs[] = {{{1000}, 0}, {{1, 37, 4096, 500, 2, 0, 1023}, 0}, {{1000}, 300}};
  std::vector<std::vector<short>> outputs;
  for (const Run& run : runs) {
    TRV_handleS* h = makeCleaner(2, 2, 0.5);
    ASSERT_NE(h, nullptr) << cleanError();
    outputs.push_back(streamClean(h, 2, 2, target, noise, run.blocks, run.finishRequest).out);
    deinit(h);
  }
  ASSERT_EQ(outputs[0].size(), target.size());
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], outputs[2]);
  // Each channel is cleaned against both references and keeps its own tone.
  const std::vector<short>& out = outputs[0];
  const struct {
    int channel;
    double tone;
  } channels[] = {{0, 440.0}, {1, 2500.0}};
  for (const auto& c : channels) {
    SCOPED_TRACE(c.channel);
    const std::size_t from = 3 * kCleanRate / 2;
    const std::size_t count = 8000;  // 2 Hz bins: both tones fall on a bin
    const long double toneIn =
        bandEnergy(target, 2, c.channel, from, count, c.tone - 4, c.tone + 4, kCleanRate);
    const long double toneOut =
        bandEnergy(out, 2, c.channel, from, count, c.tone - 4, c.tone + 4, kCleanRate);
    EXPECT_LT(std::fabs(cleanDb(toneOut / toneIn)), 1.0);
    const long double noiseIn =
        bandEnergy(target, 2, c.channel, from, count, 3500, 7500, kCleanRate);
    const long double noiseOut = bandEnergy(out, 2, c.channel, from, count, 3500, 7500, kCleanRate);
    EXPECT_LT(cleanDb(noiseOut / noiseIn), -30.0);
  }
  EXPECT_TRUE(std::any_of(outputs[0].begin(), outputs[0].end(), [](short v) { return v != 0; }));
}

TEST(CleanStream, AResetHandleCleansLikeAFreshOne) {
  api_test::loadMessages();
  // Two target channels against two references (with the difference estimate), first streamed
  // with another sound, reset, then streamed with the sound: the output must equal, sample for
  // sample, that of a handle that never saw anything. The first sound is either streamed to its
  // end and drained, or left in the middle with frames still stored in the canceller. The
  // second set-up runs behind a resampling front end.
  const int rate = 16000;
  const int n = rate * 2;
  const std::vector<short> a = cleanNoise(n, 900.0, 11);
  const std::vector<short> b = cleanNoise(n, 900.0, 12);
  std::vector<short> target(2 * n), noise(2 * n);
  std::vector<short> otherTarget(2 * n), otherNoise(2 * n);
  for (int i = 0; i < n; ++i) {
    noise[2 * i] = a[i];
    noise[2 * i + 1] = b[i];
    target[2 * i] = static_cast<short>(
        std::lround(2500.0 * std::sin(2.0 * M_PI * 600.0 * i / rate) + 0.4 * a[i] + 0.1 * b[i]));
    target[2 * i + 1] = static_cast<short>(std::lround(0.7 * b[i] - 0.3 * a[i]));
    // Louder, with other transfers, so that anything kept from it shows in the output.
    otherNoise[2 * i] = b[i];
    otherNoise[2 * i + 1] = static_cast<short>(a[i] / 2);
    otherTarget[2 * i] = static_cast<short>(
        std::lround(6000.0 * std::sin(2.0 * M_PI * 1300.0 * i / rate) - 0.8 * b[i]));
    otherTarget[2 * i + 1] = static_cast<short>(std::lround(1.5 * a[i]));
  }
  struct Case {
    const char* name;
    double highFreq;
    bool drainFirst;
  };
  const Case cases[] = {{"full rate, drained", rate / 2.0, true},
                        {"full rate, abandoned", rate / 2.0, false},
                        {"front end, drained", 3000.0, true},
                        {"front end, abandoned", 3000.0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto make = [&] {
      int processingRate = 0;
      testing::internal::CaptureStderr();
      TRV_handleS* h = initClean(2, 512, 512, rate, 2.0, lf_hanning, k.highFreq, 2, 0.5, 4.0, 0.5,
                                 10.0, processingRate);
      testing::internal::GetCapturedStderr();
      return h;
    };
    TRV_handleS* fresh = make();
    ASSERT_NE(fresh, nullptr) << cleanError();
    const std::vector<short> expected = streamClean(fresh, 2, 2, target, noise, {1000}).out;
    deinit(fresh);
    ASSERT_GT(expected.size(), 0u);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](short v) { return v != 0; }));

    TRV_handleS* h = make();
    ASSERT_NE(h, nullptr) << cleanError();
    if (k.drainFirst) {
      const CleanRun first = streamClean(h, 2, 2, otherTarget, otherNoise, {700});
      ASSERT_GT(first.out.size(), 0u);
    } else {
      // More than a window duration in: the canceller holds frames and has made estimates.
      std::vector<short> out;
      for (int pos = 0; pos < 3 * n / 4; pos += 700) {
        ASSERT_GE(
            trv_process_clean(h, otherTarget.data() + 2 * pos, otherNoise.data() + 2 * pos, 700), 0)
            << cleanError();
        drainClean(h, 2, out);
      }
      ASSERT_GT(out.size(), 0u);
    }
    reset(h);
    const std::vector<short> again = streamClean(h, 2, 2, target, noise, {1000}).out;
    deinit(h);
    EXPECT_EQ(again, expected);
  }
}

TEST(CleanStream, SetUpAtAReducedProcessingRate) {
  api_test::loadMessages();
  struct Case {
    int rate;
    double highFreq;
    int windowSize;
    const char* line;
    int processingRate;
    int engineWindow;
    bool frontEnd;
  };
  // The rate is reduced only above 2.5 x highFreq; the window shrinks with it (at least 10).
  const Case cases[] = {
      {44100, 8000.0, 2048, "highfreq 20000.000000 44100 windowSize 2048 \n", 17600, 817, true},
      {20000, 8000.0, 1024, "highfreq 20000.000000 20000 windowSize 1024 \n", 20000, 1024, false},
      {44100, 100.0, 64, "highfreq 250.000000 44100 windowSize 64 \n", 220, 10, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    int processingRate = -1;
    // The set-up leaves the process quiet; the trace line shows only while it is not.
    setquiet(0);
    testing::internal::CaptureStderr();
    TRV_handleS* h = initClean(1, k.windowSize, 2048, k.rate, 2.0, lf_hanning, k.highFreq, 1, 0.5,
                               4.0, 0.0, 10.0, processingRate);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(h, nullptr) << cleanError();
    EXPECT_EQ(err, k.line);
    EXPECT_EQ(processingRate, k.processingRate);
    EXPECT_EQ(getWindowSize(h, 0), k.engineWindow);
    EXPECT_EQ(h->mFrontEnd != nullptr, k.frontEnd);
    // A second of a tone goes through and comes out at the processing rate.
    std::vector<short> target(k.rate);
    for (int i = 0; i < k.rate; ++i) {
      target[i] =
          static_cast<short>(std::lround(3000.0 * std::sin(2.0 * M_PI * 50.0 * i / k.rate)));
    }
    const CleanRun r = streamClean(h, 1, 1, target, std::vector<short>(k.rate, 0), {4410});
    deinit(h);
    EXPECT_NEAR(static_cast<double>(r.out.size()), k.processingRate, 0.02 * k.processingRate);
  }
  // Quiet means quiet: nothing on either stream.
  setquiet(1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int processingRate = -1;
  TRV_handleS* h = initClean(1, 2048, 2048, 44100, 2.0, lf_hanning, 8000.0, 1, 0.5, 4.0, 0.0, 10.0,
                             processingRate);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(h, nullptr) << cleanError();
  deinit(h);
  EXPECT_EQ(err + out, "");
}

TEST(CleanStream, InitCleanRefusesArgumentsItCannotUse) {
  api_test::loadMessages();
  struct Case {
    int channels, windowSize, fftSize, rate;
    double oversampling;
    int window;
    double highFreq;
    int noises;
    double duration, updates, delta, gain;
    const char* text;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {0, 512, 512, 16000, 2, 2, 8000, 1, 0.5, 4, 0, 10, "target channel count 0"},
      {1, 512, 512, 16000, 2, 2, 8000, -1, 0.5, 4, 0, 10, "noise channel count -1"},
      {1, 0, 512, 16000, 2, 2, 8000, 1, 0.5, 4, 0, 10, "window size 0"},
      {1, 512, 0, 16000, 2, 2, 8000, 1, 0.5, 4, 0, 10, "FFT size 0"},
      {1, 512, 512, 0, 2, 2, 8000, 1, 0.5, 4, 0, 10, "sample rate 0"},
      {1, 512, 512, 16000, 0, 2, 8000, 1, 0.5, 4, 0, 10, "oversampling"},
      {1, 512, 512, 16000, 2, 4, 8000, 1, 0.5, 4, 0, 10, "window type 4"},
      {1, 512, 512, 16000, 2, 9, 8000, 1, 0.5, 4, 0, 10, "window type 9"},
      {1, 512, 512, 16000, 2, 2, nan, 1, 0.5, 4, 0, 10, "highest frequency"},
      {1, 512, 512, 16000, 2, 2, 8000, 1, 0, 4, 0, 10, "window duration"},
      {1, 512, 512, 16000, 2, 2, 8000, 1, 0.5, 0, 0, 10, "updates per window"},
      // One estimate a window would leave the frames between two estimates unweighted.
      {1, 512, 512, 16000, 2, 2, 8000, 1, 0.5, 1, 0, 10, "above 1, but 1 was given"},
      // A weight of 0 or below, or NaN, is off; one beyond a float's range is refused.
      {1, 512, 512, 16000, 2, 2, 8000, 1, 0.5, 4, HUGE_VAL, 10, "difference weight inf"},
      // The analysis engine takes target and noise channels together.
      {1, 512, 512, 16000, 2, 2, 8000, 2000, 0.5, 4, 0, 10,
       "channels 1 and noiseChannels 2000 make 2001 channels"},
      {1, 512, 512, 16000, 2, 2, 8000, 1, 0.5, 4, 0, 0, "gain bound"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    int processingRate = -1;
    testing::internal::CaptureStderr();
    TRV_handleS* h = initClean(k.channels, k.windowSize, k.fftSize, k.rate, k.oversampling,
                               static_cast<lf_WindowType>(k.window), k.highFreq, k.noises,
                               k.duration, k.updates, k.delta, k.gain, processingRate);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    deinit(h);
    const std::string text = cleanError();
    EXPECT_NE(text.find("initClean"), std::string::npos) << text;
    EXPECT_NE(text.find(k.text), std::string::npos) << text;
  }
}

TEST(CleanStream, StreamingCallsRefuseBadUse) {
  api_test::loadMessages();
  const std::vector<short> block(2000, 100);
  EXPECT_EQ(trv_process_clean(nullptr, block.data(), block.data(), 10), -1);
  EXPECT_NE(cleanError().find("handle is null"), std::string::npos);
  TRV_handleS* h = makeCleaner(1, 1);
  ASSERT_NE(h, nullptr) << cleanError();
  EXPECT_EQ(trv_process_clean(h, block.data(), block.data(), -5), -1);
  EXPECT_NE(cleanError().find("frame count is negative"), std::string::npos);
  EXPECT_EQ(trv_process_clean(h, nullptr, block.data(), 10), -1);
  EXPECT_NE(cleanError().find("target samples are null"), std::string::npos);
  EXPECT_EQ(trv_process_clean(h, block.data(), nullptr, 10), -1);
  EXPECT_NE(cleanError().find("noise samples are null"), std::string::npos);
  // Nothing read before anything was fed; an empty block only reports the level.
  std::vector<short> out(4096);
  EXPECT_EQ(getOutput(h, out.data(), 4096), 0);
  EXPECT_EQ(trv_process_clean(h, nullptr, nullptr, 0), 0);
  // Blocks after the end of input, and a second finish, are answered without a crash.
  EXPECT_GE(trv_process_clean(h, block.data(), block.data(), 1000), 0) << cleanError();
  EXPECT_GE(finish(h, 0), 0) << cleanError();
  while (getOutput(h, out.data(), 4096) > 0) {
  }
  EXPECT_GE(finish(h, 0), 0) << cleanError();
  trv_process_clean(h, block.data(), block.data(), 1000);
  finish(h, 0);
  deinit(h);
}

TEST(CleanStream, OnAHandleOfAnotherSetUpTheCallIsAPlainProcess) {
  api_test::loadMessages();
  std::vector<short> in(4000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<short>(i % 200 * 50);
  TRV_handleS* a = initResample(1, 256, 44100, 22050, 50);
  TRV_handleS* b = initResample(1, 256, 44100, 22050, 50);
  ASSERT_NE(a, nullptr) << cleanError();
  ASSERT_NE(b, nullptr) << cleanError();
  // The noise pointer is not read: a null one is fine.
  EXPECT_EQ(trv_process_clean(a, in.data(), nullptr, 4000), process(b, in.data(), 4000));
  std::vector<short> outA(4000), outB(4000);
  const int na = getOutput(a, outA.data(), 4000);
  const int nb = getOutput(b, outB.data(), 4000);
  EXPECT_EQ(na, nb);
  EXPECT_GT(na, 0);
  EXPECT_EQ(outA, outB);
  deinit(a);
  deinit(b);
}

}  // namespace
