// The FFT plan of a stage: the caller's, or, when the caller gives none, one of the stage's own
// that keeps the transform's set-up bound between calls (the same set-up as the shared cache's,
// without a lookup per transform).
#ifndef BEAT_STAGE_PLAN_H
#define BEAT_STAGE_PLAN_H

#include <memory>

#include "fft/plans/fft_plans.h"

namespace oscorbeat {

class StagePlan {
 public:
  explicit StagePlan(lf_FFTPlan* given)
      : own_(given == nullptr ? libfft::newplan() : nullptr, libfft::deleteplan),
        plan_(given != nullptr ? given : own_.get()) {}
  lf_FFTPlan* get() const { return plan_; }

 private:
  std::unique_ptr<lf_FFTPlan, void (*)(lf_FFTPlan*)> own_;
  lf_FFTPlan* plan_;
};

}  // namespace oscorbeat

#endif  // BEAT_STAGE_PLAN_H
