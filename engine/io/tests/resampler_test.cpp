// The resampler module on sines fed frame by frame: fixed-rate conversion against the analytic
// sine, a transposition ramp against its closed-form read positions, segment bookkeeping, reset
// and the refusal of time maps without factors.

#include "engine/io/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/core/break_point_set.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {
namespace {

constexpr double kPiResampler = 3.141592653589793;

// Feeds a signal to a resampler in frames of `block` samples, one segment per frame, and gathers
// what it delivers until it reports the end.
class Feeder {
 public:
  Feeder(double rate, int block) : rate_(rate), block_(block), in_(block, eSAMPLES_REP, false) {
    in_.fhead.sampleRate = rate;
  }

  // The frame of samples [start, start + n) with a time map from start to start + n and the
  // transposition factors tf0, tf1 at its ends.
  void setFrame(const std::vector<float>& signal, int start, int n, double tf0, double tf1) {
    in_.resize(n, true);
    for (int i = 0; i < n; ++i) in_.mBD[i] = signal[start + i];
    FrameHeader& h = in_.fhead;
    h.frameSize = n;
    h.eof = false;
    h.origTimes.resize(2);
    h.origTimes[0] = start / rate_;
    h.origTimes[1] = (start + n) / rate_;
    h.pc_stretch_factors.resize(1);
    h.pc_stretch_factors[0] = 1.0;
    h.transp_factors.resize(2);
    h.transp_factors[0] = tf0;
    h.transp_factors[1] = tf1;
    h.vSegEndTime = (start + n) / rate_;
    h.inSegEndTime = (start + n) / rate_;
    h.frameStep = n;
  }

  void setEnd() {
    in_.fhead.eof = true;
    in_.fhead.frameSize = 0;
  }

  // Runs once and appends the delivered samples.
  int step(Module_Resampler& r, std::vector<float>& out) {
    const int status = r.run(true);
    const DataFrame& o = *r.mOutput;
    if (status == 0) {
      for (int i = 0; i < o.fhead.frameSize; ++i) out.push_back(o.mBD[i]);
      // A delivered frame holds whole segments: its time map has one more time than stretches.
      if (o.fhead.frameSize > 0) {
        EXPECT_EQ(o.fhead.origTimes.size(), o.fhead.pc_stretch_factors.size() + 1);
        EXPECT_EQ(o.fhead.transp_factors.size(), o.fhead.origTimes.size());
      } else {
        EXPECT_EQ(o.fhead.origTimes.size(), 0);
      }
    }
    return status;
  }

  // The whole signal through the resampler, with factors tf(pos) at the frame boundaries.
  template <class Factor>
  std::vector<float> runAll(Module_Resampler& r, const std::vector<float>& signal, Factor tf) {
    std::vector<float> out;
    const int total = static_cast<int>(signal.size());
    for (int start = 0; start < total; start += block_) {
      const int n = std::min(block_, total - start);
      setFrame(signal, start, n, tf(start), tf(start + n));
      EXPECT_NE(step(r, out), -1);
    }
    setEnd();
    for (int guard = 0; guard < 1000; ++guard) {
      if (step(r, out) == -1) return out;
    }
    ADD_FAILURE() << "the resampler never reported the end";
    return out;
  }

  DataFrame& frame() { return in_; }

 private:
  double rate_;
  int block_;
  DataFrame in_;
};

std::vector<float> sine(int n, double w) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<float>(0.5 * std::sin(w * i));
  return v;
}

// The largest error, in dB relative to the sine's amplitude 0.5, of outputs [from, to) against
// the sine read at positions pos(j).
template <class Position>
double errorDb(const std::vector<float>& out, int from, int to, double w, Position pos) {
  double worst = 0.0;
  for (int j = from; j < to; ++j) {
    worst = std::max(worst, std::fabs(out[j] - 0.5 * std::sin(w * pos(j))));
  }
  return 20.0 * std::log10(worst / 0.5);
}

std::unique_ptr<Module_Resampler> fixedRate(Feeder& feeder, double newRate, float stopAtt) {
  auto r = std::make_unique<Module_Resampler>(nullptr, 0);
  r->setParameters(newRate, false, stopAtt, 0.0f, Module_Resampler::kStartFromFrame);
  r->connect(&feeder.frame());
  return r;
}

