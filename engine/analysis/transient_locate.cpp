// Time localisation of a transient inside the analysis window of one frame: the flagged peaks of
// the spectrum are turned back into a time signal whose largest magnitude gives the peak time;
// a two-segment least-squares fit of the rise gives the onset and energy-weighted distances
// from the peak give the spread. The attack's onset, where a stretched sound places the hit, is
// the first sample at which the frame's sound rises to a tenth of its level at the peak (over a
// held sound, by a tenth of its way up from that sound's level).
#include <algorithm>
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_window.h"
#include "fft/plans/fft_plans.h"

namespace trv_2_99_115 {

namespace {

// The share of its peak at which an attack's sound begins: the tenth at which it is heard rising
// out of what comes before.
constexpr float kAttackOnsetShare = 0.1f;
// Over a held sound: the seconds within which an attack rises by that share of its way up, and
// how far (2 dB) its level at the peak has to stand over the most the sound held before.
constexpr double kAttackRiseSeconds = 0.001;
constexpr float kAttackOverHeld = 1.26f;
// An attack's envelope, once it rises, reaches half its way up before it falls back under the
// level it rose from for longer than this many seconds (noise under a pluck dips under it for
// less): a rise that does is the held sound's own.
constexpr float kAttackHalfWay = 0.5f;
constexpr double kHeldFallSeconds = 0.0007;
// The share of an attack's level under which the sound before it is silence (40 dB under).
constexpr float kSilenceShare = 0.01f;
// The shortest rise, from silence to a tenth of an attack's level, by which an attack at a cut
// start is read from where it comes out of silence: seconds, and samples.
constexpr double kLeastCutRiseSeconds = 1e-4;
constexpr double kLeastCutRiseSamples = 2.0;
// The share of its energy a held sound may leave above the band it holds (30 dB under it), and
// the two quality factors of the fourth-order Butterworth high-pass above that band.
constexpr double kHeldBandTail = 1e-3;
constexpr double kBandPassQ[2] = {0.54119610, 1.30656296};
// The highest edge of that band, as a share of the sample rate.
constexpr double kHighestBandEdge = 0.45;

// The first sample of x from `from` on before `to` at which x (the window w taken out) reaches
// `level`; `to` when none does.
int firstReach(const float* x, const float* w, int from, int to, float level) {
  int at = from;
  while (at < to && !(x[at] >= level * w[at])) ++at;
  return at;
}

// Filters x[0, n) in place, from rest, by a second-order high-pass at `cut` (a share of the
// sample rate) of quality factor q, taken from the analogue filter by the bilinear transform.
void highPass(float* x, int n, double cut, double q) {
  const double w = 2.0 * M_PI * cut;
  const double c = std::cos(w);
  const double alpha = std::sin(w) / (2.0 * q);
  const double b0 = 0.5 * (1.0 + c) / (1.0 + alpha);
  const double a1 = -2.0 * c / (1.0 + alpha);
  const double a2 = (1.0 - alpha) / (1.0 + alpha);
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double in = x[i];
    const double out = b0 * (in - 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = out;
    x[i] = static_cast<float>(out);
  }
}

}  // namespace

int Fft::flaggedPeakSignal(const kelvo::KelvoVectorDC<std::uint8_t>& isTrans,
                           const kelvo::Container::VectorSlice<float>& amp,
                           const kelvo::Container::VectorSlice<float>& pha,
                           const kelvo::KelvoVectorDC<ComplexFloat>& cplx,
                           const kelvo::KelvoVectorDC<std::int32_t>& minPos,
                           const kelvo::KelvoVectorDC<std::int32_t>& maxPos, int L,
                           PeakSignal which) {
  const int N = mFftSize;
  const int bins = N / 2 + 1;
  const float slope = static_cast<float>((L - 1) * 2.0 * M_PI / (2.0 * N));

  // The partial spectrum of the flagged peaks (of every bin for the whole signal).
  mvWorkCplx.resize(bins);
  float* X = reinterpret_cast<float*>(mvWorkCplx.data());
  std::fill(X, X + 2 * bins, 0.0f);
  const bool analytic = which == PeakSignal::eWholeEnvelope || which == PeakSignal::eWholeAnalytic;
  const bool whole = which == PeakSignal::eWhole || analytic;
  const bool useCplx = cplx.size() != 0 && which != PeakSignal::eSteady;
  // The phase of bin `from` (referred to the window's centre) at bin k, referred to its start.
  auto startPhase = [&](int k, int from) {
    return static_cast<long double>(pha[from]) -
           static_cast<long double>(static_cast<float>(k) * slope);
  };
  auto put = [&](int k, long double q) {
    if (useCplx) {
      X[2 * k] = cplx[k].re;
      X[2 * k + 1] = cplx[k].im;
    } else {
      X[2 * k] = static_cast<float>(amp[k] * std::cos(q));
      X[2 * k + 1] = static_cast<float>(amp[k] * std::sin(q));
    }
  };
  const int limit = std::min({bins, useCplx ? cplx.size() : std::min(amp.size(), pha.size())});
  if (whole) {
    for (int k = 0; k < limit; ++k) put(k, useCplx ? 0.0L : startPhase(k, k));
  } else {
    const int peaks = maxPos.size();
    for (int p = 0; p < peaks && p + 1 < minPos.size(); ++p) {
      const int c = maxPos[p];
      if (c < 0 || c >= isTrans.size() || isTrans[c] == 0) continue;
      const int lo = std::max(static_cast<int>(minPos[p]), 0);
      const int hi = std::min(static_cast<int>(minPos[p + 1]), limit - 1);
      // A steady sinusoid under the window holds the phase of its peak's centre bin on every
      // bin of the peak.
      const bool steady = which == PeakSignal::eSteady && c < limit;
      for (int k = lo; k <= hi; ++k) put(k, useCplx ? 0.0L : startPhase(k, steady ? c : k));
    }
  }
  // Packed layout of the inverse real transform.
  if (N % 2 == 0) {
    X[1] = X[N];
    X[N] = 0.0f;
  } else {
    X[1] = X[N];  // the imaginary part of bin (N - 1) / 2
    X[N] = 0.0f;
  }
  const int n = std::min(L, N);
  float* Q = nullptr;
  if (analytic) {
    // The quadrature signal: every bin turned by a quarter turn back, the bins at 0 and at half
    // the sample rate left out.
    mvWorkQuadrature.resize(2 * bins);
    Q = mvWorkQuadrature.elbegin();
    Q[0] = 0.0f;
    Q[1] = 0.0f;
    for (int k = 1; 2 * k + 1 < 2 * bins && k < (N + 1) / 2; ++k) {
      Q[2 * k] = X[2 * k + 1];
      Q[2 * k + 1] = -X[2 * k];
    }
    if (!libfft::realfft(Q, Q, N, -1, nullptr)) {
      fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:iffterror"));
    }
  }
  if (!libfft::realfft(X, X, N, -1, nullptr)) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-data:iffterror"));
  }
  if (which == PeakSignal::eWholeAnalytic) return n;
  for (int i = 0; i < n; ++i) X[i] = Q != nullptr ? std::hypot(X[i], Q[i]) : std::fabs(X[i]);
  return n;
}

