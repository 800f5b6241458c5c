// Cross synthesis of two memory inputs with the engine's cross mixer; its six values are
// real-time slots 0 to 5.
#include "engine/api/setup/cross_setup.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/api/c_call_guard.h"
#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/c_setup_guard.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

// The test is written as a negation because a comparison with NaN is false, so NaN returns 0 here
// instead of reaching std::min. An input of 0.8 comes back as 0.5.
double clampCrossPs(double v) {
  if (!(v > 0.0)) return 0.0;
  return std::min(v, 0.5);
}

// Checks its integer arguments before adding a word, so those refusals leave no half-built list
// behind. The five mixer values are printed as numbers and also tied to slots 0 to 4 by the
// "-Gcross" word. The cross exponent has no parameter: its line holds only the slot reference
// "@5@", and startCross supplies the number afterwards.
ArgList crossArgs(int channels, int windowSize, int windowSize2, int oversamplingSteps,
                  int sampleRate, double oversampling, double crossX, double crossx, double crossY,
                  double crossy, double crossQ, double crossPs, int psMode, const char* call) {
  // The string must stay alive as long as `where`, which points into it and is used by each
  // refusal below.
  const std::string location = std::string(call) + "::";
  const char* where = location.c_str();
  const std::string problem = channelCountProblem(channels);
  if (!problem.empty()) throw TRVError(where, problem.c_str(), eUnspecified, -1);
  if (sampleRate < 1) {
    throw TRVError(where, formatString("the sample rate %d is below 1\n", sampleRate).c_str(),
                   eUnspecified, -1);
  }
  for (const int size : {windowSize, windowSize2}) {
    if (size < 1) {
      throw TRVError(where, formatString("the window size %d is below 1\n", size).c_str(),
                     eUnspecified, -1);
    }
  }
  // One FFT size has to hold both inputs, so the larger window decides: windows of 2048 and 4096
  // are sized as 4096.
  const int fft = transformFftSize(std::max(windowSize, windowSize2), oversamplingSteps, call);
  ArgList a;
  for (const char* w : {"trv", "-quiet", "-A", "-a", "-Z", "-nmt", "-Imem", "-imem", "-Gcross",
                        "@0,1,2,3,4@", "-numC"}) {
    a.add(w);
  }
  a.addf("%d", channels);
  a.add("-oversamp");
  a.addf("%f", oversampling);
  a.addf("-M%d", windowSize);
  a.addf("-m%d", windowSize2);
  a.addf("-N%d", fft);
  // crossPs is read only in modes 1 and 2; modes 0 and 3 ignore it. Mode 2 with crossPs 0.8 gives
  // "-P1", "-cross_ps" and the clamped 0.5.
  if (psMode == 1 || psMode == 2) {
    a.addf("-P%d", psMode == 2 ? 1 : 0);
    a.add("-cross_ps");
    a.addf("%f", clampCrossPs(crossPs));
  } else if (psMode == 3) {
    a.add("-Pn");
  }
  a.addf("-R%d", sampleRate);
  a.addf("-X%f", crossX);
  a.addf("-x%f", crossx);
  a.addf("-Y%f", crossY);
  a.addf("-y%f", crossy);
  a.addf("-q%f", crossQ);
  a.add("-cross_exp");
  a.add("@5@");
  a.add("--");
  // The slot references above are literal text, not taken from the counter, so the counter is set
  // by hand to the six slots in use. It has to change together with those words.
  a.slotCounter = 6;
  return a;
}

// Checks all six values before writing the first one, so a refused value leaves the previous set
// in force. The slot numbers come from the table that startCross filled, and requireStream runs
// before that table is read.
void set_crossx_params(TRV_handleS* h, double x, double x2, double y, double y2, double q,
                       double exponent) {
  const FpuStateGuard guard("set_crossx_params");
  requireStream(h, "set_crossx_params");
  const double v[6] = {x, x2, y, y2, q, exponent};
  requireCrossValues("set_crossx_params", v);
  for (int k = 0; k < 6; ++k) writeSlot(h, h->mCrossXSlots[k], v[k]);
}

// The order of v is the order of the slots: X, x, Y, y, q, exponent. The first five share a range
// symmetric about zero, while the exponent may not be negative.
void requireCrossValues(const char* call, const double (&v)[6]) {
  const char* names[6] = {"mixer value X", "mixer value x", "mixer value Y",
                          "mixer value y", "mixer value q", "cross exponent"};
  for (int k = 0; k < 5; ++k)
    requireArgument(call, names[k], v[k], -kMaxCrossValue, kMaxCrossValue);
  requireArgument(call, names[5], v[5], 0.0, kMaxCrossExponent);
}

}  // namespace trv_2_99_115

