// The envelope change imposed on a frame's spectrum: the transposition low cut, the amplitude
// gain, the envelope phase with its rate-limited state and the bin frequencies it moves, the
// voiced band energy and first-partial prominence restored, and the loudness restored.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/core/env_scaling_base.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "fft_test_support.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

constexpr double kApplyTwoPi = 6.283185307179586;

class EnvApply : public ::testing::Test {
 protected:
  void SetUp() override { fft_test::loadFftTestMessages(); }
  // A processor for an FFT of n points at `sr` Hz (bins of sr / n Hz) on a fresh handle.
  std::unique_ptr<EnvelopeProcessor> make(int n, double sr) {
    handle_ = fft_test::makeHandle(n, sr);
    auto ep = std::make_unique<EnvelopeProcessor>(handle_.get(), handle_->analysis[0], false, 0, 0);
    ep->setFftParams(n, sr);
    return ep;
  }
  // A frame of `bins` bins, all amplitudes `amp`, phases 0, one transposition factor 1.
  static std::unique_ptr<DataFrameAna> frame(int bins, float amp = 1.0f) {
    auto f = std::make_unique<DataFrameAna>(2 * bins, 0x200);
    for (int k = 0; k < bins; ++k) f->mAmp[k] = amp;
    f->fhead.transp_factors.resize(1);
    f->fhead.transp_factors[0] = 1.0;
    f->fhead.origTimes.resize(1);
    f->fhead.transp_ke_factor = 1.0;
    f->fhead.extInfo.windowSize = 2 * (bins - 1);
    return f;
  }
  // Gives the frame a log envelope of `bins` zeros (no change).
  static void flatEnvelope(DataFrameAna& f) {
    f.mEnv.mvPart.resize(f.mAmp.size(), 0.0f);
    f.mEnv.mLogRep = true;
    f.mEnv.mCont = 15;
  }
  static std::vector<float> amps(const DataFrameAna& f) {
    std::vector<float> v;
    for (int k = 0; k < f.mAmp.size(); ++k) v.push_back(f.mAmp[k]);
    return v;
  }
  std::unique_ptr<P_handle> handle_;
};

// Bins of 10 Hz: the cut clears bins 0 .. nearestEven(fc / 10) of an upward transposition only.
TEST_F(EnvApply, TranspositionLowCut) {
  struct Case {
    float trFilt;
    double f0;
    std::vector<double> factors;
    int cleared;  // number of leading bins set to 0
  };
  const Case cases[] = {
      {0.0f, 100.0, {3.0}, 0},       {50.0f, 100.0, {2.0}, 6},
      {50.0f, 100.0, {1.0, 0.5}, 0}, {50.0f, 100.0, {0.5, 1.01}, 6},
      {-1.5f, 20.0, {2.0}, 4},       {-1.5f, -1.0, {2.0}, 1},
      {25.0f, 100.0, {2.0}, 3},      {1000.0f, 100.0, {2.0}, 17},
      {35.0f, 100.0, {2.0}, 5},  // 3.5 goes to the even neighbour 4
  };
  for (const Case& c : cases) {
    auto ep = make(32, 320.0);
    ep->mTrFilt = c.trFilt;
    auto f = frame(17);
    f->fhead.extInfo.mF0 = c.f0;
    f->fhead.transp_factors.resize(static_cast<int>(c.factors.size()));
    for (std::size_t i = 0; i < c.factors.size(); ++i) {
      f->fhead.transp_factors[static_cast<int>(i)] = c.factors[i];
    }
    // No envelope: the cut is all that happens.
    ep->applyEnv(*f, nullptr);
    std::vector<float> want(17, 1.0f);
    for (int k = 0; k < c.cleared; ++k) want[static_cast<std::size_t>(k)] = 0.0f;
    EXPECT_EQ(amps(*f), want) << c.trFilt << " " << c.f0;
  }
  auto ep = make(32, 320.0);
  ep->mTrFilt = 50.0f;
  auto f = frame(17);
  f->fhead.transp_factors.resize(0);
  try {
    ep->applyEnv(*f, nullptr);
    FAIL() << "no error";
  } catch (const kelvo::error& e) {
    EXPECT_NE(std::string(e.what()).find("min/max_elem called for empty vector \n"),
              std::string::npos);
  }
  // The cut needs the extended header.
  auto g = frame(17);
  g->fhead.transp_factors[0] = 2.0;
  g->fhead.hasExt = false;
  EXPECT_THROW(ep->applyEnv(*g, nullptr), TRVError);
}

