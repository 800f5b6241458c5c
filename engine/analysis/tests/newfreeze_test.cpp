// The new freeze: the freeze-point reader (direct and file forms and their refusals), pass
// through without points, a freeze that holds one frame for its duration with frequencies drawn
// between recorded values, the one-frame delay after it, the natural end draining the queue and
// the simple end with its silent tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/analysis/tests/envelope_test_support.h"
#include "engine/analysis/zuzoror-newfreeze.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"

namespace {

using namespace trv_2_99_115;

constexpr double kNfRate = 44100.0;
constexpr double kNfHop = 256.0;

envelope_test::EnvelopeChain nfreezeChain(const std::string& text) {
  return envelope_test::EnvelopeChain(&new_newfreeze, 1024, 1024, kNfRate, [&](P_handle& h) {
    h.reader.dataCode = 0x400;
    h.reader.analysisMethod = "newfreeze";
    h.reader.newfreezeText = text;
  });
}

double nfSignal(double n) {
  const double t = n / kNfRate;
  return std::sin(2 * M_PI * (500.0 * t + 2000.0 * t * t)) + 0.05 * std::sin(n * n * 1e-3);
}

struct Points {
  std::vector<float> start, duration, stat;
  bool simpleEnd;
};

Points pointsOf(const NFreeze& f) {
  return {{f.startTimes.begin(), f.startTimes.end()},
          {f.durations.begin(), f.durations.end()},
          {f.statLens.begin(), f.statLens.end()},
          f.simpleEnd};
}

TEST(NewFreezePoints, DirectAndFileForms) {
  trv_test::PrintCapture capture;
  {
    auto chain = nfreezeChain("0.5,2,0.3,1.8,1,0.2,e");
    const Points p = pointsOf(chain.method<NFreeze>());
    EXPECT_EQ(p.start, (std::vector<float>{0.5f, 1.8f}));
    EXPECT_EQ(p.duration, (std::vector<float>{2.0f, 1.0f}));
    EXPECT_EQ(p.stat, (std::vector<float>{0.3f, 0.2f}));
    EXPECT_TRUE(p.simpleEnd);
  }
  {
    auto chain = nfreezeChain("1e3,2,0.1");
    const Points p = pointsOf(chain.method<NFreeze>());
    EXPECT_EQ(p.start, std::vector<float>{1000.0f});
    EXPECT_FALSE(p.simpleEnd);
  }
  EXPECT_TRUE(pointsOf(nfreezeChain("").method<NFreeze>()).start.empty());
  for (const char* bad : {"1,2", "1,2,e", "1,-2,0.1", "1, 2, 0.1"}) {
    EXPECT_THROW(nfreezeChain(bad), TRVError) << bad;
  }
  trv_test::TempDirectory dir;
  const std::string good = dir.path() + "/points.txt";
  std::ofstream(good) << "1 2 0.1\n3 1 0.1\ne\n";
  const Points p = pointsOf(nfreezeChain(good).method<NFreeze>());
  EXPECT_EQ(p.start, (std::vector<float>{1.0f, 3.0f}));
  EXPECT_EQ(p.stat, (std::vector<float>{0.1f, 0.1f}));
  EXPECT_TRUE(p.simpleEnd);
  const std::string commas = dir.path() + "/commas.txt";
  std::ofstream(commas) << "1,2,0.1\n";
  EXPECT_THROW(nfreezeChain(commas), TRVError);
}

// One host pass: a new input frame, then restarts while the method reports more output.
struct NfOutput {
  std::vector<float> data, freq;
  std::vector<std::int8_t> codes;  // peak-region codes, one per bin (none without them)
  double vTime;
  bool eof, zero;
};

std::vector<NfOutput> nfRun(envelope_test::EnvelopeChain& chain, int inputs, int flushes) {
  std::vector<NfOutput> outputs;
  const auto record = [&] {
    const DataFrame& o = chain.out();
    outputs.push_back({std::vector<float>(o.mBD.data(), o.mBD.data() + o.mBD.size()),
                       std::vector<float>(o.mFre.data(), o.mFre.data() + 513),
                       std::vector<std::int8_t>(o.mvPhSyncOffset.data(),
                                                o.mvPhSyncOffset.data() + o.mvPhSyncOffset.size()),
                       o.fhead.vSegEndTime, o.fhead.eof, o.mZeroFrame});
  };
  for (int i = 0; i < inputs + flushes; ++i) {
    const bool eof = i >= inputs;
    fft_test::fillFrame(*chain.input, 1024, kNfRate, kNfHop, static_cast<long>(i * kNfHop),
                        nfSignal);
    chain.input->fhead.frameStep = kNfHop;
    chain.input->fhead.vSegEndTime = chain.input->fhead.inSegEndTime;
    chain.input->fhead.eof = eof;
    chain.pre->run(true);
    int r = chain.host->run(true);
    while (true) {
      if (r == -1) return outputs;
      if (r == 0 || r == 2) record();
      // A frame carrying the end of data ends the stream downstream.
      if (!outputs.empty() && outputs.back().eof) return outputs;
      if (r != 2) break;
      r = chain.host->run(false);
    }
  }
  return outputs;
}

TEST(NewFreezeAnalysis, WithoutPointsFramesPassAndTheEndComes) {
  trv_test::PrintCapture capture;
  auto chain = nfreezeChain("");
  const std::vector<NfOutput> out = nfRun(chain, 8, 2);
  ASSERT_EQ(out.size(), 8u);
  for (std::size_t i = 1; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].vTime - out[i - 1].vTime, kNfHop / kNfRate, 1e-12);
  }
}

