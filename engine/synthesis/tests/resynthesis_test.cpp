// Analysis frames of a known signal, made in the test, through the synthesis module into a sink:
// the overlap-add normalised by the summed squared windows gives the signal back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/trv_error.h"
#include "engine/synthesis/tests/synth_rig.h"

namespace {

using namespace synth_test;

struct Road {
  const char* name;
  int code;
  bool sse;
  bool twoTimes;
  int w;
  int nfft;
  int hop;
  int synSub;
};

class Resynthesis : public ::testing::TestWithParam<Road> {};

std::vector<float> resynthesise(const Road& road, int frames, FrameMaker& fm, double sr) {
  Rig rig(road.w, road.nfft, sr);
  rig.handle->sseSimple = road.sse;
  rig.handle->synthesis.synSub = road.synSub;
  // The module copies its settings when it is made: make it again with these.
  rig.module = ModuleRef(new_synthetiseur(rig.handle.get(), 0));
  rig.connect();
  fm.w = road.w;
  fm.nfft = road.nfft;
  fm.hop = road.hop;
  fm.sr = sr;
  const auto& win = rig.handle->windows[0][0].win;
  fm.window.assign(win.elbegin(), win.elend());
  for (int k = 0; k < frames; ++k) {
    fm.fill(*rig.source, k, road.code, road.twoTimes);
    EXPECT_NE(rig.pass(), 4) << k;
  }
  rig.finish();
  return rig.sink;
}

TEST_P(Resynthesis, ReconstructsTheSignal) {
  const Road road = GetParam();
  const double sr = 8000.0;
  const int frames = 120;
  FrameMaker fm;
  fm.pad = 2048;
  fm.x = testSignal(frames * road.hop, fm.pad, sr);
  const auto out = resynthesise(road, frames, fm, sr);
  // The output runs from the first frame's centre to the last one's.
  const long long want = static_cast<long long>(frames - 1) * road.hop;
  EXPECT_LE(std::llabs(static_cast<long long>(out.size()) - want), road.hop) << out.size();
  for (std::size_t n = 0; n < out.size(); ++n) ASSERT_TRUE(std::isfinite(out[n])) << n;
  const double snr = snrDb(out, fm, 0, out.size());
  EXPECT_GE(snr, 100.0);
  std::printf("%s: %zu samples, SNR %.1f dB\n", road.name, out.size(), snr);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Resynthesis,
    ::testing::Values(Road{"complex", 256, false, false, 256, 256, 64, 0},
                      Road{"complex_sse", 256, true, false, 256, 256, 64, 0},
                      Road{"complex_odd_window_zero_padded", 256, false, false, 301, 512, 75, 0},
                      Road{"ampphase", 512, false, false, 256, 256, 64, 0},
                      Road{"ampphase_sse", 512, true, false, 256, 512, 64, 0},
                      Road{"ampphase_two_times", 512, false, true, 256, 256, 64, 0},
                      Road{"complex_two_times_synsub", 256, false, true, 256, 256, 64, 3},
                      Road{"complex_hop_near_half_window", 256, true, false, 200, 256, 99, 0}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// The four-wide kernels against the scalar ones over a whole run.
TEST(Resynthesis, FourWideAgainstScalarOverAWholeRun) {
  const double sr = 8000.0;
  const int frames = 80;
  FrameMaker fm;
  fm.pad = 2048;
  fm.x = testSignal(frames * 64, fm.pad, sr);
  const Road scalar{"s", 512, false, false, 256, 512, 64, 0};
  Road vector = scalar;
  vector.sse = true;
  const auto a = resynthesise(scalar, frames, fm, sr);
  const auto b = resynthesise(vector, frames, fm, sr);
  ASSERT_EQ(a.size(), b.size());
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t n = 0; n < a.size(); ++n) {
    signal += static_cast<double>(a[n]) * a[n];
    noise += (static_cast<double>(a[n]) - b[n]) * (static_cast<double>(a[n]) - b[n]);
  }
  EXPECT_GE(10.0 * std::log10(signal / noise), 100.0);
}

// A hop of at least the window leaves gaps between the windows: the insertion refuses it, as a
// parameter error when the synthesis is locked and an internal error when it is unlocked.
TEST(Resynthesis, HopOfAtLeastTheWindowIsRefused) {
  for (const bool unlocked : {false, true}) {
    const double sr = 8000.0;
    Rig rig(128, 256, sr);
    rig.handle->reader.mlUnlock = unlocked;
    rig.module = ModuleRef(new_synthetiseur(rig.handle.get(), 0));
    rig.connect();
    FrameMaker fm;
    fm.pad = 512;
    fm.x = testSignal(2048, fm.pad, sr);
    fm.w = 128;
    fm.nfft = 256;
    fm.hop = 128;
    fm.sr = sr;
    fm.window.assign(128, 1.0f);
    fm.fill(*rig.source, 0, 256);
    EXPECT_EQ(rig.pass(), 0);
    fm.fill(*rig.source, 1, 256);
    try {
      rig.pass();
      FAIL() << "no error";
    } catch (const ParameterError& e) {
      EXPECT_FALSE(unlocked);
      EXPECT_NE(std::string(e.what()).find("<nosynwinoverlap 128 128>"), std::string::npos)
          << e.what();
    } catch (const InternalError& e) {
      EXPECT_TRUE(unlocked);
      EXPECT_NE(std::string(e.what()).find("<nosynwinoverlap_unlocked 128 128>"), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace

namespace {

// Two channels of amplitude/frequency/phase frames with inter-channel synchronisation: each
// module leaves its newest frame pending and asks to be called again (4), the last channel's
// module completes both, and the next pass writes the blocks. Channel 1's bin frequencies are
// 7 Hz off, so its own phase advance drifts; it follows channel 0 in every synchronised bin, whose
// phases therefore stay channel 0's, while the bins above drift.
TEST(Resynthesis, InterChannelPassesGiveEqualChannels) {
  const double sr = 8000.0;
  const int w = 256;
  const int nfft = 256;
  const int hop = 64;
  const int bins = nfft / 2 + 1;
  auto h = makeHandle(w, sr, 2);
  h->reader.icps = 1000.0;
  P_handle& handle = *h;
  Rig rig0(w, nfft, sr, 2, 0, std::move(h));
  ModuleRef m1(new_synthetiseur(&handle, 1));
  DataFrame source1(nfft + 2, 2048, true);
  source1.fhead.sampleRate = sr;
  rig0.source->mCode = 2048;
  rig0.connect();
  m1->connect(&source1);
  const int icpsBins = rig0.synth().mIcpsNumBins;
  ASSERT_EQ(icpsBins, 33);
  FrameMaker fm;
  fm.pad = 2048;
  fm.x = testSignal(40 * hop, fm.pad, sr);
  fm.w = w;
  fm.nfft = nfft;
  fm.hop = hop;
  fm.sr = sr;
  const auto& win = handle.windows[0][0].win;
  fm.window.assign(win.elbegin(), win.elend());
  std::vector<float> sink1;
  auto collect1 = [&](int r) {
    if (r != 0 && r != 2) return;
    const DataFrame& out = *m1->mOutput;
    sink1.insert(sink1.end(), out.mBD.elbegin(), out.mBD.elbegin() + out.mBD.size());
  };
  for (int k = 0; k < 40; ++k) {
    for (DataFrame* f : {rig0.source.get(), &source1}) {
      fm.fill(*f, k, 512);
      f->mCode = 2048;
      f->mFre.resize(bins);
      const float offset = f == &source1 ? 7.0f : 0.0f;
      for (int b = 0; b < bins; ++b) f->mFre[b] = static_cast<float>(b * sr / nfft) + offset;
      f->mvPhSyncOffset.resize(icpsBins);
      f->mvPhSyncChanOffset.resize(icpsBins);
    }
    for (int b = 0; b < icpsBins; ++b) source1.mvPhSyncChanOffset[b] = -1;
    int r0 = rig0.module->run(true);
    int r1 = m1->run(true);
    if (k == 0) {
      // The first frame primes both modules; the last one completes the pending frames.
      EXPECT_EQ(r0, 0);
      EXPECT_EQ(r1, 0);
      EXPECT_EQ(rig0.synth().mFrameQueue.back()->mCode, 4096);
      continue;
    }
    ASSERT_EQ(r0, 4) << k;
    ASSERT_EQ(r1, 4) << k;
    EXPECT_EQ(rig0.synth().mFrameQueue.back()->mCode, 4096) << k;
    const auto& p0 = rig0.synth().mvSynPha;
    const auto& p1 = static_cast<Module_Synthese&>(*m1).mvSynPha;
    for (int b = 1; b < icpsBins; ++b) {
      EXPECT_NEAR(std::remainder(p1[b] - p0[b], 2 * kPi), 0.0, 2e-6) << k << " bin " << b;
    }
    int drifting = 0;
    for (int b = icpsBins; b < bins - 1; ++b) drifting += std::fabs(p1[b] - p0[b]) > 1e-3 ? 1 : 0;
    if (k > 1) {
      EXPECT_GT(drifting, (bins - icpsBins) / 2) << k;
    }
    do {
      r0 = rig0.module->run(false);
      rig0.collect(r0);
      r1 = m1->run(false);
      collect1(r1);
    } while (r0 == 2 || r1 == 2);
  }
  ASSERT_GT(rig0.sink.size(), 1500u);
  ASSERT_EQ(rig0.sink.size(), sink1.size());
  for (std::size_t n = 0; n < sink1.size(); ++n) {
    ASSERT_TRUE(std::isfinite(sink1[n])) << n;
    ASSERT_TRUE(std::isfinite(rig0.sink[n])) << n;
  }
  m1.reset();
}

}  // namespace

namespace {

// Frames whose window length changes along the stream take their entries of a window table of
// several lengths; the normalisation by the summed squared windows still gives the signal back.
TEST(Resynthesis, WindowLengthsChangingAlongTheStream) {
  const double sr = 8000.0;
  auto h = makeHandle(256, sr);
  BPF& curve = (*h->bpfSet.table)[eWindowSize];
  curve.clear();
  curve.push_back({0.0, 256 / sr});
  curve.push_back({1.0, 160 / sr});
  h->numWindowSizes[0] = 3;
  Rig rig(256, 256, sr, 1, 0, std::move(h));
  rig.connect();
  const auto& sizes = rig.handle->windowSizes[0];
  ASSERT_GE(sizes.size(), 3u);
  FrameMaker fm;
  fm.pad = 2048;
  const int hop = 40;
  const int frames = 100;
  fm.x = testSignal(frames * hop, fm.pad, sr);
  fm.nfft = 256;
  fm.hop = hop;
  fm.sr = sr;
  for (int k = 0; k < frames; ++k) {
    // Longest window first, then each shorter entry in turn, then back.
    const std::size_t entry = static_cast<std::size_t>((k / 10) % sizes.size());
    fm.w = sizes[sizes.size() - 1 - entry];
    const auto& win = rig.handle->windows[0][sizes.size() - 1 - entry].win;
    fm.window.assign(win.elbegin(), win.elend());
    fm.fill(*rig.source, k, 512);
    rig.pass();
  }
  rig.finish();
  EXPECT_LE(std::llabs(static_cast<long long>(rig.sink.size()) - (frames - 1) * hop), hop);
  EXPECT_GE(snrDb(rig.sink, fm, 0, rig.sink.size()), 100.0);
}

}  // namespace
