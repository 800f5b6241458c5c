// The shape delay: the offset between the nominal lag of a new frame and the lag at which its
// sinusoids line up best with the sinusoids synthesised from the previous frame. Two estimators
// score the candidate lags (phase coherence over the strongest peaks, or the cross-correlation of
// the two sinusoid spectra by an inverse FFT); one selection stage turns the scores into the
// delay, its runner-up and its reliability.

#include "engine/synthesis/shape_delay.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/synthesis/shape_cos4.h"
#include "engine/synthesis/synthese.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr double kShapeTwoPi = 6.283185307179586;
constexpr float kShapeFloatEps = 1.1920929e-07f;
// Limits only the peaks counted in shapeCoherenceScores, which are those whose region starts at or
// above the strongest bin. Peaks below it are used without being counted.
constexpr int kShapeMaxPeaks = 20;

[[noreturn]] void shapeFrameError(const char* what) {
  throw InternalError("Module_Synthese::getDelay", what, -1);
}

// Index of the largest of v[first .. last] (the first on ties); an empty range is the matrix
// library's error.
int shapeArgMax(const float* v, int first, int last, const char* emptyText) {
  if (last < first) kelvo::KelvoError(emptyText);
  int best = first;
  for (int j = first + 1; j <= last; ++j) {
    if (v[j] > v[best]) best = j;
  }
  return best;
}

// Moves p to a local maximum of the circular buffer: right while the next value is strictly
// larger, then left while the previous one is; at most `budget` steps in all.
int shapeClimbCircular(const float* buf, int len, int p, int budget) {
  // Both loops share one step count. After any step to the right the left neighbour is strictly
  // smaller, so the second loop moves only if the first did not. A budget of 0 returns p
  // unchanged.
  int steps = 0;
  while (steps < budget && buf[(p + 1) % len] > buf[p]) {
    p = (p + 1) % len;
    ++steps;
  }
  while (steps < budget && buf[(p + len - 1) % len] > buf[p]) {
    p = (p + len - 1) % len;
    ++steps;
  }
  return p;
}

// The same without wrapping: stops at either end of the buffer.
int shapeClimbLinear(const float* buf, int len, int p) {
  while (p + 1 < len && buf[p + 1] > buf[p]) ++p;
  while (p > 0 && buf[p - 1] > buf[p]) --p;
  return p;
}

// Vertex of the parabola through the score at p and its two circular neighbours, as a fractional
// index. With cL = 1, c = 4, cR = 3, delta is 2 / ((4 - 8) * 2) = -0.25 and the result is p +
// 0.25. Three points that do not bend downwards have no maximum, so p is returned as it is. At p =
// 0 the result can be slightly negative.
double shapeRefine(const float* buf, int len, int p) {
  const double c = buf[p];
  const double cR = buf[(p + 1) % len];
  const double cL = buf[(p + len - 1) % len];
  const double delta = cR + cL >= 2.0 * c ? 0.0 : (cR - cL) / ((cR + cL - 2.0 * c) * 2.0);
  return p - delta;
}

}  // namespace

