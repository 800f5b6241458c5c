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
#include "fft/plans/fft_plans.h"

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

// One hit heard in several channels (a spaced pair of microphones) reaches them within 3 ms:
// copies whose delay, measured to the sample, is 3 ms or less are tied, whatever the rate and the
// stretch, and copies further apart never are. The search for the copies reaches half a
// millisecond further, so that it finds every copy 3 ms away wherever the frames part them.
constexpr double kHitTieDelay = 0.003;    // seconds
constexpr double kHitLinkReach = 0.0035;  // seconds
// An attack that adds less than this share to its channel's level is no hit.
constexpr float kHitStrength = 0.1f;
// Two attacks are the same hit when the transient bins of their frames, the one signal shifted
// in time, correlate at least this well: a copy at another level and delay reaches nearly 1; a
// detection in noise, or another instrument's note, stays far below.
constexpr double kSameHitCorrelation = 0.8;

// How far after the frame set the attacks of one hit can lie, seconds: a link per further
// channel, and a hop on either side for the frames that hold the first and the last copy.
double hitReach(int channels, double hopSeconds) {
  return kHitLinkReach * std::max(channels - 1, 1) + 2.0 * hopSeconds;
}

double hitReach(int channels, const AnaFrame& f, double samplePeriod) {
  return hitReach(channels, f.fhead.frameStep * samplePeriod);
}

bool transientBin(const AnaFrame& f, int k) {
  return k < f.mvIsTransC.size() && f.mvIsTransC[k] != 0;
}

// The sinusoid flags a frame had before the detection carried the stationary ones into its
// transient bins: a frame that no longer holds a transient takes them back.
void restoreSinusoidFlags(AnaFrame& f) {
  const int n = std::min(f.mvIsSin.size(), f.mvStatIsSin.size());
  for (int k = 0; k < n; ++k) f.mvIsSin[k] = f.mvStatIsSin[k];
}

}  // namespace

double Fft::hitCorrelation(const AnaFrame& a, const AnaFrame& b, double* delay) {
  const int N = mFftSize;
  const int bins = N / 2 + 1;
  if (N < 2 || a.mAmp.size() != bins || b.mAmp.size() != bins || a.mPha.size() != bins ||
      b.mPha.size() != bins) {
    return 0.0;
  }
  // The cross spectrum of the two frames on the bins either attack holds (both spectra have
  // their phases at the window centre), in the packed layout of the inverse real transform.
  mvWorkCplx.resize(bins);
  float* C = reinterpret_cast<float*>(mvWorkCplx.data());
  std::fill(C, C + 2 * bins, 0.0f);
  double ea = 0.0;
  double eb = 0.0;
  for (int k = 0; k < bins; ++k) {
    if (!transientBin(a, k) && !transientBin(b, k)) continue;
    const double w = k == 0 || 2 * k == N ? 1.0 : 2.0;
    const double xa = a.mAmp[k];
    const double xb = b.mAmp[k];
    ea += w * xa * xa;
    eb += w * xb * xb;
    const double phi = static_cast<double>(b.mPha[k]) - static_cast<double>(a.mPha[k]);
    C[2 * k] = static_cast<float>(xa * xb * std::cos(phi));
    C[2 * k + 1] = static_cast<float>(xa * xb * std::sin(phi));
  }
  if (!(ea > 0.0 && eb > 0.0)) return 0.0;
  C[1] = C[N];  // bin N/2 (even N) or the imaginary part of bin (N - 1)/2
  C[N] = 0.0f;
  if (!libfft::realfft(C, C, N, -1, nullptr)) return 0.0;
  // The lag of b's content behind a's within the windows: the largest correlation over every lag.
  // A pitched hit correlates nearly as well a period away; only the largest tells its delay,
  // so that a copy 4 ms late is not taken for one a period less late.
  double best = 0.0;
  int lag = 0;
  for (int j = -(N - 1) / 2; j <= N / 2; ++j) {
    const double r = static_cast<double>(C[j < 0 ? j + N : j]);
    if (r > best) {
      best = r;
      lag = j;
    }
  }
  *delay = b.fhead.vSegEndTime - a.fhead.vSegEndTime + lag * mInvSampleRate;
  return best * N / std::sqrt(ea * eb);
}

