// Synthesis-side peak processing (-syntr): the time-weighted factor means, the choice between
// shifting and mixing, the reference of the analysed spectrum, and a resynthesis through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "engine/analysis/peak_processor.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/synthesis/tests/synth_rig.h"

namespace {

using namespace synth_test;

FrameHeader timesAndFactors(std::initializer_list<double> t, std::initializer_list<double> r) {
  FrameHeader h;
  for (double v : t) h.origTimes.push_back(v);
  for (double v : r) h.transp_factors.push_back(v);
  return h;
}

// Peak regions as the analysis marks them, `width` bins each with the peak in the middle, over
// the bins 0 .. `bins` - 1. None is flagged sinusoidal, so without a transposition the shifting
// copies every region's bins unchanged.
void markPeakRegions(DataFrameAna& a, int bins, int width) {
  const int regions = (bins + width - 1) / width;
  a.mvMaxPos.resize(regions);
  a.mvMinPosAdj.resize(regions + 1);
  for (int i = 0; i < regions; ++i) {
    a.mvMinPosAdj[i] = i * width;
    a.mvMaxPos[i] = std::min(i * width + width / 2, bins - 1);
  }
  a.mvMinPosAdj[regions] = bins;
  a.mvIsSin.resize(0);
}

// The analysed spectrum of frame k as the analysis stores it: packed (DC and Nyquist in entry 0),
// its phases referred to the start of the window, i.e. without the turn to the window centre.
void storeAnalysedSpectrum(DataFrameAna& a, const FrameMaker& fm, int k) {
  const auto spec = fm.spectrum(k);
  const double theta = kPi * (fm.w - 1) / fm.nfft;
  a.mvOriCplx.resize(fm.nfft / 2);
  a.mvOriCplx[0] = ComplexFloat(static_cast<float>(spec[0]), static_cast<float>(spec[1]));
  for (int b = 1; b < fm.nfft / 2; ++b) {
    const std::complex<double> z =
        std::complex<double>(spec[2 * b], spec[2 * b + 1]) * std::polar(1.0, -b * theta);
    a.mvOriCplx[b] = ComplexFloat(static_cast<float>(z.real()), static_cast<float>(z.imag()));
  }
  a.mOriCplxRefPos = -1;
}

TEST(SynthesisPeaks, TimeWeightedFactorMeans) {
  struct Case {
    FrameHeader h;
    float inverse, mean;
  };
  const Case cases[] = {
      {timesAndFactors({}, {}), 0.0f, 0.0f},
      {timesAndFactors({0.0}, {2.0}), 0.5f, 2.0f},
      {timesAndFactors({0.0, 1.0, 2.0}, {2.0, 2.0, 2.0}), 0.5f, 2.0f},
      // Pieces of lengths 1 and 3: inverse (1 * 2/6 + 3 * 2/12) / 4, mean (1 * 3 + 3 * 6) / 4.
      {timesAndFactors({0.0, 1.0, 4.0}, {2.0, 4.0, 8.0}), (1.0f / 3 + 0.5f) / 4, 21.0f / 4},
      // All times equal with unequal factors: no extent, the means are 1.
      {timesAndFactors({1.0, 1.0}, {2.0, 4.0}), 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(meanInvTranspFactor(c.h, 1.0), c.inverse);
    EXPECT_FLOAT_EQ(meanTranspFactor(c.h, 1.0), c.mean);
  }
  // The sample rate scales the times: the means do not change.
  EXPECT_FLOAT_EQ(meanTranspFactor(cases[3].h, 44100.0), 21.0f / 4);
}

TEST(SynthesisPeaks, DegenerateFactorsWarnOnceAndCountTheSecondFactor) {
  trv_test::PrintCapture capture;
  sExtremeMeanTranspWarned = false;
  // (-3 + 1) / 2 is negative: the piece counts with its second factor, 1.
  const FrameHeader h = timesAndFactors({0.0, 1.0, 3.0}, {-3.0, 1.0, 1.0});
  EXPECT_FLOAT_EQ(meanTranspFactor(h, 1.0), (1.0f + 2.0f) / 3);
  EXPECT_FLOAT_EQ(meanTranspFactor(h, 1.0), 1.0f);
  EXPECT_EQ(capture.take(),
            "\n*** WARNING: extreme transposition settings detected, output may be noisy\n");
}

// A -syntr module on a connected rig whose input is an analysis frame.
struct PeaksRig {
  Rig rig;
  explicit PeaksRig(int mode, int w = 256, int nfft = 512)
      : rig(w, nfft, 8000.0, 1, 0, handleFor(w, mode)) {
    rig.source = std::make_unique<DataFrameAna>(nfft + 2, 512);
    rig.source->fhead.sampleRate = 8000.0;
    rig.connect();
    // With no analysis in the engine, the connection builds the peak-slope tables itself when a
    // transposition mode shifts peaks.
    const auto& tables = rig.handle->analysisShared.peakSlInfo[0];
    if (mode != 0) {
      EXPECT_EQ(tables.size(), rig.handle->windows[0].size());
      for (const auto& t : tables) EXPECT_NE(t, nullptr);
    }
    ana().fhead.extInfo.windowSize = w;
    ana().fhead.transp_factors.resize(1);
    ana().fhead.transp_factors[0] = 1.0;
    ana().fhead.origTimes.resize(1);
  }
  static std::unique_ptr<P_handle> handleFor(int w, int mode) {
    auto h = makeHandle(w, 8000.0);
    h->analysis[0].synthesisOfTransients = true;
    h->reader.mTransposeMode = mode;
    return h;
  }
  Module_Synthese& m() { return rig.synth(); }
  DataFrameAna& ana() { return static_cast<DataFrameAna&>(*rig.source); }
};

TEST(SynthesisPeaks, ZeroFramesShowThePathTaken) {
  struct Case {
    const char* what;
    int mode;
    std::initializer_list<double> factors;
    bool shift;
  };
  const Case cases[] = {
      {"mode 1, factors 2", 1, {2.0, 2.0}, true},  {"mode 1, factors 0.5", 1, {0.5, 0.5}, false},
      {"mode 1, single factor 2", 1, {2.0}, true}, {"mode 1, factors 1", 1, {1.0, 1.0}, true},
      {"mode 1, no factors", 1, {}, true},         {"mode 2", 2, {0.5}, true}};
  for (const Case& c : cases) {
    PeaksRig p(c.mode);
    DataFrameAna& a = p.ana();
    a.fhead.origTimes.resize(0);
    a.fhead.transp_factors.resize(0);
    double t = 0.0;
    for (double r : c.factors) {
      a.fhead.origTimes.push_back(t);
      a.fhead.transp_factors.push_back(r);
      t += 0.01;
    }
    a.mZeroFrame = true;
    for (int k = 0; k < a.mPha.size(); ++k) a.mPha[k] = 0.25f;
    p.m().mvApfPha.resize(a.mPha.size(), 0.75f);
    p.m().mvApfPhaDiff.resize(a.mPha.size(), 0.75f);
    p.m().sfpProcessPeaks(a);
    // Shifting copies the frame's phases; mixing in mode 1 clears the phase memories.
    const float want = c.shift ? 0.25f : 0.0f;
    for (int k = 0; k < a.mPha.size(); ++k) {
      ASSERT_EQ(p.m().mvApfPha[k], want) << c.what << " bin " << k;
      ASSERT_EQ(p.m().mvApfPhaDiff[k], 0.0f) << c.what << " bin " << k;
    }
  }
}

TEST(SynthesisPeaks, AnalysedSpectrumReferredToTheWindowCentre) {
  const int w = 256;
  const int nfft = 512;
  const double theta = kPi * (w - 1) / nfft;
  struct Case {
    int refPos;
    bool rotated;
  };
  for (const Case c : {Case{-1, true}, Case{1, false}}) {
    PeaksRig p(2, w, nfft);
    DataFrameAna& a = p.ana();
    a.mvOriCplx.resize(nfft / 2 + 1);
    for (int k = 0; k < a.mvOriCplx.size(); ++k) a.mvOriCplx[k] = ComplexFloat(1.0f, 0.0f);
    a.mOriCplxRefPos = c.refPos;
    // Regions of other peaks over the whole spectrum: untransposed, they are copied as they are.
    markPeakRegions(a, nfft / 2 + 1, 5);
    p.m().sfpProcessPeaks(a);
    EXPECT_EQ(a.mOriCplxRefPos, 1);
    // The shifted spectrum (one value more) replaces the analysed one.
    ASSERT_EQ(a.mvOriCplx.size(), nfft / 2 + 2);
    for (int k = 1; k <= nfft / 2; ++k) {
      const double re = c.rotated ? std::cos(k * theta) : 1.0;
      const double im = c.rotated ? std::sin(k * theta) : 0.0;
      ASSERT_NEAR(a.mvOriCplx[k].real(), re, 1e-5) << c.refPos << " bin " << k;
      ASSERT_NEAR(a.mvOriCplx[k].imag(), im, 1e-5) << c.refPos << " bin " << k;
    }
    EXPECT_FALSE(p.m().mPeakProc->mFirstFrame);
  }
  PeaksRig p(2, w, nfft);
  p.ana().mvOriCplx.resize(nfft / 2 + 1);
  p.ana().mOriCplxRefPos = 0;
  try {
    p.m().sfpProcessPeaks(p.ana());
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("has no reference position"), std::string::npos);
  }
}

TEST(SynthesisPeaks, FramesLeftAlone) {
  {
    PeaksRig p(2);  // end of data
    p.ana().fhead.eof = true;
    p.ana().mOriCplxRefPos = 0;  // would be an error if it were read
    p.ana().fhead.extInfo.mvBinOffset.resize(3);
    EXPECT_NO_THROW(p.m().sfpProcessPeaks(p.ana()));
    EXPECT_EQ(p.ana().fhead.extInfo.mvBinOffset.size(), 3);
  }
  {
    PeaksRig p(2);  // no extended header
    p.ana().fhead.hasExt = false;
    EXPECT_THROW(p.m().sfpProcessPeaks(p.ana()), TRVError);
  }
  Rig off(256, 512, 8000.0);  // no -syntr: nothing is touched
  auto frame = std::make_unique<DataFrameAna>(514, 512);
  frame->fhead.extInfo.mvBinOffset.resize(3);
  off.synth().sfpProcessPeaks(*frame);
  EXPECT_EQ(frame->fhead.extInfo.mvBinOffset.size(), 3);
  EXPECT_EQ(off.synth().mPeakProc, nullptr);
}

TEST(SynthesisPeaks, ResynthesisThroughThePeakProcessing) {
  // Without a transposition the peak processing leaves the spectrum as it is: the module still
  // reconstructs the signal, on the mixing path (mode 0) and on the shifting path (mode 2).
  for (int mode : {0, 2}) {
    const double sr = 8000.0;
    const int w = 256, nfft = 256, hop = 64, frames = 80;
    PeaksRig p(mode, w, nfft);
    FrameMaker fm;
    fm.pad = 2048;
    fm.x = testSignal(frames * hop, fm.pad, sr);
    fm.w = w;
    fm.nfft = nfft;
    fm.hop = hop;
    fm.sr = sr;
    const auto& win = p.rig.handle->windows[0][0].win;
    fm.window.assign(win.elbegin(), win.elend());
    for (int k = 0; k < frames; ++k) {
      DataFrameAna& a = p.ana();
      fm.fill(a, k, 512);
      storeAnalysedSpectrum(a, fm, k);
      markPeakRegions(a, nfft / 2 + 1, 7);
      p.rig.pass();
    }
    p.rig.finish();
    ASSERT_GT(p.rig.sink.size(), 4000u) << mode;
    EXPECT_GE(snrDb(p.rig.sink, fm, 0, p.rig.sink.size()), 100.0) << mode;
  }
}

}  // namespace
