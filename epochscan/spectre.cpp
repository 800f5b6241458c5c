/*
 * Computes a frame's spectrum as if time zero lay at the frame's centre, and converts between
 * frequencies and bin numbers. The frame is put in the middle of a zero buffer and transformed,
 * then each bin is rotated to cancel the delay of that centre. Modulus and phase come from the
 * rotated, rounded parts.
 */
#include "epochscan/spectre.h"

#include <cmath>
#include <string>

#include "epochscan/report.h"
#include "kelvo/sig_proc/fft.h"

namespace {

double round10(double x) {
  return std::round(x * 1e10) / 1e10;
}

}  // namespace

int spectre(kelvo::KelvoVector<double> const& frame, long const& N_in,
            kelvo::KelvoVector<double>& modulus, kelvo::KelvoVector<double>& phase) {
  const long L = frame.size();
  long N = N_in;
  if (L > N) {
    N = 1;
    while (N < L) N *= 2;
    epochscan::report_warning("a voicing frame of " + std::to_string(L) +
                              " samples is longer than its FFT of " + std::to_string(N_in) +
                              " points: the FFT takes " + std::to_string(N));
  }
  kelvo::KelvoVector<double> u(static_cast<int>(N), 0.0);
  // With N = 8, a frame of 5 fills 2 to 6, centre 4; a frame of 4 fills 2 to 5, centre 3.5, hence
  // the half sample in t0.
  const long s = N / 2 - L / 2;
  for (long i = 0; i < L; ++i) u[static_cast<int>(s + i)] = frame[static_cast<int>(i)];
  const double t0 = L % 2 == 0 ? N / 2 - 0.5 : static_cast<double>(N / 2);
  const auto X = kelvo::sig_proc::fft(u, static_cast<int>(N));
  const int M = X.size();
  modulus.resize(M);
  phase.resize(M);
  for (int j = 0; j < M; ++j) {
    // Bins above N / 2 count as negative frequencies. With a half-sample t0, the unsigned index
    // would flip their sign.
    const long k = j <= N / 2 ? j : j - N;
    const double theta = 6.283185307179586 * k * t0 / N;
    const double c = std::cos(theta);
    const double sn = std::sin(theta);
    // Rounding turns residues such as 1e-11 into exact zeros, so they give no arbitrary phase
    // below.
    const double re = round10(X[j].real() * c - X[j].imag() * sn);
    const double im = round10(X[j].real() * sn + X[j].imag() * c);
    const double a = std::fabs(re), b = std::fabs(im);
    const double big = a > b ? a : b;
    const double small = a > b ? b : a;
    // Factoring out the larger part keeps the squares from overflowing: 3 and 4 give 4 * sqrt(1 +
    // 0.5625) = 5. The zero test avoids 0 / 0.
    modulus[j] = big == 0 ? 0.0 : big * std::sqrt(1 + (small / big) * (small / big));
    if (re != 0) {
      phase[j] = std::atan2(im, re);
    } else {
      phase[j] = im > 0 ? 1.5707963267948966 : (im < 0 ? -1.5707963267948966 : 0.0);
    }
  }
  return 1;
}

kelvo::KelvoVector<double> fversmatlab(kelvo::KelvoVector<double> const& f, double const& sr,
                                       long const& N) {
  kelvo::KelvoVector<double> bins(f.size(), 0.0, f.iscol());
  // 440 Hz at 44100 Hz with N = 1024 is 10.2, so bin 11; matlabversf turns that into about 430.7
  // Hz, not 440.
  for (int i = 0; i < f.size(); ++i) bins[i] = std::round((f[i] / sr) * static_cast<double>(N)) + 1;
  return bins;
}

double matlabversf(long const& bin, double const& sr, long const& N) {
  return static_cast<double>(bin - 1) / N * sr;
}

kelvo::KelvoVector<double> matlabversf(kelvo::KelvoVector<double> const& bins, double const& sr,
                                       long const& N) {
  kelvo::KelvoVector<double> f(bins.size(), 0.0, bins.iscol());
  for (int i = 0; i < bins.size(); ++i) f[i] = (bins[i] - 1) / N * sr;
  return f;
}
