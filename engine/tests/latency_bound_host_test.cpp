// The delay bound a host sizes its buffers with, as the host measures the latency: for every kind
// of set-up, at the rates and channel counts hosts use, with and without transient detection,
// under stretches and transpositions, getMaxDelay is at least the silence a preroll puts ahead of
// the output, the largest getDelay of a stream fed in small blocks and, for an analysis, the time
// a record waits after its frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_handle.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "engine/tests/engine_host_support.h"
#include "tests/support/setup_records.h"

// A namespace of its own: the file is compiled in one unit with the other host tests.
namespace latency_bound_host {

using namespace trv_2_99_115;
using engine_host::errorText;

// A quarter of a second of a 220 Hz tone in every channel, with a burst of noise every tenth of
// a second (transients for the detections), interleaved.
std::vector<float> toneWithBursts(int channels, int rate) {
  const int frames = rate / 4;
  std::vector<float> s(static_cast<std::size_t>(frames) * channels);
  unsigned noise = 12345u;
  for (int i = 0; i < frames; ++i) {
    const bool burst = i % (rate / 10) < rate / 100;
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1103515245u + 12345u;
      const double n = burst ? 0.5 * ((noise >> 8) / 16777216.0 - 0.5) : 0.0;
      s[static_cast<std::size_t>(i) * channels + c] =
          static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * i / rate) + n);
    }
  }
  return s;
}

constexpr int kBlock = 32;  // frames per block: the measured lag is within a block of the truth

// What a stream through a handle shows of its latency.
struct Measured {
  long silence = 0;     // the preroll's silence (0 without a preroll)
  long largestLag = 0;  // the largest getDelay after a block
  long recordWait = 0;  // the longest a record waited after its time, in frames
  bool failed = false;
};

// Streams the tone through `h` in blocks, taking every output after each block.
template <class Record>
void stream(TRV_handleS* h, int channels, int rate, bool records, Measured& m) {
  const std::vector<float> in = toneWithBursts(channels, rate);
  const long frames = static_cast<long>(in.size()) / channels;
  std::vector<float> out(static_cast<std::size_t>(1 << 16) * channels);
  Record r[64];
  long fed = 0;
  for (long at = 0; at < frames; at += kBlock) {
    const int n = static_cast<int>(std::min<long>(kBlock, frames - at));
    if (process(h, in.data() + at * channels, n) < 0) {
      ADD_FAILURE() << errorText();
      m.failed = true;
      return;
    }
    fed += n;
    if (records) {
      int got;
      while ((got = getOutput(h, r, 64)) > 0) {
        for (int i = 0; i < got; ++i) {
          m.recordWait = std::max(m.recordWait, fed - std::lround(r[i].time * rate));
        }
      }
    } else {
      while (getOutput(h, out.data(), 1 << 16) > 0) {
      }
    }
    m.largestLag = std::max<long>(m.largestLag, getDelay(h));
  }
}

struct Row {
  std::string what;
  int rate;
  int channels;
  // The handle, with a preroll when asked (null when the set-up has none); with `cents` to set.
  std::function<TRV_handleS*(bool preroll)> make;
  bool prerolls = true;
  bool records = false;  // the handle delivers records (F0Info or TransientInfo)
  bool transients = false;
  double cents = 0.0;
  double stretch = 1.0;    // set before the bound is asked, as the stream's lowest
  bool sanitized = false;  // run under the sanitizers too: one row of each kind, whose others
                           // repeat its code paths at other rates and channel counts
};

TRV_handleS* cf(int channels, int rate, int processingRate, unsigned flags, int mode, bool pre) {
  const int window = 2048 * rate / 44100;
  return static_cast<TRV_handleS*>(trv_init_cf_transform(
      channels, window, 1, rate, processingRate, 1.0, 4.0, 512, flags | (pre ? 0x100u : 0u), mode));
}

