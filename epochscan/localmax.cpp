#include "epochscan/localmax.h"

#include <algorithm>
#include <string>
#include <vector>

#include "epochscan/evalbp.h"
#include "epochscan/lmeanf0.h"
#include "epochscan/process_end.h"
#include "epochscan/round_half.h"

using kelvo::kelvo_cplx_class::cplx;

namespace {

// A search for marks asked for samples outside the epoch curve ends the run.
[[noreturn]] void outside_curve(long first, long last, long n) {
  epochscan::fail_analysis(epochscan::error_text(
      "the marks were searched for in the samples " + std::to_string(first) + " to " +
      std::to_string(last) + " of an epoch curve of " + std::to_string(n)));
}

// The position of the first largest value of data[from .. to] (a NaN wins only at `from`).
long first_maximum(const kelvo::KelvoVector<double>& data, long from, long to) {
  long best = from;
  double value = data[static_cast<int>(from)];
  for (long k = from + 1; k <= to; ++k) {
    if (data[static_cast<int>(k)] > value) {
      value = data[static_cast<int>(k)];
      best = k;
    }
  }
  return best;
}

}  // namespace

kelvo::KelvoVector<cplx<double>> localmax(kelvo::KelvoVector<double> const& data, double const& sr,
                                          kelvo::KelvoMatrix<double> const& f0, long const& first,
                                          long const& last, double& alpha, double& sum) {
  const long n = data.size();
  if (first < 0 || last > n - 1) outside_curve(first, last, n);
  sum = 0.0;
  // No sample to search (an empty curve or a zone ending before sample 0): no chain.
  if (last < 0) return kelvo::KelvoVector<cplx<double>>();
  const double f = evalbp_s(f0, first / sr);
  const long t0 = epochscan::round_half(sr / f);
  // A start beyond the zone's end searches the last sample alone.
  const long from = std::min(first, last);
  const long to = std::max(from, std::min(last, first + t0));
  const long q0 = first_maximum(data, from, to);

  std::vector<double> times;
  double mark_sum = 0.0;
  // The predicted positions advance by the local period in samples, unrounded: rounding every
  // period would let the search windows drift off a periodic signal by the rounding error
  // accumulated over the zone. Each position is rounded where it is used.
  double predicted = static_cast<double>(q0);
  for (long q = q0; q < last;) {
    const double fq = evalbp_s(f0, q / sr);
    const long h = std::max(0L, epochscan::round_half(sr / fq / alpha));
    const long ws = std::max(first, q - h);
    const long we = std::min(last, q + h);
    const long p = first_maximum(data, ws, std::max(ws, we));
    mark_sum += data[static_cast<int>(p)];
    times.push_back(p / sr);
    // The next prediction, one local period after this one (not after the placed mark).
    const double t = (q + 1) / sr;
    const double fn = evalbp_s(f0, t);
    const double m = lmeanf0(t, t + 1 / fn, f0);
    const double period = sr / m;
    predicted += period >= 1 ? period : 1.0;  // at least one sample (also for a NaN period)
    q = epochscan::round_half(predicted);
  }
  // No prediction below the zone's end (its first maximum lies on the end): the maximum itself
  // is the zone's one mark.
  if (times.empty()) {
    mark_sum += data[static_cast<int>(q0)];
    times.push_back(q0 / sr);
  }
  sum = mark_sum;

  const int count = static_cast<int>(times.size());
  kelvo::KelvoVector<cplx<double>> chain(count, cplx<double>());
  std::vector<double> periods(times.size(), 0.0);
  for (int i = 0; i + 1 < count; ++i) {
    periods[static_cast<std::size_t>(i)] =
        1 / lmeanf0(times[static_cast<std::size_t>(i)], times[static_cast<std::size_t>(i + 1)], f0);
  }
  if (count >= 2) {
    periods[static_cast<std::size_t>(count - 1)] = periods[static_cast<std::size_t>(count - 2)];
  } else {
    // A single mark: the period of the local f0 after it.
    const double t = times[0];
    const double fb = evalbp_s(f0, t);
    periods[0] = 1 / lmeanf0(t, t + 1 / fb, f0);
  }
  for (int i = 0; i < count; ++i) {
    chain[i] =
        cplx<double>(times[static_cast<std::size_t>(i)], periods[static_cast<std::size_t>(i)]);
  }
  return chain;
}

kelvo::KelvoVector<cplx<double>> localmaxvecteur(kelvo::KelvoVector<double> const& data,
                                                 double const& sr,
                                                 kelvo::KelvoMatrix<double> const& f0, long first,
                                                 long last, double alpha, double) {
  const long n = data.size();
  if (first < 0 || last > n - 1) outside_curve(first, last, n);
  const double f = evalbp_s(f0, first / sr);
  const long t0 = epochscan::round_half(sr / f);
  // A step that rounds to 0 would never advance the candidates.
  const long step = std::max(1L, epochscan::round_half(sr / f / alpha));
  long best = first;
  double best_sum = 0.0;
  // Candidates stop below the zone's end: a start on or after it has no room for a mark.
  for (long s = first; s <= first + t0 && s < last; s += step) {
    double s_sum = 0.0;
    localmax(data, sr, f0, s, last, alpha, s_sum);
    if (s_sum > best_sum) {
      best = s;
      best_sum = s_sum;
    }
  }
  double s_sum = 0.0;
  return localmax(data, sr, f0, best, last, alpha, s_sum);
}