TEST_F(EnvApply, AmplitudeGainFromTheLogEnvelope) {
  auto ep = make(16, 8000.0);
  auto f = frame(9, 2.0f);
  flatEnvelope(*f);
  const float nan = std::nanf("");
  const std::vector<float> E = {0.0f, std::log(2.0f), -1.5f, 100.0f, -200.0f,
                                nan,  0.25f,          3.0f,  -0.5f};
  for (int k = 0; k < 9; ++k) f->mEnv.mvPart[k] = E[static_cast<std::size_t>(k)];
  f->mAmp[3] = 1e-30f;
  ep->applyEnv(*f, nullptr);
  for (int k = 0; k < 9; ++k) {
    const float before = k == 3 ? 1e-30f : 2.0f;
    const float e = E[static_cast<std::size_t>(k)];
    const float g = std::isnan(e) || e > 88.0f ? FLT_MAX : std::exp(e);
    EXPECT_EQ(f->mAmp[k], before * g) << k;
  }
  EXPECT_EQ(f->mAmp[4], 0.0f);
  EXPECT_EQ(f->mAmp[3], 1e-30f * FLT_MAX);

  // Left alone: the end-of-input frame and a frame without envelope.
  auto end = frame(9, 2.0f);
  flatEnvelope(*end);
  end->mEnv.mvPart[1] = 1.0f;
  end->mEnvPha.mvPart.resize(9, 1.0f);
  end->fhead.eof = true;
  ep->applyEnv(*end, nullptr);
  EXPECT_EQ(amps(*end), std::vector<float>(9, 2.0f));
  EXPECT_EQ(end->mPha[0], 0.0f);

  // Refused: an envelope not in log form, a frame without extended header.
  auto lin = frame(9, 2.0f);
  flatEnvelope(*lin);
  lin->mEnv.mLogRep = false;
  try {
    ep->applyEnv(*lin, nullptr);
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("an envelope to apply is not in log amplitude\n"),
              std::string::npos);
  }
  auto noExt = frame(9, 2.0f);
  flatEnvelope(*noExt);
  noExt->fhead.hasExt = false;
  try {
    ep->applyEnv(*noExt, nullptr);
    FAIL() << "no error";
  } catch (const TRVError& e) {
    EXPECT_NE(std::string(e.what()).find("lacks its extended header"), std::string::npos);
  }
}

// Without bin frequencies the envelope phase is added and the sum wrapped.
TEST_F(EnvApply, EnvelopePhaseWithoutBinFrequencies) {
  auto ep = make(16, 8000.0);
  auto f = frame(9);
  flatEnvelope(*f);
  const float pi = 3.14159265f;
  const std::vector<float> pha = {0.0f, 1.0f, pi, 2.0f, -3.0f, 0.0f, 3.0f * pi, 0.5f, -1.0f};
  const std::vector<float> add = {0.5f, 1.0f, 0.0f, 2.0f, -1.0f, -pi, 0.0f, 0.0f, 1.0f};
  f->mEnvPha.mvPart.resize(9);
  for (int k = 0; k < 9; ++k) {
    f->mPha[k] = pha[static_cast<std::size_t>(k)];
    f->mEnvPha.mvPart[k] = add[static_cast<std::size_t>(k)];
  }
  ep->applyEnv(*f, nullptr);
  for (int k = 0; k < 9; ++k) {
    const double sum =
        static_cast<double>(pha[static_cast<std::size_t>(k)]) + add[static_cast<std::size_t>(k)];
    const double wrapped = sum - kApplyTwoPi * std::floor(sum / kApplyTwoPi + 0.5);
    EXPECT_NEAR(f->mPha[k], wrapped, 2e-6) << k;
    EXPECT_LE(std::fabs(f->mPha[k]), pi + 1e-6f) << k;
  }
  // Halves of the period go away from zero: pi becomes -pi, -pi becomes pi.
  EXPECT_EQ(f->mPha[2], -pi);
  EXPECT_NEAR(f->mPha[5], pi, 1e-6f);
  EXPECT_EQ(ep->mvAppliedEnvPha.size(), 0);
}

