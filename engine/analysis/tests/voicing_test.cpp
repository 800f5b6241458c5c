// The sinusoid classification and voicing of the analysis: the noise model (its random source
// against POSIX nrand48, its threshold against the quantile of independently measured noise
// peaks), the classification of a tone in noise, the voiced/unvoiced frequency of a harmonic
// sound over noise, and the smoothing that makes it final.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using fft_test::fillFrame;

constexpr double kVoiceRate = 44100.0;

// One channel with the voicing output on (-OV), fed by the pre-processing module.
struct VoiceChain {
  std::unique_ptr<P_handle> handle;
  std::unique_ptr<DataFrame> input;
  std::unique_ptr<Module> pre;
  std::unique_ptr<Module> host;
  int W;
  std::function<void(DataFrame&, int)> header;  // sets per-frame header fields, when given
  VoiceChain(int w, int n, int demodulation = 0) : W(w) {
    fft_test::loadFftTestMessages();
    handle = fft_test::makeHandle(W, kVoiceRate);
    handle->analysis[0].fftSizeArg = n;
    handle->analysis[0].vuDemodulation = demodulation;
    handle->reader.vufDataOutput = true;
    handle->reader.dataCode = 0x800;  // amplitudes, frequencies and phases, as resynthesis asks
    input = std::make_unique<DataFrame>(W, 0x1000, true);
    input->fhead.sampleRate = kVoiceRate;
    pre.reset(new_fft_preprocessor(handle.get(), 0, 0, &handle->analysis[0], false));
    host.reset(new_fft(&handle->analysis[0], handle.get(), 0, 0));
    pre->connect(input.get());
    host->connect(pre->mOutput);
  }
  Fft& fft() const {
    return *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host.get())->method);
  }
  AnaFrame& out() const { return *static_cast<AnaFrame*>(host->mOutput); }
  // Analyses `frames` hops of x; every delivered frame goes to `seen`.
  void run(int frames, double hop, const std::function<double(double)>& x,
           const std::function<void(const AnaFrame&)>& seen) {
    for (int i = 0; i <= frames; ++i) {
      fillFrame(*input, W, kVoiceRate, hop, static_cast<long>(i * hop), x);
      input->fhead.frameSize = W;
      input->fhead.eof = i == frames;
      if (header) header(*input, i);
      pre->run(true);
      int r = host->run(true);
      for (int k = 0; k < 4 * frames + 8 && (r == 0 || r == 2); ++k) {
        seen(out());
        if (r == 0) break;
        r = host->run(false);
      }
      if (i == frames) {
        for (int k = 0; k < 4 * frames + 8 && r != -1; ++k) {
          r = host->run(false);
          if (r == 0 || r == 2) seen(out());
        }
      }
    }
  }
};

// ---- Noise model ----

TEST(SinusoidNoiseModel, RandomSourceIsThatOfNrand48) {
  Fft fft(nullptr, 0);
  unsigned short state[3] = {0x330E, 0x0001, 0x0000};  // the state srand48(1) sets
  for (int i = 0; i < 1000; ++i) {
    const long expected = nrand48(state);
    ASSERT_EQ(fft.drawNoise(), static_cast<float>(expected) * 4.656612873077393e-10f) << i;
  }
}

TEST(SinusoidNoiseModel, LookupOfTheThresholdTable) {
  kelvo::KelvoVectorDC<float> x, y;
  for (float v : {0.0f, 0.2f, 0.6f, 1.0f}) x.push_back(v);
  for (float v : {0.1f, 0.2f, 0.3f, 0.4f}) y.push_back(v);
  struct Case {
    float p, expected;
  };
  for (const Case& c : std::vector<Case>{
           {-1.0f, 0.1f}, {0.0f, 0.1f}, {0.1f, 0.15f}, {0.4f, 0.25f}, {1.0f, 0.4f}, {2.0f, 0.4f}}) {
    EXPECT_NEAR(Fft::interp1m(x, y, c.p), c.expected, 1e-6) << c.p;
  }
  kelvo::KelvoVectorDC<float> empty;
  EXPECT_THROW(Fft::interp1m(empty, empty, 0.5f), kelvo::error);
  y.push_back(0.5f);
  EXPECT_THROW(Fft::interp1m(x, y, 0.5f), kelvo::error);
}

TEST(SinusoidNoiseModel, BandWiderThanHalfTheSpectrumIsRefused) {
  fft_test::loadFftTestMessages();
  Fft fft(nullptr, 0);
  fft.mFftSize = 64;
  fft.mVuNBand = 8.0f;
  // nearest(4 x 8) = 32 = N / 2: refused before anything else is read.
  EXPECT_THROW(fft.adaptSinThresholds(64, 4.0f), ParameterError);
}

