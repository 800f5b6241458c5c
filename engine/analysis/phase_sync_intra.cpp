// Intra-channel phase synchronisation: for every peak of a frame one reference bin, and for the
// bins of the same sinusoid their offset to it (mvPhSyncOffset), so that the synthesis derives
// their phases from the reference bin's instead of advancing each bin on its own; around
// transients the phase-restart marks (mvPhRestart).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/peak_pass_kernels.h"
#include "engine/analysis/peak_processor.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"

namespace trv_2_99_115 {

namespace {

// The seconds before a frame's time over which the sound there is measured; the rise over them
// (30 dB) from which it is an attack under way when it already holds a tenth of the most that
// comes in the window, and the rise (6 dB) from which it is one when it already holds half of it.
constexpr double kPresentSpan = 0.002;
constexpr double kPresentRise = 31.6;
constexpr double kPresentRising = 2.0;
constexpr double kAttackBegun = 0.1;
constexpr double kAttackUnderWay = 0.5;
// The most the sound at a frame's time is taken to have gone on rising over the half span after
// the last (6 dB over the span): a sound that rose from silence over it (a fade's first
// milliseconds) is not taken to the level its rise would reach, which the frame's steady copy
// spreads over the whole grain, ahead of the fade.
constexpr double kPresentTrend = 4.0;

constexpr float kPhaseSyncFloatEps = 1.1920929e-07f;

template <class V>
void phaseSyncZero(V& v) {
  std::fill(v.data(), v.data() + v.size(), typename std::remove_reference_t<decltype(v[0])>());
}

// `x` when `keep`, else +0, by a mask rather than a branch.
inline float valueOrZero(float x, bool keep) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits &= 0u - static_cast<std::uint32_t>(keep);
  std::memcpy(&x, &bits, sizeof bits);
  return x;
}

// The zero-amplitude refresh of the bin flags of bins s..e after their region was tied: with
// zero bins in the frame each flag tells whether its bin is 0, else the flags are cleared.
void refreshZeroBinFlags(kelvo::KelvoVectorDC<char>& flags,
                         const kelvo::Container::VectorSlice<float>& amp, int s, int e,
                         bool zeroBins) {
  if (zeroBins) {
    for (int k = s; k <= e && k < flags.size(); ++k) flags[k] = amp[k] == 0.0f;
  } else if (flags.size() > 0) {
    for (int k = s; k <= e && k < flags.size(); ++k) flags[k] = 0;
  }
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
    const bool attack = frame.mTrAttack || frame.mTrCandidate;
    const bool restart = frame.mTrRestart;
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
    if (h.sseSimple) {
      binDistancesSse(frame.mFre.data(), nf, nOverSr, mvBinDist.data());
      if (nf > 0) mvBinDist[nf - 1] = 0.0f;  // the four-wide path leaves the last bin at 0
    } else {
      binDistances(frame.mFre.data(), nf, nOverSr, mvBinDist.data());
    }
    if (mPhSyncDolson) {
      syncPhaseDL(frame, attack, restart, A, Rl, Rt, phaseStep);
    } else if (mPreserveTrans && (attack || restart) && frame.mvIsTransC.size() > 0) {
      syncPhasePeaksTrans(frame, restart, A, Rl, Rt, phaseStep, mvBinDist);
    } else {
      syncPhasePeaks(frame, phaseStep, mvBinDist);
    }
    if (!mPreserveTrans) continue;
    if (restart && (Rl <= 0.0f || static_cast<double>(Rt) * 0.1 < static_cast<double>(A))) {
      frame.mvPhRestart = frame.mvIsTransC;
    } else if (frame.mTrBins) {
      // The bins marks are in use: no bin restarts.
      frame.mvPhRestart = frame.mvIsTransC;
      phaseSyncZero(frame.mvPhRestart);
    } else {
      frame.mvPhRestart.resize(0);
    }
  }
  return p;
}

void Fft::syncPhasePeaks(AnaFrame& frame, float /*phaseStep*/,
                         const kelvo::KelvoVectorDC<float>& dist) {
  syncPhaseRegions(frame, dist, nullptr);
}

