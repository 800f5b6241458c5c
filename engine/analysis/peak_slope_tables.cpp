/*
 * Turns one analysis window into lookup tables: init derives the oversampled transform size M,
 * loads the bias coefficients when the window type changes, measures the window, and then makes
 * one spectrum per chirp slope. Each slope passes through the shared scratch buffers mvChirp and
 * mvFftBuf, is transformed by fft_vec, phase-detrended and stored as floats in mvSlopeTables. The
 * length of table 0 doubles as the record of M, which getFFTSize reads back and both early guards
 * of init compare. Synthesis code needs init to have run before it reads the tables, the centre
 * bin and the oversampling.
 */
#include "engine/analysis/peak_slope_tables.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/core/trv_window.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

void setValues(kelvo::KelvoVectorDC<double>& v, std::initializer_list<double> values) {
  v.resize(static_cast<int>(values.size()));
  int i = 0;
  for (double x : values) v[i++] = x;
}

void printVector(std::ostream& os, const char* label, const kelvo::KelvoVectorDC<double>& v) {
  os << label << v.size() << "x" << 1 << "\n[";
  for (int i = 0; i < v.size(); ++i) os << (i > 0 ? ";" : "") << v[i];
  os << "\n]\n\n";
}

}  // namespace

void fft_vec(kelvo::KelvoVectorDC<std::complex<double>>& values) {
  if (!libfft::complexfft(values.data(), values.data(), values.size(), 1, nullptr)) {
    kelvo::KelvoError("fft_vec:: Error in complexfft");
  }
}

int PeakSLInfo2::getFFTSize() const {
  if (mvSlopeTables.size() == 0) return -1;
  // A table holds bins 0 to M/2, that is M/2 + 1 entries, so 1025 entries give 2 * 1025 - 2 =
  // 2048.
  return 2 * mvSlopeTables[0].size() - 2;
}

// Each supported type fills the three vectors together, four values in mvBCorDem1 and mvBCor and
// nine in mvBCorAbe, so they always belong to the same window type.
void PeakSLInfo2::initBiasCorrection(int windowType) {
  switch (windowType) {
    case 2:
      setValues(mvBCorDem1,
                {0.09950840096873, 0.01122282968094, -0.02692801155191, -0.00274463186441});
      setValues(mvBCor, {0.24320897251294, 0.09022778102694, -0.10636582632072, -0.03697349335161});
      setValues(mvBCorAbe, {0.995354, 0.169257, 1.393056, 0.442406, -0.71798, -0.25162, 0.177511,
                            0.15812, -0.503299});
      return;
    case 3:
      setValues(mvBCorDem1,
                {0.09655589575129, 0.01067261229798, -0.02784824229131, -0.0027812807704});
      setValues(mvBCor, {0.2514014977407, 0.08168830984918, -0.13566847745716, -0.04119018527108});
      setValues(mvBCorAbe, {0.995258, 0.132051, 1.28509, 0.343335, -0.779015, -0.234583, 0.186698,
                            0.197343, -0.502182});
      return;
    case 6:
      setValues(mvBCorDem1, {0.05744958842271, 0.003085645446, -0.01294626953532, -0.00063173888});
      setValues(mvBCor, {0.12358193681404, 0.01426899533079, -0.04251053861952, -0.00446664172795});
      setValues(mvBCorAbe, {0.997809, 0.103745, 1.210194, 0.230884, -0.826779, -0.24622, 0.202421,
                            0.183014, -0.499939});
      return;
    case 4: {
      char text[160];
      std::snprintf(text, sizeof text,
                    "PeakSLInfo2::initBiasCorrection :: Error ::gaussian window with parameter %f "
                    "is not supported for this analysis mode\n",
                    0.0);
      kelvo::KelvoError(text);
    }
    default:
      // Emptied before the error is raised, so that coefficients of an earlier window type do not
      // stay behind.
      mvBCor.resize(0);
      mvBCorDem1.resize(0);
      mvBCorAbe.resize(0);
      kelvo::KelvoError(
          "PeakSLInfo2:: initBiasCorrection :: Error ::selected window type is not supported for "
          "this anaysis mode\n");
  }
}