// The set-ups transpose in the resampling domain (transposition mode 0), whose tables are quick
// to build; the spectral domain (mode 2) changes no term of the bound at 0 cents and has one row.
std::vector<Row> rows() {
  std::vector<Row> rows;
  for (const int rate : {8000, 44100, 96000}) {
    for (const bool td : {false, true}) {
      const unsigned flags = 0x2u | (td ? 0x4u : 0u);
      rows.push_back(
          {"cf_transform", rate, 1, [=](bool p) { return cf(1, rate, rate, flags, 0, p); }});
      rows.back().transients = td;
      rows.back().sanitized = rate == 44100 && td;
    }
  }
  rows.push_back({"cf_transform in the spectral domain", 8000, 1,
                  [](bool p) { return cf(1, 8000, 8000, 0x6u, 2, p); }});
  rows.back().transients = true;
  // Channels that decide their transients together.
  for (const int channels : {2, 8}) {
    rows.push_back({"cf_transform", 44100, channels,
                    [=](bool p) { return cf(channels, 44100, 44100, 0x6u, 0, p); }});
    rows.back().transients = true;
  }
  // A resampling front end to half the rate (the preroll's silence then counts at the
  // processing rate, below the bound in the host's frames).
  for (const int rate : {8000, 96000}) {
    for (const bool td : {false, true}) {
      const unsigned flags = 0x2u | (td ? 0x4u : 0u);
      rows.push_back({"cf_transform behind a front end", rate, 1,
                      [=](bool p) { return cf(1, rate, rate / 2, flags, 0, p); }});
      rows.back().transients = td;
      rows.back().sanitized = rate == 8000 && td;
    }
  }
  // The _sr form, its output at the input rate or resampled.
  rows.push_back({"cf_transform_sr", 16000, 2, [](bool p) {
                    return static_cast<TRV_handleS*>(trv_init_cf_transform_sr(
                        2, 743, 1, 16000, 16000, 1.0, 4.0, 512, 0x6u | (p ? 0x100u : 0u), 0, 1));
                  }});
  rows.back().transients = true;
  rows.back().sanitized = true;
  rows.push_back({"cf_transform_sr to 48 kHz", 44100, 1, [](bool p) {
                    return static_cast<TRV_handleS*>(trv_init_cf_transform_sr(
                        1, 2048, 1, 44100, 48000, 1.0, 4.0, 512, 0x2u | (p ? 0x100u : 0u), 0, 1));
                  }});
  // trv_init_transform: a hop that is not a whole number of samples (16 kHz), a long window,
  // transients on two channels, and a transposition down by resampling.
  for (const int rate : {16000, 96000}) {
    rows.push_back({"trv_init_transform", rate, 1, [=](bool p) {
                      return static_cast<TRV_handleS*>(trv_init_transform(
                          1, 2048 * rate / 44100, 1, rate, 0, 1.0, 4.0, 0, 512, 0, 0, p));
                    }});
    rows.back().sanitized = rate == 16000;
  }
  rows.push_back({"trv_init_transform", 44100, 2, [](bool p) {
                    return static_cast<TRV_handleS*>(
                        trv_init_transform(2, 2048, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 0, p));
                  }});
  rows.back().transients = true;
  rows.push_back({"trv_init_transform an octave down by resampling", 44100, 1, [](bool p) {
                    return static_cast<TRV_handleS*>(
                        trv_init_transform(1, 2048, 1, 44100, 0, 1.0, 4.0, 0, 512, 0, 0, p));
                  }});
  rows.back().cents = -1200.0;
  // Stretches below 1 lengthen the latency, by resampling up and down too, in the C set-ups and
  // the C++ one.
  const auto transform = [](int mode) {
    return [mode](bool p) {
      return static_cast<TRV_handleS*>(
          trv_init_transform(1, 1024, 1, 22050, 0, 1.0, 4.0, 0, 512, 0, mode, p));
    };
  };
  for (const auto& [stretch, cents] : {std::pair<double, double>{0.5, 0.0},
                                       {0.3, 700.0},
                                       {0.7, -700.0},
                                       {1.0, 700.0},
                                       {4.0, -1200.0}}) {
    rows.push_back({"trv_init_transform by resampling", 22050, 1, transform(0)});
    rows.back().stretch = stretch;
    rows.back().cents = cents;
  }
  rows.push_back(
      {"cf_transform", 22050, 1, [](bool p) { return cf(1, 22050, 22050, 0x6u, 2, p); }});
  rows.back().transients = true;
  rows.back().stretch = 0.5;
  for (const double stretch : {0.5, 0.7}) {
    rows.push_back({"vtrv_init_cf_transform", 22050, 1, [](bool p) {
                      return static_cast<TRV_handleS*>(vtrv_init_cf_transform(
                          1, 1024, 1, 22050, 1.0, 4.0, 512, 0x2u | (p ? 0x20u : 0u), 2));
                    }});
    rows.back().stretch = stretch;
  }
  rows.push_back({"init_cf_transform", 22050, 1, [](bool p) {
                    const OSControlParams os{4.0, 4.0, 4.0 * 4.0 / 3.0};
                    return init_cf_transform(1, 1024, 1, 22050, 22050, 1.0, os, 512,
                                             0x6 | (p ? 0x100 : 0), Transposition_Mode_E(0), false);
                  }});
  rows.back().transients = true;
  rows.back().stretch = 0.3;
  rows.back().cents = 700.0;
  // Analyses, whose records stand at their frames' times (at 96 kHz behind a front end).
  for (const int rate : {16000, 96000}) {
    rows.push_back({"initTransdetect", rate, 1, [=](bool) {
                      return initTransdetect(1, 2048 * rate / 44100, 0, rate, 4.0, 1.4, 2.5, 0.1,
                                             0.05, 0.0, 3000.0, 10, 5, 1, 0.0);
                    }});
    rows.back().prerolls = false;
    rows.back().records = true;
    rows.back().transients = true;
    rows.back().sanitized = rate == 16000;
    rows.push_back({"initF0Estimate", rate, 2, [=](bool) {
                      return initF0Estimate(2, 2048 * rate / 44100, 1, rate, 4.0, 2, 80.0, 800.0,
                                            4000.0, 50.0, 0.26, 0.14, 40.0);
                    }});
    rows.back().prerolls = false;
    rows.back().records = true;
  }
  rows.push_back({"initMultiZuzorors f0", 44100, 1, [](bool) {
                    const F0Params f0{50.0, 1000.0, 5000.0, 1.0, 0.0, 0.0, 0.0, 1, 1, false};
                    return initMultiZuzorors(trv_test::monoCommonParams(2048), 4.0, nullptr,
                                             nullptr, &f0, nullptr, nullptr, 0.0);
                  }});
  rows.back().prerolls = false;
  rows.back().records = true;
  rows.back().sanitized = true;
  return rows;
}

