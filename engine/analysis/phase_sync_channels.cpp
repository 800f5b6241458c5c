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
    if (first.pos(ePosTransLimit) == first.pos(ePosTransDecide)) break;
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

constexpr double kMergeNoTime = 4611686018427387904.0;  // 2^62

// Every transient flag false, times and levels back to their start, the marks cleared and sized
// like the frame's detected marks.
void mergeClear(AnaFrame& x) {
  x.mTrAttack = x.mTrRestart = x.mTrCandidate = x.mTrBins = x.mTrAux = false;
  x.mTrStartTime = 0.0;
  x.mTrEndTime = kMergeNoTime;
  x.mTrPeakTime = kMergeNoTime;
  x.mTrStrength = 0.0f;
  x.mTrPeakLevel = 0.0f;
  auto& marks = x.mvIsTransC;
  std::fill(marks.data(), marks.data() + marks.size(), std::uint8_t{0});
  const int old = marks.size();
  marks.resize(x.mvTDBaseBins.size());
  for (int k = old; k < marks.size(); ++k) marks[k] = 0;
}

// An unconfirmed transient whose times are not known yet.
void markUnconfirmed(AnaFrame& x) {
  x.mTrStartTime = -kMergeNoTime;
  x.mTrEndTime = kMergeNoTime;
  x.mTrPeakTime = kMergeNoTime;
  x.mTrAux = false;
  x.mTrAttack = false;
  x.mTrCandidate = true;
}

// Cleared, then an unconfirmed transient.
void mergeRearm(AnaFrame& x) {
  mergeClear(x);
  markUnconfirmed(x);
}

}  // namespace