// Chooses the index g of the winner and h of the runner-up in one of three ways, tests the winner
// against the normaliser, and only then converts indices to delays. On a false return mDelay,
// mPhaseHop and mPhaseWeight are untouched, so the caller's nominal delay stands, but useAlt may
// already be set; aligned has to be read first.
bool selectShapeLag(const ShapeLagSearch& s, ShapeDelayInfo& info) {
  const int len = s.len;
  const float* buf = s.buf;
  const float rho = s.rho;
  info.useAlt() = false;
  if (len <= 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  int g = 0;
  int h = -1;
  double altStrength = 0.0;
  // A nominal lag below one oversampled step takes the plain maximum of the raw scores, without
  // taper, weighting table or runner-up, in both buffer layouts.
  if (s.P < 1) {
    g = shapeArgMax(buf, 0, len - 1, "min/max_elem called for empty vector \n");
  } else if (s.centred) {
    // One starting point is taken from each half of the tapered scores, and both halves include
    // the centre L. The taper matters only here: the climb and the comparison use the raw scores
    // in buf.
    const int g1 = shapeArgMax(s.S, 0, s.L, "min/max_elem called for empty vector \n");
    const int g2 = s.L + shapeArgMax(s.S + s.L, 0, s.L, "min/max_elem called for empty vector \n");
    const int c1 = shapeClimbLinear(buf, len, g1);
    const int c2 = shapeClimbLinear(buf, len, g2);
    float a = buf[c1];
    // Both halves can climb to the same peak. The zero and the c2 != c1 test below then keep a
    // peak from being its own runner-up.
    float b = c2 == c1 ? 0.0f : buf[c2];
    int other = c2;
    g = c1;
    if (a < b) {
      g = c2;
      other = c1;
      std::swap(a, b);
    }
    // The weight rises from 0 at the threshold to 0.5 when both peaks are equal. With rho = 0.9, a
    // = 1.0 and b = 0.95 it is 0.05 / (1.0 * 0.1 * 2) = 0.25.
    if (!s.singleCandidate && c2 != c1 && b > rho * a) {
      h = other;
      info.useAlt() = true;
      altStrength = (b - rho * a) / (a * (1.0f - rho) * 2.0f);
    }
  } else {
    if (s.tlen != len || s.T == nullptr) {
      throw InternalError("the lag scores of the shape-invariant synthesis do not match its tables",
                          -1);
    }
    // The table is read by circular distance from the nominal lag, so T[0] applies at j = P. With
    // len = 8 and P = 3, j = 1 gives -2, which wraps to entry 6.
    auto weighted = [&](int j) {
      long long t = (static_cast<long long>(j) - s.P) % len;
      if (t < 0) t += len;
      return buf[j] * s.T[t];
    };
    auto best = [&](long long first, long long last, float& value) {
      if (last < first) kelvo::KelvoError("min/max_elem called for empty expression \n");
      int idx = static_cast<int>(first);
      value = weighted(idx);
      for (long long j = first + 1; j <= last; ++j) {
        const float v = weighted(static_cast<int>(j));
        if (v > value) {
          value = v;
          idx = static_cast<int>(j);
        }
      }
      return idx;
    };
    // The lags are searched in three ranges: from 0 to just below P, the negative lags stored at
    // the end of the buffer, and from P up to L. The last is skipped when P lies beyond L or the
    // buffer, which leaves r3 at -1 and m3 at 0.
    float m1 = 0.0f, m2 = 0.0f, m3 = 0.0f;
    const int r1 = best(0, std::min<long long>(s.P - 1, std::min(s.L, len - 1)), m1);
    const int r2 = best(std::max<long long>(0, len - 1 - s.L), len - 1, m2);
    int r3 = -1;
    if (s.L >= s.P && s.P < len) r3 = best(s.P, std::min(s.L, len - 1), m3);
    float winValue = 0.0f;
    int runner = -1;
    float runValue = 0.0f;
    // On ties the range below P wins first, then the one from P up, then the negative lags. The
    // runner-up is the better of the two ranges left over.
    if (m1 >= m3 && m1 >= m2) {
      g = r1;
      winValue = m1;
      runner = m3 > m2 ? r3 : r2;
      runValue = m3 > m2 ? m3 : m2;
    } else if (m3 >= m2) {
      g = r3;
      winValue = m3;
      runner = m1 > m2 ? r1 : r2;
      runValue = m1 > m2 ? m1 : m2;
    } else {
      if (m2 < m1 || m3 > m2)
        fatalMessage("internal error: the shape-invariant lag search found no peak\n");
      g = r2;
      winValue = m2;
      runner = m3 > m1 ? r3 : r1;
      runValue = m3 > m1 ? m3 : m1;
    }
    // The ranges were compared by weighted score, but the peaks are then climbed on the raw
    // scores, since the weighting can shift a maximum. The budget keeps the climb near its start:
    // a window of 1024 allows 64 steps.
    const int budget = s.W / 16;
    // The runner can be the skipped range with index -1, hence the test before it is used as a
    // buffer index.
    if (!s.singleCandidate && runner >= 0 && runValue > rho * winValue) {
      info.useAlt() = true;
      altStrength = (runValue - rho * winValue) / (winValue * (1.0f - rho) * 2.0f);
      h = shapeClimbCircular(buf, len, runner, budget);
    }
    g = shapeClimbCircular(buf, len, g, budget);
    // Two ranges that meet at a border can climb to one and the same peak, which is then no
    // alternative.
    if (info.useAlt() && h == g) info.useAlt() = false;
  }
  // Written as a negated condition so that a not-a-number score or normaliser also counts as not
  // aligned. The test on norm comes first and keeps the division away from zero.
  if (!(s.norm > kShapeFloatEps && buf[g] / s.norm >= 0.5)) return false;
  info.aligned() = true;
  const int half = len / 2;
  // Converts a buffer index to a lag in samples. Centred, with L = 10, P = 40 and os = 4, index 12
  // is (12 + 40 - 10) / 4 = 10.5. In the circular layout the upper half holds negative lags: with
  // len = 4096 and os = 4, index 4092 is -1.
  auto lag = [&](double x, bool above) {
    if (s.centred) return (x + static_cast<double>(s.P) - s.L) / s.os;
    return above ? (x - len) / s.os : x / s.os;
  };
  if (info.useAlt() && h >= 0) {
    const double x = shapeRefine(buf, len, h);
    info.mPhaseHop = s.nominalDelay - lag(x, x > half);
    info.mPhaseWeight = altStrength;
  }
  info.mDelay = s.nominalDelay - lag(shapeRefine(buf, len, g), g > half);
  return true;
}

// ---- the frame's last sinusoid bin and mapped sinusoid spectrum ---------------------------------

int Module_Synthese::getLastSinBin(const DataFrame& in) {
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Module_Synthese::getLastSinBin", kNoExtendedHeaderInfo);
  }
  const ExtendedHeaderInfo& x = in.fhead.extInfo;
  const int c = x.mSinCplx.size();
  // The limit voiced frequency becomes a bin number, mostly rounded up: a ratio of 186.05 gives
  // 186.55 and so bin 187. The clamp is done in double, before the conversion to int, so a huge
  // ratio cannot overflow. An empty spectrum gives -1.
  double q = std::nearbyint(x.mVUFreq / mBinWidth + 0.5);
  q = std::max(std::min(q, static_cast<double>(c - 1)), -1.0);
  int last = static_cast<int>(q);
  // Only a frame that already has sinusoid bins is extended; a last bin of 0 or -1 stays as it is.
  if (mTransMode != 0 && last >= 1) last = std::max(last, std::min(x.mLastSinBin, c - 1));
  return last;
}