using namespace trv_2_99_115;

namespace {

// Returns null when the engine does not start; otherwise the handle leaves here with its slot
// table filled and a value written to each of the six slots.
void* startCross(const ArgList& a, int outputBlockFrames, bool preroll, const double (&v)[6]) {
  TRV_handleS* h = startTransform(a, outputBlockFrames, preroll ? kSetUpPreroll : 0);
  if (h == nullptr) return nullptr;
  // Slot k belongs to value k because crossArgs numbers its references that way; set_crossx_params
  // relies on this table later.
  for (int k = 0; k < 6; ++k) h->mCrossXSlots[k] = k;
  for (int k = 0; k < 6; ++k) writeSlot(h, k, v[k]);
  return h;
}

}  // namespace

extern "C" {

TRV_EXPORT void* trv_init_crossX(int channels, int windowSize, int windowSize2,
                                 int oversamplingSteps, int sampleRate, double oversampling,
                                 double crossX, double crossx, double crossY, double crossy,
                                 double crossQ, double crossExp, int outputBlockFrames,
                                 double crossPs, int flags) {
  return guardedCSetup("trv_init_crossX", [&] {
    const double v[6] = {crossX, crossx, crossY, crossy, crossQ, crossExp};
    requireCrossValues("trv_init_crossX", v);
    requireRateArgument("trv_init_crossX", "sample rate", sampleRate);
    requireOversamplingArgument("trv_init_crossX", oversampling);
    // Bits 0 and 1 of flags choose the "-P" mode, with bit 1 winning: 0 gives mode 0, 1 gives mode
    // 1, 2 and 3 both give mode 2. Bit 2 separately asks for the preroll, so flags 6 means mode 2
    // with preroll.
    const int psMode = (flags & 3) == 0 ? 0 : ((flags & 2) != 0 ? 2 : 1);
    const ArgList a =
        crossArgs(channels, windowSize, windowSize2, oversamplingSteps, sampleRate, oversampling,
                  crossX, crossx, crossY, crossy, crossQ, crossPs, psMode);
    return startCross(a, outputBlockFrames, (flags & 4) != 0, v);
  });
}

// The flag bits differ from those of trv_init_crossX: bit 0 chooses between mode 1 (set) and mode
// 3 (clear), and bit 1 asks for the preroll. Flags 2 therefore means "-Pn" with preroll here, but
// "-P1" without preroll there.
TRV_EXPORT void* vtrv_init_crossX(int channels, int windowSize, int windowSize2,
                                  int oversamplingSteps, int sampleRate, double oversampling,
                                  double crossX, double crossx, double crossY, double crossy,
                                  double crossQ, double crossExp, int outputBlockFrames,
                                  double crossPs, int flags) {
  return guardedCSetup("vtrv_init_crossX", [&] {
    const double v[6] = {crossX, crossx, crossY, crossy, crossQ, crossExp};
    requireCrossValues("vtrv_init_crossX", v);
    requireRateArgument("vtrv_init_crossX", "sample rate", sampleRate);
    requireOversamplingArgument("vtrv_init_crossX", oversampling);
    // The last argument replaces the default name, so that a refusal inside crossArgs names this
    // set-up.
    const ArgList a = crossArgs(channels, windowSize, windowSize2, oversamplingSteps, sampleRate,
                                oversampling, crossX, crossx, crossY, crossy, crossQ, crossPs,
                                (flags & 1) != 0 ? 1 : 3, "vtrv_init_crossX");
    return startCross(a, outputBlockFrames, (flags & 2) != 0, v);
  });
}

TRV_EXPORT void trv_set_crossx_params(void* h, double x, double x2, double y, double y2, double q,
                                      double exponent) {
  guardedCVoid("trv_set_crossx_params", h,
               [&](TRV_handleS* s) { set_crossx_params(s, x, x2, y, y2, q, exponent); });
}

// Leads to the same set_crossx_params as trv_set_crossx_params; only the name handed to the guard
// differs.
TRV_EXPORT void vtrv_set_crossx_params(void* h, double x, double x2, double y, double y2, double q,
                                       double exponent) {
  guardedCVoid("vtrv_set_crossx_params", h,
               [&](TRV_handleS* s) { set_crossx_params(s, x, x2, y, y2, q, exponent); });
}

}  // extern "C"
