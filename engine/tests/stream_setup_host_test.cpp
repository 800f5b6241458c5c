// Streaming set-ups as a host drives them through libtrvk_float alone: the envelope warp of a
// real-time transformation, a synthesis handle fed with frames of an analysis handle and
// transposed frame by frame, and the frame-step limits of a handle.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/api/frame/frame_api.h"
#include "engine/api/setup/multi_analysis.h"
#include "engine/api/setup/synthesis_setup.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/stream_spectral.h"
#include "engine/api/trv_c_api.h"
#include "engine/tests/engine_host_support.h"
#include "tests/support/setup_records.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

namespace {

using namespace trv_2_99_115;

constexpr double kStreamRate = 44100.0;

using engine_host::errorText;

// A vowel-like sound: a pulse train at f0 through one resonance at `formant` Hz.
std::vector<float> vowel(double f0, double formant, int frames) {
  const double r = std::exp(-trv_test::kPi * 80.0 / kStreamRate);
  const double a1 = 2.0 * r * std::cos(2.0 * trv_test::kPi * formant / kStreamRate);
  const double a2 = -r * r;
  std::vector<float> out(static_cast<std::size_t>(frames));
  double y1 = 0.0;
  double y2 = 0.0;
  double phase = 0.0;
  for (int i = 0; i < frames; ++i) {
    phase += f0 / kStreamRate;
    double x = 0.0;
    if (phase >= 1.0) {
      phase -= 1.0;
      x = 1.0;
    }
    const double y = x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    out[static_cast<std::size_t>(i)] = static_cast<float>(0.02 * y);
  }
  return out;
}

// Streams `in` through a sound handle in blocks of 512 frames, then drains it; empty on a
// failure (the test then reports the error text).
std::vector<double> streamThrough(void* h, const std::vector<float>& in) {
  std::vector<double> out;
  std::vector<float> chunk(8192);
  auto drain = [&] {
    for (;;) {
      const int n = trv_getOutput_f(h, chunk.data(), static_cast<int>(chunk.size()));
      if (n <= 0) return n;
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
  };
  for (std::size_t at = 0; at < in.size(); at += 512) {
    const int m = static_cast<int>(std::min<std::size_t>(512, in.size() - at));
    if (trv_process_f(h, in.data() + at, m) < 0 || drain() < 0) return {};
  }
  for (int round = 0; round < 1000; ++round) {
    const int level = trv_finish(h, 0);
    if (level < 0) return {};
    const int before = static_cast<int>(out.size());
    if (drain() < 0) return {};
    if (level == 0 && static_cast<int>(out.size()) == before) break;
  }
  return out;
}

// The frequency of the strongest of the harmonics k * f0, k = 2 .. 16, of x from 0.4 s on.
double strongestHarmonic(const std::vector<double>& x, double f0) {
  double best = 0.0;
  double at = 0.0;
  for (int k = 2; k <= 16; ++k) {
    double re = 0.0;
    double im = 0.0;
    trv_test::demodulate(x, 17640, 16384, k * f0, kStreamRate, re, im);
    const double m = std::hypot(re, im);
    if (m > best) {
      best = m;
      at = k * f0;
    }
  }
  return at;
}

// One channel at 44.1 kHz, a 1024-sample Hann window with one FFT doubling.
AnaSyntCommonParams monoCommon(int transpositionMode, bool synthesisRemix) {
  AnaSyntCommonParams common = trv_test::monoCommonParams();
  common.transpositionMode = transpositionMode;
  common.synthesisRemix = synthesisRemix;
  return common;
}

// A spectrum analysis that delivers an envelope with its frames.
SpectrumParams spectrumWith(const MA_EnvelopeParams* envelope) {
  SpectrumParams spectrum{};
  spectrum.vufFrequency = -1.0;
  spectrum.envelopeParams = envelope;
  return spectrum;
}

bool allFinite(const std::vector<double>& x) {
  for (double v : x) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

TEST(StreamSetupHost, EnvelopeWarpPutsTheFormantWhereTheBreakPointsSay) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  const std::vector<float> in = vowel(150.0, 1050.0, 2 * 44100);
  ASSERT_DOUBLE_EQ(strongestHarmonic(std::vector<double>(in.begin(), in.end()), 150.0), 1050.0);
  struct Case {
    const char* name;
    int points;         // 0: the warp the set-up arms (identity)
    double target;      // where 1050 Hz goes
    double formantOut;  // the strongest harmonic of the output
  };
  const Case cases[] = {
      {"armed identity", 0, 1050.0, 1050.0},
      {"explicit identity", 3, 1050.0, 1050.0},
      {"up to 1500 Hz", 3, 1500.0, 1500.0},
      {"down to 750 Hz", 3, 750.0, 750.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Envelope scaling and warp (flag 0x200), processed at the input rate.
    void* h = trv_init_cf_transform(1, 2048, 1, 44100, 44100, 0.0, 8.0, 512, 0x200u, 0);
    ASSERT_NE(h, nullptr) << errorText();
    if (c.points > 0) {
      const double xs[3] = {0.0, 1050.0, 22050.0};
      const double ys[3] = {0.0, c.target, 22050.0};
      ASSERT_EQ(trv_set_env_warp_array(h, 3, xs, ys), 0);
    }
    const std::vector<double> out = streamThrough(h, in);
    trv_deinit(h);
    ASSERT_GE(out.size(), in.size()) << errorText();
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(trv_test::rms(out, 17640, 17640 + 16384), 0.01);
    EXPECT_DOUBLE_EQ(strongestHarmonic(out, 150.0), c.formantOut);
  }
}

TEST(StreamSetupHost, EverySetUpWithAWarpControlTakesBreakPoints) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  const double xs[2] = {0.0, 22050.0};
  const double ys[2] = {0.0, 22050.0};
  const std::vector<float> in = vowel(150.0, 1050.0, 44100 / 2);

  // Without a warp control the call is refused.
  void* plain = trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0);
  ASSERT_NE(plain, nullptr) << errorText();
  EXPECT_EQ(trv_set_env_warp_array(plain, 2, xs, ys), -1);
  trv_deinit(plain);

  // The record form, through a resampling front end.
  BasicProcessingParams basic{};
  basic.windowType = 2;
  basic.windowSize = 2048;
  basic.oversamplingSteps = 1;
  basic.inputRate = 44100;
  basic.processingRate = 22050;
  basic.outputAtInputRate = true;
  basic.channels = 1;
  basic.transpositionMode = 3;
  const OSControlParams os{8.0, 8.0, 8.0 * 1.3333333333333333};
  const MA_EnvelopeParams env{2.0, 513, 0, false, true, false, false};
  TRV_handleS* records = init_cf_transform(basic, os, nullptr, nullptr, nullptr, &env, 512, false);
  ASSERT_NE(records, nullptr) << errorText();
  EXPECT_EQ(set_env_warp_array(records, 2, xs, ys), 0);
  const std::vector<double> out = streamThrough(records, in);
  EXPECT_GT(out.size(), in.size() * 9 / 10) << errorText();
  EXPECT_TRUE(allFinite(out));
  deinit(records);

  // Multi-analysis handles: a spectrum with a scaled envelope alone, and together with f0.
  const AnaSyntCommonParams common = monoCommon(3, false);
  const SpectrumParams spectrum = spectrumWith(&env);
  const F0Params f0{50.0, 800.0, 5000.0, 1.0, 0.0, 0.0, 0.0, 1, 1, false};
  for (const F0Params* withF0 : {static_cast<const F0Params*>(nullptr), &f0}) {
    SCOPED_TRACE(withF0 == nullptr ? "spectrum" : "spectrum and f0");
    TRV_handleS* h =
        initMultiZuzorors(common, 4.0, &spectrum, nullptr, withF0, nullptr, nullptr, 0.0);
    setquiet(0);
    ASSERT_NE(h, nullptr) << errorText();
    EXPECT_EQ(set_env_warp_array(h, 2, xs, ys), 0);
    DataFrame* frame = createDataFrame();
    int frames = 0;
    for (std::size_t at = 0; at + 512 <= in.size(); at += 512) {
      ASSERT_GE(process(h, in.data() + at, 512), 0) << errorText();
      while (getSpectralOutput(h, &frame, 1) > 0) ++frames;
    }
    EXPECT_GT(frames, 20);
    destroyDataFrame(frame);
    deinit(h);
  }

  // The synthesis handle.
  TRV_handleS* synthesis = initSynthesis(common, nullptr, nullptr, 0.0);
  setquiet(0);
  ASSERT_NE(synthesis, nullptr) << errorText();
  EXPECT_EQ(set_env_warp_array(synthesis, 2, xs, ys), 0);
  deinit(synthesis);
}

// A 440 Hz tone with three harmonics, analysed by a spectrum handle whose frames a synthesis
// handle resynthesises after setPitchTransposition. With `refusedFirst`, the synthesis handle is
// first given a frame it must refuse, of that many data elements (0: an empty frame; kOverflowed:
// a copy of the first analysis frame whose amplitudes gains of 1e38 took beyond the float
// range), and the refusal's text is kept in *refusal.
constexpr int kOverflowed = 1 << 30;

std::vector<double> transposedFrameStream(double cents, int refusedFirst = -1,
                                          std::string* refusal = nullptr) {
  // Spectral-domain transposition by the synthesis, which shifts the frames' peaks.
  const AnaSyntCommonParams common = monoCommon(2, true);
  // The envelope the transposition keeps in place.
  const MA_EnvelopeParams env{2.0, 513, 0, false, false, false, false};
  const SpectrumParams spectrum = spectrumWith(&env);
  TRV_handleS* analysis =
      initMultiZuzorors(common, 4.0, &spectrum, nullptr, nullptr, nullptr, nullptr, 0.0);
  TRV_handleS* synthesis = initSynthesis(common, nullptr, nullptr, 0.0);
  setquiet(0);
  std::vector<double> out;
  if (analysis == nullptr || synthesis == nullptr) {
    ADD_FAILURE() << errorText();
    return out;
  }
  set_f0max(analysis, 440.0);  // an envelope that does not resolve the harmonics
  if (refusedFirst >= 0 && refusedFirst != kOverflowed) {
    DataFrame* bad = createDataFrame();
    if (refusedFirst > 0) allocateFrameContent(bad, refusedFirst);
    const DataFrame* frames[1] = {bad};
    EXPECT_EQ(processSpectralInput(synthesis, frames, 1), -1);
    if (refusal != nullptr) *refusal = errorText();
    destroyDataFrame(bad);
  }
  DataFrame* frame = createDataFrame();
  std::vector<float> block(256);
  std::vector<float> chunk(4096);
  for (int b = 0; b < 240; ++b) {
    for (int i = 0; i < 256; ++i) {
      const double t = (b * 256 + i) / kStreamRate;
      double v = 0.0;
      for (int k = 1; k <= 3; ++k) v += std::sin(2.0 * trv_test::kPi * 440.0 * k * t) / k;
      block[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * v);
    }
    if (process(analysis, block.data(), 256) < 0) {
      ADD_FAILURE() << errorText();
      break;
    }
    while (getSpectralOutput(analysis, &frame, 1) > 0) {
      setPitchTransposition(synthesis, frame, cents, cents);
      if (refusedFirst == kOverflowed) {
        refusedFirst = -1;
        DataFrame* bad = copyDataFrame(frame, createDataFrame());
        std::vector<float> gains(static_cast<std::size_t>(getAmp<float>(bad).size()), 1e38f);
        // Two gains each within the range: their product is not.
        filterFrame(bad, gains.data(), static_cast<int>(gains.size()));
        filterFrame(bad, gains.data(), static_cast<int>(gains.size()));
        const DataFrame* frames[1] = {bad};
        EXPECT_EQ(processSpectralInput(synthesis, frames, 1), -1);
        if (refusal != nullptr) *refusal = errorText();
        destroyDataFrame(bad);
      }
      const DataFrame* frames[1] = {frame};
      if (processSpectralInput(synthesis, frames, 1) < 0) {
        ADD_FAILURE() << errorText();
        b = 240;
        break;
      }
      for (;;) {
        const int n = getOutput(synthesis, chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) break;
        out.insert(out.end(), chunk.begin(), chunk.begin() + n);
      }
    }
  }
  destroyDataFrame(frame);
  deinit(analysis);
  deinit(synthesis);
  return out;
}

// A frame the synthesis cannot take is refused, with the reason, and the handle goes on: the
// valid frames after it come out as from a handle that never saw it.
TEST(StreamSetupHost, ARefusedFrameLeavesTheSynthesisHandleUsable) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  const std::vector<double> reference = transposedFrameStream(0.0);
  ASSERT_GT(reference.size(), 40000u);
  for (const int size : {0, 3, kOverflowed}) {
    SCOPED_TRACE(size);
    std::string refusal;
    const std::vector<double> out = transposedFrameStream(0.0, size, &refusal);
    EXPECT_NE(refusal.find("processSpectralInput"), std::string::npos) << refusal;
    if (size == kOverflowed) {
      EXPECT_NE(refusal.find("holds a value that is not a finite number"), std::string::npos)
          << refusal;
    }
    EXPECT_TRUE(out == reference);
  }
  // A gain that is not a number, or a negative one, is refused and leaves the frame as it was.
  DataFrame* frame = createDataFrame();
  allocateFrameContent(frame, 8);
  for (const float bad : {std::nanf(""), -1.0f, std::numeric_limits<float>::infinity()}) {
    std::vector<float> gains(static_cast<std::size_t>(getAmp<float>(frame).size()), 1.0f);
    gains[1] = bad;
    EXPECT_THROW(filterFrame(frame, gains.data(), static_cast<int>(gains.size())), TRVError);
  }
  destroyDataFrame(frame);
}