// Moves each bin up to lastBin by its offset and brings the phases to the common reference. The
// result refers either to the frame's own spectrum, when there is nothing to change, or to the
// member buffer, which a later call for another frame overwrites.
const kelvo::KelvoVectorDC<ComplexFloat>& Module_Synthese::mappedSinCplx(const DataFrame& in,
                                                                         int lastBin) {
  const ExtendedHeaderInfo& x = in.fhead.extInfo;
  const auto& sin = x.mSinCplx;
  const auto& offset = x.mvBinOffset;
  const int n = sin.size();
  if (n == 0 || lastBin <= 0 || (offset.size() == 0 && x.mSinCplxRefPos == 1)) return sin;
  const int top = std::min(lastBin, n - 1);
  // The buffer is reused when size, segment time and the value of the first non-zero bin all
  // match. lastBin is not part of this key, so calls for one frame have to agree on it; the
  // callers here pass the result of getLastSinBin.
  if (n == mMappedSinCplx.size() && in.fhead.vSegEndTime == mMappedSinCplxTime &&
      mMappedSinCplxFirst < n &&
      sin[mMappedSinCplxFirst].real() == mMappedSinCplxFirstValue.real() &&
      sin[mMappedSinCplxFirst].imag() == mMappedSinCplxFirstValue.imag()) {
    return mMappedSinCplx;
  }
  if (x.mSinCplxRefPos == 0) {
    throw InternalError("the sinusoid spectrum of a frame has no reference position\n", -1);
  }
  // Every mapped bin must land inside the spectrum.
  for (int k = 0; k <= top && k < offset.size(); ++k) {
    const long long j = static_cast<long long>(k) + offset[k];
    if (j < 0 || j >= n) {
      throw InternalError("Module_Synthese::mappedSinCplx",
                          "bin offset outside the sinusoid spectrum\n", -1);
    }
  }
  // The key is written only after the checks above, so their exceptions leave the previous
  // spectrum and its key together.
  mMappedSinCplxFirst = 0;
  mMappedSinCplxFirstValue = sin[0];
  mMappedSinCplxTime = in.fhead.vSegEndTime;
  // A non-zero bin tells frames apart better than a zero at bin 0, which many spectra can share.
  // If bins 0 to top are all zero, the key stays at bin 0.
  int first = -1;
  for (int k = 0; k <= top; ++k) {
    if (sin[k].real() != 0.0f || sin[k].imag() != 0.0f) {
      first = k;
      break;
    }
  }
  if (offset.size() == 0) {
    if (first >= 0) {
      mMappedSinCplxFirst = first;
      mMappedSinCplxFirstValue = sin[first];
    }
    mMappedSinCplx = sin;
  } else {
    mMappedSinCplx.resize(n);
    std::fill(mMappedSinCplx.elbegin(), mMappedSinCplx.elend(), ComplexFloat(0.0f, 0.0f));
    if (first >= 0) {
      mMappedSinCplxFirst = first;
      mMappedSinCplxFirstValue = sin[first];
      for (int k = first; k <= top; ++k) {
        // A bin without an offset entry stays in place, and bins that land on the same target are
        // added: bin 5 with offset 1 and bin 6 with offset 0 both go into bin 6.
        const int j = k + (k < offset.size() ? offset[k] : 0);
        const ComplexFloat t = mMappedSinCplx[j];
        mMappedSinCplx[j] = ComplexFloat(t.real() + sin[k].real(), t.imag() + sin[k].imag());
      }
    }
  }
  // Works in place on bins 0 to top, viewed as interleaved real and imaginary floats, hence the
  // factor 2 in the end pointer.
  if (x.mSinCplxRefPos != 1) {
    float* f = reinterpret_cast<float*>(mMappedSinCplx.elbegin());
    libfft::phdetrendc(f, f + 2 * (top + 1), f, x.windowSize, mFftSize, 1);
  }
  return mMappedSinCplx;
}

