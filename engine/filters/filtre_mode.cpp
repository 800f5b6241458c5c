/*
 * Runs a spectral filter on each frame and, in a chain, applies the response that the chain's
 * filters have merged into one shared template. connect has to come first: it sets the output
 * frame, the bin geometry and, in Mul and Max, the template size. run then turns a complex
 * spectrum into amplitude/phase pairs, steps the parameters and calls the subclass's run_ad. A
 * filter that does not apply stops there, while the applying one must run last, since
 * applyTemplate writes the output and wipes the template for the next frame. Direct does without
 * the template.
 */
#include "engine/filters/filtre_mode.h"

#include <cmath>
#include <new>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "fft/libfft.h"

namespace trv_2_99_115 {

Module_Filtre_Mode::Module_Filtre_Mode(const char* name, std::vector<float>* shared,
                                       std::uint8_t* phaseFlag, bool applies, int combineMode,
                                       bool goBack, P_handle* handle, bool extra, bool transp,
                                       int channel, int inputIndex, int kindCode)
    : Module_Filtre(name, goBack, handle, extra, transp, channel, inputIndex, kindCode),
      sharedTemplate(shared),
      sharedPhaseFlag(phaseFlag),
      apply(applies),
      combine(combineMode),
      shapeInvariant(handle != nullptr && handle->synthesis.shape != 0) {
  if (sharedTemplate != nullptr && sharedTemplate->size() >= 2) pointAtTemplate();
}

Module_Filtre_Mode::~Module_Filtre_Mode() {
  if (!apply) mOutput = nullptr;
}

// Element k of the amplitude view is float 2k and of the phase view float 2k + 1. The views hold
// raw pointers, so call this again after a resize that may move the vector's storage.
void Module_Filtre_Mode::pointAtTemplate() {
  const int pairs = static_cast<int>(sharedTemplate->size() / 2);
  templateAmp = {sharedTemplate->data(), pairs, 2};
  templatePhase = {sharedTemplate->data() + 1, pairs, 2};
}

void Module_Filtre_Mode::printInfo() {
  Module_Filtre::printInfo();
  static const char* const kNames[] = {"Mul", "Max", "Direct"};
  if (combine < 0 || combine > 2) return;
  printParameter(getMessage("filtre_mode:combine"), kNames[combine]);
  if (combine != eCombineDirect) {
    printFilterText(apply ? "filtre_mode:applyyes" : "filtre_mode:applyno");
  }
}

DataFrame* Module_Filtre_Mode::connect(DataFrame* in) {
  if (in == nullptr) throw InternalError("Module_Filtre_Mode::connect::", "no input frame\n", -1);
  if (apply) {
    DataFrame* out = new_dataframe(in->mLimit, 0, true);
    delete mOutput;
    mOutput = out;
    out->mWriter = this;
    out->mWriterKind = mKind;
  } else {
    mOutput = in;
  }
  Module::connect(in);
  mSex = eBi;
  // The limit counts floats, two per bin, and is the transform size plus 2: 1026 gives 513 bins
  // and, at 44100 Hz, a binWidth of 44100 / 1024 = 43.07 Hz.
  nBins = in->mLimit / 2;
  sampleRate = in->fhead.sampleRate;
  binWidth = static_cast<float>(sampleRate / (in->mLimit - 2));
  nyquist = sampleRate * 0.5;
  if (combine != eCombineDirect && sharedTemplate != nullptr) {
    const std::size_t old = sharedTemplate->size() / 2;
    sharedTemplate->resize(2 * static_cast<std::size_t>(nBins));
    // Only pairs the resize added are marked unset. On an empty vector that is all of them; a
    // later filter with the same bin count adds none, and its resize moves nothing, so earlier
    // views hold.
    for (std::size_t k = old; k < static_cast<std::size_t>(nBins); ++k) {
      (*sharedTemplate)[2 * k] = -1.0f;
      (*sharedTemplate)[2 * k + 1] = 0.0f;
    }
    pointAtTemplate();
  }
  return mInput;
}

void Module_Filtre_Mode::copyInputToOutput() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  std::copy(in.mBD.elbegin(), in.mBD.elend(), out.mBD.elbegin());
}

