// Resampling, transposition and stretch as a host of libtrvk_float sees them: every frame of a
// resampled stream at its place, the end included; constant transpositions and stretches that
// the engine carries out or refuses; and streamed output that is trv's output of the same
// command line, preroll included.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_handle.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_file_header.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

// A namespace of its own: the file is compiled in one unit with the other host tests.
namespace resampling_host {

using namespace trv_2_99_115;

std::string errorText() {
  char text[1024] = {0};
  trv_getErrorMessage(text, sizeof text);
  return text;
}

// Interleaved frames of `channels` channels.
struct Frames {
  int channels = 1;
  std::vector<float> samples;
  long count() const { return static_cast<long>(samples.size()) / channels; }
  float at(long frame, int channel) const {
    return samples[static_cast<std::size_t>(frame * channels + channel)];
  }
};

// The call that feeds a block of frames to a handle: trv_process_f, unless a set-up needs its own.
using Feed = std::function<int(void* h, const float* in, int frames)>;

// Streams `in` through the handle in blocks of `block` frames, reading after every block, then
// finishes it until nothing more comes. Empty on a failure (reported with the engine's text).
Frames streamHandle(void* h, const Frames& in, int block, const Feed& feed = trv_process_f) {
  Frames out;
  out.channels = in.channels;
  std::vector<float> chunk(8192 * static_cast<std::size_t>(in.channels));
  auto drain = [&] {
    for (;;) {
      const int n = trv_getOutput_f(h, chunk.data(), 8192);
      if (n <= 0) return n;
      out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + n * in.channels);
    }
  };
  for (long at = 0; at < in.count(); at += block) {
    const int m = static_cast<int>(std::min<long>(block, in.count() - at));
    if (feed(h, in.samples.data() + at * in.channels, m) < 0 || drain() < 0) {
      ADD_FAILURE() << errorText();
      return {};
    }
  }
  for (int round = 0; round < 100000; ++round) {
    const int level = trv_finish(h, 0);
    const std::size_t before = out.samples.size();
    if (level < 0 || drain() < 0) {
      ADD_FAILURE() << errorText();
      return {};
    }
    if (level == 0 && out.samples.size() == before) break;
  }
  return out;
}

// Two Gaussian pulses per channel, `edge` frames from each end of `frames` frames at `rate`,
// narrow enough to mark a frame and smooth enough to pass a resampler down to `lowRate` (their
// spectrum is 50 dB down at a tenth of lowRate); channel c is scaled by 1 / (c + 1).
Frames markers(int channels, long frames, long edge, int rate, int lowRate) {
  const double sigma = 3.0 * std::max(1.0, static_cast<double>(rate) / lowRate);
  Frames f;
  f.channels = channels;
  f.samples.assign(static_cast<std::size_t>(frames * channels), 0.0f);
  for (long i = 0; i < frames; ++i) {
    const double a = (i - edge) / sigma;
    const double b = (i - (frames - 1 - edge)) / sigma;
    const double v = 0.8 * (std::exp(-0.5 * a * a) + std::exp(-0.5 * b * b));
    for (int c = 0; c < channels; ++c) {
      f.samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(v / (c + 1));
    }
  }
  return f;
}

// The position of the largest sample of channel c in [from, to), refined by a parabola through
// it and its neighbours.
double peakPosition(const Frames& x, int c, long from, long to) {
  from = std::max(from, 1L);
  to = std::min(to, x.count() - 1);
  long best = from;
  for (long i = from; i < to; ++i) {
    if (x.at(i, c) > x.at(best, c)) best = i;
  }
  const double l = x.at(best - 1, c);
  const double m = x.at(best, c);
  const double r = x.at(best + 1, c);
  const double d = l - 2.0 * m + r;
  return d < 0.0 ? best + 0.5 * (l - r) / d : best;
}

// Checks that `out` holds `in` resampled from inRate to outRate: as many frames as the rates
// make (rounded to the nearest, ties to even; through a front end at `viaRate` and back, rounded
// at both steps), and each marker where its time puts it, within a sample, with its level.
void expectMarkersInPlace(const Frames& in, const Frames& out, long edge, int inRate, int outRate,
                          int viaRate = 0) {
  const double ratio = static_cast<double>(outRate) / inRate;
  const double frames =
      viaRate == 0
          ? std::nearbyint(in.count() * ratio)
          : std::nearbyint(std::nearbyint(in.count() * static_cast<double>(viaRate) / inRate) *
                           outRate / viaRate);
  ASSERT_EQ(out.count(), static_cast<long>(frames));
  const double first = edge * ratio;
  const double last = (in.count() - 1 - edge) * ratio;
  const long half = out.count() / 2;
  for (int c = 0; c < in.channels; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(peakPosition(out, c, 0, half), first, 1.0);
    EXPECT_NEAR(peakPosition(out, c, half, out.count()), last, 1.0);
    const float top = 0.8f / (c + 1);
    EXPECT_NEAR(out.at(std::lround(first), c), top, 0.1 * top);
    EXPECT_NEAR(out.at(std::lround(last), c), top, 0.1 * top);
  }
}

