/*
 * Designs linear-phase FIR filters. fir1 turns cut-offs into band edges and amplitudes, has firls
 * fit them by least squares, then applies a window and scales the result to unit gain in a
 * passband. Frequencies are fractions of the Nyquist frequency, so 1.0 is the last edge.
 */
#include "epochscan/fir1.h"

#include <cmath>
#include <vector>

#include "fft/libfft.h"
#include "kelvo/kelvo_matrix.h"
#include "kelvo/sig_proc/kelvo_firls.h"

namespace {

std::vector<double> values(const kelvo::KelvoVector<double>& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

}  // namespace

// Copies the library's coefficient matrix into a row vector in storage order, so callers need not
// care which way it is laid out.
kelvo::KelvoVector<double> firls(long const& order, kelvo::KelvoVector<double> const& edges,
                                 kelvo::KelvoVector<double> const& amplitudes) {
  const kelvo::KelvoMatrix<double> h = kelvo::firls(kelvo::firls_unchecked, static_cast<int>(order),
                                                    values(edges), values(amplitudes));
  const int n = h.nrows() * h.ncols();
  kelvo::KelvoVector<double> row(n, 0.0, false);
  for (int i = 0; i < n; ++i) row[i] = h.data()[i];
  return row;
}

// Cut-offs are expected ascending and between 0 and 1. With cut-off 0.25 and first_band_passes 1,
// the edges are 0, 0.25, 0.25, 1 and the amplitudes 1, 1, 0, 0.
kelvo::KelvoVector<double> fir1(long const& order, kelvo::KelvoVector<double> const& cutoff,
                                int const& first_band_passes) {
  const int bands = cutoff.size() + 1;
  // Each cut-off ends one band and starts the next: no transition gaps.
  kelvo::KelvoVector<double> ff(2 * bands, 0.0);
  kelvo::KelvoVector<double> aa(2 * bands, 0.0);
  for (int i = 0; i < cutoff.size(); ++i) {
    ff[2 * i + 1] = cutoff[i];
    ff[2 * i + 2] = cutoff[i];
  }
  ff[2 * bands - 1] = 1.0;
  for (int j = 0; j < bands; ++j) {
    const double mag = (first_band_passes + j) % 2;
    aa[2 * j] = mag;
    aa[2 * j + 1] = mag;
  }
  // A symmetric filter of odd order has a zero at the Nyquist frequency: an odd order whose first
  // band passes is raised by one.
  long n = order;
  if (order % 2 != 0 && aa[1] != 0.0) n = order + 1;
  // A filter of order n has n + 1 coefficients: order 5 with a passing first band becomes 6, hence
  // 7 coefficients.
  const int length = static_cast<int>(n + 1);
  std::vector<double> window(static_cast<std::size_t>(length > 0 ? length : 0), 1.0);
  if (length >= 2) {
    libfft::window(static_cast<lf_WindowType>(3), length, window.data(), 0.0, nullptr, nullptr,
                   nullptr, nullptr);
  }
  const kelvo::KelvoVector<double> hh = firls(n, ff, aa);
  kelvo::KelvoVector<double> b(hh.size(), 0.0);
  for (int i = 0; i < b.size(); ++i) b[i] = hh[i] * window[static_cast<std::size_t>(i)];

  double gain = 1.0;
  // A passing first band is scaled at frequency 0, where the response is the plain sum of
  // coefficients.
  if (first_band_passes == 1) {
    gain = 0.0;
    for (int i = 0; i < b.size(); ++i) gain += b[i];
  } else if (first_band_passes == 0 && ff.size() >= 4) {
    // Otherwise the second band is the reference: at its centre, or at Nyquist when it reaches 1.
    // Cut-offs 0.2 and 0.4 give 0.3.
    const double f0 = ff[3] == 1.0 ? 1.0 : (ff[2] + ff[3]) / 2;
    gain = 0.0;
    for (int i = 0; i < b.size(); ++i) gain += std::cos(i * 6.283185307179586 * (f0 / 2)) * b[i];
  }
  if (first_band_passes == 1 || (first_band_passes == 0 && ff.size() >= 4)) {
    for (int i = 0; i < b.size(); ++i) b[i] = b[i] / gain;
  }
  return b;
}
