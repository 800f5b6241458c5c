/*
 * Plans, for each analysis frame, where a sound input steered by position commands reads next and
 * which stretch and transposition factors go with the frame. The channels of one input share a
 * single position source: channel 0 polls it, each channel plans from the same current position,
 * and the last channel moves that position on. So the channels must be asked in order, channel 0
 * first. The base class's run() asks for the hop, then moves the read position and reads the
 * window.
 */
#include "engine/io/canal_num_pos.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "engine/core/break_point_set.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {}  // namespace

Canal_Num_Pos::Canal_Num_Pos(P_handle* handle, InputSettings* params, int channel, int track)
    : Module_Canal_sndio(handle, params, channel, track, 2) {
  P_handle& h = *handle;
  const int t = track == 0 ? 0 : 1;
  mAutoIncrement = t == 0 ? h.reader.mlUnlock : h.reader.mlUnlock2;
  // With this set, run() still reads a window that reaches past the end sample instead of
  // delivering a blank frame.
  mCenterFirst = true;
  mName = "module icanal num-pos";
  mOutput->mWriterKind = mKind;
  // The base constructor has already added this module to the list, so a size of 1 means it is the
  // first and must create the position source.
  if (mSiblings->size() == 1) {
    const std::string& name = t == 0 ? h.reader.stepFile : h.reader.stepFile2;
    mPosReader = std::make_shared<PosReader>(name);
    // Positions reach at most one sound's length beyond either end of a sound of known length.
    const double frames = static_cast<double>(mSfInfo.frames);
    if (frames > 0.0 && frames < 4.0e18) mPosReader->mLimit = 2.0 * frames;
  } else {
    auto* first =
        static_cast<Canal_Num_Pos*>(mSiblings->front()->castTo(Canal_Num_Pos::classTag()));
    if (first == nullptr || !first->mPosReader) {
      throw InternalError("Canal_Num_Pos::Canal_Num_Pos",
                          "the channel-0 module of the input has no position source\n", -1);
    }
    mPosReader = first->mPosReader;
  }
  const double step = t == 0 ? h.reader.stepSamples : h.reader.stepSamples2;
  const double fallback = std::nearbyint(h.minWindowSize[t] / standardOversampling());
  if (step > 0.0) checkStep(step, h.maxWindowSize[t]);
  mIncrement = step > 0.0 ? step : fallback;
  mExactHop = fallback;
  // This has to come before readPosition() below, which looks at whether the window size is even.
  if (!(mAnaWindows && !mPassThrough)) mWindowSize = 0;
  mExactPos = static_cast<double>(mStartSample);
  mReadPos = readPosition(mExactPos);
  // Jumps make the reads hop around: blocks of about two of the largest windows.
  if (mReader != nullptr) {
    const long long wanted = 2 * std::llrint(1.1 * h.maxWindowSize[t]);
    // For a largest window of 4000 samples, wanted is 8800 and the doubling stops at 16384. The
    // cap at 2^30 keeps the size within an int.
    long long size = 512;
    while (size < wanted && size < (1LL << 30)) size *= 2;
    mReader->mBlockSize = static_cast<int>(size);
    mReader->mBlockFactor = 2;
    mReader->dropBuffer();
  }
  if (mChannel == 0) mPosReader->mCurrent = std::nearbyint(mExactPos);
}

Canal_Num_Pos::~Canal_Num_Pos() {
  mPosReader.reset();
}

double Canal_Num_Pos::readPosition(double x) const {
  // The half sample makes the window start a whole number: with 1024 samples at position 1000,
  // frameStart() computes 1000.5 - 511.5 = 489. Without it the start would fall on a tie, which
  // llrint rounds to even, making the steps between frames uneven.
  double r = static_cast<double>(std::llrint(x));
  if (mAnaWindows && !mPassThrough) r += 0.5 * ((mWindowSize + 1) % 2);
  return r;
}