// An NBD value written from its definition: the spread of the bin position over the lobe with
// weights (a / a_peak)^4, divided by the lobe's bin count.
double referenceNBD(const std::vector<double>& a, int peak, int lo, int hi) {
  double W = 0.0, S1 = 0.0, S2 = 0.0;
  for (int k = lo; k <= hi; ++k) {
    const double w = std::pow(a[k] / a[peak], 4.0);
    W += w;
    S1 += w * (k - lo);
    S2 += w * (k - lo) * (k - lo);
  }
  const double m = S1 / W;
  return std::sqrt(std::max(S2 / W - m * m, 0.0)) / (hi - lo + 1);
}

// The threshold is the NBD value below which a tenth (the default noise error level) of noise
// peaks fall: checked on noise peaks measured here with another generator and a DFT in long
// double. Two analyses calibrate identically.
TEST(SinusoidNoiseModel, ThresholdIsTheNoiseQuantileAndReproducible) {
  trv_test::PrintCapture capture;
  const int W = 256;
  VoiceChain a(W, W);
  const AnalysisShared& shared = a.handle->analysisShared;
  const Fft& fa = a.fft();
  ASSERT_GE(fa.mvSinThreshA.size(), 2);
  ASSERT_EQ(fa.mvSinThreshA.size(), fa.mvSinThreshB.size());
  for (int k = 1; k < fa.mvSinThreshA.size(); ++k) {
    EXPECT_GT(fa.mvSinThreshA[k], fa.mvSinThreshA[k - 1]);
    EXPECT_GE(fa.mvSinThreshB[k], fa.mvSinThreshB[k - 1]);
  }
  EXPECT_EQ(shared.mSinNoiseErrLev, 0.1f);
  EXPECT_EQ(shared.mSinThresholdFade, 0.0f);
  EXPECT_GT(shared.mNoiseBandSinRatio, 0.0f);
  EXPECT_LT(shared.mNoiseBandSinRatio, 1.0f);

  // Independent noise peaks.
  const std::vector<float>& window = {a.handle->windows[0][0].win.elbegin(),
                                      a.handle->windows[0][0].win.elend()};
  std::mt19937 random(99);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  int below = 0, peaks = 0;
  const long double twoPi = 6.283185307179586476925286766559L;
  for (int frame = 0; frame < 60; ++frame) {
    std::vector<double> x(W);
    for (int n = 0; n < W; ++n) x[n] = uniform(random) * window[n];
    std::vector<double> amp(W / 2 + 1);
    for (int k = 0; k <= W / 2; ++k) {
      long double re = 0, im = 0;
      for (int n = 0; n < W; ++n) {
        re += x[n] * std::cos(twoPi * k * n / W);
        im -= x[n] * std::sin(twoPi * k * n / W);
      }
      amp[k] = static_cast<double>(std::sqrt(re * re + im * im));
    }
    // Local maxima and the minima around them.
    for (int k = 2; k < W / 2 - 1; ++k) {
      if (!(amp[k] > amp[k - 1] && amp[k] > amp[k + 1])) continue;
      int lo = k, hi = k;
      while (lo > 1 && amp[lo - 1] < amp[lo]) --lo;
      while (hi < W / 2 && amp[hi + 1] < amp[hi]) ++hi;
      ++peaks;
      if (referenceNBD(amp, k, lo, hi) < shared.mSinThreshold) ++below;
    }
  }
  ASSERT_GT(peaks, 2000);
  EXPECT_NEAR(static_cast<double>(below) / peaks, 0.1, 0.025) << peaks;

  VoiceChain b(W, W);
  const Fft& fb = b.fft();
  ASSERT_EQ(fb.mvSinThreshA.size(), fa.mvSinThreshA.size());
  for (int k = 0; k < fa.mvSinThreshA.size(); ++k) {
    EXPECT_EQ(fb.mvSinThreshA[k], fa.mvSinThreshA[k]);
    EXPECT_EQ(fb.mvSinThreshB[k], fa.mvSinThreshB[k]);
  }
  EXPECT_EQ(b.handle->analysisShared.mSinThreshold, shared.mSinThreshold);
  EXPECT_EQ(b.handle->analysisShared.mNoiseBandSinRatio, shared.mNoiseBandSinRatio);
}

// ---- Classification and voiced/unvoiced frequency ----