// ---- the estimation ----------------------------------------------------------------------------

void Module_Synthese::prepareShapeInvariantFrame(int slot, double nominalDelay, int singleCandidate,
                                                 std::int64_t position, double meanStretch,
                                                 double searchScale, int estimate) {
  (void)position;
  (void)meanStretch;
  // These two flags select the estimator and the buffer layout. Neither set means the
  // cross-correlation, coherence alone the circular layout, and both the search centred on the
  // nominal lag. For overlap method 2 the choice depends on the transposition mode, and on whether
  // the search scale is below 1.
  bool coherence = false;
  bool centred = false;
  if (mShapeInv != 0) {
    if (mShapeOverlapMet == 1) {
      coherence = centred = true;
    } else if (mShapeOverlapMet == 3) {
      coherence = true;
    } else if (mShapeOverlapMet == 2) {
      coherence = mTransMode != 0;
      centred = mTransMode != 0 && searchScale < 1.0;
    }
  }
  DataFrame* inp = mInFrame != nullptr ? mInFrame : mInput;
  if (inp == nullptr)
    throw InternalError("Module_Synthese::prepareShapeInvariant", "no input\n", -1);
  const DataFrame& in = *inp;
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Module_Synthese::prepareShapeInvariant", kNoExtendedHeaderInfo);
  }
  const ExtendedHeaderInfo& x = in.fhead.extInfo;
  const int lastBin = getLastSinBin(in);
  const auto& offset = x.mvBinOffset;
  const int mappedLast =
      lastBin +
      (offset.size() > 0 && lastBin >= 0 && lastBin < offset.size() ? offset[lastBin] : 0);
  // Only bins present in both frames can be compared. Without a stored previous frame the sizes
  // are 0, the limits become -1, and the estimation ends below with noShape set.
  const int K = std::min(lastBin, mvShapePrevMag.size() - 1);
  const int Kx = std::min(mappedLast, mvLastSinCplx.size() - 1);

  mvShapeTargetPha.resize(0);
  ShapeDelayInfo& info = mShapeDelayInfo;
  // The record must have been invalidated since the last frame. It is then filled with the nominal
  // delay before any early return, so a frame without an estimate still yields a usable delay.
  if (info.valid()) shapeFrameError("should not be called with a valid mShapeDelayInfo");
  info.noShape() = false;
  info.aligned() = false;
  info.useAlt() = false;
  info.valid() = true;
  info.mDelay = nominalDelay;
  info.mPhaseHop = 0.0;
  info.mPhaseWeight = 0.0;

  const auto& sin = x.mSinCplx;
  // Done before the return for estimate == 0, because prepareShapeInvariant hands these magnitudes
  // on as the previous frame's. Bins past the end of the spectrum stay zero.
  if (coherence && lastBin > 0) {
    mvShapeCurMag.resize(lastBin + 1);
    std::fill(mvShapeCurMag.elbegin(), mvShapeCurMag.elend(), 0.0f);
    const int m = std::min(sin.size(), lastBin + 1);
    for (int k = 0; k < m; ++k) {
      const float re = sin[k].real();
      const float im = sin[k].imag();
      mvShapeCurMag[k] = std::sqrt(re * re + im * im);
    }
  }
  if (estimate == 0) return;
  if ((coherence ? K : Kx) <= 0) {
    info.noShape() = true;
    return;
  }
  // The static_cast to DataFrameAna further down is unchecked, so this test of the frame tag has
  // to come before it.
  if (coherence && in.mFrameTag != eDataFrameAnaTag && in.mFrameTag != eAnaFrameTag) {
    throw InternalError(displayName(),
                        formatString("the shape-invariant synthesis needs analysis frames; the "
                                     "input frame is of kind %d\n",
                                     in.mFrameTag),
                        in.mFrameTag);
  }
  if (slot < 0 || slot >= mvWinAcf.size()) {
    shapeFrameError("no frequency-interpolation tables for the frame's window\n");
  }
  const int W = x.windowSize;
  const int os = mShapeInv;
  // The search reaches about 0.3 of the window to each side, in oversampled steps. W = 1024 and os
  // = 4 give 1228.8, rounded to 1229, plus 1, so L = 1230.
  int L = static_cast<int>(std::nearbyint(W * os * 0.3)) + 1;
  if (centred) {
    // A search scale near zero (no transposition factor at all) would widen the range without
    // bound: it never reaches beyond half the oversampled frame.
    const double s = std::min(1.5 * searchScale, 1.0);
    // With L = 1230 and a search scale of 0.5, s is 0.75 and L grows to 1640. Scales from 2/3
    // upwards make s 1 and leave L alone, apart from the cap.
    const double widest = 0.5 * mFftSize * os;
    L = s > 0.0 ? static_cast<int>(std::min(std::trunc(L / s), widest)) : static_cast<int>(widest);
  }
  const long long P = std::llrint(nominalDelay * os);

  // The score functions fill in the buffer, normaliser and tables. These pointers refer to vectors
  // of the module, which must not be resized before selectShapeLag has read them.
  ShapeLagSearch search;
  search.L = L;
  search.P = P;
  search.W = W;
  search.os = os;
  search.singleCandidate = singleCandidate != 0;
  search.nominalDelay = nominalDelay;
  search.rho = mShapeInterpCorrTh;
  search.centred = centred;
  if (coherence) {
    shapeCoherenceScores(static_cast<const DataFrameAna&>(in), K, L, P, W, centred, nominalDelay,
                         slot, search);
  } else {
    shapeCrossScores(in, Kx, lastBin, W, slot, search);
  }
  selectShapeLag(search, info);
  if (info.aligned() && mShRand.isValid()) {
    // A random offset of up to the given number of milliseconds, from the module's generator.
    const float ms = mShRand.getValue(in.fhead.inSegEndTime, in.fhead.mvAuxValues);
    // Milliseconds become samples, and u is mapped so that 0.5 means no shift: at 48000 Hz, 2 ms
    // and u = 0.75 give 96 * 0.5 = 48 samples. The same shift goes to the runner-up, so the
    // distance between the two delays is kept.
    const float a = static_cast<float>(mSampleRate * 0.001 * ms);
    const float u = mRandGen.next();
    const float j = a * ((u - 0.5f) * 2.0f);
    info.mDelay += j;
    if (info.useAlt()) info.mPhaseHop += j;
  }
}

