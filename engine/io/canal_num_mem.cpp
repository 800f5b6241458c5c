#include "engine/io/canal_num_mem.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "engine/core/break_point_set.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/input_ring.h"
#include "engine/io/rt_frame_values.h"
#include "engine/util/numeric_constants.h"
#include "engine/util/window_tables.h"

namespace trv_2_99_115 {

Canal_Num_Mem::Canal_Num_Mem(P_handle* handle, InputSettings* params, int channel, int track)
    : Module_Canal(handle, channel, track, 3) {
  P_handle& h = *handle;
  const int t = track == 0 ? 0 : 1;
  const ReaderSettings& r = h.reader;
  mAutoIncrement = t == 0 ? r.mlUnlock : r.mlUnlock2;
  mSyncPc = params->syncParamChange;
  if (!mAutoIncrement && mSyncPc) {
    throw ParameterError("Canal_Num_Mem::Canal_Num_Mem::\n",
                         "Parameter change locking '-sync_pc' cannot be combined with a fixed "
                         "analysis step '-I'",
                         -1);
  }
  countRunningInput(handle);
  mAfterReset = true;
  mAnaWindows = params->flag2;
  mProcessOneChannel = t == 0 ? r.channelGiven : r.channelGiven2;
  mKeepMulti = t == 0 ? r.keepOtherChannels : r.keepOtherChannels2;
  mNoCenterShift = params->flag0;
  mSubSegments = std::clamp(params->parOver, 1, 128);
  mSiblings = &inputSiblings(handle, track);
  mSiblings->push_back(this);
  const int selected = t == 0 ? r.channel : r.channel2;
  mReadChannel = static_cast<std::int16_t>(mProcessOneChannel && !mKeepMulti ? selected : channel);
  mPassThrough = mProcessOneChannel && mReadChannel != selected;
  mWinBpfType = t == 0 ? 4 : 5;
  mFirstFrame = true;
  mCenterFirst = params->flag4;
  mSampleRate = r.inputRateGiven[t] && r.inputRate[t] > 0.0 ? r.inputRate[t] : h.inputSampleRate;
  if (!(mSampleRate > 0.0) || !std::isfinite(mSampleRate)) {
    throw ParameterError("Canal_Num_Mem::Canal_Num_Mem::\n", getMessage("ica-num-mem:norate"), -1);
  }
  mDuration = kNoSample;
  if (r.windowSamples[t] >= 1) {
    BPF& w = (*h.bpfSet.table)[mWinBpfType];
    w.clear();
    w.push_back(BreakPoint{0.0, r.windowSamples[t] / mSampleRate});
  }
  Globals::initWindows(h, t, mSampleRate);
  const int largest = h.maxWindowSize[t];
  double step = t == 0 ? r.stepSamples : r.stepSamples2;
  const double stepSeconds = t == 0 ? r.stepSeconds : r.stepSeconds2;
  if (stepSeconds > 0.0) {
    step = stepSeconds * mSampleRate;
    (t == 0 ? h.reader.stepSamples : h.reader.stepSamples2) = step;
  }
  checkStep(step, largest);
  mIncrement = step;
  if (!mAutoIncrement && mIncrement > 0.0) h.oversampling = largest / mIncrement;
  mWindowSize = window_size_at(0.0);
  adaptFftSize(largest);
  mStartTime = 0.0;
  mStartSample = 0;
  mEndSample = kNoSample;
  mEndTime = kNoTime;
  mPosition.start = 0;
  if (channel == 0) {
    h.inputPosition[t] = &mPosition;
    h.memInput[t] = true;
    if (t == 0) {
      h.bpfSet.startTime = 0.0;
      h.bpfSet.endTime = kNoTime;
      // The host's samples are floats (16-bit ones arrive scaled to them): a sound file the
      // command line names takes them as 32-bit floats where it leaves the sample format open,
      // as it takes a file input's samples.
      OutputSettings& reference = h.output[1];
      reference.format = kFormatRaw;
      reference.sampleBytes = 4;
      reference.formatExtra = 0;
      const int channels = std::max(1, h.numChannels);
      reference.channelLayout = channels == 1 || channels == 2 || channels == 4 ? channels : 5;
    }
  }
  mPackKind = 0;
  mBytesPerSample = 4;
  mNumChannels = std::max(1, h.numChannels);
  mEffDuration = kNoSample;
  mName = "module icanal num-mem";
  DataFrame* out = new_dataframe(std::max(largest, 1), eSAMPLES_REP, true);
  delete mOutput;
  mOutput = out;
  mOutput->mWriter = this;
  mOutput->mWriterKind = mKind;
  mOutput->fhead.sampleRate = mSampleRate;
  mOutput->mZeroFrame = false;
  mSex = eMale;
  mConnected = 1;
  params->channels = mNumChannels;
  reset();
}

void Canal_Num_Mem::reset() {
  resetInput();
  mEndedAhead = false;
  mOwnEndSample = kNoSample;
  mUserData = mHandle->userData;  // what the handle holds now goes with the first frame
  // The ring holds the largest window the input will read, whatever the window at the start.
  if (mChannel == 0) {
    InputRing ring(*mHandle, mTrack);
    ring.reset(std::max(mHandle->maxWindowSize[mTrack == 0 ? 0 : 1], mWindowSize), mNumChannels);
    ring.requested() = framesNeeded();
  }
}

std::int64_t Canal_Num_Mem::frameStart() const {
  if (mAnaWindows && !mPassThrough) return std::llrint(mReadPos - (mWindowSize - 1) * 0.5);
  return std::llrint(mReadPos - mWindowSize);
}

int Canal_Num_Mem::framesNeeded() const {
  InputRing ring(*mHandle, mTrack);
  const std::int64_t need = frameStart() + mWindowSize - ring.framesWritten();
  return static_cast<int>(std::clamp<std::int64_t>(need, 0, 1 << 30));
}

double Canal_Num_Mem::roundedStep() const {
  double r = static_cast<double>(std::llrint(mExactPos + mExactHop));
  if (mAnaWindows && !mPassThrough) r += 0.5 * ((mWindowSize + 1) % 2);
  return r - mReadPos;
}

void Canal_Num_Mem::compensate() {
  const double a = 2.0 / (mSegTransp[0] + mSegTransp[mSegTransp.size() - 1]);
  const int mode = transpositionMode();
  if (mode == 0 || (mode != 2 && a > static_cast<double>(1.0f - FLT_EPSILON))) {
    for (int i = 0; i < mSegPcStretch.size(); ++i) mSegPcStretch[i] /= a;
  }
  for (int i = 0; i < mSegTransp.size(); ++i) mSegTransp[i] *= mSegTranspNc[i];
}

int Canal_Num_Mem::get_depl(double* hop) {
  const double sr = mSampleRate;
  const bool lastChannel = mHandle != nullptr && mChannel + 1 == mHandle->numChannels;
  if (mFirstFrame) {
    const double t = mExactPos / sr;
    planFirstFrame(t);
    compensate();
    mSegTimes.resize(2);
    mSegTimes[0] = sr * mStartTime;
    mSegTimes[1] = mCenterFirst ? sr * mStartTime : mExactPos;
    if (mSyncPc) {
      mParamChangeTime = next_param_change(t, lastChannel);
      mAtParamChange = std::fabs(mParamChangeTime - t) <= t * kEps52;
    }
    *hop = 0.0;
    mExactHop = 0.0;
    return 0;
  }
  if (!mAutoIncrement) {
    mExactHop = mIncrement;
    const double o = mExactPos / sr;
    const double v = o + mIncrement / sr;
    const double s0 = curveFactor(eDilate, o, true);
    const double s1 = curveFactor(eDilate, v, false);
    mSegPcStretch.resize(1);
    mSegPcStretch[0] = (s0 + s1) / 2.0;
    auto pair = [&](kelvo::KelvoVectorDC<double>& vec, int type) {
      vec.resize(2);
      vec[0] = curveFactor(type, o, true);
      vec[1] = curveFactor(type, v, false);
    };
    pair(mSegTransp, eTranspose);
    pair(mSegTranspKe, eTransposeKe);
    pair(mSegTranspNc, eTransposeNc);
    compensate();
    mSegTimes.resize(2);
    mSegTimes[0] = mExactPos;
    mSegTimes[1] = mExactPos + mExactHop;
    *hop = roundedStep();
    return 0;
  }
  auto ownSegment = [&](Module_Canal* other, bool dropPast) {
    if (mSyncPc) {
      const double t0 = mAtParamChange ? 1.0000000000000002 * mParamChangeTime : mExactPos / sr;
      const double tEnd = next_param_change(t0, dropPast);
      adapt_segdisplacement(other, t0, 1, tEnd);
      const double lastPos = mSegTimes[mSegTimes.size() - 1];
      mExactHop = lastPos - mExactPos;
      mAtParamChange = std::fabs(tEnd - lastPos / sr) <= tEnd * kEps52;
      mParamChangeTime = tEnd;
    } else {
      adapt_segdisplacement(other, mExactPos / sr, 1, kNoTime);
    }
    *hop = roundedStep();
  };
  if (mTrack == 0) {
    std::vector<Module_Canal*>& second = inputSiblings(mHandle, 1);
    ownSegment(second.empty() ? nullptr : second.front(), lastChannel);
    return 0;
  }
  std::vector<Module_Canal*>& first = inputSiblings(mHandle, 0);
  if (first.empty()) {
    ownSegment(nullptr, lastChannel);
    return 0;
  }
  Module_Canal* master = first.front();
  const bool mul = mulFamily(mHandle->synthesis.mixKind);
  if (mFollowedFrameHeld) {
    // The first input's frame waits while this input's chain reads on to the frames of its time:
    // this input plans its step as the first input does, at its own position (both take the
    // smaller of their windows). The first input reads the parameter curves there too, so no
    // break point is dropped. A multiplication keeps the segment of its first frame.
    if (!mul) {
      ownSegment(master, false);
      return 0;
    }
    const kelvo::KelvoVectorDC<double> stretch = mSegPcStretch;
    const kelvo::KelvoVectorDC<double> transp = mSegTransp;
    const kelvo::KelvoVectorDC<double> transpKe = mSegTranspKe;
    const kelvo::KelvoVectorDC<double> transpNc = mSegTranspNc;
    const kelvo::KelvoVectorDC<double> times = mSegTimes;
    ownSegment(master, false);
    mSegPcStretch = stretch;
    mSegTransp = transp;
    mSegTranspKe = transpKe;
    mSegTranspNc = transpNc;
    mSegTimes = times;
    return 0;
  }
  // This input plans its step as the first input does, at its own position, as the sound-file
  // input does: its frames lie where the first input's frames of the same order lie, and an
  // engine fed from memory mixes what the same command line mixes from files. A multiplication
  // takes the first input's step and keeps the segment of its first frame.
  if (!mul) {
    ownSegment(master, false);
    return 0;
  }
  mExactHop = master->mExactHop;
  *hop = roundedStep();
  return 0;
}

int Canal_Num_Mem::run(bool newInput) {
  mFollowedFrameHeld = mTrack != 0 && !newInput;
  P_handle& h = *mHandle;
  DataFrame& out = *mOutput;
  FrameHeaderExt& head = out.fhead;
  InputRing ring(h, mTrack);
  const bool lastChannel = mChannel + 1 == std::max(1, h.numChannels);
  const int t = mTrack == 0 ? 0 : 1;
  const bool wholeFrame = h.frameFed[t] || h.windowInput[t];
  const bool ended = h.inputEnded(t);
  if (ended && wholeFrame) {
    // Frames came whole from the host: after the last one there is nothing left to pad.
    if (mEndSample == kNoSample) {
      mEndSample = std::llrint(std::floor(mExactPos));
      mEndTime = static_cast<double>(mEndSample) / mSampleRate;
    }
    if (lastChannel) ring.requested() = 0;
    head.frameSize = 0;
    out.mZeroFrame = true;
    head.eof = true;
    return -1;
  }
  if (ended) {
    // A second input that follows the first in a cross synthesis or an addition goes on in
    // silence to the first input's end, as the same sound padded with zeros would: until the
    // first input ends it has no end of its own, and its frames stay whole.
    const std::vector<Module_Canal*>& first = inputSiblings(mHandle, 0);
    const bool padded = mTrack != 0 && !mulFamily(h.synthesis.mixKind) && !first.empty() &&
                        first.front() != nullptr;
    if (mOwnEndSample == kNoSample) {
      // The first sample the host never gave: the frames still queued count. The channel-0
      // module pads the ring with zeros right below, so the end is taken once, before that, for
      // every channel of the input: the channels end together.
      const std::int64_t end = ring.framesWritten() + ring.queuedFrames();
      for (Module_Canal* channel : *mSiblings) {
        auto* memory = static_cast<Canal_Num_Mem*>(channel->castTo(Canal_Num_Mem::classTag()));
        if (memory != nullptr && memory->mOwnEndSample == kNoSample) memory->mOwnEndSample = end;
      }
    }
    if (mEndSample == kNoSample) {
      std::int64_t end = mOwnEndSample;
      if (padded) {
        const Module_Canal& master = *first.front();
        end = master.mEndSample == kNoSample
                  ? kNoSample
                  : std::max(end, master.mEndSample - master.mStartSample + mStartSample);
      }
      if (end != kNoSample) {
        mEndSample = end;
        mEndTime = static_cast<double>(end) / mSampleRate;
      }
    }
    if (mChannel == 0) {
      ring.feedQueued();
      ring.padZeros(ring.requested());
    }
    if (lastChannel) ring.requested() = 0;
    if (mExactPos > static_cast<double>(mEndSample) && !readsOnPastItsEnd()) {
      if (!mAfterReset || mEndedAhead) {
        head.frameSize = 0;
        out.mZeroFrame = true;
        head.eof = true;
        return -1;
      }
      mAfterReset = false;
    }
  }
  const int w = std::max(mWindowSize, 0);
  // The second input's chain may read on while the first chain's frame waits for it, also in a
  // pass the host's frames did not start: a frame whose samples have not all come waits for
  // them, held at this module, instead of reading silence where they are to come.
  if (mTrack != 0 && !wholeFrame && !ended && !h.inSilence[t] &&
      frameStart() + w > ring.framesWritten()) {
    ring.requested() = std::max(ring.requested(), framesNeeded());
    return 1;
  }
  out.resize(w, true);
  const std::int64_t start = frameStart();
  if (h.inSilence[t]) {
    std::fill(out.mBD.data(), out.mBD.data() + w, 0.0f);
  } else if (wholeFrame) {
    copyWholeFrame(w);
  } else {
    ring.copyChannel(mReadChannel < ring.channels() ? mReadChannel : 0, start, w, out.mBD.data());
  }
  out.mZeroFrame =
      std::none_of(out.mBD.data(), out.mBD.data() + w, [](float v) { return v != 0.0f; });
  if (h.frameFed[t]) {
    // The host placed this frame: the step that led here ends at the given position.
    const double previous = mReadPos - std::rint(2.0 * mLastHop) / 2.0;
    mReadPos = h.frameSoundPos[t];
    mLastHop = mReadPos - previous;
  }
  copyRtParamValues(h, head);
  copyRtBlocks(h, head);
  head.eof = false;
  head.inSegEndTime = mReadPos / mSampleRate;
  head.frameSize = w;
  // Once the end is known, a frame counts only the samples the host gave, as a sound file's
  // frame counts those the file holds: the zeros padded after the end are not the sound's.
  if (!mNoCenterShift) {
    head.frameSize = static_cast<int>(std::clamp<std::int64_t>(mEndSample - start, 0, w));
  }
  head.extInfo.windowSize = w;
  if (mWindowSize >= 1) {
    mMaxWinSize = mWindowSize;
  } else if (out.mZeroFrame) {
    mMaxWinSize = std::numeric_limits<std::int32_t>::max();
  }
  auto setOrigTimes = [&] {
    head.origTimes.resize(mSegTimes.size());
    for (int i = 0; i < mSegTimes.size(); ++i) {
      head.origTimes[i] = std::min(mSegTimes[i] / mSampleRate, mEndTime);
    }
  };
  if (mFirstFrame) {
    const double t = mExactPos / mSampleRate;
    head.pc_stretch_factors.resize(1);
    head.pc_stretch_factors[0] = curveFactor(eDilate, t, false);
    const double tr = curveFactor(eTranspose, t, false);
    head.transp_factors.resize(2);
    head.transp_factors[0] = head.transp_factors[1] = tr;
    const double a = 2.0 / (tr + tr);
    const int mode = transpositionMode();
    if (mode == 0 || (mode != 2 && a > static_cast<double>(1.0f - FLT_EPSILON))) {
      head.pc_stretch_factors[0] /= a;
    }
    head.transp_ke_factor = curveFactor(eTransposeKe, t, false);
    const double nc = curveFactor(eTransposeNc, t, false);
    head.transp_factors[0] *= nc;
    head.transp_factors[1] *= nc;
    setOrigTimes();
    head.frameStep = head.inframeStep = mWindowSize * 0.125;
    head.vSegEndTime = head.origTimes.size() > 0 ? head.origTimes[head.origTimes.size() - 1] : 0.0;
  } else {
    head.pc_stretch_factors = mSegPcStretch;
    head.transp_factors = mSegTransp;
    head.transp_ke_factor = 1.0 / meanInverseFactor(mSegTimes, mSegTranspKe);
    setOrigTimes();
    head.frameStep = mExactHop;
    head.inframeStep = mLastHop;
    head.vSegEndTime = std::min(head.vSegEndTime + mExactHop / mSampleRate, mEndTime);
  }
  head.mvUserData.resize(mUserData.size());
  for (std::int32_t i = 0; i < mUserData.size(); ++i) head.mvUserData[i] = mUserData[i];
  if (mF0_bpf != nullptr && !mF0_bpf->mTimes.empty() && !mF0_bpf->mTimes[0].empty()) {
    const std::size_t c = static_cast<std::size_t>(mChannel);
    const int row = c < mF0_bpf->mRowIndex.size() ? mF0_bpf->mRowIndex[c] : 0;
    head.extInfo.mF0 = mF0_bpf->getValue(row, head.inSegEndTime);
  }
  head.back = head.inframeStep < 0.0 && head.inframeStep > -(mWindowSize / 3);
  // The frame whose segment reaches the known end is the last before it, as a sound file's is:
  // the engine's synthesis then ends where the sound ends. A second input that follows the first
  // ends with it; frames handed to the host keep their own ends.
  head.lastBeforeEof = false;
  if (h.synthesisOn != 0 && !mNoCenterShift && mSegTimes.size() > 0 &&
      (mTrack == 0 || inputSiblings(mHandle, 0).empty())) {
    const double lastTime = mSegTimes[mSegTimes.size() - 1];
    const double d = lastTime - mSegTimes[0];
    head.lastBeforeEof = (d >= 0.0 && lastTime >= static_cast<double>(mEndSample)) ||
                         (d < 0.0 && lastTime <= static_cast<double>(mStartSample));
  }
  mPosition.current = start;
  mFirstFrame = false;
  double hop = 0.0;
  get_depl(&hop);
  advance(hop, mExactHop);
  mUserData = h.userData;
  if (lastChannel) {
    // A whole-frame input waits for the host's next frame, whatever the hop.
    ring.requested() = wholeFrame ? std::max(1, static_cast<int>(hop)) : framesNeeded();
  }
  return 0;
}

bool Canal_Num_Mem::readsOnPastItsEnd() {
  if (mTrack == 0 || mEndedAhead) return false;
  if (mFollowedFrameHeld) {
    // Frames are still delivered while the window before them held some of the sound, as a
    // file delivers them: their windows reach back into it. From the next one on every window
    // lies past the end, and the input has ended (a mixer takes it as silence).
    const double before = mExactPos - mExactHop - 0.5 * (std::max(mWindowSize, 0) - 1);
    if (before < static_cast<double>(mEndSample)) return true;
    mEndedAhead = true;
    return false;
  }
  const std::vector<Module_Canal*>& first = inputSiblings(mHandle, 0);
  if (first.empty() || first.front() == nullptr) return false;
  const DataFrame* out = first.front()->mOutput;
  return out != nullptr && !out->fhead.eof;
}

void Canal_Num_Mem::copyWholeFrame(int w) {
  const std::vector<float>& ring = mHandle->inBuffer[mTrack == 0 ? 0 : 1];
  const int c = std::max(1, mNumChannels);
  const std::int64_t frames = static_cast<std::int64_t>(ring.size()) / c;
  const int channel = mReadChannel < c ? mReadChannel : 0;
  float* out = mOutput->mBD.data();
  if (frames == 0) {
    std::fill(out, out + w, 0.0f);
    return;
  }
  const std::int64_t oldest = (mHandle->inWritePos[mTrack == 0 ? 0 : 1] / c) % frames;
  const std::int64_t skip = std::max<std::int64_t>(0, (frames - w) / 2);
  for (int i = 0; i < w; ++i) {
    const std::int64_t k = skip + i;
    out[i] =
        k < frames ? ring[static_cast<std::size_t>(((oldest + k) % frames) * c + channel)] : 0.0f;
  }
}

void Canal_Num_Mem::printInfo() {
  printMessage("\n%s\n",
               getMessage(mTrack == 0 ? "ica-num-mem:moduletype" : "ica-num-mem:moduletype-slave"));
  if (mAutoIncrement) {
    const int t = mTrack == 0 ? 0 : 1;
    printParameter(getMessage("ica-num-mem:oversampling_ana"), mHandle->oversampling);
    printParameter(getMessage("ica-num-mem:oversampling_synth_skip"),
                   mHandle->reader.oversampSynthSkip);
    printParameter(
        getMessage("ica-num-mem:increment-auto"),
        static_cast<double>(static_cast<float>(mHandle->minWindowSize[t])) / mHandle->oversampling);
  } else {
    printParameter(getMessage("ica-num-num:increment"),
                   static_cast<double>(static_cast<float>(mIncrement)));
  }
  Module_Canal::printInfo();
}

Module* new_canal_num_mem(P_handle* handle, InputSettings* params, int channel, int track) {
  if (params == nullptr || params->inputType != "num-mem") {
    fatalMessage(track == 0 ? "trv:badchantype1" : "trv:badchantype2");
  }
  try {
    return new Canal_Num_Mem(handle, params, channel, track);
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the memory sound input");
  }
}

}  // namespace trv_2_99_115
