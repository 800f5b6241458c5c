// Intra-channel phase synchronisation: for every peak of a frame one reference bin, and for the
// bins of the same sinusoid their offset to it (mvPhSyncOffset), so that the synthesis derives
// their phases from the reference bin's instead of advancing each bin on its own; around
// transients the phase-restart marks (mvPhRestart).
#include <algorithm>
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/peak_processor.h"
#include "engine/driver/p_handle.h"

namespace trv_2_99_115 {

namespace {

constexpr float kPhaseSyncFloatEps = 1.1920929e-07f;

template <class V>
void phaseSyncZero(V& v) {
  std::fill(v.data(), v.data() + v.size(), typename std::remove_reference_t<decltype(v[0])>());
}

}  // namespace

Fft::QueuePos Fft::afpSyncPhase() {
  QueuePos& p = pos(ePosSyncPhase);
  const QueuePos stop = pos(ePosTransRelease);
  if ((dataCode & 0x1f00) != kLinAmpFreqPhase) {
    p = stop;
    return p;
  }
  const P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  const QueuePos end = mFrameQueue.end();
  while (p != stop && p != end) {
    AnaFrame& frame = **p;
    ++p;
    if (frame.mZeroFrame || frame.fhead.eof) continue;
    const bool attack = frame.mAttack || frame.mTransPending;
    const bool restart = frame.mRestart;
    const double t = frame.fhead.inSegEndTime;
    const auto& rt = frame.fhead.mvAuxValues;
    float A = 1.0f;
    float Rl = -1.0f;
    float Rt = 0.0f;
    if (mPeakProc != nullptr) {
      if (mPeakProc->mTrAmpFac.isValid()) A = mPeakProc->mTrAmpFac.getValue(t, rt);
      if (mPeakProc->mTrRelax.isValid()) {
        Rl = mPeakProc->mTrRelax.getValue(t, rt);
        Rt = mPeakProc->mTrRelaxTo.isValid() ? mPeakProc->mTrRelaxTo.getValue(t, rt) : 0.0f;
      }
    }
    const int bins = frame.mPha.size();
    frame.mvPhSyncOffset.resize(bins);
    phaseSyncZero(frame.mvPhSyncOffset);
    const int W = frame.fhead.extInfo.windowSize;
    const float B = W > 0
                        ? mMainLobeBins * static_cast<float>(std::max(h.minWindowSize[input], 1)) /
                              static_cast<float>(W)
                        : mMainLobeBins;
    const float phaseStep =
        static_cast<float>(static_cast<double>(B * mPsFac) * 2.0 * M_PI / std::max(mFftSize, 1));
    // Distance of each bin's measured frequency from the bin centre, in bins.
    const int nf = frame.mFre.size();
    if (mvBinDist.size() != nf) mvBinDist.resize(nf);
    const float nOverSr = static_cast<float>(mFftSize * mInvSampleRate);
    for (int k = 0; k < nf; ++k) {
      mvBinDist[k] = std::fabs(nOverSr * frame.mFre[k] - static_cast<float>(k));
    }
    if (h.sseSimple && nf > 0) mvBinDist[nf - 1] = 0.0f;  // as the four-wide path leaves it
    // The transient-frame worker is not part of this build: every frame is synchronised as a
    // steady frame.
    syncPhasePeaks(frame, phaseStep, mvBinDist);
    (void)attack;
    if (!mPreserveTrans) continue;
    if (restart && (Rl <= 0.0f || static_cast<double>(Rt) * 0.1 < static_cast<double>(A))) {
      frame.mvPhRestart = frame.mvIsTransC;
    } else {
      frame.mvPhRestart.resize(0);
    }
  }
  return p;
}

void Fft::syncPhasePeaks(AnaFrame& frame, float /*phaseStep*/,
                         const kelvo::KelvoVectorDC<float>& dist) {
  const P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  const double t = frame.fhead.inSegEndTime;
  const int wMax = std::max(h.maxWindowSize[input], 1);
  const int wMin = std::max(h.minWindowSize[input], 1);

  // 1. Transient slots half a longest window old close.
  if (mvTrSlotOfBin.size() > 0) {
    bool active = false;
    for (int slot = 1; slot <= 15; ++slot) {
      if (mTrSlotTime[slot] == kUnknownTime) continue;
      if (t - mTrSlotTime[slot] > 0.5 * wMax * mInvSampleRate) {
        mTrSlotTime[slot] = kUnknownTime;
        for (int k = 0; k < mvTrSlotOfBin.size(); ++k) {
          if (mvTrSlotOfBin[k] == slot) mvTrSlotOfBin[k] = 0;
        }
      } else {
        active = true;
      }
    }
    if (!active) mvTrSlotOfBin.resize(0);
  }

  const auto& amp = frame.mAmp;
  const int nb = amp.size();
  const bool zeroBins = frame.mZeroAmpBins;
  // 2.
  if (zeroBins && mvZeroAmpBins.size() != nb) {
    const int old = mvZeroAmpBins.size();
    mvZeroAmpBins.resize(nb);
    for (int k = old; k < nb; ++k) mvZeroAmpBins[k] = 0;
  }

  const float R = mPsFac;
  const int N = mFftSize;
  const int W = frame.fhead.extInfo.windowSize > 0 ? frame.fhead.extInfo.windowSize : N;
  const float B = mMainLobeBins * static_cast<float>(wMin) / static_cast<float>(W);
  const float S =
      0.5f * std::min(B * R, (R + 1.0f) * static_cast<float>(N) / static_cast<float>(W));
  const float Rp = std::max(kPhaseSyncFloatEps, R);
  const double nOverSr = N * mInvSampleRate;
  const float normalLimit = S / Rp;
  const float normalScale = static_cast<float>(nOverSr / Rp);
  const float transLimit = S / 0.9f;
  const float transScale = static_cast<float>(nOverSr * 1.1111111);

  const auto& bounds = peakRegionBounds(frame);
  const int peaks = peakRegionCount(frame);
  const auto& freq = frame.mFre;
  const auto& isSin = frame.mvIsSin;
  auto& off = frame.mvPhSyncOffset;
  const int no = off.size();
  auto d = [&](int k) { return k >= 0 && k < dist.size() ? dist[k] : S; };
  auto f = [&](int k) { return k >= 0 && k < freq.size() ? freq[k] : 0.0f; };
  auto flagged = [&](int k) {
    return mvZeroAmpBins.size() > 0 && k >= 0 && k < mvZeroAmpBins.size() && mvZeroAmpBins[k] != 0;
  };
  auto setOffset = [&](int k, int v) {
    if (k >= 0 && k < no) off[k] = static_cast<std::int8_t>(v);
  };
  int frameTotal = 0;

  for (int j = 0; j < peaks; ++j) {
    const int s = std::max(bounds[j], 0);
    const int e = std::min(bounds[j + 1] - 1, nb - 1);
    if (s > e) continue;
    // 3.1 Reference search among the stationary interior bins.
    int r = -1;
    float best = 0.0f;
    bool regionFlagged = false;
    for (int i = s + 1; i <= e - 1; ++i) {
      if (flagged(i)) regionFlagged = true;
      const float di = d(i);
      const float before = i == s + 1 ? S : d(i - 1);
      if (!(di < S && di <= d(i + 1) && di <= before)) continue;
      if (flagged(i)) continue;
      if (amp[i] > best) {
        best = amp[i];
        r = i;
      }
    }
    if (r < 0) r = frame.mvMaxPos[j];
    if (r > 0 && r < nb) {
      // 3.2 Ties to the reference.
      const int lo = std::max(s, r - 127);
      const int hi = std::min(e, r + 128);
      const bool transient =
          mvTrSlotOfBin.size() > 0 && r < mvTrSlotOfBin.size() && mvTrSlotOfBin[r] != 0;
      const float limit = transient ? transLimit : normalLimit;
      const float scale = transient ? transScale : normalScale;
      if (regionFlagged) {
        for (int k = lo; k <= hi; ++k) {
          if (k != r) setOffset(k, r - k);
        }
      } else {
        const bool sinusoid = isSin.size() > 0 && r < isSin.size() && isSin[r] != 0;
        const float m = std::max(amp[s], amp[e]);
        const float v = m + 0.1f * (amp[r] - m);
        for (int k = r - 1; k >= lo; --k) {
          const float x = (f(k) - f(r)) * scale;
          const bool freqOk = x < limit && x > static_cast<float>(k - r);
          if (!((sinusoid && amp[k] > v) || freqOk)) break;
          setOffset(k, r - k);
        }
        for (int k = r + 1; k <= hi; ++k) {
          const float x = (f(r) - f(k)) * scale;
          const bool freqOk = x < limit && x > static_cast<float>(r - k);
          if (!((sinusoid && amp[k] > v) || freqOk)) break;
          setOffset(k, r - k);
        }
      }
      // 3.3 Zero-amplitude refresh.
      if (zeroBins) {
        for (int k = s; k <= e && k < mvZeroAmpBins.size(); ++k) mvZeroAmpBins[k] = amp[k] == 0.0f;
      } else if (mvZeroAmpBins.size() > 0) {
        for (int k = s; k <= e && k < mvZeroAmpBins.size(); ++k) mvZeroAmpBins[k] = 0;
      }
    } else if (r <= 0 && mvZeroAmpBins.size() > 0) {
      // 3.4 The peak at bin 0: flagged bins borrow a neighbour's reference.
      int count = 0;
      bool prevUnresolved = false;
      auto settle = [&](int k, bool unresolved) {
        if (k >= mvZeroAmpBins.size()) return;
        if (unresolved) {
          ++count;
        } else {
          mvZeroAmpBins[k] = zeroBins ? (amp[k] <= 0.0f) : 0;
          count += mvZeroAmpBins[k];
        }
      };
      for (int k = s; k <= e; ++k) {
        bool unresolved = false;
        const int ok = k < no ? off[k] : 0;
        if (flagged(k) && ok == 0) {
          const bool rightOk = k != e && !flagged(k + 1) && k + 1 < nb && amp[k + 1] > 0.0f;
          const bool leftOk = k != s && !flagged(k - 1) && amp[k - 1] > 0.0f;
          if (!rightOk && !leftOk) {
            unresolved = true;
          } else if (!rightOk || amp[k + 1] <= amp[k - 1]) {
            setOffset(k, (k - 1 < no ? off[k - 1] : 0) - 1);
          } else {
            setOffset(k, (k + 1 < no ? off[k + 1] : 0) + 1);
          }
        }
        if (k > s) settle(k - 1, prevUnresolved);
        prevUnresolved = unresolved;
      }
      settle(e, prevUnresolved);
      frameTotal += count;
    }
  }
  // 4. End of frame.
  if (zeroBins && mvZeroAmpBins.size() == 0) {
    mvZeroAmpBins.resize(nb);
    for (int k = 0; k < nb; ++k) mvZeroAmpBins[k] = amp[k] == 0.0f;
  } else if (!zeroBins && frameTotal == 0) {
    mvZeroAmpBins.resize(0);
  }
}

}  // namespace trv_2_99_115
