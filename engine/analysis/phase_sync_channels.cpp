// Phase synchronisation across the channels of a multichannel analysis: the last channel's
// analysis moves the transient positions of all channels in step, runs every channel's
// intra-channel phase synchronisation, and codes, for each frame set, which bins of a channel
// take their phase from another channel (mvPhSyncChanOffset) and which frame is the set's shape
// master. All channels' analyses run one after another on one thread, the last one last, so the
// last channel reaches the others' queues without locks.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/peak_processor.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

constexpr std::int8_t kChainMark = -128;

template <class V>
int chanSyncValue(const V& v, int k) {
  return k >= 0 && k < v.size() ? static_cast<int>(v[k]) : 0;
}

float chanSyncAmp(const AnaFrame& f, int k) {
  return k >= 0 && k < f.mAmp.size() ? f.mAmp[k] : 0.0f;
}

// Whether the peaks at bins kE of E and kD of D are one sinusoid seen in two channels: their
// frequencies agree within half a percent when both frames carry bin frequencies. A synchronised
// slave bin follows the phase advance of its master, so two peaks of different frequencies whose
// lobes merely overlap (partials of two voices a few bins apart) must not be paired: the slave
// would take the master's frequency.
constexpr float kChanSyncFreqTolerance = 0.005f;

bool chanSyncSameSinusoid(const AnaFrame& E, int kE, const AnaFrame& D, int kD) {
  if (!E.mFreInUse || !D.mFreInUse || kE < 0 || kD < 0 || kE >= E.mFre.size() ||
      kD >= D.mFre.size()) {
    return true;
  }
  const float fE = E.mFre[kE];
  const float fD = D.mFre[kD];
  return std::fabs(fE - fD) <= kChanSyncFreqTolerance * std::max(std::fabs(fE), std::fabs(fD));
}

// The index of the peak of `f` whose region contains bin b: the number of bounds at or below
// b, less one (bin 0's peak when no bound is).
int chanSyncPeakOf(const AnaFrame& f, int b) {
  const auto& bounds = peakRegionBounds(f);
  int count = 0;
  while (count < bounds.size() && bounds[count] <= b) ++count;
  return std::max(count - 1, 0);
}

void chanSyncGrow(kelvo::KelvoVectorDC<std::int8_t>& v, int n) {
  if (v.size() >= n) return;
  const int old = v.size();
  v.resize(n);
  for (int k = old; k < n; ++k) v[k] = 0;
}

}  // namespace

Fft::QueuePos Fft::afpSyncAllChannels(QueuePos* stop) {
  // The default result: the frame before the phase-synchronisation position.
  QueuePos result = pos(ePosSyncPhase);
  if (result != mFrameQueue.begin() && result != mFrameQueue.end() && !isEndFrame(result)) {
    --result;
  }
  const int channels = trackChannelCount();
  if (mChannel != channels - 1) {
    if (stop != nullptr) *stop = pos(ePosTransRelease);
    return result;
  }
  std::vector<Fft*>& all = mvSyncChannels;  // kept between calls: no allocation per frame
  all.resize(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    all[static_cast<std::size_t>(c)] = c == mChannel ? this : channelAnalysis(c);
    if (all[static_cast<std::size_t>(c)] == nullptr) {
      throw InternalError("Fft::afpSyncAllChannels", "a channel of the analysis is missing\n", -1);
    }
  }
  Fft& first = *all.front();

  // Merge loop: the transient decisions move in step over all channels.
  while (first.pos(ePosTransLimit) != first.pos(ePosTransMeasure)) {
    for (Fft* f : all) f->transdetect(true);
    if (!mDetectTrans) {
      for (Fft* f : all) {
        const QueuePos classified = f->pos(ePosClassify);
        for (QueuePosE p :
             {ePosTransMeasure, ePosTransDecide, ePosTransLimit, ePosTransScan, ePosTransRelease}) {
          f->pos(p) = classified;
        }
      }
      if (stop != nullptr) *stop = pos(ePosTransRelease);
      continue;
    }
    if (!mergeLookAheadDecided(all)) break;
    mergeTransientDecisions(all);
    for (Fft* f : all) {
      if (f->pos(ePosTransLimit) != f->mFrameQueue.end()) ++f->pos(ePosTransLimit);
    }
    moveSyncFrameTransDet(all);
    if (stop != nullptr) *stop = pos(ePosTransRelease);
  }

  // Phase synchronisation of every channel, then across the channels.
  if (first.pos(ePosSyncLimit) == first.pos(ePosTransRelease)) return result;
  for (Fft* f : all) {
    const QueuePos r = f->afpSyncPhase();
    if (f == this) result = r;
  }
  if (mIcpsNumBins < 1) {
    for (Fft* f : all) f->pos(ePosSyncLimit) = f->pos(ePosSyncPhase);
    return result;
  }
  while (first.pos(ePosSyncLimit) != first.pos(ePosSyncPhase)) {
    mvSyncFrames.resize(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      Fft& f = *all[static_cast<std::size_t>(c)];
      if (f.pos(ePosSyncLimit) == f.mFrameQueue.end()) {
        throw InternalError("Fft::afpSyncAllChannels", "the channels' frame queues differ\n", -1);
      }
      AnaFrame* frame = *f.pos(ePosSyncLimit);
      frame->mvPhSyncChanOffset.resize(0);
      mvSyncFrames[static_cast<std::size_t>(c)] = frame;
    }
    afpSyncChannelPhases();
    for (Fft* f : all) ++f->pos(ePosSyncLimit);
  }
  return result;
}