TEST(StreamSetupHost, SynthesisHandleTransposesHostFramesBySetPitchTransposition) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  struct Case {
    double cents;
    double expected;  // Hz
  };
  for (const Case& c : {Case{0.0, 440.0}, Case{700.0, 440.0 * std::pow(2.0, 700.0 / 1200.0)}}) {
    SCOPED_TRACE(c.cents);
    const std::vector<double> out = transposedFrameStream(c.cents);
    ASSERT_GT(out.size(), 40000u);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(trv_test::rms(out, 8192, 40000), 0.05);
    const double f = trv_test::toneFrequency(out, 8192, 40000, c.expected, kStreamRate);
    EXPECT_NEAR(trv_test::cents(f, c.expected), 0.0, 2.0) << f;
    // The tone moved: nothing is left at the source frequency.
    double re = 0.0;
    double im = 0.0;
    double sre = 0.0;
    double sim = 0.0;
    trv_test::demodulate(out, 8192, 16384, c.expected, kStreamRate, re, im);
    trv_test::demodulate(out, 8192, 16384, 440.0 * 1.25, kStreamRate, sre, sim);
    EXPECT_GT(std::hypot(re, im), 20.0 * std::hypot(sre, sim));
  }
}

// `frames` frames of a 220 Hz tone whose k-th harmonic has the amplitude 0.2 / k, eight
// harmonics.
std::vector<float> falling220(int frames) {
  std::vector<float> s(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    double v = 0.0;
    for (int k = 1; k <= 8; ++k)
      v += std::sin(2.0 * trv_test::kPi * 220.0 * k * i / kStreamRate) / k;
    s[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * v);
  }
  return s;
}

