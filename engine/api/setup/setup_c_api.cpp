// The plain C set-ups and setters of transformations. A set-up refuses bad arguments with NULL
// and an error text instead of an exception, since a C caller cannot catch one.
#include <exception>

#include "engine/api/c_call_guard.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/c_setup_guard.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/value_checks.h"
#include "engine/api/trv_c_api.h"
#include "engine/core/trv_export.h"

using namespace trv_2_99_115;

namespace {

OSControlParams oversamplingRecord(double v) {
  return {v, v, v * 1.3333333333333333};
}

}  // namespace

extern "C" {

TRV_EXPORT void* trv_init_transform(int channels, int windowSize, int oversamplingSteps,
                                    int sampleRate, int outputRate, double resamplerValue,
                                    double oversampling, unsigned char peakMode,
                                    int outputBlockFrames, int interChannelSync,
                                    int transpositionMode, int preroll) {
  return guardedCSetup("trv_init_transform", [&] {
    const char* call = "trv_init_transform";
    requireRateArgument(call, "sample rate", sampleRate);
    requireRateArgument(call, "output rate", outputRate, true);
    requireArgument(call, "resampler value", resamplerValue, -kMaxTranspositionCents,
                    kMaxTranspositionCents, "cents");
    requireOversamplingArgument(call, oversampling);
    const ArgList a = transformArgs(channels, windowSize, oversamplingSteps, sampleRate, outputRate,
                                    resamplerValue, oversampling, peakMode, interChannelSync != 0,
                                    transpositionMode);
    return startTransform(a, outputBlockFrames, preroll != 0 ? kSetUpPreroll : 0);
  });
}

TRV_EXPORT void* vomtrel098(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                            int outputRate, double oversampling, int syncPc, int peakMode,
                            int interChannelSync, int shape) {
  return guardedCSetup("vomtrel098", [&] {
    requireRateArgument("vomtrel098", "sample rate", sampleRate);
    requireRateArgument("vomtrel098", "output rate", outputRate, true);
    requireOversamplingArgument("vomtrel098", oversampling);
    const ArgList a = vomtrelArgs(channels, windowSize, oversamplingSteps, sampleRate, outputRate,
                                  oversampling, syncPc, peakMode, interChannelSync, shape);
    return startTransform(a, windowSize, 0);
  });
}

TRV_EXPORT void* trv_init_cf_transform_sr(int channels, int windowSize, int oversamplingSteps,
                                          int inputRate, int secondRate, double resM,
                                          double oversampling, int outputBlockFrames,
                                          unsigned flags, int mode, int secondRateIsOutputRate) {
  const char* call =
      secondRateIsOutputRate != 0 ? "trv_init_cf_transform_sr" : "trv_init_cf_transform";
  return guardedCSetup(call, [&] {
    requireRateArgument(call, "input rate", inputRate);
    requireRateArgument(call, secondRateIsOutputRate != 0 ? "output rate" : "processing rate",
                        secondRate);
    requireArgument(call, "resampler value", resM, -kMaxTranspositionCents, kMaxTranspositionCents,
                    "cents");
    requireOversamplingArgument(call, oversampling);
    return init_cf_transform(channels, windowSize, oversamplingSteps, inputRate, secondRate, resM,
                             oversamplingRecord(oversampling), outputBlockFrames,
                             static_cast<int>(flags), static_cast<Transposition_Mode_E>(mode),
                             secondRateIsOutputRate != 0);
  });
}

TRV_EXPORT void* trv_init_cf_transform(int channels, int windowSize, int oversamplingSteps,
                                       int inputRate, int processingRate, double resM,
                                       double oversampling, int outputBlockFrames, unsigned flags,
                                       int mode) {
  return trv_init_cf_transform_sr(channels, windowSize, oversamplingSteps, inputRate,
                                  processingRate, resM, oversampling, outputBlockFrames, flags,
                                  mode, 0);
}

TRV_EXPORT void trv_set_env_rescale(void* h, double a, double b) {
  guardedCVoid("trv_set_env_rescale", h, [&](TRV_handleS* s) { set_env_rescale(s, a, b); });
}
TRV_EXPORT void trv_set_f0max(void* h, double f) {
  guardedCVoid("trv_set_f0max", h, [&](TRV_handleS* s) { set_f0max(s, f); });
}
TRV_EXPORT void trv_set_lpcorder(void* h, int n) {
  guardedCVoid("trv_set_lpcorder", h, [&](TRV_handleS* s) { set_lpcorder(s, n); });
}
TRV_EXPORT void trv_set_noise_err(void* h, double e) {
  guardedCVoid("trv_set_noise_err", h, [&](TRV_handleS* s) { set_noise_err(s, e); });
}
TRV_EXPORT void trv_setSNReMixVal(void* h, double a, double b, double e) {
  guardedCVoid("trv_setSNReMixVal", h, [&](TRV_handleS* s) { setSNReMixVal(s, a, b, e); });
}
TRV_EXPORT void trv_setTrReMixVal(void* h, double a, double r, double t) {
  guardedCVoid("trv_setTrReMixVal", h, [&](TRV_handleS* s) { setTrReMixVal(s, a, r, t); });
}
TRV_EXPORT void trv_set_transpose_keepenv(void* h, double t) {
  guardedCVoid("trv_set_transpose_keepenv", h,
               [&](TRV_handleS* s) { set_transpose_keepenv(s, t); });
}
TRV_EXPORT void trv_set_transpose_ke(void* h, double t, double f) {
  guardedCVoid("trv_set_transpose_ke", h, [&](TRV_handleS* s) { set_transpose_ke(s, t, f); });
}

}  // extern "C"