TEST(LatencyBoundHost, GetMaxDelayBoundsTheLatencyOfEverySetUp) {
  setquiet(1);
  for (const Row& row : rows()) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!row.sanitized) continue;
#endif
    SCOPED_TRACE(row.what + " at " + std::to_string(row.rate) + " Hz, " +
                 std::to_string(row.channels) + " channels" +
                 (row.transients ? ", transients" : "") + ", stretch " +
                 std::to_string(row.stretch) + ", " + std::to_string(row.cents) + " cents");
    Measured m;
    if (row.prerolls) {
      TRV_handleS* pre = row.make(true);
      ASSERT_NE(pre, nullptr) << errorText();
      m.silence = getOBufSize(pre);
      EXPECT_GT(m.silence, 0);
      deinit(pre);
    }
    TRV_handleS* h = row.make(false);
    ASSERT_NE(h, nullptr) << errorText();
    set_transpose(h, row.cents);
    if (row.stretch != 1.0) set_stretch(h, row.stretch);
    // Asked before the first block, with the stretch pending, as a host sizes its buffers.
    const int bound = getMaxDelay(h, row.cents);
    if (row.records && row.transients) {
      stream<TransientInfo>(h, row.channels, row.rate, true, m);
    } else {
      stream<F0Info>(h, row.channels, row.rate, row.records, m);
    }
    deinit(h);
    if (m.failed) continue;
    EXPECT_GE(bound, m.silence);
    EXPECT_GE(bound, m.largestLag);
    EXPECT_GE(bound, m.recordWait);
    if (row.records) {
      EXPECT_GT(m.recordWait, 0) << "no record came out";
    }
  }
}

// An engine instance of a command line: the bound of getCurrDelay, and of the silence a preroll
// of one frame takes, which trvinit reports as the latency; under a stretch or a transposition
// that the command line gives (the bound asked for its transposition, that of the silence for the
// lowest its resampler is made for), and with two inputs of
// which the second ends first, its end declared with an inFrames2 of -1.
TEST(LatencyBoundHost, GetMaxDelayOfAnEngineInstanceBoundsItsLatency) {
  struct Line {
    std::vector<std::string> words;  // after "-numC" "<channels>" "-R<rate>"
    int channels;
    int rate;
    double cents = 0.0;
    // Two inputs: the second's frames, a part of the first's; 0 for one input.
    double secondShare = 0.0;
  };
  const std::vector<Line> lines = {
      {{"-A", "-P1", "-D1", "-Z"}, 2, 44100},
      {{"-A", "-D1", "-trans", "0", "-transmo", "0", "-Z"}, 1, 22050},
      {{"-M1500", "-A", "-D1", "-synsub", "4", "-Z"}, 1, 32000},
      // Shape invariance reads half a window ahead, whatever the voicing setting.
      {{"-A", "-D1", "-shape", "1", "-Z"}, 1, 16000},
      {{"-A", "-D1", "-oversamp", "16", "-shape", "1", "-Vuf", "0.4", "-Z"}, 1, 16000},
      // Stretches below 1, a transposition upwards by resampling.
      {{"-A", "-D0.3", "-Z"}, 1, 22050},
      {{"-A", "-D0.5", "-P1", "-Z"}, 1, 22050},
      {{"-A", "-D0.7", "-trans", "-700", "-transmo", "1", "-Z"}, 1, 22050, -700.0},
      {{"-A", "-D1", "-trans", "700", "-transmo", "0", "-Z"}, 1, 11025, 700.0},
      {{"-A", "-D0.3", "-trans", "1200", "-transmo", "0", "-Z"}, 1, 11025, 1200.0},
      // Two inputs, the second ending first.
      {{"-imem", "-A", "-a", "-Gcross", "-X0.7", "-x0.5", "-P1", "-D0.5", "-Z"},
       1,
       22050,
       0.0,
       0.6},
      {{"-imem", "-A", "-a", "-Gadd", "-X0.7", "-x0.5", "-Z"}, 2, 24000, 0.0, 0.8},
  };
  for (const Line& line : lines) {
    std::vector<std::string> words = {"trv",
                                      "-Imem",
                                      "-nmt",
                                      "-quiet",
                                      "-numC",
                                      std::to_string(line.channels),
                                      "-R" + std::to_string(line.rate)};
    words.insert(words.end(), line.words.begin(), line.words.end());
    words.push_back("--");
    std::string name;
    for (const std::string& w : line.words) name += w + " ";
    SCOPED_TRACE(name);
    const std::vector<const char*> argv = engine_host::argvOf(words);
    P_handle* pre = nullptr;
    int latency = 0;
    ASSERT_FALSE(trvinit(static_cast<int>(argv.size()), argv.data(), &pre, 256, 1, &latency))
        << errorText();
    const int bound = getMaxDelay(pre, line.cents);
    // The preroll holds for every transposition the resampler is made for: from the lower of
    // the line's and -resM's (0 when not given) up, where a resampler transposes.
    EXPECT_GE(getMaxDelay(pre, std::min(line.cents, 0.0)), -latency);
    EXPECT_GT(-latency, 0);
    shutdown(pre);
    P_handle* h = nullptr;
    ASSERT_FALSE(trvinit(static_cast<int>(argv.size()), argv.data(), &h, 256, 0, nullptr));
    const int channels = line.channels;
    const std::vector<float> in = toneWithBursts(channels, line.rate);
    const std::size_t frames = in.size() / static_cast<std::size_t>(channels);
    const std::size_t second = static_cast<std::size_t>(line.secondShare * frames);
    std::vector<float> out(static_cast<std::size_t>(1 << 16) * channels);
    int largest = 0;
    for (std::size_t at = 0; at < frames; at += kBlock) {
      const int n = static_cast<int>(std::min<std::size_t>(kBlock, frames - at));
      const float* first = in.data() + at * channels;
      if (second > 0 && at < second) {
        // The second input: the same sound, cut short; its end declared once it is all given.
        const int n2 = static_cast<int>(std::min<std::size_t>(n, second - at));
        ASSERT_GE((process<const float, const float>(h, first, n, first, n2)), 0) << errorText();
        if (at + n2 >= second) {
          ASSERT_GE((process<const float, const float>(h, nullptr, 0, nullptr, -1)), 0)
              << errorText();
        }
      } else {
        ASSERT_GE((process<const float, const float>(h, first, n, nullptr, 0)), 0) << errorText();
      }
      int level = 0;
      while (getOutput(h, out.data(), 1 << 16, &level) > 0) {
      }
      largest = std::max(largest, getCurrDelay(h));
    }
    EXPECT_EQ(getMaxDelay(h, line.cents), bound);
    EXPECT_GE(bound, largest);
    shutdown(h);
  }
}

