// The sinusoidal peak routines and operations on frames built from a windowed sinusoid whose
// spectrum is computed by a naive DFT in long double: parameter estimation against the
// sinusoid's own parameters, re-synthesis of the peak against the analysed bins, the frequency
// lookup, the peak shifting and the re-analysis of a shifted frame, the restart factor and the
// transposition means against closed forms.
#include "engine/analysis/peak_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/peak_slope_tables.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/data_frame_ana.h"
#include "fft/libfft.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

constexpr double kRate = 44100.0;
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

struct Partial {
  double freq;   // Hz
  double amp;    // linear
  double phase;  // radians at the first sample
};

// The analysis of W samples of a sum of cosines through a Hann window of W points, with an FFT
// of N points, as the short-time analysis delivers it: amplitude/phase pairs referred to the
// window centre, bin frequencies, the packed complex spectrum referred to the window centre, the
// peaks at the local maxima of the amplitudes with the minima between them as bounds.
class PeakFrame {
 public:
  // `oversampling`: the kernel samples per bin the peak-shape table aims at; `slopes`: its
  // number of chirp kernels, at the engine's slope step.
  PeakFrame(int N, int W, const std::vector<Partial>& partials, int oversampling = 2,
            int slopes = 8)
      : N_(N), W_(W) {
    window_.initByName("hanning", W, 0.0f);
    table_.init(N, window_, slopes, 0.025 * slopes, oversampling);
    frame_ = std::make_unique<DataFrameAna>(N + 2, 0x800);
    DataFrameAna& f = *frame_;
    f.resize(N + 2, true);
    f.fhead.sampleRate = kRate;
    f.fhead.inframeStep = W / 8.0;
    f.fhead.extInfo.windowSize = W;
    long double sum = 0.0L;
    long double sum2 = 0.0L;
    for (int n = 0; n < W; ++n) {
      sum += window_.win[n];
      sum2 += static_cast<long double>(window_.win[n]) * window_.win[n];
    }
    f.fhead.extInfo.mNormFact = static_cast<float>(2.0L / sum);
    f.mEnergyNormFact = static_cast<float>(4.0L / sum2);
    const int bins = N / 2 + 1;
    spectrum_.assign(bins, {});
    const long double centre = (W - 1) / 2.0L;
    std::vector<long double> x(static_cast<std::size_t>(W), 0.0L);
    for (int n = 0; n < W; ++n) {
      for (const Partial& p : partials) {
        x[n] += p.amp * std::cos(2.0L * kPiL * p.freq / kRate * n + p.phase);
      }
      x[n] *= static_cast<long double>(window_.win[n]);
    }
    for (int k = 0; k < bins; ++k) {
      // exp(-j 2 pi k (n - centre) / N), advanced sample by sample.
      const long double a0 = 2.0L * kPiL * k * centre / N;
      const long double da = -2.0L * kPiL * k / N;
      std::complex<long double> turn(std::cos(a0), std::sin(a0));
      const std::complex<long double> step(std::cos(da), std::sin(da));
      std::complex<long double> acc = 0.0L;
      for (int n = 0; n < W; ++n) {
        acc += x[n] * turn;
        turn *= step;
      }
      spectrum_[k] = acc;
    }
    f.mvOriCplx.resize(N / 2);
    f.mvOriCplx[0] = ComplexFloat(static_cast<float>(spectrum_[0].real()),
                                  static_cast<float>(spectrum_[N / 2].real()));
    for (int k = 1; k < N / 2; ++k) {
      f.mvOriCplx[k] = ComplexFloat(static_cast<float>(spectrum_[k].real()),
                                    static_cast<float>(spectrum_[k].imag()));
    }
    f.mOriCplxRefPos = 1;
    f.mFre.resize(bins);
    for (int k = 0; k < bins; ++k) {
      f.mAmp[k] = static_cast<float>(std::abs(spectrum_[k]));
      f.mPha[k] = static_cast<float>(std::arg(spectrum_[k]));
      f.mFre[k] = static_cast<float>(k * kRate / N);
    }
    // Bin frequencies of a peak's bins: the partial's frequency (as a phase-difference estimate
    // gives it for a stationary sinusoid).
    findPeaks();
    for (int i = 0; i < f.mvMaxPos.size(); ++i) {
      for (const Partial& p : partials) {
        const int k = static_cast<int>(std::lround(p.freq * N / kRate));
        if (std::abs(k - f.mvMaxPos[i]) <= 1) {
          for (int b = f.mvMinPos[i]; b < f.mvMinPos[i + 1]; ++b) {
            f.mFre[b] = static_cast<float>(p.freq);
          }
        }
      }
    }
    f.mvMinPosAdj = f.mvMinPos;
  }

  DataFrameAna& frame() { return *frame_; }
  // Makes the peak at bin k, owning bins lo .. hi, the frame's only peak.
  void keepOnlyPeak(int k, int lo, int hi) {
    frame_->mvMaxPos.resize(1);
    frame_->mvMaxPos[0] = k;
    for (auto* v : {&frame_->mvMinPos, &frame_->mvMinPosAdj}) {
      v->resize(2);
      (*v)[0] = lo;
      (*v)[1] = hi + 1;
    }
  }
  const PeakSLInfo2& table() const { return table_; }
  PeakSLInfo2& table() { return table_; }
  std::complex<long double> bin(int k) const { return spectrum_[k]; }
  // The index of the peak at bin k.
  int peakAt(int k) const {
    for (int i = 0; i < frame_->mvMaxPos.size(); ++i) {
      if (frame_->mvMaxPos[i] == k) return i;
    }
    return -1;
  }
  int N() const { return N_; }
  int W() const { return W_; }
  double windowSum() const {
    double s = 0.0;
    for (int n = 0; n < W_; ++n) s += window_.win[n];
    return s;
  }

 private:
  void findPeaks() {
    DataFrameAna& f = *frame_;
    const int bins = f.mAmp.size();
    std::vector<int> maxima;
    std::vector<int> minima{0};
    for (int k = 1; k + 1 < bins; ++k) {
      if (f.mAmp[k] > f.mAmp[k - 1] && f.mAmp[k] >= f.mAmp[k + 1]) maxima.push_back(k);
    }
    for (std::size_t i = 0; i + 1 < maxima.size(); ++i) {
      int m = maxima[i];
      for (int k = maxima[i]; k <= maxima[i + 1]; ++k) {
        if (f.mAmp[k] < f.mAmp[m]) m = k;
      }
      minima.push_back(m);
    }
    minima.push_back(bins - 1);
    f.mvMaxPos.resize(static_cast<int>(maxima.size()));
    for (std::size_t i = 0; i < maxima.size(); ++i) f.mvMaxPos[static_cast<int>(i)] = maxima[i];
    f.mvMinPos.resize(static_cast<int>(minima.size()));
    for (std::size_t i = 0; i < minima.size(); ++i) f.mvMinPos[static_cast<int>(i)] = minima[i];
  }

