// The reassigned FFT analysis: power, reassigned time and reassigned bin per bin of each queued
// frame, and output frames that collect the powers reassigned into their time cells.
#include "engine/analysis/reass_fft.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/fft_frame.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr float kReassEps = 1.1920929e-07f;
constexpr float kReassTwoPi = 6.2831855f;

}  // namespace

Module* new_reass_fft(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<ReasFFT>(
      *settings, handle, channel, inputIndex, kReassFftModuleKind,
      {"new_reass_fft", "Reassigned FFT analysis module", "run_reasfft"});
}

void ReasFFT::init(AnalysisSettings& settings) {
  Fft::init(settings);
  mReassigned = true;
  mTdInputSwitch = false;
  dataCode = kLinAmpPhase;
  mPreserveTrans = false;
  mDetectTrans = false;
  mSpecNorm = module->specNorm;
  module->specNorm = false;
}

void ReasFFT::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  Fft::fct_connect(host, in);
  mFrameQueue.setOwner(true);
}

int ReasFFT::run_analysis(DataFrame* in, DataFrame* out) {
  const QueuePos end = mFrameQueue.end();
  bool inputEnded = true;
  if (in != nullptr) {
    if (!in->fhead.hasExt) {
      in->fhead.throwError("ReasFFT::run_analysis",
                           "internal error: an analysis frame lacks its extended header\n");
    }
    const auto* input = dynamic_cast<const FftFrame*>(in);
    if (input == nullptr) {
      throw InternalError("ReasFFT::run_analysis::", "the input frame is not an FFT frame\n", -1);
    }
    const int N = mFftSize;
    if (in->fhead.extInfo.windowSize > N) {
      fatalMessage(getMessage("zuzoror-fft:windowtoobig"), in->fhead.extInfo.windowSize, N);
    }
    // A second end frame adds nothing: the one queued already ends the output.
    const bool queuedEnd = !mFrameQueue.empty() && mFrameQueue.back()->fhead.eof;
    if (!(in->fhead.eof && queuedEnd)) {
      bool recycled = false;
      AnaFrame* frame = nullptr;
      if (mFrameQueue.freeCount() > 0) frame = mFrameQueue.lock();
      if (frame != nullptr) {
        recycled = true;
      } else {
        frame = new AnaFrame(N + 2, dataCode, false);
      }
      try {
        static_cast<FrameHeader&>(frame->fhead) = in->fhead;
        if (frame->fhead.hasExt) frame->fhead.extInfo = in->fhead.extInfo;
        if (!frame->fhead.eof) {
          zuzororFrame(*input, *frame);
          const int K = frame->mAmp.size();
          const double sr = module->sampleRate;
          const double t = frame->fhead.vSegEndTime;
          for (int k = 0; k < K; ++k) frame->mAmp[k] = frame->mAmp[k] * frame->mAmp[k];
          if (frame->mvTReass.size() != K) frame->mvTReass.resize(K, 0.0f);
          if (frame->mvFReass.size() != K) frame->mvFReass.resize(K, 0.0f);
          const float Nf = static_cast<float>(N);
          for (int k = 0; k < K; ++k) {
            const float P = frame->mAmp[k];
            float d = static_cast<float>(sr) * P;
            if (!(d > 1.1920929e-05f)) d = 1.1920929e-05f;
            frame->mvTReass[k] =
                static_cast<float>(t + static_cast<double>(frame->mvTReass[k] / d));
            float e = kReassTwoPi * P;
            if (!(e > Nf * kReassEps)) e = Nf * kReassEps;
            float f = std::round(static_cast<float>(k) - Nf * frame->mvFReass[k] / e);
            frame->mvFReass[k] = foldBin(f, N);
          }
        }
        mFrameQueue.push_back(frame);
      } catch (...) {
        if (!recycled) delete frame;
        throw;
      }
    }
    if (module->firstFrame) pos(ePosOutput) = mFrameQueue.begin();
    inputEnded = in->fhead.eof;
    QueuePos& o = pos(ePosOutput);
    if (o == end) o = mFrameQueue.begin();
    if (!inputEnded) {
      const AnaFrame& cur = **o;
      const double lead =
          in->fhead.vSegEndTime - (in->fhead.extInfo.windowSize - 1) / (2.0 * module->sampleRate);
      if (!(lead > cur.fhead.vSegEndTime)) return 2;
    }
  }
  if (mFrameQueue.empty() || pos(ePosOutput) == end) {
    static_cast<AnaFrame*>(out)->fhead.eof = true;
    return -1;
  }
  const int r = reassign(out);
  // After the end of data each call outputs one more frame: the host resumes here.
  if (r == 1 && inputEnded && pos(ePosOutput) != end && !(*pos(ePosOutput))->fhead.eof) return 3;
  return r;
}

