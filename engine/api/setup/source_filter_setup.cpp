// Source-filter synthesis: the source's FFT analysis multiplied by the filter's envelope.
#include "engine/api/setup/source_filter_setup.h"

#include <exception>
#include <limits>
#include <string>

#include "engine/api/c_call_guard.h"
#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/value_checks.h"
#include "engine/api/trv_c_api.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// "@a@::@b@", "@a@" or "::@b@" for the controls of the two inputs (-1: absent).
std::string sourceFilterPair(int source, int filter) {
  if (source >= 0 && filter >= 0) return formatString("@%d@::@%d@", source, filter);
  if (source >= 0) return formatString("@%d@", source);
  return formatString("::@%d@", filter);
}

// The mixer multiplies the source's spectra and the filter's envelopes bin by bin, so both must
// have as many bins. The source's FFT is the smallest power of two that holds its window,
// doubled fftSize times, and the engine gives the filter's input the same FFT size; an LPC
// envelope has the bins of a real FFT of the filter's window. An LPC filter therefore needs no
// doubling and a filter window of exactly the source's FFT size. The reason the sizes cannot be
// served, or an empty text.
std::string lpcFilterSizeProblem(int windowSize, int windowSize2, int fftSize) {
  long long fft = 1;
  while (fft < windowSize) fft *= 2;
  if (fftSize == 0 && windowSize2 == fft) return {};
  return formatString(
      "init_source_filter: an LPC filter gives envelopes of its window's size (windowSize2 %d), "
      "which must be the source's FFT size: it needs fftSize 0 (no doubling; %d was given) and "
      "windowSize2 %lld, the power of two that holds windowSize %d\n",
      windowSize2, fftSize, fft, windowSize);
}

}  // namespace

SourceFilterPlan sourceFilterPlan(int channels, int windowSize, int windowSize2, int fftSize,
                                  int sampleRate, double oversampling,
                                  FilterFeatureSelectorE selector,
                                  const SourceRescalingParams* source,
                                  const EnvelopeParams& envelope) {
  SourceFilterPlan p;
  int counter = 0;
  if (source != nullptr) {
    (source->useTrueEnvelope ? p.sourceF0Max : p.sourceLpcOrder) = counter++;
  }
  (envelope.useTrueEnvelope ? p.filterF0Max : p.filterLpcOrder) = counter++;
  p.filterScale1 = counter++;
  p.filterScale2 = counter++;
  if (source != nullptr) {
    p.sourceScale1 = counter++;
    p.sourceScale2 = counter++;
  }
  ArgList& a = p.args;
  for (const char* w : {"trv", "-quiet", "-Z", "-nmt", "-Imem", "-imem", "-Pn", "-pn", "-numC"}) {
    a.add(w);
  }
  a.addf("%d", channels);
  a.addf("-M%d", windowSize);
  a.addf("-m%d", windowSize2);
  a.addf("-Np%d", fftSize);
  a.addf("-R%d", sampleRate);
  a.add("-oversamp");
  a.addf("%f", oversampling);
  a.add("-Afft");
  if (source != nullptr && source->useTrueEnvelope) a.addf("1t,%f", source->trueEnvelopeValue);
  if (envelope.useTrueEnvelope) {
    a.add("-atenv");
    a.addf("1,%f", envelope.trueEnvelopeValue);
  } else {
    a.add("-alpc");
  }
  if (p.sourceF0Max >= 0 || p.filterF0Max >= 0) {
    a.add("-envf0max");
    a.add(sourceFilterPair(p.sourceF0Max, p.filterF0Max));
  }
  if (p.sourceLpcOrder >= 0 || p.filterLpcOrder >= 0) {
    a.add("-lpcorder");
    a.add(sourceFilterPair(p.sourceLpcOrder, p.filterLpcOrder));
  }
  a.add(selector == eFilterAmul ? "-Gamul" : selector == eFilterPmul ? "-Gpmul" : "-Gmul");
  a.add("-envscal");
  if (source != nullptr) {
    a.addf("@%d@,@%d@::@%d@,@%d@", p.sourceScale1, p.sourceScale2, p.filterScale1, p.filterScale2);
  } else {
    a.addf("::@%d@,@%d@", p.filterScale1, p.filterScale2);
  }
  a.add("--");
  a.slotCounter = counter;
  return p;
}