namespace {

// Converts a complex input spectrum to amplitude/phase pairs in place and relabels it; refuses
// kinds that are no spectrum.
void modeSpectrumForm(DataFrame& in, int kind) {
  if (kind == eCOMPLEX_REP) {
    const int size = in.mBD.size();
    // The packed form keeps DC and Nyquist in its first two floats, so it is two floats shorter
    // than the polar form: 1024 against 1026.
    libfft::carpactopol(in.mBD.elbegin(), in.mBD.elbegin() + size - 2, in.mBD.elbegin());
    in.mCode = (in.mCode & ~kRepresentationMask) | eAMPPHASE_REP;
  } else if (kind != eAMPPHASE_REP && kind != eAMPFREQ_REP && kind != eAMPFREQPHASE_REP) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre:badffttype"));
  }
}

}  // namespace

int Module_Filtre_Mode::run(bool /*newInput*/) {
  DataFrame& in = *mInput;
  // Read before the conversion below relabels the frame: applyTemplate wraps the phases of a
  // spectrum that arrived complex.
  spectrumKind = in.mCode & kRepresentationMask;
  if (!phaseOptional && sharedPhaseFlag != nullptr) *sharedPhaseFlag = 1;

  if (!apply) {
    if (in.fhead.eof) return -1;
    modeSpectrumForm(in, spectrumKind);
    takeFrameTime(in, "Module_Filtre_Mode::run");
    if (in.mZeroFrame) return 0;
    // Returning without run_ad leaves the template as the earlier filters made it.
    if (hasParamFile && useParamFrames && !advanceParams()) return 0;
    run_ad();
    return 0;
  }

  DataFrame& out = *mOutput;
  static_cast<FrameHeader&>(out.fhead) = in.fhead;
  if (out.fhead.hasExt) out.fhead.extInfo = in.fhead.extInfo;
  // The header is copied first so that the end mark also reaches whoever reads the output.
  if (out.fhead.eof) {
    if (mPublishedHeader != nullptr) mPublishedHeader->origTimes.resize(0);
    return -1;
  }
  // Must precede the copy of mCode, which would otherwise carry the complex label.
  modeSpectrumForm(in, spectrumKind);
  out.mLimit = in.mLimit;
  out.mCode = in.mCode;
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  // The swaps leave in with the output's previous vectors, so nothing further down may read them
  // from there.
  out.mvPhSyncOffset.swap(in.mvPhSyncOffset);
  out.mvPhSyncChanOffset.swap(in.mvPhSyncChanOffset);
  out.mvPhRestart.swap(in.mvPhRestart);
  out.mvIsSin.swap(in.mvIsSin);
  out.mZeroFrame = in.mZeroFrame;
  if (mPublishedHeader != nullptr) *mPublishedHeader = out.fhead;
  if (in.mFreInUse && !out.mFreInUse) {
    out.mFre.resize(out.mAmp.size());
    std::fill(out.mFre.elbegin(), out.mFre.elend(), 0.0f);
    out.mFreInUse = true;
  }
  if (in.mZeroFrame) return 0;
  takeFrameTime(in, "Module_Filtre_Mode::run");
  const double x = in.fhead.inframeStep;
  // A step counts only above 1 and up to 0.8 of the window, in either direction: with a window of
  // 1000, 256 is kept and 900 gives 0, which turns off the frequency shift in applyTemplate.
  frameStep = (1.0 < std::fabs(x) && std::fabs(x) <= 0.8 * in.fhead.extInfo.windowSize) ? x : 0.0;

  bool filter = true;
  if (hasParamFile && useParamFrames) filter = advanceParams();
  if (sharedPhaseFlag != nullptr && *sharedPhaseFlag != 0) {
    if (!out.fhead.hasExt) out.fhead.throwError("Module_Filtre_Mode::run", kNoExtendedHeaderInfo);
    if (shapeInvariant && out.fhead.extInfo.mSinFre.size() == 0) {
      out.fhead.extInfo.mSinFre = in.mFre;
    }
  }
  if (filter) {
    run_ad();
    if (combine != eCombineDirect) applyTemplate();
  } else if (combine == eCombineDirect) {
    copyInputToOutput();
    if (in.mFreInUse) out.mFre.swap(in.mFre);
  } else {
    // Without parameters of its own for this time, the filter still has to apply and reset what
    // the earlier ones merged, or it would leak into the next frame.
    applyTemplate();
  }
  return 0;
}

