// The intra-channel phase synchronisation of the analysis: the steady-frame worker on frames
// built by hand (reference choice, the frequency and amplitude tests of the walks, their
// tolerances), and the pass on the frames of an analysed tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/ana_frame.h"
#include "engine/util/spectral_extrema.h"

namespace {

using namespace trv_2_99_115;

// An analysis of FFT size N behind its host, with windows of W samples, at `rate`.
struct SyncChain {
  std::unique_ptr<P_handle> handle;
  std::unique_ptr<DataFrame> input;
  std::unique_ptr<Module> pre;
  std::unique_ptr<Module> host;
  int W;
  double rate;

  SyncChain(int W_, int N, double rate_, int dataCode) : W(W_), rate(rate_) {
    fft_test::loadFftTestMessages();
    handle = fft_test::makeHandle(W, rate);
    handle->analysis[0].fftSizeArg = N;
    handle->reader.dataCode = dataCode;
    input = std::make_unique<DataFrame>(W, 0x1000, true);
    input->fhead.sampleRate = rate;
    pre.reset(new_fft_preprocessor(handle.get(), 0, 0, &handle->analysis[0], false));
    host.reset(new_fft(&handle->analysis[0], handle.get(), 0, 0));
    pre->connect(input.get());
    host->connect(pre->mOutput);
  }
  Fft& fft() const {
    return *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host.get())->method);
  }
  AnaFrame& out() const { return *static_cast<AnaFrame*>(host->mOutput); }
  int pass(int index, double hop, const std::function<double(double)>& x) {
    fft_test::fillFrame(*input, W, rate, hop, static_cast<long>(index * hop), x);
    EXPECT_EQ(pre->run(true), 0);
    int r = host->run(true);
    if (r == 2 || r == 4) r = host->run(false);
    return r;
  }
};

// A hand-made frame of N/2 + 1 bins: every bin at amplitude 1 and measured at 9 kHz (so that
// no bin below is stationary and none passes a frequency test), one peak owning bins lo .. hi.
std::unique_ptr<AnaFrame> handFrame(int N, double binHz, int peak, int lo, int hi) {
  auto f = std::make_unique<AnaFrame>(N + 2, 0x800, false);
  f->resize(N + 2, true);
  const int bins = N / 2 + 1;
  f->mFre.resize(bins);
  for (int k = 0; k < bins; ++k) {
    f->mAmp[k] = 1.0f;
    f->mFre[k] = static_cast<float>(900.0 * binHz);
  }
  f->mvMaxPos.resize(1);
  f->mvMaxPos[0] = peak;
  f->mvMinPosAdj.resize(2);
  f->mvMinPosAdj[0] = lo;
  f->mvMinPosAdj[1] = hi + 1;
  f->mvPhSyncOffset.resize(bins);
  f->fhead.extInfo.windowSize = N / 2;
  return f;
}

kelvo::KelvoVectorDC<float> binDistances(const AnaFrame& f, int N, double rate) {
  kelvo::KelvoVectorDC<float> d;
  d.resize(f.mFre.size());
  for (int k = 0; k < d.size(); ++k) {
    d[k] = std::fabs(static_cast<float>(N / rate) * f.mFre[k] - static_cast<float>(k));
  }
  return d;
}

// -ps_fac 0.5, N / W = 2, main lobe B = 8 bins, bin width 10 Hz: S = 1.5 bins, frequency
// limit 3, scale 0.2 per Hz. Reference at bin 100 (1000 Hz, not a sinusoid); its left neighbour
// at 997 Hz is tied; the bin two to the left is tied exactly when it lies strictly between
// 990 and 1015 Hz, and the walk stops at the first bin that is not tied.
TEST(PhaseSyncSteady, FrequencyWalkAroundTheReference) {
  const int N = 1024;
  const double rate = 10240.0;
  SyncChain chain(512, N, rate, 0x800);
  Fft& fft = chain.fft();
  fft.mMainLobeBins = 8.0f;
  fft.mPsFac = 0.5f;
  chain.handle->minWindowSize[0] = chain.handle->maxWindowSize[0] = 512;
  struct Case {
    float f98;
    bool tied;
  } cases[] = {{990.5f, true},   {989.5f, false}, {1014.9f, true},
               {1015.1f, false}, {990.0f, false}, {1015.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f98);
    auto f = handFrame(N, 10.0, 100, 90, 110);
    f->mFre[100] = 1000.0f;
    f->mAmp[100] = 2.0f;
    f->mFre[99] = 997.0f;
    f->mFre[98] = c.f98;
    f->mFre[97] = 1000.0f;  // would pass, but the walk has stopped when 98 fails
    f->mFre[101] = 5000.0f;
    fft.syncPhasePeaks(*f, 0.0f, binDistances(*f, N, rate));
    const auto& off = f->mvPhSyncOffset;
    EXPECT_EQ(off[100], 0);
    EXPECT_EQ(off[99], 1);
    EXPECT_EQ(off[98], c.tied ? 2 : 0);
    EXPECT_EQ(off[97], c.tied ? 3 : 0);
    EXPECT_EQ(off[101], 0);
    EXPECT_EQ(off[96], 0);
  }
}