TRV_handleS* init_source_filter(int channels, int windowSize, int windowSize2, int fftSize,
                                int sampleRate, double oversampling,
                                FilterFeatureSelectorE selector,
                                const SourceRescalingParams* source, const EnvelopeParams& envelope,
                                const RescalingFactors* factors, int outputBlockFrames,
                                bool preroll) {
  const FpuStateGuard guard("init_source_filter");
  requireArgument("init_source_filter", "channel count", channels, 1, kMaxChannels);
  requireRateArgument("init_source_filter", "sample rate", sampleRate);
  requireOversamplingArgument("init_source_filter", oversampling);
  // The records' controls start the real-time slots: they take what the slots' setters take.
  const char* call = "init_source_filter";
  if (source != nullptr) {
    if (source->useTrueEnvelope) {
      requireArgument(call, "source f0Max", source->f0Max, 0.0, kMaxF0Limit, "Hz");
    } else {
      requireArgument(call, "source lpcOrder", source->lpcOrder, 1, kMaxLpcOrder);
    }
    requireArgument(call, "source envScale1", source->envScale1, -kMaxEnvScale, kMaxEnvScale);
    requireArgument(call, "source envScale2", source->envScale2, -kMaxEnvScale, kMaxEnvScale);
  }
  if (envelope.useTrueEnvelope) {
    requireArgument(call, "envelope f0Max", envelope.f0Max, 0.0, kMaxF0Limit, "Hz");
  } else {
    requireArgument(call, "envelope lpcOrder", envelope.lpcOrder, 1, kMaxLpcOrder);
  }
  if (factors != nullptr) {
    requireArgument(call, "envScale1", factors->envScale1, -kMaxEnvScale, kMaxEnvScale);
    requireArgument(call, "envScale2", factors->envScale2, -kMaxEnvScale, kMaxEnvScale);
  }
  if (!envelope.useTrueEnvelope) {
    const std::string problem = lpcFilterSizeProblem(windowSize, windowSize2, fftSize);
    if (!problem.empty()) {
      setErrorMessage(problem.c_str());
      return nullptr;
    }
  }
  const SourceFilterPlan p = sourceFilterPlan(channels, windowSize, windowSize2, fftSize,
                                              sampleRate, oversampling, selector, source, envelope);
  TRV_handleS* h = startTransform(p.args, outputBlockFrames, preroll ? kSetUpPreroll : 0);
  if (h == nullptr) return nullptr;
  // Every slot of the command line exists from the start, so that the initial values and the
  // setters reach it whether or not a module of this build reads it yet.
  HandleVector<double>& slots = h->mMainHandle->rtParams;
  if (static_cast<int>(slots.size()) < p.args.slotCounter) {
    slots.resize(static_cast<std::size_t>(p.args.slotCounter),
                 std::numeric_limits<double>::quiet_NaN());
  }
  h->mEnvF0MaxSlot = p.sourceF0Max;
  h->mLpcOrderSlot = p.sourceLpcOrder;
  h->mEnvScaleSlot1 = p.sourceScale1;
  h->mEnvScaleSlot2 = p.sourceScale2;
  h->mMAEnvF0MaxSlot = p.filterF0Max;
  h->mMALpcOrderSlot = p.filterLpcOrder;
  h->mMAEnvScaleSlot1 = p.filterScale1;
  h->mMAEnvScaleSlot2 = p.filterScale2;
  if (source != nullptr) {
    writeSlot(h, h->mEnvF0MaxSlot, source->f0Max);
    writeSlot(h, h->mLpcOrderSlot, source->lpcOrder);
  }
  writeSlot(h, h->mMAEnvF0MaxSlot, envelope.f0Max);
  writeSlot(h, h->mMALpcOrderSlot, envelope.lpcOrder);
  if (source != nullptr) {
    writeSlot(h, h->mEnvScaleSlot1, source->envScale1);
    writeSlot(h, h->mEnvScaleSlot2, source->envScale2);
  }
  writeSlot(h, h->mMAEnvScaleSlot1, factors != nullptr ? factors->envScale1 : 1.0);
  writeSlot(h, h->mMAEnvScaleSlot2, factors != nullptr ? factors->envScale2 : 1.0);
  return h;
}

