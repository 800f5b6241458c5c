#include "engine/io/canal_num_num.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "engine/core/break_point_set.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/bpf_pair_extrema.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {

constexpr double kEps51 = 4.440892098500626e-16;

// The header of the first input's frames that this input follows: the channel it was built
// for, or, once that channel has ended, the first later channel it also serves that still runs
// (a mix list may make that one longer). The followed one when none runs: the first input has
// ended for this input.
const FrameHeader* runningFollowedHeader(const Module& input) {
  const FrameHeader* followed = input.mFollowedHeader;
  if (followed == nullptr || followed->origTimes.size() > 0) return followed;
  for (const FrameHeader* served : input.mServedHeaders) {
    if (served != nullptr && served->origTimes.size() > 0) return served;
  }
  return followed;
}

}  // namespace

Canal_Num_Num::Canal_Num_Num(P_handle* handle, InputSettings* params, int channel, int track)
    : Module_Canal_sndio(handle, params, channel, track, 1) {
  mName = "module icanal num-num";
  mAtParamChange = false;
  mIncrement = mExactHop;  // the step in samples the sound-file part settled
  mOutput->mWriterKind = mKind;
  const bool windows = mAnaWindows && !mPassThrough;
  if (!windows) mWindowSize = 0;
  const int w = mWindowSize;
  if (!mNoCenterShift && ((mCenterFirst && mAnaWindows) || mPassThrough)) {
    mExactPos = static_cast<double>(mStartSample);
    mReadPos = roundEven(mExactPos) + (windows ? 0.5 * ((w + 1) % 2) : 0.0);
  } else if (windows) {
    mReadPos = static_cast<double>(mStartSample) + (w - 1) * 0.5;
    mExactPos = mReadPos - 0.5 * ((w + 1) % 2);
  } else {
    mReadPos = mExactPos = static_cast<double>(mStartSample);
  }
}

std::int64_t Canal_Num_Num::wholeEnd() const {
  const std::int64_t length = wholeLength();
  if (length == kNoSample || mStartSample == kNoSample) return mEndSample;
  return std::max(mEndSample, mStartSample + length);
}

int Canal_Num_Num::commonEnding(double* hop) {
  double r = static_cast<double>(std::llrint(mExactPos + mExactHop));
  if (mAnaWindows && !mPassThrough) r += 0.5 * ((mWindowSize + 1) % 2);
  *hop = r - mReadPos;
  return 0;
}