void Module_Filtre_Mode::applyTemplate() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  std::vector<float>& tpl = *sharedTemplate;
  const int pairs = std::min<int>(static_cast<int>(tpl.size() / 2), in.mBD.size() / 2);
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  const float* a = in.mBD.elbegin();
  float* o = out.mBD.elbegin();
  const bool phases = sharedPhaseFlag != nullptr && *sharedPhaseFlag != 0;
  const bool addDirectly = spectrumKind == eAMPPHASE_REP || spectrumKind == eAMPFREQ_REP;
  for (int k = 0; k < pairs; ++k) {
    const float m = tpl[2 * k];
    const float amp = a[2 * k];
    const float pha = a[2 * k + 1];
    // A set gain of 0 silences the bin, while the unset mark passes it. With phases added
    // directly, (0.8, 1.0) under the pair (0.5, 0.25) becomes (0.4, 1.25).
    if (m >= 0.0f) {
      o[2 * k] = m * amp;
      o[2 * k + 1] = (phases && addDirectly) ? pha + tpl[2 * k + 1] : pha;
    } else {
      o[2 * k] = amp;
      o[2 * k + 1] = pha;
    }
  }
  // Values beyond the template (none when the sizes agree) pass unchanged.
  for (int i = 2 * pairs; i < in.mBD.size(); ++i) o[i] = a[i];
  if (phases && !addDirectly) {
    for (int k = 0; k < pairs; ++k) {
      o[2 * k + 1] = wrapPhaseFloat(o[2 * k + 1] + tpl[2 * k + 1]);
    }
  }
  if (spectrumKind == eAMPFREQ_REP || spectrumKind == eAMPFREQPHASE_REP) {
    out.mFre.swap(in.mFre);
    // A template phase that changes between frames shifts the frequency by change × sampleRate /
    // (step × 2π): 0.1 rad over 256 samples at 44100 Hz is about 2.74 Hz.
    const double factor = frameStep != 0.0 ? sampleRate / (frameStep * 6.283185307179586) : 0.0;
    // On the first frame, or after a change of size, there is no earlier phase to compare, so the
    // current one is only stored.
    const bool first = prevTemplatePhase.size() != pairs;
    if (!first && out.mFre.size() > 0) {
      const int n = std::min(pairs, out.mFre.size());
      for (int k = 0; k < n; ++k) {
        out.mFre[k] += static_cast<float>((tpl[2 * k + 1] - prevTemplatePhase[k]) * factor);
      }
    }
    if (first) prevTemplatePhase.resize(pairs);
    for (int k = 0; k < pairs; ++k) prevTemplatePhase[k] = tpl[2 * k + 1];
  }
  // Comes after the phases are saved above, as it clears them.
  for (int k = 0; k < pairs; ++k) {
    tpl[2 * k] = -1.0f;
    tpl[2 * k + 1] = 0.0f;
  }
}

void AR_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-arma:moduletype"));
  Module_Filtre_Mode::printInfo();
}

DataFrame* AR_Filtre::connect(DataFrame* in) {
  return Module_Filtre_Mode::connect(in);
}

Module* new_filtre_ar(FilterRequest* request, std::vector<float>* sharedTemplate,
                      std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                      bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  try {
    const char* name = request != nullptr ? request->parameter.c_str() : nullptr;
    auto* f = new AR_Filtre(name, sharedTemplate, sharedPhaseFlag, apply, combine, mayGoBack,
                            handle, true, false, channel, inputIndex, 516);
    f->mName = "ar filter module";
    // The AR filter reads no parameter frames: its file is never stepped through.
    f->useParamFrames = false;
    return f;
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-arma:allocerror"));
  }
}

}  // namespace trv_2_99_115