double hitTieHold(int channels, double sampleRate, double hop) {
  if (!(sampleRate > 0.0) || !(hop > 0.0)) return 0.0;
  // The merge of a frame waits for the first decided frame beyond the reach.
  return (std::floor(hitReach(channels, hop / sampleRate) * sampleRate / hop) + 1.0) * hop;
}

bool Fft::mergeLookAheadDecided(std::vector<Fft*>& all) {
  // An attack in the set may be a hit whose copies in the other channels come later: every
  // channel must have decided its frames up to the reach of a hit, or its data end before. The
  // reach is waited for at every set, not only at those that hold an attack, so that the merge
  // follows the decisions at a constant distance and hands the channels' frames on one by one,
  // in step, instead of a burst of frames after each attack.
  const int n = static_cast<int>(all.size());
  for (Fft* f : all) {
    QueuePos at = f->pos(ePosTransLimit);
    const QueuePos decide = f->pos(ePosTransDecide);
    if (at == decide) return false;
    if (mTdNoSync || (*at)->fhead.eof) continue;
    const double until = (*at)->fhead.vSegEndTime + hitReach(n, **at, f->mInvSampleRate);
    while (at != decide && at != f->mFrameQueue.end() && !(*at)->fhead.eof &&
           (*at)->fhead.vSegEndTime <= until) {
      ++at;
    }
    if (at == decide && !(f->mTDEofSeen && (at == f->mFrameQueue.end() || (*at)->fhead.eof))) {
      return false;
    }
  }
  return true;
}

// Every channel keeps its own transient decisions, as it would have them alone: its attacks stay
// at its own times, and a channel without a transient is left without one beside a channel that
// has an attack. Only one hit heard in several channels ties them: attacks that the channels
// place themselves, each adding to its channel's level, whose transient bins hold the same
// signal (hitCorrelation) no more than 3 ms apart (to the sample), link by link (a chain of
// microphones). Such a
// hit restarts in one frame of every channel that hears it, the frame nearest the middle of its
// copies, so that each copy lies near the centre of that frame's window and their delays, the
// stereo image, hold under a stretch. A tie starts at a frame set that holds one of the attacks.
void Fft::mergeTransientDecisions(std::vector<Fft*>& all) {
  if (mTdNoSync) return;
  const int n = static_cast<int>(all.size());
  // The first attack of each channel from the frame set on, within the reach of a hit.
  mvMergeHits.assign(static_cast<std::size_t>(n), MergeHit{});
  bool seed = false;
  for (int c = 0; c < n; ++c) {
    Fft& f = *all[static_cast<std::size_t>(c)];
    QueuePos at = f.pos(ePosTransLimit);
    if (at == f.mFrameQueue.end() || (*at)->fhead.eof) return;  // no frame set to merge
    const double until = (*at)->fhead.vSegEndTime + hitReach(n, **at, f.mInvSampleRate);
    for (int i = 0; at != f.pos(ePosTransDecide) && at != f.mFrameQueue.end() &&
                    !(*at)->fhead.eof && (*at)->fhead.vSegEndTime <= until;
         ++at, ++i) {
      AnaFrame& x = **at;
      if (x.mTrAttack && x.mTrStrength >= kHitStrength) {
        mvMergeHits[static_cast<std::size_t>(c)] = {&x, i, -1, x.fhead.vSegEndTime};
        seed = seed || i == 0;
        break;
      }
    }
  }
  if (!seed) return;
  // The copies linked to an attack of the frame set, link by link; each copy's time follows
  // from the delay to the copy it is linked to.
  for (int c = 0; c < n; ++c) {
    MergeHit& h = mvMergeHits[static_cast<std::size_t>(c)];
    if (h.index != 0 || h.group >= 0) continue;
    h.group = c;
    int members = 1;
    for (bool grown = true; grown;) {
      grown = false;
      for (int d = 0; d < n; ++d) {
        MergeHit& x = mvMergeHits[static_cast<std::size_t>(d)];
        for (int m = 0; m < n && x.frame != nullptr && x.group < 0; ++m) {
          const MergeHit& y = mvMergeHits[static_cast<std::size_t>(m)];
          if (y.group != c) continue;
          double delay = 0.0;
          // The delay is measured to a sample of the analysis: a copy within a sample of the tie
          // delay is tied.
          if (hitCorrelation(*y.frame, *x.frame, &delay) < kSameHitCorrelation ||
              std::fabs(delay) > kHitTieDelay + mInvSampleRate) {
            continue;
          }
          x.group = c;
          x.time = y.time + delay;
          ++members;
          grown = true;
        }
      }
    }
    if (members > 1) tieHit(all, c);
  }
}