void Fft::syncPhasePeaksTrans(AnaFrame& frame, bool restart, float A, float Rl, float Rt,
                              float /*phaseStep*/, const kelvo::KelvoVectorDC<float>& dist) {
  PhaseSyncTransient tr;
  tr.restart = restart;
  tr.relaxed = Rl >= 0.0f && static_cast<double>(A) <= 0.1 * static_cast<double>(Rt);
  if (!restart && frame.mTrFromSilence) tr.present = presentShare(frame);
  syncPhaseRegions(frame, dist, &tr);
}

const SWindow* Fft::analysisWindow(int size) const {
  const std::vector<SWindow>& windows = module->mHandle->windows[module->mTrack];
  const auto window = std::find_if(windows.begin(), windows.end(),
                                   [&](const SWindow& w) { return w.win.size() == size; });
  return window == windows.end() ? nullptr : &*window;
}

float Fft::presentShare(const AnaFrame& frame) {
  const int L = frame.fhead.extInfo.windowSize;
  const SWindow* window = analysisWindow(L);
  if (window == nullptr || L < 2 || L > mFftSize) return 0.0f;
  const float* w = window->win.data();
  const int centre = (L - 1) / 2;
  const int span = std::max(1, std::min(L / 8, static_cast<int>(kPresentSpan * mSampleRate)));
  // The level of the signal the first floats of mvWorkCplx hold over the `span` samples that
  // end `back` spans before the frame's time (negative: after it), the window taken out.
  auto level = [&](int back) {
    const float* x = reinterpret_cast<const float*>(mvWorkCplx.data());
    double sum = 0.0;
    int counted = 0;
    const int last = centre - back * span;
    for (int i = std::max(last - span + 1, 0); i <= last && i < L; ++i) {
      if (!(w[i] > 0.0f)) continue;
      const double v = x[i] / w[i];
      sum += v * v;
      ++counted;
    }
    return counted > 0 ? std::sqrt(sum / counted) : 0.0;
  };
  flaggedPeakSignal(frame.mvIsTransC, frame.mAmp, frame.mPha, frame.mvOriCplx, frame.mvMinPos,
                    frame.mvMaxPos, L, PeakSignal::eWhole);
  const double recent = level(0);
  if (!(recent > 0.0)) return 0.0f;
  // The level of each span stands for its middle: the sound at the frame's time, half a span
  // later, has gone on rising or falling as from the span before to the last (rising by at most
  // kPresentTrend).
  const double before = level(1);
  const double growth = before > 0.0 ? std::min(recent / before, kPresentRise) : kPresentRise;
  // A sound that rose by 30 dB or more over the last span and already holds a tenth of the most
  // the window holds after it, or that rises and already holds half of it, is an attack under
  // way, which the frame that restarts it holds: up to it the frame keeps nothing. A slow rise,
  // far below what comes (a fade-in, which rises from silence by as much over its first
  // milliseconds), and a steady or falling sound stay.
  double ahead = 0.0;
  for (int back = -1; centre - back * span < L - L / 8; --back)
    ahead = std::max(ahead, level(back));
  if ((growth >= kPresentRise && recent >= kAttackBegun * ahead) ||
      (growth >= kPresentRising && recent >= kAttackUnderWay * ahead)) {
    return 0.0f;
  }
  const double now = recent * std::sqrt(std::min(growth, kPresentTrend));
  flaggedPeakSignal(frame.mvIsTransC, frame.mAmp, frame.mPha, frame.mvOriCplx, frame.mvMinPos,
                    frame.mvMaxPos, L, PeakSignal::eSteady);
  const double steady = level(0);
  return steady > 0.0 ? static_cast<float>(std::min(1.0, now / steady)) : 0.0f;
}

