// The transient-detection passes of the analysis pipeline: per-bin features and the band history
// (afpDetectTransients), the frame-by-frame decision with localisation and carry-over
// (transdetect), and the confirmation, summary and release of decided frames
// (advanceTransDetQueue, moveSyncFrameTransDet).
#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "engine/analysis/transient_detection.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr double kTrTimeEps = 2.220446049250313e-16;
constexpr double kTrNoTime = 4611686018427387904.0;  // 2^62
constexpr float kTrPowerFloor = 1.17549435e-38f;
// The share of a frame's power below which a peak region is not looked at for transients: 90 dB
// under the frame.
constexpr double kTrRegionFloor = 1e-9;
// The least strength of a confirmed attack: the share of its frame's band level it adds.
constexpr float kTrLeastStrength = 0.01f;

std::atomic<bool> sTrUninitWarned{false};

// copy[k] = amp[k] and power[k] = amp[k] * amp[k] for every amplitude; four at a time from the
// amplitude/phase pairs where the processor has SSE2 (each value takes the one product either
// way).
void copyAmplitudesAndPowers(const kelvo::Container::VectorSlice<float>& amp, float* copy,
                             float* power) {
  const int n = amp.size();
  int k = 0;
#if defined(__SSE2__)
  if (amp.stride() == 2) {
    const float* const pairs = amp.data();
    for (; k + 4 <= n - 1; k += 4) {  // the last amplitude may end the storage
      const __m128 a = _mm_shuffle_ps(_mm_loadu_ps(pairs + 2 * k), _mm_loadu_ps(pairs + 2 * k + 4),
                                      _MM_SHUFFLE(2, 0, 2, 0));
      _mm_storeu_ps(copy + k, a);
      _mm_storeu_ps(power + k, _mm_mul_ps(a, a));
    }
  }
#endif
  for (; k < n; ++k) {
    copy[k] = amp[k];
    power[k] = copy[k] * copy[k];
  }
}

bool trFlag(const kelvo::KelvoVectorDC<std::uint8_t>& v, int k) {
  return k < v.size() && v[k] != 0;
}

// Sum of f.mvAmpCopy over the bins where `take` holds.
template <class Take>
float trAmpSum(const AnaFrame& f, Take take) {
  float sum = 0.0f;
  const int n = f.mvAmpCopy.size();
  for (int k = 0; k < n; ++k) {
    if (take(k)) sum += f.mvAmpCopy[k];
  }
  return sum;
}

// A frame is marked when it holds an attack or a restart.
bool trMarked(const AnaFrame& f) {
  return f.mTrAttack || f.mTrRestart;
}

// A frame leaves the transient queue with its decision final. The phase synchronisation reads
// the decision as two marks: the frame that holds the transient restarts its phases on the
// transient bins (restart), and the frames before it that already carry the transient in their
// window (active or located) take the stationary spectrum on those bins (candidate), so that the
// transient is neither smeared ahead of its time nor locked into steady phases.
void trMarkReleased(AnaFrame& f) {
  if (f.fhead.eof) return;
  if (f.mTrAttack) {
    f.mTrRestart = true;
  } else if (f.mTrActive || f.mTrLocated) {
    f.mTrCandidate = true;
  }
}

}  // namespace

// ---- Features and band history ----