// A host that follows the header: it makes the handle with a preroll and, after each block it
// feeds, takes the output frames its input is due (the frames fed at the output rate). With the
// preroll's silence ahead it never runs dry, whatever its blocks, and, fed frame by frame, never
// holds more than a few frames it is not due yet: the silence is the latency. An impulse fed at
// a frame comes out the silence after its place at the output rate (the output after the silence
// is the handle's without a preroll, which stands at lag zero), and the delay bound, in the
// host's frames, holds the silence counted in them and every getDelay. Set-ups with a resampling
// front end, with an output rate of their own (-H in trvinit, the _sr form, trv_init_transform),
// transposing by resampling (trv_init_transpose, up and down), and plain ones.
struct PrerollRow {
  std::string what;
  int rate;        // the host's
  int outputRate;  // the output's
  int channels;
  double cents;  // the transposition the handle makes, for the bound
  std::function<void*(bool preroll)> make;
  bool sanitized = false;
  bool setAfter = false;  // the host sets `cents` with trv_set_transpose after the set-up
};

// What a stream of `frames` frames with an impulse at frame `at`, in blocks of `block`, shows.
struct HostView {
  long silence = 0;           // the output before the first block
  long startDelay = 0;        // getDelay before the first block
  double mostLacking = -1e9;  // the most frames due and not ready after a block
  double leastSpare = 1e9;    // the fewest frames ready and not due after a block
  long largestDelay = -1000000;
  long impulseAt = -1;  // the output frame of the impulse's peak
  float peak = 0.0f;    // that peak's magnitude in the first channel
};

HostView streamImpulse(void* h, int channels, double ratio, long frames, long at, int block) {
  HostView v;
  v.silence = trv_getOBufSize(h);
  v.startDelay = trv_getDelay(h);
  std::vector<float> in(static_cast<std::size_t>(block) * channels);
  std::vector<float> out(static_cast<std::size_t>(1 << 16) * channels);
  long fed = 0;
  long taken = 0;
  float peak = 0.0f;
  for (long first = 0; first < frames; first += block) {
    const int n = static_cast<int>(std::min<long>(block, frames - first));
    std::fill(in.begin(), in.end(), 0.0f);
    if (at >= first && at < first + n) {
      for (int c = 0; c < channels; ++c)
        in[static_cast<std::size_t>((at - first) * channels + c)] = 1;
    }
    if (trv_process_f(h, in.data(), n) < 0) {
      ADD_FAILURE() << errorText();
      return v;
    }
    fed += n;
    int got;
    while ((got = trv_getOutput_f(h, out.data(), 1 << 16)) > 0) {
      for (int i = 0; i < got; ++i) {
        const float x = std::fabs(out[static_cast<std::size_t>(i) * channels]);
        if (x > peak) {
          peak = x;
          v.impulseAt = taken + i;
        }
      }
      taken += got;
    }
    const double due = std::floor(static_cast<double>(fed) * ratio);
    v.mostLacking = std::max(v.mostLacking, due - taken);
    v.leastSpare = std::min(v.leastSpare, taken - due);
    v.largestDelay = std::max<long>(v.largestDelay, trv_getDelay(h));
  }
  v.peak = peak;
  return v;
}