TEST(ResamplingHost, EveryRatePairDeliversEveryFrameAtLagZero) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  struct Pair {
    int in;
    int out;
  };
  const Pair pairs[] = {{8000, 192000}, {192000, 8000}, {44100, 22050}, {22050, 44100},
                        {44100, 48000}, {48000, 44100}, {96000, 11025}, {16000, 44100}};
  for (const Pair& p : pairs) {
    for (const int block : {1, 300, 4096}) {
      for (const int channels : {1, 2}) {
        if (block == 1 && (p.in > 48000 || channels == 2)) continue;  // a call a frame: short
        // A frame a call, into a handle of 512-frame blocks and into one of 1-frame blocks.
        for (const int bufferFrames : {512, 1}) {
          if (bufferFrames < 512 && block != 1) continue;
          SCOPED_TRACE(testing::Message()
                       << p.in << " Hz to " << p.out << " Hz, blocks of " << block << " into "
                       << bufferFrames << ", " << channels << " channels");
          const long frames = p.in / 8 + 37;  // a fraction of a second, not a whole block
          const Frames in = markers(channels, frames, 100, p.in, std::min(p.in, p.out));
          TRV_handleS* h = initResample(channels, bufferFrames, p.in, p.out, 50);
          ASSERT_NE(h, nullptr) << errorText();
          const Frames out = streamHandle(h, in, block);
          deinit(h);
          expectMarkersInPlace(in, out, 100, p.in, p.out);
        }
      }
    }
  }
}

// The cleaning of a target without noise channels, fed as 16-bit samples: its target passes.
int feedClean(void* h, const float* in, int frames) {
  std::vector<short> target(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) target[i] = static_cast<short>(std::lround(in[i] * 32767.0f));
  return trv_process_clean(static_cast<TRV_handleS*>(h), target.data(), nullptr, frames);
}

constexpr int kProcessingRate = 22000;

TEST(ResamplingHost, SetUpsWithAResamplingFrontEndKeepEveryFrameInPlace) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  struct Case {
    const char* what;
    std::function<void*(int inRate)> make;
    bool backAtInputRate;
    Feed feed;
    std::vector<int> inputRates{44100, 48000};
  };
  const Case cases[] = {
      {"trv_init_cf_transform",
       [](int inRate) {
         return trv_init_cf_transform(1, 2048, 1, inRate, kProcessingRate, 0.0, 4.0, 512, 0u, 0);
       },
       false, trv_process_f},
      {"init_cf_transform back at the input rate",
       [](int inRate) -> void* {
         BasicProcessingParams basic{};
         basic.windowType = 2;
         basic.windowSize = 2048;
         basic.oversamplingSteps = 1;
         basic.inputRate = inRate;
         basic.processingRate = kProcessingRate;
         basic.outputAtInputRate = true;
         basic.channels = 1;
         basic.transpositionMode = 3;
         const OSControlParams os{4.0, 4.0, 4.0 * 1.3333333333333333};
         return init_cf_transform(basic, os, nullptr, nullptr, nullptr, nullptr, 512, false);
       },
       true, trv_process_f},
      {"initClean",
       [](int inRate) -> void* {
         int processingRate = 0;
         TRV_handleS* h = initClean(1, 1024, 1024, inRate, 2.0, lf_hanning, kProcessingRate / 2.2,
                                    0, 0.5, 4.0, 0.0, 10.0, processingRate);
         EXPECT_EQ(processingRate, kProcessingRate);
         return h;
       },
       false,
       feedClean,
       // Windows of 510, 469 and 256 samples at the processing rate.
       {44100, 48000, 88000}},
  };
  for (const Case& c : cases) {
    for (const int inRate : c.inputRates) {
      SCOPED_TRACE(testing::Message() << c.what << " from " << inRate << " Hz");
      void* h = c.make(inRate);
      setquiet(1);
      ASSERT_NE(h, nullptr) << errorText();
      const Frames in = markers(1, inRate / 4 + 37, 100, inRate, kProcessingRate);
      const Frames out = streamHandle(h, in, 512, c.feed);
      trv_deinit(h);
      if (c.backAtInputRate) {
        expectMarkersInPlace(in, out, 100, inRate, inRate, kProcessingRate);
      } else {
        expectMarkersInPlace(in, out, 100, inRate, kProcessingRate);
      }
    }
  }
}