void Fft::afpDetectTransients() {
  QueuePos& p = pos(ePosTransMeasure);
  const QueuePos end = mFrameQueue.end();
  if (!mDetectTrans) {
    p = end;
    return;
  }
  const int bins = mFftSize / 2 + 1;
  if (module->firstFrame && !mFrameQueue.empty()) {
    AnaFrame& newest = *mFrameQueue.back();
    newest.mvTDBaseBins.resize(bins, std::uint8_t{0});
    newest.resetTransientState();
  }
  mlTDHopGate = mPreserveTrans;
  while (p != end) {
    AnaFrame& f = **p;
    ++p;
    if (f.fhead.eof) {
      mTDEofSeen = true;
      f.mvTDTransBins.resize(bins);
      std::fill(f.mvTDTransBins.elbegin(), f.mvTDTransBins.elend(), std::uint8_t{0});
      f.mvIsTransC.resize(bins);
      std::fill(f.mvIsTransC.elbegin(), f.mvIsTransC.elend(), std::uint8_t{0});
      continue;
    }
    const int amps = f.mAmp.size();
    f.mvAmpCopy.resize(amps);
    mvTDPower.resize(amps);
    copyAmplitudesAndPowers(f.mAmp, f.mvAmpCopy.data(), mvTDPower.data());
    f.mvTDBaseBins.resize(bins);
    std::fill(f.mvTDBaseBins.elbegin(), f.mvTDBaseBins.elend(), std::uint8_t{0});
    f.mvTDTransBins.resize(bins);
    std::fill(f.mvTDTransBins.elbegin(), f.mvTDTransBins.elend(), std::uint8_t{0});
    if (!f.mZeroFrame) {
      const float sign = f.fhead.back ? -1.0f : 1.0f;
      const float W = static_cast<float>(f.fhead.extInfo.windowSize);
      const float Tb = mWinRampCentroid * W;
      const float Tt = mTrCentroidThresh * W;
      const float bound = mTdDurFac * mWinTimeSpread * W;
      const auto& Q1 = f.mvTReass;
      const auto& Q2 = f.mvTReassD;
      const int peaks = f.mvMaxPos.size();
      const int limit = std::min(amps, bins);
      // A region far below the frame's level holds nothing a listener hears: its time centroid is
      // that of rounding noise (the leakage floor of a steady tone in single precision) and must
      // not count as a transient.
      double framePower = 0.0;
      for (int k = 0; k < limit; ++k) framePower += mvTDPower[k];
      const float regionFloor = static_cast<float>(kTrRegionFloor * framePower);
      for (int i = 0; i < peaks && i + 1 < f.mvMinPosAdj.size(); ++i) {
        if (mTdAlgorithm != 0 && mTdAlgorithm != 5) {
          fatalMessage("Unsupported transient detection mode selected %d \n", mTdAlgorithm);
        }
        const int start = std::max(static_cast<int>(f.mvMinPosAdj[i]), 0);
        const int last = std::min(
            std::max(static_cast<int>(f.mvMinPosAdj[i + 1]) - 1, static_cast<int>(f.mvMaxPos[i])),
            limit - 1);
        if (start > last) continue;
        float value = 0.0f;
        bool spreadOk = true;
        float S = 0.0f;  // the region's power (mode 5: of its bins above the power floor)
        if (mTdAlgorithm == 0) {
          float Q = 0.0f;
          for (int k = start; k < last; ++k) {
            S += mvTDPower[k];
            if (k < Q1.size()) Q += Q1[k];
          }
          value = S == 0.0f ? 0.0f : sign * Q / S;
        } else {
          float Q = 0.0f;
          float R = 0.0f;
          for (int k = start; k < last; ++k) {
            const float pw = mvTDPower[k];
            if (!(pw > kTrPowerFloor)) continue;
            S += pw;
            if (k < Q1.size()) Q += Q1[k];
            if (k < Q2.size()) R += Q2[k] / pw;
          }
          float spread = 0.0f;
          if (S != 0.0f) {
            const float mean = Q / S;
            spread = R / S - mean * mean;
            value = sign * mean;
          }
          spreadOk = spread < bound * bound;
        }
        if (value > Tb && spreadOk && S > regionFloor) {
          for (int k = start; k <= last; ++k) f.mvTDBaseBins[k] = 1;
          if (value > Tt) {
            for (int k = start; k <= last; ++k) f.mvTDTransBins[k] = 1;
          }
        }
      }
    }
    updateActAndPast(f);
  }
}

// ---- Decision ----

Fft::QueuePos Fft::transdetect(bool singleStep) {
  QueuePos& d = pos(ePosTransDecide);
  const QueuePos measure = pos(ePosTransMeasure);
  if (!mDetectTrans) {
    d = measure;
    return measure;
  }
  const QueuePos first = mFrameQueue.begin();
  auto fence = [&]() {
    if (d == first) return first;
    QueuePos f = d;
    return --f;
  };
  if (measure == first || mFrameQueue.empty()) return fence();
  QueuePos newestPos = measure;
  --newestPos;
  const AnaFrame& newest = **newestPos;
  int handled = 0;
  while (d != measure) {
    if (singleStep && handled >= 1) break;
    if ((*d)->fhead.eof) {
      ++d;
      ++handled;
      continue;
    }
    if (!decideTransientFrame(d, newest)) break;
    ++d;
    ++handled;
  }
  return fence();
}

