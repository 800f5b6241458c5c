#include "epochscan/analysevoise.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "epochscan/fc.h"
#include "epochscan/interrupt.h"
#include "epochscan/level_floor.h"
#include "epochscan/medfilt1.h"
#include "epochscan/round_half.h"
#include "epochscan/spectre.h"
#include "kelvo/kelvo_basic_ops.h"
#include "kelvo/sig_proc/windows.h"

namespace {

struct Frame {
  double f0;
  long c;  // centre, a sample number counted from 1
  long h;  // half width; the window has 2h + 1 samples
};

long bin_of(double f, double sr, long N) {
  return static_cast<long>(std::round((f / sr) * static_cast<double>(N)) + 1);
}

}  // namespace

int analysevoise(kelvo::KelvoVector<double> const& signal, double const& sr,
                 kelvo::KelvoMatrix<double> const& f0_in, kelvo::KelvoMatrix<double>& voicing,
                 kelvo::KelvoMatrix<double>& cutoff, double& fcmax) {
  const double ceiling = std::min(0.5 * sr, 6000.0);
  if (fcmax < 0) {
    fcmax = 0.5 * sr;
  } else if (ceiling > fcmax) {
    fcmax = ceiling;
  }
  const long len = signal.size();
  const int n = f0_in.nrows();
  std::vector<double> times(static_cast<std::size_t>(n)), f0(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    times[static_cast<std::size_t>(r)] = f0_in(r, 0);
    f0[static_cast<std::size_t>(r)] = f0_in(r, 1);
  }
  // f0 outside 30 .. 2000 Hz takes the median of the track.
  if (n > 0) {
    kelvo::KelvoVector<double> all(n, 0.0);
    for (int r = 0; r < n; ++r) all[r] = f0[static_cast<std::size_t>(r)];
    const double med = kelvo::basic_ops::median(all);
    for (double& v : f0) {
      if (v > 2000) v = med;
    }
    for (double& v : f0) {
      if (v < 30) v = med;
    }
  }
  // About one frame per 10 ms. A track of one row has no spacing: its row is kept.
  long step = 1;
  if (n >= 2) {
    kelvo::KelvoVector<double> d(n - 1, 0.0);
    for (int r = 0; r + 1 < n; ++r) {
      d[r] = times[static_cast<std::size_t>(r + 1)] - times[static_cast<std::size_t>(r)];
    }
    step = std::max(1L, epochscan::round_half(0.01 / kelvo::basic_ops::median(d)));
  }
  std::vector<Frame> frames;
  std::vector<double> frame_times;
  for (long r = 0; r < n; r += step) {
    const double f = f0[static_cast<std::size_t>(r)];
    // An f0 that is not a positive number (a track whose median is itself 0) gives no window.
    if (!(f > 0) || !std::isfinite(f)) continue;
    const long c = epochscan::round_half(times[static_cast<std::size_t>(r)] * sr) + 1;
    const double period = std::round(sr / f);
    if (!(5 * period < static_cast<double>(len))) continue;  // cannot fit inside the signal
    long L = 5 * static_cast<long>(period);
    if (L % 2 == 0) L = L + 1;
    const long h = (L - 1) / 2;
    if (c - h > 0 && c + h < len - 1) frames.push_back({f, c, h});
  }

  const int F = static_cast<int>(frames.size());
  kelvo::KelvoVector<double> coefficients(F, 0.0), cuts(F, 0.0);
  std::vector<double> t(static_cast<std::size_t>(F));
  for (int i = 0; i < F; ++i) {
    epochscan::interrupt_point();
    const Frame& fr = frames[static_cast<std::size_t>(i)];
    const long L = 2 * fr.h + 1;
    const long N = 2 * (1L << kelvo::basic_ops::nextpow2(L));
    const kelvo::KelvoVector<double> w = kelvo::sig_proc::blackman(static_cast<int>(L));
    kelvo::KelvoVector<double> y(static_cast<int>(L), 0.0);
    double s1 = 0.0, s2 = 0.0, power = 0.0;
    for (long m = 0; m < L; ++m) {
      const double wm = w[static_cast<int>(m)];
      const double x = signal[static_cast<int>(fr.c - fr.h - 1 + m)];
      power += x * x;
      y[static_cast<int>(m)] = x * wm;
      s1 += wm;
      s2 += wm * wm;
    }
    t[static_cast<std::size_t>(i)] = (fr.c - 1) / sr;
    if (epochscan::below_level_floor(power, L)) {
      // Silence holds no harmonic: digital zeros, or a level far below any sound (the dither of
      // a pause), are unvoiced with no voiced band, rather than taking the ratio of two empty
      // sums as fully voiced or the normalised spectrum of the noise as a voice.
      coefficients[i] = 0.0;
      cuts[i] = 0.0;
      continue;
    }
    kelvo::KelvoVector<double> A, phase;
    spectre(y, N, A, phase);
    const long nbins = A.size();
    const long K = static_cast<long>(std::floor(fcmax / fr.f0));
    if (K < 1) {
      // No harmonic under the maximum cut-off: nothing voiced below it.
      coefficients[i] = 0.0;
      cuts[i] = 0.0;
      continue;
    }
    std::vector<double> freq(static_cast<std::size_t>(K)), energy(static_cast<std::size_t>(K));
    for (long k = 1; k <= K; ++k) {
      const long blo = std::min(nbins, std::max(1L, bin_of(k * fr.f0 - 0.15 * fr.f0, sr, N)));
      // Zones are kept inside the transform's bins.
      const long bhi = std::min(nbins, bin_of(k * fr.f0 + 0.15 * fr.f0, sr, N));
      long peak = blo;
      double best = A[static_cast<int>(blo - 1)];
      for (long b = blo + 1; b <= bhi; ++b) {
        if (A[static_cast<int>(b - 1)] > best) {
          best = A[static_cast<int>(b - 1)];
          peak = b;
        }
      }
      freq[static_cast<std::size_t>(k - 1)] = static_cast<double>(peak - 1) / N * sr;
      const double a = 2 * A[static_cast<int>(peak - 1)] / s1;
      energy[static_cast<std::size_t>(k - 1)] = a * a / 2 * s2;
    }
    // Bands between the midpoints of consecutive harmonics, the last one up to sr / 2.
    std::vector<long> edge(static_cast<std::size_t>(K + 1));
    edge[0] = bin_of(0.0, sr, N);
    for (long k = 1; k < K; ++k) {
      edge[static_cast<std::size_t>(k)] = bin_of(
          (freq[static_cast<std::size_t>(k - 1)] + freq[static_cast<std::size_t>(k)]) / 2, sr, N);
    }
    edge[static_cast<std::size_t>(K)] = bin_of(0.5 * sr, sr, N);
    double sum_e = 0.0, sum_p = 0.0;
    kelvo::KelvoVector<double> ratios(static_cast<int>(K), 0.0);
    for (long k = 1; k <= K; ++k) {
      double p = 0.0;
      const long from = std::max(1L, edge[static_cast<std::size_t>(k - 1)]);
      const long to = std::min(nbins, edge[static_cast<std::size_t>(k)]);
      for (long j = from - 1; j <= to - 1; ++j)
        p += A[static_cast<int>(j)] * A[static_cast<int>(j)];
      p = (2.0 / N) * p;
      const double e = energy[static_cast<std::size_t>(k - 1)];
      sum_e += e;
      sum_p += p;
      ratios[static_cast<int>(k - 1)] = p != 0 ? e / p : 1.0;
    }
    coefficients[i] = sum_p != 0 ? sum_e / sum_p : 1.0;
    const int s = fc(ratios, 0.6)[0];
    cuts[i] = freq[static_cast<std::size_t>(s)];
  }

  const kelvo::KelvoVector<double> V = medfilt1(coefficients, 5);
  const kelvo::KelvoVector<double> C = medfilt1(cuts, 10);
  voicing = kelvo::KelvoMatrix<double>(F, 2, 0.0);
  cutoff = kelvo::KelvoMatrix<double>(F, 2, 0.0);
  for (int i = 0; i < F; ++i) {
    voicing(i, 0) = t[static_cast<std::size_t>(i)];
    voicing(i, 1) = V[i];
    cutoff(i, 0) = t[static_cast<std::size_t>(i)];
    cutoff(i, 1) = C[i];
  }
  return 0;
}