namespace {

// Two channels' attacks whose peaks lie this close are one hit heard in both channels, when each
// adds at least this share of its channel's level (an attack that adds nothing is no hit).
constexpr double kCoincidentAttackTime = 0.003;  // seconds
constexpr float kHitStrength = 0.1f;

}  // namespace

bool Fft::mergeLookAheadDecided(std::vector<Fft*>& all) {
  for (Fft* f : all) {
    QueuePos at = f->pos(ePosTransLimit);
    const QueuePos decide = f->pos(ePosTransDecide);
    if (at == decide) return false;
    if (f->mTdNoSync || (*at)->fhead.eof) continue;
    // The next frame must be decided too, unless the data end before it.
    ++at;
    if (at == decide && !(f->mTDEofSeen && (at == f->mFrameQueue.end() || (*at)->fhead.eof))) {
      return false;
    }
  }
  return true;
}

// Every channel keeps its own transient decisions, as it would have them alone: its attacks stay
// at its own times, and a channel without a transient is left without one beside a channel that
// has an attack. The channels are tied only where a frame boundary splits one hit heard in
// several of them: a channel whose transient is under way in this frame set, and whose own attack
// falls in the next frame and peaks within a few milliseconds of an attack another channel places
// here, takes its attack in this frame instead. The hit then restarts its phases in the same frame
// of every channel and keeps its stereo image under a stretch. Only the attacks the channels place
// themselves draw others, and only attacks that add to their channel's level count as hits.
void Fft::mergeTransientDecisions(std::vector<Fft*>& all) {
  if (mTdNoSync) return;
  const int n = static_cast<int>(all.size());
  std::vector<AnaFrame*>& F = mvSyncFrames;
  F.resize(static_cast<std::size_t>(n));
  mvMergeNext.resize(static_cast<std::size_t>(n));
  bool anyAttack = false;
  for (int c = 0; c < n; ++c) {
    Fft& f = *all[static_cast<std::size_t>(c)];
    QueuePos at = f.pos(ePosTransLimit);
    if (at == f.mFrameQueue.end() || (*at)->fhead.eof) return;  // no frame set to merge
    F[static_cast<std::size_t>(c)] = *at;
    anyAttack = anyAttack || (*at)->mTrAttack;
    // The next frame, when it is decided.
    ++at;
    const bool decided = at != f.mFrameQueue.end() && at != f.pos(ePosTransDecide);
    mvMergeNext[static_cast<std::size_t>(c)] = decided && !(*at)->fhead.eof ? *at : nullptr;
  }
  if (!anyAttack) return;
  mvMergeDrawn.assign(static_cast<std::size_t>(n), 0);
  for (int d = 0; d < n; ++d) {
    const AnaFrame& x = *F[static_cast<std::size_t>(d)];
    const AnaFrame* own = mvMergeNext[static_cast<std::size_t>(d)];
    if (x.mTrAttack || !(x.mTrActive || x.mTrLocated) || own == nullptr || !own->mTrAttack ||
        !(own->mTrStrength >= kHitStrength)) {
      continue;
    }
    for (int c = 0; c < n; ++c) {
      const AnaFrame& y = *F[static_cast<std::size_t>(c)];
      if (c != d && y.mTrAttack && y.mTrStrength >= kHitStrength &&
          std::fabs(own->mTrPeakTime - y.mTrPeakTime) <= kCoincidentAttackTime) {
        mvMergeDrawn[static_cast<std::size_t>(d)] = 1;
        break;
      }
    }
  }
  for (int d = 0; d < n; ++d) {
    if (mvMergeDrawn[static_cast<std::size_t>(d)] == 0) continue;
    AnaFrame& x = *F[static_cast<std::size_t>(d)];
    AnaFrame& own = *mvMergeNext[static_cast<std::size_t>(d)];
    x.mTrAttack = true;
    x.mTrActive = x.mTrLocated = false;
    x.mTrPeakTime = own.mTrPeakTime;
    x.mTrStrength = own.mTrStrength;
    x.mTrPeakLevel = own.mTrPeakLevel;
    x.mTrFromSilence = own.mTrFromSilence;
    // The attack restarts the bins its own frame would have restarted.
    const int bins = std::min(x.mvIsTransC.size(), own.mvIsTransC.size());
    for (int k = 0; k < bins; ++k) x.mvIsTransC[k] = x.mvIsTransC[k] | own.mvIsTransC[k];
    // The next frame follows the attack now (a transient that starts after it goes on).
    own.mTrAttack = own.mTrActive = own.mTrLocated = false;
  }
}

