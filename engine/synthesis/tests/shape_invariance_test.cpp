// Shape-invariant synthesis: the lag selection on score buffers, the shape-delay record, and a
// time-stretched pulse train whose periods keep the shape of the input's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/synthesis/shape_delay.h"
#include "engine/synthesis/tests/synth_rig.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace synth_test;

// ---- lag selection -----------------------------------------------------------------------------

struct LagCase {
  std::vector<float> buf, weight, tapered;
  ShapeLagSearch s;
  ShapeDelayInfo info;
  explicit LagCase(int len) : buf(len, 0.0f), weight(len, 1.0f) {
    s.len = len;
    s.W = 1024;
    s.os = 1;
    s.nominalDelay = 10.0;
    s.P = 10;
    s.L = 20;
    s.norm = 1.0;
    s.rho = 0.9f;
  }
  bool run() {
    s.buf = buf.data();
    s.T = weight.data();
    s.tlen = static_cast<int>(weight.size());
    s.S = tapered.empty() ? nullptr : tapered.data();
    return selectShapeLag(s, info);
  }
};

TEST(ShapeLagSelection, CircularWinnerRefinedToAFractionOfALag) {
  LagCase c(64);
  // A parabola peaking at lag 13.25: the refined lag, and delay = nominal - lag.
  for (int j = 10; j <= 16; ++j) c.buf[j] = 1.0f - 0.01f * (j - 13.25f) * (j - 13.25f);
  ASSERT_TRUE(c.run());
  EXPECT_TRUE(c.info.aligned());
  EXPECT_FALSE(c.info.useAlt());
  EXPECT_NEAR(c.info.mDelay, 10.0 - 13.25, 1e-5);
}

TEST(ShapeLagSelection, NegativeLagsAndRunnerUp) {
  LagCase c(64);
  c.buf[61] = 0.9f;   // lag -3: the winner, in the range of the negative lags
  c.buf[12] = 0.85f;  // lag 12: above 0.9 of the winner, a runner-up
  ASSERT_TRUE(c.run());
  EXPECT_DOUBLE_EQ(c.info.mDelay, 10.0 + 3.0);
  ASSERT_TRUE(c.info.useAlt());
  EXPECT_DOUBLE_EQ(c.info.mPhaseHop, 10.0 - 12.0);
  EXPECT_NEAR(c.info.mPhaseWeight, (0.85 - 0.9 * 0.9) / (0.9 * 0.1 * 2.0), 1e-5);
  // A single candidate is asked for: no runner-up whatever the scores.
  LagCase d = c;
  d.info = ShapeDelayInfo();
  d.s.singleCandidate = true;
  ASSERT_TRUE(d.run());
  EXPECT_FALSE(d.info.useAlt());
}

TEST(ShapeLagSelection, ReliabilityAndEdgeCases) {
  {
    LagCase c(64);  // winner exactly half the normaliser: reliable
    c.buf[12] = 0.5f;
    EXPECT_TRUE(c.run());
  }
  {
    LagCase c(64);  // below half: the delay stays nominal
    c.buf[12] = 0.49f;
    c.info.mDelay = 10.0;
    EXPECT_FALSE(c.run());
    EXPECT_FALSE(c.info.aligned());
    EXPECT_EQ(c.info.mDelay, 10.0);
  }
  {
    LagCase c(64);  // no normaliser: never reliable
    c.buf[12] = 5.0f;
    c.s.norm = 0.0;
    EXPECT_FALSE(c.run());
  }
  {
    LagCase c(64);  // a flat buffer: the first index wins and does not move
    std::fill(c.buf.begin(), c.buf.end(), 0.7f);
    c.s.P = 0;
    c.s.nominalDelay = 0.0;
    ASSERT_TRUE(c.run());
    EXPECT_EQ(c.info.mDelay, 0.0);
  }
  {
    LagCase c(64);  // a peak at index 0 takes the last element as its left neighbour
    c.s.P = 0;
    c.s.nominalDelay = 0.0;
    c.buf[0] = 1.0f;
    c.buf[1] = 0.5f;
    c.buf[63] = 0.9f;
    ASSERT_TRUE(c.run());
    const double delta = (0.5 - 0.9) / ((0.5 + 0.9 - 2.0) * 2.0);
    EXPECT_NEAR(c.info.mDelay, delta, 1e-6);
  }
  {
    LagCase c(64);  // a weighting table of another length
    c.buf[12] = 1.0f;
    c.weight.resize(32, 1.0f);
    EXPECT_THROW(c.run(), InternalError);
  }
}