// Each bin near a peak contributes w * cos(dphi + d * omega / os) to the score at offset d from
// the nominal lag, where w is the product of its previous and current magnitudes. The score is
// high where the phases of the strong bins agree with the phase memory.
void Module_Synthese::shapeCoherenceScores(const DataFrameAna& ana, int K, int L, long long P,
                                           int W, bool centred, double nominalDelay, int slot,
                                           ShapeLagSearch& search) {
  const ExtendedHeaderInfo& x = ana.fhead.extInfo;
  const double sr = mSampleRate;
  if (mvShapePrevMag.size() != K + 1) mvShapePrevMag.resize(K + 1);
  if (mvShapeScore.size() != 2 * L + 1) mvShapeScore.resize(2 * L + 1);
  std::fill(mvShapeScore.elbegin(), mvShapeScore.elend(), 0.0f);
  const double step = ana.fhead.inframeStep;
  // A step inside the frame counts only if it is positive and below half the window; otherwise D
  // is 0. phiD turns a frequency in Hz into the phase gained over D samples: at 48000 Hz and D =
  // 256, 187.5 Hz gains exactly one turn.
  const double D = step > 0.0 && step < std::floor(W / 2.0) ? std::nearbyint(step) : 0.0;
  const float phiD = static_cast<float>(D * kShapeTwoPi / sr);
  const float* cur = mvShapeCurMag.elbegin();
  const float* prev = mvShapePrevMag.elbegin();
  const int g =
      shapeArgMax(cur, 0, mvShapeCurMag.size() - 1, "min/max_elem called for empty vector \n");

  // The frame's phases, frequencies and the phase memory; every one must cover bin K.
  const bool sinPha = x.mSinPha.size() > 0;
  const bool sinFre = x.mSinFre.size() > 0;
  const int phases = sinPha ? x.mSinPha.size() : ana.mPha.size();
  const int freqs = sinFre ? x.mSinFre.size() : ana.mFre.size();
  const kelvo::KelvoVectorDC<float>& memory = mvShapeInvPha.size() > 0 ? mvShapeInvPha : mvSynPha;
  // The loops below index these vectors up to bin K without further checks.
  if (phases <= K || freqs <= K || memory.size() <= K || mvShapeCurMag.size() <= K) {
    shapeFrameError("phase, frequency or magnitude vectors shorter than the sinusoid bins\n");
  }
  auto phaseAt = [&](int k) { return sinPha ? x.mSinPha[k] : ana.mPha[k]; };
  auto freqAt = [&](int k) { return sinFre ? x.mSinFre[k] : ana.mFre[k]; };
  const auto& shift = ana.mvPhSyncOffset;
  const auto& offset = x.mvBinOffset;
  const auto& maxPos = ana.mvMaxPos;
  const auto& minPos = ana.mvMinPosAdj;

  mvShapeW.resize(0);
  mvShapeOmega.resize(0);
  mvShapeDPhi.resize(0);
  // Ends up as the upper border of the last peak region that was sounding in the current frame,
  // and limits the energy sums of the normaliser to the part of the spectrum that was scored.
  long long bound = 1;
  if (maxPos.size() > 0 && maxPos[0] < K) {
    int counted = 0;
    for (int i = 0; counted < kShapeMaxPeaks;) {
      if (i + 1 >= minPos.size() || maxPos[i] < 0) {
        shapeFrameError("peak bounds do not cover the peaks\n");
      }
      if (cur[maxPos[i]] != 0.0f) {
        // A region runs from its own lower border to just before the next one: borders 10 and 18
        // give bins 10 to 17, cut at K.
        const int b0 = minPos[i];
        const int b1 = std::min(K, minPos[i + 1] - 1);
        bound = minPos[i + 1];
        if (b0 < 0) shapeFrameError("peak bounds do not cover the peaks\n");
        const int top = shapeArgMax(prev, b0, b1, "min/max_elem called for empty vector \n");
        if (prev[top] != 0.0f) {
          for (int k = b0; k <= b1; ++k) {
            const float w = prev[k] * cur[k];
            // Skips bins silent in either frame, and not-a-number products as well.
            if (!(w > 0.0f)) continue;
            float omega = 0.0f;
            // The centred search uses the measured frequency of the synchronising bin, falling
            // back to bin k if the shift leaves the vector. The circular one uses the centre
            // frequency of the mapped bin.
            if (centred) {
              int kk = k;
              if (b1 < shift.size()) {
                kk = k + shift[k];
                if (kk < 0 || kk >= freqs) kk = k;
              }
              omega = static_cast<float>(freqAt(kk) * kShapeTwoPi / sr);
            } else {
              const int o = k < offset.size() ? offset[k] : 0;
              omega = static_cast<float>(k + o) * static_cast<float>(kShapeTwoPi / mFftSize);
            }
            // Phase mismatch at the nominal delay: the memory minus the frame's phase, plus the
            // advance over D at the measured frequency, plus the rest of the delay at omega.
            // Offset d = 0 therefore stands for the nominal lag.
            const float dphi = memory[k] - phaseAt(k) + phiD * freqAt(k) +
                               (static_cast<float>(nominalDelay) - static_cast<float>(D)) * omega;
            mvShapeW.push_back(w);
            mvShapeOmega.push_back(omega);
            mvShapeDPhi.push_back(dphi);
          }
          if (b0 >= g) ++counted;
        }
      }
      ++i;
      if (i >= maxPos.size() || maxPos[i] >= K) break;
    }
  }
  const int entries = mvShapeW.size();
  double norm = 0.0;
  if (entries > 0) {
    double sc = 0.0, sp = 0.0;
    const long long last = std::min<long long>(K, bound);
    for (long long k = 1; k <= last; ++k) {
      sc += static_cast<double>(cur[k]) * cur[k];
      sp += static_cast<double>(prev[k]) * prev[k];
    }
    // By the Cauchy-Schwarz inequality, the summed weights of bins in this range cannot exceed
    // this value. A ratio near 1 thus means similar magnitudes with phases in line.
    norm = std::sqrt(sc * sp);
    // The heaviest entries carrying the requested share of the total weight.
    float total = 0.0f;
    for (int i = 0; i < entries; ++i) total += mvShapeW[i];
    std::vector<int> order(static_cast<std::size_t>(entries));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return mvShapeW[a] > mvShapeW[b]; });
    // Weights 5, 3, 1, 1 with a share of 0.7 need 7, so the first two are kept. A share of 0 keeps
    // none; the scores stay zero and the frame is not aligned.
    const float want = mShapeAmpSumTh * total;
    int keep = 0;
    if (want > 0.0f) {
      float sum = 0.0f;
      while (keep < entries && sum < want) sum += mvShapeW[order[static_cast<std::size_t>(keep++)]];
    }
    const float inv = 1.0f / static_cast<float>(mShapeInv);
    std::vector<float> w(keep), dphi(keep), om(keep), arg(4 * static_cast<std::size_t>(keep)),
        cosv(4 * static_cast<std::size_t>(keep));
    // The arguments form four blocks of length keep: omega per oversampled step, dphi, dphi -
    // omega and dphi + omega. One call then computes the cosines the recurrence starts from.
    for (int i = 0; i < keep; ++i) {
      const int e = order[static_cast<std::size_t>(i)];
      w[i] = mvShapeW[e];
      dphi[i] = mvShapeDPhi[e];
      om[i] = mvShapeOmega[e] * inv;
      arg[i] = om[i];
      arg[keep + i] = dphi[i];
      arg[2 * keep + i] = dphi[i] - om[i];
      arg[3 * keep + i] = dphi[i] + om[i];
    }
    shapeCosVec(arg.data(), cosv.data(), 4 * keep);
    float* score = mvShapeScore.elbegin();
    // Uses cos(p + (d+1)o) = 2 cos(o) cos(p + d*o) - cos(p + (d-1)o), so each entry needs four
    // cosines instead of one per lag. With o = 60 degrees, p = 0 and w = 1, c is 1 and the values
    // run 1, 0.5, -0.5.
    for (int i = 0; i < keep; ++i) {
      const float c = 2.0f * cosv[i];
      const float y0 = w[i] * cosv[keep + i];
      const float wm = w[i] * cosv[2 * keep + i];
      const float wp = w[i] * cosv[3 * keep + i];
      score[L] += y0;
      if (L >= 1) {
        float a = y0, b = c * y0 - wm;  // d = 0, +1
        score[L + 1] += b;
        for (int d = 2; d <= L; ++d) {
          const float next = c * b - a;
          a = b;
          b = next;
          score[L + d] += b;
        }
        a = y0;
        b = c * y0 - wp;  // d = 0, -1
        score[L - 1] += b;
        for (int d = 2; d <= L; ++d) {
          const float next = c * b - a;
          a = b;
          b = next;
          score[L - d] += b;
        }
      }
    }
  }
  search.norm = norm;

  if (centred) {
    // The raw scores are copied before the taper changes them. The extra zero slot sits between
    // the two ends, so the circular neighbours read by shapeRefine at either end do not come from
    // the opposite end of the range.
    mvShapeBuf.resize(2 * L + 2);
    std::copy(mvShapeScore.elbegin(), mvShapeScore.elend(), mvShapeBuf.elbegin());
    mvShapeBuf[2 * L + 1] = 0.0f;
    for (int q = 1; q <= L; ++q) {
      // Falls linearly from 1 at the nominal lag to 0.9 at either end, which favours starting
      // points near the nominal lag.
      const float t = static_cast<float>(1.0 - 0.1 * q / L);
      mvShapeScore[L + q] *= t;
      mvShapeScore[L - q] *= t;
    }
    search.buf = mvShapeBuf.elbegin();
    search.len = mvShapeBuf.size();
    search.S = mvShapeScore.elbegin();
    return;
  }
  // The buffer length doubles when the range -L to L does not fit. With an FFT of 1024, os = 4 and
  // L = 2459, q is 4096, below 4918, so len is 8192 and the interpolated tables are used.
  const long long q = static_cast<long long>(mFftSize) * mShapeInv;
  const int r = q < 2LL * L ? 2 : 1;
  const long long len = 2LL * r * (q / 2);
  const auto& corr = r == 1 ? mvWinAcfInv[slot] : mvWinAcfInterpInv[slot];
  const auto& lagw = r == 1 ? mvWinAcf[slot] : mvWinAcfInterp[slot];
  if (len <= 0 || corr.size() != len)
    throw InternalError("the lag scores of the shape-invariant synthesis do not match its tables",
                        -1);
  mvShapeBuf.resize(static_cast<int>(len));
  std::fill(mvShapeBuf.elbegin(), mvShapeBuf.elend(), 0.0f);
  // Offsets from 0 up are stored at their absolute lag, and only while that lag is below L;
  // negative lags are skipped here.
  for (long long d = 0; d <= L && P + d < L; ++d) {
    if (P + d >= 0) mvShapeBuf[static_cast<int>(P + d)] = mvShapeScore[static_cast<int>(L + d)];
  }
  // Negative offsets start at P - L, wrapped into the buffer. With P = 40, L = 2459 and len = 8192
  // they fill 5773 to 8191 and then 0 to 39, ending just below P.
  long long idx = ((P - L) % len + len) % len;
  int wraps = 0;
  for (long long d = -L; d <= -1; ++d) {
    mvShapeBuf[static_cast<int>(idx)] = mvShapeScore[static_cast<int>(L + d)];
    if (++idx == len && d < -1) {
      if (++wraps == 2) {
        throw InternalError(
            "the lag scores of the shape-invariant synthesis do not fit their buffer\n", -1);
      }
      idx = 0;
    }
  }
  // The phases were already advanced by D samples, so the correction table is rotated to put its
  // entry 0 at lag D.
  const long long rot = std::llrint(D);
  for (long long j = 0; j < len; ++j) {
    long long t = (j - rot) % len;
    if (t < 0) t += len;
    mvShapeBuf[static_cast<int>(j)] *= corr[static_cast<int>(t)];
  }
  search.buf = mvShapeBuf.elbegin();
  search.len = mvShapeBuf.size();
  search.T = lagw.elbegin();
  search.tlen = lagw.size();
}