// With bin frequencies the imposed phase is a state that follows the envelope phase by at most
// filterFreqLimFac bins of deviation per frame; each step moves the bin frequencies by the
// frequency it represents over the hop.
TEST_F(EnvApply, EnvelopePhaseStateFollowsAtALimitedRate) {
  const double sr = 8000.0;
  auto ep = make(16, sr);
  const int W = 1024;
  const double h = 256.0;
  const double c = sr / (kApplyTwoPi * h);
  auto make = [&](double time, const std::vector<float>& target) {
    auto f = frame(9);
    flatEnvelope(*f);
    f->fhead.extInfo.windowSize = W;
    f->fhead.inframeStep = h;
    f->fhead.inSegEndTime = time;
    f->mFre.resize(9);
    f->mFreInUse = true;
    for (int k = 0; k < 9; ++k) f->mFre[k] = 100.0f * k;
    f->mEnvPha.mvPart.resize(9);
    for (int k = 0; k < 9; ++k) f->mEnvPha.mvPart[k] = target[static_cast<std::size_t>(k)];
    return f;
  };
  // First frame: the state jumps onto the target.
  const std::vector<float> first = {0.0f, 0.5f, -0.5f, 1.0f, 2.0f, -2.0f, 0.25f, 3.0f, 0.0f};
  auto f1 = make(0.1, first);
  ep->applyEnv(*f1, nullptr);
  ASSERT_EQ(ep->mvAppliedEnvPha.size(), 9);
  for (int k = 0; k < 9; ++k) {
    const float t = first[static_cast<std::size_t>(k)];
    EXPECT_EQ(ep->mvAppliedEnvPha[k], t);
    EXPECT_NEAR(f1->mFre[k], 100.0 * k + t * c, 1e-3) << k;
    EXPECT_NEAR(f1->mPha[k], t, 1e-6) << k;
  }
  // Next frame: at most 2 pi * 256 / 1024 = pi / 2 per bin.
  const float limit = static_cast<float>(h * kApplyTwoPi / W);
  const std::vector<float> second = {3.0f, 0.5f, -3.0f, 1.5f, 0.0f, 1.0f, 0.25f, -3.0f, 1.0f};
  auto f2 = make(0.2, second);
  ep->applyEnv(*f2, f1.get());
  std::vector<float> state(9);
  for (int k = 0; k < 9; ++k) {
    const float from = first[static_cast<std::size_t>(k)];
    const float to = second[static_cast<std::size_t>(k)];
    const float step = std::max(-limit, std::min(limit, to - from));
    state[static_cast<std::size_t>(k)] = ep->mvAppliedEnvPha[k];
    EXPECT_NEAR(ep->mvAppliedEnvPha[k], from + step, 1e-6) << k;
    EXPECT_NEAR(f2->mFre[k], 100.0 * k + step * c, 1e-3) << k;
  }
  // A frame of the same input segment: the previous frame's frequencies, the state unchanged and
  // imposed again.
  auto f3 = make(0.2, first);
  f3->mPha[1] = 0.25f;
  ep->applyEnv(*f3, f2.get());
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(ep->mvAppliedEnvPha[k], state[static_cast<std::size_t>(k)]);
    EXPECT_EQ(f3->mFre[k], f2->mFre[k]);
  }
  EXPECT_NEAR(f3->mPha[1], 0.25f + state[1], 1e-6);
  // A hop too long for the window (c = 0): the state is frozen, the frequencies stay.
  auto f4 = make(0.3, second);
  f4->fhead.inframeStep = 0.8 * W;
  ep->applyEnv(*f4, f3.get());
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(ep->mvAppliedEnvPha[k], state[static_cast<std::size_t>(k)]);
    EXPECT_EQ(f4->mFre[k], 100.0f * k);
  }
  // A negative limit factor: the state jumps onto the target every frame.
  handle_->filterFreqLimFac = -1.0f;
  auto f5 = make(0.4, second);
  ep->applyEnv(*f5, f4.get());
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(ep->mvAppliedEnvPha[k], second[static_cast<std::size_t>(k)]);
}