// The levels in dB of the first four harmonics of f0 in 8192 samples of x from 0.068 s on.
std::vector<double> harmonicLevels(const std::vector<double>& x, double f0) {
  std::vector<double> levels;
  for (int k = 1; k <= 4; ++k) {
    double re = 0.0;
    double im = 0.0;
    trv_test::demodulate(x, 3000, 8192, k * f0, kStreamRate, re, im);
    levels.push_back(20.0 * std::log10(std::hypot(re, im) + 1e-12));
  }
  return levels;
}

// setPitchTransposition keeps a frame's envelope transposition: it is the transposition that
// keeps the spectral envelope in place, trv's -transke. A synthesis handle in the spectral domain
// gives the frames of an analysis handle so transposed the harmonic levels that one engine of
// the same settings gives with -transke (an LPC envelope of order 30, no envelope record).
TEST(StreamSetupHost, FramesTransposedBySetPitchTranspositionKeepTheEnvelopeAsTranskeDoes) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  const std::vector<float> in = falling220(13312);  // 52 blocks of 256 frames
  for (const double cents : {-1200.0, 700.0}) {
    SCOPED_TRACE(cents);
    const AnaSyntCommonParams common = monoCommon(2, true);
    SpectrumParams spectrum{};
    spectrum.vufFrequency = -1.0;
    TRV_handleS* analysis =
        initMultiZuzorors(common, 4.0, &spectrum, nullptr, nullptr, nullptr, nullptr, 0.0);
    TRV_handleS* synthesis = initSynthesis(common, nullptr, nullptr, 0.0);
    setquiet(0);
    ASSERT_TRUE(analysis != nullptr && synthesis != nullptr) << errorText();
    std::vector<double> frames;
    std::vector<float> chunk(8192);
    DataFrame* frame = createDataFrame();
    for (std::size_t at = 0; at < in.size(); at += 256) {
      ASSERT_GE(process(analysis, in.data() + at, 256), 0) << errorText();
      while (getSpectralOutput(analysis, &frame, 1) > 0) {
        setPitchTransposition(synthesis, frame, cents, cents);
        const DataFrame* one[1] = {frame};
        ASSERT_GE(processSpectralInput(synthesis, one, 1), 0) << errorText();
        int n;
        while ((n = getOutput(synthesis, chunk.data(), 8192)) > 0) {
          frames.insert(frames.end(), chunk.begin(), chunk.begin() + n);
        }
      }
    }
    destroyDataFrame(frame);
    deinit(analysis);
    deinit(synthesis);
    // The engine of the same window, hop, synthesis step and spectral-domain synthesis.
    const std::vector<std::string> words = {
        "trv",      "-Imem", "-numC",     "1",       "-R44100", "-nmt",     "-quiet",
        "-M1024",   "-Np1",  "-oversamp", "4",       "-A",      "-D1",      "-P0",
        "-transmo", "2",     "-syntr",    "-synsub", "4",       "-transke", std::to_string(cents),
        "-Z",       "--"};
    const std::vector<const char*> argv = engine_host::argvOf(words);
    P_handle* engine = nullptr;
    ASSERT_FALSE(trvinit(static_cast<int>(argv.size()), argv.data(), &engine, 256, 0, nullptr))
        << errorText();
    std::vector<float> engineOut;
    for (std::size_t at = 0; at < in.size(); at += 256) {
      process<const float, const float>(engine, in.data() + at, 256, nullptr, 0);
      engine_host::takeOutput(engine, engineOut);
    }
    shutdown(engine);
    ASSERT_GT(frames.size(), 11200u);
    ASSERT_GT(engineOut.size(), 11200u);
    const double f0 = 220.0 * std::pow(2.0, cents / 1200.0);
    const std::vector<double> a = harmonicLevels(frames, f0);
    const std::vector<double> b =
        harmonicLevels(std::vector<double>(engineOut.begin(), engineOut.end()), f0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 1.0) << "harmonic " << k + 1;
  }
}

