#pragma once

// The stages of getTrueEnv, shared by its source files.

#include "engine/analysis/true_env_estimator.h"

namespace trv_2_99_115 {

// The iteration at the spectrum's resolution on the log spectrum R (M + 1 bins of an N-point
// spectrum): leaves the envelope in e.mEnv, the unscaled cepstrum in e.mCepstrum and the final
// residual in R.
void trueEnvPlainIteration(TrueEnvEstimator& e, kelvo::KelvoVectorDC<float>& R, float thr, int N,
                           lf_FFTPlan* plan);
// The iteration of the fast road on the prepared spectrum in e.mWork, with energy control:
// leaves the unscaled cepstrum of the last pass in e.mCepstrum.
void trueEnvFastIteration(TrueEnvEstimator& e, float thr, lf_FFTPlan* plan);

}  // namespace trv_2_99_115
