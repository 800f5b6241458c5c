// The Rd estimation on synthetic voiced frames (LF source times a two-resonance minimum-phase
// filter times a delay), the grid and Brent searches, the replacement of unreliable frames, the
// residual measure, and the Viterbi smoothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "engine/analysis/glottal/estim_rd_data.h"
#include "engine/analysis/glottal/harmonic_peaks.h"
#include "engine/core/trv_error.h"
#include "fft/plans/fft_plans.h"

namespace {

using namespace trv_2_99_115;
using Slice = kelvo::Container::VectorSlice<float>;
using Flags = kelvo::KelvoVectorDC<std::uint8_t>;

constexpr double kRate = 44100.0;
constexpr int kFft = 4096;
constexpr int kWindow = 2047;
constexpr double kF0 = 120.0;

// The vocal-tract stand-in: two resonances (500 Hz and 1500 Hz, pole radius 0.93, about 1 kHz
// wide), all poles inside the unit circle, so minimum phase. The harmonics of 120 Hz sample
// resonances this wide densely enough for the cepstral minimum phase of the residual measure;
// much sharper ones bias its estimate.
std::complex<double> filter(double hz) {
  const std::complex<double> z1 = std::exp(std::complex<double>(0.0, -2.0 * M_PI * hz / kRate));
  std::complex<double> d = 1.0;
  for (const double f : {500.0, 1500.0}) {
    const std::complex<double> p = std::polar(0.93, 2.0 * M_PI * f / kRate);
    d *= (1.0 - p * z1) * (1.0 - std::conj(p) * z1);
  }
  return 1.0 / d;
}

// Spectrum (bins 0 ... N/2) of a Hann-windowed voiced frame, zero-phase windowed about the
// window centre: harmonic h of f0 carries LF(rd)(h) filter(h f0) e^(-j 2 pi h f0 delay).
struct Frame {
  std::vector<float> amp, phase;
  Flags flags;
  Slice ampView() { return Slice(amp.data(), (int)amp.size(), 1, false, false); }
  Slice phaseView() { return Slice(phase.data(), (int)phase.size(), 1, false, false); }
};

Frame voicedFrame(float rd, double delay = 3.0e-4) {
  const int harmonics = static_cast<int>((0.5 * kRate - 200.0) / kF0);
  LFGlottModel model;
  float asym, te, ta, epar;
  const float alpha = model.getGlottParsRd(rd, asym, te, ta, epar);
  fillHarmonicGrid(model, harmonics + 1);
  GlottComplexVector lf;
  model.getGlottSpectrum(te, asym, ta, 1.0f, alpha, epar, false, lf);
  std::vector<double> mag(harmonics + 1), arg(harmonics + 1);
  for (int h = 1; h <= harmonics; ++h) {
    const double hz = h * kF0;
    const std::complex<double> v = std::complex<double>(lf[h].re, lf[h].im) * filter(hz) *
                                   std::exp(std::complex<double>(0.0, -2.0 * M_PI * hz * delay));
    mag[h] = std::abs(v);
    arg[h] = std::arg(v);
  }
  std::vector<float> buffer(kFft, 0.0f);
  const int centre = (kWindow - 1) / 2;
  for (int n = 0; n < kWindow; ++n) {
    const double t = n - centre;
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (n + 1) / (kWindow + 1));
    double x = 0.0;
    for (int h = 1; h <= harmonics; ++h)
      x += mag[h] * std::cos(2.0 * M_PI * h * kF0 * t / kRate + arg[h]);
    buffer[(n - centre + kFft) % kFft] = static_cast<float>(w * x);
  }
  std::vector<float> packed(kFft);
  EXPECT_TRUE(libfft::realfft(buffer.data(), packed.data(), kFft, 1, nullptr));
  Frame f;
  f.amp.resize(kFft / 2 + 1);
  f.phase.resize(kFft / 2 + 1);
  f.amp[0] = std::fabs(packed[0]);
  f.phase[0] = packed[0] < 0 ? (float)M_PI : 0.0f;
  f.amp[kFft / 2] = std::fabs(packed[1]);
  f.phase[kFft / 2] = 0.0f;
  for (int k = 1; k < kFft / 2; ++k) {
    f.amp[k] = std::hypot(packed[2 * k], packed[2 * k + 1]);
    f.phase[k] = std::atan2(packed[2 * k + 1], packed[2 * k]);
  }
  f.flags.resize(kFft / 2 + 1, std::uint8_t{1});
  return f;
}