  int N_;
  int W_;
  SWindow window_;
  PeakSLInfo2 table_;
  std::unique_ptr<DataFrameAna> frame_;
  std::vector<std::complex<long double>> spectrum_;
};

double wrapped(double x) {
  return x - 2.0 * M_PI * std::nearbyint(x / (2.0 * M_PI));
}

// ---- estimation --------------------------------------------------------------------------------

// Stationary sinusoids at several fractional positions: frequency, amplitude (on the scale of
// the amplitudes: amp times half the window sum) and phase at the window centre.
TEST(PeakEstimation, StationarySinusoidsAreMeasuredAtTheirOwnParameters) {
  const int N = 2048, W = 1024;
  for (double offset : {0.0, 0.13, 0.37, 0.49, -0.29}) {
    SCOPED_TRACE(offset);
    const double f = (40.0 + offset) * kRate / N;
    const Partial p{f, 0.3, 0.7};
    PeakFrame pf(N, W, {p});
    const int i = pf.peakAt(static_cast<int>(std::lround(40.0 + offset)));
    ASSERT_GE(i, 0);
    double freq = 0, amp = 0, phase = 0, slope = 0;
    estimatePeakParameters(pf.frame(), pf.table(), i, freq, amp, phase, slope);
    EXPECT_NEAR(freq * N, 40.0 + offset, 0.01);
    EXPECT_NEAR(amp / (0.5 * p.amp * pf.windowSum()), 1.0, 5e-3);
    const double centrePhase = p.phase + 2.0 * M_PI * f / kRate * (W - 1) / 2.0;
    EXPECT_NEAR(wrapped(phase - centrePhase), 0.0, 5e-3);
    EXPECT_NEAR(slope, 0.0, 1e-3);
    EXPECT_LE(std::fabs(phase), M_PI);
  }
}