// The reference is the loudest stationary interior bin (the lower on equal amplitudes, never
// one of amplitude 0); a sinusoid ties the bins above its amplitude floor whatever their
// frequency; a region of fewer than three bins keeps its centre bin.
TEST(PhaseSyncSteady, ReferenceChoiceAndTheAmplitudeFloor) {
  const int N = 1024;
  const double rate = 10240.0;
  SyncChain chain(512, N, rate, 0x800);
  Fft& fft = chain.fft();
  fft.mMainLobeBins = 8.0f;
  fft.mPsFac = 0.5f;
  chain.handle->minWindowSize[0] = chain.handle->maxWindowSize[0] = 512;

  // Two stationary bins 103 and 106 (d = 0), equal amplitudes: 103 is the reference.
  auto f = handFrame(N, 10.0, 104, 100, 110);
  f->mFre[103] = 1030.0f;
  f->mFre[106] = 1060.0f;
  f->mAmp[103] = f->mAmp[106] = 3.0f;
  fft.syncPhasePeaks(*f, 0.0f, binDistances(*f, N, rate));
  EXPECT_EQ(f->mvPhSyncOffset[103], 0);
  // 106 is louder: it becomes the reference, and 103 (frequency far from 1060 Hz) stays free.
  f = handFrame(N, 10.0, 104, 100, 110);
  f->mFre[103] = 1030.0f;
  f->mFre[106] = 1060.0f;
  f->mAmp[103] = 3.0f;
  f->mAmp[106] = 4.0f;
  fft.syncPhasePeaks(*f, 0.0f, binDistances(*f, N, rate));
  EXPECT_EQ(f->mvPhSyncOffset[106], 0);
  EXPECT_EQ(f->mvPhSyncOffset[103], 0);
  // A stationary bin of amplitude 0 is never chosen: the peak's centre bin is.
  f = handFrame(N, 10.0, 104, 100, 110);
  f->mFre[106] = 1060.0f;
  f->mAmp[106] = 0.0f;
  fft.syncPhasePeaks(*f, 0.0f, binDistances(*f, N, rate));
  EXPECT_EQ(f->mvPhSyncOffset[104], 0);
  // A sinusoid: bins above the floor m + 0.1 (amp[r] - m) are tied although their frequencies
  // are far off; the first bin below it stops the walk.
  f = handFrame(N, 10.0, 105, 100, 110);
  f->mFre[105] = 1050.0f;
  f->mvIsSin.resize(N / 2 + 1);
  f->mvIsSin[105] = 63;
  const float amps[] = {1, 1, 1, 1.2f, 5, 10, 5, 2.5f, 1.5f, 1.8f, 1};  // bins 100 .. 110
  for (int k = 100; k <= 110; ++k) f->mAmp[k] = amps[k - 100];
  fft.syncPhasePeaks(*f, 0.0f, binDistances(*f, N, rate));
  // floor = 1 + 0.9 = 1.9
  const int want[] = {0, 0, 0, 0, 1, 0, -1, -2, 0, 0, 0};
  for (int k = 100; k <= 110; ++k) EXPECT_EQ(f->mvPhSyncOffset[k], want[k - 100]) << k;
  // Two bins: no interior candidate, the centre bin is the reference, the other bin is tied by
  // frequency when it lies near the reference.
  f = handFrame(N, 10.0, 50, 50, 51);
  f->mFre[50] = 500.0f;
  f->mFre[51] = 502.0f;
  fft.syncPhasePeaks(*f, 0.0f, binDistances(*f, N, rate));
  EXPECT_EQ(f->mvPhSyncOffset[50], 0);
  EXPECT_EQ(f->mvPhSyncOffset[51], -1);
}