std::vector<PrerollRow> prerollRows() {
  std::vector<PrerollRow> rows;
  rows.push_back(
      {"cf_transform_sr, output at a quarter of the rate", 44100, 11025, 1, 0.0, [](bool p) {
         return trv_init_cf_transform_sr(1, 1024, 1, 44100, 11025, 1.0, 4.0, 512,
                                         0x6u | (p ? 0x100u : 0u), 2, 1);
       }});
  rows.back().sanitized = true;
  rows.push_back(
      {"cf_transform_sr, output at three times the rate", 16000, 48000, 1, 0.0, [](bool p) {
         return trv_init_cf_transform_sr(1, 1024, 1, 16000, 48000, 1.0, 4.0, 512,
                                         0x6u | (p ? 0x100u : 0u), 2, 1);
       }});
  rows.push_back(
      {"cf_transform behind a front end to half the rate", 48000, 24000, 2, 0.0, [](bool p) {
         return trv_init_cf_transform(2, 2048, 1, 48000, 24000, 1.0, 4.0, 512,
                                      0x6u | (p ? 0x100u : 0u), 2);
       }});
  rows.back().sanitized = true;
  rows.push_back({"cf_transform_sr behind a front end to 16 kHz", 44100, 16000, 1, 0.0, [](bool p) {
                    return trv_init_cf_transform_sr(1, 1024, 1, 44100, 16000, 1.0, 4.0, 256,
                                                    0x6u | (p ? 0x100u : 0u), 2, 0);
                  }});
  rows.push_back({"trv_init_transpose 250 cents, 3 channels", 24000, 24000, 3, 250.0, [](bool p) {
                    return trv_init_transpose(3, 2048, 4096, 24000, 250.0, 4.0, 1, 512, 0, p);
                  }});
  rows.back().sanitized = true;
  rows.push_back({"trv_init_transpose -500 cents", 44100, 44100, 1, -500.0, [](bool p) {
                    return trv_init_transpose(1, 2048, 4096, 44100, -500.0, 4.0, 1, 512, 0, p);
                  }});
  rows.push_back({"trv_init_transform to half the rate", 44100, 22050, 1, 0.0, [](bool p) {
                    return trv_init_transform(1, 2048, 1, 44100, 22050, 1.0, 4.0, 1, 512, 0, 2, p);
                  }});
  rows.push_back({"trv_init_transform to 48 kHz by resampling", 22050, 48000, 1, 0.0, [](bool p) {
                    return trv_init_transform(1, 1024, 1, 22050, 48000, 1.0, 4.0, 1, 512, 0, 0, p);
                  }});
  rows.push_back({"trv_init_transform", 44100, 44100, 1, 0.0, [](bool p) {
                    return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, p);
                  }});
  // A transposition by resampling set after the set-up, down to the lowest the set-up prepared
  // its resampler for (resamplerValue): the preroll ran there.
  rows.push_back({"trv_init_transform by resampling, -500 cents set after the set-up", 22050, 22050,
                  1, -500.0, [](bool p) {
                    return trv_init_transform(1, 1024, 1, 22050, 0, -500.0, 4.0, 1, 256, 0, 0, p);
                  }});
  rows.back().setAfter = true;
  rows.back().sanitized = true;
  rows.push_back({"trv_init_transform automatic mode, -700 cents set after the set-up", 22050,
                  22050, 2, -700.0, [](bool p) {
                    return trv_init_transform(2, 1024, 1, 22050, 0, -700.0, 4.0, 1, 256, 0, 1, p);
                  }});
  rows.back().setAfter = true;
  return rows;
}

TEST(LatencyBoundHost, ThePrerollsSilenceIsTheLatencyAHostThatFollowsTheHeaderMeets) {
  setquiet(1);
  for (const PrerollRow& row : prerollRows()) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (!row.sanitized) continue;
#endif
    SCOPED_TRACE(row.what);
    const double ratio = static_cast<double>(row.outputRate) / row.rate;
    const long at = row.rate / 4;
    void* h = row.make(true);
    ASSERT_NE(h, nullptr) << errorText();
    if (row.setAfter) trv_set_transpose(h, row.cents);
    const int bound = trv_getMaxDelay(h, row.cents);
    // The stream runs on past the impulse for as long as the latency may hold it back, and a
    // window more, so that its peak comes out whatever the set-up's latency.
    const long frames = at + bound + 2048;
    // Frame by frame: never dry, and never more than a few frames spare.
    const HostView fine = streamImpulse(h, row.channels, ratio, frames, at, 1);
    trv_deinit(h);
    ASSERT_GT(fine.silence, 0);
    EXPECT_LE(fine.mostLacking, 0.0);
    EXPECT_LE(fine.leastSpare, 3.0);
    // The impulse comes out (not only the faint spread around it), the silence after its place.
    EXPECT_GT(fine.peak, 0.1f);
    EXPECT_NEAR(static_cast<double>(fine.impulseAt), fine.silence + at * ratio, 1.0);
    // getDelay starts at minus the silence in the host's frames; the bound holds it and every
    // getDelay of the stream.
    const double silenceInHostFrames = fine.silence / ratio;
    EXPECT_NEAR(static_cast<double>(-fine.startDelay), silenceInHostFrames, 1.0);
    EXPECT_GE(bound, silenceInHostFrames);
    EXPECT_GE(bound, fine.largestDelay);
    // In blocks of 733 frames too, the host never runs dry.
    h = row.make(true);
    ASSERT_NE(h, nullptr) << errorText();
    if (row.setAfter) trv_set_transpose(h, row.cents);
    const HostView coarse = streamImpulse(h, row.channels, ratio, frames, at, 733);
    trv_deinit(h);
    EXPECT_EQ(coarse.silence, fine.silence);
    EXPECT_LE(coarse.mostLacking, 0.0);
  }
}