double Fft::locateTransient(double t0, const kelvo::KelvoVectorDC<std::uint8_t>& isTrans,
                            const kelvo::Container::VectorSlice<float>& amp,
                            const kelvo::Container::VectorSlice<float>& pha,
                            const kelvo::KelvoVectorDC<ComplexFloat>& cplx,
                            const kelvo::KelvoVectorDC<std::int32_t>& minPos,
                            const kelvo::KelvoVectorDC<std::int32_t>& maxPos, int step, int L,
                            double* onset, double* spread) {
  // 1. and 2. The time signal of the flagged peaks and its peak.
  const int n = flaggedPeakSignal(isTrans, amp, pha, cplx, minPos, maxPos, L);
  const float* x = reinterpret_cast<const float*>(mvWorkCplx.data());
  int peak = 0;
  for (int i = 1; i < n; ++i) {
    if (x[i] > x[peak]) peak = i;
  }
  const float d = static_cast<float>(peak) - static_cast<float>((L - 1) * 0.5);
  const double T = mInvSampleRate;
  const double peakTime = t0 + d * T;

  // 3. Spread.
  if (*spread >= 0.0) {
    const float Tf = static_cast<float>(T);
    float num = 0.0f;
    float den = 0.0f;
    for (int k = 0; k <= peak; ++k) {
      const float tk = static_cast<float>(k - peak) * Tf;
      num += (x[k] * tk) * (x[k] * tk);
      den += x[k] * x[k];
    }
    const float pre = std::sqrt(num / den);
    num = 0.0f;
    den = 0.0f;
    for (int k = peak; k < n; ++k) {
      const float tk = static_cast<float>(k - peak) * Tf;
      num += (x[k] * tk) * (x[k] * tk);
      den += x[k] * x[k];
    }
    const float post = std::sqrt(num / den);
    *spread = pre + post;
  }

  // 4. Onset.
  if (*onset >= 0.0) {
    if (peak == 0) {
      *onset = kUnknownTime;
    } else {
      int keptS = 0;
      float keptA = 0.0f, keptB = 0.0f, keptRms = 0.0f;
      bool have = false;
      for (int s = 0; s < peak; s += std::max(step, 1)) {
        const float span = static_cast<float>(peak - s);
        auto w = [&](int k) { return k <= s ? 1.0f : static_cast<float>(peak - k) / span; };
        auto r = [&](int j) { return static_cast<float>(j) / span; };
        float Sww = 0.0f, Swr = 0.0f, Srr = 0.0f, Sxw = 0.0f, Sxr = 0.0f;
        for (int k = 0; k <= peak; ++k) {
          Sww += w(k) * w(k);
          Sxw += x[k] * w(k);
        }
        for (int j = 0; j <= peak - s; ++j) {
          Swr += r(j) * w(s + j);
          Srr += r(j) * r(j);
          Sxr += x[s + j] * r(j);
        }
        const float det = Srr * Sww - Swr * Swr;
        float a = 0.0f, b = 0.0f;
        if (det != 0.0f) {
          a = (Sxw * Srr - Sxr * Swr) / det;
          b = (Sxr * Sww - Sxw * Swr) / det;
        }
        float err = 0.0f;
        for (int k = 0; k < s; ++k) err += (x[k] - a) * (x[k] - a);
        for (int j = 0; j <= peak - s; ++j) {
          const float e = x[s + j] - a * w(s + j) - b * r(j);
          err += e * e;
        }
        const float rms = std::sqrt(err / static_cast<float>(peak + 1));
        if (!have || rms < keptRms) {
          have = true;
          keptS = s;
          keptA = a;
          keptB = b;
          keptRms = rms;
        }
      }
      if (keptA < keptB) {
        *onset = t0 + (d + static_cast<float>(peak - keptS) * keptB / (keptA - keptB)) * T;
      } else {
        *onset = kUnknownTime;
      }
    }
  }
  return peakTime;
}