TEST(StreamSetupHost, FrameStepLimitsFollowThePendingTranspositionAndStretch) {
  struct Case {
    int mode;  // trv_init_transform's transposition mode
    double cents;
    double stretch;
    double g;  // the factor the limits are divided by
  };
  const Case cases[] = {
      {0, 0.0, 1.0, 1.0},    {0, 1200.0, 1.0, 2.0},  {0, -1200.0, 1.0, 1.0}, {0, -1200.0, 4.0, 2.0},
      {1, 1200.0, 1.0, 1.0}, {1, -1200.0, 4.0, 2.0}, {2, 1200.0, 1.0, 1.0},  {2, -1200.0, 3.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << c.mode << " cents " << c.cents << " stretch " << c.stretch);
    auto* h = static_cast<TRV_handleS*>(
        trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, c.mode, 0));
    ASSERT_NE(h, nullptr) << errorText();
    set_transpose(h, c.cents);
    set_stretch(h, c.stretch);
    double seconds = 0.0;
    double samples = 0.0;
    getFrameStepLimits(h, kStreamRate, &seconds, &samples);
    EXPECT_DOUBLE_EQ(samples, 1024.0 / (2.0 * c.g));
    EXPECT_DOUBLE_EQ(seconds, 1024.0 / (kStreamRate * c.g));
    getFrameStepLimits(h, kStreamRate, nullptr, nullptr);  // either output may be left out
    deinit(h);
  }
  EXPECT_THROW(getFrameStepLimits(nullptr, kStreamRate, nullptr, nullptr), TRVError);
}

}  // namespace