// 1.3 s of a 700 Hz tone at 22.05 kHz under two bell-shaped swells (50 ms from the middle to
// the points of inflection), at 0.4 s and 0.8137 s: two places between the analysis frames.
constexpr double kSwellTimes[] = {0.4, 0.8137};

std::vector<float> swells() {
  std::vector<float> s(static_cast<std::size_t>(1.3 * 22050));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / 22050.0;
    double level = 0.0;
    for (const double at : kSwellTimes) level += std::exp(-0.5 * std::pow((t - at) / 0.05, 2.0));
    s[i] = static_cast<float>(0.5 * level * std::sin(2.0 * M_PI * 700.0 * t));
  }
  return s;
}

// Where the energy of `x` within 0.2 s of `at` seconds (plus `offset` frames) lies on average,
// in frames: the time of a swell, read the same way from the input and from an output.
double energyCentre(const std::vector<float>& x, double at, long offset) {
  const long from = std::lround((at - 0.2) * 22050) + offset;
  const long to = std::lround((at + 0.2) * 22050) + offset;
  double sum = 0.0;
  double weighted = 0.0;
  for (long i = std::max(from, 0L); i < std::min(to, static_cast<long>(x.size())); ++i) {
    const double v = x[static_cast<std::size_t>(i)];
    const double e = v * v;
    sum += e;
    weighted += e * static_cast<double>(i);
  }
  return sum > 0.0 ? weighted / sum : -1.0;
}

// The sound comes out where the input has it, the preroll's silence later, whatever the
// transposition and its mode: by resampling (mode 0, and 1 downwards), whose stretch in the phase
// vocoder the resampler reads back, in the spectral domain (mode 2, and 1 upwards), at constant
// transpositions set after the set-up and along curves, without transient preservation. Each
// swell's energy stands within a frame of the input's, the silence after it (at a hop of an
// eighth of a window: at a quarter, a fifth down ripples the level by some percent, which moves
// the energy's centre by a few frames). Along a curve the level under a swell drifts by some
// tenths of a percent with the transposition, which weighs the centre by up to a frame more.
TEST(LatencyBoundHost, ThePrerollsSilenceIsTheSoundsDelayInEveryTranspositionMode) {
  setquiet(1);
  const std::vector<float> in = swells();
  struct Row {
    int mode;
    double cents;               // set with trv_set_transpose after the set-up
    std::vector<double> curve;  // or a curve of these cents at 0, 0.5 and 1 s
    double lowest;              // the resampler's design: the lowest transposition or 1.0
  };
  std::vector<Row> rows;
  for (const int mode : {0, 1, 2}) {
    for (const double cents : {-1200.0, -500.0, 400.0, 1200.0}) {
      rows.push_back({mode, cents, {}, std::min(cents, 1.0)});
    }
  }
  rows.push_back({0, 0.0, {-1200.0, 1200.0, -500.0}, -1200.0});
  rows.push_back({1, 0.0, {-1200.0, -300.0, -900.0}, -1200.0});
  const double times[] = {0.0, 0.5, 1.0};
  for (const Row& row : rows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (row.cents != -500.0) continue;  // a row of each mode
#endif
    SCOPED_TRACE("mode " + std::to_string(row.mode) + ", " +
                 (row.curve.empty() ? std::to_string(row.cents) + " cents" : "a curve"));
    void* h = trv_init_transform(1, 1024, 1, 22050, 0, row.lowest, 8.0, 0, 256, 0, row.mode, 1);
    ASSERT_NE(h, nullptr) << errorText();
    if (row.curve.empty()) {
      trv_set_transpose(h, row.cents);
    } else {
      ASSERT_EQ(trv_setBPFEntries(h, 0, 0, 3, times, row.curve.data()), 1) << errorText();
    }
    const long silence = trv_getOBufSize(h);
    // The input, then silence until the output holds the input's length after the preroll's.
    std::vector<float> out;
    std::vector<float> block(1 << 16);
    const std::vector<float> zeros(733, 0.0f);
    for (std::size_t at = 0;
         out.size() < in.size() + static_cast<std::size_t>(silence) && at < 40 * in.size();
         at += 733) {
      const float* x = at < in.size() ? in.data() + at : zeros.data();
      const int n =
          at < in.size() ? static_cast<int>(std::min<std::size_t>(733, in.size() - at)) : 733;
      ASSERT_GE(trv_process_f(h, x, n), 0) << errorText();
      int got;
      while ((got = trv_getOutput_f(h, block.data(), 1 << 16)) > 0) {
        out.insert(out.end(), block.begin(), block.begin() + got);
      }
    }
    trv_deinit(h);
    ASSERT_GE(out.size(), in.size() + static_cast<std::size_t>(silence));
    for (const double at : kSwellTimes) {
      EXPECT_NEAR(energyCentre(out, at, silence) - static_cast<double>(silence),
                  energyCentre(in, at, 0), row.curve.empty() ? 1.0 : 2.0)
          << "the swell at " << at << " s";
    }
  }
}

