// One pass of the f0 analysis: the STFT, the estimate of the finished frame, the choice of the
// rows, the optional median smoothing (a delay line drained after the end of data) and the
// optional confidence rating.
#include <algorithm>
#include <cmath>

#include "engine/analysis/zuzoror-f0.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"

namespace trv_2_99_115 {

namespace {

// The first candidate of set `s`.
F0Candidate& f0FirstCandidate(F0Result* sets, int s) {
  return sets[s].cand[0];
}

F0Row f0RowOf(const F0Candidate& c) {
  return F0Row{c.f0, c.score, c.ampl_reelle, c.coeff_bon_pitch};
}

void f0WriteRow(DataFrame& out, int index, const F0Row& row) {
  float* p = out.fhead.extInfo.mSpecInfo.data() + 4 * index;
  p[0] = row.f0;
  p[1] = row.score;
  p[2] = row.amplitude;
  p[3] = row.fourth;
}

}  // namespace

void analyseurf0::useFrameWindow() {
  const FrameHeaderExt& head = mFftOut->fhead;
  const int size = head.hasExt ? head.extInfo.windowSize : 0;
  // The window's samples that hold sound: its first sample from its centre's time, and the
  // samples read into it at the end of the sound.
  int first = 0, last = size;
  if (size > 0) {
    const double start = std::nearbyint(head.inSegEndTime * head.sampleRate - (size - 1) * 0.5);
    if (start < 0.0) first = static_cast<int>(std::min<double>(-start, size));
    if (head.frameSize > 0 && head.frameSize < size) last = head.frameSize;
  }
  mEstimator->setFrameSpan(first, last);
  mEstimator->setFrameTime(head.inSegEndTime);
  if (size == mEstimator->windowSize()) return;
  for (const SWindow& w : module->mHandle->windows[module->mTrack]) {
    if (w.win.size() == size) {
      mEstimator->setWindow(w.win.data(), size);
      return;
    }
  }
}

float analyseurf0::amplitudeFactor() const {
  if (module->specNorm && module->specNormGate) return 2.0f;
  if (!mFftOut->fhead.hasExt) {
    mFftOut->fhead.throwError("analyseurf0::run_analysis", kNoExtendedHeaderInfo);
  }
  return 2.0f * mFftOut->fhead.extInfo.mNormFact;
}

void analyseurf0::queueSmoothEntry(const F0Candidate& candidate, double time) {
  SmoothEntry entry;
  entry.row = f0RowOf(candidate);
  entry.time = time;
  mSmoothQueue.push_back(entry);
  if (mSmoothQueue.size() == 1) {
    mSmoothCursor = mSmoothQueue.begin();
    mSmoothCursorSet = true;
  }
  ++mFramesIn;
}

int analyseurf0::outputSmoothed(DataFrame& out, int r) {
  if (r == 4) return r;
  if (mSmoothQueue.size() < smooth && r != -1) return 2;
  ExtendedHeaderInfo& ext = out.fhead.extInfo;
  ext.mSpecInfo.resize(4, 0.0f);
  std::fill(ext.mSpecInfo.data(), ext.mSpecInfo.data() + 4, 0.0f);
  const int result = r == 3 ? 3 : 1;
  const int h = smooth / 2;
  const auto end = mSmoothQueue.end();
  if (mFramesOut < h) {
    // Lead-in: the first h entries come out unchanged.
    if (!mSmoothCursorSet || mSmoothCursor == end) return -1;
    f0WriteRow(out, 0, mSmoothCursor->row);
    out.fhead.inSegEndTime = mSmoothCursor->time;
    ++mSmoothCursor;
    ++mFramesOut;
    return result;
  }
  if (mFramesOut >= mFramesIn - h) {
    // Tail: the last h entries come out unchanged.
    if (!mSmoothCursorSet || mSmoothCursor == end) return -1;
    f0WriteRow(out, 0, mSmoothCursor->row);
    out.fhead.inSegEndTime = mSmoothCursor->time;
    ++mSmoothCursor;
    ++mFramesOut;
    mSmoothQueue.pop_front();
    return result;
  }
  // Median of the `smooth` oldest entries: the row of the (h+1)-th smallest f0; among equal
  // values the older entry.
  if (static_cast<int>(mSmoothWindow.size()) < smooth) {
    mSmoothWindow.resize(static_cast<std::size_t>(smooth));
    mSmoothIndex.resize(static_cast<std::size_t>(smooth));
  }
  auto it = mSmoothQueue.begin();
  for (int i = 0; i < smooth; ++i, ++it) {
    mSmoothWindow[static_cast<std::size_t>(i)] = it->row.f0;
    mSmoothIndex[static_cast<std::size_t>(i)] = i;
  }
  const float* values = mSmoothWindow.data();
  std::partial_sort(mSmoothIndex.begin(), mSmoothIndex.begin() + h + 1, mSmoothIndex.end(),
                    [values](int a, int b) {
                      return values[a] < values[b] || (values[a] == values[b] && a < b);
                    });
  const int m = mSmoothIndex[static_cast<std::size_t>(h)];
  it = mSmoothQueue.begin();
  for (int i = 0; i < m; ++i) ++it;
  f0WriteRow(out, 0, it->row);
  out.fhead.inSegEndTime = mSmoothCursor->time;
  ++mSmoothCursor;
  ++mFramesOut;
  mSmoothQueue.pop_front();
  return result;
}

void analyseurf0::noteRangeBounds(int row, double time) {
  // A frame whose harmonic series lies at or above the range reads its top, one whose series
  // lies below it its bottom, which the run says; noise that the estimate holds at the top is no
  // sound above the range.
  ++mEstimatedFrames;
  if (mEstimator->aboveRange(row) && mAtTopFrames++ == 0) mAtTopFirst = time;
  if (mEstimator->belowRange(row) && mAtBottomFrames++ == 0) mAtBottomFirst = time;
}

void analyseurf0::reportRangeBounds() {
  if (mAtTopReported) return;
  mAtTopReported = true;
  const bool channels = module->mHandle->trackChannels(module->mTrack) > 1;
  if (mAtTopFrames > 0) {
    if (channels) {
      printMessage(getMessage("zuzoror-f0:attopchannel"), mChannel + 1, mAtTopFrames,
                   mEstimatedFrames, mAtTopFirst, mEstimator->getF0Max());
    } else {
      printMessage(getMessage("zuzoror-f0:attop"), mAtTopFrames, mEstimatedFrames, mAtTopFirst,
                   mEstimator->getF0Max());
    }
  }
  if (mAtBottomFrames > 0) {
    if (channels) {
      printMessage(getMessage("zuzoror-f0:atbottomchannel"), mChannel + 1, mAtBottomFrames,
                   mEstimatedFrames, mAtBottomFirst, mEstimator->getF0Min());
    } else {
      printMessage(getMessage("zuzoror-f0:atbottom"), mAtBottomFrames, mEstimatedFrames,
                   mAtBottomFirst, mEstimator->getF0Min());
    }
  }
}

int analyseurf0::run_analysis(DataFrame* in, DataFrame* outFrame) {
  DataFrame& out = *outFrame;
  // 1. Header.
  static_cast<FrameHeader&>(mFftOut->fhead) = out.fhead;
  if (mFftOut->fhead.hasExt) mFftOut->fhead.extInfo = out.fhead.extInfo;
  if (!out.fhead.hasExt) out.fhead.throwError("analyseurf0::run_analysis", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = out.fhead.extInfo;
  ext.mSpecInfo.resize(0);
  ext.mInfo = kF0DataKind;
  // 2. The analysis applies no transposition.
  if (in != nullptr) {
    in->fhead.transp_ke_factor = 1.0;
    kelvo::KelvoVectorDC<double>& factors = in->fhead.transp_factors;
    std::fill(factors.data(), factors.data() + factors.size(), 1.0);
  }
  // 3. STFT.
  int r = Fft::run_analysis(in, mFftOut);
  // 4, 5. Estimate.
  int s = 0;
  const bool histo = mEstimator->getHistoMode();
  if (r == 1 || r == 3) {
    mSpectrum = mFftOut->mBD;
    useFrameWindow();
    mEstimator->estimate(0.0, mSpectrum.data(), mCandidates, mCandidates2);
    // The best-scored row: the row a frame gives, and the first of its rows when it gives
    // several.
    int best = 0;
    if (histo) {
      if (f0FirstCandidate(mCandidates, 1).score > f0FirstCandidate(mCandidates, 0).score) best = 1;
      if (f0FirstCandidate(mCandidates, 2).score > f0FirstCandidate(mCandidates, best).score)
        best = 2;
    }
    if (freqcount == 1) s = best;
    noteRangeBounds(best, mFftOut->fhead.inSegEndTime);
    if (smooth > 1) {
      F0Candidate c = f0FirstCandidate(mCandidates, s);
      c.ampl_reelle = amplitudeFactor() * std::sqrt(std::max(c.ampl_reelle, 0.0f));
      queueSmoothEntry(c, mFftOut->fhead.inSegEndTime);
    }
  } else if (r == 0) {
    for (F0Result& set : mCandidates) set.cand[0] = F0Candidate{0.0f, 0.0f, 0.0f, 0.0f};
    if (smooth > 1) queueSmoothEntry(mCandidates[0].cand[0], mFftOut->fhead.inSegEndTime);
  }

  if (smooth <= 1) {
    // 6. Rows of this frame.
    if (r == 0 || r == 1 || r == 3) {
      out.fhead.inSegEndTime = mFftOut->fhead.inSegEndTime;
      const int rows = rowsPerFrame();
      ext.mSpecInfo.resize(4 * rows);
      if (rows == 1) {
        f0WriteRow(out, 0, f0RowOf(f0FirstCandidate(mCandidates, s)));
      } else {
        int order[kF0ResultRows] = {0, 1, 2};
        if (histo) {
          std::stable_sort(order, order + kF0ResultRows, [this](int a, int b) {
            return mCandidates[a].cand[0].score > mCandidates[b].cand[0].score;
          });
        }
        for (int i = 0; i < rows; ++i) f0WriteRow(out, i, f0RowOf(mCandidates[order[i]].cand[0]));
      }
      const float k = amplitudeFactor();
      for (int i = 0; i < rows; ++i) {
        float& a = ext.mSpecInfo[4 * i + 2];
        a = k * std::sqrt(std::max(a, 0.0f));
      }
    }
  } else {
    // 7. Smoothed output.
    r = outputSmoothed(out, r);
  }

  // 8. Confidence.
  if (mConfidence) {
    if (in != nullptr && !in->fhead.eof) mConfidence->runIn(*in);
    if (r != 4) r = mConfidence->runOut(out, r);
  }
  if (r == -1) reportRangeBounds();
  return r;
}

}  // namespace trv_2_99_115