// Plans one frame that goes straight from the current position to the target, with the factors
// interpolated linearly over n sub-segments. It leaves the hop itself to get_depl().
void Canal_Num_Pos::jump(bool lastChannel) {
  PosReader& p = *mPosReader;
  const double sr = mSampleRate;
  const int n = std::max(1, static_cast<int>(mSubSegments));
  const double end = readPosition(p.mTarget);
  const double origin = p.mMarkSet ? p.mMark : mReadPos;
  const double t0 = p.mCurrent / sr;
  const double t1 = p.mTarget / sr;
  const bool back = p.mTarget < p.mCurrent;
  const double s0 = curveFactor(eDilate, t0, back);
  const double s1 = curveFactor(eDilate, t1, !back);
  const double p0 = curveFactor(eTranspose, t0, back);
  const double p1 = curveFactor(eTranspose, t1, !back);
  const double k0 = curveFactor(eTransposeKe, t0, back);
  const double k1 = curveFactor(eTransposeKe, t1, !back);
  const double q0 = curveFactor(eTransposeNc, t0, back);
  const double q1 = curveFactor(eTransposeNc, t1, !back);
  double w = mWindowSize;
  if (mHandle != nullptr) {
    w = std::nearbyint(sr * readBPminvalOverSpan(mHandle->bpfSet, static_cast<BPTypeE>(mWinBpfType),
                                                 t0, standardOversampling(),
                                                 p.mTarget > p.mCurrent));
  }
  mSegTimes.resize(n + 1);
  mSegTransp.resize(n + 1);
  mSegTranspKe.resize(n + 1);
  mSegTranspNc.resize(n + 1);
  for (int i = 0; i <= n; ++i) {
    mSegTransp[i] = p0 + i * (p1 - p0) / n;
    // Without a mark the times run from the read position to the target: from 1000 to 9000 in four
    // parts gives 1000, 3000, 5000, 7000, 9000. With a mark, the span is the distance from mark to
    // target, still laid out from the read position.
    mSegTimes[i] = mReadPos + i * (end - origin) / n;
    mSegTranspKe[i] = k0 + i * (k1 - k0) / n;
  }
  const double s = (s0 + s1) / 2.0;
  modulateSegment(s);
  // The stretch of every sub-segment of the jump: with a fixed increment the mean stretch,
  // with an automatic one the stretch the hop was sized by.
  double k = s;
  if (mAutoIncrement) {
    const double r = meanInverseFactor(mSegTimes, mSegTransp);
    const int mode = transpositionMode();
    if (mode == 0 || (mode == 1 && r > kNearOne)) k = s / r;
    // Frames spread k times further apart in the output need a smaller hop here. With a window of
    // 4096, a synthesis oversampling of 4, k = 3 and an analysis oversampling of 8, d is 12 and
    // the hop about 341; with k = 1 the analysis value wins and the hop is 512.
    const double d = std::max(synthesisOversampling() * k, analysisOversampling());
    mExactHop = w / (n * d) * n;
  } else {
    mExactHop = mIncrement;
  }
  mSegPcStretch.resize(n);
  for (int i = 0; i < n; ++i) mSegPcStretch[i] = k;
  for (int i = 0; i <= n; ++i) {
    mSegTranspNc[i] = q0 + i * (q1 - q0) / n;
    // Multiplied in only now, because the automatic stretch above is derived from the
    // transposition without these factors.
    mSegTransp[i] *= mSegTranspNc[i];
  }
  // Moving the position earlier would make the remaining channels plan this jump from its target.
  if (lastChannel) p.mCurrent = p.mTarget;
}