void Fft::afpSyncChannelPhases() {
  const int m = mIcpsChannels.size();
  auto frameOf = [&](int k) -> AnaFrame& {
    const int ch = mIcpsChannels[k];
    if (ch < 0 || static_cast<std::size_t>(ch) >= mvSyncFrames.size() ||
        mvSyncFrames[static_cast<std::size_t>(ch)] == nullptr) {
      throw InternalError("Fft::afpSyncChannelPhases", "no frame for an ICPS channel\n", -1);
    }
    return *mvSyncFrames[static_cast<std::size_t>(ch)];
  };
  // 1. The channel that leads the pairing under VUF processing.
  int S = 0;
  if (mVufOn && m > 1) {
    double best = -1.0;
    for (int k = 0; k < m; ++k) {
      const AnaFrame& f = frameOf(k);
      double sum = 0.0;
      for (int b = 1; b <= mIcpsNumBins && b < f.mAmp.size(); ++b) sum += f.mAmp[b];
      if (sum > best) {
        best = sum;
        S = k;
      }
    }
  }
  // 2. Every pair.
  AnaFrame* leading = nullptr;
  double total = 0.0;
  for (int e = 0; e < m; ++e) {
    AnaFrame& E = frameOf(e);
    if (!E.fhead.hasExt) E.fhead.throwError("reset shape master", kNoExtendedHeaderInfo);
    E.fhead.extInfo.mBoolFlag2 = false;
    double sum = 0.0;
    for (int b = 0; b < E.mAmp.size(); ++b) sum += E.mAmp[b];
    if (sum > total) {
      total = sum;
      leading = &E;
    }
    std::vector<int> partners;
    if (!mVufOn || e == S) {
      for (int d = e + 1; d < m; ++d) partners.push_back(d);
    } else if (e < S) {
      partners.push_back(S);
    }
    for (int d : partners) {
      AnaFrame& D = frameOf(d);
      const auto& bE = peakRegionBounds(E);
      const auto& bD = peakRegionBounds(D);
      const int pE = peakRegionCount(E);
      const int pD = peakRegionCount(D);
      int i = 0;
      int j = 0;
      while (i < pE && j < pD) {
        const int cE = E.mvMaxPos[i];
        const int cD = D.mvMaxPos[j];
        if (std::max(cE, cD) >= mIcpsNumBins) break;
        const int loE = bE[i], hiE = bE[i + 1];
        const int loD = bD[j], hiD = bD[j + 1];
        if (cE > loD && cE < hiD && cD > loE && cD < hiE && chanSyncSameSinusoid(E, cE, D, cD)) {
          int first = std::max(loE, loD);
          int last = std::min(hiE, hiD) - 1;
          bool skip = first > last;
          if (!skip && (E.mTrAttack || E.mTrCandidate || D.mTrAttack || D.mTrCandidate)) {
            for (int k = first; k <= last && !skip; ++k) {
              skip = chanSyncValue(E.mvIsTransC, k) != 0 || chanSyncValue(D.mvIsTransC, k) != 0;
            }
          }
          if (!skip) {
            bool masterIsE;
            if (mVufOn && e == S) {
              masterIsE = true;
            } else if (mVufOn && d == S) {
              masterIsE = false;
            } else {
              masterIsE = chanSyncAmp(E, cE) >= chanSyncAmp(D, cD);
            }
            const AnaFrame& M = masterIsE ? E : D;
            const AnaFrame& Sl = masterIsE ? D : E;
            if (!(chanSyncAmp(M, first) > chanSyncAmp(Sl, first))) {
              ++first;
            } else if ((first == loD && j > 0 &&
                        chanSyncAmp(D, D.mvMaxPos[j - 1]) >= chanSyncAmp(D, cD)) ||
                       (first == loE && i > 0 &&
                        chanSyncAmp(E, E.mvMaxPos[i - 1]) >= chanSyncAmp(E, cE))) {
              ++first;
            }
            if (!(chanSyncAmp(M, last) > chanSyncAmp(Sl, last))) --last;
            if (first <= last) {
              const int master = masterIsE ? mIcpsChannels[e] : mIcpsChannels[d];
              const int slave = masterIsE ? mIcpsChannels[d] : mIcpsChannels[e];
              syncPhaseStereoPeaks(first, last, master, masterIsE ? cE : cD, slave,
                                   masterIsE ? cD : cE, masterIsE ? loD : loE,
                                   masterIsE ? hiD : hiE);
            }
          }
        }
        // Advance.
        if (cE < cD || cD > hiE) {
          ++i;
        } else if (cE > cD || cE > hiD) {
          ++j;
        } else if (i + 1 >= pE) {
          ++j;
        } else if (j + 1 >= pD) {
          ++i;
        } else if (E.mvMaxPos[i + 1] <= D.mvMaxPos[j + 1]) {
          ++i;
        } else {
          ++j;
        }
      }
    }
  }
  // 3. The shape master.
  if (leading != nullptr) {
    if (!leading->fhead.hasExt)
      leading->fhead.throwError("set shape master", kNoExtendedHeaderInfo);
    leading->fhead.extInfo.mBoolFlag2 = true;
  }
  // 4. Codes whose master is itself coded there are removed (list order decides).
  if (mVufOn || m <= 2) return;
  for (int k = 0; k < m; ++k) {
    AnaFrame& F = frameOf(k);
    auto& codes = F.mvPhSyncChanOffset;
    int b = 0;
    while (b < codes.size()) {
      const int x = codes[b];
      if (x == 0 || x == kChainMark) {
        ++b;
        continue;
      }
      const int masterChannel = mIcpsChannels[k] + x;
      if (masterChannel < 0 || static_cast<std::size_t>(masterChannel) >= mvSyncFrames.size() ||
          mvSyncFrames[static_cast<std::size_t>(masterChannel)] == nullptr) {
        ++b;
        continue;
      }
      const AnaFrame& Mf = *mvSyncFrames[static_cast<std::size_t>(masterChannel)];
      const auto& bm = peakRegionBounds(Mf);
      const int pm = chanSyncPeakOf(Mf, b);
      const int mLo = pm < bm.size() ? bm[pm] : 0;
      const int mEnd = std::min(pm + 1 < bm.size() ? bm[pm + 1] : 0, Mf.mvPhSyncChanOffset.size());
      bool coded = false;
      for (int q = mLo; q < mEnd && !coded; ++q) coded = Mf.mvPhSyncChanOffset[q] != 0;
      const auto& bf = peakRegionBounds(F);
      const int pf = chanSyncPeakOf(F, b);
      const int fLo = pf < bf.size() ? bf[pf] : 0;
      const int fEnd = std::min(pf + 1 < bf.size() ? bf[pf + 1] : 0, codes.size());
      if (mLo < mEnd && coded) {
        for (int q = std::max(fLo, 0); q < fEnd; ++q) {
          if (codes[q] == x) codes[q] = kChainMark;
        }
        b = std::max(fEnd, b + 1);
      } else {
        ++b;
      }
    }
  }
  for (int k = 0; k < m; ++k) {
    auto& codes = frameOf(k).mvPhSyncChanOffset;
    for (int q = 0; q < codes.size(); ++q) {
      if (codes[q] == kChainMark) codes[q] = 0;
    }
  }
}

