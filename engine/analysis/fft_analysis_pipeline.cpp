// The analysis pipeline: each new input frame is analysed into a frame of the queue (or, in the
// direct mode, straight into the output frame), the per-frame passes move their positions over
// the queued frames, the oldest finished frame is delivered into the output frame and frames no
// pass needs any more go back to the free list.
#include <string>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/fft_frame.h"

namespace trv_2_99_115 {

int Fft::run_analysis(DataFrame* in, DataFrame* outFrame) {
  auto& out = *static_cast<AnaFrame*>(outFrame);
  if (mEndReached) {
    out.fhead.eof = true;
    return -1;
  }
  const auto* input = dynamic_cast<const FftFrame*>(in);
  if (in != nullptr && input == nullptr) {
    throw InternalError("Fft::run_analysis::", "the input frame is not an FFT frame\n", -1);
  }
  const QueuePos end = mFrameQueue.end();
  if (input != nullptr) {
    if (input->fhead.extInfo.windowSize > mFftSize) {
      fatalMessage(getMessage("zuzoror-fft:windowtoobig"), input->fhead.extInfo.windowSize,
                   mFftSize);
    }
    checkLowPitchWindow(*input);
    if (!mUseFrameQueue) {
      // Direct mode: the output frame passes through the queue within this call.
      const int r = zuzororFrame(*input, out);
      if (r == -1) {
        mEndReached = true;
        return -1;
      }
      mFrameQueue.push_back(&out);
      const QueuePos first = mFrameQueue.begin();
      pos(ePosClassify) = first;
      afpClassifySinusoids();
      for (int i = 0; i < kNumQueuePos; ++i) {
        if (i != ePosEnvOwn) mQueuePos[i] = end;
      }
      if ((dataCode & 0x1f00) == kLinAmpFreqPhase) {
        pos(ePosSyncPhase) = first;
        afpSyncPhase();
        pos(ePosSyncLimit) = pos(ePosSyncPhase);
      }
      if (out.mEnv.mvPart.size() > 0) {
        pos(ePosEnvScan) = first;
        pos(ePosEnvDone) = first;
        modifyDilationAndTranspositionParameters();
      }
      pos(ePosPeaks) = first;
      afpProcessPeaks();
      mFrameQueue.pop_front();
      if (out.fhead.eof) {
        mEndReached = true;
        return -1;
      }
      return r;
    }

    // Queued mode. Q1, Q2: a frame standing where the output frame stands.
    bool recycled = false;
    AnaFrame* frame = takeFrame(&recycled);
    frame->mLimit = out.mLimit;
    frame->mWriterKind = out.mWriterKind;
    frame->mWriter = out.mWriter;
    frame->mReaders = out.mReaders;
    // Q3. The demodulation reads the analysed frame through the resampler's input frame.
    if (mResamplerFrame != nullptr) mResamplerFrame->assignTo(*in);
    // Q4, Q5.
    int r;
    try {
      r = zuzororFrame(*input, *frame);
    } catch (...) {
      if (!recycled) delete frame;
      throw;
    }
    const bool secondEnd = r == -1 && !mFrameQueue.empty() && mFrameQueue.back()->fhead.eof;
    if (!secondEnd) {
      mFrameQueue.push_back(frame);
    } else if (!recycled) {
      delete frame;  // a recycled frame stays first in the free list, reserved for the next call
    }
    // Q6. Positions.
    const QueuePos last = --mFrameQueue.end();
    if (module->firstFrame) {
      for (int i = 0; i < kNumQueuePos; ++i) {
        if (i != ePosEnvOwn) mQueuePos[i] = last;
      }
      std::vector<Module*>& table = module->mHandle->analysisByChannel[module->mTrack];
      if (mChannel < 0 || static_cast<std::size_t>(mChannel) >= table.size()) {
        fatalMessage("fft analysis connect: global transinfo not properly initialized %d >= %d \n",
                     mChannel, static_cast<int>(table.size()));
      }
      table[static_cast<std::size_t>(mChannel)] = module;
    } else {
      for (int i = 0; i < kNumQueuePos; ++i) {
        if (i != ePosEnvOwn && mQueuePos[i] == end) mQueuePos[i] = last;
      }
    }
    // Q7.
    afpClassifySinusoids();
    afpDetectTransients();
    noteChannelsApart();
  }

  // P1. Branch.
  const P_handle& h = *module->mHandle;
  // The channels of the track, not of the engine, move in step: a second input with fewer
  // channels than the first has fewer analyses. Channels whose data end apart go on alone.
  const bool synchronised = ((!mTdNoSync && mDetectTrans) || mIcpsNumBins != 0) &&
                            !mChannelsApart && !h.reader.keepOtherChannels &&
                            h.trackChannels(module->mTrack) != 1 && pos(ePosSyncPhase) != end &&
                            !isEndFrame(pos(ePosSyncPhase));
  QueuePos stop = end;
  QueuePos t = end;
  QueuePos s;
  if (synchronised) {
    s = afpSyncAllChannels(&stop);
    if (input != nullptr) return 4;
  } else {
    t = transdetect(false);
    pos(ePosTransLimit) = pos(ePosTransDecide);
    stop = advanceTransDetQueue();
    s = afpSyncPhase();
    pos(ePosSyncLimit) = pos(ePosSyncPhase);
  }
  // P4.
  const QueuePos v = finalizeVUF();
  const QueuePos e = modifyDilationAndTranspositionParameters();
  const QueuePos p = afpProcessPeaks();

  // P5. Delivery.
  QueuePos& o = pos(ePosOutput);
  int result;
  if (o == end) {
    throw InternalError("Fft::run_analysis::error", "output iterator reached end of frame store",
                        -1);
  }
  if ((*o)->fhead.eof) {
    if (o != pos(ePosPeaks)) ++o;
    out.fhead.eof = true;
    result = -1;
  } else if (o == pos(ePosPeaks)) {
    result = 2;
  } else {
    AnaFrame* ready = *o;
    ++o;
    out.assignTo(*ready);
    if (out.fhead.eof) {
      result = -1;
    } else {
      result = o != pos(ePosPeaks) ? 3 : 1;
    }
  }

  // P6. Recycling of the frames no pass needs.
  while (!mFrameQueue.empty()) {
    const QueuePos front = mFrameQueue.begin();
    if (front == o || front == stop || front == t || front == s || front == v || front == e ||
        front == p) {
      break;
    }
    mFrameQueue.pop_front();
  }
  if (result == -1) mEndReached = true;
  return result;
}

}  // namespace trv_2_99_115