void Module_Synthese::shapeCrossScores(const DataFrame& in, int Kx, int lastBin, int W, int slot,
                                       ShapeLagSearch& search) {
  const int N = mFftSize;
  const int os = mShapeInv;
  // Up to 100 bins above the last common one are added for the fade-out, as far as bin N/2 - 1
  // allows: N = 2048 with Kx = 900 gives E = 100, and Kx = 1000 gives 23.
  const int E = std::min(N / 2 - Kx - 1, 100);
  const int M = Kx + E;
  if (mvLastSinCplx.size() != M + 1) mvLastSinCplx.resize(M + 1, ComplexFloat(0.0f, 0.0f));
  const auto& X = mappedSinCplx(in, lastBin);
  auto cur = [&](int k) { return k < X.size() ? X[k] : ComplexFloat(0.0f, 0.0f); };
  float er = 0.0f, ec = 0.0f;
  for (int k = 1; k <= M; ++k) {
    const ComplexFloat a = mvLastSinCplx[k];
    const ComplexFloat b = cur(k);
    er += a.real() * a.real() + a.imag() * a.imag();
    ec += b.real() * b.real() + b.imag() * b.imag();
  }
  const float h = 0.5f * static_cast<float>(N);
  search.norm = std::sqrt((er / h) * ec / h) / static_cast<float>(os);

  // An FFT shorter than two windows holds too few lags, so both spectra are interpolated to twice
  // the bin density, which doubles the lag range. The work is done on copies, so mvLastSinCplx
  // keeps its bins.
  const int f = N < 2 * W ? 2 : 1;
  // The current spectrum over bins 0 .. M, zero beyond what the frame holds.
  mvShapeCur.resize(M + 1);
  for (int k = 0; k <= M; ++k) mvShapeCur[k] = cur(k);
  if (f == 2) {
    mvShapeRef = mvLastSinCplx;
    applyFreqInterpol(mvFreqInterpTaps[slot], mvFreqInterpGain[slot], mvShapeRef, mvShapeRef, M);
    applyFreqInterpol(mvFreqInterpTaps[slot], mvFreqInterpGain[slot], mvShapeCur, mvShapeCur, M);
  } else {
    mvShapeRef = mvLastSinCplx;
  }
  const int top = f * M;
  // Multiplies the previous spectrum by the conjugate of the current one, whose inverse transform
  // is their cross-correlation. Bin 0 is cleared afterwards, in line with the energy sums, which
  // start at bin 1.
  for (int k = 1; k <= top; ++k) {
    const ComplexFloat a = mvShapeRef[k];
    const ComplexFloat c = mvShapeCur[k];
    mvShapeRef[k] = ComplexFloat(a.real() * c.real() + a.imag() * c.imag(),
                                 a.imag() * c.real() - a.real() * c.imag());
  }
  mvShapeRef[0] = ComplexFloat(0.0f, 0.0f);
  // Fades linearly from 1 at the last common bin to 0 at the top bin, to avoid a hard edge in the
  // spectrum: with F = 100 the factor at j = 25 is 0.75. With E = 0 the division would be by zero.
  if (E > 0) {
    const int F = f * E;
    for (int j = 0; j <= F; ++j) {
      const int k = f * Kx + j;
      const float fade = static_cast<float>(F - j) / static_cast<float>(F);
      const ComplexFloat a = mvShapeRef[k];
      mvShapeRef[k] = ComplexFloat(a.real() * fade, a.imag() * fade);
    }
  }
  // Zeros above the top bin give the finer lag grid: N = 2048, os = 4 and f = 1 make 4096 complex
  // values, which the inverse transform replaces in place with 8192 real scores.
  const long long half = static_cast<long long>(f) * ((static_cast<long long>(N) * os) / 2);
  mvShapeRef.resize(static_cast<int>(half), ComplexFloat(0.0f, 0.0f));
  for (long long k = top + 1; k < half; ++k)
    mvShapeRef[static_cast<int>(k)] = ComplexFloat(0.0f, 0.0f);
  const int n = static_cast<int>(2 * half);
  float* data = reinterpret_cast<float*>(mvShapeRef.elbegin());
  if (!libfft::realfft(data, data, n, -1, nullptr)) {
    kelvo::KelvoError("realifft_vec:: Error in realfft");
  }
  const auto& corr = f == 1 ? mvWinAcfInv[slot] : mvWinAcfInterpInv[slot];
  const auto& lagw = f == 1 ? mvWinAcf[slot] : mvWinAcfInterp[slot];
  if (corr.size() != n)
    throw InternalError("the lag scores of the shape-invariant synthesis do not match its tables",
                        -1);
  for (int j = 0; j < n; ++j) data[j] *= corr[j];
  search.buf = data;
  search.len = n;
  search.T = lagw.elbegin();
  search.tlen = lagw.size();
}

}  // namespace trv_2_99_115
