// The pitched-percussion f0 analysis: factory, option string, connection, printout and reset.
// The per-pass run and the estimation are in zuzoror-f0p_estimate.cpp.
#include "engine/analysis/zuzoror-f0p.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/zuzoror-f0.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

analyseurf0p::analyseurf0p(Module_Zuzororur* host, int channel) : Fft(host, channel) {
  // Three points of a triangle: 1 in the middle, falling to 0 at both ends.
  mTriangle.resize(3);
  mTriangle[0] = 0.0f;
  mTriangle[1] = 1.0f;
  mTriangle[2] = 0.0f;
}

analyseurf0p::~analyseurf0p() {
  // The frame is taken from the host in fct_connect; before that the pointer is null and the
  // delete does nothing.
  delete mFftFrame;
  mFftFrame = nullptr;
}

// Both settings and handle must be valid: settings is dereferenced here, and init reads the
// options through the module's handle.
Module* new_f0p(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<analyseurf0p>(
      *settings, handle, channel, inputIndex, kF0pAnalysisModuleKind,
      {"new_f0p", "f0 pitched percussions analysis module", "run_f0p"});
}

// Turns the option string into fields, one token at a time, then hands over to Fft::init. An empty
// string keeps the defaults; a later token overwrites an earlier one, except p, which appends.
void analyseurf0p::init(AnalysisSettings& settings) {
  P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  const std::string& text = h.reader.f0AnalysisText;
  if (!text.empty()) {
    const std::vector<std::string> tokens = splitF0Options(text);
    // Text that is present but splits into no token is an error, not a request for the defaults.
    if (tokens.empty()) {
      throw ParameterError("analyseurf0p::init\n",
                           formatString(getMessage("zuzoror-f0:badparam"), text.c_str()), -1);
    }
    for (const std::string& token : tokens) {
      const char* k = token.c_str();
      auto starts = [&token](const char* prefix) {
        return token.compare(0, std::strlen(prefix), prefix) == 0;
      };
      if (k[0] == 'd' || k[0] == 'D') {
        mAnaDur = f0SettingNumber(text, token, k + 1);
      } else if (k[0] == 't' || k[0] == 'T') {
        // The order of the tests matters: two-letter options such as sn must come before their
        // one-letter form, or sn40 would be read as s with the value "n40".
        mF0Factor = static_cast<float>(f0SettingNumber(text, token, k + 1));
      } else if (starts("sn")) {
        mDynRange = f0SettingNumber(text, token, k + 2);
      } else if (k[0] == 's' || k[0] == 'S') {
        // s0 turns holding off and s1 turns it on.
        mHoldSteps = f0SettingWhole(text, token, k + 1) > 0;
      } else if (k[0] == 'b' || k[0] == 'B') {
        mRelBand = static_cast<float>(f0SettingNumber(text, token, k + 1));
      } else if (starts("cm")) {
        mMissComp = static_cast<float>(f0SettingNumber(text, token, k + 2));
      } else if (k[0] == 'p' || k[0] == 'P') {
        // p<position>[*<weight>]
        const char* star = std::strchr(k, '*');
        const std::string position =
            star != nullptr ? std::string(k + 1, star) : std::string(k + 1);
        // Positions and weights grow together, so index i means the same partial in both. Tokens
        // p1 and p2.7*0.5 give positions {1, 2.7} and weights {1, 0.5}.
        mPartPos.push_back(static_cast<float>(f0SettingNumber(text, token, position.c_str())));
        mPartWeight.push_back(
            star != nullptr ? static_cast<float>(f0SettingNumber(text, token, star + 1)) : 1.0f);
      } else if (starts("fm")) {
        // Case counts here: fm sets the lowest f0, fM the highest, and a capital F the separate
        // limit mFMax.
        mF0Min = static_cast<float>(f0SettingNumber(text, token, k + 2));
      } else if (starts("fM")) {
        mF0Max = static_cast<float>(f0SettingNumber(text, token, k + 2));
      } else if (k[0] == 'F') {
        mFMax = static_cast<float>(f0SettingNumber(text, token, k + 1));
      } else if (starts("off")) {
        mAnaOffset = f0SettingNumber(text, token, k + 3);
      } else {
        // An unknown option is only reported; parsing goes on with the next token.
        printMessage(getMessage("zuzoror-f0:unknownpar"), k);
      }
    }
  }
  // The window ends d seconds after the onset, 0 unless given: with no frame in it the estimate
  // of every onset is 0. The default stays; the run says what it gives.
  if (!(mAnaDur > 0.0) && mChannel == 0) printMessage(getMessage("zuzoror-f0p:nodur"), mAnaDur);
  // One partial position is a factor between the strongest peak and the f0.
  if (mPartPos.size() == 1) {
    // A lone position replaces any factor given with t, and its weight is dropped. The emptied
    // lists also exempt it from the lowest-f0 rule in fct_connect.
    mF0Factor = mPartPos[0];
    mPartPos.resize(0);
    mPartWeight.resize(0);
  }
  // Linear amplitudes and frequencies, with transient detection and preservation.
  (input == 0 ? h.reader.dataCode : h.reader.dataCode2) = kLinAmpFreq;
  h.reader.mlPreserveTransients[input] = true;
  Fft::init(settings);
}

