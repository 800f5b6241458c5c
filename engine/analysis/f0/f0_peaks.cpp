/*
 * Finds local maxima in the magnitudes of a bin-pair spectrum and places them between bins by
 * interpolation. The default picker looks for a rise followed by a fall and passes four bins
 * around the top to a cubic; the salience picker passes three bins to a parabola. Both turn the
 * fractional bin position into Hz through pas_freq and the interpolated height into dB. The
 * spectrum is only read, and the one state kept between calls is the flag of the printed warning.
 */
#include "engine/analysis/f0/f0_peaks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace trv_2_99_115 {

namespace {

// A bin counts as lower than its neighbour only below this fraction of it (1 - 20 * 2^-24).
constexpr float kPresqueEgal = 0.9999988f;
// Offset limit of the parabolic refinement (0.5 - 2^-24).
constexpr float kDemiBin = 0.49999994f;

std::atomic<bool> gDiscriminantWarned{false};

void fallbackToMiddle(double y1, double y2, float* x, float* v) {
  if (y1 >= y2) {
    *x = 1.f;
    *v = static_cast<float>(y1);
  } else {
    *x = 2.f;
    *v = static_cast<float>(y2);
  }
}

}  // namespace

float f0_niveau_db(float ampl) {
  if (ampl < 1e-20f) return 0.f;
  return static_cast<float>(20.0 * std::log10(static_cast<double>(ampl)));
}

void lagrange_max(double y0, double y1, double y2, double y3, float* x, float* v) {
  const double a3 = (y3 - y0 + 3.0 * (y1 - y2)) / 6.0;
  const double a2 = y0 - 2.5 * y1 + 2.0 * y2 - 0.5 * y3;
  // m is three times the linear coefficient and serves the discriminant below as well. Samples 1,
  // 3, 3, 1 give a3 = 0, a2 = -1, m = 9 and a1 = 3, so the maximum lies at x = 1.5 with value
  // 3.25.
  const double m = 9.0 * y1 - 5.5 * y0 + y3 - 4.5 * y2;
  const double a1 = m / 3.0;
  double xs;
  double vs;
  // The root formulas divide by a3, so a vanishing cubic term needs the parabola's vertex instead.
  // When a2 is zero too, the quotient is not finite and the isfinite test further down falls back
  // to a sample.
  if (std::fabs(a3) < 1e-12) {
    xs = static_cast<float>(a1 / (-2.0 * a2));
    vs = (a2 * xs + a1) * xs + y0;
  } else {
    const double d = a2 * a2 - a3 * m;
    if (d < 0.0) {
      if (!gDiscriminantWarned.exchange(true)) {
        std::fprintf(stderr,
                     "error:lagrange->descriminant negatif %e %e %e %e, %e %e %e %e\n"
                     "(peak taken at the larger middle sample; reported once)\n",
                     y0, y1, y2, y3, a1, a2, a3, m);
      }
      fallbackToMiddle(y1, y2, x, v);
      return;
    }
    const double s = std::sqrt(d);
    const double x1 = (s - a2) / (3.0 * a3);
    const double x2 = (a2 + s) / (-3.0 * a3);
    const double p1 = ((a3 * x1 + a2) * x1 + a1) * x1 + y0;
    const double p2 = ((a3 * x2 + a2) * x2 + a1) * x2 + y0;
    // Of a cubic's two stationary points the local maximum has the larger value, so this
    // comparison finds it whatever the sign of a3.
    if (p1 > p2) {
      xs = x1;
      vs = p1;
    } else {
      xs = x2;
      vs = p2;
    }
  }
  if (!std::isfinite(xs) || !std::isfinite(vs)) {
    fallbackToMiddle(y1, y2, x, v);
    return;
  }
  if (xs < 0.0 || xs > 3.0)
    std::fprintf(stderr, "error:lagrange->abscisse en dehors des limites \n");
  *x = static_cast<float>(xs);
  *v = static_cast<float>(vs);
}

void parabole_max(double y0, double y1, double y2, float* x, float* v) {
  const double kPlusPetitNormal = 2.2250738585072014e-308;
  const bool logDomain = y0 > kPlusPetitNormal && y1 > kPlusPetitNormal && y2 > kPlusPetitNormal;
  double l0 = y0, l1 = y1, l2 = y2;
  // A zero has no logarithm, so one such value keeps all three linear. In the log domain 1, 4, 2
  // give x = 1/6 and, after exp, v of about 4.12.
  if (logDomain) {
    l0 = std::log(y0);
    l1 = std::log(y1);
    l2 = std::log(y2);
  }
  const double a2 = (l2 + l0 - 2.0 * l1) * 0.5;
  if (!(a2 < 0.0 || a2 > 0.0)) {
    *x = 0.f;
    *v = static_cast<float>(y1);
    return;
  }
  const double a1 = (l2 - l0) * 0.5;
  const float xf = static_cast<float>(a1 / (-2.0 * a2));
  float vf = static_cast<float>((a2 * xf + a1) * xf + l1);
  if (logDomain) vf = std::exp(vf);
  *x = xf;
  *v = vf;
}

