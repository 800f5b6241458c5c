#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/driver/trv_export.h"

namespace trv_2_99_115 {

// The envelope estimate of one input: true envelope with an f0 limit, or LPC with an order.
struct EnvelopeParams {
  bool useTrueEnvelope;
  double f0Max;              // initial f0-limit value ("-envf0max" slot)
  double trueEnvelopeValue;  // written after "1," (filter) or "1t," (source)
  int lpcOrder;              // initial LPC-order value ("-lpcorder" slot)
};

// The source's envelope estimate and its rescaling.
struct SourceRescalingParams {
  bool useTrueEnvelope;
  double f0Max;
  double trueEnvelopeValue;
  int lpcOrder;
  double envScale1;
  double envScale2;
  bool sourceFlag;  // no effect on the engine
};

// The filter's envelope rescaling.
struct RescalingFactors {
  double envScale1;
  double envScale2;
};

// The mixer that multiplies source and filter: 0 "amul", 1 "pmul", otherwise "mul".
enum FilterFeatureSelectorE : int { eFilterAmul = 0, eFilterPmul = 1, eFilterMul = 2 };

// The command line of a source-filter engine and its slots (-1: the control is absent).
struct SourceFilterPlan {
  ArgList args;
  int sourceF0Max = -1, sourceLpcOrder = -1, filterF0Max = -1, filterLpcOrder = -1;
  int filterScale1 = -1, filterScale2 = -1, sourceScale1 = -1, sourceScale2 = -1;
};
SourceFilterPlan sourceFilterPlan(int channels, int windowSize, int windowSize2, int fftSize,
                                  int sampleRate, double oversampling,
                                  FilterFeatureSelectorE selector,
                                  const SourceRescalingParams* source,
                                  const EnvelopeParams& envelope);

// Source-filter synthesis of two memory inputs streamed together (process2): the source is
// analysed by the FFT analysis, optionally with its own envelope; the filter's envelope (LPC or
// true envelope) multiplies it through the chosen mixer. Null when the engine does not start.
TRV_EXPORT TRV_handleS* init_source_filter(int channels, int windowSize, int windowSize2,
                                           int fftSize, int sampleRate, double oversampling,
                                           FilterFeatureSelectorE selector,
                                           const SourceRescalingParams* source,
                                           const EnvelopeParams& envelope,
                                           const RescalingFactors* factors, int outputBlockFrames,
                                           bool preroll);
TRV_EXPORT void* trv_init_source_filter(int channels, int windowSize, int windowSize2, int fftSize,
                                        int sampleRate, double oversampling,
                                        FilterFeatureSelectorE selector,
                                        const SourceRescalingParams* source,
                                        const EnvelopeParams& envelope,
                                        const RescalingFactors* factors, int outputBlockFrames,
                                        bool preroll);

// The filter side's controls while the stream runs.
TRV_EXPORT void set_tenv_filter_f0max(TRV_handleS* h, double f0Max);
TRV_EXPORT void set_lpc_filter_order(TRV_handleS* h, int order);
TRV_EXPORT void set_filter_env_rescale(TRV_handleS* h, double scale1, double scale2);

}  // namespace trv_2_99_115

extern "C" {
// The same set-up with C linkage: the envelope record by pointer, any non-zero preroll byte
// counts as true. Null on failure, with the error text set.
TRV_EXPORT void* trv_init_source_filter(int channels, int windowSize, int windowSize2, int fftSize,
                                        int sampleRate, double oversampling, int selector,
                                        const trv_2_99_115::SourceRescalingParams* source,
                                        const trv_2_99_115::EnvelopeParams* envelope,
                                        const trv_2_99_115::RescalingFactors* factors,
                                        int outputBlockFrames, unsigned char preroll);
TRV_EXPORT void trv_set_tenv_filter_f0max(void* h, double f0Max);
TRV_EXPORT void trv_set_lpc_filter_order(void* h, int order);
TRV_EXPORT void trv_set_filter_env_rescale(void* h, double scale1, double scale2);
}