void Fft::syncPhaseRegions(AnaFrame& frame, const kelvo::KelvoVectorDC<float>& dist,
                           const PhaseSyncTransient* tr) {
  const P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  const double t = frame.fhead.inSegEndTime;
  const int wMax = std::max(h.maxWindowSize[input], 1);
  const int wMin = std::max(h.minWindowSize[input], 1);
  const double slotLife = 0.5 * wMax * mInvSampleRate;
  int slot = 1;  // the slot a restart frame opens

  if (tr != nullptr) {
    // Transient slots: old ones close; a restart frame takes the oldest (a free one first).
    if (mvTrBinFlags.size() > 0) {
      int active = 0;
      for (int q = 1; q <= 15; ++q) {
        if (mTrTimes[q] != kUnknownTime) {
          if (t - mTrTimes[q] > slotLife) {
            mTrTimes[q] = kUnknownTime;
            for (int k = 0; k < mvTrBinFlags.size(); ++k) {
              if (mvTrBinFlags[k] == q) mvTrBinFlags[k] = 0;
            }
          } else {
            ++active;
          }
        }
        if (tr->restart && mTrTimes[q] < mTrTimes[slot]) slot = q;
      }
      if (tr->restart) {
        mTrTimes[slot] = t;
        ++active;
      }
      if (active == 0) mvTrBinFlags.resize(0);
    } else if (tr->restart) {
      const int n = frame.mFre.size();
      if (n != 0) {
        mvTrBinFlags.resize(n);
        phaseSyncZero(mvTrBinFlags);
      }
      mTrTimes[1] = t;
      slot = 1;
    }
  } else if (mvTrBinFlags.size() > 0) {
    // 1. Transient slots half a longest window old close.
    bool active = false;
    for (int q = 1; q <= 15; ++q) {
      const int slot = q;
      if (mTrTimes[slot] == kUnknownTime) continue;
      if (t - mTrTimes[slot] > slotLife) {
        mTrTimes[slot] = kUnknownTime;
        for (int k = 0; k < mvTrBinFlags.size(); ++k) {
          if (mvTrBinFlags[k] == slot) mvTrBinFlags[k] = 0;
        }
      } else {
        active = true;
      }
    }
    if (!active) mvTrBinFlags.resize(0);
  }

  const auto& amp = frame.mAmp;
  const int nb = amp.size();
  const bool zeroBins = frame.mZeroAmpBins;
  // 2.
  if (zeroBins && mvPeakBinFlags.size() != nb) {
    const int old = mvPeakBinFlags.size();
    mvPeakBinFlags.resize(nb);
    for (int k = old; k < nb; ++k) mvPeakBinFlags[k] = 0;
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
  int frameTotal = 0;
  const bool steadyLayout = tr == nullptr && dist.size() >= nb && freq.size() >= nb && no >= nb &&
                            (mvPeakBinFlags.size() == 0 || mvPeakBinFlags.size() >= nb);
  if (steadyLayout) {
    frameTotal = syncSteadyRegions(frame, dist.data(),
                                   {S, normalLimit, normalScale, transLimit, transScale});
  }
  auto d = [&](int k) { return k >= 0 && k < dist.size() ? dist[k] : S; };
  auto f = [&](int k) { return k >= 0 && k < freq.size() ? freq[k] : 0.0f; };
  auto flagged = [&](int k) {
    return mvPeakBinFlags.size() > 0 && k >= 0 && k < mvPeakBinFlags.size() &&
           mvPeakBinFlags[k] != 0;
  };
  auto setOffset = [&](int k, int v) {
    if (k >= 0 && k < no) off[k] = static_cast<std::int8_t>(v);
  };

  const auto& transBins = frame.mvIsTransC;
  auto isTrans = [&](int k) {
    return tr != nullptr && k >= 0 && k < transBins.size() && transBins[k] != 0;
  };
  auto& isSinW = frame.mvIsSin;
  // The general loop: transient frames, and frames whose vectors do not cover the spectrum.
  for (int j = 0; j < (steadyLayout ? 0 : peaks); ++j) {
    const int s = std::max(bounds[j], 0);
    const int e = std::min(bounds[j + 1] - 1, nb - 1);
    if (s > e) continue;
    if (isTrans(frame.mvMaxPos[j])) {
      transientPeakRegion(frame, s, e, *tr, slot);
      continue;
    }
    // 3.1 Reference search among the stationary interior bins (never a transient bin).
    int r = -1;
    float best = 0.0f;
    bool regionFlagged = false;
    int lowT = isTrans(s) ? s : s - 1;
    int highT = e + 1;
    int latestT = lowT;
    for (int i = s + 1; i <= e - 1; ++i) {
      if (flagged(i)) regionFlagged = true;
      if (isTrans(i)) {
        latestT = i;
        if (highT == e + 1) highT = i;
        continue;
      }
      const float di = d(i);
      const float before = i == s + 1 ? S : d(i - 1);
      if (!(di < S && di <= d(i + 1) && di <= before)) continue;
      if (flagged(i)) continue;
      if (amp[i] > best) {
        best = amp[i];
        r = i;
        if (highT < e + 1) {
          lowT = latestT;
          highT = e + 1;
        }
      }
    }
    if (isTrans(e) && highT == e + 1) highT = e;
    if (r < 0) r = frame.mvMaxPos[j];
    if (r > 0 && r < nb) {
      // 3.2 Ties to the reference.
      const int lo = std::max(s, r - 127);
      const int hi = std::min(e, r + 128);
      const bool transient =
          mvTrBinFlags.size() > 0 && r < mvTrBinFlags.size() && mvTrBinFlags[r] != 0;
      const float limit = transient ? transLimit : normalLimit;
      const float scale = transient ? transScale : normalScale;
      int leftStop = lo - 1;
      int rightStop = hi + 1;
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
          if (!((sinusoid && amp[k] > v) || freqOk)) {
            leftStop = k;
            break;
          }
          setOffset(k, r - k);
        }
        for (int k = r + 1; k <= hi; ++k) {
          const float x = (f(r) - f(k)) * scale;
          const bool freqOk = x < limit && x > static_cast<float>(r - k);
          if (!((sinusoid && amp[k] > v) || freqOk)) {
            rightStop = k;
            break;
          }
          setOffset(k, r - k);
        }
      }
      // In a transient frame the bins beyond the nearest transient bins are tied to the bin
      // next to the transient one (or to the reference).
      if (tr != nullptr && lowT >= s) {
        const int target = (lowT + 1 < no && off[lowT + 1] != 0) ? r : lowT + 1;
        for (int k = std::min(lowT, leftStop); k >= s; --k) setOffset(k, std::min(127, target - k));
      }
      if (tr != nullptr && highT <= e) {
        const int target =
            (highT - 1 >= 0 && highT - 1 < no && off[highT - 1] != 0) ? r : highT - 1;
        for (int k = std::max(highT, rightStop); k <= e; ++k) {
          setOffset(k, std::max(-128, target - k));
        }
      }
      refreshZeroBinFlags(mvPeakBinFlags, amp, s, e, zeroBins);
    } else if (r <= 0 && mvPeakBinFlags.size() > 0) {
      frameTotal += borrowZeroBinReferences(frame, s, e);
    }
  }
  if (tr != nullptr) {
    // The transient marks end with the last region; a frame after the restart has its runs of
    // transient peaks split anew on the restored amplitudes.
    const int from = bounds.size() > 0 ? std::max(bounds[bounds.size() - 1], 0) : 0;
    auto& marks = frame.mvIsTransC;
    for (int k = from; k < marks.size(); ++k) marks[k] = 0;
    if (!tr->restart) resplitTransientPeaks(frame);
    (void)isSinW;
    return;
  }
  // 4. End of frame.
  if (zeroBins && mvPeakBinFlags.size() == 0) {
    mvPeakBinFlags.resize(nb);
    for (int k = 0; k < nb; ++k) mvPeakBinFlags[k] = amp[k] == 0.0f;
  } else if (!zeroBins && frameTotal == 0) {
    mvPeakBinFlags.resize(0);
  }
}