TEST(ShapeLagSelection, CentredLayout) {
  // 2L + 2 scores around the nominal lag P = 10 with L = 4: index j is lag j - 4 + 10.
  LagCase c(10);
  c.s.centred = true;
  c.s.L = 4;
  c.buf = {0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.2f, 0.6f, 0.9f, 0.6f, 0.0f};
  c.tapered.assign(c.buf.begin(), c.buf.begin() + 9);
  ASSERT_TRUE(c.run());
  EXPECT_NEAR(c.info.mDelay, 10.0 - (7 + 10 - 4), 1e-6);  // symmetric peak at index 7
  EXPECT_FALSE(c.info.useAlt());                          // 0.3 is far below 0.9 of 0.9
}

// ---- shape-invariant resynthesis of a pulse train ----------------------------------------------

constexpr double kPulseF0 = 100.0;
constexpr int kPulseHarmonics = 30;

std::vector<double> pulseTrain(int length, int pad, double sr) {
  std::vector<double> x(static_cast<std::size_t>(length + 2 * pad));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = (static_cast<double>(i) - pad) / sr;
    double v = 0.0;
    for (int h = 1; h <= kPulseHarmonics; ++h) {
      v += std::pow(0.92, h) * std::cos(2 * kPi * h * kPulseF0 * t + 0.1 * h);
    }
    x[i] = 0.1 * v;
  }
  return x;
}

// The worst, over whole periods of `out` between from and to, of the best circular correlation of
// the period with one period of the input.
double worstPeriodCorrelation(const std::vector<float>& out, const FrameMaker& fm, int period,
                              std::size_t from, std::size_t to) {
  std::vector<double> ref(static_cast<std::size_t>(period));
  double rn = 0.0;
  for (int i = 0; i < period; ++i) {
    ref[i] = fm.sample(4000 + i);
    rn += ref[i] * ref[i];
  }
  double worst = 1.0;
  for (std::size_t s = from; s + period <= to; s += static_cast<std::size_t>(period)) {
    double sn = 0.0;
    for (int i = 0; i < period; ++i) sn += static_cast<double>(out[s + i]) * out[s + i];
    double best = -1.0;
    for (int tau = 0; tau < period; ++tau) {
      double c = 0.0;
      for (int i = 0; i < period; ++i) c += out[s + i] * ref[(i + tau) % period];
      best = std::max(best, c / std::sqrt(sn * rn));
    }
    worst = std::min(worst, best);
  }
  return worst;
}

struct StretchResult {
  std::vector<float> out;
  int aligned = 0;
  int frames = 0;
};