// The steady frames whose vectors all cover the spectrum take a path of their own; a zero-bin
// flag vector of one entry (flagging nothing) sends the same frame through the general region
// loop. Both give the same offsets on random frames: noise-like peaks, tonal peaks with bins
// near their centres, sinusoid marks, wide regions and references at the ends of regions.
TEST(PhaseSyncSteady, TheSteadyPathGivesTheGeneralLoopsOffsets) {
  const int N = 1024;
  const double rate = 10240.0;
  const int bins = N / 2 + 1;
  SyncChain chain(512, N, rate, 0x800);
  Fft& fft = chain.fft();
  fft.mMainLobeBins = 8.0f;
  fft.mPsFac = 0.5f;
  chain.handle->minWindowSize[0] = chain.handle->maxWindowSize[0] = 512;
  std::mt19937 random(29);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  int tied = 0;
  for (int trial = 0; trial < 60; ++trial) {
    auto f = handFrame(N, 10.0, 1, 0, 1);
    const bool tonal = trial % 2 == 0;
    for (int k = 0; k < bins; ++k) {
      f->mAmp[k] = tonal ? 0.1f + std::fabs(std::sin(0.21f * k)) * u(random) : u(random);
      // Measured frequencies within a bin or two of the centre (10 Hz per bin), some exact.
      const float offset = trial % 3 == 0 ? 0.0f : (u(random) - 0.5f) * (tonal ? 1.0f : 4.0f);
      f->mFre[k] = static_cast<float>(10.0 * k) + 10.0f * offset;
    }
    if (trial % 4 == 1) {
      f->mvIsSin.resize(bins);
      for (int k = 0; k < bins; ++k) f->mvIsSin[k] = u(random) < 0.3f ? 63 : 0;
    }
    updateMinMax(f->mAmp, f->mvMinPos, f->mvMaxPos);
    f->mvMinPosAdj = f->mvMinPos;
    const auto dist = binDistances(*f, N, rate);
    auto g = std::make_unique<AnaFrame>(*f);
    fft.mvPeakBinFlags.resize(0);
    fft.syncPhasePeaks(*f, 0.0f, dist);
    fft.mvPeakBinFlags.resize(1);
    fft.mvPeakBinFlags[0] = 0;
    fft.syncPhasePeaks(*g, 0.0f, dist);
    EXPECT_EQ(fft.mvPeakBinFlags.size(), 0);  // the general loop's end of frame drops them
    for (int k = 0; k < bins; ++k) {
      ASSERT_EQ(f->mvPhSyncOffset[k], g->mvPhSyncOffset[k]) << "trial " << trial << " bin " << k;
      tied += f->mvPhSyncOffset[k] != 0;
    }
  }
  EXPECT_GT(tied, 1000);  // the frames tie bins in both paths
}

// Through the pipeline: the bins around an analysed tone take their phase from one reference
// bin inside the peak; with the amplitude/frequency data type the pass leaves the frames alone.
TEST(PhaseSyncPass, TheBinsOfAToneShareOneReference) {
  const double rate = 44100.0;
  const auto x = fft_test::sine(1000.0, rate, 0.5);
  {
    SyncChain chain(1024, 1024, rate, 0x800);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(chain.pass(i, 128.0, x), 0);
    const AnaFrame& f = chain.out();
    const auto& off = f.mvPhSyncOffset;
    ASSERT_EQ(off.size(), 513);
    const int peak = 23;  // 1000 Hz at 43.07 Hz per bin
    const int ref = peak + off[peak];
    EXPECT_NEAR(ref, peak, 1);
    EXPECT_EQ(off[ref], 0);
    for (int k = peak - 2; k <= peak + 2; ++k) {
      EXPECT_EQ(k + off[k], ref) << k;
    }
    for (int k = 0; k < off.size(); ++k) {
      ASSERT_GE(k + off[k], 0);
      ASSERT_LT(k + off[k], 513);
    }
  }
  {
    SyncChain chain(1024, 1024, rate, 0x400);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(chain.pass(i, 128.0, x), 0);
    EXPECT_EQ(chain.out().mvPhSyncOffset.size(), 0);
  }
}

// ---- inter-channel coding ----------------------------------------------------------------------

// Frames of a set for the inter-channel coding: one peak per frame given by its centre, bounds
// and centre amplitude (a triangle falling by 10 % a bin), every bin its own phase reference.
struct IcpsSet {
  SyncChain chain{1024, 1024, 44100.0, 0x800};
  std::vector<std::unique_ptr<AnaFrame>> frames;