int Fft::syncSteadyRegions(AnaFrame& frame, const float* dist, const PhaseSyncLimits& lim) {
  // The vectors are read through pointers: the offsets are bytes, and a store through a byte
  // pointer would otherwise make every vector's fields be read again.
  const auto& amp = frame.mAmp;
  const int nb = amp.size();
  const float* const ap = amp.data();
  const std::ptrdiff_t as = amp.stride();
  auto A = [ap, as](int k) { return ap[k * as]; };
  const float* const fp = frame.mFre.data();
  std::int8_t* const op = frame.mvPhSyncOffset.data();
  const char* const flagged = mvPeakBinFlags.size() > 0 ? mvPeakBinFlags.data() : nullptr;
  const auto& isSin = frame.mvIsSin;
  const auto& bounds = peakRegionBounds(frame);
  const int peaks = peakRegionCount(frame);
  const float S = lim.S;
  const bool zeroBins = frame.mZeroAmpBins;
  int total = 0;
  // 3.1 The reference of a region: the largest amplitude above 0 among its unflagged interior
  // bins whose distance lies below S and at a local minimum (the first interior bin is not
  // compared with the bin before it); the first of equal ones. A bin that is no candidate offers
  // amplitude 0, which never beats the best so far. The offers of all bins are made in one pass
  // without branches; the first interior bin of each region makes its own below.
  auto offer = [&](int i, bool afterLeft) {
    const float di = dist[i];
    const bool isFlagged = flagged != nullptr && flagged[i] != 0;
    const bool candidate = (di < S) & (di <= dist[i + 1]) & afterLeft & !isFlagged;
    return valueOrZero(A(i), candidate);
  };
  mvRefOffer.resize(static_cast<std::size_t>(std::max(nb, 0)));
  float* const offers = mvRefOffer.data();
  if (flagged == nullptr && as == 2) {
    // No bin flagged, the amplitudes in pairs: the per-bin kernels.
    if (module->mHandle->sseSimple) {
      referenceOffersSse(dist, ap, nb, S, offers);
    } else {
      referenceOffers(dist, ap, nb, S, offers);
    }
  } else {
    for (int i = 1; i + 1 < nb; ++i) offers[i] = offer(i, dist[i] <= dist[i - 1]);
  }
  for (int j = 0; j < peaks; ++j) {
    const int s = std::max(bounds[j], 0);
    const int e = std::min(bounds[j + 1] - 1, nb - 1);
    if (s > e) continue;
    int r = -1;
    float best = 0.0f;
    bool regionFlagged = false;
    if (s + 1 <= e - 1) {
      const float first = offer(s + 1, true);
      if (first > best) {
        best = first;
        r = s + 1;
      }
      for (int i = s + 2; i <= e - 1; ++i) {
        const float a = offers[i];
        const bool better = a > best;
        best = better ? a : best;
        r = better ? i : r;
      }
      if (flagged != nullptr) {
        for (int i = s + 1; i <= e - 1; ++i) regionFlagged |= flagged[i] != 0;
      }
    }
    if (r < 0) r = frame.mvMaxPos[j];
    if (r <= 0 || r >= nb) {
      if (r <= 0 && flagged != nullptr) total += borrowZeroBinReferences(frame, s, e);
      continue;
    }
    // 3.2 Ties to the reference.
    const int lo = std::max(s, r - 127);
    const int hi = std::min(e, r + 128);
    const bool transient =
        mvTrBinFlags.size() > 0 && r < mvTrBinFlags.size() && mvTrBinFlags[r] != 0;
    const float limit = transient ? lim.transLimit : lim.normalLimit;
    const float scale = transient ? lim.transScale : lim.normalScale;
    if (regionFlagged) {
      for (int k = lo; k <= hi; ++k) {
        if (k != r) op[k] = static_cast<std::int8_t>(r - k);
      }
    } else {
      const bool sinusoid = isSin.size() > 0 && r < isSin.size() && isSin[r] != 0;
      const float m = std::max(A(s), A(e));
      const float v = m + 0.1f * (A(r) - m);
      const float fr = fp[r];
      // Each walk ends at its first bin that is neither close in frequency nor (around a
      // sinusoid) above v.
      for (int k = r - 1; k >= lo; --k) {
        const float x = (fp[k] - fr) * scale;
        const bool close = (x < limit) & (x > static_cast<float>(k - r));
        if (!(close || (sinusoid && A(k) > v))) break;
        op[k] = static_cast<std::int8_t>(r - k);
      }
      for (int k = r + 1; k <= hi; ++k) {
        const float x = (fr - fp[k]) * scale;
        const bool close = (x < limit) & (x > static_cast<float>(r - k));
        if (!(close || (sinusoid && A(k) > v))) break;
        op[k] = static_cast<std::int8_t>(r - k);
      }
    }
    if (zeroBins || flagged != nullptr) refreshZeroBinFlags(mvPeakBinFlags, amp, s, e, zeroBins);
  }
  return total;
}