// A harmonic sound of 220 Hz with partials up to 3 kHz over white noise: the tone's partials
// are sure sinusoids, about a tenth of the noise peaks pass as sinusoids, and the voiced /
// unvoiced frequency lies near the last partial.
TEST(SinusoidClassification, HarmonicSoundOverNoise) {
  trv_test::PrintCapture capture;
  const int W = 2048;
  VoiceChain c(W, W);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> noise(static_cast<std::size_t>(kVoiceRate));
  for (double& v : noise) v = 0.01 * uniform(random);
  const auto x = [&](double n) {
    double v = noise[static_cast<std::size_t>(std::fmod(n + 1e6, kVoiceRate))];
    for (int h = 1; 220.0 * h <= 3000.0; ++h)
      v += 0.1 * std::sin(2.0 * M_PI * 220.0 * h * n / kVoiceRate);
    return v;
  };
  std::vector<double> vufs;
  int partialsSure = 0, partials = 0, noisePeaks = 0, noiseSin = 0;
  c.run(30, 256.0, x, [&](const AnaFrame& f) {
    vufs.push_back(f.fhead.extInfo.mVUFreq);
    const double df = kVoiceRate / W;
    for (int p = 0; p < f.mvMaxPos.size(); ++p) {
      const int b = f.mvMaxPos[p];
      const double hz = b * df;
      const double nearest = std::round(hz / 220.0) * 220.0;
      if (hz > 100.0 && hz < 3100.0 && std::fabs(hz - nearest) < 2 * df) {
        ++partials;
        partialsSure += f.mvIsSin[b] == 63;
      } else if (hz > 5000.0) {
        ++noisePeaks;
        noiseSin += f.mvIsSin[b] != 0;
      }
    }
    // Where the frame carries a complex spectrum, its sinusoidal part keeps the flagged bins.
    const auto& S = f.fhead.extInfo.mSinCplx;
    for (int k = 0; k < S.size() && k < f.mvOriCplx.size(); ++k) {
      ASSERT_EQ(S[k].re, f.mvIsSin[k] != 0 ? f.mvOriCplx[k].re : 0.0f);
    }
  });
  ASSERT_GE(vufs.size(), 20u);
  EXPECT_GE(partials, 20 * 13);
  EXPECT_GE(partialsSure, partials * 95 / 100);
  ASSERT_GT(noisePeaks, 1000);
  EXPECT_NEAR(static_cast<double>(noiseSin) / noisePeaks, 0.1, 0.06);
  // Frames away from the ends: the final voiced/unvoiced frequency near the last partial.
  for (std::size_t i = 4; i + 4 < vufs.size(); ++i) {
    EXPECT_GT(vufs[i], 2500.0) << i;
    EXPECT_LT(vufs[i], 4000.0) << i;
  }
}

// A tone whose f0 glides (600 Hz more per second): within one window its partials move and
// their lobes widen. The demodulated re-analysis reads the window so that its f0 is steady, so
// its partials come out as narrow as those of a steady tone.
TEST(SinusoidClassification, FrequencyDemodulationSteadiesAGlide) {
  trv_test::PrintCapture capture;
  const int W = 2048;
  const double H = 256.0;
  auto f0At = [](double n) { return 300.0 + 600.0 * n / kVoiceRate; };
  const auto x = [&](double n) {
    const double t = n / kVoiceRate;
    const double phase = 2.0 * M_PI * (300.0 * t + 300.0 * t * t);
    double v = 0.0;
    for (int h = 1; h <= 8; ++h) v += 0.05 * std::sin(h * phase);
    return v;
  };
  VoiceChain c(W, W, 1);
  c.header = [&](DataFrame& frame, int i) {
    ExtendedHeaderInfo& ext = frame.fhead.extInfo;
    const double start = i * H;
    ext.mF0 = f0At(start + W / 2.0);
    ext.mvF0_Sub.resize(5);
    for (int j = 0; j < 5; ++j) ext.mvF0_Sub[j] = f0At(start + j * (W - 1) / 4.0);
  };
  // The partials' peak amplitudes (largest bin within two of h f0) of a spectrum, summed.
  const double df = kVoiceRate / W;
  auto partialSum = [&](const AnaFrame& f, double f0) {
    double sum = 0.0;
    for (int h = 1; h <= 8; ++h) {
      const int centre = static_cast<int>(std::lround(h * f0 / df));
      float peak = 0.0f;
      for (int k = centre - 2; k <= centre + 2 && k < f.mAmp.size(); ++k) {
        peak = std::max(peak, f.mAmp[k]);
      }
      sum += peak;
    }
    return sum;
  };
  int checked = 0;
  c.run(20, H, x, [&](const AnaFrame&) {
    const AnaFrame& d = c.fft().mDemodFrame;
    const AnaFrame& plain = *c.fft().mFrameQueue.back();
    if (d.mAmp.size() == 0 || plain.fhead.eof) return;
    ASSERT_EQ(d.fhead.inSegEndTime, plain.fhead.inSegEndTime);
    const double f0 = d.fhead.extInfo.mF0;
    // A steady partial of amplitude A under a Hann window of W samples peaks at A W / 4, less
    // at most 1.5 dB between bins: the demodulated partials are that sharp, the plain ones not.
    const double steady = 8 * 0.05 * W / 4.0;
    EXPECT_GT(partialSum(d, f0), 0.84 * steady);
    EXPECT_GT(partialSum(d, f0), 1.15 * partialSum(plain, f0));
    ++checked;
  });
  EXPECT_GT(checked, 5);
}