float ReasFFT::foldBin(float f, int N) {
  const float Nf = static_cast<float>(N);
  return std::min(std::max(std::min(std::fabs(f), Nf - f), 0.0f), static_cast<float>(N / 2));
}

int ReasFFT::reassign(DataFrame* outFrame) {
  auto& out = *static_cast<AnaFrame*>(outFrame);
  QueuePos& o = pos(ePosOutput);
  const QueuePos end = mFrameQueue.end();
  AnaFrame& cur = **o;
  if (cur.fhead.eof) {
    out.fhead.eof = true;
    return -1;
  }
  const float tc = static_cast<float>(cur.fhead.vSegEndTime);
  static_cast<FrameHeader&>(out.fhead) = cur.fhead;
  if (out.fhead.hasExt) out.fhead.extInfo = cur.fhead.extInfo;
  std::fill(out.mBD.elbegin(), out.mBD.elend(), 0.0f);
  out.mZeroFrame = false;
  // The bins are the reassigned frequencies: every bin carries the frequency of its centre.
  const float binWidth = static_cast<float>(module->sampleRate / mFftSize);
  out.mFre.resize(out.mAmp.size());
  for (int k = 0; k < out.mFre.size(); ++k) out.mFre[k] = static_cast<float>(k) * binWidth;
  out.mFreInUse = true;
  if (!out.fhead.hasExt)
    out.fhead.throwError("ReasFFT::reassign",
                         "internal error: an analysis frame lacks its extended header\n");
  // The time cell, half way to the neighbouring frames.
  float lo = tc, hi = tc;
  if (o != mFrameQueue.begin()) {
    QueuePos p = o;
    --p;
    lo = static_cast<float>((tc + (*p)->fhead.vSegEndTime) * 0.5);
  }
  {
    QueuePos n = o;
    ++n;
    if (n != end) hi = static_cast<float>((tc + (*n)->fhead.vSegEndTime) * 0.5);
  }
  const double sr = module->sampleRate;
  const float h = static_cast<float>((out.fhead.extInfo.windowSize - 1) / (2.0 * sr));
  const int K = out.mAmp.size();
  for (QueuePos f = mFrameQueue.begin(); f != end;) {
    AnaFrame& g = **f;
    if (g.fhead.eof || g.fhead.vSegEndTime >= cur.fhead.vSegEndTime + h) break;
    if (g.fhead.vSegEndTime < cur.fhead.vSegEndTime - h) {
      f = mFrameQueue.recycle(f);  // older than half a window: back to the free list
      continue;
    }
    mvSelected.resize(0);
    mvTargets.resize(0);
    const int bins = std::min({g.mAmp.size(), g.mvTReass.size(), g.mvFReass.size()});
    for (int k = 0; k < bins; ++k) {
      const float t = g.mvTReass[k];
      if (t >= lo && t <= hi) {
        mvSelected.push_back(k);
        mvTargets.push_back(static_cast<int>(g.mvFReass[k]));
      }
    }
    for (int i = 0; i < mvSelected.size(); ++i) {
      const int j = mvTargets[i];
      if (j >= 0 && j < K) out.mAmp[j] += g.mAmp[mvSelected[i]];
    }
    ++f;
  }
  if (!mSpecNorm) {
    for (int k = 0; k < K; ++k) out.mAmp[k] = std::sqrt(out.mAmp[k]);
  } else {
    P_handle& handle = *module->mHandle;
    const int track = module->mTrack;
    const auto& sizes = handle.windowSizes[track];
    if (sizes.size() == 0) kelvo::KelvoError("min/max_elem called for empty expression \n");
    std::size_t best = 0;
    for (std::size_t i = 1; i < static_cast<std::size_t>(sizes.size()); ++i) {
      if (std::abs(sizes[i] - out.fhead.extInfo.windowSize) <
          std::abs(sizes[best] - out.fhead.extInfo.windowSize)) {
        best = i;
      }
    }
    const float E = handle.windows[track][best].normfactEnergy;
    if (!(E > 0.0f)) {
      throw InternalError(
          "SWindow::normfactEnergy::", "window normalization factor is not initialized\n", -1);
    }
    const float s = (E * 4.0f) * static_cast<float>(1.0 / mFftSize);
    for (int k = 0; k < K; ++k) out.mAmp[k] = std::sqrt(s * out.mAmp[k]);
  }
  ++o;
  return 1;
}

}  // namespace trv_2_99_115