double Fft::attackOnset(const AnaFrame& f) {
  const int L = f.fhead.extInfo.windowSize;
  const SWindow* window = analysisWindow(L);
  if (f.mZeroFrame || window == nullptr || L < 16 || L > mFftSize) return kNoTransientTime;
  // The windowed sound itself (the flagged peaks alone ring ahead of an attack) and its analytic
  // signal, taken once: the sound's magnitudes x, its envelope e.
  const int n = flaggedPeakSignal(f.mvIsTransC, f.mAmp, f.mPha, f.mvOriCplx, f.mvMinPos, f.mvMaxPos,
                                  L, PeakSignal::eWholeAnalytic);
  const float* re = reinterpret_cast<const float*>(mvWorkCplx.data());
  const float* im = mvWorkQuadrature.elbegin();
  mvOnsetSound.resize(n);
  mvOnsetEnvelope.resize(n);
  float* x = mvOnsetSound.elbegin();
  float* e = mvOnsetEnvelope.elbegin();
  for (int i = 0; i < n; ++i) {
    x[i] = std::fabs(re[i]);
    e[i] = std::hypot(re[i], im[i]);
  }
  const float* w = window->win.data();
  int peak = 0;
  for (int i = 1; i < n; ++i) {
    if (x[i] > x[peak]) peak = i;
  }
  // Where the window weighs the sound by a sixth of its peak or more, the sound itself (the
  // window taken out) has to rise to a tenth of its level at the largest sample from below it,
  // after a sixteenth of the window at least.
  const int first = L / 8;
  const int quiet = L / 16;
  if (peak < first + quiet || !(w[peak] > 0.0f)) return kNoTransientTime;
  const float top = x[peak] / w[peak];
  int at = firstReach(x, w, first, peak, kAttackOnsetShare * top);
  const int lag = std::max(
      1, std::min(quiet, static_cast<int>(std::lround(kAttackRiseSeconds / mInvSampleRate))));
  // An attack out of silence (a cut start, a hit after a pause: the sound before it, where the
  // window weighs it by half its peak or more, a millisecond before its rise and earlier, under a
  // hundredth of its level) begins where it reaches a tenth of it. Before a cut start, the
  // window holds nothing: what the frame's bins give there (a sound at half the sample rate
  // that their phases leave out, up to 45 dB under a noise hit) is no sound before the attack.
  // An attack that rises from a cut start, out of that nothing within a millisecond of the
  // sound's first sample, begins where it comes out of it (a hundredth of its level) where it
  // takes longer to reach a tenth (more than a tenth of a millisecond, and two samples): placed
  // by the tenth, the attack's grain held its rise unstretched right before it, and the grains
  // before it, which hold the silence before the attack, filled the stretched time of that rise
  // (a brush stroke rising over 2 ms from the first sample, -P1 -D8: its first 4 ms 21 dB under
  // the plain stretch's). An abrupt start keeps the tenth, within a sample or two of it.
  const double start = 0.5 * (L - 1) - f.fhead.inSegEndTime / mInvSampleRate;
  const bool cut = start > L / 4;
  const int sound = std::max(L / 4, static_cast<int>(std::ceil(start)));
  if (at >= first + quiet && (at - lag > L / 4 || cut) &&
      (sound >= at - lag || firstReach(x, w, sound, at - lag, kSilenceShare * top) == at - lag)) {
    const int out = firstReach(x, w, std::max(at - lag, sound), at, kSilenceShare * top);
    const double rise = std::max(kLeastCutRiseSamples, kLeastCutRiseSeconds / mInvSampleRate);
    if (cut && out - start <= lag && at - out > rise) {
      return f.fhead.vSegEndTime + (out - 0.5 * (L - 1)) * mInvSampleRate;
    }
    return f.fhead.vSegEndTime + (at - 0.5 * (L - 1)) * mInvSampleRate;
  }
  // Over a held sound (a tone, a chord, a pad), whose envelope beats over the periods of its
  // partials, the attack is read above the band the held sound holds: a tone's envelope rises to
  // its most once a period (4.5 ms at 220 Hz), a chord's more slowly still, while the window may
  // hold less than a millisecond of it before the rise looked for below, and such a rise of the
  // held sound, taken for the attack, placed hits up to 7 ms of the input early (seven times as
  // much under -D8); quiet spans between the beats let a held sound pass for silence, too.
  const double above = attackOnsetAboveHeld(f, L, w, top, re, im, n);
  if (above < kNoTransientTime) return above;
  if (at >= first + quiet) return f.fhead.vSegEndTime + (at - 0.5 * (L - 1)) * mInvSampleRate;
  // The sound before the attack is above a tenth of it (a held tone, noise): the attack begins
  // where the envelope of the sound, the window taken out, first rises by a tenth of its way up
  // to its level at the peak over the most it held a millisecond before (a held tone's envelope
  // stays level, its waveform does not), after a sixteenth of the window at least.
  const float envelopeTop = e[peak] / w[peak];
  float held = 0.0f;
  for (int i = first; i < first + quiet - lag; ++i) held = std::max(held, e[i] / w[i]);
  // A rise that falls back for long under the level it rose from, short of half its way up, is
  // the held sound's own (three partials of a chord beating over the window: taken for the
  // attack, it placed the chord's attacks 8 ms before their peak), and the attack, whose onset
  // the window does not show, is placed by its peak; a short dip (in noise) leaves the onset to
  // the rise after it.
  const int fall = static_cast<int>(std::lround(kHeldFallSeconds / mInvSampleRate));
  auto level = [&](int i) { return e[i] / w[i]; };
  for (at = first + quiet; at < peak; ++at) {
    held = std::max(held, level(at - lag));
    if (!(envelopeTop > kAttackOverHeld * held)) return kNoTransientTime;
    if (level(at) >= held + kAttackOnsetShare * (envelopeTop - held)) {
      const float halfWay = held + kAttackHalfWay * (envelopeTop - held);
      int back = at + 1;
      while (back < peak && level(back) >= held && level(back) < halfWay) ++back;
      if (back >= peak || level(back) >= halfWay) {
        return f.fhead.vSegEndTime + (at - 0.5 * (L - 1)) * mInvSampleRate;
      }
      const int from = back;
      while (back < peak && level(back) < held) ++back;
      if (back - from >= fall) return kNoTransientTime;
      at = from;
    }
  }
  return kNoTransientTime;
}

