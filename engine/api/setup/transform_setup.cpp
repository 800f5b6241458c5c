#include "engine/api/setup/transform_setup.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/owned_handles.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/io/resampler.h"
#include "engine/io/resampler_kernels.h"

namespace trv_2_99_115 {

namespace {

[[noreturn]] void refuse(const char* where, const std::string& text) {
  throw TRVError(where, text.c_str(), eUnspecified, -1);
}

void checkChannels(const char* where, int channels) {
  const std::string problem = channelCountProblem(channels);
  if (!problem.empty()) refuse(where, problem);
}

void checkRate(const char* where, const char* name, int rate) {
  if (rate < 1) refuse(where, formatString("the %s %d is below 1\n", name, rate));
}

// trunc(value) with values below 11 raised to 10, refusing what does not fit an int.
int blockOrWindow(const char* where, double value) {
  if (!(value < 2147483647.0)) refuse(where, "the rescaled window is too large\n");
  const int v = static_cast<int>(value);
  return v < 11 ? 10 : v;
}

// Starts an engine from the words and wraps it in a handle of `kind`; null when the engine did
// not start (trvinit stored the reason).
HandlePtr startHandle(const ArgList& args, int blockFrames, int preroll, int kind) {
  EnginePtr engine = startEngine(args, blockFrames, preroll);
  if (!engine) return nullptr;
  HandlePtr handle(new TRV_handleS(engine.get(), kind));
  engine.release();
  return handle;
}

// A resampling handle of the words of resampleArgs, which keeps them for the twin that tells
// when its engine delivers.
HandlePtr startResampleHandle(const ArgList& args, int blockFrames) {
  HandlePtr handle = startHandle(args, blockFrames, 0, eKindTransform);
  if (handle) handle->mResamplerWords = args.words();
  return handle;
}

}  // namespace

int transformFftSize(int windowSize, int oversamplingSteps, const char* call) {
  const std::string location = std::string(call) + "::";
  const char* where = location.c_str();
  if (windowSize < 1) refuse(where, formatString("the window size %d is below 1\n", windowSize));
  if (oversamplingSteps < 0) {
    refuse(where, formatString("the oversampling step count %d is negative\n", oversamplingSteps));
  }
  // Window and FFT sizes lie within 1 to kMaxFftSize samples: beyond it the set-up's tables
  // would take minutes and gigabytes.
  long long n = 4;
  while (n < windowSize) n *= 2;
  for (int i = 0; i < oversamplingSteps && n <= kMaxFftSize; ++i) n *= 2;
  if (n > kMaxFftSize) {
    refuse(where, formatString("window %d with %d oversampling steps needs an FFT of more than "
                               "%d samples; window and FFT sizes range from 1 to %d samples\n",
                               windowSize, oversamplingSteps, kMaxFftSize, kMaxFftSize));
  }
  return static_cast<int>(n);
}

ArgList transformArgs(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                      int outputRate, double resamplerValue, double oversampling,
                      unsigned char peakMode, bool interChannelSync, int transpositionMode) {
  const char* where = "trv_init_transform::";
  checkChannels(where, channels);
  checkRate(where, "sample rate", sampleRate);
  const int fft = transformFftSize(windowSize, oversamplingSteps, "trv_init_transform");
  ArgList a;
  for (const char* w : {"trv", "-A", "-resS", "50", "-Z"}) a.add(w);
  a.addf("-N%d", fft);
  a.addf("-M%d", windowSize);
  for (const char* w : {"-nmt", "-quiet", "-Imem"}) a.add(w);
  a.addf("-P%1d", peakMode);
  for (const char* w : {"-D1", "-numC"}) a.add(w);
  a.addf("%d", channels);
  a.add("-oversamp");
  a.addf("%f", oversampling);
  if (interChannelSync && channels > 1) {
    a.add("-icps");
    a.add("1500");
  }
  a.addf("-R%d", sampleRate);
  if (outputRate > 0 && outputRate != sampleRate) a.addf("-H%d", outputRate);
  a.add("-resM");
  a.addf("%f", resamplerValue);
  for (const char* w : {"-trans", "0", "-transmo"}) a.add(w);
  a.addf("%d", transpositionMode);
  a.add("--");
  return a;
}

ArgList vomtrelArgs(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                    int outputRate, double oversampling, int syncPc, int peakMode,
                    int interChannelSync, int shape) {
  const char* where = "vomtrel098::";
  checkChannels(where, channels);
  checkRate(where, "sample rate", sampleRate);
  const int fft = transformFftSize(windowSize, oversamplingSteps, "vomtrel098");
  ArgList a;
  for (const char* w : {"trv", "-A", "-Z"}) a.add(w);
  a.addf("-N%d", fft);
  a.addf("-M%d", windowSize);
  for (const char* w : {"-nmt", "-quiet", "-Imem"}) a.add(w);
  a.add(peakMode != 0 ? "-P1" : "-P0");
  for (const char* w : {"-D1", "-numC"}) a.add(w);
  a.addf("%d", channels);
  if (syncPc != 0) {
    a.add("-sync_pc");
    a.add("1");
  }
  a.add("-oversamp");
  a.addf("%f", oversampling);
  if (interChannelSync != 0 && channels > 1) {
    a.add("-icps");
    a.add("1500");
  }
  a.addf("-R%d", sampleRate);
  if (outputRate > 0 && outputRate != sampleRate) a.addf("-H%d", outputRate);
  if (shape != 0) {
    a.add("-shape");
    a.add("1");
  }
  a.add("--");
  return a;
}

constexpr int kMinResampleWindow = 3;

// The engine resamples each block into an output frame of its own, which holds at most
// kMaxResamplerOutputSize samples: a block that would need more, at a high ratio, is refused
// with the largest that fits. (A ratio whose kernel does not fit at the quality is left to the
// engine's start, which says so naming the quality.)
void checkResampleBlock(int bufferFrames, int inputRate, int outputRate, int quality) {
  if (inputRate == outputRate) return;
  const double in = inputRate;
  const double out = outputRate;
  const double rho = out / in;
  ResamplerDesign d;
  try {
    d = designResampler(quality, rho, std::min(rho, 1.0));
  } catch (const std::exception&) {
    return;
  }
  const int limit = std::max(bufferFrames, kMinResampleWindow);
  const double size = resamplerOutputSize(in, out, out, limit, d.halfLength);
  if (size <= kMaxResamplerOutputSize) return;
  refuse("initResample: ",
         formatString("the block size %d is more than the %d frames a block resampled from %d Hz "
                      "to %d Hz at quality %d dB may have (its output frames would hold %.0f "
                      "samples, more than the %.0f the resampler allows)\n",
                      bufferFrames, largestResamplerFrame(in, out, out, d.halfLength), inputRate,
                      outputRate, quality, size, kMaxResamplerOutputSize));
}

ArgList resampleArgs(int channels, int bufferFrames, int inputRate, int outputRate, int quality) {
  const char* where = "initResample: ";
  checkChannels(where, channels);
  // The block is the engine's window: at most kMaxWindowSamples frames.
  if (bufferFrames < 1 || bufferFrames > kMaxWindowSamples) {
    refuse(where, formatString("the block size %d is outside 1 to %d frames\n", bufferFrames,
                               kMaxWindowSamples));
  }
  checkRate(where, "input rate", inputRate);
  checkRate(where, "output rate", outputRate);
  checkResampleBlock(bufferFrames, inputRate, outputRate, quality);
  ArgList a;
  a.add("trv");
  // The engine's window, which the memory input reads in, has at least 3 samples (a Hann
  // window's least); a block of fewer frames is taken in such windows.
  a.addf("-M%d", std::max(bufferFrames, kMinResampleWindow));
  a.add("-nmt");
  a.addf("-H%d", outputRate);
  a.add("-resS");
  a.addf("%d", quality);
  a.add("-Imem");
  a.add("-numC");
  a.addf("%d", channels);
  a.add("-quiet");
  a.addf("-R%d", inputRate);
  a.add("--");
  return a;
}

CfTransformPlan cfTransformPlan(const BasicProcessingParams& basic, const OSControlParams& os,
                                const TransposeParams* transpose, const TransDetectParams* td,
                                const VufParams* vuf, const MA_EnvelopeParams* env) {
  const char* where = "init_cf_transform::";
  checkChannels(where, basic.channels);
  checkRate(where, "input rate", basic.inputRate);
  if (env != nullptr && env->type != 0 && env->type != 2) {
    refuse(where, "envelope type is not suitable for SpectrumParams\n");
  }
  CfTransformPlan p;
  const int R = basic.inputRate;
  const int P = basic.processingRate;
  int W = basic.windowSize;
  if (W < 1) refuse(where, formatString("the window size %d is below 1\n", W));
  p.engineRate = R;
  if (P != 0 && P != R) {
    if (P < 0) refuse(where, formatString("the processing rate %d is negative\n", P));
    if (!(os.analysisOversampling > 0.0) || !std::isfinite(os.analysisOversampling)) {
      refuse(where, "the analysis oversampling must be a positive number\n");
    }
    p.frontEnd = true;
    p.frontEndBlock = blockOrWindow(
        where, static_cast<double>(P) * W / (static_cast<double>(R) * os.analysisOversampling));
    W = blockOrWindow(where, static_cast<double>(P) * W / R);
    p.engineRate = P;
  }
  p.windowSize = W;
  const int O = basic.outputRate != 0                  ? basic.outputRate
                : (!basic.outputAtInputRate && P != 0) ? P
                                                       : R;
  const int fft = transformFftSize(W, basic.oversamplingSteps, "init_cf_transform");

  ArgList& a = p.args;
  a.add("trv");
  a.add("-quiet");
  a.addf("-M%d", W);
  a.addf("-N%d", fft);
  if (env != nullptr) {
    a.add("-Afft");
    if (env->type == 0) {
      a.addf("1t,%f", env->param);
    } else {
      a.add("30");
    }
    p.env = appendEnvelopeArgs(a, *env, 0, env->type == 0);
  } else {
    a.add("-A");
  }
  for (const char* w : {"-D1", "-Z", "-Imem", "-nmt", "-numC"}) a.add(w);
  a.addf("%d", basic.channels);
  a.add("-oversamp");
  a.addf("%f/%f,,%f", os.analysisOversampling, os.startupOversampling, os.synthesisSkip);
  a.add("-synsub");
  a.add("4");
  a.add(td != nullptr || basic.transientRemix ? "-P1" : "-P0");
  a.add("-D1");
  const TRVIntArray& list = basic.interChannelList;
  const ChannelSet set{basic.channels, list.data,
                       list.count > 0 ? static_cast<unsigned>(list.count) : 0u};
  addICPSArg(a, set, kIcpsStoreSize);
  a.addf("-R%d", p.engineRate);
  if (O != p.engineRate) a.addf("-H%d", O);
  if (transpose != nullptr) {
    a.add("-resS");
    a.addf("%f", transpose->resS);
    a.add("-resM");
    a.addf("%f", transpose->resM);
  }
  if (basic.transpositionMode != eTransNone) {
    a.add("-trans");
    a.add("0");
    if (env != nullptr) {
      a.add("-transke");
      a.add("0");
    }
    const int m = basic.transpositionMode;
    a.add("-transmo");
    a.addf("%d", m == 0 || m == 1 || m == 2 ? m : -1);
    if (basic.shapeInvariant) {
      a.add("-tr_filt");
      a.add("50");
    }
  }
  if (basic.shapeInvariant || vuf != nullptr || basic.vuRemixMode != 0) {
    a.add("-vu_errlev");
    p.vuErrLevSlot = a.addSlot();
    if (basic.shapeInvariant) {
      for (const char* w : {"-shape", "1", "-sh_ovmod", "1"}) a.add(w);
    }
    if (basic.vuRemixMode != 0) {
      a.add("-vu_remix");
      a.addSlotPair(&p.vuRemixSlot1, &p.vuRemixSlot2);
      if (basic.vuRemixMode == 2) {
        a.add("-vu_res");
        a.add("1");
      }
    }
  }
  if (basic.transientRemix) {
    a.add("-td_ampfac");
    p.tdAmpFacSlot = a.addSlot();
    a.add("-td_relax");
    p.tdRelaxSlot = a.addSlot();
    a.add("-td_relaxto");
    p.tdRelaxToSlot = a.addSlot();
  }
  if (td != nullptr) appendTransDetectArgs(a, *td);
  if (vuf != nullptr) appendVufArgs(a, *vuf);
  a.add("--");
  return p;
}

TransDetectParams defaultTransDetectParams() {
  TransDetectParams t{};
  t.threshold = 1.4;
  t.gain = 2.5;
  t.minRenewal = 0.0;
  t.minOffset = 0.0;
  t.bandLow = 0.0;
  t.bandHigh = -1.0;
  t.numEntries = 10.0;
  t.minAmplitude = 0.0;
  t.hopFactor = 0.4;
  t.history = -1.0;
  t.eventExponent = 2.0;
  t.durationFactor = 1.0;
  t.harmBandMode = 0;
  t.harmBandBwFac = 1.5;
  t.harmBandThresh = -1.0;
  t.harmBandCriterion = 1.0;
  t.harmBandCoverage = 0.9;
  t.harmBandIntegration = 0.0;
  t.integrationMode = 5;
  t.eventStrength = 1;
  t.noSync = true;
  t.outputEvents = false;
  return t;
}

VufParams defaultVufParams() {
  return VufParams{-4.0, 6.0, 0.3, 4000.0, 12000.0, 1.0};
}

void cfTransformRecords(CfTransformRecords& r, int channels, int windowSize, int oversamplingSteps,
                        int inputRate, int secondRate, double resM, unsigned flags, int mode,
                        bool secondRateIsOutputRate) {
  if ((flags & 0x2u) != 0 && mode != 0 && mode != 1 && mode != 2) {
    throw TRVError("init_cf_transform::", "unknown transposition domain selection", eUnspecified,
                   -1);
  }
  BasicProcessingParams& b = r.basic;
  b = BasicProcessingParams{};
  b.windowType = 2;
  b.windowSize = windowSize;
  b.oversamplingSteps = oversamplingSteps;
  b.inputRate = inputRate;
  b.processingRate = secondRateIsOutputRate ? 0 : secondRate;
  b.outputRate = secondRateIsOutputRate ? secondRate : 0;
  b.outputAtInputRate = false;
  b.channels = channels;
  r.channelList.clear();
  if ((flags & 0x1u) != 0) {
    for (int c = 1; c <= channels; ++c) r.channelList.push_back(c);
  }
  b.interChannelList = TRVIntArray{r.channelList.data(), static_cast<int>(r.channelList.size()),
                                   static_cast<int>(r.channelList.capacity())};
  b.shapeInvariant = (flags & 0x40u) != 0;
  b.transpositionMode = (flags & 0x2u) != 0 ? mode : eTransNone;
  b.vuRemixMode = (flags & 0x10u) == 0 ? 0 : ((flags & 0x20u) != 0 ? 2 : 1);
  b.transientRemix = (flags & 0x8u) != 0;
  r.hasTranspose = (flags & 0x2u) != 0;
  r.transpose = TransposeParams{resM, 50.0};
  r.hasTd = (flags & 0x4u) != 0;
  r.td = defaultTransDetectParams();
  r.hasVuf = (flags & 0x40u) != 0;
  r.vuf = defaultVufParams();
  const bool scale = (flags & 0x200u) != 0;
  r.hasEnv = scale || (flags & 0x82u) == 0x82u;
  r.env = MA_EnvelopeParams{
      2.0, 513, (flags & 0x800u) != 0 ? 2 : 0, (flags & 0x400u) != 0, scale, false, false};
  r.preroll = (flags & 0x100u) != 0;
}

TRV_handleS* initResample(int channels, int bufferFrames, int inputRate, int outputRate,
                          int quality) {
  const FpuStateGuard guard("initResample");
  requireRateArgument("initResample", "input rate", inputRate);
  requireRateArgument("initResample", "output rate", outputRate);
  // The stop-band attenuation of the kernel: below 10 dB the kernel has no points, above 150 dB
  // its table outgrows what the engine allows.
  requireArgument("initResample", "quality", quality, kMinResampleQuality, kMaxResampleQuality,
                  "dB (the stop-band attenuation of the resampling kernel)");
  const ArgList a = resampleArgs(channels, bufferFrames, inputRate, outputRate, quality);
  return startResampleHandle(a, bufferFrames).release();
}

TRV_handleS* init_cf_transform(const BasicProcessingParams& basic, const OSControlParams& os,
                               const TransposeParams* transpose, const TransDetectParams* td,
                               const VufParams* vuf, const MA_EnvelopeParams* env,
                               int outputBlockFrames, bool preroll) {
  const FpuStateGuard guard("init_cf_transform");
  requireRateArgument("init_cf_transform", "input rate", basic.inputRate);
  requireRateArgument("init_cf_transform", "processing rate", basic.processingRate, true);
  requireOversamplingArgument("init_cf_transform", os.analysisOversampling);
  // The start-up oversampling may not exceed the analysis one; the synthesis skip factor takes
  // what the engine's reader takes.
  if (!(std::isfinite(os.startupOversampling) &&
        os.startupOversampling <= os.analysisOversampling)) {
    throw TRVError(formatString("init_cf_transform: start-up oversampling %g is not a number at "
                                "most the analysis oversampling %g\n",
                                os.startupOversampling, os.analysisOversampling),
                   eUnspecified, -1);
  }
  requireArgument("init_cf_transform", "synthesis skip", os.synthesisSkip, 3.0, 64.0);
  if (env != nullptr && env->type != 0 && env->type != 2) {
    setErrorMessage("envelope type is not suitable for SpectrumParams");
    return nullptr;
  }
  const CfTransformPlan p = cfTransformPlan(basic, os, transpose, td, vuf, env);
  HandlePtr front;
  if (p.frontEnd) {
    front = startResampleHandle(
        resampleArgs(basic.channels, p.frontEndBlock, basic.inputRate, p.engineRate, 50),
        p.frontEndBlock);
    if (!front) return nullptr;
  }
  const int block = outputBlockFrames < 1 ? p.windowSize / 2 : outputBlockFrames;
  // Behind a front end the preroll runs through the whole chain, once it is joined.
  HandlePtr h =
      startHandle(p.args, block, preroll && !p.frontEnd ? kSetUpPreroll : 0, eKindTransform);
  if (!h) return nullptr;  // `front` is released on the way out
  h->mEnvF0MaxSlot = p.env.f0Max;
  h->mLpcOrderSlot = p.env.lpcOrder;
  h->mEnvScaleSlot1 = p.env.scale1;
  h->mEnvScaleSlot2 = p.env.scale2;
  h->mEnvRdSlot = p.env.rd;
  h->mVuRemixSlot1 = p.vuRemixSlot1;
  h->mVuRemixSlot2 = p.vuRemixSlot2;
  h->mVuErrLevSlot = p.vuErrLevSlot;
  h->mTdAmpFacSlot = p.tdAmpFacSlot;
  h->mTdRelaxSlot = p.tdRelaxSlot;
  h->mTdRelaxToSlot = p.tdRelaxToSlot;
  if (p.env.warp >= 0) {
    h->mEnvWarpSlot = p.env.warp;
    h->mEnvWarpBlock = 0;
    if (!armEnvWarpControls(*h, p.engineRate)) {
      // A handle whose warp control reads nothing would fail on its first frame.
      setErrorMessage("init_cf_transform::the engine holds no value for the envelope-warp slot");
      return nullptr;  // the engine and `front` are released on the way out
    }
  }
  h->mFrontEnd = front.release();
  if (preroll && p.frontEnd && !prerollThroughFrontEnd(*h, kSetUpPreroll)) return nullptr;
  return h.release();
}

TRV_handleS* init_cf_transform(int channels, int windowSize, int oversamplingSteps, int inputRate,
                               int secondRate, double resM, const OSControlParams& os,
                               int outputBlockFrames, int flags, Transposition_Mode_E mode,
                               bool secondRateIsOutputRate) {
  const FpuStateGuard guard("init_cf_transform");
  CfTransformRecords r;
  cfTransformRecords(r, channels, windowSize, oversamplingSteps, inputRate, secondRate, resM,
                     static_cast<unsigned>(flags), mode, secondRateIsOutputRate);
  return init_cf_transform(r.basic, os, r.hasTranspose ? &r.transpose : nullptr,
                           r.hasTd ? &r.td : nullptr, r.hasVuf ? &r.vuf : nullptr,
                           r.hasEnv ? &r.env : nullptr, outputBlockFrames, r.preroll);
}

// ---- Setters

void writeSlot(TRV_handleS* h, int slot, double v) {
  if (h == nullptr || h->mMainHandle == nullptr || slot < 0) return;
  auto& values = h->mMainHandle->rtParams;
  if (static_cast<std::size_t>(slot) < values.size()) values[static_cast<std::size_t>(slot)] = v;
}

double clampErrorLevel(double e) {
  if (e <= 0.0) return 0.0;
  if (e > 1.0 || std::isnan(e)) return 1.0;
  return e;
}

void set_env_rescale(TRV_handleS* h, double a, double b) {
  const FpuStateGuard guard("set_env_rescale");
  requireStream(h, "set_env_rescale");
  requireArgument("set_env_rescale", "envelope scaling a", a, -kMaxEnvScale, kMaxEnvScale);
  requireArgument("set_env_rescale", "envelope scaling b", b, -kMaxEnvScale, kMaxEnvScale);
  writeSlot(h, h->mEnvScaleSlot1, a);
  writeSlot(h, h->mEnvScaleSlot2, b);
}

void writeF0Limit(TRV_handleS* h, const char* call, int TRV_handleS::*slot, double f0Max) {
  const FpuStateGuard guard(call);
  requireStream(h, call);
  requireArgument(call, "f0 limit", f0Max, 0.0, kMaxF0Limit, "Hz");
  writeSlot(h, h->*slot, f0Max);
}

void writeLpcOrder(TRV_handleS* h, const char* call, int TRV_handleS::*slot, int order) {
  const FpuStateGuard guard(call);
  requireStream(h, call);
  requireArgument(call, "LPC order", order, 1, kMaxLpcOrder);
  writeSlot(h, h->*slot, order);
}

void set_f0max(TRV_handleS* h, double f) {
  writeF0Limit(h, "set_f0max", &TRV_handleS::mEnvF0MaxSlot, f);
}

void set_lpcorder(TRV_handleS* h, int n) {
  writeLpcOrder(h, "set_lpcorder", &TRV_handleS::mLpcOrderSlot, n);
}

void set_noise_err(TRV_handleS* h, double e) {
  const FpuStateGuard guard("set_noise_err");
  requireStream(h, "set_noise_err");
  writeSlot(h, h->mVuErrLevSlot, clampErrorLevel(e));
}

void setSNReMixVal(TRV_handleS* h, double a, double b, double e) {
  const FpuStateGuard guard("setSNReMixVal");
  requireStream(h, "setSNReMixVal");
  // The error level keeps its clamp (a NaN reads as 1); the remix factors have their range.
  requireArgument("setSNReMixVal", "remix factor a", a, -kMaxRemixFactor, kMaxRemixFactor);
  requireArgument("setSNReMixVal", "remix factor b", b, -kMaxRemixFactor, kMaxRemixFactor);
  writeSlot(h, h->mVuRemixSlot1, a);
  writeSlot(h, h->mVuRemixSlot2, b);
  writeSlot(h, h->mVuErrLevSlot, clampErrorLevel(e));
}

void setTrReMixVal(TRV_handleS* h, double a, double r, double t) {
  const FpuStateGuard guard("setTrReMixVal");
  requireStream(h, "setTrReMixVal");
  requireArgument("setTrReMixVal", "transient amplitude factor a", a, -kMaxRemixFactor,
                  kMaxRemixFactor);
  requireArgument("setTrReMixVal", "relaxation time r", r, -kMaxRelaxMs, kMaxRelaxMs, "ms");
  requireArgument("setTrReMixVal", "relaxation target t", t, -kMaxRemixFactor, kMaxRemixFactor);
  writeSlot(h, h->mTdAmpFacSlot, a);
  writeSlot(h, h->mTdRelaxSlot, r);
  writeSlot(h, h->mTdRelaxToSlot, t);
}

namespace {

// The pending envelope-kept transposition, pushed with the next streaming call.
void setTransposeKeepEnv(TRV_handleS* h, double t) {
  h->mTransposeKeepEnv = t;
  h->mParamsPending = true;
}

}  // namespace

void set_transpose_keepenv(TRV_handleS* h, double t) {
  const FpuStateGuard guard("set_transpose_keepenv");
  requireStream(h, "set_transpose_keepenv");
  requireTransposition("set_transpose_keepenv", "transposition", t);
  setTransposeKeepEnv(h, t);
}

void set_transpose_ke(TRV_handleS* h, double t, double f) {
  const FpuStateGuard guard("set_transpose_ke");
  requireStream(h, "set_transpose_ke");
  // Both values are checked before either changes.
  requireTransposition("set_transpose_ke", "transposition", t);
  requireArgument("set_transpose_ke", "f0 limit", f, 0.0, kMaxF0Limit, "Hz");
  setTransposeKeepEnv(h, t);
  writeSlot(h, h->mEnvF0MaxSlot, f);
}

// The two unmangled set-ups of a plain transposition and stretch.
TRV_handleS* startTransform(const ArgList& args, int outputBlockFrames, int preroll) {
  return startHandle(args, outputBlockFrames, preroll, eKindTransform).release();
}

}  // namespace trv_2_99_115