TEST(ResamplingHost, CleaningKeepsTheStartAndTheEndAtEveryWindowLength) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  // Per input rate and highFreq (a front end below 2.5 x highFreq, none above) two window sizes
  // whose windows at the processing rate have odd and even lengths: the analysis centres its
  // first window on the first sample of an odd window and half a sample later in an even one.
  struct Row {
    int inRate;
    double highFreq;
    int windowSize;
    int window;  // the engines' window at the processing rate
  };
  const Row rows[] = {
      {8000, 3000, 1024, 844},    {8000, 3000, 1025, 845},   {8000, 10000, 1024, 1024},
      {8000, 10000, 1025, 1025},  {22050, 3000, 1024, 306},  {22050, 3000, 1026, 307},
      {22050, 8000, 1025, 818},   {22050, 8000, 1024, 817},  {22050, 10000, 1024, 1024},
      {22050, 10000, 1025, 1025}, {44100, 3000, 1029, 154},  {44100, 3000, 1024, 153},
      {44100, 10000, 1024, 510},  {44100, 10000, 1025, 511}, {44100, 20000, 1024, 1024},
      {44100, 20000, 1025, 1025}, {48000, 8000, 1026, 376},  {48000, 8000, 1024, 375},
      {48000, 10000, 1026, 470},  {48000, 10000, 1024, 469}, {48000, 20000, 1024, 1024},
      {48000, 20000, 1025, 1025}, {96000, 3000, 1024, 70},   {96000, 3000, 1033, 71},
      {96000, 10000, 1024, 234},  {96000, 10000, 1026, 235}, {96000, 20000, 1026, 470},
      {96000, 20000, 1024, 469},
  };
  // Mono against a silent reference, stereo against a low white noise of its own.
  struct Form {
    int channels;
    double noiseLevel;  // standard deviation, in 16-bit steps
  };
  const Form forms[] = {{1, 0.0}, {2, 10.0}};
  std::map<int, std::set<int>> parities;  // input rate -> window parities run
  for (const Row& row : rows) {
    for (const Form& form : forms) {
      SCOPED_TRACE(testing::Message() << row.inRate << " Hz, highFreq " << row.highFreq
                                      << ", window " << row.windowSize << ", " << form.channels
                                      << " channels, reference noise " << form.noiseLevel);
      int processingRate = 0;
      // A window duration shorter than the sound: the first frames leave while it streams.
      TRV_handleS* h = initClean(form.channels, row.windowSize, 2048, row.inRate, 2.0, lf_hanning,
                                 row.highFreq, 1, 0.1, 4.0, 0.0, 10.0, processingRate);
      setquiet(1);
      ASSERT_NE(h, nullptr) << errorText();
      EXPECT_EQ(getWindowSize(h, 0), row.window);
      parities[row.inRate].insert(row.window % 2);
      const Frames in =
          markers(form.channels, row.inRate / 4 + 37, 100, row.inRate, processingRate);
      std::mt19937 gen(7);
      std::normal_distribution<double> white(0.0, form.noiseLevel);
      std::vector<short> reference(static_cast<std::size_t>(in.count()));
      for (short& v : reference) v = static_cast<short>(std::lround(white(gen)));
      const Feed feed = [&](void* handle, const float* block, int frames) {
        const long at = (block - in.samples.data()) / in.channels;
        std::vector<short> target(static_cast<std::size_t>(frames * in.channels));
        for (std::size_t i = 0; i < target.size(); ++i) {
          target[i] = static_cast<short>(std::lround(block[i] * 32767.0f));
        }
        return trv_process_clean(static_cast<TRV_handleS*>(handle), target.data(),
                                 reference.data() + at, frames);
      };
      const Frames out = streamHandle(h, in, 512, feed);
      trv_deinit(h);
      expectMarkersInPlace(in, out, 100, row.inRate, processingRate);
    }
  }
  for (const auto& [rate, seen] : parities) {
    EXPECT_EQ(seen.size(), 2u) << rate << " Hz runs windows of one parity only";
  }
}

// The transients of a tone that starts out of silence at 0.3 s, found by initTransdetect with a
// band up to `band` Hz (above 2.5 x band, the analysis runs at 2.2 x band behind a front end).
std::vector<TransientInfo> onsetTransients(double band) {
  const int frames = 26460;
  std::vector<float> in(frames, 0.0f);
  for (int i = frames / 2; i < frames; ++i) {
    const double t = (i - frames / 2) / 44100.0;
    in[i] = static_cast<float>(0.3 * std::sin(2.0 * trv_test::kPi * 440.0 * t) +
                               0.12 * std::sin(2.0 * trv_test::kPi * 880.0 * t));
  }
  std::vector<TransientInfo> found;
  TRV_handleS* h =
      initTransdetect(1, 2048, 0, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, band, 10, 5, 1, 0.05);
  setquiet(1);
  if (h == nullptr) {
    ADD_FAILURE() << errorText();
    return found;
  }
  std::vector<TransientInfo> records(64);
  auto take = [&] {
    for (;;) {
      const int n = getOutput(h, records.data(), 64);
      if (n <= 0) return;
      found.insert(found.end(), records.begin(), records.begin() + n);
    }
  };
  for (int at = 0; at < frames; at += 512) {
    EXPECT_GE(process(h, in.data() + at, std::min(512, frames - at)), 0) << errorText();
    take();
  }
  for (int round = 0; round < 1000; ++round) {
    const int level = finish(h, 0);
    take();
    if (level <= 0) break;
  }
  deinit(h);
  return found;
}

