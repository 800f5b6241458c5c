#include "engine/api/stream/stream_spectral.h"

#include <cmath>
#include <exception>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

namespace {

// The handle's frame-call state goes back to "no call running" on every exit.
class SpectralCallState {
 public:
  explicit SpectralCallState(P_handle& h) : h_(h) {}
  ~SpectralCallState() {
    h_.spectralInputActive = false;
    h_.memFrameStep = -1.0;
  }
  SpectralCallState(const SpectralCallState&) = delete;
  SpectralCallState& operator=(const SpectralCallState&) = delete;

 private:
  P_handle& h_;
};

// Refuses, before the graph sees it, a frame the synthesis cannot take: inside the graph its
// failure would stay queued and refuse every later frame too. The synthesis needs a frame with
// the extended header whose window fits the engine's FFT size and, when it processes the peaks
// itself (-syntr), the analysis' reference of the original spectrum; every value a number, or the
// output would hold values that are not numbers while the call reports success.
void requireSynthesisFrame(P_handle& e, const DataFrame* f, std::size_t index) {
  const auto refuse = [index](const std::string& why) {
    throw TRVError(formatString("frame %zu of the table %s\n", index, why.c_str()), eUnspecified,
                   -1);
  };
  if (f == nullptr) return;  // no frame for that channel: the input waits
  if (!f->fhead.hasExt) refuse("has no extended header (not an analysis frame)");
  const int fft = getFFTSize(&e, 0);
  const int window = f->fhead.extInfo.windowSize;
  if (window < 1 || (fft > 0 && window > fft)) {
    refuse(
        formatString("has a window of %d samples, which does not fit the FFT size %d "
                     "(an empty frame, or one the engine's analysis did not fill)",
                     window, fft));
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(f->mBD.size()); ++i) {
    if (!std::isfinite(f->mBD[i])) {
      refuse(formatString("holds a value that is not a finite number (element %zu)", i));
    }
  }
  if (e.analysis[0].synthesisOfTransients) {
    const bool ana = f->mFrameTag == eDataFrameAnaTag || f->mFrameTag == eAnaFrameTag;
    if (!ana || static_cast<const DataFrameAna*>(f)->mOriCplxRefPos == 0) {
      refuse("holds no analysis of the original spectrum, which the synthesis processes");
    }
  }
}

// Runs `body` for the call `name` under the floating-point guard `guardName`.
template <class Body>
int spectralCall(TRV_handleS* h, int nframes, const DataFrame** in, const char* name,
                 const char* guardName, Body body) {
  // A handle released with deinit is refused unread, as the C calls refuse it.
  if (!usableStream(h, name)) return -1;
  if (nframes < 0) {
    setErrorMessage((std::string(name) + ": the frame count is negative\n").c_str());
    return -1;
  }
  if (nframes > 0 && in == nullptr) {
    setErrorMessage((std::string(name) + ": the frame table is null\n").c_str());
    return -1;
  }
  FpuStateGuard guard(guardName);
  try {
    if (h->mParamsPending) {
      set_const_transpose(h->mMainHandle, h->mTranspose, h->mTransposeKeepEnv);
      set_const_dilate(h->mMainHandle, h->mStretch);
      h->mParamsPending = false;
    }
    P_handle& e = *h->mMainHandle;
    SpectralCallState restore(e);
    body(e);
    return outputLevel(e);
  } catch (const std::exception& ex) {
    setErrorMessage((std::string(name) + ": " + ex.what()).c_str());
  } catch (...) {
  }
  return -1;
}

}  // namespace

int processSpectralInput(TRV_handleS* h, const DataFrame** in, int nframes) {
  return spectralCall(h, nframes, in, "processSpectralInput",
                      "processSpectralInput(const DataFrame** in, int nframes)", [&](P_handle& e) {
                        e.spectralInputActive = true;
                        const std::size_t c = static_cast<std::size_t>(std::max(e.numChannels, 1));
                        std::vector<const DataFrame*>& table = e.inputFrameTable[0];
                        if (table.size() != c) table.assign(c, nullptr);
                        const std::size_t all = static_cast<std::size_t>(nframes) * c;
                        for (std::size_t k = 0; k < all; ++k) requireSynthesisFrame(e, in[k], k);
                        for (int g = 0; g < nframes; ++g) {
                          for (std::size_t k = 0; k < c; ++k) table[k] = in[g * c + k];
                          pumpGraph(e);
                        }
                      });
}

int processSpectralFrame(TRV_handleS* h, const DataFrame** in, int nframes, double frameStep) {
  // A step that is no number would reach every frame the synthesis makes.
  if (!std::isfinite(frameStep)) {
    setErrorMessage(
        formatString("processSpectralFrame: the frame step %g is not a finite number\n", frameStep)
            .c_str());
    return -1;
  }
  return spectralCall(h, nframes, in, "processSpectralFrame",
                      "processSpectralFrame(const DataFrame** in, int nframes, double frameStep)",
                      [&](P_handle& e) {
                        const std::size_t n = static_cast<std::size_t>(nframes) *
                                              static_cast<std::size_t>(std::max(e.numChannels, 1));
                        std::vector<const DataFrame*>& table = e.inputFrameTable[0];
                        if (table.size() != n) table.assign(n, nullptr);
                        for (std::size_t k = 0; k < n; ++k) requireSynthesisFrame(e, in[k], k);
                        e.memFrameStep = frameStep;
                        for (std::size_t k = 0; k < n; ++k) table[k] = in[k];
                        pumpGraph(e);
                      });
}

int processSpectralFrame(TRV_handleS* h, const DataFrame** in, double frameStep) {
  return processSpectralFrame(h, in, 1, frameStep);
}

}  // namespace trv_2_99_115