void analyseurf0p::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  // The base class connects first and leaves its frame as the host's output. That frame becomes
  // mFftFrame, owned here, and a new one takes its place to carry the f0 rows.
  Fft::fct_connect(host, in);
  mFftFrame = host->mOutput;
  host->mOutput = nullptr;
  DataFrame* out = new_dataframe(0, 0, true);
  host->mOutput = out;
  out->mWriter = host;
  out->mCode = 0;
  out->fhead.sampleRate = mFftFrame->fhead.sampleRate;
  if (!out->fhead.hasExt) out->fhead.throwError("analyseurf0p::fct_connect", kNoExtendedHeaderInfo);
  out->fhead.extInfo.mInfo = kF0DataKind;
  const double nyquist = host->sampleRate / 2.0;
  const double lo = mF0Min;
  const double hi = mF0Max;
  // With partial positions the candidate grid needs a lowest f0 above 0.
  const bool gridless = mPartPos.size() > 0 && !(lo > 0.0);
  // The negated comparisons also refuse NaN. At a sample rate of 4000 the default maximum of 2000
  // equals the Nyquist frequency and is refused; a minimum of 0 passes only without partial
  // positions.
  if (!(lo >= 0.0) || !(lo < nyquist) || !(hi < nyquist) || !(hi > lo) || gridless) {
    refuseF0Range(*host, lo, hi);
  }
  // Keeps mFMax from lying below the f0 range: F1500 with fM2000 becomes 2000.
  if (mF0Max >= mFMax) mFMax = mF0Max;
  // Bins from 0 to Nyquist inclusive: an FFT size of 4096 gives 2049.
  const int n = mFftSize / 2 + 1;
  mLogAmpSum.reserve(n);
  mLevelWeight.reserve(n);
  mPeaks.reserve(n);
  mValleys.reserve(n + 1);
  mPartPeaks.reserve(n);
  mInterpOut.reserve(n);
}

void analyseurf0p::print_params(Module_Zuzororur* host) {
  Fft::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-f0p:moduletype"));
  printParameter(getMessage("zuzoror-f0:f0min"), static_cast<double>(mF0Min));
  printParameter(getMessage("zuzoror-f0:f0max"), static_cast<double>(mF0Max));
  printParameter(getMessage("zuzoror-f0:Fmax"), static_cast<double>(mFMax));
  printParameter(getMessage("zuzoror-f0p:relband"), static_cast<double>(mRelBand));
  for (int i = 0; i < mPartPos.size(); ++i) {
    printParameter(getMessage("zuzoror-f0p:partpos"), i, static_cast<double>(mPartPos[i]));
  }
}

void analyseurf0p::reset() {
  // The sum keeps its size and is zeroed together with its frame count, since the average needs
  // both to cover the same frames.
  std::fill(mLogAmpSum.data(), mLogAmpSum.data() + mLogAmpSum.size(), 0.0f);
  mFrameCount = 0;
  mOnsetTime = kNoOnsetPending;
  Fft::reset();
}

double analyseurf0p::sampleRate() const {
  return module->sampleRate;
}

}  // namespace trv_2_99_115