TEST(ResamplingHost, AnAnalysisBehindAFrontEndTimesItsEventsAsWithout) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(120));
  const std::vector<TransientInfo> direct = onsetTransients(20000.0);
  const std::vector<TransientInfo> behind = onsetTransients(8000.0);
  ASSERT_EQ(direct.size(), 1u);
  ASSERT_EQ(behind.size(), 1u);
  EXPECT_NEAR(direct[0].time, 0.3, 0.005);
  // The front end adds no delay: the transient's span agrees within a sample of its rate
  // (17600 Hz), its time within the 0.2 ms the two rates' analysis frames lie apart.
  EXPECT_NEAR(behind[0].start, direct[0].start, 1.0 / 17600.0);
  EXPECT_NEAR(behind[0].end, direct[0].end, 1.0 / 17600.0);
  EXPECT_NEAR(behind[0].time, direct[0].time, 0.0002);
}

// ---- Constant transposition and stretch of an engine instance.

constexpr int kRate = 44100;

// An engine instance of the words (after "trv"), with a memory input of one channel.
P_handle* startInstance(const std::vector<std::string>& words, int preroll = 0) {
  std::vector<std::string> all{"trv"};
  all.insert(all.end(), words.begin(), words.end());
  for (const char* w : {"-Imem", "-nmt", "-quiet", "-numC", "1", "-R44100", "--"}) all.push_back(w);
  std::vector<const char*> argv;
  for (const std::string& w : all) argv.push_back(w.c_str());
  P_handle* h = nullptr;
  int latency = 0;
  if (trvinit(static_cast<int>(argv.size()), argv.data(), &h, 512, preroll, &latency)) {
    ADD_FAILURE() << errorText();
    return nullptr;
  }
  return h;
}

// Streams `in` through the instance in blocks of 512 frames and drains it.
std::vector<double> streamInstance(P_handle* h, const std::vector<float>& in) {
  std::vector<double> out;
  std::vector<float> chunk(8192);
  auto take = [&] {
    for (;;) {
      const int n = getOutput<float>(h, chunk.data(), 8192, nullptr);
      if (n <= 0) return;
      out.insert(out.end(), chunk.begin(), chunk.begin() + n);
    }
  };
  for (std::size_t at = 0; at < in.size(); at += 512) {
    const int m = static_cast<int>(std::min<std::size_t>(512, in.size() - at));
    if (process<const float, const float>(h, in.data() + at, m, nullptr, 0) < 0) {
      ADD_FAILURE() << errorText();
      return {};
    }
    take();
  }
  for (;;) {
    const int level = processToEOF(h, 8192);
    take();
    if (level <= 0) break;
  }
  return out;
}

TEST(ConstantTranspositionHost, TheSoundFollowsOrTheValueIsRefused) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  const int frames = 17640;  // 0.4 s
  std::vector<float> sine(frames);
  for (int i = 0; i < frames; ++i) {
    sine[i] = static_cast<float>(0.5 * std::sin(2.0 * trv_test::kPi * 440.0 * i / kRate));
  }
  const std::vector<std::string> analysis{"-A", "-Z", "-N2048", "-M2048"};
  auto with = [&](std::initializer_list<const char*> extra) {
    std::vector<std::string> w = analysis;
    w.insert(w.begin(), extra.begin(), extra.end());
    return w;
  };
  struct Row {
    const char* what;
    std::vector<std::string> words;
    double cents;
    double dilation;
    bool refused;
    double outRate = kRate;
  };
  const Row rows[] = {
      {"resampler of -trans, an octave up", with({"-trans", "0"}), 1200.0, 1.0, false},
      {"resampler of -trans, an octave down", with({"-trans", "0"}), -1200.0, 1.0, false},
      {"resampler of -trans, twice as long", with({"-trans", "0"}), 0.0, 2.0, false},
      {"spectral mode, an octave up", with({"-transmo", "2"}), 1200.0, 1.0, false},
      {"automatic mode, an octave up", with({"-transmo", "1", "-D1"}), 1200.0, 1.0, false},
      {"-D1 alone stretches", with({"-D1"}), 0.0, 0.5, false},
      {"-D1 alone has no resampler", with({"-D1"}), 1200.0, 1.0, true},
      {"automatic mode has no resampler downwards", with({"-transmo", "1", "-D1"}), -700.0, 1.0,
       true},
      {"frames without frequencies do not transpose", with({}), 1200.0, 1.0, true},
      {"frames without frequencies do not stretch", with({}), 0.0, 2.0, true},
      {"resampling alone does not transpose", {"-H22050"}, 700.0, 1.0, true, 22050.0},
      {"resampling alone does not stretch", {"-H22050"}, 0.0, 1.5, true, 22050.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    P_handle* h = startInstance(row.words);
    ASSERT_NE(h, nullptr);
    bool refused = false;
    try {
      set_const_transpose(h, row.cents, 0.0);
      set_const_dilate(h, row.dilation);
    } catch (const std::invalid_argument& e) {
      refused = true;
      EXPECT_NE(std::string(e.what()).find("cannot"), std::string::npos) << e.what();
    }
    EXPECT_EQ(refused, row.refused);
    const std::vector<double> out = streamInstance(h, sine);
    shutdown(h);
    // A refused value changes nothing: the sound comes out as it went in.
    const double cents = refused ? 0.0 : row.cents;
    const double dilation = refused ? 1.0 : row.dilation;
    const double outRate = row.outRate;
    const double expected = 440.0 * std::pow(2.0, cents / 1200.0);
    EXPECT_EQ(static_cast<long>(out.size()), std::lround(frames * dilation * outRate / kRate));
    const std::size_t a = out.size() / 8;
    const std::size_t b = out.size() - a;
    EXPECT_NEAR(trv_test::cents(trv_test::toneFrequency(out, a, b, expected, outRate), expected),
                0.0, 5.0);
    EXPECT_NEAR(20.0 * std::log10(trv_test::rms(out, a, b) / (0.5 / std::sqrt(2.0))), 0.0, 1.0);
  }
  // A streaming handle without a stage refuses at its next block, with the reason.
  TRV_handleS* resampler = initResample(1, 512, kRate, 22050, 50);
  ASSERT_NE(resampler, nullptr);
  set_stretch(resampler, 2.0);
  EXPECT_EQ(process(resampler, sine.data(), 512), -1);
  EXPECT_NE(errorText().find("cannot stretch"), std::string::npos) << errorText();
  set_stretch(resampler, 1.0);
  EXPECT_GE(process(resampler, sine.data(), 512), 0) << errorText();
  deinit(resampler);
}