std::unique_ptr<EstimRdData> estimator(const std::string& options) {
  auto e = std::make_unique<EstimRdData>(1024);
  e->initParams(options);
  return e;
}

TEST(EstimRdSearch, HarmonicsOfTheSyntheticFrameAreFoundAndReliable) {
  Frame f = voicedFrame(1.0f);
  HarmonicPeaks peaks;
  peaks.requested = 67;
  int reliable = -1;
  GlottComplexVector harmonics;
  peaks.extractHarmonics(f.ampView(), f.phaseView(), f.flags, (float)kRate, (float)kF0, reliable,
                         harmonics);
  ASSERT_EQ(harmonics.size(), 68);
  EXPECT_EQ(reliable, 67);
  for (int h = 1; h <= 67; ++h) {
    ASSERT_GE(peaks.harmonicPeak[h], 0) << h;
    // Within a quarter bin: the neighbours' side lobes pull the weak high harmonics a little.
    EXPECT_NEAR(peaks.peakFreq[peaks.harmonicPeak[h]], h * kF0, 0.25 * kRate / kFft) << h;
  }
  // Harmonic 0 is bin 0.
  EXPECT_NEAR(harmonics[0].re, f.amp[0] * std::cos(f.phase[0]), 1e-3f * f.amp[0] + 1e-6f);
  // A missing flag on harmonic 3 ends the reliable run at 2.
  const int bin3 = static_cast<int>(std::lround(3 * kF0 * kFft / kRate));
  for (int k = bin3 - 4; k <= bin3 + 4; ++k) f.flags[k] = 0;
  peaks.extractHarmonics(f.ampView(), f.phaseView(), f.flags, (float)kRate, (float)kF0, reliable,
                         harmonics);
  EXPECT_EQ(reliable, 2);
}

// Peak shapes: a two-bin plateau is one peak at its first bin, three equal bins are none, and
// spectra of 14 points or fewer have no peaks. Two peaks of one harmonic: the louder one.
TEST(HarmonicPeaks, PeakShapesAndAssignment) {
  std::vector<float> a(17, 0.1f), phi(17, 0.0f);
  a[6] = 1.0f;
  a[7] = 1.0f;
  a[8] = 0.5f;
  a[11] = 0.5f;
  a[12] = 1.0f;
  a[13] = 1.0f;
  a[14] = 1.0f;  // bins 12 ... 14: a plateau of three, no peak (and beyond the scanned range)
  Flags flags;
  flags.resize(17, std::uint8_t{1});
  flags[4] = 0;
  HarmonicPeaks peaks;
  Slice amp(a.data(), 17, 1, false, false);
  Slice ph(phi.data(), 17, 1, false, false);
  ASSERT_EQ(peaks.findPeaks(amp, ph, flags, 32.0f, 32, 0.0f), 1);
  EXPECT_GT(peaks.peakFreq[0], 6.0f);
  EXPECT_LT(peaks.peakFreq[0], 7.0f);
  EXPECT_EQ(peaks.peakFlag[0], 0);  // the flag of the interpolation window's first bin
  EXPECT_EQ(peaks.peakPhase[0], 0.0f);
  Slice shortAmp(a.data(), 8, 1, false, false);
  EXPECT_EQ(peaks.findPeaks(shortAmp, ph, flags, 14.0f, 14, 0.0f), 0);
  EXPECT_EQ(peaks.peakPhase.size(), 0);

  // Bins of 1 Hz, f0 10 Hz: two peaks near harmonic 2 (19 and 21 Hz), the second louder.
  std::vector<float> b(65, 0.01f), bphi(65, 0.5f);
  for (const int c : {10, 19, 21, 30}) {
    b[c - 1] = 0.5f;
    b[c] = c == 21 ? 2.0f : 1.0f;
    b[c + 1] = 0.5f;
  }
  Flags bflags;
  bflags.resize(65, std::uint8_t{1});
  Slice bAmp(b.data(), 65, 1, false, false);
  Slice bPh(bphi.data(), 65, 1, false, false);
  peaks.requested = 3;
  int reliable = 0;
  GlottComplexVector harmonics;
  peaks.extractHarmonics(bAmp, bPh, bflags, 128.0f, 10.0f, reliable, harmonics);
  ASSERT_EQ(harmonics.size(), 4);
  ASSERT_GE(peaks.harmonicPeak[2], 0);
  EXPECT_NEAR(peaks.peakFreq[peaks.harmonicPeak[2]], 21.0f, 0.5f);
  EXPECT_EQ(reliable, 3);
  EXPECT_NEAR(harmonics[2].re, peaks.peakAmp[peaks.harmonicPeak[2]] * std::cos(0.5f), 1e-5f);
}