// A tone of 1.2 s, mono, at 22.05 kHz, in which a transposition curve has time to move.
std::vector<float> longTone() {
  std::vector<float> s(static_cast<std::size_t>(1.2 * 22050));
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] =
        static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * static_cast<double>(i) / 22050.0));
  }
  return s;
}

// What a host that takes after each block the output frames its input is due saw.
struct DueView {
  long mostLacking = -1000000;  // the most frames due and not ready after a block
  long largestDelay = -1000000;
};

// Streams `in` in blocks of `block` through `feed`, taking what `take` gives after each block.
DueView streamDue(const std::vector<float>& in, int block,
                  const std::function<int(const float*, int)>& feed,
                  const std::function<int(float*, int)>& take, const std::function<int()>& delay) {
  DueView v;
  std::vector<float> out(1 << 16);
  long fed = 0;
  long taken = 0;
  for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(block)) {
    const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - at));
    if (feed(in.data() + at, n) < 0) {
      ADD_FAILURE() << errorText();
      return v;
    }
    fed += n;
    int got;
    while ((got = take(out.data(), 1 << 16)) > 0) taken += got;
    v.mostLacking = std::max(v.mostLacking, fed - taken);
    v.largestDelay = std::max(v.largestDelay, static_cast<long>(delay()));
  }
  return v;
}

// A prerolled handle whose resampler is made for transpositions down to -500 cents (by the
// set-up's resamplerValue, or by the -trans curve of a command line) and whose transposition
// moves within that range, set after the set-up, along a curve the host writes or along the
// command line's own curve: a host that takes after each block the frames its input is due
// never runs short, and the delay stays within the bound for -500 cents.
TEST(LatencyBoundHost, APrerollHoldsForEveryTranspositionTheResamplerIsMadeFor) {
  setquiet(1);
  const std::vector<float> in = longTone();
  struct SetUp {
    const char* what;
    int mode;
    unsigned char peakMode;
  };
  // A curve within the range: down to the lowest, up a fifth, down again.
  const double times[] = {0.0, 0.3, 0.6, 0.9};
  const double cents[] = {400.0, -500.0, 700.0, -500.0};
  for (const SetUp& u : {SetUp{"by resampling", 0, 1}, SetUp{"by resampling, peak mode 0", 0, 0},
                         SetUp{"automatic", 1, 1}}) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (u.mode != 0 || u.peakMode != 1) continue;
#endif
    for (const char* change : {"-500", "+400", "curve"}) {
      for (const int block : {733, 64}) {
        SCOPED_TRACE(std::string(u.what) + ", " + change + ", blocks of " + std::to_string(block));
        void* h =
            trv_init_transform(1, 1024, 1, 22050, 0, -500.0, 4.0, u.peakMode, 256, 0, u.mode, 1);
        ASSERT_NE(h, nullptr) << errorText();
        if (std::string(change) == "curve") {
          ASSERT_EQ(trv_setBPFEntries(h, 0, 0, 4, times, cents), 1) << errorText();
        } else {
          trv_set_transpose(h, std::stod(change));
        }
        const int bound = trv_getMaxDelay(h, -500.0);
        const DueView v = streamDue(
            in, block, [&](const float* x, int n) { return trv_process_f(h, x, n); },
            [&](float* o, int n) { return trv_getOutput_f(h, o, n); },
            [&] { return trv_getDelay(h); });
        trv_deinit(h);
        EXPECT_LE(v.mostLacking, 0);
        EXPECT_LE(v.largestDelay, bound);
      }
    }
  }
  // The command line's own curve, from -500 to +400 cents, and curves of a fifth that start
  // high (the preroll's first frames read the curve's start) or low; with and without the
  // transient preservation that holds a window more back.
  // A folder of this process's own, so that builds tested side by side share no file.
  const std::string dir = ::testing::TempDir() + "/latency_curves_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  struct Curve {
    const char* name;
    const char* points;
    double lowest;
  };
  for (const Curve& c : {Curve{"down_up", "0 -500\n0.5 400\n1.0 -500\n", -500.0},
                         Curve{"fifth_first", "0 700\n0.6 0\n1.2 700\n", 0.0},
                         Curve{"fifth_later", "0 0\n0.6 700\n1.2 0\n", 0.0}}) {
    const std::string file = dir + "/" + c.name + ".txt";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(c.points, f);
    fclose(f);
    for (const bool transients : {true, false}) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      if (!transients) continue;
#endif
      std::vector<std::string> words = {"trv", "-Imem",    "-nmt", "-quiet", "-numC",
                                        "1",   "-R22050",  "-A",   "-M1024", "-trans",
                                        file,  "-transmo", "0"};
      if (transients) words.push_back("-P1");
      words.push_back("-Z");
      words.push_back("--");
      const std::vector<const char*> argv = engine_host::argvOf(words);
      for (const int block : {733, 64}) {
        SCOPED_TRACE(std::string(c.name) + (transients ? " -P1" : "") + ", blocks of " +
                     std::to_string(block));
        P_handle* h = nullptr;
        ASSERT_FALSE(trvinit(static_cast<int>(argv.size()), argv.data(), &h, 256, 1, nullptr))
            << errorText();
        const int bound = getMaxDelay(h, c.lowest);
        const DueView v = streamDue(
            in, block,
            [&](const float* x, int n) {
              return process<const float, const float>(h, x, n, nullptr, 0);
            },
            [&](float* o, int n) { return getOutput(h, o, n, static_cast<int*>(nullptr)); },
            [&] { return getCurrDelay(h); });
        shutdown(h);
        EXPECT_LE(v.mostLacking, 0);
        EXPECT_LE(v.largestDelay, bound);
      }
    }
  }
  std::filesystem::remove_all(dir);
}

