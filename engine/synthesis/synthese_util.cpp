// Frame insertion: placing each analysis frame on the output time line, its header segments and
// the mean factors of its time map.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/analysis/peak_processor.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"
#include "engine/synthesis/synthese_kernels.h"

namespace trv_2_99_115 {

namespace {

constexpr double kDoubleEps = 2.220446049250313e-16;
constexpr double kSmallestNormal = 2.2250738585072014e-308;
constexpr const char kInsertLocation[] = "<<Module_Synthese::insert()>>\n";
// The seconds before a placed attack's onset over which the grains before it fade out, and the
// share of the most of its grain's samples at which a channel's own attack is taken to begin.
constexpr double kAttackFadeSeconds = 0.001;
constexpr float kAttackOnsetShare = 0.1f;

double par(int w) {
  return 0.5 * static_cast<double>((w + 1) % 2);
}

double rint64(double x) {
  return static_cast<double>(std::llrint(x));
}

// Synthesis skip factor of the handle: the -oversamp value, or its default.
double synthesisSkip(const P_handle& h) {
  const double given = h.reader.oversampSynthSkip;
  if (given > 0.0) return given;
  const double skip = 1.33 * h.oversampling;
  return skip >= 6.0 ? skip : 6.0;
}

}  // namespace

// ---- mean factors ------------------------------------------------------------------------------

double meanStretch(const kelvo::KelvoVectorDC<double>& t, const kelvo::KelvoVectorDC<double>& sf) {
  const int n = t.size();
  const int m = sf.size();
  if (m == 0 || n == 0) return 0.0;
  const double span = t[n - 1] - t[0];
  if (span >= kDoubleEps && m >= n - 1) {
    double sum = 0.0;
    for (int i = 0; i + 1 < n; ++i) sum += (t[i + 1] - t[i]) * sf[i];
    return sum / span;
  }
  double sum = 0.0;
  for (int i = 0; i < m; ++i) sum += sf[i];
  return sum / m;
}

double meanInvTransposition(const kelvo::KelvoVectorDC<double>& t, double scale,
                            const kelvo::KelvoVectorDC<double>& p, std::atomic<bool>& warned) {
  const int n = std::min(t.size(), p.size());
  if (n == 0) return 0.0;
  if (n == 1) return p[0];
  double sum = 0.0;
  double smallest = p[0];
  double largest = p[0];
  bool notNumber = std::isnan(p[0]);
  for (int i = 0; i + 1 < n; ++i) {
    double w = 2.0 / (p[i] + p[i + 1]);
    if (!(w >= kSmallestNormal)) {
      w = p[i + 1];
      warnExtremeTransposition(warned);
    }
    sum += w * (t[i + 1] * scale - t[i] * scale);
    smallest = std::min(smallest, p[i + 1]);
    largest = std::max(largest, p[i + 1]);
    notNumber = notNumber || std::isnan(p[i + 1]);
  }
  if (smallest == largest || notNumber) return 1.0 / smallest;
  const double span = t[n - 1] * scale - t[0] * scale;
  if (std::fabs(span) > kDoubleEps) return sum / span;
  return 1.0;
}

double meanTransposition(const kelvo::KelvoVectorDC<double>& t, double scale,
                         const kelvo::KelvoVectorDC<double>& p, std::atomic<bool>& warned) {
  const int n = std::min(t.size(), p.size());
  if (n == 0) return 0.0;
  if (n == 1) return std::min(p[0], 1.0);
  double sum = 0.0;
  double smallest = p[0];
  double largest = p[0];
  for (int i = 0; i + 1 < n; ++i) {
    double w = (p[i] + p[i + 1]) * 0.5;
    if (!(w >= kSmallestNormal)) {
      warnExtremeTransposition(warned);
      w = p[i + 1];
    }
    sum += w * (t[i + 1] * scale - t[i] * scale);
    smallest = std::min(smallest, p[i + 1]);
    largest = std::max(largest, p[i + 1]);
  }
  if (smallest == largest) return std::min(smallest, 1.0);
  const double span = t[n - 1] * scale - t[0] * scale;
  if (std::fabs(span) > kDoubleEps) return std::min(sum / span, 1.0);
  return 1.0;
}

// ---- header segments ---------------------------------------------------------------------------

void Module_Synthese::queueHeaderSegments(const DataFrame& in, double s, double mit, double d,
                                          int W) {
  const FrameHeader& ih = in.fhead;
  const auto& t = ih.origTimes;
  const auto& sf = ih.pc_stretch_factors;
  const auto& p = ih.transp_factors;
  const int n = t.size();
  const double sr = mSampleRate;
  const double v = ih.vSegEndTime;
  const double v0 = mLastVSegEndTime;
  const double span = t[n - 1] - t[0];
  const double ratio = (v - v0) / span;
  auto setTransp = [&](FrameHeader& h, double a, double b, bool col) {
    h.transp_factors.resize(2);
    h.transp_factors[0] = a;
    h.transp_factors[1] = b;
    (void)col;
  };

  // All original times equal: the time map has no extent to divide the output by, so the frame
  // becomes one segment with the factor 1 over its whole output time.
  if (!(span != 0.0) || !std::isfinite(ratio)) {
    HeaderSegment* seg = takeHeaderSegment(ih);
    seg->mStart = mSynPos;
    seg->mEnd = mSynPos + d;
    seg->mOriToVSegFactor = 1.0;
    if (mit == 0.0) {
      for (int i = 0; i < seg->fhead.transp_factors.size(); ++i) seg->fhead.transp_factors[i] = 1.0;
    }
    return;
  }

  if (n > 2) {
    double pos = mSynPos;
    HeaderSegment* lastSeg = nullptr;
    for (int i = 1; i < n; ++i) {
      if (t[i - 1] == t[i]) continue;
      const double stretch = i - 1 < sf.size() ? sf[i - 1] : 1.0;
      const double len = (t[i] - t[i - 1]) * (v - v0) * sr / span * stretch;
      HeaderSegment* seg = takeHeaderSegment(ih);
      seg->mStart = pos;
      seg->mEnd = pos + len;
      seg->mOriToVSegFactor = ratio;
      FrameHeader& h = seg->fhead;
      h.frameSize = -1;
      h.frameStep = (t[i] - t[i - 1]) * ih.frameStep / span;
      h.inframeStep = (t[i] - t[i - 1]) * ih.inframeStep / span;
      h.transp_ke_factor = -1.0;
      h.pc_stretch_factors.resize(1);
      h.pc_stretch_factors[0] = stretch;
      h.vSegEndTime = ((t[n - 1] - t[i]) * v0 + (t[i] - t[0]) * v) / span;
      h.inSegEndTime = ih.inSegEndTime + ((t[i] - t[n - 1]) / span) * (ih.inframeStep / sr);
      h.origTimes.resize(2);
      h.origTimes[0] = t[i - 1];
      h.origTimes[1] = t[i];
      if (mit != 0.0 && i < p.size()) {
        setTransp(h, p[i - 1], p[i], p.iscol());
      } else {
        setTransp(h, 1.0, 1.0, false);
      }
      h.lastBeforeEof = false;
      pos = seg->mEnd;
      lastSeg = seg;
    }
    if (lastSeg != nullptr) {
      lastSeg->mEnd = mSynPos + d;
      lastSeg->fhead.lastBeforeEof = ih.lastBeforeEof;
    }
    return;
  }

  if (mSynSub > 0) {
    const double a = s * span;
    const double thr = W / (mHandle->oversampling * sr * mSynSub);
    int parts = 1;
    if (mSynSub != 1 && !(a < thr)) {
      parts = 2;
      while (parts < mSynSub && !(a / parts < thr)) ++parts;
    }
    double pos = mSynPos;
    const double step = sr * (v - v0) / parts;
    const double plast = p.size() > 0 ? p[p.size() - 1] : 1.0;
    const double pfirst = p.size() > 0 ? p[0] : 1.0;
    HeaderSegment* lastSeg = nullptr;
    for (int k = 0; k < parts; ++k) {
      const double r = parts - 1 - k;
      const double np = parts;
      HeaderSegment* seg = takeHeaderSegment(ih);
      seg->mStart = pos;
      seg->mEnd = pos + step * (sf.size() > 0 ? sf[0] : 1.0);
      seg->mOriToVSegFactor = ratio;
      pos = seg->mEnd;
      FrameHeader& h = seg->fhead;
      h.frameSize = -1;
      h.frameStep = ih.frameStep / np;
      h.inframeStep = ih.inframeStep / np;
      h.transp_ke_factor = -1.0;
      h.vSegEndTime = (r / np) * v0 + ((k + 1) / np) * v;
      h.inSegEndTime = ih.inSegEndTime - (ih.inframeStep / sr) * (r / np);
      h.origTimes.resize(2);
      h.origTimes[0] = ((r + 1) / np) * t[0] + (k / np) * t[n - 1];
      h.origTimes[1] = (r / np) * t[0] + ((k + 1) / np) * t[n - 1];
      if (mit == 0.0) {
        setTransp(h, 1.0, 1.0, false);
      } else {
        setTransp(h, ((r + 1) / np) * pfirst + (k / np) * plast,
                  (r / np) * pfirst + ((k + 1) / np) * plast, false);
      }
      h.lastBeforeEof = false;
      lastSeg = seg;
    }
    lastSeg->mEnd = mSynPos + d;
    lastSeg->fhead.lastBeforeEof = ih.lastBeforeEof;
    return;
  }

  HeaderSegment* seg = takeHeaderSegment(ih);
  seg->mStart = mSynPos;
  seg->mEnd = mSynPos + d;
  seg->mOriToVSegFactor = ratio;
  if (mit == 0.0) {
    for (int i = 0; i < seg->fhead.transp_factors.size(); ++i) seg->fhead.transp_factors[i] = 1.0;
  }
}

// ---- insertion ---------------------------------------------------------------------------------

int Module_Synthese::insert(bool zeroFrame, bool newInput) {
  (void)zeroFrame;
  DataFrame& in = *mInFrame;
  const FrameHeader& ih = in.fhead;
  const auto& t = ih.origTimes;
  const auto& p = ih.transp_factors;
  if (t.size() == 0) throw InternalError(std::string(kInsertLocation) + "Empty time vector\n", -1);
  if (mSynTrans && newInput) {
    if (in.mFrameTag != eDataFrameAnaTag && in.mFrameTag != eAnaFrameTag) {
      throw InternalError(mErrorText,
                          formatString("the synthesis needs analysis frames; the input frame is of "
                                       "kind %d\n",
                                       in.mFrameTag),
                          in.mFrameTag);
    }
    sfpProcessPeaks(in);
  }
  const int n = t.size();
  const double s = n == 0 ? 0.0 : meanStretch(t, ih.pc_stretch_factors);
  if (!in.fhead.hasExt) in.fhead.throwError("Module_Synthese::insert", kNoExtendedHeaderInfo);
  const int W = in.fhead.extInfo.windowSize;
  if (W < 1 || W > mFftSize) {
    throw InternalError(
        kInsertLocation,
        formatString("window of %d samples does not fit the FFT size %d\n", W, mFftSize), -1);
  }

  bool neutral = false;
  if (mTransMode == 1) {
    const float f =
        static_cast<float>(meanInvTransposition(t, ih.sampleRate, p, sExtremeTranspWarned));
    neutral = f < 1.0f + 1.1920929e-07f;
  } else if (mTransMode == 2) {
    neutral = true;
  }
  double mit = 0.0;
  double e = s;
  if (!neutral) {
    mit = meanInvTransposition(t, mSampleRate, p, sExtremeTranspWarned);
    e = s * mit;
  }

  const double outHop = s * ih.frameStep;
  const int wLast = mFrameQueue.empty() ? W : mFrameQueue.back()->mWinSize;
  double hop = rint64(mSynPos + outHop) - rint64(mSynPos) + par(W) - par(wLast);
  const std::int32_t encoding = in.mCode & kRepresentationMask;
  const bool restart = encoding == eAMPFREQPHASE_REP && in.mvPhRestart.size() > 0;
  const bool frequencyCoded = in.mCode == eAMPFREQ_REP || in.mCode == eAMPFREQPHASE_REP;

  if (mShapeInv != 0 && frequencyCoded && mIcpsNumBins > 0) {
    if (newInput) {
      double tr = 1.0;
      if (mTransMode == 1) {
        const float f =
            static_cast<float>(meanInvTransposition(t, ih.sampleRate, p, sExtremeTranspWarned));
        tr = f < 1.0f + 1.1920929e-07f
                 ? meanTransposition(t, mSampleRate, p, sExtremeMeanTranspWarned)
                 : 1.0;
      } else if (mTransMode == 2) {
        tr = meanTransposition(t, mSampleRate, p, sExtremeMeanTranspWarned);
      }
      const std::int64_t startNext = std::llrint(rint64(mSynPos + outHop) + par(W) - 0.5 * (W - 1));
      prepareShapeInvariantFrame(nearestWindowIndex(W), hop, restart ? 1 : 0, startNext, s, tr,
                                 in.fhead.extInfo.mBoolFlag2 ? 1 : 0);
      // Published for the other channels; the record then waits for the second call.
      mHandle->shapeDelayShared = mShapeDelayInfo;
      mShapeDelayInfo.clearFlags();
      mShapeDelayInfo.delayPending() = true;
      return 4;
    }
    mShapeDelayInfo.delayPending() = false;
  }

  const double d = std::fabs(s * (ih.vSegEndTime - mLastVSegEndTime) * mSampleRate);
  if (d > 0.0) queueHeaderSegments(in, s, mit, d, W);

  mLastVSegEndTime = ih.vSegEndTime;
  const double pNext = mSynPos + outHop;
  const double adv = rint64(pNext) - mWinCentre + par(W);
  mSynPos = pNext;
  bool use = true;

  if (restart) {
    mPhaseRefPos = pNext;
  } else if (mlUnlock) {
    if (adv < W / synthesisSkip(*mHandle) && pNext - mPhaseRefPos > 0.25 * W) {
      if (encoding == eCOMPLEX_REP || encoding == eAMPPHASE_REP) return 0;
      use = false;
    }
  }

  // A frame whose window lies past the end of the input adds nothing; the frame whose window is
  // centred on the end of an even window's samples, half a sample past the end's time, is the
  // last that holds the end of the sound in its window's middle: the end of the output stands on
  // it, not on the falling half of the grain before.
  if (ih.lastBeforeEof && ih.inSegEndTime > t[n - 1] + par(W) / ih.sampleRate * (1.0 + 1e-9)) {
    return 0;
  }

  std::int64_t start = 0;
  std::int64_t moved = 0;
  bool faded = false;
  if (use) {
    mWinCentre = rint64(mSynPos) + par(W);
    start = std::llrint(mWinCentre - 0.5 * (W - 1));
    // A grain moved to place its attack takes the grains after it along: as far while their
    // windows still hold the attack (their sound goes on from where its grain put it), then each
    // a little less, by at most half a step a grain, until they stand at their places again.
    const std::int64_t back = std::max<std::int64_t>(1, std::llrint(0.5 * outHop));
    const bool holdsAttack = ih.vSegEndTime - 0.5 * W / ih.sampleRate < mAttackOnset;
    // Grains that follow an attack moved earlier stand as far before their places; a later
    // attack, placed by its own onset, or a grain on its way back, must not leave so wide a step
    // from them that no window reaches the samples between (a drum loop under -P1 -D4 stopped
    // there): it moves no later than the last grain's window allows.
    moved = restart       ? placeAttack(in, outHop, start, faded)
            : holdsAttack ? mAttackMoved
                          : mAttackMoved - std::min(std::max(mAttackMoved, -back), back);
    if (!restart) moved = overlappingMove(start, moved);
    start += moved;
    mLastGrainStart = start;
    mLastGrainWindow = W;
  } else {
    start = std::llrint(rint64(mSynPos) + par(W) - 0.5 * (W - 1));
    moved = mAttackMoved;
  }

  if (!(hop < W)) {
    const char* key =
        mlUnlock ? "synthese-util:nosynwinoverlap_unlocked" : "synthese-util:nosynwinoverlap";
    mErrorText = formatString(getMessage(key), hop, W);
    throwWindowError(key, key, kInsertLocation, mErrorText);
  }

  SynthFrame* f = takeFrame(W, ih.frameSize);
  f->mStartPos = kUnsetPosition;
  f->mEffStretch = e;
  f->mRestarts = use && restart &&
                 std::any_of(in.mvPhRestart.elbegin(), in.mvPhRestart.elend(),
                             [](std::uint8_t r) { return r != 0; });
  const float restartGained = faded ? restartGain(in) : 1.0f;
  f->mRestartUndo = restartGained > 0.0f ? 1.0f / restartGained : 1.0f;

  if (in.fhead.extInfo.mVUFreq >= 0.0) {
    if (mvVufPha.size() == 0) mvVufPha = mvSynPha;
    mCentreAdvance = adv;
  }

  // The running phases go on over the samples from the last grain to this one, which the moves
  // of both change.
  hop += static_cast<double>(moved - mAttackMoved);
  mAttackMoved = moved;

  if (in.mCode == eAMPFREQPHASE_REP && mShapeInv != 0) {
    double tr = 1.0;
    if (mTransMode == 2 || (mTransMode == 1 && static_cast<float>(meanInvTransposition(
                                                   t, ih.sampleRate, p, sExtremeTranspWarned)) <
                                                   1.0f + 1.1920929e-07f)) {
      tr = meanTransposition(t, mSampleRate, p, sExtremeMeanTranspWarned);
    }
    hop = prepareShapeInvariant(f->mWinIndex, hop, restart ? 1 : 0, start, s, tr);
  }
  if (mvShapeTargetPha.size() > 0) {
    pullTowardsTargetPhases(*f, in, start, use, hop);
  } else {
    f->decode(*this, in, start, frequencyCoded && icpsInStep(), use, hop);
    if (!use) updateLastSinPhase();
  }
  f->mAttackMove = use ? moved : 0;
  if (faded && f->mCode == eSAMPLES_REP) fadeToOwnOnset(*f);

  // A frame left waiting for the inter-channel step is still in amplitude/phase form; its copies
  // are made by that step once it holds the grain, so that they repeat the synchronised sound.
  if (icpsInStep() && f->mCode == eAMPPHASE_REP) {
    mIcpsCopiesOwed = mvDupA.size() > 0;
  } else {
    queueCopies(*f);
  }
  return 0;
}

float Module_Synthese::restartGain(const DataFrame& in) const {
  const auto& restart = in.mvPhRestart;
  if (!mPlacesAttacks ||
      std::none_of(restart.elbegin(), restart.elend(), [](std::uint8_t r) { return r != 0; })) {
    return 1.0f;
  }
  return restartOverlapCompensation(*mHandle, in.fhead);
}

std::int64_t Module_Synthese::attackHold() const {
  return mPlacesAttacks ? mHandle->maxWindowSize[mTrack] : 0;
}

std::int64_t Module_Synthese::overlappingMove(std::int64_t start, std::int64_t moved) const {
  if (mLastGrainWindow <= 0) return moved;
  const std::int64_t latest =
      mLastGrainStart + static_cast<std::int64_t>(std::floor(kLargestStepShare * mLastGrainWindow));
  return std::min(moved, latest - start);
}

std::int64_t Module_Synthese::placeAttack(const DataFrame& in, double outHop, std::int64_t start,
                                          bool& faded) {
  faded = false;
  const auto& info = in.fhead.extInfo.mSpecInfo;
  const double step = in.fhead.frameStep;
  if (!in.fhead.hasExt || info.size() < 5 || !(step > 0.0) || !(outHop > 0.0)) return 0;
  // The attack lies info[4] seconds from the window's centre; the time map puts it that far
  // times the stretch from the centre's place: the stretch of the frame's step, whose whole
  // samples (24 or 25 of a step of 24.38) moved attacks by up to 2.5 % more or less than the
  // time map (a sine cut at its start, placed a few samples before the output's first, began
  // with a step up to 6.8 times the largest of its body's under -P1 -D6 at 44.1 kHz).
  const double offset = static_cast<double>(info[4]) * in.fhead.sampleRate;
  const double hold = static_cast<double>(attackHold());
  const double shift = std::min(std::max((outHop / step - 1.0) * offset, -hold), hold);
  if (!std::isfinite(shift)) return 0;
  std::int64_t moved = overlappingMove(start, std::llrint(shift));
  const int W = in.fhead.extInfo.windowSize;
  const double fromCentre = 0.5 * (W - 1) + offset;
  // An onset at or after the sound's first sample stays at or after the output's first: placed
  // from the rounded centre of its window and moved by a rounded shift, the first samples of an
  // attack at a cut start fell up to 4 samples before it and were lost, and the sound began with
  // a step (the largest of its first 20 ms 6.3 times the body's under -P2 -D1.5 at 96 kHz).
  if (in.fhead.inSegEndTime * in.fhead.sampleRate + offset > -0.5) {
    const std::int64_t first = start + moved + std::llrint(fromCentre);
    if (first < mStartOffset) moved = overlappingMove(start, moved + (mStartOffset - first));
  }
  // The frames after the onset that the grain now precedes held the sound from before the attack
  // where the attack is under way: the grain holds it from its onset on.
  const double onset = in.fhead.vSegEndTime + static_cast<double>(info[4]);
  mAttackOnset = onset;
  // The grains before it hold, where the attack is under way, the sound from before it (a steady
  // copy, or nothing where the attack rises from silence): they fade out over the millisecond
  // before the onset, so that the attack comes whole from its grain instead of the mean of them
  // and it; the amplitude restart, which made up for them, is then taken back from the attack's
  // grain (mRestartUndo). A frame whose window reaches past the end of the sound holds the sound
  // going on from the last full frame rather than its own attack, and a grain whose window is
  // under half its peak at the onset holds it too thinly: the grains before those keep theirs.
  const bool whole = in.fhead.frameSize < 0 || in.fhead.frameSize >= W;
  const bool held = std::fabs(offset) <= 0.25 * W;
  const std::int64_t onsetOut = start + moved + std::llrint(fromCentre);
  const std::int64_t fade =
      std::max<std::int64_t>(1, std::llrint(kAttackFadeSeconds * mSampleRate));
  const std::int64_t fadeFrom = std::max(onsetOut - fade, mOutPos);
  for (SynthFrame* f : mFrameQueue) {
    if (!f->mlUse || f->mlNoWinSum || f->mCode != eSAMPLES_REP) continue;
    if (f->mReadPos == 0 && f->mStartPos >= start + moved && f->mStartPos >= mOutPos &&
        f->fhead.vSegEndTime > onset) {
      f->mlUse = false;
    } else if (f->mStartPos < onsetOut && onsetOut < f->mStartPos + f->mWinSize && whole && held &&
               fadeFrom < f->mFadeFrom) {
      f->mFadeFrom = fadeFrom;
      f->mFadeLength = static_cast<std::int32_t>(onsetOut - fadeFrom);
      faded = true;
      mFadeOnset = onsetOut;
      mFadeStart = fadeFrom;
    }
  }
  return moved;
}

void Module_Synthese::fadeToOwnOnset(const SynthFrame& f) {
  // The attack's onset is that of its first copy where the hit is heard in several channels; the
  // grain holds its own channel's sound, which may begin later: the grains before it go on to
  // where it does (the first of its windowed samples that reaches a tenth of the most of them).
  const float* x = f.mBD.elbegin();
  const int size = std::min(f.mWinSize, f.mBD.size());
  float top = 0.0f;
  for (int i = 0; i < size; ++i) top = std::max(top, std::fabs(x[i]));
  int at = 0;
  while (at < size && !(std::fabs(x[at]) >= kAttackOnsetShare * top)) ++at;
  const std::int64_t own = f.mStartPos + at;
  if (own <= mFadeOnset) return;
  const std::int64_t fade =
      std::max<std::int64_t>(1, std::llrint(kAttackFadeSeconds * mSampleRate));
  const std::int64_t from = std::max(own - fade, mOutPos);
  for (SynthFrame* g : mFrameQueue) {
    if (g == &f || g->mFadeFrom != mFadeStart) continue;
    g->mFadeFrom = from;
    g->mFadeLength = static_cast<std::int32_t>(std::max<std::int64_t>(1, own - from));
  }
}

void Module_Synthese::queueCopies(const SynthFrame& f) {
  for (int i = 0; i < mvDupA.size(); ++i) {
    SynthFrame* dup = takeFrame(f.mWinSize, f.fhead.frameSize);
    dup->assignTo(f);
    dup->mStartPos = f.mStartPos + static_cast<std::int64_t>(mvDupA[i] * mSampleRate);
    dup->mAttackMove = f.mAttackMove;
    const float gain = i < mvDupB.size() ? mvDupB[i] : 1.0f;
    for (float* x = dup->mBD.elbegin(); x != dup->mBD.elend(); ++x) *x *= gain;
    // Levels not read yet are read from the copy's own samples.
    dup->mLevel = f.mLevel < 0.0f ? -1.0f : f.mLevel * std::fabs(gain);
    dup->mRunLevel = f.mRunLevel < 0.0f ? -1.0f : f.mRunLevel * std::fabs(gain);
    dup->mDataLevel = f.mDataLevel * std::fabs(gain);
    dup->mlNoWinSum = true;
  }
}

void Module_Synthese::pullTowardsTargetPhases(SynthFrame& f, DataFrame& in, std::int64_t start,
                                              bool use, double hop) {
  const int last = getLastSinBin(in);
  // The running phases advance by the frame's hop, the targets by the shape hop.
  f.decode(*this, in, start, true, use, hop);
  mvSynPha.swap(mvShapeTargetPha);
  f.decode(*this, in, start, true, use, mShapeDelayInfo.mPhaseHop);
  mvSynPha.swap(mvShapeTargetPha);
  const int n = std::min({last + 1, mvSynPha.size(), mvShapeTargetPha.size()});
  if (n > 0) {
    if (mvWrapScratch.size() != n) mvWrapScratch.resize(n);
    wrapPhaseIncrements(mShapeDelayInfo.mPhaseWeight, mvSynPha.elbegin(), n,
                        mvShapeTargetPha.elbegin(), mvWrapScratch.elbegin());
  }
  if (icpsInStep() && (in.mCode == eAMPFREQ_REP || in.mCode == eAMPFREQPHASE_REP)) {
    // Left in amplitude/phase form for the inter-channel step of the run loop.
    prepareIcpsLockedBins(f, in, mvSynPha);
    for (float* x = mvSynPha.elbegin(); x != mvSynPha.elend(); ++x) *x = princargAway(*x);
    return;
  }
  syncInterChannelPhase(f, in, mvSynPha, true, false);
  if (!use) {
    updateLastSinPhase();
    return;
  }
  // The input's phases become the pulled phases and the frame is decoded from them in full.
  const int m = std::min(in.mPha.size(), mvSynPha.size());
  for (int k = 0; k < m; ++k) in.mPha[k] = mvSynPha[k];
  const std::int32_t code = in.mCode;
  in.mCode = eAMPPHASE_REP;
  try {
    f.decode(*this, in, start, false, true, 0.0);
  } catch (...) {
    in.mCode = code;
    throw;
  }
  in.mCode = code;
}

void Module_Synthese::printFrameQueue() const {
  int k = 0;
  for (const SynthFrame* f : mFrameQueue) {
    std::fprintf(stderr,
                 "queu %d code %x use %d insegtime %f startpos %lld endpos %lld winsize %d\n", k,
                 static_cast<unsigned>(f->mCode), f->mlUse ? 1 : 0, f->fhead.inSegEndTime,
                 static_cast<long long>(f->mStartPos),
                 static_cast<long long>(f->mStartPos + f->mWinSize), f->mWinSize);
    ++k;
  }
}

}  // namespace trv_2_99_115