// The pulse train analysed every `hop` samples and synthesised `stretch` times slower; the bin
// frequencies are those of the nearest harmonic, detuned by a small estimation error.
StretchResult stretchPulses(int shape, int method, int w, int nfft, FrameMaker& fm) {
  const double sr = 8000.0;
  const int hop = 64;
  const double stretch = 1.5;
  auto h = makeHandle(w, sr);
  h->synthesis.shape = shape;
  h->synthesis.shOverlapMode = method;
  Rig rig(w, nfft, sr, 1, 0, std::move(h));
  // An analysis frame, with the peaks of the harmonics and their regions.
  rig.source = std::make_unique<DataFrameAna>(nfft + 2, 2048);
  rig.source->fhead.sampleRate = sr;
  rig.connect();
  fm.w = w;
  fm.nfft = nfft;
  fm.hop = hop;
  fm.sr = sr;
  const auto& win = rig.handle->windows[0][0].win;
  fm.window.assign(win.elbegin(), win.elend());
  const int bins = nfft / 2 + 1;
  StretchResult r;
  const int frames = 150;
  for (int k = 0; k < frames; ++k) {
    DataFrame& f = *rig.source;
    fm.fill(f, k, 512);
    const auto spec = fm.spectrum(k);
    f.mCode = 2048;
    f.mFre.resize(bins);
    ExtendedHeaderInfo& x = f.fhead.extInfo;
    x.mSinCplx.resize(bins);
    for (int b = 0; b < bins; ++b) {
      const double hz = b * sr / nfft;
      const int harmonic = std::max(1, static_cast<int>(std::lround(hz / kPulseF0)));
      const double error = 0.0015 * ((harmonic % 3) - 1);
      f.mFre[b] = static_cast<float>(harmonic * kPulseF0 * (1.0 + error));
      if (b > 0 && b < bins - 1) {
        x.mSinCplx[b] =
            ComplexFloat(static_cast<float>(spec[2 * b]), static_cast<float>(spec[2 * b + 1]));
      }
    }
    auto& ana = static_cast<DataFrameAna&>(f);
    ana.mvMaxPos.resize(0);
    ana.mvMinPosAdj.resize(0);
    ana.mvMinPosAdj.push_back(0);
    const double perBin = kPulseF0 * nfft / sr;
    for (int harmonic = 1; harmonic * perBin < bins - 1; ++harmonic) {
      ana.mvMaxPos.push_back(static_cast<int>(std::lround(harmonic * perBin)));
      ana.mvMinPosAdj.push_back(
          std::min(bins - 1, static_cast<int>(std::lround((harmonic + 0.5) * perBin))));
    }
    x.mSinCplxRefPos = 1;
    x.mVUFreq = 3900.0;
    f.fhead.pc_stretch_factors[0] = stretch;
    rig.pass();
    if (k > 1) {
      ++r.frames;
      r.aligned += rig.synth().mShapeDelayInfo.aligned() ? 1 : 0;
    }
  }
  rig.finish();
  r.out = rig.sink;
  return r;
}

TEST(ShapeInvariance, StretchedPulseTrainKeepsItsPeriodShape) {
  struct Case {
    const char* what;
    int method, w, nfft;
    double least;  // the worst period correlation allowed
  };
  // The phase-coherence estimators work from bin frequencies (measured, or bin centres in the
  // circular layout) and align less finely than the cross-correlation of the spectra.
  for (const Case c : {Case{"direct correlation", 2, 256, 512, 0.99},
                       Case{"half-bin interpolated correlation", 2, 256, 256, 0.99},
                       Case{"phase coherence, centred", 1, 256, 512, 0.95},
                       Case{"phase coherence, circular", 3, 256, 512, 0.94}}) {
    FrameMaker fm;
    fm.pad = 4096;
    fm.x = pulseTrain(150 * 64, fm.pad, 8000.0);
    const StretchResult shaped = stretchPulses(1, c.method, c.w, c.nfft, fm);
    FrameMaker plain = fm;
    const StretchResult free = stretchPulses(0, c.method, c.w, c.nfft, plain);
    ASSERT_GT(shaped.out.size(), 12000u) << c.what;
    for (float v : shaped.out) ASSERT_TRUE(std::isfinite(v));
    const std::size_t from = 1000;
    const std::size_t to = shaped.out.size() - 1000;
    const double withShape = worstPeriodCorrelation(shaped.out, fm, 80, from, to);
    const double without = worstPeriodCorrelation(free.out, fm, 80, from, to);
    std::printf("%s: %d of %d frames aligned; worst period correlation %.4f (plain %.4f)\n", c.what,
                shaped.aligned, shaped.frames, withShape, without);
    EXPECT_GT(shaped.aligned, shaped.frames * 9 / 10) << c.what;
    EXPECT_GT(withShape, c.least) << c.what;
    // The free-running phases drift apart with the frequency errors and lose the shape.
    EXPECT_LT(without, withShape) << c.what;
  }
}