void Fft::syncPhaseStereoPeaks(int first, int last, int masterChannel, int masterCentre,
                               int slaveChannel, int /*slaveCentre*/, int slaveLo, int slaveHi) {
  AnaFrame& A = *mvSyncFrames[static_cast<std::size_t>(slaveChannel)];
  AnaFrame& Bm = *mvSyncFrames[static_cast<std::size_t>(masterChannel)];
  if (A.mvPhSyncOffset.size() == 0 || Bm.mvPhSyncOffset.size() == 0) {
    throw InternalError(
        "the inter-channel phase synchronisation runs without the phase locking of "
        "each channel; please report it with the command line\n",
        -1);
  }
  const int m = mIcpsChannels.size();
  if (m > 2) slaveHi = std::min(slaveHi, A.mvPhSyncChanOffset.size());
  chanSyncGrow(A.mvPhSyncChanOffset, last + 1);
  chanSyncGrow(Bm.mvPhSyncChanOffset, last + 1);
  if (A.mWriter == nullptr || Bm.mWriter == nullptr) {
    throw InternalError("the inter-channel phase synchronisation has no frame to write\n", -1);
  }
  const auto code = static_cast<std::int8_t>(masterChannel - slaveChannel);
  auto& codes = A.mvPhSyncChanOffset;
  bool checked = false;
  for (int k = first; k <= last; ++k) {
    if (chanSyncValue(A.mvPhSyncOffset, k) != 0) continue;
    const int o = chanSyncValue(Bm.mvPhSyncOffset, k);
    if (o != 0 && (k + o < first || k + o > last)) continue;
    if (!checked) {
      checked = true;
      if (mVufOn || m == 2) {
        for (int q = first; q <= last; ++q) {
          if (codes[q] != 0) {
            throw InternalError(
                "Error while encoding interchannel phase differences,  slave already encoded\n",
                -1);
          }
        }
      } else if (slaveLo < slaveHi) {
        int jx = -1;
        for (int q = std::max(slaveLo, 0); q < slaveHi && q < codes.size(); ++q) {
          if (codes[q] != 0) {
            jx = q;
            break;
          }
        }
        if (jx >= 0) {
          const int previous = slaveChannel + codes[jx];
          if (previous >= 0 && static_cast<std::size_t>(previous) < mvSyncFrames.size() &&
              mvSyncFrames[static_cast<std::size_t>(previous)] != nullptr) {
            const AnaFrame& P = *mvSyncFrames[static_cast<std::size_t>(previous)];
            const int pk = chanSyncPeakOf(P, jx);
            const int centre = pk < P.mvMaxPos.size() ? P.mvMaxPos[pk] : 0;
            if (chanSyncAmp(P, centre) >= chanSyncAmp(Bm, masterCentre)) return;
          }
          for (int q = jx; q < slaveHi && q < codes.size(); ++q) codes[q] = 0;
        }
      }
    }
    codes[k] = code;
  }
}

}  // namespace trv_2_99_115