// Bins of 10 Hz. The voiced band [0, kv] gets back its energy before the change; a transition
// band [kv + 1, ku] fades that gain out towards 1.
TEST_F(EnvApply, VoicedBandEnergyAndTransitionRamp) {
  struct Case {
    float t;
    double vuf, sinLim;
    bool source;
    int kv, ku;
  };
  const Case cases[] = {
      {2.0f, 3000.0, 1000.0, true, 150, 300},   // VUF / t, transition up to the VUF
      {2.0f, 1500.0, 1000.0, true, 100, 150},   // bounded below by the sinusoid limit
      {0.5f, 2000.0, 1000.0, true, 200, 400},   // source filter and t < 1: the VUF itself
      {2.0f, 3000.0, 1000.0, false, 150, 150},  // no source filter: no transition band
      {1.0f, 1510.0, 0.0, true, 152, 152},      // 151.5 goes to the even neighbour
  };
  for (const Case& c : cases) {
    auto ep = make(1024, 10240.0);
    auto f = frame(513);
    f->fhead.transp_ke_factor = c.t;
    f->fhead.extInfo.mVUFreq = c.vuf;
    f->fhead.extInfo.mVU_SinLimFreq = c.sinLim;
    if (c.source) f->mExSourceFilAmp.mvPart.resize(513, 0.0f);
    // The energy of the voiced band was a quarter of what it is now: g0 = 0.5.
    f->mVoiced_Energy_Before_Envelope = (c.kv + 1) / 4.0f;
    ep->restoreBandEnergies(*f, 0.0f);
    const int n = c.ku - c.kv;
    for (int k = 0; k < 513; ++k) {
      float want = 1.0f;
      if (k <= c.kv) want = 0.5f;
      if (k > c.kv && k < c.ku && n >= 2) want = 0.5f + (k - c.kv - 1) * 0.5f / (n - 1);
      ASSERT_NEAR(f->mAmp[k], want, 1e-6) << c.vuf << " t " << c.t << " bin " << k;
    }
  }
  // Not run: both measures missing, or a rescale factor of 0.
  auto ep = make(1024, 10240.0);
  auto f = frame(513);
  f->fhead.extInfo.mVUFreq = 3000.0;
  ep->restoreBandEnergies(*f, 0.0f);
  EXPECT_EQ(amps(*f), std::vector<float>(513, 1.0f));
  f->mVoiced_Energy_Before_Envelope = 1.0f;
  ep->mVoiRescaleFac = 0.0f;
  ep->restoreBandEnergies(*f, 0.0f);
  EXPECT_EQ(amps(*f), std::vector<float>(513, 1.0f));
}

// The first partial at 12.3 bins was 4 times the rest of the voiced band; now it is only twice:
// its region is doubled, or raised to no more than its amplitude before the change when t < 1.
TEST_F(EnvApply, FirstPartialProminenceRestored) {
  for (const auto& [t, aRef, g] : {std::tuple{1.0f, 0.0f, 2.0f}, std::tuple{0.5f, 6.0f, 0.75f}}) {
    auto ep = make(64, 640.0);
    ep->mRndVufKe = false;
    auto f = frame(33);
    f->fhead.transp_ke_factor = t;
    f->fhead.extInfo.mVUFreq = 240.0;          // kv = 24
    f->mVoiced_Energy_Before_Envelope = 0.0f;  // runs, but no energy scaling
    f->mFirstPartialAmpRatio = 4.0f;
    f->mFirstPartialAmpPos = 12.3f;
    for (int k = 16; k <= 24; ++k) f->mAmp[k] = k == 20 ? 4.0f : 2.0f;
    f->mAmp[12] = 8.0f;
    f->mvMaxPos.resize(3);
    f->mvMinPosAdj.resize(4);
    const int maxPos[] = {12, 20, 28};
    const int bounds[] = {8, 16, 24, 33};
    for (int i = 0; i < 3; ++i) f->mvMaxPos[i] = maxPos[i];
    for (int i = 0; i < 4; ++i) f->mvMinPosAdj[i] = bounds[i];
    f->mvIsSin.resize(33);
    f->mvIsSin[12] = 1;
    const std::vector<float> before = amps(*f);
    ep->restoreBandEnergies(*f, aRef);
    for (int k = 0; k < 33; ++k) {
      const float want = before[static_cast<std::size_t>(k)] * (k >= 8 && k <= 16 ? g : 1.0f);
      EXPECT_FLOAT_EQ(f->mAmp[k], want) << t << " bin " << k;
    }
    // Still prominent enough (ratio 2 wanted): nothing changes.
    auto same = frame(33);
    for (int k = 0; k < 33; ++k) same->mAmp[k] = before[static_cast<std::size_t>(k)];
    same->fhead.transp_ke_factor = t;
    same->fhead.extInfo.mVUFreq = 240.0;
    same->mVoiced_Energy_Before_Envelope = 0.0f;
    same->mFirstPartialAmpRatio = 2.0f;
    same->mFirstPartialAmpPos = 12.3f;
    same->mvMaxPos = f->mvMaxPos;
    same->mvMinPosAdj = f->mvMinPosAdj;
    same->mvIsSin = f->mvIsSin;
    ep->restoreBandEnergies(*same, aRef);
    EXPECT_EQ(amps(*same), before);
  }
}