// ---- Streamed output against trv's.

// A scratch folder of the test, removed with it.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    path =
        std::filesystem::temp_directory_path() / ("resampling_host_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

// trv's output of `in` (written as raw float samples, which -R44100 -numC 1 reads) with the
// words, read back from a float WAV file.
std::vector<float> trvOutput(const ScratchFolder& dir, const std::vector<float>& in,
                             const std::vector<std::string>& words) {
  const std::string raw = (dir.path / "in.raw").string();
  const std::string wav = (dir.path / "out.wav").string();
  std::FILE* f = std::fopen(raw.c_str(), "wb");
  if (f == nullptr) return {};
  std::fwrite(in.data(), sizeof(float), in.size(), f);
  std::fclose(f);
  std::vector<std::string> args{"-S" + raw};
  args.insert(args.end(), words.begin(), words.end());
  for (const char* w : {"-numC", "1", "-R44100", "-quiet", "-nmt"}) args.push_back(w);
  args.push_back(wav);
  test_support::RunOptions options;
  options.timeLimitMs = 60000;
  const test_support::ProgramRun run = test_support::runProgram(TRV_PROGRAM, args, options);
  EXPECT_EQ(run.status, 0) << run.err;
  SF_INFO info{};
  SNDFILE* s = sf_open(wav.c_str(), SFM_READ, &info);
  if (s == nullptr) return {};
  std::vector<float> out(static_cast<std::size_t>(info.frames));
  sf_readf_float(s, out.data(), info.frames);
  sf_close(s);
  return out;
}

TEST(StreamedOutputHost, EqualsTrvsOutputOfTheSameCommandLineToItsLastFrame) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  const ScratchFolder dir;
  // A tone faded in and out over 5 ms, 0.6 s, with its second and third harmonics.
  const int frames = 26460;
  std::vector<float> tone(frames);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.3 * std::sin(2.0 * trv_test::kPi * 440.0 * t) +
               0.12 * std::sin(2.0 * trv_test::kPi * 880.0 * t) +
               0.06 * std::sin(2.0 * trv_test::kPi * 1320.0 * t);
    v *= std::min({1.0, i / 220.0, (frames - 1 - i) / 220.0});
    tone[i] = static_cast<float>(v);
  }
  // The command lines of trv_init_transform (peak modes 1 and 0, spectral and resampling modes,
  // its -D1 and -trans 0) and of initResample, less the memory-input words.
  const std::vector<std::string> spectral{
      "-A",        "-resS",    "50",    "-Z",       "-N4096", "-M2048", "-P1",      "-D1",
      "-oversamp", "4.000000", "-resM", "1.000000", "-trans", "0",      "-transmo", "2"};
  std::vector<std::string> resampling = spectral;
  resampling[6] = "-P0";
  resampling.back() = "0";
  struct Row {
    const char* what;
    std::function<void*(bool preroll)> make;
    std::vector<std::string> words;
    bool prerolls = true;
  };
  const Row rows[] = {
      {"trv_init_transform, spectral mode",
       [](bool preroll) {
         return trv_init_transform(1, 2048, 1, kRate, 0, 1.0, 4.0, 1, 512, 0, 2, preroll);
       },
       spectral},
      {"trv_init_transform, resampling mode, peak mode 0",
       [](bool preroll) {
         return trv_init_transform(1, 2048, 1, kRate, 0, 1.0, 4.0, 0, 512, 0, 0, preroll);
       },
       resampling},
      {"initResample",
       [](bool) -> void* { return initResample(1, 512, kRate, 22050, 50); },
       {"-M512", "-H22050", "-resS", "50"},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<float> reference = trvOutput(dir, tone, row.words);
    ASSERT_GT(reference.size(), 0u);
    for (const bool preroll : {false, true}) {
      if (preroll && !row.prerolls) continue;
      SCOPED_TRACE(preroll ? "preroll" : "no preroll");
      void* h = row.make(preroll);
      ASSERT_NE(h, nullptr) << errorText();
      // The preroll's silence, all in the output before the first block.
      const int silence = trv_getOBufSize(h);
      EXPECT_EQ(silence == 0, !preroll) << silence;
      EXPECT_EQ(trv_getDelay(h), -silence);
      Frames in;
      in.samples = tone;
      const Frames out = streamHandle(h, in, 512);
      trv_deinit(h);
      ASSERT_EQ(out.count(), silence + static_cast<long>(reference.size()));
      long differing = 0;
      for (long i = 0; i < silence; ++i) differing += out.samples[i] != 0.0f;
      for (std::size_t i = 0; i < reference.size(); ++i) {
        differing += out.samples[silence + i] != reference[i];
      }
      EXPECT_EQ(differing, 0);
    }
  }
  // The spectral command line writing into a file it names: the host's samples are floats, and
  // the file keeps them as trv keeps a float input's, in 32-bit floats (read from the WAV header
  // by the format's description), with the very samples trv writes; a raw name gets raw floats,
  // without a warning about its type.
  const std::vector<float> reference = trvOutput(dir, tone, spectral);
  ASSERT_GT(reference.size(), 0u);
  for (const char* name : {"named.wav", "named.raw"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir.path / name).string();
    std::vector<std::string> words{"trv", "-Imem", "-numC", "1", "-R44100", "-nmt"};
    words.insert(words.end(), spectral.begin(), spectral.end());
    words.push_back(path);
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    P_handle* h = nullptr;
    const bool failed = trvinit(static_cast<int>(argv.size()), argv.data(), &h, 512, 0, nullptr);
    for (int at = 0; !failed && at < frames; at += 512) {
      const int n = std::min(512, frames - at);
      EXPECT_GE((process<const float, const float>(h, tone.data() + at, n, nullptr, 0)), 0)
          << errorText();
    }
    if (!failed) {
      EXPECT_GE(processToEOF(h, 0), 0) << errorText();
      shutdown(h);
    }
    const std::string printed =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_FALSE(failed) << errorText();
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<float> samples;
    if (std::string(name) == "named.wav") {
      const test_support::SoundFileHeader header = test_support::readSoundFileHeader(bytes);
      EXPECT_EQ(header.problem, "");
      EXPECT_EQ(header.type, "wav");
      EXPECT_TRUE(header.floating);
      EXPECT_EQ(header.bits, 32);
      for (const double v : header.samples) samples.push_back(static_cast<float>(v));
    } else {
      samples.resize(bytes.size() / sizeof(float));
      std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    }
    EXPECT_TRUE(samples == reference)
        << samples.size() << " samples, trv wrote " << reference.size();
  }
}

