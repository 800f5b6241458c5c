#pragma once

#include "engine/core/env_scaling_base.h"
#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class P_handle;

// The dynamic scale model of the envelope scaling's dynamic mode: the scaling triples of the
// current frame (breakpoint frequency in Hz, factor above the mean envelope, factor below it),
// the lifter that smooths the envelope into its mean envelope, and the work tables.
struct FBpf_DynScale {
  static constexpr int kValuesPerElement = 3;
  explicit FBpf_DynScale(P_handle* handle = nullptr) : mHandle(handle) {}
  FBpf_DynScale(const FBpf_DynScale&) = delete;
  // Copies the time and the three scaling vectors; the handle, the sample rate, the lifter and
  // the work tables stay.
  FBpf_DynScale& operator=(const FBpf_DynScale& other);

  // The lifter for a dynamic scaling frequency `freq` at the sample rate `sampleRate`: order
  // max(0, rint(1 + 1.2 r)), r = sr / (2 freq) - 1 rounded halves away from zero, and the
  // decaying half Hamming window 0.54 + 0.46 cos(pi j / order) of order + 1 values (the single
  // value 1 for order 0).
  void setup(double freq, double sampleRate);
  // The scaling vectors by their place in a triple: frequencies, factors above, factors below.
  kelvo::KelvoVectorDC<float>& component(int j) {
    return j == 0 ? mFreqs : j == 1 ? mAboveFactors : mBelowFactors;
  }
  const kelvo::KelvoVectorDC<float>& component(int j) const {
    return j == 0 ? mFreqs : j == 1 ? mAboveFactors : mBelowFactors;
  }

  P_handle* mHandle;
  double mInputSampleRate = 0.0;
  double time = -4611686018427387904.0;
  kelvo::KelvoVectorDC<float> mFreqs, mAboveFactors, mBelowFactors;
  kelvo::KelvoVectorDC<float> mCepBuf, mBelowTable, mLifter, mMeanEnv, mDeviation;
  kelvo::KelvoVectorDC<ComplexFloat> mSpecBuf;
  int mLifterOrder = 0;
  int mCounter = 0;
  int count = 0;  // values stored while reading
};

// Scales the contrast and the level of the natural-log amplitude envelope env[0 .. n-1] (bins of
// a spectrum of 2n - 2 points) in place: the deviation from a mean level by envScale, the mean by
// levelScale. The mean is the one of the base's scaling mode (0 perceptually weighted power
// mean, 1 energy mean, 2 mean log amplitude, 3 a dynamic mean envelope by cepstral smoothing with
// the factors of `dynScale` above and below it). normPower is the power normalisation of the
// envelope, outGain an output gain applied with useOutGain; keepNormOffset leaves the scaled
// level offset in the result (modes 0 to 2).
// TRVError "envelope scaling base is not properly initialized" for a null or empty base,
// "size of envscaling base does not fit size of envelope" for a base of another size (both before
// anything changes); InternalError for a dynamic mode without a usable model; kelvo errors of
// the transforms and the interpolation.
void scaleAmpEnvelope(const trv_internal::EnvScalingBase* base, float* env, int n, float envScale,
                      float levelScale, float normPower, float outGain, bool keepNormOffset,
                      bool useOutGain, FBpf_DynScale* dynScale);
void scaleAmpEnvelope(const trv_internal::EnvScalingBase* base, kelvo::KelvoVectorDC<float>& env,
                      float envScale, float levelScale, float normPower, float outGain,
                      bool keepNormOffset, bool useOutGain, FBpf_DynScale* dynScale);

}  // namespace trv_2_99_115