void* trv_init_source_filter(int channels, int windowSize, int windowSize2, int fftSize,
                             int sampleRate, double oversampling, FilterFeatureSelectorE selector,
                             const SourceRescalingParams* source, const EnvelopeParams& envelope,
                             const RescalingFactors* factors, int outputBlockFrames, bool preroll) {
  return init_source_filter(channels, windowSize, windowSize2, fftSize, sampleRate, oversampling,
                            selector, source, envelope, factors, outputBlockFrames, preroll);
}

void set_tenv_filter_f0max(TRV_handleS* h, double f0Max) {
  writeF0Limit(h, "set_tenv_filter_f0max", &TRV_handleS::mMAEnvF0MaxSlot, f0Max);
}

void set_lpc_filter_order(TRV_handleS* h, int order) {
  writeLpcOrder(h, "set_lpc_filter_order", &TRV_handleS::mMALpcOrderSlot, order);
}

void set_filter_env_rescale(TRV_handleS* h, double scale1, double scale2) {
  const FpuStateGuard guard("set_filter_env_rescale");
  requireStream(h, "set_filter_env_rescale");
  requireArgument("set_filter_env_rescale", "envelope scaling 1", scale1, -kMaxEnvScale,
                  kMaxEnvScale);
  requireArgument("set_filter_env_rescale", "envelope scaling 2", scale2, -kMaxEnvScale,
                  kMaxEnvScale);
  writeSlot(h, h->mMAEnvScaleSlot1, scale1);
  writeSlot(h, h->mMAEnvScaleSlot2, scale2);
}

}  // namespace trv_2_99_115

using namespace trv_2_99_115;

extern "C" {

void* trv_init_source_filter(int channels, int windowSize, int windowSize2, int fftSize,
                             int sampleRate, double oversampling, int selector,
                             const SourceRescalingParams* source, const EnvelopeParams* envelope,
                             const RescalingFactors* factors, int outputBlockFrames,
                             unsigned char preroll) {
  const FpuStateGuard guard("trv_init_source_filter");
  try {
    if (envelope == nullptr) {
      setErrorMessage("trv_init_source_filter: the envelope record is null\n");
      return nullptr;
    }
    requireRateArgument("trv_init_source_filter", "sample rate", sampleRate);
    requireOversamplingArgument("trv_init_source_filter", oversampling);
    return init_source_filter(channels, windowSize, windowSize2, fftSize, sampleRate, oversampling,
                              static_cast<FilterFeatureSelectorE>(selector), source, *envelope,
                              factors, outputBlockFrames, preroll != 0);
  } catch (const std::exception& e) {
    setErrorMessage(e);
  } catch (...) {
    setErrorMessage("unknown exception");
  }
  return nullptr;
}

void trv_set_tenv_filter_f0max(void* h, double f0Max) {
  guardedCVoid("trv_set_tenv_filter_f0max", h,
               [&](TRV_handleS* s) { set_tenv_filter_f0max(s, f0Max); });
}

void trv_set_lpc_filter_order(void* h, int order) {
  guardedCVoid("trv_set_lpc_filter_order", h,
               [&](TRV_handleS* s) { set_lpc_filter_order(s, order); });
}

void trv_set_filter_env_rescale(void* h, double scale1, double scale2) {
  guardedCVoid("trv_set_filter_env_rescale", h,
               [&](TRV_handleS* s) { set_filter_env_rescale(s, scale1, scale2); });
}

}  // extern "C"
