// The fixed transposition set-up and the compact vtrv_ entry points.
#include "engine/api/setup/variant_setup.h"

#include <exception>

#include "engine/api/c_call_guard.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/c_setup_guard.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_export.h"

namespace trv_2_99_115 {

namespace {

// Two builders turn checked arguments into the engine's command line, and the extern "C" functions
// start an engine from it or pass later settings on to the setters. Both builders first run the
// shared checks on channels, window and sample rate, so a bad value throws before an engine
// exists. The fixed transposition form writes its transposition into the command line as a number.
// The compact form reserves real-time slots instead and carries their numbers in a plan, from
// which they are copied into the handle once the start has succeeded.
void checkCommon(const char* where, int channels, int windowSize, int sampleRate) {
  const std::string problem = channelCountProblem(channels);
  if (!problem.empty()) throw TRVError(where, problem.c_str(), eUnspecified, -1);
  if (windowSize < 1) {
    throw TRVError(where, formatString("the window size %d is below 1\n", windowSize).c_str(),
                   eUnspecified, -1);
  }
  if (sampleRate < 1) {
    throw TRVError(where, formatString("the sample rate %d is below 1\n", sampleRate).c_str(),
                   eUnspecified, -1);
  }
}

}  // namespace

// The words are "trv", then the options, then a closing "--". No slot is reserved, so the values
// stand in the text as given.
ArgList transposeArgs(int channels, int windowSize, int fftSize, int sampleRate,
                      double transposition, double oversampling, unsigned char peakMode,
                      unsigned char interChannelSync) {
  const char* where = "trv_init_transpose::";
  checkCommon(where, channels, windowSize, sampleRate);
  // Equal sizes pass: a 1024 window takes an FFT size of 1024 but not 1000. As the window is
  // already known to be at least 1, this also refuses a zero or negative FFT size.
  if (fftSize < windowSize) {
    throw TRVError(
        where,
        formatString("the FFT size %d is smaller than the window %d\n", fftSize, windowSize)
            .c_str(),
        eUnspecified, -1);
  }
  ArgList a;
  for (const char* w : {"trv", "-A", "-resM", "1200", "-resS", "50", "-Z"}) a.add(w);
  a.addf("-N%d", fftSize);
  a.addf("-M%d", windowSize);
  for (const char* w : {"-nmt", "-quiet", "-Imem"}) a.add(w);
  a.addf("-P%1d", peakMode);
  a.add("-numC");
  a.addf("%d", channels);
  a.add("-oversamp");
  a.addf("%f", oversampling);
  a.add("-icps");
  // The option is written in every case, with "0" unless there are exactly two channels and sync
  // is asked for; one channel with sync set still gives "0".
  a.add(interChannelSync != 0 && channels == 2 ? "1500" : "0");
  a.add("-trans");
  a.addf("%f", transposition);
  a.addf("-R%d", sampleRate);
  a.add("--");
  return a;
}

// Each flag bit adds its own group of words. A slot number in the plan stays -1 when its group is
// left out, which tells a missing slot from a reserved one.
VtrvCfPlan vtrvCfTransformPlan(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                               double resamplerValue, double oversampling, unsigned flags,
                               int transpositionMode) {
  checkCommon("vtrv_init_cf_transform::", channels, windowSize, sampleRate);
  // The FFT size is derived here, not passed in: a window of 1000 with one oversampling step
  // rounds up to 1024 and doubles to 2048.
  const int fft = transformFftSize(windowSize, oversamplingSteps, "vtrv_init_cf_transform");
  VtrvCfPlan p;
  ArgList& a = p.args;
  a.add("trv");
  if ((flags & 0x10u) != 0) {
    a.add("-Afft");
    a.add("1t");
    a.add("-envf0max");
    p.envF0MaxSlot = a.addSlot();
  } else {
    a.add("-A");
  }
  for (const char* w : {"-resS", "50", "-Z", "-Imem", "-nmt", "-quiet", "-numC"}) a.add(w);
  a.addf("%d", channels);
  a.add("-oversamp");
  a.addf("%f", oversampling);
  a.addf("-M%d", windowSize);
  a.addf("-N%d", fft);
  a.add("-P0");
  a.add("-D1");
  // Unlike transposeArgs, this leaves the option out altogether when sync is off or the channel
  // count is not two.
  if ((flags & 0x01u) != 0 && channels == 2) {
    a.add("-icps");
    a.add("1500");
  }
  a.addf("-R%d", sampleRate);
  if ((flags & 0x02u) != 0) {
    a.add("-resM");
    a.addf("%f", resamplerValue);
    a.add("-trans");
    a.add("0");
    // These words need both 0x02 and 0x10: flags 0x12 add them, while 0x02 alone goes straight to
    // the mode.
    if ((flags & 0x10u) != 0) {
      for (const char* w : {"-transke", "0", "-envmo", "513"}) a.add(w);
    }
    a.add("-transmo");
    // Modes other than 0 and 1 all select "2".
    a.add(transpositionMode == 0 ? "0" : transpositionMode == 1 ? "1" : "2");
  }
  if ((flags & 0x08u) != 0) {
    for (const char* w : {"-shape", "1", "-Vuf", "-4"}) a.add(w);
  }
  if ((flags & 0x04u) != 0) {
    a.add("-vu_remix");
    a.addSlotPair(&p.vuRemixSlot1, &p.vuRemixSlot2);
    a.add("-vu_errlev");
    p.vuErrLevSlot = a.addSlot();
  }
  a.add("--");
  // The preroll is no command line word; it travels in the plan until the start call turns it into
  // a frame count.
  p.preroll = (flags & 0x20u) != 0;
  return p;
}

}  // namespace trv_2_99_115