// The grid search finds the source's Rd within 0.02; the Brent search lands within one grid
// step of it.
TEST(EstimRdSearch, GridAndBrentSearchesRecoverTheSourceRd) {
  auto grid = estimator("");
  auto brent = estimator("optmet 2");
  for (const float rd : {0.5f, 1.0f, 1.8f, 3.0f}) {
    SCOPED_TRACE(rd);
    Frame f = voicedFrame(rd);
    const float g = grid->getRdFromSpectrum(f.ampView(), f.phaseView(), f.flags, 1.0, 0.005,
                                            (float)kRate, (float)kF0);
    EXPECT_NEAR(g, rd, 0.02);
    EXPECT_EQ(grid->mUsedHarmonics, 7);
    EXPECT_GE(grid->mTotalError, 0.0f);
    EXPECT_EQ(grid->mLastRd, g);
    const float b = brent->getRdFromSpectrum(f.ampView(), f.phaseView(), f.flags, 1.0, 0.005,
                                             (float)kRate, (float)kF0);
    EXPECT_NEAR(b, g, 0.01 + 1e-4);
  }
}

TEST(EstimRdSearch, TooFewHarmonicsForTheSearchAreAnError) {
  auto e = estimator("");
  Frame f = voicedFrame(1.0f);
  // 8000 / 1100 rounds to 7, which is not more than ohmax 7.
  try {
    e->getRdFromSpectrum(f.ampView(), f.phaseView(), f.flags, 0.0, 0.005, 44100.0f, 1100.0f);
    FAIL() << "no error";
  } catch (const ParameterError& error) {
    EXPECT_THAT(error.what(),
                ::testing::HasSubstr("number of harmonic partials to be extracted from the "
                                     "signal (7)"));
  }
  EXPECT_NO_THROW(
      e->getRdFromSpectrum(f.ampView(), f.phaseView(), f.flags, 0.0, 0.005, 44100.0f, 1000.0f));
  // An f0 that is not positive is a parameter error, not a division by zero.
  EXPECT_THROW(
      e->getRdFromSpectrum(f.ampView(), f.phaseView(), f.flags, 0.0, 0.005, 44100.0f, 0.0f),
      ParameterError);
  // Fewer harmonics than the error measure uses are refused before anything is read.
  e->mHarmonics.resize(3);
  e->mUsedHarmonics = 7;
  EXPECT_THROW(e->getResidualError(1.0f), InternalError);
}

// Harmonics of an exact model: LF(rd) times a linear phase. The residual of the true Rd is a
// pure delay, whose error is (nearly) 0 for both residual methods.
void setExactHarmonics(EstimRdData& e, float rd, int count, double delay) {
  LFGlottModel model;
  float asym, te, ta, epar;
  const float alpha = model.getGlottParsRd(rd, asym, te, ta, epar);
  fillHarmonicGrid(model, count);
  GlottComplexVector lf;
  model.getGlottSpectrum(te, asym, ta, 1.0f, alpha, epar, false, lf);
  e.mHarmonics.resize(count);
  for (int h = 0; h < count; ++h) {
    const std::complex<double> v =
        std::complex<double>(lf[h].re, lf[h].im) * std::exp(std::complex<double>(0.0, -h * delay));
    e.mHarmonics[h] = ComplexFloat((float)v.real(), (float)v.imag());
  }
  e.mHarmonics[0] = ComplexFloat(0.0f, 0.0f);
}