// The pulse-train frame k in the amplitude/frequency/phase encoding, with its sinusoid spectrum
// and the peaks of its harmonics; stretched by `stretch`.
void fillPulseFrame(DataFrame& f, const FrameMaker& fm, int k, double stretch) {
  const int nfft = fm.nfft;
  const double sr = fm.sr;
  const int bins = nfft / 2 + 1;
  fm.fill(f, k, 512);
  const auto spec = fm.spectrum(k);
  f.mCode = 2048;
  f.mFre.resize(bins);
  ExtendedHeaderInfo& x = f.fhead.extInfo;
  x.mSinCplx.resize(bins);
  for (int b = 0; b < bins; ++b) {
    const double hz = b * sr / nfft;
    const int harmonic = std::max(1, static_cast<int>(std::lround(hz / kPulseF0)));
    f.mFre[b] = static_cast<float>(harmonic * kPulseF0);
    if (b > 0 && b < bins - 1) {
      x.mSinCplx[b] =
          ComplexFloat(static_cast<float>(spec[2 * b]), static_cast<float>(spec[2 * b + 1]));
    }
  }
  x.mSinCplxRefPos = 1;
  x.mVUFreq = 3900.0;
  x.mBoolFlag2 = true;
  f.fhead.pc_stretch_factors[0] = stretch;
}

TEST(ShapeInvariance, ChannelsShareThePublishedDelay) {
  // Two channels with inter-channel phase synchronisation: each frame's shape delay is measured
  // and published before the frame is synthesised, and both channels synthesise with it.
  const double sr = 8000.0;
  const int w = 256, nfft = 512, hop = 64, frames = 60;
  auto h = makeHandle(w, sr, 2);
  h->reader.icps = 1000.0;
  h->synthesis.shape = 1;
  P_handle& handle = *h;
  Rig rig0(w, nfft, sr, 2, 0, std::move(h));
  rig0.source = std::make_unique<DataFrameAna>(nfft + 2, 2048);
  rig0.source->fhead.sampleRate = sr;
  ModuleRef m1(new_synthetiseur(&handle, 1));
  DataFrameAna source1(nfft + 2, 2048);
  source1.fhead.sampleRate = sr;
  rig0.connect();
  m1->connect(&source1);
  Module_Synthese& s0 = rig0.synth();
  Module_Synthese& s1 = static_cast<Module_Synthese&>(*m1);
  const int icpsBins = s0.mIcpsNumBins;
  ASSERT_GT(icpsBins, 0);
  FrameMaker fm;
  fm.pad = 4096;
  fm.x = pulseTrain(frames * hop, fm.pad, sr);
  fm.w = w;
  fm.nfft = nfft;
  fm.hop = hop;
  fm.sr = sr;
  const auto& win = handle.windows[0][0].win;
  fm.window.assign(win.elbegin(), win.elend());
  std::vector<float> sink1;
  int aligned = 0;
  for (int k = 0; k < frames; ++k) {
    for (DataFrame* f : {rig0.source.get(), static_cast<DataFrame*>(&source1)}) {
      fillPulseFrame(*f, fm, k, 1.5);
      f->mvPhSyncOffset.resize(icpsBins);
      f->mvPhSyncChanOffset.resize(icpsBins);
    }
    int r0 = rig0.module->run(true);
    int r1 = m1->run(true);
    for (int guard = 0; guard < 50 && (r0 == 2 || r0 == 4 || r1 == 2 || r1 == 4); ++guard) {
      r0 = rig0.module->run(false);
      rig0.collect(r0);
      r1 = m1->run(false);
      if (r1 == 0 || r1 == 2) {
        const DataFrame& out = *m1->mOutput;
        sink1.insert(sink1.end(), out.mBD.elbegin(), out.mBD.elbegin() + out.mBD.size());
      }
    }
    if (k > 1) {
      EXPECT_EQ(s0.mShapeDelayInfo.mDelay, s1.mShapeDelayInfo.mDelay) << k;
      aligned += s0.mShapeDelayInfo.aligned() ? 1 : 0;
    }
  }
  EXPECT_GT(aligned, (frames - 2) * 9 / 10);
  ASSERT_GT(rig0.sink.size(), 3000u);
  ASSERT_EQ(rig0.sink.size(), sink1.size());
  for (std::size_t n = 0; n < sink1.size(); ++n) {
    ASSERT_TRUE(std::isfinite(rig0.sink[n])) << n;
    ASSERT_EQ(rig0.sink[n], sink1[n]) << n;
  }
  EXPECT_GT(worstPeriodCorrelation(rig0.sink, fm, 80, 1000, rig0.sink.size() - 1000), 0.98);
  m1.reset();
}

}  // namespace