// The weighted energy (weights read at T k) and the band loudness come back to their measures.
TEST_F(EnvApply, LoudnessRestored) {
  auto ep = make(64, 8000.0);
  const std::vector<float>& power = handle_->envScalingBase.tables->binWeights;
  const std::vector<float>& level = handle_->envScalingBase.tables->binLevelWeights;
  ASSERT_EQ(power.size(), 33u);
  auto spectrum = [&] {
    auto f = frame(33);
    for (int k = 0; k < 33; ++k) f->mAmp[k] = 0.5f + 0.1f * static_cast<float>(k % 7);
    return f;
  };
  // Weighted energy, with the curve's effective transposition T: 1 (one point at 1) and 2
  // (points 1 and 3, 0 and 1 s apart: the reciprocal mean is 1/2).
  for (const double T : {1.0, 2.0}) {
    auto f = spectrum();
    if (T == 2.0) {
      f->fhead.transp_factors.resize(2);
      f->fhead.transp_factors[0] = 1.0;
      f->fhead.transp_factors[1] = 3.0;
      f->fhead.origTimes.resize(2);
      f->fhead.origTimes[0] = 0.0;
      f->fhead.origTimes[1] = 1.0;
    }
    EXPECT_FLOAT_EQ(effectiveTransposition(f->fhead, 8000.0), static_cast<float>(T));
    f->mLoudnessWeighted_Energy_Before_Envelope = 2.5f;
    ep->restoreLoudness(*f);
    double s = 0.0;
    for (int k = 0; k < 33; ++k) {
      const double p = std::min(T * k, 32.0);
      const int j = std::min(static_cast<int>(p), 31);
      const double w = power[static_cast<std::size_t>(j)] * (j + 1 - p) +
                       power[static_cast<std::size_t>(j + 1)] * (p - j);
      s += w * f->mAmp[k] * f->mAmp[k];
    }
    EXPECT_NEAR(s, 2.5, 2.5e-5) << T;
  }
  // Band loudness, preferred when both are measured: the amplitudes scale by (sonie / L)^2.
  ep->mvCritBands.resize(3);
  ep->mvCritBands[0] = BinRange{0, 5, false};
  ep->mvCritBands[1] = BinRange{6, 20, false};
  ep->mvCritBands[2] = BinRange{21, 40, false};  // reaches past the spectrum: stops at bin 32
  auto f = spectrum();
  const std::vector<float> before = amps(*f);
  f->mSonie = 2.0f;
  f->mLoudnessWeighted_Energy_Before_Envelope = 100.0f;
  ep->restoreLoudness(*f);
  double L = 0.0;
  for (const auto& [lo, hi] : {std::pair{0, 5}, std::pair{6, 20}, std::pair{21, 32}}) {
    double e = 0.0;
    for (int k = lo; k <= hi; ++k) {
      const double wa = level[static_cast<std::size_t>(k)] * before[static_cast<std::size_t>(k)];
      e += wa * wa;
    }
    L += std::pow(e, 0.23);
  }
  const double g = (2.0 / L) * (2.0 / L);
  for (int k = 0; k < 33; ++k) {
    EXPECT_NEAR(f->mAmp[k], before[static_cast<std::size_t>(k)] * g,
                1e-5 * before[static_cast<std::size_t>(k)] * g)
        << k;
  }
  // Nothing measured: unchanged. A frame whose bins the weight tables do not match: refused.
  auto none = spectrum();
  none->mSonie = 0.0f;
  none->mLoudnessWeighted_Energy_Before_Envelope = 0.0f;
  ep->restoreLoudness(*none);
  EXPECT_EQ(amps(*none), before);
  auto other = frame(34);
  other->mSonie = 2.0f;
  EXPECT_THROW(ep->restoreLoudness(*other), kelvo::error);
  EXPECT_EQ(amps(*other), std::vector<float>(34, 1.0f));
}

TEST_F(EnvApply, EffectiveTranspositionOfDegenerateCurves) {
  DataFrameAna f(18, 0x200);
  FrameHeaderExt& head = f.fhead;
  EXPECT_EQ(effectiveTransposition(head, 8000.0), INFINITY);  // no points
  head.transp_factors.resize(2);
  head.origTimes.resize(2);
  head.transp_factors[0] = 2.0;
  head.transp_factors[1] = 4.0;
  head.origTimes[0] = 0.5;
  head.origTimes[1] = 0.5;
  EXPECT_EQ(effectiveTransposition(head, 8000.0), 1.0f);  // no extent
  head.transp_factors[0] = 2.0;
  head.transp_factors[1] = 2.0;
  EXPECT_EQ(effectiveTransposition(head, 8000.0), 2.0f);  // all equal
}

}  // namespace