TEST(EstimRdSearch, ResidualOfTheTrueRdIsALinearPhase) {
  for (const char* options : {"", "resmet 4,rstep 0.05"}) {
    SCOPED_TRACE(options);
    auto e = estimator(options);
    setExactHarmonics(*e, 1.2f, 41, 0.7);
    e->mUsedHarmonics = 7;
    fillHarmonicGrid(*e, 41);
    // The direct model computation (a table too narrow for these harmonics is bypassed).
    e->mModelTable.resize(0, 0);
    const float atTrue = e->getResidualError(1.2f);
    EXPECT_NEAR(atTrue, 0.0f, 1e-4);
    EXPECT_GT(e->getResidualError(2.5f), 100.0f * std::max(atTrue, 1e-6f));
  }
}

// The model table is interpolated between grid values: a grid value gives its row, halfway gives
// the mean, and the first cell takes the first row unchanged.
TEST(EstimRdSearch, ModelTableLookup) {
  auto e = estimator("rmin 1,rmax 2,rstep 0.1");
  setExactHarmonics(*e, 1.5f, 9, 0.0);
  e->mUsedHarmonics = 3;
  fillHarmonicGrid(*e, 9);
  auto row = [&](int r, int k) { return e->mModelTable(r, k); };
  e->getResidualError(1.3f);
  for (int k = 1; k < 9; ++k) EXPECT_NEAR(e->mModelSpectrum[k].re, row(3, k).re, 1e-6);
  e->getResidualError(1.35f);
  for (int k = 1; k < 9; ++k) {
    EXPECT_NEAR(e->mModelSpectrum[k].im, 0.5f * (row(3, k).im + row(4, k).im), 1e-5);
  }
  e->getResidualError(1.05f);
  for (int k = 1; k < 9; ++k) EXPECT_EQ(e->mModelSpectrum[k].re, row(0, k).re);
  e->getResidualError(7.0f);
  for (int k = 1; k < 9; ++k) EXPECT_EQ(e->mModelSpectrum[k].re, row(10, k).re);
}

TEST(EstimRdSearch, PowerOfTwoShorteningOfTheHarmonics) {
  struct Case {
    int length, used, kept;
  };
  for (const Case c : {Case{41, 7, 33}, Case{33, 7, 33}, Case{7, 5, 7}}) {
    SCOPED_TRACE(c.length);
    auto e = estimator(c.used == 7 ? "" : "ohmax 5");
    setExactHarmonics(*e, 1.0f, c.length, 0.3);
    e->optimizeRd(0.0, 0.005, 20);
    EXPECT_EQ(e->mHarmonics.size(), c.kept);
    EXPECT_EQ(e->omega.size(), c.kept);
    EXPECT_TRUE(std::isinf(e->omegaInv[0]));
    EXPECT_FLOAT_EQ(e->omega[1], 6.2831855f);
  }
}

TEST(EstimRdSearch, UnreliableFramesTakeARecentReliableRd) {
  auto e = estimator("rmin 0.5,rmax 2,rstep 0.05");
  setExactHarmonics(*e, 1.0f, 33, 0.3);
  e->mLastRd = 0.8;
  e->mLastTime = 1.0;
  e->mTotalError = 42.0f;
  EXPECT_EQ(e->optimizeRd(1.005, 0.005, 4), 0.8f);
  EXPECT_EQ(e->mTotalError, 42.0f);
  EXPECT_EQ(e->mLastTime, 1.0);
  // At exactly ldt the frame is searched, but too unreliable to become the reference.
  const float searched = e->optimizeRd(1.01, 0.005, 4);
  EXPECT_NEAR(searched, 1.0f, 0.051f);
  EXPECT_EQ(e->mLastRd, 0.8);
  // With five reliable harmonics it becomes the reference.
  e->optimizeRd(1.02, 0.005, 5);
  EXPECT_NEAR(e->mLastRd, 1.0, 0.051);
  EXPECT_EQ(e->mLastTime, 1.02);
  // No reference yet: no replacement.
  auto fresh = estimator("rmin 0.5,rmax 2,rstep 0.05");
  setExactHarmonics(*fresh, 1.0f, 33, 0.3);
  EXPECT_NEAR(fresh->optimizeRd(1.0, 0.005, 0), 1.0f, 0.051f);
  EXPECT_EQ(fresh->mLastRd, -1.0);
}