  void add(int centre, int lo, int hi, float amp) {
    auto f = handFrame(1024, 10.0, centre, lo, hi - 1);
    for (int k = 0; k < f->mAmp.size(); ++k) {
      f->mAmp[k] = std::max(0.01f, amp * (1.0f - 0.1f * std::abs(k - centre)));
    }
    f->mWriter = chain.host.get();
    f->fhead.hasExt = true;
    frames.push_back(std::move(f));
  }
  Fft& fft(int maxBin, std::vector<int> channels) {
    Fft& a = chain.fft();
    a.mIcpsNumBins = maxBin;
    a.mIcpsChannels.resize(0);
    for (int c : channels) a.mIcpsChannels.push_back(c);
    a.mVufOn = false;
    a.mvSyncFrames.clear();
    for (auto& f : frames) a.mvSyncFrames.push_back(f.get());
    return a;
  }
  std::vector<int> codes(int channel, int from, int to) const {
    std::vector<int> out;
    const auto& c = frames[static_cast<std::size_t>(channel)]->mvPhSyncChanOffset;
    for (int k = from; k <= to; ++k) out.push_back(k < c.size() ? c[k] : 0);
    return out;
  }
};

// Two channels with overlapping peaks: the louder peak is the master; the slave's bins of the
// overlap, trimmed where the master is not louder, take the master's channel; the frame with the
// largest total amplitude is the shape master.
TEST(PhaseSyncChannels, TheLouderPeakIsTheMaster) {
  IcpsSet set;
  set.add(100, 95, 106, 10.0f);  // channel 0: bins 95 .. 105
  set.add(101, 96, 107, 6.0f);   // channel 1: bins 96 .. 106
  Fft& fft = set.fft(400, {0, 1});
  fft.afpSyncChannelPhases();
  // Overlap 96 .. 105; channel 0 is louder at 96 and at 105.
  EXPECT_EQ(set.codes(1, 95, 106),
            (std::vector<int>{0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0}));
  EXPECT_EQ(set.frames[0]->mvPhSyncChanOffset.size(), 106);
  EXPECT_EQ(set.codes(0, 95, 105), std::vector<int>(11, 0));
  EXPECT_TRUE(set.frames[0]->fhead.extInfo.mBoolFlag2);
  EXPECT_FALSE(set.frames[1]->fhead.extInfo.mBoolFlag2);
  // A slave bin that follows another bin of its own channel is not coded.
  for (auto& f : set.frames) f->mvPhSyncChanOffset.resize(0);
  set.frames[1]->mvPhSyncOffset[100] = 1;
  fft.afpSyncChannelPhases();
  EXPECT_EQ(set.codes(1, 99, 101), (std::vector<int>{-1, 0, -1}));
}