void PeakSLInfo2::init(int N, const SWindow& window, int slopes, double maxSlope,
                       int oversampling) {
  const int W = window.win.size();
  // 1. Oversampling; a window longer than the transform counts as a ratio of 1.
  const int ratio = W > 0 ? std::max(N / W, 1) : 1;
  // Zero padding that N already gives over the window counts towards the target: N = 4096, W =
  // 1024 and a target of 8 give ratio 4, mOverSamp 2 and M = 8192.
  mOverSamp = std::max(1, oversampling / ratio);
  const int M = N * mOverSamp;
  mFacBin2Rad = mOverSamp * 2.0 * M_PI / M;
  // 2. Built already for this window.
  if (mSlopeStep != 0.0 && W == mWinSize && window.type == mWinType && maxSlope == mMaxSlope &&
      getFFTSize() == M) {
    return;
  }
  // 3. The transform size never changes.
  if (getFFTSize() != -1 && getFFTSize() != M) {
    std::fprintf(stderr, "fftSize %d  window.size() %d windowType %d \n", M, W, window.type);
    // mOverSamp and mFacBin2Rad already hold the values of the refused request here, while the
    // window fields still describe the earlier build.
    print(std::cerr);
    kelvo::KelvoError("PeakSLInfo2::init:: reinit of fftSize  should not happen \n");
  }
  // 4, 5, 6, 7.
  mMaxSlope = std::fabs(maxSlope);
  mWinSize = W;
  if (window.type != mWinType) {
    mWinType = window.type;
    initBiasCorrection(mWinType);
  }
  // The chirps below are centred on a quarter of the sample rate, which is bin M/4. This leaves
  // equal room for the lobe on both sides within bins 0 to M/2.
  mCenterBin = M / 4;
  if (slopes != mvSlopeTables.size()) mvSlopeTables.resize(std::max(slopes, 0));
  mSlope_Center_Ind = 0;
  // 8, 9. Window sum and ramp-weighted centroid.
  const float* w = window.win.data();
  float s = 0.0f;
  for (int n = 0; n < W; ++n) s += w[n];
  // Dividing by the window sum gives the slope 0 spectrum a peak magnitude of 1 whatever the
  // window's length or scale.
  const double g = 1.0 / s;
  const float c = static_cast<float>(W - 1) / 2.0f;
  float A = 0.0f;
  float B = 0.0f;
  for (int n = 0; n < W; ++n) {
    const float v = static_cast<float>(n) * w[n];
    A += v * v * (static_cast<float>(n) - c);
    B += v * v;
  }
  // The centroid of (n * w[n])^2 relative to the window's middle, as a fraction of W. For w = {1,
  // 1, 1}: c = 1, A = 4, B = 5, so the result is 4 / (3 * 5) = 0.267.
  mThrMit = A / (static_cast<float>(W) * B);
  // 10.
  if (mvFftBuf.size() != M) mvFftBuf.resize(M);
  if (mvChirp.size() != W) mvChirp.resize(W);
  // 11.
  mSlopeStep = mMaxSlope / slopes;
  int count = slopes;
  // With a step of 0 all slopes would be the same chirp, so table 0 alone is built; readers must
  // then use only that one.
  if (mSlopeStep == 0.0) count = 1;
  if (slopes < 1) return;
  // 12. One table per slope.
  const int L = W - 1;
  for (int k = 0; k < count; ++k) {
    // The bracket below equals (n - L/2)^2, so the chirp's phase is 0 at the window's middle and
    // its frequency falls by 2aL, or k * mSlopeStep bins of a W-point transform, across the
    // window. A maximum of 4 with 8 slopes gives a step of 0.5, and table 3 sweeps 1.5 bins.
    const double a = k * mSlopeStep / W * M_PI / L;
    for (int n = 0; n <= L; ++n) {
      const long double phi =
          (M_PIl / 2) * (n - L / 2.0L) -
          a * (static_cast<long double>(L) * L / 4.0L + static_cast<long double>(n) * n -
               static_cast<long double>(n) * L);
      mvChirp[n] = std::complex<double>(static_cast<double>(std::cos(phi)),
                                        static_cast<double>(std::sin(phi)));
    }
    for (int n = 0; n < M; ++n) {
      // Samples from W up to M are zeroed on each pass, because the transform of the previous
      // slope overwrote the whole buffer.
      mvFftBuf[n] = n < W ? static_cast<double>(w[n]) * (g * mvChirp[n]) : std::complex<double>();
    }
    fft_vec(mvFftBuf);
    // std::complex<double> is laid out as two doubles, so the end pointer at 2 * (M/2 + 1) covers
    // just the bins copied into the table.
    double* bins = reinterpret_cast<double*>(mvFftBuf.data());
    libfft::phdetrendc(bins, bins + 2 * (M / 2 + 1), bins, W, M, 1);
    kelvo::KelvoVectorDC<ComplexFloat>& table = mvSlopeTables[mSlope_Center_Ind + k];
    if (table.size() != M / 2 + 1) table.resize(M / 2 + 1);
    float energy = 0.0f;
    for (int j = 0; j <= M / 2; ++j) {
      const ComplexFloat v(static_cast<float>(mvFftBuf[j].real()),
                           static_cast<float>(mvFftBuf[j].imag()));
      table[j] = v;
    }
    const kelvo::KelvoVectorDC<ComplexFloat>& first = mvSlopeTables[mSlope_Center_Ind];
    for (int j = 0; j < first.size(); ++j)
      energy += first[j].re * first[j].re + first[j].im * first[j].im;
    // The energy is summed over table 0 on every pass, so it describes slope 0 however many slopes
    // are built.
    mDecPics_Ener = energy;
  }
}

void PeakSLInfo2::print(std::ostream& os) const {
  os << "getFFTSize " << getFFTSize() << "\n"
     << "mOverSamp " << mOverSamp << "\n"
     << "mDecPics_Ener " << static_cast<double>(mDecPics_Ener) << "\n"
     << "mSlopeStep " << mSlopeStep << "\n"
     << "mMaxSlope " << mMaxSlope << "\n"
     << "mSlope_Center_Ind " << mSlope_Center_Ind << "\n"
     << "mWinSize " << mWinSize << "\n"
     << "mWinType " << mWinType << "\n"
     << "mThrMit " << static_cast<double>(mThrMit) << "\n"
     << "mFacBin2Rad " << mFacBin2Rad << "\n";
  printVector(os, "mvBCor ", mvBCor);
  printVector(os, "mvBCorDem1 ", mvBCorDem1);
  printVector(os, "mvBCorAbe ", mvBCorAbe);
}

}  // namespace trv_2_99_115