// The options refuse an empty range; the search still copes with an estimator left without a
// grid.
TEST(EstimRdSearch, EmptyGridReturnsZero) {
  auto e = estimator("rmin 1,rmax 2");
  e->mRdGridSize = 0;
  e->mRdGrid.resize(0);
  e->mRdSqDiff.resize(0);
  e->mModelTable.resize(0, 0);
  setExactHarmonics(*e, 1.0f, 17, 0.3);
  EXPECT_EQ(e->optimizeRd(0.0, 0.005, 10), 0.0f);
  EXPECT_EQ(e->mTotalError, -10.0f);
}

// With Viterbi smoothing every frame queues its observation; decoding one frame returns the
// grid minimum with score 1 - sqrt(e)/pi.
TEST(EstimRdViterbi, ObservationsAreQueuedAndDecoded) {
  auto e = estimator("vit,rmin 0.5,rmax 2,rstep 0.05");
  setExactHarmonics(*e, 1.0f, 33, 0.3);
  e->mLastRd = 1.0;
  e->mLastTime = 0.0;
  const float rd = e->optimizeRd(0.001, 0.005, 2);  // never replaced with smoothing on
  EXPECT_EQ(e->mObsQueue.size(), 1);
  EXPECT_EQ(e->mTimeQueue.size(), 1);
  EXPECT_EQ(e->mTimeQueue.front(), 5.0);
  const RdObservation& o = e->mObsQueue.front();
  EXPECT_EQ(o.weight, 1.0f);
  ASSERT_EQ(o.values.size(), e->mRdGridSize);
  const float best = e->mTotalError;
  const float scale = -1.0f / std::pow(0.3f * 3.1415927f, 2.0f);
  EXPECT_NEAR(scale, -1.1258f, 1e-4);
  const std::vector<RdScore>& decoded = e->decodeRdSequence();
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].rd, rd);
  EXPECT_NEAR(decoded[0].score, 1.0f - std::sqrt(best) / 3.1415927f, 1e-5);
  EXPECT_EQ(e->mObsQueue.size(), 0);
  EXPECT_EQ(e->mTimeQueue.size(), 0);
  try {
    e->decodeRdSequence();
    FAIL() << "no error";
  } catch (const InternalError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("time segment is empty"));
  }
  // The recycled record is reused for the next frame.
  e->optimizeRd(0.01, 0.005, 10);
  EXPECT_EQ(e->mObsQueue.size(), 1);
  EXPECT_EQ(e->mObsQueue.freeCount(), 0);
}

// A frame without reliable harmonics keeps weight 1 under observation weighting.
TEST(EstimRdViterbi, ObservationWeights) {
  auto e = estimator("vit,vwei 2,rmin 0.5,rmax 2,rstep 0.05");
  setExactHarmonics(*e, 1.0f, 33, 0.3);
  e->optimizeRd(0.0, 0.005, 0);
  double expected = 0.0;
  for (int k = 1; k <= 4; ++k)
    expected += std::norm(std::complex<double>(e->mHarmonics[k].re, e->mHarmonics[k].im));
  e->optimizeRd(0.005, 0.005, 4);
  EXPECT_EQ(e->mObsQueue.front().weight, 1.0f);
  EXPECT_NEAR(e->mObsQueue.back().weight, expected, 1e-5 * expected);
  for (const RdObservation& o : e->mObsQueue) {
    for (int i = 0; i < o.values.size(); ++i) EXPECT_TRUE(std::isfinite(o.values[i]));
  }
}