int Canal_Num_Num::get_depl(double* hop) {
  const double t = mExactPos / mSampleRate;
  // Passed break points are dropped by one module per input: the last channel's, or the
  // processed one's when the other channels are kept.
  const bool dropPast =
      mKeepMulti ? !mPassThrough
                 : mHandle != nullptr && mChannel + 1 == std::max(1, mHandle->numChannels);
  const int n = std::max(1, static_cast<int>(mSubSegments));
  if (mFirstFrame) {
    planFirstFrame(t);
    if (mModulation && !mCenterFirst) {
      Modulator& pitch = mModulation->pitch;
      Modulator& env = mModulation->envelope;
      if (pitch.countdown <= 0.0) updateRandomModulation(pitch, mModulation->random);
      if (env.countdown <= 0.0) updateRandomModulation(env, mModulation->random);
      mSegTransp[0] *= pitch.factor;
      mSegTranspKe[0] *= env.factor;
      const double d = std::fabs(t - mStartTime) * mSegPcStretch[0];
      if (d > 0.0) {
        double p = 0.0;
        if (pitch.rate != 0.0) {
          pitch.phase += pitch.rate * d;
          pitch.phase -= kTwoPi * std::nearbyint(pitch.phase / kTwoPi);
          if (pitch.redrawPeriod > 0.0) pitch.countdown -= d;
          p = pitch.depth * std::sin(pitch.phase);
        }
        pitch.factor = std::pow(2.0, p * kCents);
        double e = 0.0;
        if (env.rate != 0.0) {
          env.phase += env.rate * d;
          env.phase -= kTwoPi * std::nearbyint(env.phase / kTwoPi);
          if (env.redrawPeriod > 0.0) env.countdown -= d;
          e = env.depth * std::sin(env.phase);
        }
        env.factor = std::pow(2.0, (p - e) * kCents);
      }
      mSegTransp[1] *= pitch.factor;
      mSegTranspKe[1] *= env.factor;
    }
    const double a = 2.0 / (mSegTransp[0] + mSegTransp[mSegTransp.size() - 1]);
    const int mode = transpositionMode();
    const double nearOne = static_cast<double>(1.0f - FLT_EPSILON);
    if (mode == 0 || (mode != 2 && a > nearOne)) {
      for (int i = 0; i < mSegPcStretch.size(); ++i) mSegPcStretch[i] /= a;
    }
    for (int i = 0; i < mSegTransp.size(); ++i) mSegTransp[i] *= mSegTranspNc[i];
    mSegTimes.resize(2);
    mSegTimes[0] = mSampleRate * mStartTime;
    mSegTimes[1] = mCenterFirst ? mSampleRate * mStartTime : mExactPos;
    *hop = 0.0;
    mExactHop = 0.0;
    if (mSyncPc) {
      mParamChangeTime = next_param_change(t, dropPast);
      mAtParamChange = std::fabs(mParamChangeTime - t) <= t * kEps52;
    }
    if (mAutoIncrement && mTrack != 0 && mHandle != nullptr) {
      std::vector<Module_Canal*>& first = inputSiblings(mHandle, 0);
      if (!first.empty() && first.front() != nullptr) mCheckSegEnd = false;
    }
    return 0;
  }

  if (!mAutoIncrement) {
    mExactHop = mIncrement;
    mSegTimes.resize(0);
    for (int k = 0; k <= n; ++k) mSegTimes.push_back(mExactPos + k * mExactHop / n);
    update_segment_factors();
    return commonEnding(hop);
  }

  auto ownSegment = [&](Module_Canal* other, bool strict) {
    if (mSyncPc) {
      const double ts = mAtParamChange ? mParamChangeTime * (1.0 + kEps52) : t;
      const double r = next_param_change(ts, dropPast);
      adapt_segdisplacement(other, ts, 1, r);
      const double lastPos = mSegTimes[mSegTimes.size() - 1];
      mExactHop = lastPos - mExactPos;
      const double gap = std::fabs(r - lastPos / mSampleRate);
      mAtParamChange = strict ? gap < r * kEps51 : gap <= r * kEps52;
      mParamChangeTime = r;
    } else {
      adapt_segdisplacement(other, t, 1, kNoTime);
    }
  };

  if (mTrack == 0) {
    Module_Canal* other = nullptr;
    if (mHandle != nullptr) {
      std::vector<Module_Canal*>& second = inputSiblings(mHandle, 1);
      if (!second.empty()) other = second.front();
    }
    ownSegment(other, true);
    return commonEnding(hop);
  }

  Module_Canal* master = nullptr;
  if (mHandle != nullptr) {
    std::vector<Module_Canal*>& first = inputSiblings(mHandle, 0);
    if (!first.empty()) master = first.front();
  }
  const FrameHeader* shared = runningFollowedHeader(*this);
  // An input that follows the first one has no end of its own. Once the first input has
  // delivered its end (its shared header then holds no times), no later frame of this input can
  // be mixed: it ends too, so that an analysis that waits for frames ahead (the transient
  // detection) is not starved of them while the first input's analysis drains.
  if (!mCheckSegEnd && master != nullptr && shared != nullptr && shared->origTimes.size() == 0) {
    return kNoNextPosition;
  }
  if (!mCheckSegEnd && mSegEndReached) return kNoNextPosition;  // ended while reading ahead
  if (master != nullptr && shared != nullptr && shared->origTimes.size() > 0) {
    const bool mul = mHandle != nullptr && mulFamily(mHandle->synthesis.mixKind);
    if (mFollowedFrameHeld) {
      // The first input's frame waits for this input's chain, which reads ahead of it with the
      // step the first input takes from here (both inputs plan their steps alike), scaled as the
      // followed steps are for a multiplication. Once a frame's whole window lies past the end
      // of its own sound no later frame holds any of it (the frames' times stop at the end): the
      // input ends there, for good, so that an analysis waiting for later frames gets the end of
      // data instead, and a mixer takes the silence the windows would have held. The frames
      // whose windows still reach back into the sound are read as they are, as those of the
      // same sound padded with zeros.
      if (mEndSample != kNoSample &&
          mExactPos - 0.5 * (mWindowSize - 1) >= static_cast<double>(wholeEnd())) {
        mSegEndReached = true;
        return kNoNextPosition;
      }
      ownSegment(master, false);
      if (mul && mDuration != kNoSample && master->mDuration != kNoSample &&
          master->wholeLength() != 0) {
        mExactHop *=
            static_cast<double>(wholeLength()) / static_cast<double>(master->wholeLength());
      }
      return commonEnding(hop);
    }
    auto copyHeader = [&] {
      mSegPcStretch = shared->pc_stretch_factors;
      mSegTransp = shared->transp_factors;
      const int m = mSegTransp.size();
      mSegTranspKe.resize(m);
      mSegTranspNc.resize(m);
      // The envelope transposition is the first input's, as its other factors are: the mix is
      // transposed as a whole, and the second input's envelope stays in place only with the same
      // envelope transposition (its inverse moved the envelope by twice the transposition).
      for (int i = 0; i < m; ++i) {
        mSegTranspKe[i] = shared->transp_ke_factor;
        mSegTranspNc[i] = 1.0;
      }
      mSegTimes.resize(shared->origTimes.size());
      for (int i = 0; i < mSegTimes.size(); ++i) mSegTimes[i] = shared->origTimes[i] * mSampleRate;
    };
    // Beside a first input of known length, this input plans its steps as the first input
    // does, at its own position: it reads its frames where the first input's frames of the same
    // order lie, however far its analysis looks ahead of the mixer. The step of the frame at the
    // mixer came a few frames late, and under a changing stretch or transposition the input
    // drifted by as many steps as its analysis looked ahead (more for a second input of several
    // channels, whose transient decisions wait for each other, than for one of one channel).
    // The memory input plans its steps alike.
    if (master->mDuration != kNoSample && !mul) {
      ownSegment(master, false);
      return commonEnding(hop);
    }
    if (master->mDuration != kNoSample) {
      copyHeader();
      mExactHop = shared->frameStep;
      if (mul && mDuration != kNoSample && master->wholeLength() != 0) {
        mExactHop = static_cast<double>(wholeLength()) /
                    static_cast<double>(master->wholeLength()) * shared->frameStep;
      }
    } else {
      if (mDuration != kNoSample) {
        fatalMessage("\n*** ERROR: %s\n", getMessage("ica-num-num:autodeplacementnotsupp"));
      }
      mExactHop = shared->frameStep;
      if (!mul) copyHeader();
    }
    return commonEnding(hop);
  }
  ownSegment(master, false);
  return commonEnding(hop);
}