// Peaks that cannot be fitted take the bin-level values: the bin's frequency and phase and the
// amplitude from the energy of the peak's bins.
TEST(PeakEstimation, UnfitPeaksTakeTheBinLevelValues) {
  PeakFrame pf(64, 64, {{10.0 * kRate / 64, 1.0, 0.0}});
  DataFrameAna& f = pf.frame();
  const int i = pf.peakAt(10);
  ASSERT_GE(i, 0);
  struct Case {
    const char* name;
    float left, centre, right;
  } cases[] = {{"weak neighbour", 0.05f, 1.0f, 0.9f},
               {"higher neighbour", 0.9f, 1.0f, 1.2f},
               {"below epsilon", 1e-8f, 1e-8f, 1e-8f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.mAmp[9] = c.left;
    f.mAmp[10] = c.centre;
    f.mAmp[11] = c.right;
    double freq = 0, amp = 0, phase = 0, slope = 0;
    estimatePeakParameters(f, pf.table(), i, freq, amp, phase, slope);
    EXPECT_EQ(freq, f.mFre[10] / kRate);
    EXPECT_EQ(phase, f.mPha[10]);
    EXPECT_EQ(slope, 0.0);
    float sum = 0.0f;
    for (int b = f.mvMinPos[i]; b <= f.mvMinPos[i + 1]; ++b) sum += f.mAmp[b] * f.mAmp[b];
    EXPECT_FLOAT_EQ(static_cast<float>(amp), std::sqrt(sum / 64.0f * f.mEnergyNormFact));
  }
  // Three equal amplitudes: flat top, the bin itself.
  f.mAmp[9] = f.mAmp[10] = f.mAmp[11] = 2.0f;
  double freq = 0, amp = 0, phase = 0, slope = 0;
  estimatePeakParameters(f, pf.table(), i, freq, amp, phase, slope);
  EXPECT_DOUBLE_EQ(freq, 10.0 / 64.0);
  EXPECT_FLOAT_EQ(static_cast<float>(amp), 2.0f);
  EXPECT_EQ(phase, f.mPha[10]);
  EXPECT_EQ(slope, 0.0);
  // A peak on the first bin has no left neighbour: bin-level values, no read outside.
  f.mvMaxPos[i] = 0;
  estimatePeakParameters(f, pf.table(), i, freq, amp, phase, slope);
  EXPECT_EQ(freq, f.mFre[0] / kRate);
  EXPECT_EQ(phase, f.mPha[0]);
}

// ---- synthesis ---------------------------------------------------------------------------------

// A sinusoid re-synthesised from its measured parameters reproduces the analysed bins of its
// peak (with finely sampled kernels, so that their linear interpolation adds no error of its
// own); the result is linear in the amplitude and periodic in the phase.
TEST(PeakSynthesis, MeasuredSinusoidReproducesItsBins) {
  const int N = 2048, W = 1024;
  const Partial p{(63.3) * kRate / N, 0.25, -1.1};
  PeakFrame pf(N, W, {p}, 32);
  DataFrameAna& f = pf.frame();
  const int i = pf.peakAt(63);
  ASSERT_GE(i, 0);
  double freq = 0, amp = 0, phase = 0, slope = 0;
  estimatePeakParameters(f, pf.table(), i, freq, amp, phase, slope);
  const int lo = 59, hi = 68;
  kelvo::KelvoVectorDC<ComplexFloat> out;
  synthesizePeakSpectrum(f, pf.table(), phase, slope, N * freq, static_cast<float>(amp), lo, hi,
                         out, W, f.fhead.extInfo.mNormFact);
  ASSERT_EQ(out.size(), hi - lo + 1);
  const double peak = std::abs(pf.bin(63));
  for (int k = lo; k <= hi; ++k) {
    const std::complex<double> want(static_cast<double>(pf.bin(k).real()),
                                    static_cast<double>(pf.bin(k).imag()));
    const std::complex<double> got(out[k - lo].re, out[k - lo].im);
    EXPECT_LT(std::abs(got - want), 5e-3 * peak) << k << " got " << got << " want " << want;
  }
  kelvo::KelvoVectorDC<ComplexFloat> twice, turned;
  synthesizePeakSpectrum(f, pf.table(), phase, slope, N * freq, 2.0f * static_cast<float>(amp), lo,
                         hi, twice, W, f.fhead.extInfo.mNormFact);
  synthesizePeakSpectrum(f, pf.table(), phase + 2.0 * M_PI, slope, N * freq,
                         static_cast<float>(amp), lo, hi, turned, W, f.fhead.extInfo.mNormFact);
  for (int m = 0; m < out.size(); ++m) {
    EXPECT_NEAR(twice[m].re, 2.0f * out[m].re, 1e-5 * peak);
    EXPECT_NEAR(turned[m].im, out[m].im, 1e-4 * peak);
  }
}

// Opposite chirps give conjugate kernels; a range that misses the kernels gives zeros.
TEST(PeakSynthesis, ChirpSignAndRangesOutsideTheKernels) {
  PeakFrame pf(256, 256, {{20.0 * kRate / 256, 1.0, 0.0}});
  const PeakSLInfo2& t = pf.table();
  std::vector<ComplexFloat> up(7), down(7);
  interpolatePeakKernel(t, 0.3, -3, 3, up.data());
  interpolatePeakKernel(t, -0.3, -3, 3, down.data());
  for (int m = 0; m < 7; ++m) {
    EXPECT_EQ(up[m].re, down[m].re);
    EXPECT_EQ(up[m].im, -down[m].im);
  }
  kelvo::KelvoVectorDC<ComplexFloat> out;
  synthesizePeakSpectrum(pf.frame(), t, 0.0, 0.0, 20.0, 1.0f, 120, 127, out, 256, 1.0f);
  ASSERT_EQ(out.size(), 8);
  for (int m = 0; m < 8; ++m) EXPECT_EQ(out[m].re, 0.0f);
  // A chirp beyond the last kernel uses the last kernel alone.
  std::vector<ComplexFloat> last(3), beyond(3);
  interpolatePeakKernel(t, t.mSlopeStep * (t.mvSlopeTables.size() - 1), -1, 1, last.data());
  interpolatePeakKernel(t, 1e6, -1, 1, beyond.data());
  for (int m = 0; m < 3; ++m) EXPECT_EQ(last[m].re, beyond[m].re);
}

// ---- lookup ------------------------------------------------------------------------------------

TEST(PeakLookup, EstimatesOutsideTheRegionAreReanchored) {
  P_handle handle;
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(64, kRate);
  PeakFrame pf(64, 64, {{10.3 * kRate / 64, 1.0, 0.4}});
  DataFrameAna& f = pf.frame();
  const int i = pf.peakAt(10);
  ASSERT_GE(i, 0);
  f.mvMinPosAdj[i] = 8;
  f.mvMinPosAdj[i + 1] = 13;  // region 8 .. 12
  f.mvPhSyncOffset.resize(33);
  double phase = 0.1, slope = 0.2;
  // Half a bin outside the region still stands.
  double freq = 7.5 / 64;
  EXPECT_TRUE(lookupPeakFreqPhase(pp, f, true, i, freq, phase, slope));
  EXPECT_EQ(freq, 7.5 / 64);
  EXPECT_EQ(slope, 0.2);
  // Outside: the peak bin is its own reference; its frequency and the interpolated phase.
  freq = -1.0;
  EXPECT_TRUE(lookupPeakFreqPhase(pp, f, true, i, freq, phase, slope));
  EXPECT_DOUBLE_EQ(freq, static_cast<double>(f.mFre[10]) / kRate);
  EXPECT_EQ(slope, 0.0);
  const double x = 64 * freq;
  const int lo = static_cast<int>(std::floor(x));
  EXPECT_FLOAT_EQ(
      static_cast<float>(phase),
      f.mPha[lo] + wrapPhase(f.mPha[lo + 1] - f.mPha[lo]) * static_cast<float>(1.0 - (lo + 1 - x)));
  // Not estimated: the re-anchored frequency is used but not accepted.
  freq = -1.0;
  EXPECT_FALSE(lookupPeakFreqPhase(pp, f, false, i, freq, phase, slope));
  // Every bin of the region tied elsewhere and the reference frequency outside: parabola.
  for (int k = 8; k <= 12; ++k) f.mvPhSyncOffset[k] = 1;
  freq = -1.0;
  EXPECT_FALSE(lookupPeakFreqPhase(pp, f, true, i, freq, phase, slope));
  const double a = std::log(f.mAmp[9]), b = std::log(f.mAmp[10]), e = std::log(f.mAmp[11]);
  const double E = (a + e - 2 * b) / 2;
  const float F = static_cast<float>((e - a) / 2 / (-2 * E));
  EXPECT_DOUBLE_EQ(freq, static_cast<float>((F + 10) / 64.0));
  EXPECT_NEAR(freq * 64, 10.3, 0.1);
}

// ---- shifting and re-analysis -----------------------------------------------------------------

struct ShiftFixture {
  P_handle handle;
  PeakProcessor pp{&handle, 0};
  explicit ShiftFixture(int N) { pp.setFftParams(N, kRate); }
  void prepare(const DataFrameAna& f) {
    pp.mvOutSpectrum.resize(f.mvOriCplx.size() + 1);
    for (int k = 0; k < pp.mvOutSpectrum.size(); ++k) pp.mvOutSpectrum[k] = ComplexFloat();
    pp.mvOutSpectrum[0] = ComplexFloat(f.mvOriCplx[0].re, 0.0f);
  }
};

// A tone transposed by t: its peak region moves by the whole part of the move, the sinusoid is
// re-synthesised at the fractional rest, and the frequencies of its bins become t times the tone's.
TEST(PeakShift, SinusoidalPeakMovesToTheTransposedFrequency) {
  const int N = 2048, W = 1024;
  for (double t : {2.0, 0.5, 1.4983070768766815}) {
    SCOPED_TRACE(t);
    const double pos = 80.6;
    const double f0 = pos * kRate / N;
    PeakFrame pf(N, W, {{f0, 0.4, 0.2}}, 32);
    DataFrameAna& f = pf.frame();
    f.mvIsSin.resize(N / 2 + 1);
    for (int k = 0; k < f.mvIsSin.size(); ++k) f.mvIsSin[k] = 63;
    // One peak owning bins 74 .. 87; the others belong to no region.
    pf.keepOnlyPeak(81, 74, 87);
    ShiftFixture fx(N);
    fx.prepare(f);
    const int shift = static_cast<int>(std::nearbyint(t * pos - pos));
    kelvo::KelvoVectorDC<std::uint8_t> none;
    fx.pp.shiftPeaksAS(f, pf.table(), static_cast<float>(t), static_cast<float>(t), 1.0f, 1.0f,
                       false, none);
    const auto& off = f.fhead.extInfo.mvBinOffset;
    ASSERT_EQ(off.size(), N / 2 + 1);
    EXPECT_EQ(off[0], 0);
    EXPECT_EQ(off[73], N / 2 - 73);  // unclaimed bins go to the last bin
    EXPECT_EQ(off[88], N / 2 - 88);
    const double binHz = kRate / N;
    for (int k = 74; k <= 87; ++k) {
      EXPECT_EQ(off[k], shift) << k;
      EXPECT_NEAR(f.mFre[k], t * f0, 0.02 * t * binHz) << k;
    }
    // The moved spectrum, placed at the target bins, has the magnitudes of a DFT of the
    // transposed tone.
    PeakFrame target(N, W, {{t * f0, 0.4, 0.2}});
    const double peak = std::abs(target.bin(static_cast<int>(std::lround(t * pos))));
    for (int k = 74; k <= 87; ++k) {
      const ComplexFloat got = fx.pp.mvOutSpectrum[k];
      EXPECT_NEAR(std::hypot(got.re, got.im), static_cast<double>(std::abs(target.bin(k + shift))),
                  0.01 * peak)
          << k;
    }
  }
}

// Without zero padding the fitted frequency of a Hann-windowed tone is off by about 0.015 bin;
// the moved bins still carry exactly t times the frequency they were measured at, so the
// transposed tone is in tune (well within 0.05 cent).
TEST(PeakShift, SinusoidalPeakFrequencyFollowsTheMeasuredBinFrequency) {
  const int N = 1024, W = 1024;
  const double f0 = 440.0;
  for (double t : {2.0, 0.5, 1.4983070768766815}) {
    SCOPED_TRACE(t);
    PeakFrame pf(N, W, {{f0, 0.5, 0.3}}, 32);
    DataFrameAna& f = pf.frame();
    f.mvIsSin.resize(N / 2 + 1);
    for (int k = 0; k < f.mvIsSin.size(); ++k) f.mvIsSin[k] = 63;
    pf.keepOnlyPeak(10, 6, 14);
    for (int k = 6; k <= 14; ++k) f.mFre[k] = static_cast<float>(f0);
    ShiftFixture fx(N);
    fx.prepare(f);
    kelvo::KelvoVectorDC<std::uint8_t> none;
    fx.pp.shiftPeaksAS(f, pf.table(), static_cast<float>(t), static_cast<float>(t), 1.0f, 1.0f,
                       false, none);
    for (int k = 6; k <= 14; ++k) {
      EXPECT_NEAR(f.mFre[k], t * f0, 3e-5 * t * f0) << k;
    }
  }
}

// Without classification every peak is moved whole: the bins keep their values (times the
// noise gain) and their frequencies rise by the peak's frequency change; a transposition of 1
// changes nothing.
TEST(PeakShift, OtherRegionsAreMovedWhole) {
  const int N = 256;
  const double f0 = 30.0 * kRate / N;
  for (float t : {1.0f, 1.5f}) {
    SCOPED_TRACE(t);
    PeakFrame pf(N, N, {{f0, 1.0, 0.0}});
    DataFrameAna& f = pf.frame();
    const kelvo::KelvoVectorDC<ComplexFloat> before = f.mvOriCplx;
    const kelvo::KelvoVectorDC<float> freqBefore = f.mFre;
    ShiftFixture fx(N);
    fx.prepare(f);
    pf.keepOnlyPeak(30, 25, 35);
    kelvo::KelvoVectorDC<std::uint8_t> none;
    fx.pp.shiftPeaksAS(f, pf.table(), t, t, 0.5f, 1.0f, false, none);
    const int shift = static_cast<int>(std::nearbyint(t * 30.0 - 30.0));
    for (int k = 25; k <= 35; ++k) {
      EXPECT_EQ(f.fhead.extInfo.mvBinOffset[k], shift);
      EXPECT_EQ(fx.pp.mvOutSpectrum[k].re, 0.5f * before[k].re);
      EXPECT_EQ(fx.pp.mvOutSpectrum[k].im, 0.5f * before[k].im);
      EXPECT_FLOAT_EQ(f.mFre[k],
                      static_cast<float>(freqBefore[k] + kRate * (f0 / kRate) * (t - 1.0)));
    }
  }
}

TEST(PeakShift, RefusalsAndTheEndFrame) {
  const int N = 64;
  PeakFrame pf(N, N, {{10.0 * kRate / N, 1.0, 0.0}});
  DataFrameAna& f = pf.frame();
  ShiftFixture fx(N);
  fx.prepare(f);
  kelvo::KelvoVectorDC<std::uint8_t> none;
  f.fhead.eof = true;
  f.fhead.extInfo.mvBinOffset.resize(0);
  fx.pp.shiftPeaksAS(f, pf.table(), 2.0f, 2.0f, 1.0f, 1.0f, false, none);
  EXPECT_EQ(f.fhead.extInfo.mvBinOffset.size(), 0);
  f.fhead.eof = false;
  // Restart marks without the restart information.
  f.mvPhRestart.resize(N / 2 + 1);
  f.fhead.extInfo.mInfo = 1;
  f.fhead.extInfo.mSpecInfo.resize(3);
  try {
    fx.pp.shiftPeaksAS(f, pf.table(), 2.0f, 2.0f, 1.0f, 1.0f, false, none);
    FAIL() << "no error";
  } catch (const InternalError& e) {
    EXPECT_NE(std::string(e.what()).find("a frame's restart marks do not agree with its peaks"),
              std::string::npos);
  }
  f.mvPhRestart.resize(0);
  f.fhead.hasExt = false;
  EXPECT_THROW(fx.pp.shiftPeaksAS(f, pf.table(), 2.0f, 2.0f, 1.0f, 1.0f, false, none), TRVError);
}

// The phase-lock limit after the shift: offsets beyond 3 N |sin| / (W |noise|) are cleared when
// the sinusoids are turned down below 0.7 of the noise.
TEST(PeakShift, PhaseLockLimit) {
  struct Case {
    float sinGain, noiseGain;
    int kept;  // largest offset kept
  } cases[] = {{0.5f, 1.0f, 3}, {0.7f, 1.0f, 4}, {1.0f, 1.0f, 100}, {-2.0f, 1.0f, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sinGain);
    PeakFrame pf(2048, 1024, {{100.0 * kRate / 2048, 1.0, 0.0}});
    DataFrameAna& f = pf.frame();
    f.mvPhSyncOffset.resize(1025);
    for (int k = 0; k < 1025; ++k) f.mvPhSyncOffset[k] = static_cast<std::int8_t>((k % 200) - 100);
    ShiftFixture fx(2048);
    fx.prepare(f);
    kelvo::KelvoVectorDC<std::uint8_t> none;
    fx.pp.shiftPeaksAS(f, pf.table(), 1.0f, 1.0f, c.noiseGain, c.sinGain, false, none);
    for (int k = 0; k < 1025; ++k) {
      const int v = (k % 200) - 100;
      EXPECT_EQ(f.mvPhSyncOffset[k], std::abs(v) > c.kept ? 0 : v) << k;
    }
  }
}

// The re-analysis of a shifted frame: amplitudes and phases from the complex spectrum, and the
// bin frequencies corrected by the change of the phase the processing added between frames.
TEST(PeakReanalysis, FrequenciesFollowTheAddedPhase) {
  const int N = 64;
  PeakFrame pf(N, N, {{10.0 * kRate / N, 1.0, 0.0}});
  DataFrameAna& f = pf.frame();
  ShiftFixture fx(N);
  const int bins = N / 2 + 1;
  kelvo::KelvoVectorDC<float> prev, delta;
  prev.resize(bins);
  delta.resize(bins);
  // First frame: the complex spectrum turned by 0.3 against its phases.
  const float turn = 0.3f;
  auto turnSpectrum = [&](float by) {
    for (int k = 1; k < N / 2; ++k) {
      const ComplexFloat v = f.mvOriCplx[k];
      f.mvOriCplx[k] = ComplexFloat(v.re * std::cos(by) - v.im * std::sin(by),
                                    v.re * std::sin(by) + v.im * std::cos(by));
    }
  };
  const kelvo::KelvoVectorDC<float> freq0 = f.mFre;
  turnSpectrum(turn);
  fx.pp.reconstructAPF(f, prev, delta, true, false);
  const float c = static_cast<float>(kRate / (2.0 * M_PI * f.fhead.inframeStep));
  for (int k = 1; k < N / 2; ++k) {
    if (f.mAmp[k] == 0.0f) continue;
    EXPECT_NEAR(wrapPhase(delta[k]), wrapPhase(turn), 1e-5) << k;
    EXPECT_NEAR(f.mFre[k], freq0[k] + c * wrapPhase(turn), 0.05) << k;
  }
  // Second frame with the same added phase: no further frequency change.
  const kelvo::KelvoVectorDC<float> freq1 = f.mFre;
  PeakFrame again(N, N, {{10.0 * kRate / N, 1.0, 0.0}});
  DataFrameAna& g = again.frame();
  g.mFre = freq1;
  for (int k = 1; k < N / 2; ++k) {
    const ComplexFloat v = g.mvOriCplx[k];
    g.mvOriCplx[k] = ComplexFloat(v.re * std::cos(turn) - v.im * std::sin(turn),
                                  v.re * std::sin(turn) + v.im * std::cos(turn));
  }
  fx.pp.reconstructAPF(g, prev, delta, true, false);
  for (int k = 1; k < N / 2; ++k) {
    if (g.mAmp[k] == 0.0f) continue;
    EXPECT_NEAR(g.mFre[k], freq1[k], 0.05) << k;
  }
  // With frequencies not taken from phases: unchanged, and the phase changes forgotten.
  g.fhead.extInfo.mBoolFlag1 = true;
  const kelvo::KelvoVectorDC<float> freq2 = g.mFre;
  fx.pp.reconstructAPF(g, prev, delta, true, false);
  for (int k = 0; k < bins; ++k) {
    EXPECT_EQ(g.mFre[k], freq2[k]);
    EXPECT_EQ(delta[k], 0.0f);
  }
}

// ---- restart factor ----------------------------------------------------------------------------

TEST(PeakRestart, CompensationRelaxationAndRestartWeights) {
  P_handle handle;
  auto& X = handle.analysisShared.ampRestartOverlaps;
  auto& Y = handle.analysisShared.ampRestartFactors;
  for (int o = 0; o < 24; ++o) {
    X.push_back(static_cast<float>(o));
    Y.push_back(1.0f + 0.1f * o);
  }
  PeakProcessor pp(&handle, 0);
  pp.mTrAmpRestart = true;
  std::vector<double> rt;
  pp.mTrAmpFac.mParamString = "2";
  pp.mTrAmpFac.init(rt, 0, 1.0f);
  pp.mTrRelax.mParamString = "10";
  pp.mTrRelax.init(rt, 0, 0.0f);
  pp.mTrRelaxTo.mParamString = "0.5";
  pp.mTrRelaxTo.init(rt, 0, 1.0f);
  pp.setFftParams(64, 44100.0);
  ASSERT_EQ(pp.mvTrDecay.size(), 33);
  PeakFrame pf(64, 64, {{10.0 * kRate / 64, 1.0, 0.0}});
  DataFrameAna& f = pf.frame();
  f.fhead.extInfo.windowSize = 1764;
  f.fhead.frameStep = 441;
  f.fhead.origTimes.resize(2);
  f.fhead.origTimes[0] = 0.0;
  f.fhead.origTimes[1] = 0.01;
  f.fhead.pc_stretch_factors.resize(2);
  f.fhead.pc_stretch_factors[0] = 1.0;
  f.fhead.pc_stretch_factors[1] = 1.0;
  // A restart at the peak in the first frame: weight 1 over its region, no decay.
  f.mvPhRestart.resize(33);
  const int i = pf.peakAt(10);
  f.mvPhRestart[10] = 1;
  pp.getAmpRestartFac(f);
  EXPECT_FLOAT_EQ(pp.mTrAmpFacVal, 2.0f * 1.4f);  // overlap 1764 / 441 = 4
  EXPECT_FLOAT_EQ(pp.mTrRelaxVal, 10.0f);
  EXPECT_FLOAT_EQ(pp.mTrRelaxToVal, 0.5f);
  ASSERT_EQ(pp.mvRestartWeight.size(), 33);
  for (int k = 0; k < 33; ++k) {
    const bool in = k >= f.mvMinPosAdj[i] && k < f.mvMinPosAdj[i + 1];
    EXPECT_EQ(pp.mvRestartWeight[k], in ? 1.0f : 0.0f) << k;
  }
  // Next frame: 10 ms relaxation over a hop of 10 ms multiplies the weights by exp(-1).
  pp.mFirstFrame = false;
  f.mvPhRestart.resize(0);
  pp.getAmpRestartFac(f);
  EXPECT_NEAR(pp.mvRestartWeight[10], std::exp(-1.0), 1e-6);
  // Without stretch factors the overlap is infinite: the last compensation factor.
  f.fhead.pc_stretch_factors.resize(0);
  pp.getAmpRestartFac(f);
  EXPECT_FLOAT_EQ(pp.mTrAmpFacVal, 2.0f * Y.back());
  // An empty compensation table is refused.
  X.clear();
  Y.clear();
  EXPECT_THROW(pp.getAmpRestartFac(f), InternalError);
}

// ---- transposition means -----------------------------------------------------------------------

TEST(TranspositionMeans, ClosedForms) {
  auto vec = [](std::initializer_list<double> v) {
    kelvo::KelvoVectorDC<double> out;
    for (double x : v) out.push_back(x);
    return out;
  };
  struct Case {
    const char* name;
    kelvo::KelvoVectorDC<double> times, factors;
    double mean, reciprocal;
  } cases[] = {
      {"empty", vec({}), vec({}), 0.0, 0.0},
      {"one point", vec({0.5}), vec({2.0}), 2.0, 0.5},
      {"constant", vec({0.0, 1.0}), vec({2.0, 2.0}), 2.0, 0.5},
      {"ramp 1 to 3", vec({0.0, 1.0}), vec({1.0, 3.0}), 2.0, 0.5},
      {"two segments", vec({0.0, 1.0, 3.0}), vec({1.0, 3.0, 1.0}), 2.0, 0.5},
      {"one instant", vec({1.0, 1.0}), vec({1.0, 3.0}), 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(transpositionMean(c.times, c.factors, 100.0), c.mean);
    EXPECT_DOUBLE_EQ(reciprocalTranspositionMean(c.times, c.factors, 100.0), c.reciprocal);
  }
}

// ---- pulse reference time ----------------------------------------------------------------------

// Harmonics of 100 Hz whose phases put a pulse at t0: on the candidate grid the result is t0
// exactly; between grid points the parabola lands near it; the ends and the degenerate scores
// return the grid's values.
TEST(PulseReferenceTime, HarmonicsLineUpAtThePulse) {
  P_handle handle;
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(1024, kRate);
  const double T = 0.005;  // half the period
  const double step = 0.05 * T;
  auto partials = [&](double t0, kelvo::KelvoVectorDC<float>& ph, kelvo::KelvoVectorDC<float>& fr,
                      kelvo::KelvoVectorDC<float>& wt) {
    ph.resize(8);
    fr.resize(8);
    wt.resize(8);
    for (int j = 0; j < 8; ++j) {
      fr[j] = 100.0f * (j + 1);
      ph[j] = wrapPhase(static_cast<float>(-2.0 * M_PI * fr[j] * t0));
      wt[j] = 1.0f;
    }
  };
  kelvo::KelvoVectorDC<float> ph, fr, wt;
  for (int m : {5, -12, 0}) {
    SCOPED_TRACE(m);
    partials(m * step, ph, fr, wt);
    EXPECT_DOUBLE_EQ(pp.getPulsRefTime(ph, fr, wt, T, 0), m * step);
  }
  partials(3.4 * step, ph, fr, wt);
  EXPECT_NEAR(pp.getPulsRefTime(ph, fr, wt, T, 0), 3.4 * step, 0.5 * step);
  // A pulse beyond the grid (harmonics of 40 Hz, whose period is longer than the grid): its end.
  for (int j = 0; j < 8; ++j) {
    fr[j] = 40.0f * (j + 1);
    ph[j] = wrapPhase(static_cast<float>(-2.0 * M_PI * fr[j] * 1.3 * T));
  }
  EXPECT_DOUBLE_EQ(pp.getPulsRefTime(ph, fr, wt, T, 0), T);
  // All weights 0: every score 0, the first candidate.
  for (int j = 0; j < 8; ++j) wt[j] = 0.0f;
  EXPECT_DOUBLE_EQ(pp.getPulsRefTime(ph, fr, wt, T, 0), -T);
  // Two partials from `start` on are the fewest accepted.
  for (int j = 0; j < 8; ++j) wt[j] = 1.0f;
  EXPECT_NO_THROW(pp.getPulsRefTime(ph, fr, wt, T, 6));
  EXPECT_THROW(pp.getPulsRefTime(ph, fr, wt, T, 7), InternalError);
}

// ---- extraction and scaling --------------------------------------------------------------------

// Two sinusoids and a peak that is not one: the sinusoids get their parameters, the other peak a
// frequency only, and the sinusoidal and residual spectra add up to the analysed one.
TEST(PeakExtraction, SinusoidalAndResidualSpectraAddUpToTheFrame) {
  const int N = 2048, W = 1024;
  PeakFrame pf(N, W,
               {{60.3 * kRate / N, 0.3, 0.5},
                {140.7 * kRate / N, 0.1, -2.0},
                {220.0 * kRate / N, 0.05, 1.0}});
  DataFrameAna& f = pf.frame();
  f.mvIsSin.resize(N / 2 + 1);
  f.mvPhSyncOffset.resize(N / 2 + 1);
  const int a = pf.peakAt(60), b = pf.peakAt(141), c = pf.peakAt(220);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  for (int i : {a, b}) {
    for (int k = f.mvMinPosAdj[i]; k < f.mvMinPosAdj[i + 1]; ++k) f.mvIsSin[k] = 63;
  }
  P_handle handle;
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(N, kRate);
  kelvo::KelvoVectorDC<std::uint8_t> none;
  pp.extractSinusoidalParameters(f, pf.table(), none);
  ASSERT_EQ(f.mvSinParFre.size(), f.mvMaxPos.size());
  EXPECT_NEAR(f.mvSinParFre[a] * N, 60.3, 0.01);
  EXPECT_NEAR(f.mvSinParFre[b] * N, 140.7, 0.01);
  EXPECT_GT(f.mvSinParAmp[a], 0.0);
  EXPECT_EQ(f.mvSinParAmp[c], 0.0);
  EXPECT_NEAR(f.mvSinParFre[c] * N, 220.0, 0.5);
  ASSERT_EQ(f.mvOriCplx_Sin.size(), f.mvOriCplx.size());
  double peak = 0.0;
  for (int k = 0; k < f.mvOriCplx.size(); ++k)
    peak = std::max(peak, std::hypot(f.mvOriCplx[k].re, f.mvOriCplx[k].im) * 1.0);
  for (int k = 0; k < f.mvOriCplx.size(); ++k) {
    EXPECT_NEAR(f.mvOriCplx_Sin[k].re + f.mvOriCplx_Res[k].re, f.mvOriCplx[k].re, 1e-6 * peak) << k;
    EXPECT_NEAR(f.mvOriCplx_Sin[k].im + f.mvOriCplx_Res[k].im, f.mvOriCplx[k].im, 1e-6 * peak) << k;
  }
  // The sinusoid takes most of its region's energy; the other peak stays in the residual.
  double sinE = 0.0, resE = 0.0;
  for (int k = f.mvMinPosAdj[a]; k < f.mvMinPosAdj[a + 1]; ++k) {
    sinE += std::norm(std::complex<double>(f.mvOriCplx_Sin[k].re, f.mvOriCplx_Sin[k].im));
    resE += std::norm(std::complex<double>(f.mvOriCplx_Res[k].re, f.mvOriCplx_Res[k].im));
  }
  EXPECT_LT(resE, 0.01 * sinE);
  for (int k = f.mvMinPosAdj[c]; k < f.mvMinPosAdj[c + 1]; ++k) {
    EXPECT_EQ(f.mvOriCplx_Sin[k].re, 0.0f);
  }
  // An end frame is left alone; restart marks without restart information are refused.
  f.fhead.eof = true;
  f.mvSinParFre.resize(0);
  pp.extractSinusoidalParameters(f, pf.table(), none);
  EXPECT_EQ(f.mvSinParFre.size(), 0);
  f.fhead.eof = false;
  f.mvPhRestart.resize(N / 2 + 1);
  EXPECT_THROW(pp.extractSinusoidalParameters(f, pf.table(), none), InternalError);
}

// Bin-wise remix: each bin's amplitude takes the gain between the noise and the sinusoid gain
// given by its sinusoidality; above the limit only the first peak's region beyond it is touched;
// without remix and restart nothing changes.
TEST(PeakScaling, BinWiseRemix) {
  const int N = 256;
  PeakFrame pf(N, N, {{30.0 * kRate / N, 1.0, 0.0}, {90.0 * kRate / N, 1.0, 0.0}});
  DataFrameAna& f = pf.frame();
  f.mvIsSin.resize(N / 2 + 1);
  for (int k = 0; k < f.mvIsSin.size(); ++k) f.mvIsSin[k] = static_cast<std::uint8_t>(k % 64);
  const kelvo::KelvoVectorDC<float> before = f.mBD;
  P_handle handle;
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(N, kRate);
  kelvo::KelvoVectorDC<float> prev;
  pp.scalePeaks(f, 0, false, 0.5f, 2.0f, false, kRate, prev, nullptr);
  for (int k = 0; k < f.mBD.size(); ++k) EXPECT_EQ(f.mBD[k], before[k]);
  EXPECT_EQ(prev.size(), 0);
  pp.scalePeaks(f, 0, true, 0.5f, 2.0f, false, kRate, prev, nullptr);
  for (int k = 0; k <= N / 2; ++k) {
    const int w = k % 64;
    const float g =
        static_cast<float>(w) * (0.5f / 63.0f) + static_cast<float>(63 - w) * (2.0f / 63.0f);
    EXPECT_FLOAT_EQ(f.mAmp[k], before[2 * k] * g) << k;
    EXPECT_EQ(f.mPha[k], before[2 * k + 1]);
  }
  ASSERT_EQ(prev.size(), N / 2 + 1);
  EXPECT_EQ(prev[30], f.mPha[30]);
  // A limit between the peaks: bins up to the upper bound of the first peak above it.
  PeakFrame pg(N, N, {{30.0 * kRate / N, 1.0, 0.0}, {90.0 * kRate / N, 1.0, 0.0}});
  DataFrameAna& g = pg.frame();
  g.mvIsSin.resize(N / 2 + 1);
  const kelvo::KelvoVectorDC<float> gb = g.mBD;
  pp.scalePeaks(g, 0, true, 1.0f, 3.0f, false, 60.0 * kRate / N, prev, nullptr);
  int m = 0;
  while (g.mvMaxPos[m] <= 60) ++m;
  const int last = g.mvMinPosAdj[m + 1];
  for (int k = 0; k <= N / 2; ++k) {
    EXPECT_FLOAT_EQ(g.mAmp[k], gb[2 * k] * (k <= last ? 3.0f : 1.0f)) << k;
  }
}

// ---- life cycle --------------------------------------------------------------------------------

// The restart state exists only with the amplitude restart and an active relaxation; a reset
// zeroes it, keeps its size, sets the first-frame flag and empties the output spectrum.
TEST(PeakProcessorLifeCycle, ConnectAndReset) {
  P_handle handle;
  std::vector<double> rt;
  PeakProcessor plain(&handle, 0);
  plain.mTrAmpRestart = true;
  plain.setFftParams(64, kRate);
  EXPECT_EQ(plain.mvTrDecay.size(), 0);
  EXPECT_EQ(plain.mvRestartWeight.size(), 0);
  EXPECT_FLOAT_EQ(plain.mBinSpacing, static_cast<float>(kRate / 64));
  PeakProcessor pp(&handle, 1);
  pp.mTrAmpRestart = true;
  pp.mTrRelax.mParamString = "20";
  pp.mTrRelax.init(rt, 0, 0.0f);
  pp.setFftParams(64, kRate);
  ASSERT_EQ(pp.mvTrDecay.size(), 33);
  ASSERT_EQ(pp.mvRestartWeight.size(), 33);
  pp.mvTrDecay[3] = 0.5f;
  pp.mvOutSpectrum.resize(33);
  pp.mFirstFrame = false;
  pp.reset();
  EXPECT_EQ(pp.mvTrDecay.size(), 33);
  EXPECT_EQ(pp.mvTrDecay[3], 0.0f);
  EXPECT_TRUE(pp.mFirstFrame);
  EXPECT_EQ(pp.mvOutSpectrum.size(), 0);
}

// ---- harmonic replacement ----------------------------------------------------------------------

// A voiced frame at 10 Hz per bin with f0 = 100 Hz: lobes of five bins at harmonics 1, 2, 4 and
// 5, harmonic 3 missing, every lobe's phases those of a pulse at t0.
struct HarmonicFrame {
  static constexpr int N = 1024;
  static constexpr double rate = 10240.0;
  static constexpr double t0 = 0.0012;
  std::unique_ptr<DataFrameAna> frame = std::make_unique<DataFrameAna>(N + 2, 0x800);
  kelvo::KelvoVectorDC<float> env;

  HarmonicFrame() {
    DataFrameAna& f = *frame;
    f.resize(N + 2, true);
    const int bins = N / 2 + 1;
    f.mFre.resize(bins);
    f.mvPhSyncOffset.resize(bins);
    f.mvOriCplx.resize(N / 2);
    f.fhead.sampleRate = rate;
    f.fhead.inframeStep = 128.0;
    f.fhead.extInfo.mF0 = 100.0;
    f.fhead.extInfo.mVUFreq = 560.0;
    for (int k = 0; k < bins; ++k) {
      f.mAmp[k] = 1e-4f;
      f.mFre[k] = static_cast<float>(k * 10.0);
    }
    for (int h : {1, 2, 4, 5}) {
      const int c = 10 * h;
      const float phase = wrapPhase(static_cast<float>(-2.0 * M_PI * 100.0 * h * t0));
      for (int k = c - 2; k <= c + 2; ++k) {
        const float a = 1.0f - 0.3f * static_cast<float>(std::abs(k - c));
        f.mAmp[k] = a;
        f.mPha[k] = phase;
        f.mFre[k] = static_cast<float>(100.0 * h);
        f.mvOriCplx[k] = ComplexFloat(a * std::cos(phase), a * std::sin(phase));
        f.mvPhSyncOffset[k] = static_cast<std::int8_t>(c - k);
      }
    }
    env.resize(bins);
    for (int k = 0; k < bins; ++k) env[k] = 1.0f;
  }
};

TEST(HarmonicReplacement, AMissingHarmonicTakesADonorLobe) {
  HarmonicFrame hf;
  DataFrameAna& f = *hf.frame;
  P_handle handle;
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(HarmonicFrame::N, HarmonicFrame::rate);
  const kelvo::KelvoVectorDC<float> amps = [&] {
    kelvo::KelvoVectorDC<float> a;
    a.resize(f.mAmp.size());
    for (int k = 0; k < a.size(); ++k) a[k] = f.mAmp[k];
    return a;
  }();
  pp.replacePeaks(f, false, hf.env);
  ASSERT_EQ(pp.mvHarmDonors.size(), 5u);
  EXPECT_EQ(pp.mvHarmDonors[2], 1);  // equal donors on both sides: the lower one
  // Harmonic 2's lobe, moved by exactly ten bins and scaled by 1 (envelope 1 over maximum 1),
  // with its phase-lock offsets.
  for (int k = 28; k <= 32; ++k) {
    EXPECT_FLOAT_EQ(f.mAmp[k], amps[k - 10]) << k;
    EXPECT_EQ(f.mvPhSyncOffset[k], 30 - k) << k;
  }
  // Its phase is that of a harmonic of the pulse.
  const double want = -2.0 * M_PI * 300.0 * HarmonicFrame::t0;
  EXPECT_NEAR(wrapPhase(static_cast<float>(f.mPha[30] - want)), 0.0f, 0.15f);
  EXPECT_EQ(pp.mvHarmState[2], 0xc0);
  EXPECT_EQ(pp.mvHarmState[0], 0x3f);
  EXPECT_EQ(pp.mvHarmState[5], 0);
  // Harmonics with their own strong peaks are left alone.
  for (int k = 8; k <= 12; ++k) EXPECT_EQ(f.mAmp[k], amps[k]);
  // The next call remembers the phases it left.
  for (int k = 0; k < f.mPha.size(); ++k) EXPECT_EQ(pp.mvLastPhases[k], f.mPha[k]);
}

TEST(HarmonicReplacement, UnvoicedFramesAndRefusals) {
  HarmonicFrame hf;
  DataFrameAna& f = *hf.frame;
  P_handle handle;
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(HarmonicFrame::N, HarmonicFrame::rate);
  pp.mvHarmState[3] = 0x3f;
  f.fhead.extInfo.mF0 = -1.0;
  const kelvo::KelvoVectorDC<float> before = f.mBD;
  pp.replacePeaks(f, false, hf.env);
  for (int k = 0; k < f.mBD.size(); ++k) EXPECT_EQ(f.mBD[k], before[k]);
  EXPECT_EQ(pp.mvHarmState[3], 0);
  ASSERT_EQ(pp.mvLastPhases.size(), f.mPha.size());
  EXPECT_EQ(pp.mvLastPhases[20], f.mPha[20]);
  // A limit below f0 finds no harmonic.
  f.fhead.extInfo.mF0 = 100.0;
  f.fhead.extInfo.mVUFreq = 90.0;
  pp.replacePeaks(f, false, hf.env);
  EXPECT_EQ(pp.mvHarmPeakBins.size(), 0u);
  f.fhead.hasExt = false;
  try {
    pp.replacePeaks(f, false, hf.env);
    FAIL() << "no error";
  } catch (const TRVError& e) {
    EXPECT_NE(std::string(e.what()).find("lacks its extended header"), std::string::npos);
  }
}

// A listed harmonic is replaced even with a strong peak of its own, and never donates; the
// list is reported once.
TEST(HarmonicReplacement, ListedHarmonicsAreReplaced) {
  HarmonicFrame hf;
  DataFrameAna& f = *hf.frame;
  P_handle handle;
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(HarmonicFrame::N, HarmonicFrame::rate);
  pp.mvRepSetPartials.push_back(4.0f);
  testing::internal::CaptureStdout();
  pp.replacePeaks(f, false, hf.env);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Replace Harmonics :: 1x1\n[4]\n\n");
  ASSERT_EQ(pp.mvHarmDonors.size(), 5u);
  EXPECT_GE(pp.mvHarmDonors[3], 0);
  EXPECT_NE(pp.mvHarmDonors[3], 3);
  for (int d : pp.mvHarmDonors) EXPECT_NE(d, 3);
  EXPECT_EQ(pp.mvHarmState[3], 0xc0);
}

// Residual mode: with the sinusoid gain 0 a sinusoidal region keeps only its residual, its
// phase-sync offsets are cleared (the limit falls to 0), and noise regions keep their amplitudes
// when the noise gain is 1.
TEST(PeakScaling, ResidualModeRemovesTheSinusoid) {
  const int N = 2048, W = 1024;
  PeakFrame pf(N, W, {{60.3 * kRate / N, 0.3, 0.5}, {200.0 * kRate / N, 0.05, 1.0}});
  DataFrameAna& f = pf.frame();
  const int bins = N / 2 + 1;
  f.mvIsSin.resize(bins);
  f.mvPhSyncOffset.resize(bins);
  const int a = pf.peakAt(60), c = pf.peakAt(200);
  ASSERT_GE(a, 0);
  ASSERT_GE(c, 0);
  for (int k = f.mvMinPosAdj[a]; k < f.mvMinPosAdj[a + 1]; ++k) {
    f.mvIsSin[k] = 63;
    f.mvPhSyncOffset[k] = static_cast<std::int8_t>(60 - k);
  }
  P_handle handle;
  handle.windowSizes[0].push_back(W);
  // The handle borrows the frame's table (no deleter: the frame owns it).
  handle.analysisShared.peakSlInfo[0].push_back(
      std::shared_ptr<PeakSLInfo2>(&pf.table(), [](PeakSLInfo2*) {}));
  PeakProcessor pp(&handle, 0);
  pp.setFftParams(N, kRate);
  kelvo::KelvoVectorDC<std::uint8_t> none;
  pp.extractSinusoidalParameters(f, pf.table(), none);
  const kelvo::KelvoVectorDC<float> before = f.mBD;
  kelvo::KelvoVectorDC<float> prev;
  pp.scalePeaks(f, 0, true, 0.0f, 1.0f, true, kRate, prev, nullptr);
  for (int k = f.mvMinPosAdj[a]; k < f.mvMinPosAdj[a + 1]; ++k) {
    const ComplexFloat r = f.mvOriCplx_Res[k];
    EXPECT_NEAR(f.mAmp[k], std::hypot(r.re, r.im), 1e-5 * before[2 * 60]) << k;
    EXPECT_EQ(f.mvPhSyncOffset[k], 0) << k;
  }
  EXPECT_LT(f.mAmp[60], 0.05f * before[2 * 60]);
  for (int k = f.mvMinPosAdj[c]; k < f.mvMinPosAdj[c + 1]; ++k) {
    EXPECT_EQ(f.mAmp[k], before[2 * k]) << k;
  }
  ASSERT_EQ(prev.size(), bins);
}

}  // namespace