TEST(NewFreezeAnalysis, FreezeHoldsOneFrameForItsDuration) {
  trv_test::PrintCapture capture;
  const double start = 9.5 * kNfHop / kNfRate;  // reached by frame 10
  const double duration = 0.05;
  auto plainChain = nfreezeChain("");
  const std::vector<NfOutput> plain = nfRun(plainChain, 30, 0);
  auto chain = nfreezeChain(std::to_string(start) + "," + std::to_string(duration) + ",0.02");
  const std::vector<NfOutput> out = nfRun(chain, 30, 3);
  const int held = static_cast<int>(std::ceil(duration * kNfRate / kNfHop));  // 9 frames
  // Frames 0 .. 9 pass, frame 10 is held for `held` frames, then frames 10 .. 29 follow.
  ASSERT_EQ(out.size(), 30u + held);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i].data, plain[i].data) << i;
  for (int k = 0; k < held; ++k) {
    const NfOutput& f = out[10 + k];
    EXPECT_EQ(f.data, plain[10].data) << k;
    // Every drawn frequency lies between the values its bin took in the frames before.
    for (int b = 1; b < 512; ++b) {
      float lo = plain[0].freq[b], hi = lo;
      for (int i = 0; i <= 10; ++i) {
        lo = std::min(lo, plain[i].freq[b]);
        hi = std::max(hi, plain[i].freq[b]);
      }
      ASSERT_GE(f.freq[b], lo - 1e-3f) << k << " " << b;
      ASSERT_LE(f.freq[b], hi + 1e-3f) << k << " " << b;
    }
  }
  for (int i = 10; i < 30; ++i) EXPECT_EQ(out[held + i].data, plain[i].data) << i;
  // Each frame steps one hop on the output's time line, but the last held one, which steps what
  // is left of the duration: the hold adds the duration, to the sample.
  const double rest = std::nearbyint(duration * kNfRate) - (held - 1) * kNfHop;
  for (std::size_t i = 1; i < out.size(); ++i) {
    const double step = i == static_cast<std::size_t>(10 + held - 1) ? rest : kNfHop;
    EXPECT_NEAR(out[i].vTime - out[i - 1].vTime, step / kNfRate, 1e-9) << i;
  }
  EXPECT_NEAR(out.back().vTime - plain.back().vTime, std::nearbyint(duration * kNfRate) / kNfRate,
              1e-9);
}

