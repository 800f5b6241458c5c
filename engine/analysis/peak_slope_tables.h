#pragma once

#include <complex>
#include <ostream>

#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

struct SWindow;

// For one analysis window: the spectra of windowed linear chirps (one table per slope, slopes
// 0, step, 2 step ... below the maximum), the window's bias-correction coefficients and a few
// window measures. One object per analysis window of an input, shared by the channels of the
// input and the synthesis; built while the graph is connected and only read afterwards.
class PeakSLInfo2 {
 public:
  PeakSLInfo2() = default;
  PeakSLInfo2(const PeakSLInfo2&) = delete;
  PeakSLInfo2& operator=(const PeakSLInfo2&) = delete;

  // Builds the tables for FFT size N, the window, S slopes up to `maxSlope` and the
  // oversampling target T; returns at once when they are built for the same window, slope and
  // size. kelvo::error when the transform size would change, for a window type without
  // coefficients, or when a transform fails.
  void init(int N, const SWindow& window, int slopes, double maxSlope, int oversampling);
  // The coefficients of window type 2, 3 or 6; kelvo::error for any other type.
  void initBiasCorrection(int windowType);
  // M once tables exist, -1 before.
  int getFFTSize() const;
  // The object's measures and coefficients, as the refusal of init prints them.
  void print(std::ostream& os) const;

  int mCenterBin = 0;
  kelvo::KelvoVectorDC<std::complex<double>> mvFftBuf;
  kelvo::KelvoVectorDC<std::complex<double>> mvChirp;
  kelvo::KelvoVectorDC<std::complex<double>> mvWork;
  kelvo::KelvoVectorDC<kelvo::KelvoVectorDC<ComplexFloat>> mvSlopeTables;
  float mDecPics_Ener = 0.0f;
  double mSlopeStep = 0.0;
  double mMaxSlope = 0.0;
  int mSlope_Center_Ind = 0;
  kelvo::KelvoVectorDC<double> mvBCor;
  kelvo::KelvoVectorDC<double> mvBCorDem1;
  kelvo::KelvoVectorDC<double> mvBCorAbe;
  int mWinSize = 0;
  int mWinType = -1;
  float mThrMit = 0.0f;
  int mOverSamp = 1;
  double mFacBin2Rad = 0.0;
};

// Forward complex FFT in place; kelvo::error "fft_vec:: Error in complexfft" on failure.
void fft_vec(kelvo::KelvoVectorDC<std::complex<double>>& values);

}  // namespace trv_2_99_115