// ---- Frame counts and trv's resampler.

// trv's output of raw float samples at `rate` (one channel), as a float WAV file, and what it
// printed.
struct TrvRun {
  std::vector<float> samples;
  std::string printed;
};
TrvRun trvRun(const ScratchFolder& dir, const std::vector<float>& in, int rate,
              const std::vector<std::string>& words) {
  TrvRun result;
  const std::string raw = (dir.path / "run.raw").string();
  const std::string wav = (dir.path / "run.wav").string();
  std::FILE* f = std::fopen(raw.c_str(), "wb");
  if (f == nullptr) return result;
  std::fwrite(in.data(), sizeof(float), in.size(), f);
  std::fclose(f);
  std::vector<std::string> args{"-S" + raw, "-numC", "1", "-R" + std::to_string(rate), "-nmt"};
  args.insert(args.end(), words.begin(), words.end());
  args.push_back(wav);
  test_support::RunOptions options;
  options.timeLimitMs = 60000;
  const test_support::ProgramRun run = test_support::runProgram(TRV_PROGRAM, args, options);
  EXPECT_EQ(run.status, 0) << run.err;
  result.printed = run.out + run.err;
  SF_INFO info{};
  SNDFILE* s = sf_open(wav.c_str(), SFM_READ, &info);
  if (s == nullptr) return result;
  result.samples.resize(static_cast<std::size_t>(info.frames));
  sf_readf_float(s, result.samples.data(), info.frames);
  sf_close(s);
  return result;
}