TEST(PhaseSyncChannels, PairsThatAreNotCoded) {
  struct Case {
    const char* name;
    int c1, lo1, hi1;  // channel 1's peak
    int maxBin;
  } cases[] = {
      // Channel 0's centre (100) lies outside channel 1's region 101 .. 111.
      {"centre outside the other region", 106, 101, 112, 400},
      // The larger centre reaches the ICPS band's end.
      {"beyond the band", 101, 96, 107, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IcpsSet set;
    set.add(100, 95, 106, 10.0f);
    set.add(c.c1, c.lo1, c.hi1, 6.0f);
    set.fft(c.maxBin, {0, 1}).afpSyncChannelPhases();
    EXPECT_EQ(set.codes(1, 90, 115), std::vector<int>(26, 0));
    EXPECT_EQ(set.codes(0, 90, 115), std::vector<int>(26, 0));
  }
  // Silent frames: no shape master.
  IcpsSet set;
  set.add(100, 95, 106, 0.0f);
  set.add(100, 95, 106, 0.0f);
  for (auto& f : set.frames) {
    for (int k = 0; k < f->mAmp.size(); ++k) f->mAmp[k] = 0.0f;
  }
  set.fft(400, {0, 1}).afpSyncChannelPhases();
  EXPECT_FALSE(set.frames[0]->fhead.extInfo.mBoolFlag2);
  EXPECT_FALSE(set.frames[1]->fhead.extInfo.mBoolFlag2);
}

// Coding a slave region twice with two channels is a fault; with three, a louder later master
// replaces a weaker earlier one, and an earlier master at least as loud keeps its codes.
TEST(PhaseSyncChannels, SecondMasterOfARegion) {
  {
    IcpsSet set;
    set.add(100, 95, 106, 10.0f);
    set.add(101, 96, 107, 6.0f);
    Fft& fft = set.fft(400, {0, 1});
    fft.syncPhaseStereoPeaks(98, 103, 0, 100, 1, 101, 96, 107);
    EXPECT_THROW(fft.syncPhaseStereoPeaks(98, 103, 0, 100, 1, 101, 96, 107), InternalError);
  }
  for (float third : {12.0f, 8.0f}) {
    SCOPED_TRACE(third);
    IcpsSet set;
    set.add(100, 95, 106, 10.0f);  // channel 0
    set.add(101, 96, 107, 6.0f);   // channel 1, the slave
    set.add(100, 95, 106, third);  // channel 2
    Fft& fft = set.fft(400, {0, 1, 2});
    fft.syncPhaseStereoPeaks(98, 103, 0, 100, 1, 101, 96, 107);
    fft.syncPhaseStereoPeaks(98, 103, 2, 100, 1, 101, 96, 107);
    EXPECT_EQ(set.codes(1, 98, 103), std::vector<int>(6, third > 10.0f ? 1 : -1));
  }
}

// A frame set without intra-channel phase synchronisation cannot be coded.
TEST(PhaseSyncChannels, IntraChannelOffsetsAreRequired) {
  IcpsSet set;
  set.add(100, 95, 106, 10.0f);
  set.add(101, 96, 107, 6.0f);
  set.frames[1]->mvPhSyncOffset.resize(0);
  EXPECT_THROW(set.fft(400, {0, 1}).afpSyncChannelPhases(), InternalError);
  set.frames[1]->mvPhSyncOffset.resize(513);
  set.frames[0]->mWriter = nullptr;
  EXPECT_THROW(set.fft(400, {0, 1}).afpSyncChannelPhases(), InternalError);
}

// ---- transient frames --------------------------------------------------------------------------

// The runs of transient peaks are split at the extrema of the amplitudes: 1 3 3 3 2 1 2 4 has its
// maximum in the middle of the plateau (bin 2) and a minimum at bin 5; the range ends while
// looking for a maximum, so the sinusoid marks from that minimum on are cleared and the range's
// last bin closes it.
TEST(PhaseSyncTransient, SplitPeakRange) {
  SyncChain chain(512, 1024, 10240.0, 0x800);
  Fft& fft = chain.fft();
  auto f = handFrame(1024, 10.0, 3, 0, 7);
  const float amps[] = {1, 3, 3, 3, 2, 1, 2, 4};
  for (int k = 0; k < 8; ++k) f->mAmp[k] = amps[k];
  f->mvIsSin.resize(513);
  for (int k = 0; k < 513; ++k) f->mvIsSin[k] = 1;
  fft.mvSplitMaxPos.resize(0);
  fft.mvSplitMinPos.resize(0);
  fft.mvSplitMinPosAdj.resize(0);
  fft.splitPeakRange(*f, 0, 0, 7);
  ASSERT_EQ(fft.mvSplitMaxPos.size(), 2);
  EXPECT_EQ(fft.mvSplitMaxPos[0], 2);
  EXPECT_EQ(fft.mvSplitMaxPos[1], 7);
  ASSERT_EQ(fft.mvSplitMinPosAdj.size(), 1);
  EXPECT_EQ(fft.mvSplitMinPosAdj[0], 5);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(f->mvIsSin[k], k >= 5 && k <= 7 ? 0 : 1) << k;
}

// A restart frame opens slot 1 over the bins of its transient peaks and leaves them untied; a
// later frame of the transient restores the kept spectrum there (kept sinusoid marks get bit 7)
// or, without one, silences the transient bins.
TEST(PhaseSyncTransient, SlotsAndRestoredBins) {
  SyncChain chain(512, 1024, 10240.0, 0x800);
  Fft& fft = chain.fft();
  fft.mMainLobeBins = 8.0f;
  fft.mPsFac = 0.5f;
  chain.handle->minWindowSize[0] = chain.handle->maxWindowSize[0] = 512;
  auto f = handFrame(1024, 10.0, 100, 95, 105);
  f->mFre[100] = 1000.0f;
  f->mFre[99] = 997.0f;
  f->mvIsTransC.resize(513);
  f->mvIsTransC[100] = 1;
  f->fhead.inSegEndTime = 2.0;
  fft.syncPhasePeaksTrans(*f, true, 1.0f, -1.0f, 0.0f, 0.0f, binDistances(*f, 1024, 10240.0));
  ASSERT_EQ(fft.mvTrBinFlags.size(), 513);
  for (int k = 90; k <= 110; ++k) {
    EXPECT_EQ(fft.mvTrBinFlags[k], k >= 95 && k <= 105 ? 1 : 0) << k;
    EXPECT_EQ(f->mvPhSyncOffset[k], 0) << k;
  }
  EXPECT_EQ(fft.mTrTimes[1], 2.0);
  // The next frame of the transient, with a kept spectrum.
  auto g = handFrame(1024, 10.0, 100, 95, 105);
  g->mvIsTransC.resize(513);
  g->mvIsTransC[100] = 1;
  g->fhead.inSegEndTime = 2.01;
  g->mvAmpCopy.resize(513);
  g->mvStatIsSin.resize(513);
  g->mvIsSin.resize(513);
  for (int k = 0; k < 513; ++k) {
    g->mvAmpCopy[k] = 0.5f;
    g->mvStatIsSin[k] = k == 100 ? 1 : 0;
  }
  g->mvPhSyncOffset[97] = 3;
  fft.syncPhasePeaksTrans(*g, false, 1.0f, -1.0f, 0.0f, 0.0f, binDistances(*g, 1024, 10240.0));
  for (int k = 95; k <= 105; ++k) {
    EXPECT_EQ(g->mAmp[k], 0.5f) << k;
    EXPECT_EQ(g->mvPhSyncOffset[k], 0) << k;
    EXPECT_EQ(g->mvIsSin[k], k == 100 ? 0x81 : 0) << k;
  }
  // Without a kept spectrum the transient bins fall silent.
  auto q = handFrame(1024, 10.0, 100, 95, 105);
  q->mvIsTransC.resize(513);
  q->mvIsTransC[100] = 1;
  q->fhead.inSegEndTime = 2.02;
  fft.syncPhasePeaksTrans(*q, false, 1.0f, -1.0f, 0.0f, 0.0f, binDistances(*q, 1024, 10240.0));
  for (int k = 95; k <= 105; ++k) EXPECT_EQ(q->mAmp[k], 1.1920929e-7f) << k;
  // Half a longest window after it opened (0.025 s at 10240 Hz), the slot closes.
  auto later = handFrame(1024, 10.0, 100, 95, 105);
  later->fhead.inSegEndTime = 2.03;
  fft.syncPhasePeaks(*later, 0.0f, binDistances(*later, 1024, 10240.0));
  EXPECT_EQ(fft.mvTrBinFlags.size(), 0);
}

// ---- locking worker ----------------------------------------------------------------------------

// The centre bin is the reference; neighbours within the tolerance are tied; in an attack frame
// the bins between the reference and the outermost transient bins are tied whatever their
// frequencies; ties never reach beyond what a signed byte holds.
TEST(PhaseSyncLocking, CentreReferenceAndTolerance) {
  SyncChain chain(512, 1024, 10240.0, 0x800);
  Fft& fft = chain.fft();
  auto f = handFrame(1024, 10.0, 100, 90, 110);
  f->mFre[100] = 1000.0f;
  f->mFre[99] = 1004.0f;
  f->mFre[98] = 996.0f;    // within 5 Hz
  f->mFre[101] = 994.0f;   // beyond
  f->mFre[102] = 1000.0f;  // would pass, but the walk has stopped
  fft.syncPhaseDL(*f, false, false, 1.0f, -1.0f, 0.0f, 5.0f);
  const int want[] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0};  // bins 90 .. 102
  for (int k = 90; k <= 102; ++k) EXPECT_EQ(f->mvPhSyncOffset[k], want[k - 90]) << k;
  // An attack with a transient bin at r - 3 (the peak itself not transient).
  f = handFrame(1024, 10.0, 100, 90, 110);
  f->mFre[100] = 1000.0f;
  f->mFre[96] = 1001.0f;
  f->mvIsTransC.resize(513);
  f->mvIsTransC[97] = 1;
  fft.syncPhaseDL(*f, true, false, 1.0f, -1.0f, 0.0f, 5.0f);
  for (int k = 95; k <= 100; ++k) EXPECT_EQ(f->mvPhSyncOffset[k], k >= 96 ? 100 - k : 0) << k;
  // A region of 300 bins with equal frequencies: ties stop at 127 below and 128 above.
  f = handFrame(1024, 10.0, 200, 20, 400);
  for (int k = 0; k < 513; ++k) f->mFre[k] = 2000.0f;
  fft.syncPhaseDL(*f, false, false, 1.0f, -1.0f, 0.0f, 5.0f);
  EXPECT_EQ(f->mvPhSyncOffset[73], 127);
  EXPECT_EQ(f->mvPhSyncOffset[72], 0);
  EXPECT_EQ(f->mvPhSyncOffset[328], -128);
  EXPECT_EQ(f->mvPhSyncOffset[329], 0);
}