using namespace trv_2_99_115;

extern "C" {

// Ranges are checked first, then the builder checks the sizes, and only then is the engine
// started.
TRV_EXPORT void* trv_init_transpose(int channels, int windowSize, int fftSize, int sampleRate,
                                    double transposition, double oversampling,
                                    unsigned char peakMode, int outputBlockFrames,
                                    unsigned char interChannelSync, unsigned char preroll) {
  return guardedCSetup("trv_init_transpose", [&] {
    requireRateArgument("trv_init_transpose", "sample rate", sampleRate);
    requireArgument("trv_init_transpose", "transposition", transposition, -kMaxTranspositionCents,
                    kMaxTranspositionCents, "cents");
    requireOversamplingArgument("trv_init_transpose", oversampling);
    const ArgList a = transposeArgs(channels, windowSize, fftSize, sampleRate, transposition,
                                    oversampling, peakMode, interChannelSync);
    TRV_handleS* h = startTransform(a, outputBlockFrames, preroll != 0 ? kSetUpPreroll : 0);
    // The handle's pending transposition starts at the one its engine was given, so that the
    // first streaming call, which pushes it, keeps the transposition instead of resetting it.
    if (h != nullptr) h->mTranspose = transposition;
    return h;
  });
}

TRV_EXPORT void* vtrv_init_cf_transform(int channels, int windowSize, int oversamplingSteps,
                                        int sampleRate, double resamplerValue, double oversampling,
                                        int outputBlockFrames, unsigned flags,
                                        int transpositionMode) {
  return guardedCSetup("vtrv_init_cf_transform", [&]() -> void* {
    requireRateArgument("vtrv_init_cf_transform", "sample rate", sampleRate);
    // The range holds even without flag 0x02, when the value never reaches the command line.
    requireArgument("vtrv_init_cf_transform", "resampler value", resamplerValue,
                    -kMaxTranspositionCents, kMaxTranspositionCents, "cents");
    requireOversamplingArgument("vtrv_init_cf_transform", oversampling);
    const VtrvCfPlan p =
        vtrvCfTransformPlan(channels, windowSize, oversamplingSteps, sampleRate, resamplerValue,
                            oversampling, flags, transpositionMode);
    TRV_handleS* h = startTransform(p.args, outputBlockFrames, p.preroll ? kSetUpPreroll : 0);
    // The slot numbers can be stored only in a handle that exists, so a failed start returns here.
    if (h == nullptr) return nullptr;
    h->mEnvF0MaxSlot = p.envF0MaxSlot;
    h->mVuRemixSlot1 = p.vuRemixSlot1;
    h->mVuRemixSlot2 = p.vuRemixSlot2;
    h->mVuErrLevSlot = p.vuErrLevSlot;
    return h;
  });
}

// A handle from vtrv_init_cf_transform has an f0 limit slot only if flag 0x10 was set; otherwise
// its field holds -1.
TRV_EXPORT void vtrv_set_transpose_ke(void* handle, double transposeKeepEnv, double f0Max) {
  guardedCVoid("vtrv_set_transpose_ke", handle,
               [&](TRV_handleS* h) { set_transpose_ke(h, transposeKeepEnv, f0Max); });
}

// The remix and error level slots are likewise reserved only under flag 0x04.
TRV_EXPORT void vtrv_setSNReMixVal(void* handle, double remix1, double remix2, double errorLevel) {
  guardedCVoid("vtrv_setSNReMixVal", handle,
               [&](TRV_handleS* h) { setSNReMixVal(h, remix1, remix2, errorLevel); });
}

}  // extern "C"