// A stream whose length falls half a frame past a whole count of output frames ends with the
// count trv writes for it, whatever the blocks the host feeds and the handle takes: a sample half
// a frame past the end is not one of the stream's.
TEST(ResamplingHost, AStreamEndsWithTrvsFrameCountWhateverItsBlocks) {
  const trv_test::Watchdog watchdog(std::chrono::seconds(240));
  const ScratchFolder dir;
  struct Case {
    int frames;
    int outRate;
    long count;  // frames * outRate / 44100 less a half
  };
  for (const Case c : {Case{12345, 7350, 2057}, Case{12345, 22050, 6172}, Case{999, 7350, 166}}) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames to " << c.outRate << " Hz");
    Frames in;
    in.samples.resize(static_cast<std::size_t>(c.frames));
    for (int i = 0; i < c.frames; ++i) in.samples[i] = static_cast<float>(0.3 * std::sin(0.01 * i));
    EXPECT_EQ(
        static_cast<long>(
            trvRun(dir, in.samples, kRate, {"-H" + std::to_string(c.outRate)}).samples.size()),
        c.count);
    for (const int block : {1, 2, 3, 61, 4097, c.frames}) {
      SCOPED_TRACE(block);
      TRV_handleS* h = initResample(1, block, kRate, c.outRate, 50);
      ASSERT_NE(h, nullptr) << errorText();
      EXPECT_EQ(streamHandle(h, in, block).count(), c.count);
      deinit(h);
    }
  }
}

// The bound of a resampling handle's delay holds for every block pattern the host feeds: blocks
// of one and two frames (each a stretch of the time map shorter than a read step when the rate
// falls), mixed with longer ones, at low and high qualities, whose kernels read different numbers
// of samples past their centre.
TEST(ResamplingHost, TheDelayOfEveryBlockPatternStaysWithinTheBound) {
  struct Case {
    int in;
    int out;
    int quality;
  };
  const Case cases[] = {{88200, 64000, 15},
                        {88200, 11025, 50},
                        {11025, 88200, 10},
                        {96000, 8000, 30},
                        {48000, 44100, 120}};
  const int patterns[][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {1, 2, 1, 2}, {1, 2, 7, 3}, {5, 1, 1, 64}};
  std::vector<float> block(64, 0.1f);
  std::vector<float> out(1 << 16);
  for (const Case& c : cases) {
    for (const int bufferFrames : {1, 2, 16}) {
      for (const auto& pattern : patterns) {
        SCOPED_TRACE(testing::Message()
                     << c.in << " Hz to " << c.out << " Hz, quality " << c.quality << ", blocks of "
                     << bufferFrames << ", pattern " << pattern[0] << pattern[1] << pattern[2]
                     << pattern[3]);
        TRV_handleS* h = initResample(1, bufferFrames, c.in, c.out, c.quality);
        ASSERT_NE(h, nullptr) << errorText();
        const int bound = getMaxDelay(h, 0.0);
        int largest = std::numeric_limits<int>::min();
        for (int k = 0; k < 300; ++k) {
          ASSERT_GE(process(h, block.data(), pattern[k % 4]), 0) << errorText();
          while (getOutput(h, out.data(), 1 << 16) > 0) {
          }
          largest = std::max(largest, getDelay(h));
        }
        deinit(h);
        EXPECT_LE(largest, bound);
      }
    }
  }
}

// A block the resampler cannot take whole, at a high ratio, is refused at the call, naming the
// quality and the largest block; a smaller one resamples; a run of trv at a ratio of more than
// 640 to 1 ends without a notice.
TEST(ResamplingHost, ABlockTooLargeForTheRatioIsRefusedNamingTheLargest) {
  try {
    initResample(1, 2048, 100, 1536000, 50);
    ADD_FAILURE() << "a block of 2048 frames from 100 Hz to 1536000 Hz was taken";
  } catch (const std::exception& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("initResample: the block size 2048 is more than the 1051 frames"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("at quality 50 dB"), std::string::npos) << text;
  }
  TRV_handleS* h = initResample(1, 16, 100, 1536000, 50);
  ASSERT_NE(h, nullptr) << errorText();
  std::vector<float> in(64);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.5 * std::sin(0.3 * i));
  Frames frames;
  frames.samples = in;
  // 64 frames at 100 Hz are 983040 frames at 1536000 Hz.
  EXPECT_EQ(streamHandle(h, frames, 16).count(), 983040);
  deinit(h);
  const ScratchFolder dir;
  std::vector<float> tone(8820);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(0.1 * std::sin(0.001 * i));
  const TrvRun run = trvRun(dir, tone, 88200, {"-H137"});
  EXPECT_EQ(run.printed.find("history"), std::string::npos) << run.printed;
  // 8820 frames at 88200 Hz are 0.1 s: 13.7 frames at 137 Hz.
  EXPECT_EQ(run.samples.size(), 14u);
}