namespace {

using namespace synth_test;

// A connected shape-invariant module whose input is an analysis frame of `bins` sinusoid bins.
struct PrepRig {
  Rig rig;
  explicit PrepRig(int method = 2) : rig(256, 512, 8000.0, 1, 0, handleFor(method)) {
    rig.source = std::make_unique<DataFrameAna>(514, 2048);
    rig.source->fhead.sampleRate = 8000.0;
    rig.connect();
    m().mInFrame = rig.source.get();
    x().windowSize = 256;
  }
  static std::unique_ptr<P_handle> handleFor(int method) {
    auto h = makeHandle(256, 8000.0);
    h->synthesis.shape = 1;
    h->synthesis.shOverlapMode = method;
    return h;
  }
  Module_Synthese& m() { return rig.synth(); }
  DataFrame& in() { return *rig.source; }
  ExtendedHeaderInfo& x() { return rig.source->fhead.extInfo; }
  void sin(std::initializer_list<ComplexFloat> values) {
    x().mSinCplx.resize(0);
    for (const ComplexFloat& v : values) x().mSinCplx.push_back(v);
  }
};

TEST(MappedSinusoids, OffsetsSumIntoTheirTargets) {
  PrepRig p;
  const ComplexFloat a(1, 2), b(3, 4), c(5, 6), d(7, 8);
  p.sin({a, b, c, d, ComplexFloat(9, 9)});
  p.x().mSinCplxRefPos = 1;
  p.x().mvBinOffset.resize(0);
  for (int o : {0, 1, 0, -1, 0}) p.x().mvBinOffset.push_back(o);
  const auto& v = p.m().mappedSinCplx(p.in(), 3);
  ASSERT_EQ(v.size(), 5);
  const ComplexFloat want[] = {a, ComplexFloat(0, 0), ComplexFloat(15, 18), ComplexFloat(0, 0),
                               ComplexFloat(0, 0)};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(v[k].real(), want[k].real()) << k;
    EXPECT_EQ(v[k].imag(), want[k].imag()) << k;
  }
  // The preparation keeps the first L + offset(L) + 1 = 3 of them for the next frame.
  p.x().mVUFreq = 2.9 * 8000.0 / 512;  // last sinusoid bin rint(3.4) = 3
  p.m().prepareShapeInvariant(0, 64.0, 0, 0, 1.0, 1.0);
  ASSERT_EQ(p.m().mvLastSinCplx.size(), 3);
  EXPECT_EQ(p.m().mvLastSinCplx[2].real(), 15.0f);
  // An offset leading outside the spectrum is refused.
  PrepRig q;
  q.sin({a, b, c, d});
  q.x().mSinCplxRefPos = 1;
  for (int o : {0, 0, 0, 1}) q.x().mvBinOffset.push_back(o);
  EXPECT_THROW(q.m().mappedSinCplx(q.in(), 3), InternalError);
}