TEST(EstimRdViterbi, DecoderPaths) {
  auto e = estimator("vit,rmin 1,rmax 2,rstep 0.25");
  auto push = [&](std::vector<float> values, double stepMs) {
    RdObservation o;
    o.weight = 1.0f;
    o.values.resize((int)values.size());
    for (int i = 0; i < (int)values.size(); ++i) o.values[i] = values[i];
    e->mObsQueue.push_back(o);
    e->mTimeQueue.push_back(stepMs);
  };
  // All-zero observations: the first grid value, score 1.
  push({0, 0, 0, 0, 0}, 5.0);
  push({0, 0, 0, 0, 0}, 5.0);
  auto d = e->decodeRdSequence();
  ASSERT_EQ(d.size(), 2u);
  for (const RdScore& s : d) {
    EXPECT_EQ(s.rd, 1.0f);
    EXPECT_EQ(s.score, 1.0f);
  }
  // Best values at the two ends of the grid and a very small transition spread: the path stays.
  e->mRdTransStd = 1e-4;
  push({-0.1f, -1, -1, -1, -1}, 5.0);
  push({-1, -1, -1, -1, -0.2f}, 5.0);
  d = e->decodeRdSequence();
  EXPECT_EQ(d[0].rd, d[1].rd);
  // A loose coupling follows the observations.
  e->mRdTransStd = 100.0;
  push({-0.1f, -1, -1, -1, -1}, 5.0);
  push({-1, -1, -1, -1, -0.2f}, 5.0);
  d = e->decodeRdSequence();
  EXPECT_EQ(d[0].rd, 1.0f);
  EXPECT_EQ(d[1].rd, 2.0f);
  EXPECT_NEAR(d[1].score, 1.0f - std::sqrt(0.2f) * 0.3f, 1e-6);
  // A larger time step weakens the coupling: with a spread of 1 per ms, a jump of two grid
  // steps (0.5) costs 0.25 after 1 ms, more than the 0.2 the observation gains, but only 0.0625
  // after 2 ms, which is what one step costs after 1 ms.
  e->mRdTransStd = 1.0;
  push({0, -1, -1, -1, -1}, 1.0);
  push({-0.2f, -1, 0, -1, -1}, 1.0);
  d = e->decodeRdSequence();
  EXPECT_EQ(d[1].rd, 1.0f);
  push({0, -1, -1, -1, -1}, 2.0);
  push({-0.2f, -1, 0, -1, -1}, 2.0);
  d = e->decodeRdSequence();
  EXPECT_EQ(d[1].rd, 1.5f);
  // Back-pointer entries follow the segment length and are recycled.
  EXPECT_EQ(e->mBackPointers.size(), 1);
}

// Frames of Rd 1 with one frame of Rd 2.5 in the middle: the raw estimate follows the outlier,
// the smoothed sequence does not.
TEST(EstimRdViterbi, SmoothingRemovesAOneFrameOutlier) {
  auto e = estimator("vit");
  const float truth[] = {1.0f, 1.0f, 1.0f, 2.5f, 1.0f, 1.0f, 1.0f};
  std::vector<float> raw;
  for (int t = 0; t < 7; ++t) {
    Frame f = voicedFrame(truth[t]);
    raw.push_back(e->getRdFromSpectrum(f.ampView(), f.phaseView(), f.flags, 0.005 * t, 0.005,
                                       (float)kRate, (float)kF0));
  }
  EXPECT_NEAR(raw[3], 2.5f, 0.05f);
  const std::vector<RdScore>& decoded = e->decodeRdSequence();
  ASSERT_EQ(decoded.size(), 7u);
  for (const RdScore& s : decoded) {
    EXPECT_NEAR(s.rd, 1.0f, 0.03f);
    EXPECT_LE(s.score, 1.0f);
  }
  EXPECT_LT(decoded[3].score, decoded[2].score);
}

}  // namespace