// -H at the rate the sound has changes nothing: the output is the input, with or without an
// analysis and synthesis, as without -H.
TEST(ResamplingHost, AnOutputRateThatIsTheInputsChangesNothing) {
  const ScratchFolder dir;
  std::vector<float> noise(22050);
  std::mt19937 random(7);
  std::normal_distribution<float> normal(0.0f, 0.2f);
  for (float& x : noise) x = normal(random);
  EXPECT_TRUE(trvRun(dir, noise, kRate, {"-H44100"}).samples == noise);
  const std::vector<float> plain = trvRun(dir, noise, kRate, {"-A", "-Z"}).samples;
  EXPECT_TRUE(trvRun(dir, noise, kRate, {"-A", "-H44100", "-Z"}).samples == plain);
  ASSERT_EQ(plain.size(), noise.size());
  for (std::size_t i = 0; i < noise.size(); ++i) ASSERT_NEAR(plain[i], noise[i], 1e-6) << i;
}

// A ratio whose kernel of the asked attenuation would be too long (48 kHz to 150 Hz) gets the
// strongest that fits, the same for every -resS above it: a higher -resS never keeps more of the
// tones above the new band (folded back into it), the aliases lie at least as far down as the
// warning says, and the warning calls them aliases, of a change of rate, not images or
// transpositions.
TEST(ResamplingHost, AHigherStopBandAttenuationNeverKeepsMoreAliases) {
  const ScratchFolder dir;
  constexpr int kHighRate = 48000;
  const double tones[] = {80.0, 90.0, 100.0, 120.0, 175.0, 250.0, 1000.0};
  // One second of each tone, faded in and out over 10 ms, after half a second of silence; the
  // output's middle half second of each is measured, far from the kernel's reach of the fades.
  std::vector<float> in;
  for (const double f : tones) {
    in.insert(in.end(), kHighRate / 2, 0.0f);
    for (int i = 0; i < kHighRate; ++i) {
      const double fade = std::min({1.0, i / 480.0, (kHighRate - 1 - i) / 480.0});
      in.push_back(
          static_cast<float>(0.5 * fade * std::sin(2.0 * trv_test::kPi * f * i / kHighRate)));
    }
  }
  double lastWorst = 0.0;
  for (const char* att : {"30", "70", "120"}) {
    SCOPED_TRACE(att);
    const TrvRun run = trvRun(dir, in, kHighRate, {"-H150", "-resS", att});
    double worst = -400.0;
    for (std::size_t k = 0; k < std::size(tones); ++k) {
      const long start = static_cast<long>(k) * 225 + 75 + 38;
      double sum = 0.0;
      for (long i = start; i < start + 75; ++i) sum += run.samples.at(i) * run.samples.at(i);
      worst = std::max(worst, 10.0 * std::log10(2.0 * sum / 75.0 / 0.25 + 1e-30));
    }
    if (std::string(att) != "30") {
      EXPECT_LE(worst, lastWorst + 0.1);
      const std::size_t at = run.printed.find("keeps the aliases");
      ASSERT_NE(at, std::string::npos) << run.printed;
      const double promised = std::atof(run.printed.c_str() + run.printed.find(") ", at) + 2);
      EXPECT_NEAR(promised, 23.9, 0.05) << run.printed;
      EXPECT_LE(worst, -promised);
      EXPECT_EQ(run.printed.find("images"), std::string::npos) << run.printed;
      EXPECT_EQ(run.printed.find("transposition"), std::string::npos) << run.printed;
    }
    lastWorst = worst;
  }
}

// A window shorter than two periods of a low tone is warned of where the run moves its partials
// (a stretch, a transposition, -P1), not in a plain resynthesis, with -H or without, which gives
// the sound back whatever the window.
TEST(ResamplingHost, OnlyARunThatMovesPartialsIsWarnedOfAWindowTooShort) {
  const ScratchFolder dir;
  constexpr int kHighRate = 48000;
  std::vector<float> low(kHighRate);
  for (int i = 0; i < kHighRate; ++i) {
    double v = 0.0;
    for (int k = 1; k < 10; ++k)
      v += 0.2 / k * std::sin(2.0 * trv_test::kPi * 40.0 * k * i / kHighRate);
    low[i] = static_cast<float>(v);
  }
  const char* warning = "the analysis window of 1024 samples holds fewer than two periods";
  for (const auto& words :
       std::vector<std::vector<std::string>>{{"-A", "-Z", "-H100"}, {"-A", "-Z"}}) {
    EXPECT_EQ(trvRun(dir, low, kHighRate, words).printed.find(warning), std::string::npos)
        << words.back();
  }
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-A", "-D2", "-Z"}, {"-A", "-trans", "100", "-Z"}, {"-A", "-P1", "-Z"}}) {
    EXPECT_NE(trvRun(dir, low, kHighRate, words).printed.find(warning), std::string::npos)
        << words[1];
  }
}

}  // namespace resampling_host
