// The verbose report of an Fft analysis: every setting in effect for the channel, one line per
// setting under its message key.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/peak_processor.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/brkpoint.h"
#include "engine/util/error_function.h"

namespace trv_2_99_115 {

namespace {

const char* onOff(bool on) {
  return getMessage(on ? "general:on" : "general:off");
}

// The message text is passed as an argument of "%s" and not as the format itself, so a percent
// sign in the text prints as it is.
void line(const char* key) {
  printParameter("%s", getMessage(key));
}

// How a time-varying setting is printed when its handler is not valid.
enum class Unset { kZero, kRange, kNothing, kOffText };

// A time-varying setting under `key` (value at time 0) or `key`2 (least and greatest value).
void printVarying(const char* key, ParameterHandler& handler, const P_handle& h, Unset unset) {
  // The range line has its own message key, formed by appending "2": "zuzoror-fft:trampfac"
  // becomes "zuzoror-fft:trampfac2".
  const std::string key2 = std::string(key) + "2";
  // At most one break point and no slot means that the value at time 0 holds throughout. A handler
  // that is not valid can also pass this test, which is why validity is tested separately below.
  const bool constant = handler.numBreakPoints() <= 1 && handler.rtSlot() < 0;
  if (handler.isValid() && constant) {
    printParameter(getMessage(key), static_cast<double>(handler.getValue(0.0, h.rtParams)));
    return;
  }
  // The unset cases are settled before any value is read. Three of them print or skip and return;
  // kRange leaves the switch and goes on to the range code, so its line shows what the handler
  // holds although it is not valid.
  if (!handler.isValid()) {
    switch (unset) {
      case Unset::kZero:
        printParameter(getMessage(key), 0.0);
        return;
      case Unset::kNothing:
        return;
      case Unset::kOffText:
        printParameter(getMessage((std::string(key) + "_str").c_str()), getMessage("general:off"));
        return;
      case Unset::kRange:
        break;
    }
  }
  double lo, hi;
  // Break points take precedence over a slot, so a handler with both reports the span of its break
  // points. The test for more than zero matters because min_element on an empty range returns the
  // end pointer, which must not be read.
  if (handler.numBreakPoints() > 0) {
    const float* v = handler.breakPointValues();
    lo = *std::min_element(v, v + handler.numBreakPoints());
    hi = *std::max_element(v, v + handler.numBreakPoints());
  } else if (handler.rtSlot() < 0) {
    // Reached just for an unset handler printed as kRange, since a valid constant has returned
    // above. The same number is then printed as least and greatest value.
    lo = hi = handler.constant();
  } else {
    // With a slot and no break points there is no list of values to search, so the printed range
    // is unbounded on both sides.
    lo = -std::numeric_limits<double>::infinity();
    hi = std::numeric_limits<double>::infinity();
  }
  printParameter(getMessage(key2.c_str()), lo, hi);
}

}  // namespace

// Prints the true envelope settings and, in passing, brings the estimator up to date: the cepstral
// sizes are worked out here, stored in it, and applied through setOrder. It is therefore not a
// read-only report. The estimator and the module must exist; print_params tests the estimator
// before it calls this.
void Fft::printTrueEnvParams() {
  TrueEnvEstimator& e = *mTrueEnv;
  const unsigned flags = e.mFlags;
  // The argument is a bit number and not a mask: bit(3) tests the value 8 in the flags.
  const auto bit = [flags](int b) { return onOff((flags & (1u << b)) != 0); };
  printParameter(getMessage("zuzoror-fft:tenv_cepwin"),
                 getMessage(e.mCepWinType == 3    ? "window:hamming"
                            : e.mCepWinType == 16 ? "window:nuttall4_30"
                                                  : "window:rectangular"));
  printParameter(getMessage("zuzoror-fft:tenv_mellog"), bit(1));
  printParameter(getMessage("zuzoror-fft:tenv_noctrl"), bit(3));
  printParameter(getMessage("zuzoror-fft:tenv_presmooth"), bit(9));
  if ((flags & TrueEnvEstimator::kPreSmoothing) != 0) {
    printParameter(getMessage("zuzoror-fft:tenv_presmooth_fac"), e.mPresmoothFactor);
  }
  printParameter(getMessage("zuzoror-fft:tenv_nofast"), bit(4));
  printParameter(getMessage("zuzoror-fft:tenv_meanampunvoiced"), bit(8));
  printParameter(getMessage("zuzoror-fft:tenv_ctrlsqrt"), bit(6));
  // Phases count as kept when three things hold together: the estimator flag, an envelope
  // processor, and that processor's own phase switch. The pointer is tested before it is used.
  printParameter(getMessage("zuzoror-fft:tenv_keepphas"),
                 onOff((flags & TrueEnvEstimator::kKeepPhases) != 0 && mEnvProc != nullptr &&
                       mEnvProc->mTrueEnvPhase));
  printParameter(getMessage("zuzoror-trueenv:diff"), static_cast<double>(mTEnvDiff));
  const char* varKind = mTEnvOrderVarIsF0 ? "f0max" : "order";
  // A valid handler without a parameter string gets one made from its constant, so that the "%s"
  // lines below have something to show: a constant of 500 becomes "500.000". The string stays in
  // the member for later calls.
  if (mTEnvOrderVar.isValid() && mTEnvOrderVar.mParamString.empty()) {
    mTEnvOrderVar.mParamString =
        formatString("%.3f", static_cast<double>(mTEnvOrderVar.constant()));
  }
  // Four forms of the order line follow from two choices: automatic or not, and given by the
  // handler or by the fixed mTEnvOrder. The scale factor is printed for the automatic forms alone.
  if (mTEnvOrderAuto) {
    if (mTEnvOrderVar.isValid()) {
      printParameter(getMessage("zuzoror-fft:tenvorderautovar"), mTEnvOrderVar.mParamString.c_str(),
                     varKind);
    } else {
      printParameter(getMessage("zuzoror-fft:tenvorderauto"), mTEnvOrder, mTEnvF0Max);
    }
    printParameter(getMessage("zuzoror-fft:tenvorderautoscal"),
                   static_cast<double>(mTEnvOrderAutoScale));
  } else if (mTEnvOrderVar.isValid()) {
    printParameter(getMessage("zuzoror-fft:tenvordervar"), mTEnvOrderVar.mParamString.c_str(),
                   varKind);
  } else {
    printParameter(getMessage("zuzoror-fft:tenvorder"), mTEnvOrder, mTEnvF0Max);
  }

  // The sizes the estimation will use for this FFT size, order and window size.
  const int N = mFftSize;
  // The sizes are based on the fixed order even when the handler supplies the order of each frame;
  // the handler is not evaluated here.
  const int order = mTEnvOrder;
  const int h = N / 2;
  const bool warping = (flags & TrueEnvEstimator::kMelLogWarping) != 0;
  const bool windowed = e.mCepWinType != 0;
  double L0;
  if (!warping) {
    // The first coefficient is kept out of the scaling: order 40 with scale 2 gives 39 * 2 + 1 =
    // 79. Without a cepstral window the order is used as it is.
    L0 = windowed ? std::round((order - 1) * e.mOrderScale + 1) : order;
  } else {
    // Warping shortens the order by the factor m / h * (ln(h / m) + 1). With m equal to h the
    // factor is 1 and the unwarped formula comes back. With m at half of h it is about 0.847, so
    // order 41 without a window gives 40 * 0.847 + 1, rounded to 35.
    const double m = std::min(N * e.mWarpSettings[1], static_cast<double>(h));
    const double s = windowed ? e.mOrderScale : 1.0;
    L0 = std::round((order - 1) * s * m * (std::log(h / m) + 1) / h + 1);
  }
  // The largest window of the track is used, limited to the FFT size.
  const int windowSize = std::min(module->mHandle->maxWindowSize[module->mTrack], N);
  // The cepstral FFT has to hold twice the order, at most N, and at least half the window. With L0
  // = 79, N = 4096 and a window of 2000 the lower bound is max(158, 1000) = 1000, and the loop
  // below arrives at M = 1024.
  const double floorSize =
      std::max(std::min(2.0 * L0, static_cast<double>(N)), static_cast<double>(windowSize / 2));
  int M = 2;
  while (M < floorSize) M *= 2;
  // The order has to stay below half the cepstral size. The limit acts when 2 * L0 was cut to N:
  // L0 = 1500 with N = 2048 gives M = 2048 and L = 1023.
  const int L = static_cast<int>(std::min(L0, M / 2.0 - 1));
  // Compares the wanted set-up with the one the estimator was last built for: window type and
  // length, order, both FFT sizes and flags. A rectangular window is represented by an empty
  // mCepWindow, any other by L + 1 values.
  const bool unchanged = ((e.mCepWinType == 0 && e.mCepWindow.size() == 0) ||
                          (e.mCepWinType == e.mBuiltWinType && e.mCepWindow.size() == L + 1)) &&
                         L == e.mOrder && N == e.mSpecFftSize && M == e.mCepFftSize &&
                         e.mFlags == e.mBuiltFlags;
  // Stored in both cases, because the window size takes no part in the comparison above.
  e.mAnalysisWindowSize = windowSize;
  if (!unchanged) {
    e.mSpecFftSize = N;
    e.mCepFftSize = M;
    e.mOrder = L;
    // setOrder receives the unscaled order, not L, and is called after the new sizes are in place.
    // An order below 1 leaves the estimator's window as it was.
    if (order >= 1) e.setOrder(order);
  }
  // Read back from the estimator and not from M, so the line shows the size in force after
  // setOrder.
  printParameter(getMessage("zuzoror-fft:trueenvfft"), e.mCepFftSize);
}

// Writes the report section by section, skipping settings that have no effect in the present
// configuration. Track, window sizes and sample rate come from the host module, the rest from this
// analysis and its processors. It also fills empty parameter strings and may rebuild the true
// envelope estimator, so it must not run at the same time as the analysis of the same channel.
void Fft::print_params(Module_Zuzororur* host) {
  P_handle& h = *host->mHandle;
  const int track = host->mTrack;
  const double W = h.maxWindowSize[track];
  const double R = mSpecDef;
  // The width of the window's main lobe: bin spacing times lobe width in bins. A spacing of 10
  // with 4 bins gives 40. It serves below as the bandwidth of several settings.
  const float RB = mSpecDef * mMainLobeBins;
  const bool transposing = h.reader.transpositionGiven && mTranspMode != 0;

  // Header and spectrum.
  printMessage("\n%s\n",
               getMessage(mIsTEnv ? "zuzoror-fft:moduletype_tenv" : "zuzoror-fft:moduletype"));
  const std::vector<SWindow>& windows = h.windows[track];
  // The last window of the track names the type; a track without windows prints an empty name.
  printParameter(getMessage("window:windowtype"), windows.empty() ? "" : windows.back().name);
  printParameter(getMessage("zuzoror-fft:fftsize"), mFftSize);
  printParameter(getMessage("zuzoror-fft:nchans"), mFftSize / 2 + 1);
  printParameter(getMessage("zuzoror-fft:specdef"), R);
  printParameter(getMessage("zuzoror-fft:specres"), static_cast<double>(RB));
  if (transposing) {
    printTranspositionMode(mTranspMode, h.bpfSet);
    printParameter(getMessage("zuzoror-fft:vu_peaksl_num_slopes"), mVuPeakSlNumSlopes);
    printParameter(getMessage("zuzoror-fft:vu_peaksl_max_slope"), mVuPeakSlMaxSlope);
  }
  // Preserving takes precedence over detecting, so with both switched on the line names the
  // preserving mode.
  printParameter(getMessage("zuzoror-fft:transientmode"),
                 getMessage(mPreserveTrans ? "zuzoror-fft:preservetrans"
                            : mDetectTrans ? "zuzoror-fft:detecttrans"
                                           : "general:off"));

  // Transient detection.
  if (mDetectTrans) {
    line("zuzoror-fft:trpars");
    printParameter(getMessage("zuzoror-fft:trbandent"), static_cast<double>(mTrBandEnt),
                   static_cast<double>(mTrBandEnt * RB));
    printParameter(getMessage("zuzoror-fft:bandwsing"), static_cast<double>(RB));
    printParameter(getMessage("zuzoror-fft:histnumbands"), mHistNumBands);
    const float root = std::sqrt(mTdConfThreshSq);
    // The threshold is stored squared. The first number is the two-sided tail probability of a
    // normal variable beyond the root, the second is the root itself: a stored 4 gives the root 2
    // and 1 - erf(1.414), about 0.046.
    printParameter(getMessage("zuzoror-fft:trconfidence"),
                   static_cast<double>(1.0f - erf(root * 0.70710677f)),
                   std::sqrt(static_cast<double>(mTdConfThreshSq)));
    printParameter(getMessage("zuzoror-fft:trthreshfac"), static_cast<double>(mTrThreshFac));
    printParameter(getMessage("zuzoror-fft:trevalstrength"), mTrEvalStrength);
    // Band limits are kept in bins and printed after multiplication by the bin spacing. An upper
    // limit that does not exceed the lower one stands for the whole band, so half the sample rate
    // is printed: 22050 at 44100.
    printParameter(getMessage("zuzoror-fft:tdbandlimits"), mTdBandLow * R,
                   mTdBandHigh > mTdBandLow ? mTdBandHigh * R : host->sampleRate * 0.5);
    printParameter(getMessage("zuzoror-fft:minmaxfactor"), static_cast<double>(mMinMaxFactor));
    printVarying("zuzoror-fft:tdminamplevel", mTdMinAmpLevel, h, Unset::kZero);
    printVarying("zuzoror-fft:tdminrellev", mTdMinRelLev, h, Unset::kZero);
    printParameter(getMessage("zuzoror-fft:tdminoffset"), static_cast<double>(mTdMinOffset));
    // The keep time matters only beside a minimum criterion, so it is printed when it is not
    // negative and at least one of the offset, the relative level or the amplitude level is set.
    if (mTdMaxKeepTime >= 0.0 &&
        (mTdMinOffset > 0.0f || mTdMinRelLev.isValid() || mTdMinAmpLevel.isValid())) {
      printParameter(getMessage("zuzoror-fft:tdmaxkeeptime"), mTdMaxKeepTime);
    }
    printParameter(getMessage("zuzoror-fft:tdevalexp"), static_cast<double>(mTdEvalExp));
    // These three times are kept as multiples of the largest window: a factor of 3.5 with a window
    // of 2000 samples prints 7000.
    printParameter(getMessage("zuzoror-fft:avtranstime"), W * mTrAvTransTime);
    printParameter(getMessage("zuzoror-fft:acttime"), W * mTrActTime);
    printParameter(getMessage("zuzoror-fft:histtime"), W * mTrHistTime);
    printParameter(getMessage("zuzoror-fft:harmtrbands"), onOff(mHarmTrBands != 0));
    if (mHarmTrNumParts != 0) {
      printParameter(getMessage("zuzoror-fft:harmcovercrit"),
                     mHarmCoverCrit != 0 ? "energy coverage" : "bin coverage");
      printParameter(getMessage("zuzoror-fft:harmtrbands_numparts"), mHarmTrNumParts);
      printParameter(getMessage("zuzoror-fft:harmtrbands_bw"), static_cast<double>(RB));
      printParameter(getMessage("zuzoror-fft:harmtrthreshfac"),
                     static_cast<double>(mHarmTrThreshFac));
      printParameter(getMessage("zuzoror-fft:harmtrcoverlimit"),
                     static_cast<double>(mHarmTrCoverLimit));
    }
    if (mPreserveTrans && mPeakProc != nullptr) {
      printVarying("zuzoror-fft:trampfac", mPeakProc->mTrAmpFac, h, Unset::kRange);
      // The validity of mTrRelax decides for both lines. mTrRelaxTo may itself be unset and then
      // still prints its range.
      if (mPeakProc->mTrRelax.isValid()) {
        printVarying("zuzoror-fft:trrelax", mPeakProc->mTrRelax, h, Unset::kNothing);
        printVarying("zuzoror-fft:trrelaxto", mPeakProc->mTrRelaxTo, h, Unset::kRange);
      }
    }
    if (mPreserveTrans && mTrClickLen > 0.0f) {
      printParameter(getMessage("zuzoror-fft:trclicklen"), static_cast<double>(mTrClickLen));
    }
    printParameter("detection algorithm : %d \n", mTdAlgorithm);
  }

  // Inter-channel phase synchronisation.
  if (h.numChannels > 1) {
    // A frequency of zero or less means that the synchronisation is off; there is no separate
    // switch.
    printParameter(getMessage("zuzoror-fft:icps_state"), onOff(mIcpsFreq > 0.0));
    if (mIcpsFreq > 0.0) {
      printParameter(getMessage("zuzoror-fft:icps_freq"), mIcpsFreq);
      std::string list;
      // Only the first entry goes without a comma, so channels 0, 1 and 2 give " 0, 1, 2".
      for (int i = 0; i < mIcpsChannels.size(); ++i) {
        list += formatString(i == 0 ? " %d" : ", %d", mIcpsChannels[i]);
      }
      printParameter(getMessage("zuzoror-fft:icps_chan"), list.c_str());
    }
  }

  // Voiced/unvoiced mixing.
  if (mVuSinMix.isValid()) {
    printVarying("zuzoror-fft:vu_sinmix", mVuSinMix, h, Unset::kNothing);
    printVarying("zuzoror-fft:vu_noimix", mVuNoiMix, h, Unset::kRange);
    printParameter(getMessage("zuzoror-fft:vu_mix_below_vuf"), onOff(mVuMixBelowVuf));
    char buffer[100];
    std::snprintf(buffer, sizeof buffer, "(n=%.2f)", static_cast<double>(mVuMixBelowNF0));
    // Zero and NaN both mean off. NaN needs its own test, since it compares as different from
    // zero.
    const bool below = mVuMixBelowNF0 != 0.0f && !std::isnan(mVuMixBelowNF0);
    printParameter(getMessage("zuzoror-fft:vu_mix_below_nf0"), onOff(below), below ? buffer : "");
    printParameter(getMessage("zuzoror-fft:vu_mix_use_residual"), onOff(mVuMixUseResidual));
    if (mVuMixUseResidual) {
      // The same two values were already printed in the spectrum section if the analysis
      // transposes.
      printParameter(getMessage("zuzoror-fft:vu_peaksl_num_slopes"), mVuPeakSlNumSlopes);
      printParameter(getMessage("zuzoror-fft:vu_peaksl_max_slope"), mVuPeakSlMaxSlope);
    }
  }

  // Voicing analysis.
  printParameter(getMessage("zuzoror-fft:vufon_off"), onOff(mVufOn));
  // Mixing, a forced mRndForce or either of the two outputs also needs the voicing settings, so
  // the details can follow a line that says off.
  if (mVufOn || mVuSinMix.isValid() || mRndForce || mOutputVoicing || mOutputVuf) {
    printVarying("zuzoror-fft:vu_noiserrlev", mVuNoiseErrLev, h, Unset::kRange);
    printVarying("zuzoror-fft:vu_noiserrlev_fade", mVuNoiseErrLevFade, h, Unset::kRange);
    printVarying("zuzoror-fft:vu_lowsinparlim", mVuLowSinParLim, h, Unset::kOffText);
    printVarying("zuzoror-fft:vu_sinpartforce", mVuSinPartForce, h, Unset::kOffText);
    printParameter(getMessage("zuzoror-fft:vu_nband"), static_cast<double>(mVuNBand));
    // This default stands when no file is named, or when its stream is missing or empty. The sign
    // selects the line below: zero or more prints as off, a negative value prints as a number.
    double smooth = -4.0;
    if (!h.input[0].vufFile.empty()) {
      // The stream of the analysis channel, once the input has loaded the file.
      MBPF& bpf = h.vufBpf[track];
      // Each test guards the access after it: the channel must lie within the row table, the row
      // within the values, and the row must not be empty. The negative cases are excluded first,
      // because the cast would turn them into huge indices.
      if (mChannel >= 0 && static_cast<std::size_t>(mChannel) < bpf.mRowIndex.size()) {
        const int row = bpf.mRowIndex[static_cast<std::size_t>(mChannel)];
        if (row >= 0 && static_cast<std::size_t>(row) < bpf.mValues.size() &&
            !bpf.mValues[static_cast<std::size_t>(row)].empty()) {
          smooth = bpf.getValue(row, 0.0);
        }
      }
    }
    if (smooth >= 0.0) {
      printParameter(getMessage("zuzoror-fft:vu_smooth"), getMessage("general:off"));
    } else {
      printParameter(getMessage("zuzoror-fft:vu_smoothf"), smooth);
    }
    printParameter(getMessage("zuzoror-fft:vu_rth"), static_cast<double>(mVuRth));
    printParameter(getMessage("zuzoror-fft:vu_rthpars"), static_cast<double>(mVuRthPar1),
                   static_cast<double>(mVuRthPar2));
    static const char* const kDemod[] = {"general:off", "zuzoror-fft:freq_demod",
                                         "zuzoror-fft:amp_demod", "zuzoror-fft:all_demod"};
    // The table has four entries, so a mode outside 0 to 3 prints no line.
    if (mVuDemod >= 0 && mVuDemod <= 3) {
      printParameter(getMessage("zuzoror-fft:vu_demod"), getMessage(kDemod[mVuDemod]));
    }
    if (mVufOn && mEnvProc != nullptr) {
      printParameter(getMessage("zuzoror-fft:voi_rescalefac"),
                     static_cast<double>(mEnvProc->mVoiRescaleFac));
      printParameter(getMessage("zuzoror-fft:voi_rescalefacthresh"),
                     static_cast<double>(mEnvProc->mVoiRescaleFacThresh));
    }
  }

  // Envelope and data type.
  const bool keep = h.reader.keepEnvelope;
  printParameter(getMessage("zuzoror-fft:keepenv"), onOff(keep));
  // Envelope settings matter if the envelope is kept, transformed or output. Any one of the three
  // is enough to print them.
  const bool active =
      keep || (mEnvProc != nullptr && mEnvProc->transformsEnvelopes()) || mOutputEnv;
  if (active) {
    if (mEnvProc != nullptr && mEnvProc->mUseGlottalModel && mPeakProc != nullptr) {
      printParameter(getMessage("zuzoror-fft:peakreplacelim"),
                     static_cast<double>(mPeakProc->mPeakReplaceLim));
    }
    // printTrueEnvParams uses mTrueEnv without testing it, so the test belongs here. Without a
    // true envelope the LPC order is printed instead.
    if (mEnvProc != nullptr && mEnvProc->mTrueEnvelope && mTrueEnv != nullptr) {
      printTrueEnvParams();
    } else {
      // As for the true envelope order, an empty string is filled from the constant, here without
      // decimals: 24 becomes "24".
      if (mLpcOrder.isValid() && mLpcOrder.mParamString.empty()) {
        mLpcOrder.mParamString = formatString("%.0f", static_cast<double>(mLpcOrder.constant()));
      }
      printParameter(getMessage("zuzoror-fft:lpcorder"),
                     mLpcOrder.isValid() ? mLpcOrder.mParamString.c_str() : "off");
    }
    if (mEnvProc != nullptr) mEnvProc->printParams();
  }
  printParameter(getMessage("zuzoror-fft:analdatatype"), getAnalDataTypeName(dataCode));
}

}  // namespace trv_2_99_115
