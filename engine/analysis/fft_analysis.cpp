/*
 * Builds, resets and tears down the FFT analysis of one channel, and answers questions that its
 * passes share. The factory makes a host module, gives it the analysis as its method and then
 * initialises it; from that point the host owns the analysis. Analysed frames live in a queue that
 * recycles them, and reset returns queue, positions and histories to their starting state
 * together. Channels of a track find each other through the handle's table of analysis modules,
 * which is how they notice that their data ends at different times.
 */
#include "engine/analysis/fft_analysis.h"

#include <algorithm>
#include <exception>
#include <new>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/peak_processor.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/io/resampler.h"
#include "fft/plans/fft_plans.h"

namespace trv_2_99_115 {

Fft::Fft(Module_Zuzororur* host, int channel) : AnalysisMethod(host), mChannel(channel) {
  // The queue is empty here, so this position starts at its end; reset sets it again after
  // emptying the queue.
  mQueuePos[ePosEnvOwn] = mFrameQueue.end();
}

// The helpers may still be null, since new_fft also destroys an analysis whose init threw halfway.
// Their headers are included above because delete needs the complete types, which the class header
// only declares.
Fft::~Fft() {
  delete mEnvProc;
  delete mPeakProc;
  delete mTrueEnv;
  libfft::deleteplan(mTEnvPlan);
  delete mResampler;
  delete mResamplerFrame;
}

Module* new_fft(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  Module_Zuzororur* host =
      new_analyseur(*settings, handle, channel, inputIndex, kFftAnalysisModuleKind);
  Fft* fft = nullptr;
  // The host does not own an analysis yet, so a failed construction has only the host to delete.
  // The lines after the handlers use host again and so rely on fatalMessage not returning.
  try {
    fft = new Fft(host, channel);
  } catch (const std::bad_alloc& e) {
    delete host;
    fatalMessage("%s", getMessage("zuzoror:modallocerror"));
  } catch (const std::exception& e) {
    delete host;
    fatalMessage("the analysis could not be built: %s\n", e.what());
  }
  host->mName = "FFT analysis module";
  host->method = fft;
  host->runName = "run_fft";
  // Set before init, so the value is already there while init runs; without a handle the voicing
  // setting counts as off.
  fft->mVufOn = handle != nullptr && handle->synthesis.shape != 0;
  try {
    fft->init(*settings);
  } catch (...) {
    delete host;  // deletes the method too
    throw;
  }
  return host;
}

const char* getAnalDataTypeName(int code) {
  // Only bits 8 to 12 count: 0x203 is masked to 0x200, linear amplitude and phase. Two encodings
  // at once, such as 0x300, match no case and are reported as unknown.
  switch (code & 0x1f00) {
    case Fft::kComplex:
      return getMessage("zuzoror-fft:complex");
    case Fft::kLinAmpPhase:
      return getMessage("zuzoror-fft:linampphase");
    case Fft::kLinAmpFreq:
      return getMessage("zuzoror-fft:linampfreq");
    case Fft::kLinAmpFreqPhase:
      return getMessage("zuzoror-fft:linampfreqps");
    default:
      return getMessage("zuzoror-fft:unknown");
  }
}

bool Fft::useGlottalModel(const EnvelopeProcessor* ep) {
  return ep != nullptr && ep->mUseGlottalModel;
}

bool Fft::useRdEstimation(const EnvelopeProcessor* ep) {
  return ep != nullptr && ep->mRdEstimation;
}

bool Fft::needsEnvelopeProcessing(const EnvelopeProcessor* ep) const {
  // The voicing output comes first and rules the envelope work out, whatever the other options ask
  // for.
  if (mOutputVoicing) return false;
  if (mIsTEnv || mOutputEnv || mSynTr) return true;
  // The glottal source analysis (Rd, closure instants, harmonic replacement) works on the
  // frames' envelopes too.
  return ep != nullptr && (ep->transformsEnvelopes() || ep->analysesGlottalSource());
}

bool Fft::needsTrendSpectrum() const {
  // Of the demodulation bits only bit 0 matters here: with a voicing output, mVuDemod 1 or 3 needs
  // the trend and 2 alone does not.
  if (mVufOn || mVuSinMix.isValid() || mTranspMode != 0 ||
      ((mOutputVoicing || mOutputVuf) && (mVuDemod & 1) != 0)) {
    return true;
  }
  if (!mSynTr) return false;
  if (useGlottalModel(mEnvProc) || mRndForce || mOutputVoicing || mOutputVuf) return true;
  return useRdEstimation(mEnvProc);
}

Fft* Fft::channelAnalysis(int channel) const {
  const P_handle* h = module != nullptr ? module->mHandle : nullptr;
  if (h == nullptr || channel < 0) return nullptr;
  const std::vector<Module*>& table = h->analysisByChannel[module->mTrack];
  if (static_cast<std::size_t>(channel) >= table.size()) return nullptr;
  // The table may hold null entries; dynamic_cast turns a null pointer, or a module of another
  // kind, into null.
  auto* host = dynamic_cast<Module_Zuzororur*>(table[static_cast<std::size_t>(channel)]);
  return host != nullptr ? dynamic_cast<Fft*>(host->method) : nullptr;
}

int Fft::trackChannelCount() const {
  // Unlike channelAnalysis, this needs a module with a handle and does not test for one.
  const P_handle& h = *module->mHandle;
  const int entries = static_cast<int>(h.analysisByChannel[module->mTrack].size());
  return std::min(entries, h.trackChannels(module->mTrack));
}

void Fft::noteChannelsApart() {
  const int channels = trackChannelCount();
  // The decision is final until reset, so there is nothing left to do once it is made; an empty
  // queue has no newest frame to compare.
  if (mChannelsApart || mFrameQueue.empty()) return;
  bool apart = false;
  if (mChannel != channels - 1) {
    // The last channel decides the channels' frames together; once its analysis has delivered
    // its end, nothing decides this channel's further frames with the others.
    const Fft* last = channelAnalysis(channels - 1);
    apart = last != nullptr && last->mEndReached;
  } else {
    const bool ended = mFrameQueue.back()->fhead.eof;
    bool disagree = false;
    for (int c = 0; c + 1 < channels && !disagree; ++c) {
      const Fft* other = channelAnalysis(c);
      if (other == nullptr) continue;
      // A channel that delivered its end may have let go of every frame it queued: this one,
      // which has frames still to deliver, goes on alone, even with its own input at its end.
      if (other->mEndReached) {
        disagree = true;
      } else if (!other->mFrameQueue.empty()) {
        disagree = other->mFrameQueue.back()->fhead.eof != ended;
      }
    }
    // Only disagreements on consecutive frames add up: two in a row reach 2 and part the channels,
    // while an agreement in between sets the count back to 0.
    mEndDisagreements = disagree ? mEndDisagreements + 1 : 0;
    apart = mEndDisagreements >= 2;
  }
  if (!apart) return;
  // The flag is set in all channels at once, so that none goes on waiting for the others.
  for (int c = 0; c < channels; ++c) {
    if (Fft* other = channelAnalysis(c)) other->mChannelsApart = true;
  }
}

AnaFrame* Fft::takeFrame(bool* recycled) {
  if (recycled != nullptr) *recycled = false;
  // A recycled frame still has its old contents, and the queue stays locked until the frame is
  // pushed; the caller has to do both, clear it and push it.
  if (mFrameQueue.freeCount() > 0) {
    AnaFrame* frame = mFrameQueue.lock();
    if (frame != nullptr) {
      if (recycled != nullptr) *recycled = true;
      return frame;
    }
  }
  // N + 2 values hold the N / 2 + 1 bins of the spectrum as pairs.
  return new AnaFrame(mFftSize + 2, dataCode, mDetectTrans || mPreserveTrans);
}

void Fft::queuePendingFrame() {
  AnaFrame* frame = takeFrame();
  frame->clear();
  frame->fhead.eof = false;
  frame->fhead.inSegEndTime = kUnknownTime;
  frame->fhead.vSegEndTime = kUnknownTime;
  frame->fhead.origTimes.push_back(kUnknownTime);
  mFrameQueue.push_back(frame);
}

void Fft::reset() {
  mFrameQueue.clear();
  // Emptying the queue leaves the old position pointing at nothing valid, so it is taken again,
  // before a pending frame is queued.
  mQueuePos[ePosEnvOwn] = mFrameQueue.end();
  if (mUseFrameQueue) queuePendingFrame();
  // The flags are zeroed at their present size, whereas the vectors resized to 0 lose their
  // contents altogether.
  std::fill(mvPeakBinFlags.data(), mvPeakBinFlags.data() + mvPeakBinFlags.size(), 0);
  mvTrBinFlags.resize(0);
  mTrTimes.fill(kUnknownTime);
  mTrTimesCount = 16;
  mTdBeatPosIndex = 0;
  mTdLastTime = kUnknownTime;
  mTdActive = false;
  mEndReached = false;
  mChannelsApart = false;
  mEndDisagreements = 0;
  mvPeakWorkA.resize(0);
  mvPeakWorkB.resize(0);
  mvPrevPhases.resize(0);
  mvPhaseDelta.resize(0);
  if (mPeakProc != nullptr) mPeakProc->reset();
  if (mEnvProc != nullptr) mEnvProc->reset();

  // These indices name columns of the band history, whose times initWindowData empties below; kept
  // on their own they would point at columns that are gone.
  mdHistOrderedColIndices.clear();
  mTDEofSeen = false;
  mdTrDecisionTime = 0.0;
  // Negative means that no attack has been marked ahead of its peak.
  mTrMarkedBeforePeak = -1.0;
  initWindowData();
}

}  // namespace trv_2_99_115
