// Envelope scaling for hosts: a host's envelope array scaled against the scaling base of a
// streaming handle's engines, and that base itself.
#include <algorithm>
#include <cmath>

#include "engine/analysis/env_scaling.h"
#include "engine/api/frame/frame_api.h"
#include "engine/api/handle_checks.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// The base of the main engine when it is complete, else of the first complete engine of the
// handle's list; null when none is.
trv_internal::EnvScalingBase* readyScalingBase(TRV_handleS* handle) {
  P_handle* main = handle->mMainHandle;
  if (main != nullptr && main->envScalingBase.ready()) return &main->envScalingBase;
  for (const TRV_handleEntry& entry : handle->mHandles) {
    if (entry.handle != nullptr && entry.handle->envScalingBase.ready()) {
      return &entry.handle->envScalingBase;
    }
  }
  return nullptr;
}

constexpr char kNotConfiguredForScaling[] =
    ": the handle is not configured for envelope scaling: give initMultiZuzorors an envelope "
    "record (its engines then build the scaling base)\n";

}  // namespace

template <class T>
T* scaleAmpEnv(TRV_handleS* handle, T* env, int size, bool isLog, double scale1, double scale2) {
  if (handle == nullptr) {
    throw TRVError("scaleAmpEnv: ", "the handle is null\n", eUnspecified, -1);
  }
  const FpuStateGuard guard("scaleAmpEnv");
  requireStream(handle, "scaleAmpEnv");
  const int N = handle->mMainHandle->fftSize[0];
  if (2 * size - 2 != N) {
    throw TRVError("scaleAmpEnv: ",
                   formatString("the envelope of %d bins does not fit the handle's spectra of %d "
                                "bins (FFT size / 2 + 1)\n",
                                size, N / 2 + 1)
                       .c_str(),
                   eUnspecified, -1);
  }
  if (env == nullptr) {
    throw TRVError("scaleAmpEnv: ", "the envelope array is null\n", eUnspecified, -1);
  }
  trv_internal::EnvScalingBase* base = readyScalingBase(handle);
  if (base == nullptr) throw TRVError("scaleAmpEnv", kNotConfiguredForScaling, eUnspecified, -1);
  if (!isLog) {
    for (int i = 0; i < size; ++i) env[i] = std::log(std::max(1.1754944e-36f, env[i]));
  }
  scaleAmpEnvelope(base, env, size, static_cast<float>(scale1), static_cast<float>(scale2), 1.0f,
                   1.0f, false, false, nullptr);
  return env;
}

trv_internal::EnvScalingBase* getEnvScalingBase(TRV_handleS* handle) {
  if (handle == nullptr) {
    throw TRVError("getEnvScalingBase: ", "the handle is null\n", eUnspecified, -1);
  }
  const FpuStateGuard guard("getEnvScalingBase");
  requireStream(handle, "getEnvScalingBase");
  return readyScalingBase(handle);
}

template TRV_EXPORT float* scaleAmpEnv<float>(TRV_handleS*, float*, int, bool, double, double);

}  // namespace trv_2_99_115