// Moves the attacks of the hit `group` (the channels whose mvMergeHits carry it) into one frame:
// of the frames from the set to the last attack, the one nearest the middle of the copies.
void Fft::tieHit(std::vector<Fft*>& all, int group) {
  const int n = static_cast<int>(all.size());
  double first = kNoTransientTime;
  double last = -kNoTransientTime;
  int lastIndex = 0;
  for (const MergeHit& h : mvMergeHits) {
    if (h.group != group) continue;
    first = std::min(first, h.time);
    last = std::max(last, h.time);
    lastIndex = std::max(lastIndex, h.index);
  }
  const double middle = 0.5 * (first + last);
  int tie = 0;
  {
    Fft& f = *all[static_cast<std::size_t>(group)];
    QueuePos at = f.pos(ePosTransLimit);
    double best = kNoTransientTime;
    for (int i = 0; i <= lastIndex; ++i, ++at) {
      const double d = std::fabs((*at)->fhead.vSegEndTime - middle);
      if (d < best) {
        best = d;
        tie = i;
      }
    }
  }
  for (int c = 0; c < n; ++c) {
    const MergeHit& h = mvMergeHits[static_cast<std::size_t>(c)];
    if (h.group != group || h.index == tie) continue;
    Fft& f = *all[static_cast<std::size_t>(c)];
    const QueuePos setPos = f.pos(ePosTransLimit);
    const QueuePos from = std::next(setPos, std::min(h.index, tie));
    const QueuePos to = std::next(setPos, std::max(h.index, tie));
    const QueuePos tied = std::next(setPos, tie);
    const AnaFrame& own = *h.frame;
    mvMergeBins = own.mvIsTransC;
    AnaFrame* prev = from == f.mFrameQueue.begin() ? nullptr : *std::prev(from);
    for (QueuePos p = from;; ++p) {
      AnaFrame& x = **p;
      const bool atTie = p == tied;
      if (tie < h.index && !atTie) {
        // After the tied frame up to the channel's own attack: frames without a transient.
        x.mTrAttack = x.mTrActive = x.mTrLocated = false;
        restoreSinusoidFlags(x);
      } else {
        // Before the tied frame from the channel's own attack on, the transient is under way and
        // its bins take the stationary spectrum; the tied frame holds the attack.
        if (&x != &own) {
          const int bins = std::min(x.mvIsTransC.size(), mvMergeBins.size());
          for (int k = 0; k < bins; ++k) x.mvIsTransC[k] = x.mvIsTransC[k] | mvMergeBins[k];
          x.mTrStartTime = own.mTrStartTime;
          x.mTrHistOnset = own.mTrHistOnset;
          x.mTrFromSilence = own.mTrFromSilence;
          x.mTrPeakTime = own.mTrPeakTime;
          x.mTrPeakLevel = own.mTrPeakLevel;
          const float strength = own.mTrStrength;
          x.mTrActive = !atTie;
          x.mTrAttack = atTie;
          x.mTrLocated = false;
          f.statCarryAndStrength(x, prev);
          if (atTie) x.mTrStrength = strength;
        }
      }
      if (p == to) break;
      prev = &x;
    }
    if (tie > h.index) {
      // The channel's own attack frame now leads up to the tied one.
      AnaFrame& x = *h.frame;
      x.mTrAttack = false;
      x.mTrActive = true;
    }
  }
  // Every channel that hears the hit places it by the onset of its first copy, so that the
  // copies keep their delays under a stretch.
  double onset = kNoTransientTime;
  for (int c = 0; c < n; ++c) {
    if (mvMergeHits[static_cast<std::size_t>(c)].group != group) continue;
    Fft& f = *all[static_cast<std::size_t>(c)];
    const AnaFrame& x = **std::next(f.pos(ePosTransLimit), tie);
    const double own = f.attackOnset(x);
    onset = std::min(onset, own < kNoTransientTime ? own : x.mTrPeakTime);
  }
  for (int c = 0; c < n; ++c) {
    if (mvMergeHits[static_cast<std::size_t>(c)].group != group) continue;
    (**std::next(all[static_cast<std::size_t>(c)]->pos(ePosTransLimit), tie)).mTrOnsetTime = onset;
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