// ---- Finalisation ----

struct VufRig {
  std::unique_ptr<Fft> fft = std::make_unique<Fft>(nullptr, 0);
  VufRig() {
    fft->mOutputVuf = true;
    fft->mFftSize = 2048;
    fft->mSpecDef = 44100.0f / 2048.0f;
    fft->mInvSampleRate = 1.0 / 44100.0;
  }
  // Frames 1 ms apart with the given raw values (W = 2048, default smoothing request), then an
  // end frame when asked; all positions at the first frame, the limit at the end.
  void queue(const std::vector<float>& raws, bool end) {
    double t = 0.0;
    for (float r : raws) {
      auto* f = new AnaFrame(2050, 0x200, false);
      f->fhead.vSegEndTime = t;
      f->fhead.origTimes.push_back(t);
      f->fhead.extInfo.windowSize = 2048;
      f->mVUFreqRaw = r;
      fft->mFrameQueue.push_back(f);
      t += 0.001;
    }
    if (end) {
      auto* f = new AnaFrame(2050, 0x200, false);
      f->fhead.eof = true;
      f->fhead.vSegEndTime = t;
      fft->mFrameQueue.push_back(f);
    }
    fft->pos(Fft::ePosVuf) = fft->mFrameQueue.begin();
    fft->pos(Fft::ePosSyncLimit) = fft->mFrameQueue.end();
  }
  AnaFrame& frame(int i) {
    auto p = fft->mFrameQueue.begin();
    while (i-- > 0) ++p;
    return **p;
  }
};

TEST(VufFinalisation, MedianOfTheWindow) {
  struct Case {
    std::vector<float> raws;
    double first;  // the first frame's final VUF
  };
  for (const Case& c : std::vector<Case>{
           {{0.0f, 1000.0f, 1200.0f, 0.0f}, 1000.0},       // even count: the last 0 goes
           {{800.0f, 1000.0f, 1200.0f, 1400.0f}, 1100.0},  // even count without 0: the mean
           {{500.0f, -1.0f, 900.0f}, 700.0},               // -1 is kept out
       }) {
    VufRig rig;
    rig.queue(c.raws, true);
    rig.fft->finalizeVUF();
    EXPECT_EQ(rig.fft->pos(Fft::ePosVuf), rig.fft->mFrameQueue.end());
    EXPECT_DOUBLE_EQ(rig.frame(0).fhead.extInfo.mVUFreq, c.first) << c.raws[0];
  }
  // The factor and the harmonic floor.
  VufRig rig;
  rig.fft->mVuFac = 2.0f;
  rig.queue({300.0f}, true);
  rig.frame(0).mVUFreqMin = 400.0f;
  rig.fft->finalizeVUF();
  EXPECT_DOUBLE_EQ(rig.frame(0).fhead.extInfo.mVUFreq, 800.0);
}

TEST(VufFinalisation, WaitsForItsWindowAndStopsAtAnAttack) {
  // Without an end frame the first frame waits for a frame half a window (23.2 ms) later.
  VufRig rig;
  std::vector<float> raws(30, 1000.0f);
  raws[25] = 3000.0f;
  rig.queue(raws, false);
  rig.fft->finalizeVUF();
  int finalised = 0;
  for (auto p = rig.fft->mFrameQueue.begin(); p != rig.fft->pos(Fft::ePosVuf); ++p) ++finalised;
  EXPECT_EQ(finalised, 6);  // frames 0 .. 5 have frames 23.2 ms later (up to 29 ms)
  EXPECT_DOUBLE_EQ(rig.frame(0).fhead.extInfo.mVUFreq, 1000.0);

  // An attack with estimated VUFs: frames before it leave every later window.
  VufRig attack;
  attack.fft->mVufEstimated = true;
  attack.queue({5000.0f, 5000.0f, 5000.0f, 1000.0f, 1000.0f}, true);
  attack.frame(3).mTrAttack = true;
  attack.fft->finalizeVUF();
  EXPECT_DOUBLE_EQ(attack.frame(3).fhead.extInfo.mVUFreq, 1000.0);
  EXPECT_EQ(attack.frame(0).mVUFreqRaw, -1.0f);
  EXPECT_DOUBLE_EQ(attack.frame(4).fhead.extInfo.mVUFreq, 1000.0);
}

}  // namespace