bool Fft::decideTransientFrame(QueuePos curPos, const AnaFrame& newest) {
  const QueuePos measure = pos(ePosTransMeasure);
  AnaFrame& cur = **curPos;
  const double Ts = mInvSampleRate;
  const int bins = mFftSize / 2 + 1;
  // 2. Start of the decision.
  cur.mTrAttack = false;
  cur.mTrRestart = false;
  cur.mTrStrength = 0.0f;
  AnaFrame* prev = nullptr;
  if (curPos != mFrameQueue.begin()) {
    QueuePos p = curPos;
    prev = *--p;
  }
  bool silent = true;
  if (prev != nullptr && !prev->mZeroFrame) {
    if (prev->mAmp.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
    // The frame before is silent when its largest amplitude is 0; once the running largest
    // lies above 0 (or is NaN from the first bin on) the answer cannot change.
    const auto& amp = prev->mAmp;
    float largest = amp[0];
    for (int k = 1; k < amp.size() && !(largest > 0.0f) && !std::isnan(largest); ++k) {
      largest = std::max(largest, amp[k]);
    }
    silent = largest == 0.0f;
  }
  const int W = cur.fhead.extInfo.windowSize;
  const double tc = cur.fhead.vSegEndTime;
  const double L = mTrActTime * W;
  AnaFrame* next = nullptr;
  double lookAhead = 0.0;
  QueuePos nextPos = curPos;
  ++nextPos;
  if (nextPos == measure) {
    if (!mTDEofSeen) return false;
  } else if (!(*nextPos)->fhead.eof) {
    next = *nextPos;
    const double dt = next->fhead.vSegEndTime - tc;
    lookAhead = std::max(dt, L);
    if (!mTDEofSeen && !(dt >= L || newest.fhead.vSegEndTime >= tc + lookAhead)) return false;
  }
  mdTrDecisionTime = tc;
  if (cur.mvIsTransC.size() == 0) {
    if (!sTrUninitWarned.exchange(true)) {
      printMessage(
          "warning: time %f vtime %f transdetect uninitialized transient state vectorzero %d\n",
          cur.fhead.inSegEndTime, cur.fhead.vSegEndTime, cur.mZeroFrame ? 1 : 0);
    }
    cur.mvIsTransC.resize(bins, std::uint8_t{0});
  }

  // 3. Band activity.
  double onset = 0.0;
  bool incomplete = false;
  if (lookAhead > 0.0) {
    testBandActivity(cur, prev, next, W, lookAhead, &onset, &incomplete);
  } else {
    mvTDCellCounts.resize(0);
  }
  const bool activeBands = lookAhead > 0.0 && mvTDCellCounts.size() != 0;

  // 4. Stationary spectrum copy.
  statCopy(cur);

  // 5. State machine.
  auto halfHop = [&](const AnaFrame& f) { return 0.5 * f.fhead.frameStep * Ts; };
  const double hEnd = tc + (next != nullptr ? halfHop(*next) : halfHop(cur));
  auto start = [&](AnaFrame& f, bool silence) {
    f.mTrActive = true;
    f.mTrFromSilence = silence;
    f.mvIsTransC = f.mvTDBaseBins;
    f.mTrStartTime = f.fhead.vSegEndTime;
    f.mTrHistOnset = onset;
  };
  auto markFrame = [&]() {
    cur.mTrAttack = true;
    cur.mTrLocated = false;
    cur.mTrActive = false;
  };
  auto newInNext = [&]() {
    next->resetTransientState();
    start(*next, false);
    cur.mTrAttack = true;
    cur.mTrLocated = false;
    cur.mTrActive = true;
  };

  bool localise = false;
  if (incomplete && !mPreserveTrans) {
    if (next != nullptr) next->resetTransientState();
    cur.mTrActive = false;
    cur.mTrLocated = false;
  } else if (cur.mTrActive) {
    if (next != nullptr) {
      extendState(*next, cur, mTransDetBand, true);
      if (!(mTdKsc && tc < cur.mTrHistOnset)) {
        const AnaFrame& n = *next;
        const float A = trAmpSum(
            n, [&](int k) { return trFlag(n.mvIsTransC, k) && trFlag(n.mvTDBaseBins, k); });
        const float B = trAmpSum(n, [&](int k) { return trFlag(n.mvIsTransC, k); });
        if (static_cast<double>(A) < 0.5 * static_cast<double>(B)) {
          const float C = trAmpSum(n, [&](int k) { return trFlag(n.mvTDBaseBins, k); });
          const float D = trAmpSum(cur, [&](int k) { return trFlag(cur.mvIsTransC, k); });
          if (D >= C) {
            cur.mTrLocated = true;
            cur.mTrActive = false;
          }
        }
      }
    } else if (!mTdKsc || tc >= cur.mTrHistOnset) {
      cur.mTrLocated = true;
      cur.mTrActive = false;
    }
    localise = cur.mTrLocated;
  } else if (activeBands && !cur.mTrLocated && tc < mTrMarkedBeforePeak) {
    // The frames up to the peak of an attack marked before it start no new one.
    if (next != nullptr) next->resetTransientState();
  } else if (activeBands && !cur.mTrLocated) {
    start(cur, silent);
    if (next != nullptr) extendState(*next, cur, mTransDetBand, true);
  } else if (activeBands) {
    // A localised transient reaches a frame that still has active bands.
    const AnaFrame& n = *next;
    bool carryOn;
    if (hEnd <= cur.mTrPeakTime) {
      carryOn = true;
    } else {
      const float S1 = trAmpSum(n, [&](int k) { return trFlag(n.mvTDBaseBins, k); });
      const float S2 = trAmpSum(
          n, [&](int k) { return trFlag(n.mvTDBaseBins, k) && trFlag(cur.mvIsTransC, k); });
      if (S2 < 0.5f * S1) {
        carryOn = false;
      } else {
        const float S3 = trAmpSum(cur, [&](int k) { return trFlag(cur.mvIsTransC, k); });
        const float S4 = trAmpSum(
            cur, [&](int k) { return trFlag(cur.mvIsTransC, k) && trFlag(n.mvTDBaseBins, k); });
        carryOn = S4 >= 0.5f * S3;
      }
    }
    if (carryOn && n.mvIsTransC.size() != 0) {
      const float S5 = trAmpSum(n, [&](int k) {
        return trFlag(n.mvTDBaseBins, k) &&
               (trFlag(cur.mvIsTransC, k) || trFlag(cur.mvTDBaseBins, k));
      });
      const float S6 = trAmpSum(n, [&](int k) { return trFlag(n.mvIsTransC, k); });
      if (static_cast<double>(S5) < 0.5 * static_cast<double>(S6)) carryOn = false;
    }
    if (carryOn) {
      cur.mTrAttack = cur.mTrRestart = cur.mTrLocated = false;
      if (cur.mTrPeakTime < kTrNoTime) {
        cur.mTrActive = true;
      } else {
        start(cur, silent);
      }
      extendState(*next, cur, mTransDetBand, true);
    } else {
      newInNext();
    }
  } else if (cur.mTrLocated) {
    if (hEnd <= cur.mTrPeakTime) {
      cur.mTrAttack = cur.mTrRestart = false;
      if (next != nullptr) extendState(*next, cur, mTransDetBand, false);
    } else {
      if (next != nullptr) next->resetTransientState();
      markFrame();
    }
  } else if (next != nullptr) {
    next->resetTransientState();
  }

  // 6. Localisation.
  if (localise) {
    int step = std::max(1, static_cast<int>(std::nearbyint(0.1 * W)));
    double onsetReq = -1.0;
    double spreadReq = -1.0;
    if (mTrClickLen > 0.0f) {
      step = std::max(
          1, std::min(static_cast<int>(std::nearbyint(0.03333 * mSampleRate * mTrClickLen)), step));
      onsetReq = 0.0;
      spreadReq = 0.0;
    }
    if (!mPreserveTrans) onsetReq = 0.0;
    const double wantOnset = onsetReq;
    cur.mTrPeakTime = locateTransient(tc, cur.mvIsTransC, cur.mAmp, cur.mPha, cur.mvOriCplx,
                                      cur.mvMinPos, cur.mvMaxPos, step, W, &onsetReq, &spreadReq);
    if (wantOnset >= 0.0) cur.mTrStartTime = std::max(cur.mTrStartTime, onsetReq);
    if (!mPreserveTrans) {
      bool drop = cur.mTrPeakTime >
                  newest.fhead.vSegEndTime +
                      (newest.fhead.frameSize - 0.5 * newest.fhead.extInfo.windowSize) * Ts;
      if (mTDEofSeen) {
        if (mvTdHistTimes.size() == 0) {
          kelvo::KelvoError("min/max_elem called for empty vector \n");
        }
        const double largest = *std::max_element(mvTdHistTimes.elbegin(), mvTdHistTimes.elend());
        if (cur.mTrPeakTime > largest - Ts * cur.fhead.frameStep) drop = true;
      }
      if (drop) {
        cur.mTrActive = false;
        cur.mTrLocated = false;
        cur.mTrPeakTime = kTrNoTime;
      }
    }
    if (mPreserveTrans && mTrClickLen > 0.0f && spreadReq < mTrClickLen) {
      cur.mTrPeakTime += 0.5 * W * Ts;
    }
    // An attack at a cut start is marked on the frame of its peak only where its grain can be
    // moved from there to its onset: the synthesis moves a grain by the stretch less one times
    // the onset's distance from its centre, up to a window. A slow rise from the first sample
    // (decaying noise, its peak up to 9 ms in) asked for more under a strong stretch, the grain
    // stopped a window short and the sound's first milliseconds held only the silence before
    // it (a brush stroke at 44.1 kHz under -P1 -D8: 18.6 dB under the plain stretch's first
    // 4 ms). Such an attack is marked on the first frame past its onset that holds its peak
    // located, and no frame before the peak starts another.
    bool early = false;
    if (mPreserveTrans && hEnd <= cur.mTrPeakTime && cur.fhead.inSegEndTime / Ts < 0.5 * (W - 1)) {
      double stretch = 0.0;
      for (int i = 0; i < cur.fhead.pc_stretch_factors.size(); ++i) {
        stretch = std::max(stretch, cur.fhead.pc_stretch_factors[i]);
      }
      const double hold = module->mHandle->maxWindowSize[module->mTrack] * Ts;
      const double begin = cur.fhead.vSegEndTime - cur.fhead.inSegEndTime;
      const double peakFrame = cur.mTrPeakTime - halfHop(cur);
      if ((stretch - 1.0) * (peakFrame - begin) > hold) {
        const double onset = attackOnset(cur);
        early = onset < kTrNoTime && onset <= hEnd && (stretch - 1.0) * (peakFrame - onset) > hold;
      }
    }
    if (early) {
      mTrMarkedBeforePeak = cur.mTrPeakTime;
      if (next != nullptr) next->resetTransientState();
      markFrame();
    } else if (hEnd <= cur.mTrPeakTime) {
      if (next != nullptr) {
        next->mTrActive = cur.mTrActive;
        next->mTrAttack = cur.mTrAttack;
        next->mTrLocated = cur.mTrLocated;
        next->mTrRestart = cur.mTrRestart;
        next->mTrStartTime = cur.mTrStartTime;
        next->mTrHistOnset = cur.mTrHistOnset;
        next->mTrStrength = cur.mTrStrength;
        next->mTrFromSilence = cur.mTrFromSilence;
        next->mTrPeakTime = cur.mTrPeakTime;
      }
    } else {
      if (next != nullptr) next->resetTransientState();
      markFrame();
    }
  }

  // 7. Stationary spectrum carry and strength.
  statCarryAndStrength(cur, prev);
  return true;
}

// ---- Confirmation, summary and release ----

namespace {

// Whether frame m wins over frame f for the attack mark.
bool trBeats(const AnaFrame& m, const AnaFrame& f, int evalStrength) {
  if (f.mTrRestart) return !m.mTrRestart || f.fhead.vSegEndTime < m.fhead.vSegEndTime;
  if (m.mTrRestart) return false;
  if ((evalStrength & 0x20) == 0 && (m.mTrFromSilence || f.mTrFromSilence)) {
    return m.mTrPeakLevel > f.mTrPeakLevel;
  }
  switch (evalStrength & 0x18) {
    case 0x08:
      return m.mTrPeakLevel > f.mTrPeakLevel;
    case 0x10:
      return m.mTrStrength * m.mTrPeakLevel > f.mTrStrength * f.mTrPeakLevel;
    default:
      return m.mTrStrength > f.mTrStrength;
  }
}

// Clears the active and located marks of the held frames before `f` back to the previous
// attack frame or to the release position.
void trWalkBack(Fft::QueuePos f, Fft::QueuePos release) {
  if (f == release) return;
  Fft::QueuePos p = f;
  do {
    --p;
    AnaFrame& h = **p;
    if (!(h.mTrActive || h.mTrLocated)) break;
    h.mTrActive = false;
    h.mTrLocated = false;
    if (h.mTrAttack) break;
  } while (p != release);
}

// The summary of a frame: empty unless marked, else its start, peak, strength, peak level and
// the onset of its attack, the times relative to its own. An attack whose onset the window does
// not show (a slow rise, an attack over a sound the same peaks hold) is placed by its peak.
void trSetSummary(Fft& fft, AnaFrame& f) {
  f.fhead.extInfo.mInfo = 1;
  auto& info = f.fhead.extInfo.mSpecInfo;
  if (!trMarked(f)) {
    info.resize(0);
    return;
  }
  const double last = f.fhead.vSegEndTime;
  double onset = f.mTrOnsetTime < kTrNoTime ? f.mTrOnsetTime : fft.attackOnset(f);
  if (!(onset < kTrNoTime)) onset = f.mTrPeakTime;
  info.resize(5, 0.0f);
  info[0] = static_cast<float>(f.mTrStartTime - last);
  info[1] = static_cast<float>(f.mTrPeakTime - last);
  info[2] = f.mTrStrength;
  info[3] = f.mTrPeakLevel;
  info[4] = static_cast<float>(onset - last);
}

}  // namespace

Fft::TransientLevels Fft::transientLevels(const AnaFrame& f) {
  TransientLevels levels;
  // An attack that adds next to nothing to its frame (a detection in the rounding or
  // quantisation noise under a steady or decaying sound) is no attack, whatever the settings.
  levels.minRel = kTrLeastStrength;
  const double keep = module->mHandle->analysisShared.trKeepTime;
  if (keep > 0.0) {
    const double t = f.fhead.inSegEndTime;
    const P_handle& h = *module->mHandle;
    if (mTdMinAmpLevel.isValid()) {
      levels.minAmp = mTdMinAmpLevel.getValue(t, h.rtParams);
    }
    if (mTdMinRelLev.isValid()) {
      levels.minRel = std::max(levels.minRel, mTdMinRelLev.getValue(t, h.rtParams));
    }
  }
  return levels;
}

namespace {

// The confirmation of the decided frame at `at`: a marked frame keeps its mark when it passes the
// level thresholds and no marked frame of its competition window (the frames from `from` up to
// `decided` that lie within `off` seconds of it, itself and frames below the thresholds left
// out) beats it. A withdrawn attack takes the marks of the held frames leading up to it along.
// The frame gets its transient summary, its times relative to its own.
void trConfirm(Fft& fft, Fft::QueuePos at, Fft::QueuePos from, Fft::QueuePos decided,
               Fft::QueuePos release, double off, const Fft::TransientLevels& levels,
               int evalStrength) {
  AnaFrame& f = **at;
  const double last = f.fhead.vSegEndTime;
  const bool marked = trMarked(f);
  bool keep = marked && levels.passes(f);
  for (Fft::QueuePos m = from; keep && m != decided; ++m) {
    const AnaFrame& mf = **m;
    if (!((last + off) - mf.fhead.vSegEndTime > -kTrTimeEps)) break;
    if (m == at || !trMarked(mf) || !levels.passes(mf)) continue;
    keep = !trBeats(mf, f, evalStrength);
  }
  if (marked && !keep) {
    const bool wasRestart = f.mTrRestart;
    f.mTrAttack = false;
    f.mTrRestart = false;
    if (!wasRestart) trWalkBack(at, release);
  }
  trSetSummary(fft, f);
}

// The start of the competition window of a frame at time `t`: the first frame from `from` on
// that lies no more than `off` seconds before it.
Fft::QueuePos trWindowStart(Fft::QueuePos from, Fft::QueuePos decided, double t, double off) {
  while (from != decided && (t - off) - (*from)->fhead.vSegEndTime > kTrTimeEps) ++from;
  return from;
}

// Releases up to two frames of a channel: frames held for the keep time go once they lie more
// than the keep time before `last`, unless the end of data has been passed.
void trRelease(Fft::QueuePos& release, Fft::QueuePos fin, double keepTime, bool eofSeen,
               double last) {
  for (int i = 0; i < 2 && release != fin; ++i) {
    if (keepTime >= kTrTimeEps && !eofSeen &&
        !((last - keepTime) - (*release)->fhead.vSegEndTime > kTrTimeEps)) {
      break;
    }
    trMarkReleased(**release);
    ++release;
  }
}

}  // namespace

Fft::QueuePos Fft::advanceTransDetQueue() {
  QueuePos& decided = pos(ePosTransLimit);
  QueuePos& fin = pos(ePosTransScan);
  QueuePos& release = pos(ePosTransRelease);
  if (!mDetectTrans) {
    fin = decided;
    release = decided;
    return decided;
  }
  const QueuePos end = mFrameQueue.end();
  const AnaFrame* n = decided != end ? *decided : nullptr;
  const double tn = n != nullptr ? n->fhead.vSegEndTime : kTrNoTime;
  const double off = std::max(static_cast<double>(mTdMinOffset), 0.0);
  double last = kUnknownTime;
  bool eofSeen = false;
  QueuePos w = release;
  // A channel whose frames the joint scan of several channels has passed can stand with its
  // scan at the end of its queue while its own decision position lags behind: nothing is left
  // for it to scan then.
  while (fin != decided && fin != end) {
    AnaFrame& f = **fin;
    if (f.fhead.eof) {
      eofSeen = true;
      ++fin;
      continue;
    }
    last = f.fhead.vSegEndTime;
    if (n != nullptr && !n->fhead.eof && (tn - off) - last < kTrTimeEps) break;
    w = trWindowStart(w, decided, last, off);
    trConfirm(*this, fin, w, decided, release, off, transientLevels(f), mTrEvalStrength);
    ++fin;
  }
  // Once the end of data has been seen and every decided frame is final, nothing later can
  // come: the held frames are released without waiting for a keep time that no later frame
  // will ever cover.
  if (mTDEofSeen && fin == decided) eofSeen = true;
  trRelease(release, fin, module->mHandle->analysisShared.trKeepTime, eofSeen, last);
  return release;
}

// The channels of a track move through the confirmation in step, frame set by frame set, but
// each channel's frame is confirmed against its own level thresholds and its own competitors,
// as it would be alone: whether another channel holds a transient at the same place neither
// withdraws a channel's attack nor gives a channel one it does not have.
void moveSyncFrameTransDet(const std::vector<Fft*>& channels) {
  if (channels.empty()) return;
  Fft& master = *channels[0];
  const Fft::QueuePos mEnd = master.mFrameQueue.end();
  const Fft::QueuePos decided0 = master.pos(Fft::ePosTransLimit);
  const AnaFrame* n = decided0 != mEnd ? *decided0 : nullptr;
  const double tn = n != nullptr ? n->fhead.vSegEndTime : kTrNoTime;
  const double off = std::max(static_cast<double>(master.mTdMinOffset), 0.0);
  const double keepTime = master.module->mHandle->analysisShared.trKeepTime;
  double last = kUnknownTime;
  bool eofSeen = false;
  auto advanceAll = [&]() {
    for (Fft* c : channels) ++c->pos(Fft::ePosTransScan);
  };
  while (master.pos(Fft::ePosTransScan) != master.pos(Fft::ePosTransLimit)) {
    AnaFrame& f0 = **master.pos(Fft::ePosTransScan);
    if (f0.fhead.eof) {
      eofSeen = true;
      advanceAll();
      continue;
    }
    last = f0.fhead.vSegEndTime;
    if (n != nullptr && !n->fhead.eof && (tn - off) - last < kTrTimeEps) break;
    for (Fft* c : channels) {
      const Fft::QueuePos hp = c->pos(Fft::ePosTransScan);
      if (hp == c->mFrameQueue.end()) continue;
      AnaFrame& h = **hp;
      if (!h.fhead.hasExt) {
        h.fhead.throwError("moveSyncFrameTransDet",
                           "internal error: an analysis frame lacks its extended header\n");
      }
      const Fft::QueuePos decided = c->pos(Fft::ePosTransLimit);
      const Fft::QueuePos release = c->pos(Fft::ePosTransRelease);
      const Fft::QueuePos from = trWindowStart(release, decided, h.fhead.vSegEndTime, off);
      trConfirm(*c, hp, from, decided, release, off, c->transientLevels(h), c->mTrEvalStrength);
    }
    advanceAll();
  }
  if (master.mTDEofSeen && master.pos(Fft::ePosTransScan) == master.pos(Fft::ePosTransLimit)) {
    eofSeen = true;  // as in the single-channel release: nothing later can come
  }
  for (Fft* c : channels) {
    trRelease(c->pos(Fft::ePosTransRelease), c->pos(Fft::ePosTransScan), keepTime, eofSeen, last);
  }
}

}  // namespace trv_2_99_115