// ---- merge of the channels' transient decisions ------------------------------------------------

// One analysis per channel, each with a queue of two decided hand-made frames: the frame set under
// merge and the frame after it.
struct MergeSet {
  std::vector<std::unique_ptr<SyncChain>> chains;
  std::vector<std::unique_ptr<AnaFrame>> frames;
  std::vector<Fft*> all;

  // Per channel the flags of its two frames, "set/next": 'a' attack, 'v' active (a transient under
  // way), 'l' located, 'r' restart.
  explicit MergeSet(const std::vector<std::string>& flags) {
    for (std::size_t c = 0; c < flags.size(); ++c) {
      chains.push_back(std::make_unique<SyncChain>(512, 1024, 10240.0, 0x800));
      Fft& f = chains.back()->fft();
      f.mFrameQueue.setOwner(false);
      const std::size_t slash = flags[c].find('/');
      for (int i = 0; i < 2; ++i) {
        const std::string mine = i == 0                       ? flags[c].substr(0, slash)
                                 : slash == std::string::npos ? std::string()
                                                              : flags[c].substr(slash + 1);
        auto x = handFrame(1024, 10.0, 100, 95, 105);
        x->fhead.vSegEndTime = x->fhead.inSegEndTime = 1.0 + 0.005 * i;
        x->mvTDBaseBins.resize(513);
        x->mvIsTransC.resize(513);
        x->mTrAttack = mine.find('a') != std::string::npos;
        x->mTrActive = mine.find('v') != std::string::npos;
        x->mTrLocated = mine.find('l') != std::string::npos;
        x->mTrRestart = mine.find('r') != std::string::npos;
        x->mTrStartTime = 0.99;
        x->mTrPeakTime = x->mTrAttack ? 1.0 + 0.005 * i : 4611686018427387904.0;
        x->mTrStrength = x->mTrAttack ? 0.5f : 0.0f;
        f.mFrameQueue.push_back(x.get());
        frames.push_back(std::move(x));
      }
      f.pos(Fft::ePosTransLimit) = f.mFrameQueue.begin();
      f.pos(Fft::ePosTransDecide) = f.mFrameQueue.end();  // the next frame is decided too
      all.push_back(&f);
    }
  }
  AnaFrame& frame(int c, int i = 0) { return *frames[static_cast<std::size_t>(2 * c + i)]; }
  // Makes the next frame of channel c hold channel 0's first frame `delay` seconds later: the
  // same amplitudes with the phases of the shift (10240 Hz, FFT size 1024), transient bins 60 to
  // 200 in both frames, and an attack of that strength peaking at its time.
  void copyOf(int c, double delay, float strength) {
    AnaFrame& seed = frame(0);
    AnaFrame& own = frame(c, 1);
    const double lag = (delay - (own.fhead.vSegEndTime - seed.fhead.vSegEndTime)) * 10240.0;
    for (int k = 60; k <= 200; ++k) {
      seed.mvIsTransC[k] = own.mvIsTransC[k] = 1;
      own.mPha[k] = static_cast<float>(seed.mPha[k] - 2.0 * M_PI * k * lag / 1024.0);
    }
    own.mTrAttack = true;
    own.mTrPeakTime = 1.0 + delay;
    own.mTrStrength = strength;
  }
  void merge() { all.back()->mergeTransientDecisions(all); }
  // The transient state of every frame, to see what a merge changed.
  std::vector<std::string> state() {
    std::vector<std::string> s;
    for (const auto& x : frames) {
      s.push_back(std::string(x->mTrAttack ? "a" : "") + (x->mTrActive ? "v" : "") +
                  (x->mTrLocated ? "l" : "") + (x->mTrRestart ? "r" : "") +
                  (x->mTrCandidate ? "c" : "") + " " + std::to_string(x->mTrPeakTime));
    }
    return s;
  }
};