int pics_lagrange_plage(float pas_freq, const float* spectrum, int first, int last, int capacity,
                        F0Peak* out) {
  if (first < 0 || first >= last) return 0;
  auto a = [spectrum](int b) { return spectrum[2 * b]; };
  int n = 0;
  for (int j = first; j < last && n < capacity; ++j) {
    const float next = kPresqueEgal * a(j + 1);
    int w0;
    if (a(j) >= next) {
      continue;
    } else if (next > a(j + 2)) {
      const int k = j + 1;
      if (k < 2) {
        // No bin below the spectrum's start to compare: the right-hand window.
        w0 = k - 1;
      } else {
        // The top bin k must be one of the window's two middle points, so the window starts at k -
        // 2 or k - 1. A side that does not keep falling away from the top is avoided if the other
        // does. With both falling, the side with the higher outer bin is used; with neither, the
        // one with the lower.
        const bool leftRising = a(k - 1) > a(k - 2);
        const bool rightFalling = a(k + 1) >= a(k + 2);
        if (leftRising && rightFalling)
          w0 = a(k - 2) > a(k + 2) ? k - 2 : k - 1;
        else if (leftRising)
          w0 = k - 2;
        else if (rightFalling)
          w0 = k - 1;
        else
          w0 = a(k - 2) < a(k + 2) ? k - 2 : k - 1;
      }
    } else if (a(j + 1) < a(j + 2)) {
      continue;
    } else {
      // The two top bins are equal within the tolerance here. They make a peak only if the next
      // bin is lower, and then sit at x = 1 and x = 2 of the window.
      if (a(j + 3) >= kPresqueEgal * a(j + 2)) continue;
      w0 = j;
    }
    float x, v;
    lagrange_max(a(w0), a(w0 + 1), a(w0 + 2), a(w0 + 3), &x, &v);
    F0Peak& p = out[n++];
    p.ampl = v;
    p.ampl_db = f0_niveau_db(v);
    p.freq = (static_cast<float>(w0) + x) * pas_freq;
  }
  return n;
}

int detecte_pics_lagrange(const F0State& state, const float* spectrum, F0Peak* pics) {
  pics[0] = F0Peak{0.f, 0.f, 1.f, 0.f};
  const int first = state.bin_minimum;
  // The search reads up to two bins past last, so the limit of nb_pts_fft - 3 keeps the reads
  // within bin nb_pts_fft - 1.
  const int last = std::min(state.nb_pts_fft - 3, state.bin_maximum);
  return pics_lagrange_plage(state.pas_freq, spectrum, first, last, state.nb_max_pics - 1,
                             pics + 1);
}

int detecte_pics_parabole(const F0State& state, const float* spectrum, F0Peak* pics) {
  pics[0].freq = 0.f;
  pics[0].ampl_db = 0.f;
  pics[0].ampl = 1.f;
  const int first = state.bin_minimum;
  const int end = std::min(state.bin_maximum, state.nb_pts_fft - 1);
  if (first < 0 || end <= first + 2) return 0;
  const int capacity = state.nb_max_pics - 1;
  auto a = [spectrum](int b) { return spectrum[2 * b]; };
  int n = 0;
  for (int j = first + 2; j < end && n < capacity; ++j) {
    const float lo = a(j - 1), mid = a(j), hi = a(j + 1);
    const bool strict = lo < mid && mid > hi;
    // A top of two equal bins is taken once, at its second bin, where the vertex falls at x =
    // -0.5, halfway between the two.
    const bool twoBinTop = j > first + 2 && a(j - 2) < lo && lo == mid && mid > hi;
    if (!strict && !twoBinTop) continue;
    float x, v;
    parabole_max(lo, mid, hi, &x, &v);
    x = std::max(-kDemiBin, std::min(kDemiBin, x));
    ++n;
    pics[n].ampl = v;
    pics[n].ampl_db = f0_niveau_db(v);
    pics[n].freq = (static_cast<float>(j) + x) * state.pas_freq;
  }
  return n;
}

}  // namespace trv_2_99_115