TEST(MappedSinusoids, PhasesReferredOnceToTheWindowCentre) {
  PrepRig p;
  p.sin({ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0)});
  p.x().mSinCplxRefPos = 2;
  const double theta = kPi * (256 - 1) / 512;
  for (int call = 0; call < 2; ++call) {
    const auto& v = p.m().mappedSinCplx(p.in(), 2);
    ASSERT_EQ(v.size(), 4);
    for (int k = 0; k <= 2; ++k) {
      EXPECT_NEAR(v[k].real(), std::cos(k * theta), 1e-6) << call << " bin " << k;
      EXPECT_NEAR(v[k].imag(), std::sin(k * theta), 1e-6) << call << " bin " << k;
    }
    EXPECT_EQ(v[3].real(), 1.0f);  // above the last bin: copied as it is
  }
  // The frame's own vector when nothing needs mapping.
  p.x().mSinCplxRefPos = 1;
  EXPECT_EQ(&p.m().mappedSinCplx(p.in(), 2), &p.x().mSinCplx);
  PrepRig q;
  q.sin({ComplexFloat(1, 0), ComplexFloat(1, 0)});
  q.x().mSinCplxRefPos = 0;
  try {
    q.m().mappedSinCplx(q.in(), 1);
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("has no reference position"), std::string::npos);
  }
}

TEST(ShapeDelayRecord, StartsNominalAndRefusesASecondCall) {
  PrepRig p;
  p.sin({ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0)});
  p.x().mVUFreq = 1000.0;
  p.m().prepareShapeInvariantFrame(0, 42.0, 0, 0, 1.0, 1.0, 0);
  ShapeDelayInfo& info = p.m().mShapeDelayInfo;
  EXPECT_TRUE(info.valid());
  EXPECT_FALSE(info.aligned());
  EXPECT_EQ(info.mDelay, 42.0);
  try {
    p.m().prepareShapeInvariantFrame(0, 42.0, 0, 0, 1.0, 1.0, 1);
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("should not be called with a valid mShapeDelayInfo"),
              std::string::npos);
  }
  // Nothing synthesised before: no alignment is possible.
  info.clearFlags();
  p.m().prepareShapeInvariantFrame(0, 42.0, 0, 0, 1.0, 1.0, 1);
  EXPECT_TRUE(info.noShape());
  EXPECT_EQ(info.mDelay, 42.0);
}

TEST(ShapeDelayRecord, TransientFramesAndThePublishedRecord) {
  struct Case {
    std::vector<float> specInfo;
    bool restartAll;
  };
  for (const Case& c : {Case{{0, 0, 0.95f, 0}, true}, Case{{0, 0, 0.9f, 0}, false}}) {
    PrepRig p;
    p.sin({ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0)});
    p.x().mSinCplxRefPos = 1;
    p.x().mVUFreq = 1000.0;
    p.x().mSpecInfo.resize(0);
    for (float v : c.specInfo) p.x().mSpecInfo.push_back(v);
    p.in().mvPhRestart.resize(8);
    // Silent sinusoids before: an estimate is made but is not reliable, so the frame is not
    // aligned and its transient measure decides.
    p.m().mvLastSinCplx.resize(3);
    p.m().prepareShapeInvariant(0, 64.0, 1, 0, 1.0, 1.0);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(p.in().mvPhRestart[k], c.restartAll ? 1 : 0) << k;
  }
  PrepRig p;
  p.sin({ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0)});
  p.x().mVUFreq = 1000.0;
  p.x().mSinCplxRefPos = 1;
  p.x().mSpecInfo.resize(2);
  p.m().mvLastSinCplx.resize(3);
  EXPECT_THROW(p.m().prepareShapeInvariant(0, 64.0, 1, 0, 1.0, 1.0), InternalError);

  // A record another channel published is used as it stands.
  PrepRig q;
  q.sin({ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0)});
  q.x().mSinCplxRefPos = 1;
  q.x().mVUFreq = 0.0;  // last sinusoid bin 0: nothing kept for the next frame
  q.m().mvLastSinCplx.resize(5);
  ShapeDelayInfo shared;
  shared.valid() = true;
  shared.noShape() = true;
  shared.mDelay = 17.5;
  q.rig.handle->shapeDelayShared = shared;
  EXPECT_EQ(q.m().prepareShapeInvariant(0, 64.0, 0, 0, 1.0, 1.0), 17.5);
  EXPECT_EQ(q.m().mvLastSinCplx.size(), 0);
}