// The frames the handle asks for before its next pass come to the frame, through a resampling
// front end too: after feeding r - 1 of the r frames it asks for it asks for 1, and the r-th
// runs the pass (the next count is a new one).
TEST(LatencyBoundHost, GetRequiredSampleFramesCountsDownToOne) {
  setquiet(1);
  struct Case {
    const char* what;
    int channels;
    std::function<void*()> make;
  };
  const Case cases[] = {
      {"cf_transform_sr behind a front end to 16 kHz", 1,
       [] {
         return trv_init_cf_transform_sr(1, 1024, 1, 44100, 16000, 1.0, 4.0, 256, 0x106u, 2, 0);
       }},
      {"cf_transform behind a front end to half the rate", 2,
       [] { return trv_init_cf_transform(2, 2048, 1, 48000, 24000, 1.0, 4.0, 512, 0x6u, 2); }},
      {"cf_transform behind a front end up to 44.1 kHz", 1,
       [] { return trv_init_cf_transform(1, 1024, 1, 22050, 44100, 1.0, 4.0, 512, 0x2u, 0); }},
      {"initTransdetect at 96 kHz behind a front end", 1,
       [] {
         return static_cast<void*>(initTransdetect(1, 4458, 0, 96000, 4.0, 1.4, 2.5, 0.1, 0.05, 0.0,
                                                   3000.0, 10, 5, 1, 0.0));
       }},
      {"trv_init_transform", 1,
       [] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 0, 512, 0, 2, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* h = c.make();
    ASSERT_NE(h, nullptr) << errorText();
    std::vector<float> in(static_cast<std::size_t>(1 << 14) * c.channels, 0.0f);
    std::vector<float> out(static_cast<std::size_t>(1 << 16) * c.channels);
    int countedDown = 0;
    int cycles = 0;
    for (; cycles < 200; ++cycles) {
      const int r = trv_getRequiredSampleFrames(h, 0);
      ASSERT_GT(r, 0) << errorText();
      ASSERT_LT(r, 1 << 14);
      if (r > 1) {
        ASSERT_GE(trv_process_f(h, in.data(), r - 1), 0) << errorText();
      }
      while (trv_getOutput_f(h, out.data(), 1 << 16) > 0) {
      }
      countedDown += trv_getRequiredSampleFrames(h, 0) == 1;
      ASSERT_GE(trv_process_f(h, in.data(), 1), 0) << errorText();
      while (trv_getOutput_f(h, out.data(), 1 << 16) > 0) {
      }
    }
    trv_deinit(h);
    EXPECT_EQ(countedDown, cycles);
  }
}

// The text of the comments of the C header as it is installed, the lines joined by blanks.
std::string cApiHeaderText() {
  std::ifstream in(TRV_C_API_HEADER);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const std::size_t star = line.find_first_not_of(' ');
    if (star == std::string::npos || line[star] != '*') continue;
    const std::size_t words = line.find_first_not_of(' ', star + 1);
    if (words != std::string::npos) text += line.substr(words) + " ";
  }
  return text;
}

// The preroll figures trv_c_api.h gives for trv_init_transform at 44.1 kHz, unstretched, read from
// the header itself: the silence each handle prerolls is the one its host reads there.
TEST(LatencyBoundHost, ThePrerollFiguresOfTheHeaderAreTheMeasuredOnes) {
  setquiet(1);
  const std::string text = cApiHeaderText();
  const std::regex sentence(
      "At 44\\.1 kHz, unstretched, with an oversampling of 4: ([0-9]+) frames at a ([0-9]+) window "
      "with peakMode 1, ([0-9]+) with 0; ([0-9]+) and ([0-9]+) at ([0-9]+)\\.");
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(text, figures, sentence))
      << "trv_c_api.h no longer gives trv_init_transform's prerolls as this test reads them";
  struct Figure {
    int window;
    int peakMode;
    int silence;
  };
  const auto number = [&figures](int k) { return std::stoi(figures[k].str()); };
  for (const Figure f : {Figure{number(2), 1, number(1)}, Figure{number(2), 0, number(3)},
                         Figure{number(6), 1, number(4)}, Figure{number(6), 0, number(5)}}) {
    void* h = trv_init_transform(1, f.window, 1, 44100, 0, 1.0, 4.0,
                                 static_cast<unsigned char>(f.peakMode), 512, 0, 2, 1);
    ASSERT_NE(h, nullptr) << errorText();
    EXPECT_EQ(trv_getOBufSize(h), f.silence) << f.window << " P" << f.peakMode;
    EXPECT_LE(f.silence, trv_getMaxDelay(h, 0.0) + 10);
    trv_deinit(h);
  }
}

}  // namespace latency_bound_host
