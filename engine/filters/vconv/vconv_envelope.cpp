/*
 * Keeps one true-envelope estimator whose settings persist between calls: setMode and setTiming
 * write its fields, and estimate passes the same object to getTrueEnv with the precision and order
 * of that call.
 */
#include "engine/filters/vconv/vconv_envelope.h"

#include "engine/analysis/true_env_estimator.h"

namespace trv_2_99_115 {

VConvEnvelope::VConvEnvelope() : mEstimator(std::make_unique<TrueEnvEstimator>()) {}

// Defined here, where TrueEnvEstimator is a complete type, because unique_ptr cannot delete a type
// that is only forward-declared.
VConvEnvelope::~VConvEnvelope() = default;

void VConvEnvelope::setMode(int mode) {
  TrueEnvEstimator& e = *mEstimator;
  unsigned flags = static_cast<unsigned>(mode);
  if ((flags & TrueEnvEstimator::kHammingWindow) != 0) {
    e.mCepWinType = 3;
    e.mOrderScale = 1.2;
    // With both window bits set the Hamming one wins, so mode() can return a different word from
    // the one passed in.
    flags &= ~TrueEnvEstimator::kNuttallWindow;
  } else if ((flags & TrueEnvEstimator::kNuttallWindow) != 0) {
    e.mCepWinType = 16;
    e.mOrderScale = 1.8;
  } else {
    e.mCepWinType = 0;
    e.mOrderScale = 1.0;
  }
  e.mFlags = flags;
}

void VConvEnvelope::setTiming(int rate, int fftSize) {
  TrueEnvEstimator& e = *mEstimator;
  const double period = 1000.0 / rate;
  // The same rate gives the same quotient, so an exact comparison keeps the axes; 16000 gives
  // 0.0625 ms each time.
  if (period != e.mWarpSettings[1]) {
    e.mWarpSettings[1] = period;
    e.mLinAxis.resize(0);
    e.mWarpAxis.resize(0);
  }
  e.mSpecFftSize = fftSize;
}

void VConvEnvelope::estimate(const kelvo::KelvoVectorDC<float>& amp, double precisionDb, int order,
                             kelvo::KelvoVectorDC<float>& out) {
  getTrueEnv(*mEstimator, amp, out, precisionDb, order, nullptr);
}

int VConvEnvelope::mode() const {
  return static_cast<int>(mEstimator->mFlags);
}

double VConvEnvelope::orderFactor() const {
  return mEstimator->mOrderScale;
}

int VConvEnvelope::windowType() const {
  return mEstimator->mCepWinType;
}

double VConvEnvelope::breakPeriod() const {
  return mEstimator->mWarpSettings[1];
}

int VConvEnvelope::fftSize() const {
  return mEstimator->mSpecFftSize;
}

bool VConvEnvelope::warpAxesCached() const {
  return mEstimator->mWarpAxis.size() > 0;
}

}  // namespace trv_2_99_115