TEST(ResamplerModule, FixedRatesFollowTheAnalyticSineToAboutTheStopBandAttenuation) {
  struct Case {
    double from;
    double to;
    double hz;
    int block;  // odd sizes put segment switches everywhere in the kernel's phase
  } cases[] = {
      {44100.0, 48000.0, 1000.0, 333}, {44100.0, 48000.0, 15000.0, 512},
      {48000.0, 44100.0, 3000.0, 257}, {48000.0, 44100.0, 17000.0, 1000},
      {48000.0, 24000.0, 5000.0, 401}, {24000.0, 48000.0, 9000.0, 128},
  };
  for (const Case& c : cases) {
    for (float att : {50.0f, 80.0f}) {
      Feeder feeder(c.from, c.block);
      auto r = fixedRate(feeder, c.to, att);
      const int n = 20000;
      const double w = 2.0 * kPiResampler * c.hz / c.from;
      const std::vector<float> out = feeder.runAll(*r, sine(n, w), [](int) { return 1.0; });
      const double step = c.from / c.to;
      // Every input sample gives its share of output samples, and the time runs on exactly.
      EXPECT_NEAR(static_cast<double>(out.size()), n / step, 2.0);
      // Away from the ends by the kernel's reach, H + 20 input samples, in output samples.
      const int margin = static_cast<int>(std::ceil((r->mHalfLength + 20) / std::min(step, 1.0)));
      const int last = static_cast<int>((n - r->mHalfLength - 20) / step);
      const double db = errorDb(out, margin, last, w, [&](int j) { return j * step; });
      // Low in the pass band the error stays below -A dB; towards the band edge the kernel's
      // pass band ripple and the linear interpolation between its P phases cost up to 20 dB.
      const double bound = c.hz / std::min(c.from, c.to) < 0.15 ? -att : -(att - 20.0);
      std::printf("%g -> %g Hz at %g Hz, A %g dB: error %.1f dB\n", c.from, c.to, c.hz, att, db);
      EXPECT_LT(db, bound) << c.from << " -> " << c.to << " at " << c.hz << " Hz, A " << att;
    }
  }
}

TEST(ResamplerModule, ARampOfReadStepsEndsExactlyAtTheSegmentEnd) {
  Feeder feeder(44100.0, 1000);
  Module_Resampler r(nullptr, 0);
  r.setParameters(0.0, true, 50.0f, 0.0f, 0);
  r.connect(&feeder.frame());
  const double w = 2.0 * kPiResampler * 500.0 / 44100.0;
  const std::vector<float> signal = sine(1000, w);
  std::vector<float> out;
  feeder.setFrame(signal, 0, 1000, 1.0, 2.0);
  ASSERT_EQ(feeder.step(r, out), 0);
  EXPECT_DOUBLE_EQ(r.mStep0, 1.0);
  EXPECT_DOUBLE_EQ(r.mAccel, 0.00075);
  EXPECT_NEAR(r.mSegLength, 2000.0 / 3.0, 1e-12);
  feeder.setEnd();
  while (feeder.step(r, out) != -1) {
  }
  // Output n lies at n + 0.00075 n^2; 667 samples cover the 1000 input samples.
  ASSERT_EQ(out.size(), 667u);
  EXPECT_NEAR(static_cast<double>(r.mStartPos) + r.mPos, 1000.0, 1e-9);
  const double db = errorDb(out, r.mHalfLength, 600, w,
                            [](int j) { return j + 0.00075 * static_cast<double>(j) * j; });
  EXPECT_LT(db, -40.0);
}

