/*
 * Turns up to five optional analysis records into one handle that runs the matching engines, and
 * answers questions about such handles. multiAnalysisPlan checks the records and writes one
 * command line per record, with one slot counter running through all of them. initMultiZuzorors
 * starts those engines, then either wraps a lone engine directly or starts a front engine that
 * computes the FFT frames for the others. The front engine starts last, because its content word
 * depends on what the started engines request, and its real-time value list becomes the shared one
 * into which the others are merged.
 */
#include "engine/api/setup/multi_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engine/analysis/fft_module.h"
#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/owned_handles.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/value_checks.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"

namespace trv_2_99_115 {

namespace {

// Gives the refusals of the plan and its helpers one common prefix; because it never returns,
// callers can use the checked value straight after the test.
[[noreturn]] void refuseMultiAnalysis(const std::string& text) {
  throw TRVError("initMultiZuzorors::", text.c_str(), eUnspecified, -1);
}

int clampedWindow(double v) {
  // The negated test also catches NaN. It has to come before the cast, since converting a value
  // that int cannot hold is undefined.
  if (!(v < 2147483647.0)) refuseMultiAnalysis("the rescaled window is too large\n");
  // The cast drops the fraction and the result is raised to at least 10: 2229.1 becomes 2229, 5.8
  // becomes 10.
  const int n = static_cast<int>(v);
  return n < 10 ? 10 : n;
}

// A mode other than 0, 1 or 2 becomes "-1". The plan asks for this word only when the mode is not
// eTransNone.
const char* transmoWord(int mode) {
  return mode == 0 ? "0" : mode == 1 ? "1" : mode == 2 ? "2" : "-1";
}

// The record's param is printed for types 0 and 1 only; types 2 and 3 carry the fixed word "30"
// instead. Another type is refused here, before appendEnvelopeArgs sees the record.
void envelopeAnalysisWord(ArgList& a, const MA_EnvelopeParams& e) {
  switch (e.type) {
    case 0:
      a.add("-Atenv");
      a.addf("1,%f", e.param);
      break;
    case 1:
      a.add("-Atenv_inv");
      a.addf("1,%f", e.param);
      break;
    case 2:
      a.add("-Alpc");
      a.add("30");
      break;
    case 3:
      a.add("-Alpc_inv");
      a.add("30");
      break;
    default:
      refuseMultiAnalysis(formatString("the envelope type %d is not 0, 1, 2 or 3\n", e.type));
  }
}

}  // namespace

// Starts no engine, so a refusal at this stage leaves nothing to release. Slots that a record does
// not need keep the value -1 in the plan.
MultiAnalysisPlan multiAnalysisPlan(const AnaSyntCommonParams& common, double oversampling,
                                    const SpectrumParams* spectrum,
                                    const TransDetectParams* transients, const F0Params* f0,
                                    const VufParams* vuf, const MA_EnvelopeParams* envelope,
                                    double poolSize) {
  const std::string channelProblem = channelCountProblem(common.channels);
  if (!channelProblem.empty()) refuseMultiAnalysis(channelProblem);
  if (common.windowSize < 1) {
    refuseMultiAnalysis(formatString("the window size %d is below 1\n", common.windowSize));
  }
  if (common.inputRate < 1)
    refuseMultiAnalysis(formatString("the input rate %d is below 1\n", common.inputRate));
  // A null name must be refused here, because the name is later formatted with "%s" into the
  // prefix.
  const char* windowName = windowTypeName(common.windowType);
  if (windowName == nullptr) {
    refuseMultiAnalysis(formatString("the window type %d has no name\n", common.windowType));
  }
  if (spectrum != nullptr && spectrum->envelopeParams != nullptr &&
      spectrum->envelopeParams->type != 0 && spectrum->envelopeParams->type != 2) {
    refuseMultiAnalysis("envelope type is not suitable for SpectrumParams\n");
  }
  MultiAnalysisPlan p;
  int w = common.windowSize;
  int r = common.inputRate;
  // A processing rate of 0, or one equal to the input rate, means no resampling: window and rate
  // then stay as given.
  if (common.processingRate != 0 && common.processingRate != common.inputRate) {
    if (common.processingRate < 0) refuseMultiAnalysis("the processing rate is negative\n");
    if (!(oversampling > 0.0) || !std::isfinite(oversampling)) {
      refuseMultiAnalysis("the oversampling must be a positive number\n");
    }
    p.frontEnd = true;
    // The block is the rescaled window divided by the oversampling. With a window of 4096, input
    // at 48000, processing at 24000 and oversampling 8, the block is 24000 * 4096 / (48000 * 8) =
    // 256 and the window becomes 2048. The casts to double keep the product from overflowing int
    // at high rates and long windows.
    p.frontEndBlock = clampedWindow(static_cast<double>(common.processingRate) * w /
                                    (static_cast<double>(common.inputRate) * oversampling));
    w = clampedWindow(static_cast<double>(common.processingRate) * w / common.inputRate);
    r = common.processingRate;
  }
  p.rate = r;
  p.windowSize = w;
  if (poolSize > 0.0) refuseMultiAnalysis("fixed pool_allocator not available");

  // These words are copied into each engine's line and into the front line, so that all engines
  // agree on channels, window, rate and oversampling. Window and rate are the values after
  // rescaling.
  ArgList prefix;
  prefix.add("trv");
  prefix.add("-nmt");
  prefix.add("-numC");
  prefix.addf("%d", common.channels);
  prefix.addf("-M%d", w);
  prefix.addf("-Np%d", common.oversamplingSteps);
  prefix.addf("-R%d", r);
  prefix.add("-oversamp");
  prefix.addf("%f", oversampling);
  prefix.addf("-W%s", windowName);

  // Comparisons with nullptr count as 0 or 1, so this is the number of records given. With exactly
  // one, that engine reads the input itself and no front line is built.
  const int count = (spectrum != nullptr) + (transients != nullptr) + (f0 != nullptr) +
                    (vuf != nullptr) + (envelope != nullptr);
  p.single = count == 1;
  // Carries the slot numbering from one line to the next. If the spectrum line takes slots 0 to 2,
  // the next line that needs a slot starts at 3; numbers unique across engines are what allow
  // their value lists to be merged by index.
  int counter = 0;
  // The returned reference points into p.engines and is valid only until the next push_back, which
  // may move the elements. Each block below therefore finishes its line and calls end before the
  // next begin.
  auto begin = [&](int kind) -> ArgList& {
    p.engines.push_back({kind, prefix});
    ArgList& a = p.engines.back().args;
    a.slotCounter = counter;
    // A lone engine takes sound from memory, while several take ready FFT frames from the front
    // engine.
    a.add(p.single ? "-Imem" : "-memfullfft");
    return a;
  };
  auto end = [&](ArgList& a) { counter = a.slotCounter; };

  bool spectrumTransmo = false;
  if (spectrum != nullptr) {
    ArgList& a = begin(eKindSpectrum);
    if (common.synthesisRemix) a.add("-syntr");
    if (const MA_EnvelopeParams* env = spectrum->envelopeParams) {
      a.add("-Afft");
      // Only types 0 and 2 get past the check at the top, so the else branch is type 2, whose
      // param is not printed here.
      if (env->type == 0) {
        a.addf("1t,%f", env->param);
      } else {
        a.add("30");
      }
      p.spectrumEnv = appendEnvelopeArgs(a, *env, common.envScalingMode, env->type == 0);
      a.add("-output_env");
    } else {
      a.add("-A");
    }
    a.add("-D1");
    // A negative count is turned into 0 before the conversion; as an unsigned number it would
    // become a huge length.
    const ChannelSet set{common.channels, common.interChannelList.data,
                         common.interChannelList.count > 0
                             ? static_cast<unsigned>(common.interChannelList.count)
                             : 0u};
    addICPSArg(a, set, kIcpsStoreSize);
    if (common.transpositionMode != eTransNone) {
      a.add("-trans");
      a.add("0");
      if (spectrum->envelopeParams != nullptr) {
        a.add("-transke");
        a.add("0");
      }
      a.add("-transmo");
      a.add(transmoWord(common.transpositionMode));
      // Remembered for the front line, which is built last and repeats the "-transmo" word.
      spectrumTransmo = true;
    }
    // Any one of the three conditions needs the error-level slot, so it is allocated once here and
    // the finer choices follow inside.
    if (common.shapeInvariant || spectrum->vufParams != nullptr || common.vuRemixMode != 0) {
      a.add("-vu_errlev");
      p.vuErrLev = a.addSlot();
      if (common.shapeInvariant) {
        a.add("-shape");
        a.add("1");
      }
      if (common.vuRemixMode != 0) {
        a.add("-vu_remix");
        // With synthesisRemix the pair is the fixed text "1,1" and vuRemix1 and vuRemix2 stay -1,
        // so there is no slot through which to change them later.
        if (common.synthesisRemix) {
          a.add("1,1");
        } else {
          a.addSlotPair(&p.vuRemix1, &p.vuRemix2);
        }
        if (common.vuRemixMode == 2) {
          a.add("-vu_res");
          a.add("1");
        }
      }
    }
    // The conditional operator binds weaker than ||, so "-P1" is chosen when either detection
    // parameters or the transient remix are present.
    a.add(spectrum->transDetect != nullptr || common.transientRemix ? "-P1" : "-P0");
    if (common.transientRemix && !common.synthesisRemix) {
      a.add("-td_ampfac");
      p.tdAmpFac = a.addSlot();
      a.add("-td_relax");
      p.tdRelax = a.addSlot();
      a.add("-td_relaxto");
      p.tdRelaxTo = a.addSlot();
    }
    if (spectrum->transDetect != nullptr) appendTransDetectArgs(a, *spectrum->transDetect);
    // A VUF record takes precedence over the fixed frequency. Without a record, a negative
    // vufFrequency means no option at all, while 0 is still passed on.
    if (spectrum->vufParams != nullptr) {
      a.add("-output_vuf");
      appendVufArgs(a, *spectrum->vufParams);
    } else if (!(spectrum->vufFrequency < 0.0)) {
      a.add("-Vuf");
      a.addf("%f", spectrum->vufFrequency);
    }
    a.add("--data_frame");
    end(a);
  }
  if (transients != nullptr) {
    ArgList& a = begin(eKindTransient);
    a.add("-A");
    a.add(transients->outputEvents ? "-OTE" : "-OT");
    appendTransDetectArgs(a, *transients);
    a.add("--");
    end(a);
  }
  if (f0 != nullptr) {
    ArgList& a = begin(eKindF0);
    a.add("-Af0");
    // The short form leaves out the three weights M, E and cgn, which is why initMultiZuzorors
    // checks them only for the long form.
    if (f0->shortForm != 0) {
      a.addf("fm%f,fM%f,F%f,sn%f,smooth%d,%s", f0->minF0, f0->maxF0, f0->maxFrequency, f0->snValue,
             f0->smoothing, f0->cFlag ? ",C" : "");
    } else {
      a.addf("fm%f,fM%f,F%f,sn%f,smooth%d,M%f,E%f,cgn%f%s", f0->minF0, f0->maxF0, f0->maxFrequency,
             f0->snValue, f0->smoothing, f0->mValue, f0->eValue, f0->cgnValue,
             f0->cFlag ? ",C" : "");
    }
    a.add("--");
    end(a);
  }
  if (vuf != nullptr) {
    ArgList& a = begin(eKindVuf);
    a.add("-A");
    a.add("-OV");
    a.add("-vu_errlev");
    p.vufErrLev = a.addSlot();
    appendVufArgs(a, *vuf);
    a.add("--");
    end(a);
  }
  if (envelope != nullptr) {
    ArgList& a = begin(eKindEnvelope);
    envelopeAnalysisWord(a, *envelope);
    if (common.synthesisRemix) a.add("-syntr");
    // Types 0 and 1 use the f0 limit and types 2 and 3 the LPC order, matching the words chosen by
    // envelopeAnalysisWord.
    p.envelopeEnv = appendEnvelopeArgs(a, *envelope, common.envScalingMode, envelope->type <= 1);
    a.add("--data_frame");
    end(a);
  }
  // The counter now covers the slots of all engines; initMultiZuzorors sizes the front engine's
  // value list with it.
  p.slotCount = counter;
  if (!p.single) {
    p.front = prefix;
    p.front.add("-Imem");
    p.front.add("-Araw");
    p.frontContent = spectrum != nullptr ? 28 : 0;
    // The size before the add is the index of the word about to be added, so this must stay
    // directly ahead of it.
    p.frontContentAt = p.front.size();
    p.front.addf("%d", p.frontContent);
    if (spectrumTransmo) {
      p.front.add("-transmo");
      p.front.add(transmoWord(common.transpositionMode));
    }
    p.front.add("--");
  }
  return p;
}

// Merges by index, with NaN as the mark for "not set". Target {1, NaN} and source {NaN, 2, 3} give
// {1, 2, 3}; equal values on both sides pass, different ones throw. Target may already be partly
// changed when it throws.
void mergeRtValueVectors(std::vector<double>& target, const std::vector<double>& source) {
  if (source.size() > target.size()) {
    // New places are filled with NaN so that they count as undefined; zeros would conflict with
    // any other value from source.
    target.resize(source.size(), std::numeric_limits<double>::quiet_NaN());
  }
  for (std::size_t i = 0; i < source.size(); ++i) {
    const double v = source[i];
    if (std::isnan(v)) continue;
    const double t = target[i];
    if (!std::isnan(t) && t != v) {
      throw InternalError("Conflict between real-time parameters settings\n", -1);
    }
    target[i] = v;
  }
}

void mergeRtValues(P_handle* target, const P_handle* source) {
  // The merge runs on copies, and the result is written back on both the normal and the throwing
  // path, so target ends up as if it had been merged in place.
  std::vector<double> t(target->rtParams.begin(), target->rtParams.end());
  const std::vector<double> s(source->rtParams.begin(), source->rtParams.end());
  const std::size_t before = t.size();
  try {
    mergeRtValueVectors(t, s);
  } catch (...) {
    // Entries merged before the conflict stay.
    if (t.size() > target->rtParams.size()) target->rtParams.resize(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) target->rtParams[i] = t[i];
    throw;
  }
  if (t.size() > before) target->rtParams.resize(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) target->rtParams[i] = t[i];
}

namespace {

// Moves the plan's slot numbers into the handle, where -1 keeps meaning that the control is
// absent. The flags select which sides of the plan apply.
void copySlots(TRV_handleS& h, const MultiAnalysisPlan& p, bool spectrumSide, bool envelopeSide,
               bool multi) {
  if (spectrumSide) {
    h.mEnvF0MaxSlot = p.spectrumEnv.f0Max;
    h.mLpcOrderSlot = p.spectrumEnv.lpcOrder;
    h.mEnvScaleSlot1 = p.spectrumEnv.scale1;
    h.mEnvScaleSlot2 = p.spectrumEnv.scale2;
    h.mEnvRdSlot = p.spectrumEnv.rd;
    h.mVuErrLevSlot = p.vuErrLev;
    h.mVuRemixSlot1 = p.vuRemix1;
    h.mVuRemixSlot2 = p.vuRemix2;
    h.mTdAmpFacSlot = p.tdAmpFac;
    h.mTdRelaxSlot = p.tdRelax;
    h.mTdRelaxToSlot = p.tdRelaxTo;
  }
  if (envelopeSide) {
    h.mMAEnvF0MaxSlot = p.envelopeEnv.f0Max;
    h.mMALpcOrderSlot = p.envelopeEnv.lpcOrder;
    h.mMAEnvScaleSlot1 = p.envelopeEnv.scale1;
    h.mMAEnvScaleSlot2 = p.envelopeEnv.scale2;
    // The handle has one Rd field for both sides, so the envelope's number is used only when the
    // spectrum side was not copied above.
    if (!spectrumSide) h.mEnvRdSlot = p.envelopeEnv.rd;
  }
  if (multi) h.mMAVuErrLevSlot = p.vufErrLev;
}

// The warp controls of the spectrum (a) and envelope (b) engines: their slots and block numbers,
// each armed with the identity warp over 0 .. rate in the main engine's block store. false (the
// error text set) when a control cannot be armed: its engine would fail on its first frame.
bool setUpWarp(TRV_handleS& h, int a, int b, int rate) {
  if (a < 0 && b < 0) return true;
  h.mEnvWarpSlot = a;
  // Block numbers are given out without gaps: both controls get 0 and 1, a single one gets 0
  // whichever side it is on, and an absent one gets -1.
  h.mEnvWarpBlock = a >= 0 ? 0 : -1;
  h.mMAEnvWarpSlot = b;
  h.mMAEnvWarpBlock = b >= 0 ? (a >= 0 ? 1 : 0) : -1;
  if (armEnvWarpControls(h, rate)) return true;
  setErrorMessage("initMultiZuzorors::the engine holds no value for an envelope-warp slot");
  return false;
}

}  // namespace

// Failure shows in two ways: a null return when an engine, the resampler or the warp set-up fails,
// and an exception for refused arguments or inconsistent real-time values. On both paths the smart
// pointers release what has been started so far; the caller owns the handle that is returned.
TRV_handleS* initMultiZuzorors(const AnaSyntCommonParams& common, double oversampling,
                               const SpectrumParams* spectrum, const TransDetectParams* transients,
                               const F0Params* f0, const VufParams* vuf,
                               const MA_EnvelopeParams* envelope, double poolSize) {
  const FpuStateGuard guard("initMultiZuzorors");
  requireRateArgument("initMultiZuzorors", "input rate", common.inputRate);
  requireRateArgument("initMultiZuzorors", "processing rate", common.processingRate, true);
  requireOversamplingArgument("initMultiZuzorors", oversampling);
  if (f0 != nullptr && f0->shortForm == 0) {
    checkF0Weights("initMultiZuzorors", "f0 mValue", f0->mValue, "f0 eValue", f0->eValue,
                   "f0 cgnValue", f0->cgnValue);
  }
  // Tested here first so that this case returns null with a message; the same test in
  // multiAnalysisPlan throws for those who call the plan directly.
  if (spectrum != nullptr && spectrum->envelopeParams != nullptr &&
      spectrum->envelopeParams->type != 0 && spectrum->envelopeParams->type != 2) {
    setErrorMessage("envelope type is not suitable for SpectrumParams");
    return nullptr;
  }
  const MultiAnalysisPlan p =
      multiAnalysisPlan(common, oversampling, spectrum, transients, f0, vuf, envelope, poolSize);
  setquiet(1);
  HandlePtr frontEnd;
  if (p.frontEnd) {
    frontEnd.reset(initResample(common.channels, p.frontEndBlock, common.inputRate, p.rate, 50));
    if (!frontEnd) return nullptr;
  }
  // Engines in start order; each is released if anything after it fails.
  std::vector<EnginePtr> engines;
  engines.reserve(p.engines.size());
  for (const MultiAnalysisPlan::Engine& e : p.engines) {
    EnginePtr started = startEngine(e.args);
    if (!started) return nullptr;
    engines.push_back(std::move(started));
  }
  if (p.single) {
    const int kind = p.engines.front().kind;
    // The engine keeps its EnginePtr until the handle object exists, so a failed allocation still
    // shuts it down. After the release the handle is responsible for it, through HandlePtr.
    auto h = std::make_unique<TRV_handleS>(engines.front().get(), kind);
    engines.front().release();
    HandlePtr handle(h.release());
    copySlots(*handle, p, kind == eKindSpectrum, kind == eKindEnvelope, false);
    // copySlots was called with multi false and skips this field, so a lone VUF engine has its
    // slot stored here.
    if (kind == eKindVuf) handle->mMAVuErrLevSlot = p.vufErrLev;
    if (!setUpWarp(*handle, kind == eKindSpectrum ? p.spectrumEnv.warp : -1,
                   kind == eKindEnvelope ? p.envelopeEnv.warp : -1, p.rate)) {
      return nullptr;
    }
    // Given to the handle only after the last step that can fail; until then the resampler has its
    // own owner.
    handle->mFrontEnd = frontEnd.release();
    return handle.release();
  }
  // The front engine's frames are all the analysis engines see of the sound ("-memfullfft"
  // inputs have no FFT pre-processing of their own): it computes what each of them asked of
  // the pre-processing when it connected, besides the spectrum engine's data. An LPC envelope
  // asks for the windowed signal, transient detection for the time reassignment; without a
  // spectrum engine nothing at all would be computed otherwise.
  ArgList frontArgs = p.front;
  int content = p.frontContent;
  // Requests are combined with OR, so content that several engines ask for is listed once. Only
  // started engines have filled in their requests.
  for (const EnginePtr& e : engines) content |= e->analysisShared.preFftRequest[0];
  // The phases of the low bins that an f0 analysis reads are not a raw content of their own:
  // the front engine computes every phase for it.
  if ((content & ePreFftLowPhase) != 0) content = (content & ~ePreFftLowPhase) | ePreFftPhase;
  // Replaces the provisional number in place, using the index noted by the plan, so the words
  // after it do not move.
  frontArgs.set(p.frontContentAt, std::to_string(content));
  EnginePtr front = startEngine(frontArgs);
  if (!front) return nullptr;
  // The front line itself names no slots, so its value list is brought to the size of the shared
  // numbering. NaN marks each place as open for mergeRtValues to fill.
  if (p.slotCount > 0 && static_cast<int>(front->rtParams.size()) != p.slotCount) {
    front->rtParams.resize(static_cast<std::size_t>(p.slotCount));
    for (std::size_t i = 0; i < front->rtParams.size(); ++i) {
      front->rtParams[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  HandlePtr handle(new TRV_handleS(front.get(), eKindMultiFront));
  front.release();
  if (!setUpWarp(*handle, p.spectrumEnv.warp, p.envelopeEnv.warp, p.rate)) return nullptr;
  // mHandles order: spectrum, transients, envelope, VUF, f0.
  static const int kOrder[] = {eKindSpectrum, eKindTransient, eKindEnvelope, eKindVuf, eKindF0};
  // The order in mHandles differs from the start order, hence the search by kind. With transients,
  // f0 and envelope started in that order, the indices become transients 0, envelope 1 and f0 2.
  for (int kind : kOrder) {
    for (std::size_t i = 0; i < p.engines.size(); ++i) {
      if (p.engines[i].kind != kind) continue;
      const int index = static_cast<int>(handle->mHandles.size());
      switch (kind) {
        case eKindSpectrum:
          handle->mSpectrumIndex = index;
          break;
        case eKindTransient:
          handle->mTransientIndex = index;
          break;
        case eKindEnvelope:
          handle->mEnvelopeIndex = index;
          break;
        case eKindVuf:
          handle->mVufIndex = index;
          break;
        default:
          handle->mF0Index = index;
          break;
      }
      // The entry is added before the EnginePtr lets go, so an exception from push_back still
      // leaves the engine with an owner.
      handle->mHandles.push_back({engines[i].get(), kind});
      engines[i].release();
      // A conflict between two engines throws from here; the handle and the engines already
      // entered in it are then released by HandlePtr.
      mergeRtValues(handle->mMainHandle, handle->mHandles.back().handle);
    }
  }
  // After the merge each slot must have a value from some engine; a remaining NaN means none
  // supplied it.
  for (double v : handle->mMainHandle->rtParams) {
    if (std::isnan(v)) throw InternalError("Uninitialized real-time parameter\n", -1);
  }
  copySlots(*handle, p, true, true, true);
  handle->mFrontEnd = frontEnd.release();
  return handle.release();
}

void getOBufSizes(TRV_handleS* handle, BufferSizes& sizes) {
  // Cleared before the handle is checked, so a refused handle reports zeros.
  sizes = BufferSizes{0, 0, 0, 0, 0, 0};
  const FpuStateGuard guard("getOBufSizes");
  if (!usableStream(handle, "getOBufSizes")) return;
  auto add = [&](P_handle* e, int kind) {
    if (e == nullptr) return;
    const int v = getOBufLevel(e);
    // Spectrum and envelope levels are divided by the channel count, so a level of 6 with 2
    // channels is 3 frames; the other kinds are added undivided. The lower bound of 1 avoids a
    // division by zero.
    const int c = e->numChannels > 0 ? e->numChannels : 1;
    switch (kind) {
      case eKindTransform:
        sizes.soundFrames += v;
        break;
      case eKindSpectrum:
        sizes.spectrumFrames += v / c;
        break;
      case eKindEnvelope:
        sizes.envelopeFrames += v / c;
        break;
      case eKindTransient:
        sizes.transientRecords += v;
        break;
      case eKindVuf:
        sizes.vufRecords += v;
        break;
      case eKindF0:
        sizes.f0Records += v;
        break;
      default:
        break;
    }
  };
  for (const TRV_handleEntry& e : handle->mHandles) add(e.handle, e.kind);
  // The main engine of a multi-analysis handle only feeds the others, so its own level is not
  // reported.
  if (handle->mCleanState == nullptr && handle->mKind != eKindMultiFront) {
    add(handle->mMainHandle, handle->mKind);
  }
}

// Either output pointer may be null, and the rate is checked only when limit1 is wanted, since
// limit2 does not use it. With a base of 2048, an octave up, stretch 1 and transpose mode 0, the
// divisor g is 2: at 48000 Hz limit1 is 2048 / 96000, about 0.0213 s, and limit2 is 2048 / 4 =
// 512.
void getFrameStepLimits(TRV_handleS* handle, double rate, double* limit1, double* limit2) {
  if (handle == nullptr) {
    throw TRVError("getFrameStepLimits: ", "the handle is null\n", eUnspecified, -1);
  }
  const FpuStateGuard guard("getFrameStepLimits");
  requireStream(handle, "getFrameStepLimits");
  // A limit in seconds at a rate that is not a number above 0 would be no limit at all.
  if (limit1 != nullptr && !(rate > 0.0 && std::isfinite(rate))) {
    throw TRVError(
        formatString("getFrameStepLimits: the rate %g Hz is not a finite number above 0\n", rate),
        eUnspecified, -1);
  }
  const P_handle& e = *handle->mMainHandle;
  // The first input's longest analysis window bounds the base, the shortest window of its
  // table (of the same parity) is the base.
  const int window = e.maxWindowSize[0];
  // The trip through log and exp can leave a small error, so the result is rounded back to a whole
  // number.
  double d = std::nearbyint(std::exp(std::log(static_cast<double>(e.minWindowSize[0]))));
  d = std::min(d, static_cast<double>(window));
  // The lowest bit of the XOR is 1 when one number is odd and the other even: base 1024 with
  // window 2047 becomes 1025. As the base is at most the window and differs from it, adding 1
  // cannot exceed it. The finite test protects the integer cast.
  if (std::isfinite(d) && ((static_cast<long long>(d) ^ window) & 1) != 0) d += 1.0;
  // Both transpositions are in cents and add up; 1200 cents double the factor.
  const double c = std::pow(2.0, (handle->mTranspose + handle->mTransposeKeepEnv) / 1200.0);
  const double s = handle->mStretch;
  double g;
  // Mode 0 counts the transposition fully, mode 1 only when it goes down, and other modes not at
  // all. With stretch 3 and a factor of 0.5, modes 0 and 1 give 1.5 and the others 3; with a
  // factor of 2, mode 1 gives 3.
  switch (e.reader.mTransposeMode) {
    case 0:
      g = c * s;
      if (std::isnan(g)) g = 1.0;
      break;
    case 1:
      g = s * std::min(c, 1.0);
      if (std::isnan(g)) g = 1.0;
      break;
    default:
      g = s;
      break;
  }
  // A product below 1 does not widen the limits: stretch 0.5 without transposition gives the same
  // result as stretch 1.
  if (g < 1.0) g = 1.0;
  if (limit1 != nullptr) *limit1 = d / (rate * g);
  if (limit2 != nullptr) *limit2 = d / (2.0 * g);
}

}  // namespace trv_2_99_115
