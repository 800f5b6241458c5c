// Harmonic peak replacement: the harmonics of a voiced frame that have no usable peak, that are
// listed for replacement, or that stay too weak against the target envelope receive the lobe of
// a donor harmonic, moved to their frequency, scaled to the envelope and phased coherently with
// the frame's pulse.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>

#include "engine/analysis/peak_processor.h"
#include "engine/graph/data_frame_ana.h"
#include "kelvo/kelvo_vector_stream.h"

namespace trv_2_99_115 {

namespace {

// Serves three purposes below: a fractional shift this small counts as whole, amplitudes are
// floored at it before the logarithm, and two partial frequencies must differ by more than it
// before the code divides by their distance.
constexpr float kReplaceEps = 1.1920929e-07f;
constexpr double kReplaceTwoPi = 2.0 * M_PI;

std::atomic<bool> sReplaceReported{false};

// Uses the current rounding mode, by default ties to even: 2.5 gives bin 2, 3.5 gives bin 4.
int replaceNearest(double x) {
  return static_cast<int>(std::nearbyint(x));
}

// Moves `value` by whole turns until it lies within half a turn of `previous`. With value 6.0 and
// previous 0, d is 6.0, which rounds to one turn, and the result is about -0.283.
float replaceUnwrapStep(float value, float previous) {
  const float d = value - previous;
  if (std::fabs(d) > 3.1415927f) return value - 6.2831855f * std::round(0.15915494f * d);
  return value;
}

}  // namespace

// Detection reads the complex spectrum, which stays unchanged; the results go in place into the
// frame's amplitudes, phases, frequencies, sync offsets and sinusoid flags. All replacement
// decisions and the pulse time are settled before the first bin is written. mvHarmState,
// mvHarmLastPhase and mvLastPhases carry over to the next call, so frames must arrive in order.
void PeakProcessor::replacePeaks(DataFrameAna& frame, bool useScaledVuLimit,
                                 const kelvo::KelvoVectorDC<float>& targetEnv) {
  if (!frame.fhead.hasExt) {
    frame.fhead.throwError("PeakProcessor::replacePeaks", kNoExtendedHeaderInfo);
  }
  const ExtendedHeaderInfo& ext = frame.fhead.extInfo;
  auto& Phi = frame.mPha;
  auto& A = frame.mAmp;
  auto& F = frame.mFre;
  auto& S = frame.mvPhSyncOffset;
  auto& V = frame.mvIsSin;
  const int nb = Phi.size();
  const int N = mFftSize;
  const double sr = mSampleRate;
  // Bins per Hz: a frequency times q is its fractional bin position.
  const double q = N * mInvSampleRate;
  const int E = targetEnv.size();
  const float lim = mPeakReplaceLim;
  if (mvLastPhases.size() == 0) {
    mvLastPhases.resize(nb);
    std::fill(mvLastPhases.data(), mvLastPhases.data() + nb, 0.0f);
  }
  // Power of bin k. Bin 0, bin N/2 and anything outside the spectrum read as 0, so neighbour tests
  // at the edges need no checks of their own.
  auto P = [&](int k) {
    if (k < 1 || k >= N / 2 || k >= frame.mvOriCplx.size()) return 0.0f;
    const ComplexFloat v = frame.mvOriCplx[k];
    return v.re * v.re + v.im * v.im;
  };
  auto sAt = [&](int k) { return k >= 0 && k < S.size() ? static_cast<int>(S[k]) : 0; };
  auto inRepSet = [&](int h) {
    for (int k = 0; k < mvRepSetPartials.size(); ++k) {
      if (mvRepSetPartials[k] == static_cast<float>(h)) return true;
    }
    return false;
  };
  // Caps the number of harmonics, so that every harmonic index below also fits mvHarmState.
  const int states = mvHarmState.size();

  if (ext.mVUFreq > 0.0 && ext.mF0 > 0.0 && nb > 0) {
    // 2. Limit frequency.
    const float f0 = static_cast<float>(ext.mF0);
    const float t = static_cast<float>(frame.fhead.transp_ke_factor);
    float flim = static_cast<float>(ext.mVUFreq);
    if (useScaledVuLimit) {
      // The limit is divided by the transposition but kept at or above mVU_SinLimFreq: 6000 Hz at
      // factor 1.5 gives 4000, and a floor of 5000 then wins.
      const float scaled = flim / t;
      const float floor = static_cast<float>(ext.mVU_SinLimFreq);
      flim = scaled > floor ? scaled : floor;
    }
    // 3. Harmonic detection (no more harmonics than the state vectors hold).
    mvHarmLobes.clear();
    mvHarmAmps.clear();
    mvHarmMaxBins.clear();
    mvHarmPeakBins.clear();
    double fh = f0;
    while (fh < flim && static_cast<int>(mvHarmPeakBins.size()) < states) {
      // The search range is half an f0 on either side of the harmonic. With f0 = 200, N = 2048 and
      // 48000 Hz, harmonic 2 covers 300 to 500 Hz, bins 13 to 21. The upper bin is excluded in the
      // power search, so neighbouring harmonics do not share a bin there.
      int lo = replaceNearest((fh - 0.5 * f0) * q);
      int hi = replaceNearest((fh + 0.5 * f0) * q);
      lo = std::min(std::max(lo, 1), N / 2 - 1);
      hi = std::min(std::max(hi, 1), N / 2 - 1);
      int m = -1;
      float pmax = 0.0f;
      for (int k = lo; k < hi; ++k) {
        if (P(k) > pmax) {
          pmax = P(k);
          m = k;
        }
      }
      // One entry goes into each vector even when nothing is found, so index i stands for harmonic
      // i + 1 in all of them.
      mvHarmLobes.push_back(BinSpan{});
      mvHarmMaxBins.push_back(m);
      mvHarmAmps.push_back(std::sqrt(pmax));
      mvHarmPeakBins.push_back(-1);
      if (m >= 0) {
        int c = -1;
        for (int k = lo + 1; k <= hi - 1; ++k) {
          // A peak centre has offset 0 and at least one neighbour whose offset points towards it:
          // positive from the left, negative from the right. A zero without such a neighbour is
          // not a peak.
          if (sAt(k) != 0 || !(sAt(k - 1) > 0 || sAt(k + 1) < 0)) continue;
          if (V.size() > 0 && (k >= V.size() || V[k] == 0)) continue;
          if (c < 0 || P(k) > P(c)) c = k;
        }
        if (c >= 0) {
          // The lobe runs from the strongest bin out to the nearest strict minimum on each side,
          // or to the range's edge. The centre found above counts only if it lies inside this
          // lobe; otherwise the harmonic is treated as having no peak.
          auto strictMin = [&](int k) { return P(k) < P(k - 1) && P(k) < P(k + 1); };
          int L = m;
          while (L > lo && !strictMin(L)) --L;
          int R = m;
          while (R < hi && !strictMin(R)) ++R;
          if (L <= c && c <= R) {
            mvHarmPeakBins.back() = c;
            mvHarmLobes.back() = BinSpan{L, R};
          }
        }
      }
      fh += f0;
    }
    const int H = static_cast<int>(mvHarmPeakBins.size());
    // 4. Report of the listed harmonics, once per process.
    if (mvRepSetPartials.size() > 0 && !sReplaceReported.exchange(true)) {
      std::cout << "Replace Harmonics :: " << mvRepSetPartials << "\n";
    }
    // 5. Replacement decisions and donors.
    auto targetBin = [&](int h) { return replaceNearest(h * static_cast<double>(t) * f0 * q); };
    mvHarmDonors.assign(static_cast<std::size_t>(H), -1);
    for (int i = 0; i < H; ++i) {
      const int h = i + 1;
      const int b = targetBin(h);
      if (b >= E || b < 0) continue;
      const float e = targetEnv[b];
      // With a limit of 10, a harmonic of amplitude 0.01 is replaced once the envelope there
      // exceeds 0.1.
      if (!(mvHarmPeakBins[i] < 0 || inRepSet(h) || e > mvHarmAmps[i] * lim)) continue;
      // The donor search starts at the harmonic nearest to the transposed number: h = 4 at factor
      // 1.5 tries 6, 5, 3 and so on downwards, and 7 upwards.
      const int s = std::min(std::max(replaceNearest(h * frame.fhead.transp_ke_factor), 1), H);
      auto eligible = [&](int j) {
        if (j == i || mvHarmPeakBins[j] < 0 || inRepSet(j + 1)) return false;
        const float g = mvHarmAmps[j] * lim;
        const int bj = targetBin(j + 1);
        // The last condition, with the two on peak and list, means a donor never meets the
        // replacement test itself. Its peak bin and lobe records therefore stay valid throughout
        // the replacement loop.
        return g > e && bj < E && bj >= 0 && g > targetEnv[bj];
      };
      int down = -1;
      for (int j = s - 1; j >= 0; --j) {
        if (eligible(j)) {
          down = j;
          break;
        }
      }
      int up = -1;
      for (int j = s; j < H; ++j) {
        if (eligible(j)) {
          up = j;
          break;
        }
      }
      if (up >= 0 && down >= 0) {
        mvHarmDonors[i] = mvHarmAmps[up] > mvHarmAmps[down] ? up : down;
      } else {
        mvHarmDonors[i] = up >= 0 ? up : down;
      }
    }
    // 6. Partials for the pulse reference time.
    mvPartialPhases.resize(0);
    mvPartialFreqs.resize(0);
    mvPartialWeights.resize(0);
    int hLast = 0;
    float fLast = 0.0f;
    int missing = 0;
    const double hop = frame.fhead.inframeStep;
    for (int i = 0; i < H; ++i) {
      const int p = mvHarmPeakBins[i];
      if (p >= 0 && p < nb && p < F.size()) {
        mvPartialPhases.push_back(Phi[p]);
        mvPartialFreqs.push_back(F[p]);
        mvPartialWeights.push_back(1.0f);
        hLast = i + 1;
        fLast = F[p];
      } else if (hLast != 0 && (mvHarmState[i] == 0x3f || mvHarmState[i] == 0xc0)) {
        const float f = static_cast<float>((i + 1) * fLast / hLast);
        mvPartialPhases.push_back(
            static_cast<float>(mvHarmLastPhase[i] + kReplaceTwoPi * f * hop / sr));
        mvPartialFreqs.push_back(f);
        mvPartialWeights.push_back(1.0f);
      } else if (i <= 1) {
        ++missing;
      }
    }
    // Skips whichever of the first two harmonics made it into the list, so scoring starts at the
    // third harmonic or above.
    const int start = 2 - missing;
    const int n = mvPartialFreqs.size();
    // 7. Pulse reference time.
    bool haveRef = false;
    double tref = 0.0;
    // getPulsRefTime throws with fewer than two partials from `start` on, so this test must come
    // first. The search spans half a period either way.
    if (n - start >= 2) {
      tref = getPulsRefTime(mvPartialPhases, mvPartialFreqs, mvPartialWeights, 0.5 / f0, start);
      haveRef = true;
    } else if (n >= 1 && H > 0 && mvHarmPeakBins[0] >= 0) {
      tref = mvPartialPhases[0] / mvPartialFreqs[0];
      haveRef = true;
    }
    if (haveRef) {
      mvAlignedPhases.resize(n);
      for (int j = 0; j < n; ++j) {
        mvAlignedPhases[j] =
            static_cast<float>(mvPartialPhases[j] + kReplaceTwoPi * tref * mvPartialFreqs[j]);
        // Unwrapping along the partials lets the later linear interpolation cross no jump of a
        // full turn.
        if (j > 0)
          mvAlignedPhases[j] = replaceUnwrapStep(mvAlignedPhases[j], mvAlignedPhases[j - 1]);
      }
    }
    // 8. Replacement.
    mvReplLobes.assign(static_cast<std::size_t>(H), BinSpan{});
    for (int i = 0; i < H; ++i) {
      const int h = i + 1;
      const int own0 = mvHarmPeakBins[i];
      // Overwrites the previous call's state, which the partial collection above had to read
      // first: 0x3f means own peak, 0 none, and 0xc0, set below, replaced.
      mvHarmState[i] = own0 >= 0 ? 0x3f : 0;
      mvHarmLastPhase[i] = own0 >= 0 && own0 < nb ? Phi[own0] : 0.0f;
      const int b = targetBin(h);
      const int d = mvHarmDonors[i];
      if (b >= E || b < 0 || !haveRef || d < 0) continue;
      const int pd = mvHarmPeakBins[d];
      const int L = mvHarmLobes[d].first;
      const int R = mvHarmLobes[d].last;
      if (pd < 0 || L > R || pd >= F.size()) continue;
      float fT;
      int own;
      if (own0 >= 0) {
        fT = F[own0];
        own = own0;
      } else {
        // Without an own peak, the donor's frequency is scaled by the harmonic ratio: donor 4 at
        // 810 Hz gives 1012.5 Hz for harmonic 5.
        fT = static_cast<float>(h) / static_cast<float>(d + 1) * F[pd];
        own = replaceNearest(q * fT);
      }
      const float df = fT - F[pd];
      // The shift splits into whole bins and a rest: 8.64 gives sh = 9 and r = -0.36, so target
      // bin L + 9 takes 0.64 of bin L and 0.36 of L + 1. Each interpolated bin needs two sources,
      // hence one bin fewer than the lobe.
      const float z = static_cast<float>(q * df);
      const int sh = replaceNearest(z);
      const float r = z - static_cast<float>(sh);
      int Lt, Rt, count;
      float wLo, wUp;
      if (std::fabs(r) <= kReplaceEps) {
        Lt = L + sh;
        Rt = R + sh;
        count = R - L + 1;
        wLo = 1.0f;
        wUp = 0.0f;
      } else if (r > kReplaceEps) {
        Lt = L + sh + 1;
        Rt = R + sh;
        count = R - L;
        wLo = r;
        wUp = 1.0f - r;
      } else {
        Lt = L + sh;
        Rt = R + sh - 1;
        count = R - L;
        wLo = 1.0f - std::fabs(r);
        wUp = std::fabs(r);
      }
      // A lobe that would leave the spectrum or reach the envelope's end is not placed.
      if (!(std::max(Rt, own) < E - 1) || Lt < 0 || Rt >= nb || R + 1 >= nb || own < 0) continue;
      float amax = 0.0f;
      for (int k = L; k <= R; ++k) amax = std::max(amax, A[k]);
      // A silent donor lobe gives no scale.
      if (!(amax > 0.0f)) continue;
      mvReplLobes[static_cast<std::size_t>(i)] = BinSpan{Lt, Rt};
      const float scale = targetEnv[own] / amax;
      mvScratchFloat.resize(count);
      for (int k = 0; k < count; ++k) {
        // Interpolates logarithms, so equal weights on 0.1 and 0.4 give 0.2. The results are
        // staged in a work vector because donor and target bins may overlap.
        float v = wLo * std::log(std::max(A[L + k], kReplaceEps));
        if (wUp != 0.0f) v += wUp * std::log(std::max(A[L + 1 + k], kReplaceEps));
        mvScratchFloat[k] = std::exp(v) * scale;
      }
      for (int k = 0; k < count; ++k) A[Lt + k] = mvScratchFloat[k];
      // Bins outside the new lobe whose offsets pointed into it lose them, since the peak they
      // referred to has been overwritten.
      for (int k = Lt - 1; k >= 1 && k < S.size() && S[k] > 0; --k) S[k] = 0;
      for (int k = Rt + 1; k < nb && k < S.size() && S[k] < 0; ++k) S[k] = 0;
      // Target phase from the aligned partial phases at fT.
      double y = mvAlignedPhases[0];
      const auto& xs = mvPartialFreqs;
      if (fT >= xs[n - 1]) {
        y = mvAlignedPhases[n - 1];
      } else if (fT > xs[0]) {
        int lo = 0;
        int hi = n - 1;
        // The bisection relies on partial frequencies in rising order; targets outside their range
        // took the end values above.
        while (hi - lo > 1) {
          const int mid = (lo + hi) / 2;
          if (xs[mid] <= fT) {
            lo = mid;
          } else {
            hi = mid;
          }
        }
        const double x1 = xs[lo], x2 = xs[hi];
        y = x2 - x1 > kReplaceEps
                ? ((x2 - fT) * mvAlignedPhases[lo] + (fT - x1) * mvAlignedPhases[hi]) / (x2 - x1)
                : mvAlignedPhases[lo];
      }
      // Takes the phase from the pulse time back to the frame's own time, then wraps it to one
      // turn around zero.
      double phiT = y - kReplaceTwoPi * fT * tref;
      phiT -= kReplaceTwoPi * std::nearbyint(phiT / kReplaceTwoPi);
      const float phiTf = static_cast<float>(phiT);
      mvHarmState[i] = 0xc0;
      mvHarmLastPhase[i] = phiTf;
      // Lobe phases relative to the donor's peak, then on the target bins.
      mvPhaseWork.resize(R - L + 1);
      for (int k = L; k <= R; ++k) {
        mvPhaseWork[k - L] = Phi[k];
        if (k > L)
          mvPhaseWork[k - L] = replaceUnwrapStep(mvPhaseWork[k - L], mvPhaseWork[k - L - 1]);
      }
      // pd lies within L .. R by the lobe test in the detection, so the index is valid.
      // Subtracting its phase keeps the lobe's shape and lets the target phase be added on top.
      const float ref = mvPhaseWork[pd - L];
      for (int k = 0; k <= R - L; ++k) mvPhaseWork[k] -= ref;
      mvCandidateSync.resize(static_cast<std::size_t>(count));
      for (int k = 0; k < count; ++k) {
        // Offsets cannot be interpolated, so each target bin takes that of the source bin with the
        // larger weight.
        mvCandidateSync[static_cast<std::size_t>(k)] = wUp > wLo ? sAt(L + 1 + k) : sAt(L + k);
      }
      for (int k = 0; k < count; ++k) {
        const float w =
            wUp != 0.0f ? wUp * mvPhaseWork[k + 1] + wLo * mvPhaseWork[k] : mvPhaseWork[k];
        Phi[Lt + k] = w + phiTf;
      }
      if (V.size() > 0) {
        for (int k = Lt; k <= Rt && k < V.size(); ++k) V[k] = 0xff;
      }
      for (int k = 0; k < count; ++k) {
        if (Lt + k < S.size()) {
          S[Lt + k] = static_cast<std::int8_t>(mvCandidateSync[static_cast<std::size_t>(k)]);
        }
      }
      const float sr2pi = static_cast<float>(sr / (kReplaceTwoPi * hop));
      for (int k = Lt; k <= Rt; ++k) {
        Phi[k] = Phi[k] - 6.2831855f * std::round(0.15915494f * Phi[k]);
        // The frequency follows from the phase advance since the previous call: the bin's expected
        // advance plus the wrapped deviation. With N = 1024, hop 256 and 48000 Hz, bin 10 expects
        // 5 pi, or 468.75 Hz, and a deviation of 0.1 rad adds about 3 Hz.
        const float omega = static_cast<float>(kReplaceTwoPi * k * hop / N);
        const float v = Phi[k] - (k < mvLastPhases.size() ? mvLastPhases[k] : 0.0f) - omega;
        if (k < F.size()) {
          F[k] = sr2pi * (omega + v - 6.2831855f * std::nearbyint(0.15915494f * v));
        }
      }
      mvHarmPeakBins[i] = -1;
      mvHarmLobes[static_cast<std::size_t>(i)] = BinSpan{};
    }
    // Harmonics beyond this frame's count are forgotten, so the next call does not predict from
    // outdated phases.
    for (int k = H; k < states; ++k) mvHarmState[k] = 0;
    // 9. Gaps between two replaced neighbours are bridged in amplitude.
    for (int i = 1; i < H; ++i) {
      const BinSpan a = mvReplLobes[static_cast<std::size_t>(i - 1)];
      const BinSpan b = mvReplLobes[static_cast<std::size_t>(i)];
      if (a.first > a.last || b.first > b.last || !(a.last < b.first - 1)) continue;
      const float left = A[a.last];
      const float right = A[b.first];
      for (int k = a.last + 1; k <= b.first - 1; ++k) {
        // Linear from edge to edge: with 0.4 at bin 20 and 0.8 at bin 24, bin 21 gets 0.5. Phases
        // and frequencies in the gap stay as they are.
        A[k] = (static_cast<float>(k - a.last) * right + static_cast<float>(b.first - k) * left) /
               static_cast<float>(b.first - a.last);
      }
    }
  } else {
    // An unvoiced frame breaks the continuity: with all states 0, the stored harmonic phases are
    // not used for prediction.
    std::fill(mvHarmState.data(), mvHarmState.data() + states, std::uint8_t{0});
  }
  // 10.
  mvLastPhases.resize(nb);
  // Stored for voiced and unvoiced frames alike, after the replacement, so the next frequency
  // estimate compares against the phases this frame really ended with.
  for (int k = 0; k < nb; ++k) mvLastPhases[k] = Phi[k];
}

}  // namespace trv_2_99_115