int Fft::borrowZeroBinReferences(AnaFrame& frame, int s, int e) {
  const auto& amp = frame.mAmp;
  const int nb = amp.size();
  const bool zeroBins = frame.mZeroAmpBins;
  auto& off = frame.mvPhSyncOffset;
  const int no = off.size();
  auto flagged = [&](int k) {
    return mvPeakBinFlags.size() > 0 && k >= 0 && k < mvPeakBinFlags.size() &&
           mvPeakBinFlags[k] != 0;
  };
  auto setOffset = [&](int k, int v) {
    if (k >= 0 && k < no) off[k] = static_cast<std::int8_t>(v);
  };
  int count = 0;
  bool prevUnresolved = false;
  auto settle = [&](int k, bool unresolved) {
    if (k >= mvPeakBinFlags.size()) return;
    if (unresolved) {
      ++count;
    } else {
      mvPeakBinFlags[k] = zeroBins ? (amp[k] <= 0.0f) : 0;
      count += mvPeakBinFlags[k];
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
  return count;
}

void Fft::transientPeakRegion(AnaFrame& frame, int s, int e, const PhaseSyncTransient& tr,
                              int slot) {
  const bool restart = tr.restart;
  const bool relaxed = tr.relaxed;
  auto& off = frame.mvPhSyncOffset;
  auto markSin = [&]() {
    if (frame.mvIsSin.size() == 0 || frame.mvStatIsSin.size() == 0) return;
    for (int k = s; k <= e && k < frame.mvIsSin.size() && k < frame.mvStatIsSin.size(); ++k) {
      const std::uint8_t saved = frame.mvStatIsSin[k];
      frame.mvIsSin[k] = saved == 0 ? 0 : static_cast<std::uint8_t>(saved | 0x80);
    }
  };
  auto copyRange = [&](const auto& from, auto& to) {
    for (int k = s; k <= e && k < from.size() && k < to.size(); ++k) to[k] = from[k];
  };
  if (restart) {
    for (int k = s; k <= e && k < mvTrBinFlags.size(); ++k) {
      mvTrBinFlags[k] = static_cast<std::uint8_t>(slot);
    }
    if (relaxed) {
      if (frame.mvStatFreq.size() > 0) copyRange(frame.mvStatFreq, frame.mFre);
      markSin();
    }
  } else if (tr.present >= 0.0f) {
    steadyPeakRegion(frame, s, e, tr.present);
    markSin();
  } else if (frame.mvAmpCopy.size() > 0) {
    copyRange(frame.mvAmpCopy, frame.mAmp);
    if (frame.mvStatFreq.size() > 0) copyRange(frame.mvStatFreq, frame.mFre);
    if (frame.mvStatCplx.size() > 0) copyRange(frame.mvStatCplx, frame.mvOriCplx);
    if (frame.mvStatPhase.size() > 0) copyRange(frame.mvStatPhase, frame.mPha);
    markSin();
    for (int k = s; k <= e && k < off.size(); ++k) off[k] = 0;
  } else {
    for (int k = s; k <= e && k < frame.mAmp.size(); ++k) frame.mAmp[k] = kPhaseSyncFloatEps;
    for (int k = s; k <= e && k < off.size(); ++k) off[k] = 0;
  }
  for (int k = s; k <= e && k < mvPeakBinFlags.size(); ++k) mvPeakBinFlags[k] = 0;
}

void Fft::steadyPeakRegion(AnaFrame& frame, int s, int e, float share) {
  // The bins of the peak hold the phase of its centre bin (phases referred to the window's
  // centre), which they are tied to, so that the grain holds the peak as a steady sinusoid.
  int c = s;
  for (int k = s; k <= e && k < frame.mAmp.size(); ++k) {
    if (frame.mAmp[k] > frame.mAmp[c]) c = k;
  }
  auto& off = frame.mvPhSyncOffset;
  const bool phases = c < frame.mPha.size();
  for (int k = s; k <= e && k < frame.mAmp.size(); ++k) {
    frame.mAmp[k] *= share;
    if (phases && k < frame.mPha.size()) frame.mPha[k] = frame.mPha[c];
    if (k < off.size()) off[k] = static_cast<std::int8_t>(std::min(std::max(c - k, -128), 127));
  }
  // The complex spectrum, where the frame keeps one, holds the same values.
  const float slope = static_cast<float>((frame.fhead.extInfo.windowSize - 1) * M_PI / mFftSize);
  for (int k = s; k <= e && k < frame.mvOriCplx.size() && phases; ++k) {
    const double q = frame.mPha[c] - static_cast<float>(k) * slope;
    frame.mvOriCplx[k] = ComplexFloat(static_cast<float>(frame.mAmp[k] * std::cos(q)),
                                      static_cast<float>(frame.mAmp[k] * std::sin(q)));
  }
}

void Fft::resplitTransientPeaks(AnaFrame& frame) {
  const int peaks = frame.mvMaxPos.size();
  if (peaks == 0) return;
  mvSplitMaxPos.resize(0);
  mvSplitMinPos.resize(0);
  mvSplitMinPosAdj.resize(0);
  const auto& minPos = frame.mvMinPos;
  const auto& minAdj = frame.mvMinPosAdj.size() > 0 ? frame.mvMinPosAdj : frame.mvMinPos;
  const auto& marks = frame.mvIsTransC;
  auto transientPeak = [&](int a) {
    const int c = frame.mvMaxPos[a];
    return c >= 0 && c < marks.size() && marks[c] != 0;
  };
  int a = 0;
  while (a < peaks && a + 1 < minPos.size() && a + 1 < minAdj.size()) {
    mvSplitMinPos.push_back(minPos[a]);
    mvSplitMinPosAdj.push_back(minAdj[a]);
    if (transientPeak(a)) {
      int b = a + 1;
      while (b < peaks && transientPeak(b)) ++b;
      const int hiBound = b < minAdj.size() ? minAdj[b] : minAdj[minAdj.size() - 1];
      splitPeakRange(frame, minPos[a], minAdj[a], hiBound - 1);
      a = b;
    } else {
      mvSplitMaxPos.push_back(frame.mvMaxPos[a]);
      ++a;
    }
  }
  if (minPos.size() > 0) {
    mvSplitMinPos.push_back(minPos[minPos.size() - 1]);
    mvSplitMinPosAdj.push_back(minAdj[minAdj.size() - 1]);
  }
  frame.mvMaxPos = mvSplitMaxPos;
  frame.mvMinPos = mvSplitMinPos;
  frame.mvMinPosAdj = mvSplitMinPosAdj;
}

void Fft::splitPeakRange(AnaFrame& frame, int lo0, int lo, int hi) {
  const auto& amp = frame.mAmp;
  const int n = amp.size();
  auto a = [&](int k) { return k >= 0 && k < n ? amp[k] : 0.0f; };
  if (lo >= hi) {
    mvSplitMaxPos.push_back(hi);
    return;
  }
  bool lookMax = true;
  if ((lo0 == lo && a(lo) > a(lo + 1)) || (lo0 < lo && a(lo0) > a(lo0 + 1))) {
    mvSplitMaxPos.push_back(lo);
    lookMax = false;
  }
  int R = lo + 1;
  while (R < hi) {
    const bool rising = a(R) > a(R - 1);
    const bool falling = a(R) < a(R - 1);
    if ((lookMax && rising) || (!lookMax && falling)) {
      const bool turn = lookMax ? a(R) > a(R + 1) : a(R) < a(R + 1);
      if (turn) {
        if (lookMax) {
          mvSplitMaxPos.push_back(R);
        } else {
          mvSplitMinPos.push_back(R);
          mvSplitMinPosAdj.push_back(R);
        }
        lookMax = !lookMax;
        ++R;
      } else if (a(R) == a(R + 1)) {
        int p = R + 1;
        while (p < hi && a(p) == a(R)) ++p;
        if (p >= hi) {
          R = p;
        } else if (lookMax ? a(p) < a(R) : a(p) > a(R)) {
          const int mid = (R + p - 1) / 2;
          if (lookMax) {
            mvSplitMaxPos.push_back(mid);
          } else {
            mvSplitMinPos.push_back(mid);
            mvSplitMinPosAdj.push_back(mid);
          }
          lookMax = !lookMax;
          R = p;
        } else {
          R = p;
        }
      } else {
        ++R;
      }
    } else {
      ++R;
    }
  }
  if (lookMax) {
    auto& isSin = frame.mvIsSin;
    if (mvSplitMaxPos.size() > 0 && mvSplitMinPosAdj.size() > 0) {
      const int m = mvSplitMinPosAdj[mvSplitMinPosAdj.size() - 1];
      if (mvSplitMaxPos[mvSplitMaxPos.size() - 1] < m && isSin.size() > 0 && m <= hi) {
        for (int k = std::max(m, 0); k <= hi && k < isSin.size(); ++k) isSin[k] = 0;
      }
    }
    mvSplitMaxPos.push_back(hi);
  }
}

}  // namespace trv_2_99_115