double Fft::attackOnsetAboveHeld(const AnaFrame& f, int L, const float* w, float top,
                                 const float* re, const float* im, int n) {
  // The held sound: the frame's stationary spectrum, whose attack bins hold what they held
  // before the attack; its band ends at the lowest bin above which it holds a thousandth of its
  // energy or less (the bin at 0 and the two at the top of the spectrum left out: no peak's
  // transient flags reach them, and they keep the frame's own sound, the attack's with it).
  const auto& held = f.mvAmpCopy;
  const int bins = std::min(held.size(), mFftSize / 2 + 1);
  if (bins < 4) return kNoTransientTime;
  double energy = 0.0;
  for (int k = 1; k < bins - 2; ++k) energy += static_cast<double>(held[k]) * held[k];
  if (!(energy > 0.0)) return kNoTransientTime;
  double tail = 0.0;
  int from = bins - 2;
  while (from > 1) {
    const double e = static_cast<double>(held[from - 1]) * held[from - 1];
    if (tail + e > kHeldBandTail * energy) break;
    tail += e;
    --from;
  }
  // The band above it, read through a high-pass at its edge (from rest at the window's start,
  // where the window is 0): it rings after a hit, never before it, as a filter of the spectrum
  // would (placing a hit's onset up to half a millisecond early).
  const double cut = static_cast<double>(from) / mFftSize;
  if (from < 2 || !(cut < kHighestBandEdge)) return kNoTransientTime;
  mvBandSound.resize(n);
  mvBandEnvelope.resize(n);
  float* x = mvBandSound.elbegin();
  float* e = mvBandEnvelope.elbegin();
  std::copy(re, re + n, x);
  std::copy(im, im + n, e);
  for (const double q : kBandPassQ) {
    highPass(x, n, cut, q);
    highPass(e, n, cut, q);
  }
  for (int i = 0; i < n; ++i) {
    const float band = x[i];
    e[i] = std::hypot(band, e[i]);
    x[i] = std::fabs(band);
  }
  // The attack holds a tenth of its level or more above the held sound; there, the band was
  // quiet before it (a sixteenth of the window at least under a tenth of the band's largest
  // sample, as the whole sound before an attack from silence), and its onset is where the sound
  // of the band (the window taken out) first reaches a tenth of its level at that sample: the
  // sound, not its envelope, which an abrupt start lifts ahead of it (by a tenth 0.4 ms before a
  // start at 1.3 kHz). A held sound that reaches into the band leaves the onset to the whole
  // sound.
  const int first = L / 8;
  const int quiet = L / 16;
  int bandPeak = first;
  int largest = first;
  for (int i = first; i < n - first; ++i) {
    if (e[i] > e[bandPeak]) bandPeak = i;
    if (x[i] > x[largest]) largest = i;
  }
  if (bandPeak < first + quiet || !(e[bandPeak] / w[bandPeak] >= kAttackOnsetShare * top) ||
      largest < first + quiet || !(w[largest] > 0.0f)) {
    return kNoTransientTime;
  }
  const int at = firstReach(x, w, first, largest, kAttackOnsetShare * x[largest] / w[largest]);
  if (at < first + quiet) return kNoTransientTime;
  return f.fhead.vSegEndTime + (at - 0.5 * (L - 1)) * mInvSampleRate;
}

}  // namespace trv_2_99_115