void Fft::mergeTransientDecisions(std::vector<Fft*>& all) {
  const int n = static_cast<int>(all.size());
  std::vector<AnaFrame*>& F = mvSyncFrames;
  F.resize(static_cast<std::size_t>(n));
  mvMergeNext.resize(static_cast<std::size_t>(n));
  for (int c = 0; c < n; ++c) {
    Fft& f = *all[static_cast<std::size_t>(c)];
    QueuePos at = f.pos(ePosTransLimit);
    if (at == f.mFrameQueue.end()) return;  // no frame set to merge
    F[static_cast<std::size_t>(c)] = *at;
    ++at;
    mvMergeNext[static_cast<std::size_t>(c)] = at != f.mFrameQueue.end() ? *at : nullptr;
  }
  int nRestart = 0, nAR = 0, nAttack = 0;
  bool everyOne = true;
  double tmin = kMergeNoTime;
  double tmax = -kMergeNoTime;
  for (AnaFrame* x : F) {
    nRestart += x->mTrRestart;
    nAR += x->mTrRestart && x->mTrAttack;
    nAttack += x->mTrAttack;
    const bool flagged = x->mTrRestart || x->mTrCandidate;
    everyOne = everyOne && flagged;
    if (flagged) {
      if (x->mTrStartTime > -kMergeNoTime) tmin = std::min(tmin, x->mTrStartTime);
      if (x->mTrEndTime < kMergeNoTime) tmax = std::max(tmax, x->mTrEndTime);
    }
  }
  for (int c = 0; c < n; ++c) {
    AnaFrame& f = *F[static_cast<std::size_t>(c)];
    AnaFrame* next = mvMergeNext[static_cast<std::size_t>(c)];
    if (everyOne && nRestart > 0) {
      // Every channel has a restart or a candidate: all restart together.
      f.mTrStartTime = tmin;
      f.mTrEndTime = tmax;
      if (!f.mTrRestart && nAR == 0) f.mTrAttack = false;
      if (next == nullptr) continue;
      if (nAR == 0) {
        if (f.mTrAttack) {
          fatalMessage("%s",
                       "internal error: the channels' frames were not cleared before the next "
                       "synchronisation; please report it with the sound and the command line\n");
        }
        mergeClear(*next);
      } else if (!next->mTrAttack) {
        mergeRearm(*next);
      } else {
        const double ref = next->mTrPeakTime;
        mergeClear(*next);
        next->mTrStartTime = next->fhead.vSegEndTime;
        next->mTrPeakTime = ref;
        next->mTrEndTime = kMergeNoTime;
        next->mvIsTransC = next->mvTDBaseBins;
        next->mTrAttack = true;
        next->mTrAux = false;
      }
      f.mTrCandidate = false;
      f.mTrRestart = true;
    } else if (nAR > 0) {
      // Some channel has an attack-and-restart frame.
      if (f.mTrRestart && f.mTrAttack) {
        if (next != nullptr) next->mTrCandidate = false;
      } else if (f.mTrRestart) {
        if (next != nullptr) mergeRearm(*next);
      } else if (f.mTrCandidate) {
        f.mTrCandidate = false;
        f.mTrRestart = true;
        if (next != nullptr) mergeRearm(*next);
      } else if (f.mTrAttack) {
        f.mTrBins = true;
      } else {
        throw InternalError("an attack was found without a valid restart of the analysis", -1);
      }
    } else if (nAttack > 0) {
      // Some attack, no attack-and-restart.
      if (!f.mTrAttack && !f.mTrRestart && !f.mTrCandidate) {
        markUnconfirmed(f);
        if (next != nullptr) {
          markUnconfirmed(*next);
          next->mTrRestart = false;
          next->mTrBins = f.mTrBins;
          next->mTrPeakLevel = f.mTrPeakLevel;
          next->mTrStrength = f.mTrStrength;
          auto& marks = next->mvIsTransC;
          std::fill(marks.data(), marks.data() + marks.size(), std::uint8_t{0});
        }
      } else if (f.mTrRestart && f.mTrAttack) {
        throw InternalError("Fft::afpSyncAllChannels",
                            "the impossible happened currFrame is attack/restart frame and "
                            "numAttackAndRestart is == 0?",
                            -1);
      } else if (f.mTrRestart) {
        extendTransientState(f, next);
      }
    }
  }
  // Decided together, each channel's detection hands the state of a transient on to the next
  // frame even when it has just placed the transient in this one. Once the frame holds the
  // transient (and no new one started in it), that state ends here: left in the next frame it
  // would be placed there again, and every later frame would repeat the attack.
  for (int c = 0; c < n; ++c) {
    AnaFrame& f = *F[static_cast<std::size_t>(c)];
    AnaFrame* next = mvMergeNext[static_cast<std::size_t>(c)];
    if (next != nullptr && f.mTrAttack && !f.mTrActive && !f.mTrRestart) {
      const bool candidate = next->mTrCandidate;
      next->resetTransientState();
      next->mTrCandidate = candidate;
    }
  }
}

void Fft::extendTransientState(AnaFrame& f, AnaFrame* next) {
  // The restart moves on to the next frame.
  f.mTrCandidate = true;
  f.mTrRestart = false;
  f.mTrBins = false;
  if (next != nullptr) {
    next->mTrAttack = next->mTrRestart = false;
    next->mTrCandidate = true;
    next->mTrBins = false;
    next->mTrStartTime = f.mTrStartTime;
    next->mTrEndTime = f.mTrEndTime;
    next->mTrPeakTime = f.mTrPeakTime;
    next->mTrPeakLevel = f.mTrPeakLevel;
    next->mTrStrength = f.mTrStrength;
    next->mTrAux = f.mTrAux;
    next->mvIsTransC = f.mvIsTransC;
  }
  if (mTransDetBand.last < mTransDetBand.first) {
    throw InternalError("extendState", "transDetBand not allowed to be empty\n", -1);
  }
  if (next == nullptr) return;
  float largest = 0.0f;
  const auto& marks = next->mvIsTransC;
  for (int b = std::max(mTransDetBand.first, 0);
       b <= mTransDetBand.last && b < marks.size() && b < next->mAmp.size(); ++b) {
    largest = std::max(largest, std::fabs(static_cast<float>(marks[b]) * next->mAmp[b]));
  }
  next->mTrPeakLevel = std::max(next->mTrPeakLevel, next->fhead.extInfo.mNormFact * largest);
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
