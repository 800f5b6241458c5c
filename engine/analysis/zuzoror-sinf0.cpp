// The f0-from-sinusoids method: an f0 output frame whose extended header carries the f0 that the
// short-time analysis left in each analysis frame.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/zuzoror-f0.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

SinusoidalF0::SinusoidalF0(Module_Zuzororur* host, int channel) : Fft(host, channel) {}

SinusoidalF0::~SinusoidalF0() {
  delete mFftOut;
}

Module* new_SinF0(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<SinusoidalF0>(
      *settings, handle, channel, inputIndex, kF0AnalysisModuleKind,
      {"new_SinF0", "f0 from sinusoids analysis module", "run_sinf0"});
}

// Reads the optional f0 limits, then sets up the base analysis and checks them. An empty text
// leaves the limits as they were, while a text that yields no keys is an error.
void SinusoidalF0::init(AnalysisSettings& settings) {
  const std::string& text = module->mHandle->reader.f0AnalysisText;
  if (!text.empty()) {
    const std::vector<std::string> keys = splitF0Options(text);
    if (keys.empty()) {
      throw ParameterError("analyseurf0::init\n",
                           formatString(getMessage("zuzoror-f0:badparam"), text.c_str()), -1);
    }
    for (const std::string& key : keys) {
      const char* k = key.c_str();
      // The prefix is case-sensitive and selects the limit; the rest is its number. "fm50" sets
      // mF0Min from "50", "fM" sets mF0Max and "F" sets mFMax. An unknown key is reported and the
      // loop goes on.
      if (k[0] == 'F') {
        mFMax = f0SettingNumber(text, key, k + 1);
      } else if (key.compare(0, 2, "fm") == 0) {
        mF0Min = f0SettingNumber(text, key, k + 2);
      } else if (key.compare(0, 2, "fM") == 0) {
        mF0Max = f0SettingNumber(text, key, k + 2);
      } else {
        printMessage(getMessage("zuzoror-f0:unknownpar"), k);
      }
    }
  }
  initLinearAmpPhaseWithoutTransients(settings);
  // Written as negated comparisons so that a NaN is caught as well as zero and negative values.
  if (!(mF0Min > 0.0) || !(mF0Max > 0.0) || !(mFMax > 0.0)) {
    fatalMessage(getMessage("zuzoror-f0:f0paramerror"), mF0Max, mF0Min, mFMax);
  }
  // Equal limits are refused too. mF0Max above mFMax passes here, since fct_connect lowers it.
  if (!(mF0Min < mFMax)) fatalMessage(getMessage("zuzoror-f0:fmaxtoosmall"), mFMax);
  if (!(mF0Min < mF0Max)) fatalMessage(getMessage("zuzoror-f0:f0maxtoosmall"), mF0Max);
}

void SinusoidalF0::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  Fft::fct_connect(host, in);
  // The base has just built its analysis frame as the host's output. This object takes ownership
  // of it, and the host gets a frame without values whose result travels in the extended header.
  mFftOut = static_cast<AnaFrame*>(host->mOutput);
  host->mOutput = nullptr;
  DataFrame* out = new_dataframe(0, 0, true);
  host->mOutput = out;
  out->mWriter = host;
  out->mCode = 0;
  out->fhead.sampleRate = mFftOut->fhead.sampleRate;
  if (!out->fhead.hasExt) out->fhead.throwError("SinusoidalF0::fct_connect", kNoExtendedHeaderInfo);
  out->fhead.extInfo.mInfo = kF0DataKind;
  const double half = host->sampleRate / 2.0;
  // Both f0 limits must lie strictly below half the sample rate, which is first known here.
  if (!(mF0Min < half) || !(mF0Max < half) || mF0Max < mF0Min) {
    refuseF0Range(*host, mF0Min, mF0Max);
  }
  // mFMax is cut first because it then bounds mF0Max. At 44100 Hz an mFMax of 30000 becomes 22050;
  // with mFMax 3000, an mF0Max of 4000 becomes 3000.
  if (mFMax >= half) mFMax = half;
  if (mFMax < mF0Max) mF0Max = mFMax;
}

int SinusoidalF0::run_analysis(DataFrame* in, DataFrame* outFrame) {
  DataFrame& out = *outFrame;
  // The base analysis works on mFftOut, so that frame must first receive the header of the current
  // output frame.
  static_cast<FrameHeader&>(mFftOut->fhead) = out.fhead;
  if (mFftOut->fhead.hasExt) mFftOut->fhead.extInfo = out.fhead.extInfo;
  if (!out.fhead.hasExt)
    out.fhead.throwError("SinusoidalF0::run_analysis::out", kNoExtendedHeaderInfo);
  out.fhead.extInfo.mSpecInfo.resize(0);
  out.fhead.extInfo.mInfo = kF0DataKind;
  const int r = Fft::run_analysis(in, mFftOut);
  // The f0 is taken over for results 1 and 3 only; with other results the output keeps the mF0 it
  // came with.
  if (r == 1 || r == 3) {
    if (!mFftOut->fhead.hasExt) {
      mFftOut->fhead.throwError("SinusoidalF0::run_analysis::fftout", kNoExtendedHeaderInfo);
    }
    out.fhead.extInfo.mF0 = mFftOut->fhead.extInfo.mF0;
  }
  return r;
}

// Prints the members themselves, so after fct_connect the limits appear as cut there.
void SinusoidalF0::print_params(Module_Zuzororur* host) {
  Fft::print_params(host);
  printMessage("\n%s\n", getMessage("sinusoidal-f0:moduletype"));
  printParameter(getMessage("zuzoror-f0:f0min"), mF0Min);
  printParameter(getMessage("zuzoror-f0:f0max"), mF0Max);
  printParameter(getMessage("zuzoror-f0:Fmax"), mFMax);
}

void SinusoidalF0::reset() {
  Fft::reset();
}

}  // namespace trv_2_99_115