TEST(ResamplerModule, GlidingTranspositionAcrossManySegmentsHasNoClicks) {
  // The factor glides from 1 to 1.5 over the signal, frame by frame: the read position is the
  // integral of the piecewise linear step, and the output follows the sine read there.
  const int n = 30000;
  const int block = 300;
  const double w = 2.0 * kPiResampler * 700.0 / 44100.0;
  auto tf = [&](int pos) { return 1.0 + 0.5 * pos / n; };
  Feeder feeder(44100.0, block);
  Module_Resampler r(nullptr, 0);
  r.setParameters(0.0, true, 60.0f, 0.0f, 0);
  r.connect(&feeder.frame());
  const std::vector<float> out = feeder.runAll(r, sine(n, w), tf);
  // Reference positions: output k of a segment [a, a + L] with steps s0 -> s1 lies at
  // a + s0 k + accel k^2, k counted on from the previous segment's overshoot.
  std::vector<double> pos;
  double k0 = 0.0;
  for (int a = 0; a < n; a += block) {
    const double s0 = tf(a);
    const double s1 = tf(a + block);
    const double accel = (s1 * s1 - s0 * s0) * 0.25 / block;
    const double length = 2.0 * block / (s0 + s1);
    double k = k0;
    for (; k < length; k += 1.0) pos.push_back(a + s0 * k + accel * k * k);
    k0 = k - length;
  }
  const int usable = static_cast<int>(std::min(pos.size(), out.size())) - 200;
  ASSERT_GT(usable, 10000);
  const double db = errorDb(out, r.mHalfLength + 10, usable, w, [&](int j) { return pos[j]; });
  EXPECT_LT(db, -50.0);
}

TEST(ResamplerModule, ResetStartsAgainFromTheHandlesInputCount) {
  Feeder feeder(44100.0, 512);
  auto r = fixedRate(feeder, 22050.0, 50.0f);
  const std::vector<float> signal = sine(4096, 0.1);
  std::vector<float> first = feeder.runAll(*r, signal, [](int) { return 1.0; });
  r->reset();
  EXPECT_EQ(r->mStartPos, 0);
  EXPECT_TRUE(r->mSegments.empty());
  EXPECT_TRUE(r->mNeedInit);
  Feeder again(44100.0, 512);
  std::vector<float> second;
  // The same frames give the same samples after a reset.
  r->mInput = &again.frame();
  second = again.runAll(*r, signal, [](int) { return 1.0; });
  EXPECT_EQ(first, second);
}

TEST(ResamplerModule, AFrameWithoutFactorsIsRefusedClearly) {
  Feeder feeder(44100.0, 256);
  Module_Resampler r(nullptr, 0);
  r.setParameters(0.0, true, 50.0f, 0.0f, 0);
  r.connect(&feeder.frame());
  const std::vector<float> signal = sine(256, 0.1);
  feeder.setFrame(signal, 0, 256, 1.0, 1.0);
  feeder.frame().fhead.transp_factors.resize(0);
  EXPECT_THROW(r.run(true), InternalError);
  feeder.setFrame(signal, 0, 256, 1.0, 1.0);
  feeder.frame().fhead.transp_factors[0] = 0.0;  // a step of 0 would never end the segment
  EXPECT_THROW(r.run(true), ParameterError);
}

TEST(ResamplerModule, ConnectSizesItsBuffersFromTheInputLimit) {
  DataFrame in(1024, eSAMPLES_REP, false);
  in.fhead.sampleRate = 44100.0;
  Module_Resampler r(nullptr, 0);
  r.setParameters(44100.0, false, 50.0f, 0.0f, 0);
  r.connect(&in);
  EXPECT_EQ(r.mHalfLength, 31);
  EXPECT_EQ(r.kernelHalfLength(), 31);
  // Two frames and the end's held samples (H + 10), then the half length.
  EXPECT_EQ(r.mOutSize, 2 * (2 * (1024 + 31 + 10) + 31));
  // Two frames and the kernel's context, and the held samples the end adds (10 steps and H).
  EXPECT_EQ(r.mHistory.size(), 2u * (1024 + 1 + 2 * 31) + 10 + 31);
  // The kernel reads H + 2 samples past an output sample's place, and trunc(5 / P) more, and a
  // read step (1 here) past a stretch shorter than one.
  EXPECT_EQ(r.readReach(), 31 + 2 + std::trunc(5.0 / r.mFilterOver) + 1);
  EXPECT_EQ(r.mOutput->fhead.sampleRate, 44100.0);
  EXPECT_EQ(r.castTo(Module_Resampler::classTag()), &r);
  EXPECT_EQ(r.castTo(nullptr), nullptr);

  DataFrame spectrum(1024, eCOMPLEX_REP, false);
  Module_Resampler s(nullptr, 0);
  s.setParameters(44100.0, false, 50.0f, 0.0f, 0);
  EXPECT_THROW(s.connect(&spectrum), KernelExit);
  DataFrame huge(1 << 20, eSAMPLES_REP, false);
  huge.fhead.sampleRate = 1.0;
  Module_Resampler t(nullptr, 0);
  t.setParameters(1.0e9, false, 50.0f, 0.0f, 0);
  EXPECT_THROW(t.connect(&huge), ParameterError);
}

}  // namespace
}  // namespace trv_2_99_115