void Canal_Num_Num::printInfo() {
  printMessage("\n%s\n",
               getMessage(mTrack == 0 ? "ica-num-num:moduletype" : "ica-num-num:moduletype-slave"));
  if (!mAutoIncrement) {
    printParameter(getMessage("ica-num-num:increment"),
                   static_cast<double>(static_cast<float>(mIncrement)));
  } else if (mHandle != nullptr && mHandle->bpfSet.table) {
    const int t = mTrack == 0 ? 0 : 1;
    const double ovs = mHandle->oversampling;
    printParameter(getMessage("ica-num-mem:oversampling_ana"), ovs);
    printParameter(getMessage("ica-num-mem:oversampling_synth_skip"),
                   mHandle->reader.oversampSynthSkip);
    const double pmax = readBPmaxval(mHandle->bpfSet, eDilate, eTranspose, &stretchTranspProduct);
    const double pmin = readBPminval(mHandle->bpfSet, eDilate, eTranspose, &stretchTranspProduct);
    const double wmin = mHandle->minWindowSize[t];
    const double wmax = mHandle->maxWindowSize[t];
    if (pmax == pmin) {
      printParameter(getMessage("ica-num-num:increment"),
                     std::max(1.0, wmin / (ovs * std::max(1.0, pmax))));
    } else {
      printParameter(getMessage("ica-num-num:incrementlimits"),
                     std::max(1.0, wmax / (ovs * std::max(1.0, pmax))),
                     std::max(1.0, wmin / (ovs * std::max(1.0, pmin))));
    }
  }
  Module_Canal_sndio::printInfo();
}

Module* new_canal_num_num(P_handle* handle, InputSettings* params, int channel, int track) {
  if (params == nullptr || params->inputType != "num-num") {
    fatalMessage(track == 0 ? "trv:badchantype1" : "trv:badchantype2");
  }
  try {
    return new Canal_Num_Num(handle, params, channel, track);
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the sound input");
  }
}

}  // namespace trv_2_99_115