// Each channel keeps its own decisions beside the others': a frame without a transient beside an
// attack (with or without a restart) stays without one, and a transient that is no copy of the
// other channel's attack (it comes more than 3.5 ms later, adds nothing to its channel's level,
// or holds another sound) keeps its own frame.
TEST(PhaseSyncMerge, ChannelsKeepTheirOwnDecisions) {
  struct Case {
    const char* what;
    std::vector<std::string> flags;
    double delay;       // how late channel 1's next frame holds channel 0's attack (0: it does not)
    float ownStrength;  // and the strength of its attack
    bool otherSound = false;  // its transient bins hold another sound
  };
  const Case cases[] = {
      {"an attack beside a frame without flags", {"a", ""}, 0.0, 0.0f},
      {"an attack and restart beside a frame without flags", {"ar", ""}, 0.0, 0.0f},
      {"three channels: an attack, a restart, no flags", {"a", "r", ""}, 0.0, 0.0f},
      {"a copy 20 ms after the other channel's attack", {"a", "v/a"}, 0.02, 0.5f},
      {"a copy 4 ms after it", {"a", "v/a"}, 0.004, 0.5f},
      {"an attack 1 ms after it that adds nothing to its channel", {"a", "v/a"}, 0.001, 0.0f},
      {"an attack 1 ms after it of another sound", {"a", "v/a"}, 0.001, 0.5f, true},
      {"no attack in the frame set", {"", "v/a"}, 0.001, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeSet set(c.flags);
    if (c.delay > 0.0) {
      set.copyOf(1, c.delay, c.ownStrength);
      std::mt19937 gen(3);
      std::uniform_real_distribution<float> phase(-3.14159f, 3.14159f);
      for (int k = 60; c.otherSound && k <= 200; ++k) set.frame(1, 1).mPha[k] = phase(gen);
    }
    const std::vector<std::string> before = set.state();
    EXPECT_NO_THROW(set.merge());
    EXPECT_EQ(set.state(), before);
  }
}

// A hit heard in two channels 1 ms apart, whose second channel's attack falls in the next frame,
// restarts in the one frame of both, the frame nearest the middle of the copies: the second
// channel's attack, with its own peak, strength, level and bins, moves into the frame set, and
// its next frame is left without marks. A copy 5 ms after the first keeps its own frame. Without
// the channels' synchronisation, or when the next frame is not decided yet, nothing moves.
TEST(PhaseSyncMerge, AHitInSeveralChannelsRestartsInOneFrame) {
  const auto hit = [](MergeSet& set, int c) {
    set.copyOf(c, 0.001, 0.7f);
    set.frame(c, 1).mTrPeakLevel = 0.4f;
    set.frame(c).mvIsTransC[40] = 1;
  };
  {
    MergeSet set({"a", "v/a", "l/a"});
    hit(set, 1);
    set.copyOf(2, 0.005, 0.7f);
    set.merge();
    const AnaFrame& drawn = set.frame(1);
    EXPECT_TRUE(drawn.mTrAttack);
    EXPECT_FALSE(drawn.mTrActive || drawn.mTrLocated);
    EXPECT_EQ(drawn.mTrPeakTime, 1.001);
    EXPECT_EQ(drawn.mTrStrength, 0.7f);
    EXPECT_EQ(drawn.mTrPeakLevel, 0.4f);
    EXPECT_EQ(drawn.mvIsTransC[40], 1);
    EXPECT_EQ(drawn.mvIsTransC[120], 1);
    const AnaFrame& after = set.frame(1, 1);
    EXPECT_FALSE(after.mTrAttack || after.mTrActive || after.mTrLocated);
    EXPECT_TRUE(set.frame(0).mTrAttack);
    EXPECT_FALSE(set.frame(2).mTrAttack);
    EXPECT_TRUE(set.frame(2, 1).mTrAttack);
  }
  for (const bool noSync : {true, false}) {
    SCOPED_TRACE(noSync ? "-td_nosync" : "next frame undecided");
    MergeSet set({"a", "v/a"});
    hit(set, 1);
    if (noSync) {
      set.all.back()->mTdNoSync = true;
    } else {
      Fft& f = *set.all[1];
      f.pos(Fft::ePosTransDecide) = std::next(f.mFrameQueue.begin());
    }
    const std::vector<std::string> before = set.state();
    set.merge();
    EXPECT_EQ(set.state(), before);
  }
}

}  // namespace