namespace trv_2_99_115 {
namespace {

TEST(ResamplerModule, HandleSettingsAndThePitchRangeOfTheTransposition) {
  auto h = std::make_unique<P_handle>();
  h->reader.transpositionGiven = true;
  h->reader.newSampleRate = 0.0;
  h->synthesis.resS = 90.1;
  h->synthesis.resM = 0.0;
  BPF& tr = (*h->bpfSet.table)[eTranspose];
  tr.clear();
  tr.push_back(BreakPoint{0.0, 1200.0});
  tr.push_back(BreakPoint{1.0, -600.0});
  ModuleRef m(new_resampler(h.get(), 0));
  auto& r = *static_cast<Module_Resampler*>(m.get());
  EXPECT_EQ(r.mStopAtt, 90.0999984741211);  // the option's value in single precision
  EXPECT_TRUE(r.mTranspMode);
  r.mStopAtt = 50.0;
  DataFrame in(512, eSAMPLES_REP, false);
  in.fhead.sampleRate = 44100.0;
  r.connect(&in);
  EXPECT_DOUBLE_EQ(r.mKernelRate, 22050.0);  // +1200 cents at time 0
  EXPECT_DOUBLE_EQ(r.mLowRate, 22050.0);     // the highest transposition lowers the rate
  EXPECT_DOUBLE_EQ(r.mHighRate, 44100.0 * std::pow(2.0, 0.5));
  EXPECT_DOUBLE_EQ(r.mCutoffs.cutoff, kPiResampler / 2);
  EXPECT_EQ(r.kernelIndex(22050.0), 0);
  // The end holds the last sample for up to 10 steps of 2 samples and the kernel's half length.
  EXPECT_EQ(r.mOutSize,
            2 * (static_cast<int>(std::ceil(2.0 * std::sqrt(2.0) * (512 + r.mHalfLength + 20))) +
                 r.mHalfLength));
}

TEST(ResamplerModule, ASegmentOfNoLengthKeepsTheRateFinite) {
  Feeder feeder(44100.0, 500);
  auto r = fixedRate(feeder, 22050.0, 50.0f);
  const std::vector<float> signal = sine(3000, 0.05);
  std::vector<float> out;
  // A first frame whose one interval is stretched to (almost) nothing: the first queued segment
  // is shorter than 2^-52.
  feeder.setFrame(signal, 0, 500, 1.0, 1.0);
  feeder.frame().fhead.pc_stretch_factors[0] = 1e-20;
  feeder.frame().fhead.mvNumOriToVSegFactors.push_back(1);
  feeder.frame().fhead.mvOriToVSegFactors.push_back(1.0);
  ASSERT_EQ(feeder.step(*r, out), 0);
  EXPECT_TRUE(std::isfinite(r->mRate));
  EXPECT_GT(r->mStep0, 0.0);
  feeder.frame().fhead.mvNumOriToVSegFactors.clear();
  feeder.frame().fhead.mvOriToVSegFactors.clear();
  feeder.setFrame(signal, 500, 500, 1.0, 1.0);
  ASSERT_EQ(feeder.step(*r, out), 0);
  for (int start = 1000; start < 3000; start += 500) {
    feeder.setFrame(signal, start, 500, 1.0, 1.0);
    ASSERT_EQ(feeder.step(*r, out), 0);
  }
  feeder.setEnd();
  for (int guard = 0; guard < 100 && feeder.step(*r, out) != -1; ++guard) {
  }
  // The stretched-away frame gives at most one sample: 2500 of the 3000 samples remain, each
  // later segment at the fixed step of 2.
  EXPECT_NEAR(static_cast<double>(out.size()), 2500 / 2.0, 2.0);
}

}  // namespace
}  // namespace trv_2_99_115