TEST(NewFreezeAnalysis, SimpleEndStopsWithASilentTail) {
  trv_test::PrintCapture capture;
  const double start = 4.5 * kNfHop / kNfRate;  // reached by frame 5
  auto chain = nfreezeChain(std::to_string(start) + ",0.01,0.01,e");
  const std::vector<NfOutput> out = nfRun(chain, 30, 3);
  ASSERT_FALSE(out.empty());
  // After the freeze only silence, ending once the tail passes half a window (512 samples).
  std::size_t firstSilent = 0;
  while (firstSilent < out.size() && !out[firstSilent].zero) ++firstSilent;
  ASSERT_LT(firstSilent, out.size());
  EXPECT_LE(firstSilent, 5u + 2u + 1u);
  for (std::size_t i = firstSilent; i < out.size(); ++i) {
    EXPECT_TRUE(out[i].zero);
    for (float v : out[i].data) ASSERT_EQ(v, 0.0f);
  }
  EXPECT_TRUE(out.back().eof);
  EXPECT_EQ(out.size() - firstSilent, 3u);  // 256, 512 (still within), 768 samples: the end
}

// Amplitude/frequency/phase data: the ring takes each peak region's centre frequency for all
// its bins, and a freeze still draws between recorded values at the region centres; the other
// bins of a region keep the held frame's own frequencies.
TEST(NewFreezeAnalysis, FullPeakDataFreezes) {
  trv_test::PrintCapture capture;
  const double start = 9.5 * kNfHop / kNfRate;
  auto chain = envelope_test::EnvelopeChain(&new_newfreeze, 1024, 1024, kNfRate, [&](P_handle& h) {
    h.reader.dataCode = 0x800;
    h.reader.analysisMethod = "newfreeze";
    h.reader.newfreezeText = std::to_string(start) + ",0.02,0.02";
  });
  ASSERT_EQ(chain.method<NFreeze>().dataCode & 0x1f00, 0x800);
  const std::vector<NfOutput> out = nfRun(chain, 20, 0);
  const int held = static_cast<int>(std::ceil(0.02 * kNfRate / kNfHop));
  // The queued analysis of this data may deliver a frame late: find the held run.
  std::size_t first = 0;
  while (first + 1 < out.size() && out[first].data != out[first + 1].data) ++first;
  ASSERT_GE(out.size(), first + held);
  ASSERT_GT(first, 5u);
  const NFreeze& nf = chain.method<NFreeze>();
  ASSERT_GT(out.size(), first + held + 1);
  // The held frame itself, as it leaves the queue after the freeze.
  const NfOutput& own = out[first + held];
  const std::vector<std::int8_t>& codes = out[first].codes;
  ASSERT_TRUE(codes.empty() || codes.size() >= 512u);
  int centres = 0;
  for (int k = 0; k < held; ++k) {
    EXPECT_EQ(out[first + k].data, out[first].data) << k;
    EXPECT_EQ(out[first + k].codes, codes) << k;
    for (int b = 1; b < 512; ++b) {
      if (!codes.empty() && codes[b] != 0) {
        ASSERT_EQ(out[first + k].freq[b], own.freq[b]) << b;
        continue;
      }
      if (k == 0) ++centres;
      float lo = nf.freqTable(b, 0), hi = lo;
      for (int i = 0; i < nf.ringCount; ++i) {
        lo = std::min(lo, nf.freqTable(b, i));
        hi = std::max(hi, nf.freqTable(b, i));
      }
      ASSERT_GE(out[first + k].freq[b], lo - 1e-3f) << b;
      ASSERT_LE(out[first + k].freq[b], hi + 1e-3f) << b;
    }
  }
  EXPECT_GT(centres, 0);
  // The frozen frame leaves the queue once more after the freeze, as it was analysed; its
  // successor follows. The held copies show its amplitudes, and every bin of a peak region takes
  // the phase of the region's centre (the peak bin, the code's distance away).
  ASSERT_EQ(own.data.size(), out[first].data.size());
  for (std::size_t b = 1; 2 * b + 1 < own.data.size() && b < 512; ++b) {
    EXPECT_EQ(out[first].data[2 * b], own.data[2 * b]) << b;
    const int centre = static_cast<int>(b) + (codes.empty() ? 0 : codes[b]);
    ASSERT_GE(centre, 0);
    EXPECT_EQ(out[first].data[2 * b + 1], own.data[2 * static_cast<std::size_t>(centre) + 1]) << b;
  }
  EXPECT_NE(out[first + held + 1].data, out[first].data);
}

}  // namespace