int Canal_Num_Pos::get_depl(double* hop) {
  PosReader& p = *mPosReader;
  if (p.ended()) return kNoNextPosition;
  // Only channel 0 polls, so one command serves the whole frame; the other channels rely on the
  // ended() test above.
  if (mChannel == 0 && p.poll(mFirstFrame) == PosReader::Poll::kEnd) return kNoNextPosition;
  const bool lastChannel = mHandle == nullptr || mChannel == mHandle->numChannels - 1;
  const double sr = mSampleRate;
  const int n = std::max(1, static_cast<int>(mSubSegments));
  if (mFirstFrame) {
    const double t = mExactPos / sr;
    planFirstFrame(mReadPos / sr);
    mSegPcStretch[0] = curveFactor(eDilate, t, true);
    // Factors of 2 and 2 give a = 0.5, so mode 0 doubles the stretch, while mode 1 divides only
    // when a exceeds kNearOne. This must precede the multiplication by mSegTranspNc.
    const double a = 2.0 / (mSegTransp[0] + mSegTransp[1]);
    const int mode = transpositionMode();
    if (mode == 0 || (mode == 1 && a > kNearOne)) mSegPcStretch[0] /= a;
    for (int i = 0; i < 2; ++i) mSegTransp[i] *= mSegTranspNc[i];
    mExactPos = static_cast<double>(mStartSample);
    mSegTimes.resize(2);
    mSegTimes[0] = mSegTimes[1] = mExactPos;
    // The first hop is zero, so the read position is set directly from the source's current
    // position.
    mReadPos = readPosition(p.mCurrent);
    *hop = 0.0;
    mExactHop = 0.0;
    return 0;
  }
  if (p.mDirection == 0) {
    jump(lastChannel);
    *hop = readPosition(p.mTarget) - mReadPos;
    return 0;
  }
  if (!mAutoIncrement) {
    mExactHop = mIncrement;
    mSegTimes.resize(n + 1);
    // From 10000 backward with an increment of 256 and four parts: 10000, 9936, 9872, 9808, 9744.
    // The shared position keeps any fraction and only the hop is rounded, so rounding errors don't
    // add up.
    for (int i = 0; i <= n; ++i) mSegTimes[i] = p.mCurrent + p.mDirection * i * mIncrement / n;
    *hop = readPosition(mSegTimes[n]) - mReadPos;
    update_segment_factors();
    if (lastChannel) p.mCurrent = mSegTimes[n];
    return 0;
  }
  adapt_segdisplacement(nullptr, p.mCurrent / sr, p.mDirection, p.mTarget / sr);
  if (p.mMoving) {
    // A glide must not overshoot its target. From 10000 with a hop of 512 and a target of 10200,
    // later times are held at 10200 and the hop becomes 200. Going backward, mExactHop is negative
    // here, hence the mirrored test.
    const bool cut =
        p.mDirection == 1 ? p.mTarget < p.mCurrent + mExactHop : p.mTarget > p.mCurrent + mExactHop;
    if (cut) {
      for (int i = 0; i < mSegTimes.size(); ++i) {
        mSegTimes[i] = p.mDirection == 1 ? std::min(mSegTimes[i], p.mTarget)
                                         : std::max(mSegTimes[i], p.mTarget);
      }
      mExactHop = p.mTarget - p.mCurrent;
    }
  }
  const double e = mSegTimes[mSegTimes.size() - 1];
  *hop = readPosition(e) - mReadPos;
  if (lastChannel) p.mCurrent = e;
  return 0;
}

void Canal_Num_Pos::printInfo() {
  printMessage("\n%s\n",
               getMessage(mTrack == 0 ? "ica-num-pos:moduletype" : "ica-num-pos:moduletype-slave"));
  Module_Canal_sndio::printInfo();
  printParameter(getMessage("ica:position"), mPosReader->mName.c_str());
  printParameter(getMessage("ica-num-num:increment"),
                 static_cast<double>(static_cast<float>(mIncrement)));
  printParameter(getMessage("ica-num-mem:oversampling_ana"), standardOversampling());
  printParameter(getMessage("ica-num-mem:oversampling_synth_skip"),
                 mHandle != nullptr ? mHandle->reader.oversampSynthSkip : 0.0);
}

Module* new_canal_num_pos(P_handle* handle, InputSettings* params, int channel, int track) {
  if (params == nullptr || params->inputType != "num-pos") {
    fatalMessage(track == 0 ? "trv:badchantype1" : "trv:badchantype2");
  }
  try {
    // Only an allocation failure is turned into a message here; the errors the constructors throw
    // for bad parameters or a missing position source pass on to the caller.
    return new Canal_Num_Pos(handle, params, channel, track);
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the sound input");
  }
}

}  // namespace trv_2_99_115
