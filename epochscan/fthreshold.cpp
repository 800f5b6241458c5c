/*
 * Splits a complex track into times (real part) and values (imaginary part), conditions the
 * values, and picks the times that mark zone boundaries. Normalising comes before the mean is
 * removed, so the threshold applies to the values after both steps.
 */
#include "epochscan/fthreshold.h"

#include "epochscan/norm.h"

using kelvo::kelvo_cplx_class::cplx;

kelvo::KelvoVector<double> fthreshold(kelvo::KelvoVector<cplx<double>> const& track,
                                      double const& threshold, int const& mode,
                                      int const& normalise) {
  const int n = track.size();
  kelvo::KelvoVector<double> times(n, 0.0, track.iscol());
  kelvo::KelvoVector<double> values(n, 0.0, track.iscol());
  for (int i = 0; i < n; ++i) {
    times[i] = track[i].real();
    values[i] = track[i].imag();
  }
  if (normalise == 1)
    values = norm(values, kelvo::KelvoVector<double>(), kelvo::KelvoVector<double>());
  // In mode 1 the threshold is relative to the mean; mode 2 compares the values as they are. The
  // test on n keeps an empty track from dividing by zero.
  if (mode == 1 && n > 0) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += values[i];
    const double mean = sum / n;
    for (int i = 0; i < n; ++i) values[i] = values[i] - mean;
  }
  return fthresholdcalcul(times, values, threshold, mode);
}

// Works over the shorter of the two vectors; a mode other than 1 or 2 gives an empty result.
kelvo::KelvoVector<double> fthresholdcalcul(kelvo::KelvoVector<double> const& times,
                                            kelvo::KelvoVector<double> const& values,
                                            double const& threshold, int const& mode) {
  kelvo::KelvoVector<double> result(0, 0.0, times.iscol());
  const int n = values.size() < times.size() ? values.size() : times.size();
  if (mode == 1) {
    // Rising samples above the threshold.
    for (int i = 0; i < n; ++i) {
      // The first sample has no predecessor and counts as not rising, so it is never picked.
      const double d = i == 0 ? 0.0 : values[i] - values[i - 1];
      if (values[i] > threshold && d > 0) result.push_back(times[i]);
    }
  } else if (mode == 2) {
    // Crossings: up at the first value above, down at the first value below afterwards.
    bool above = false;
    for (int i = 0; i < n; ++i) {
      if (values[i] > threshold && !above) {
        result.push_back(times[i]);
        above = true;
      }
      // A value equal to the threshold changes nothing: 0, 2, 1, 0 with threshold 1 marks indices
      // 1 and 3. A track that ends above leaves its last zone without a closing time.
      if (threshold > values[i] && above) {
        result.push_back(times[i]);
        above = false;
      }
    }
  }
  return result;
}