TEST(ShapeDelayRecord, CentredSearchWithoutTranspositionFactorStaysBounded) {
  PrepRig p(1);
  p.sin({ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0), ComplexFloat(1, 0)});
  p.x().mVUFreq = 1000.0;
  p.in().mFre.resize(257);
  p.m().mvSynPha.resize(257);
  p.m().mvShapePrevMag.resize(4, 1.0f);
  // A search scale of 0 (a frame without transposition factors) would widen the lag range
  // without bound; it stops at half the frame.
  p.m().prepareShapeInvariantFrame(0, 64.0, 0, 0, 1.0, 0.0, 1);
  EXPECT_EQ(p.m().mvShapeScore.size(), 2 * 256 + 1);
  EXPECT_FALSE(p.m().mShapeDelayInfo.aligned());  // no peaks: nothing to score
  EXPECT_EQ(p.m().mShapeDelayInfo.mDelay, 64.0);
}

TEST(ShapeDelayRecord, IdenticalSpectraAlignAtTheNominalLagAndJitterIsSeeded) {
  // The previous sinusoids equal the current ones: the best lag is 0, so the delay is the
  // nominal one; a jitter of up to 1 ms then adds the module generator's first offset.
  auto measure = [](bool jitter, double& delay, SynthRandom& before) {
    auto h = PrepRig::handleFor(2);
    if (jitter) h->reader.shRand = "1";
    Rig rig(256, 512, 8000.0, 1, 0, std::move(h));
    rig.source = std::make_unique<DataFrameAna>(514, 2048);
    rig.source->fhead.sampleRate = 8000.0;
    rig.connect();
    Module_Synthese& m = rig.synth();
    m.mInFrame = rig.source.get();
    ExtendedHeaderInfo& x = rig.source->fhead.extInfo;
    x.windowSize = 256;
    x.mSinCplx.resize(257);
    for (int k = 1; k < 200; ++k) {
      x.mSinCplx[k] = ComplexFloat(static_cast<float>(std::cos(0.37 * k * k) / k),
                                   static_cast<float>(std::sin(0.37 * k * k) / k));
    }
    x.mSinCplxRefPos = 1;
    x.mVUFreq = 3000.0;
    m.mvLastSinCplx = x.mSinCplx;
    before = m.mRandGen;
    m.prepareShapeInvariantFrame(0, 0.0, 1, 0, 1.0, 1.0, 1);
    EXPECT_TRUE(m.mShapeDelayInfo.aligned());
    delay = m.mShapeDelayInfo.mDelay;
  };
  double plain = 1.0, jittered = 1.0, again = 1.0;
  SynthRandom g;
  measure(false, plain, g);
  EXPECT_NEAR(plain, 0.0, 1e-3);
  measure(true, jittered, g);
  EXPECT_EQ(g.state, 78606u);  // a fresh module's generator
  const float u = g.next();
  const float offset = 8.0f * ((u - 0.5f) * 2.0f);
  EXPECT_NEAR(jittered - plain, offset, 1e-5);
  measure(true, again, g);
  EXPECT_EQ(again, jittered);
}

}  // namespace
