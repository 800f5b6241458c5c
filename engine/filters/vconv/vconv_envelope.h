#pragma once

#include <memory>

#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class TrueEnvEstimator;

// The voice-conversion filter's true-envelope estimator, kept behind this small interface so that
// the filter's own sources need not see the estimator's declarations.
class VConvEnvelope {
 public:
  VConvEnvelope();
  ~VConvEnvelope();
  VConvEnvelope(const VConvEnvelope&) = delete;
  VConvEnvelope& operator=(const VConvEnvelope&) = delete;

  // Sets the estimator's mode word: bit 1 selects the order factor 1.2 and cepstral window 3
  // (and clears bit 4), otherwise bit 4 selects 1.8 and window 16, otherwise 1.0 and no window.
  void setMode(int mode);
  // Sets the warping break period 1000 / rate (ms) when it differs from the current one,
  // emptying the cached warping axes so that they are rebuilt, and the FFT size.
  void setTiming(int rate, int fftSize);
  // The natural-log true envelope of the amplitudes `amp` (2^k + 1 bins) into `out`, with the
  // precision in dB and the cepstral order.
  void estimate(const kelvo::KelvoVectorDC<float>& amp, double precisionDb, int order,
                kelvo::KelvoVectorDC<float>& out);

  // Read-outs of the estimator's set-up.
  int mode() const;
  double orderFactor() const;
  int windowType() const;
  double breakPeriod() const;
  int fftSize() const;
  bool warpAxesCached() const;

 private:
  std::unique_ptr<TrueEnvEstimator> mEstimator;
};

}  // namespace trv_2_99_115
