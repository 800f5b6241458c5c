/*
 * Builds one time-ordered list of marks for the whole sound, each a complex number with its time
 * in seconds as real part and a flag as imaginary part. The voiced zones are marked first, because
 * their outermost marks set the bounds of the unvoiced intervals, which are then filled with
 * evenly spaced marks. Only after that are the flags set: 0 or 1 from the voicing track, then 2
 * for marks in transient zones, which overrides the others.
 */
#include "epochscan/markpositioning.h"

#include <algorithm>
#include <vector>

#include "epochscan/evalbp.h"
#include "epochscan/markperiodic.h"
#include "epochscan/round_half.h"

using kelvo::kelvo_cplx_class::cplx;

namespace {

// Marks of equal time keep the order in which they were appended.
void sort_by_time(std::vector<cplx<double>>& marks) {
  std::stable_sort(marks.begin(), marks.end(), [](const cplx<double>& a, const cplx<double>& b) {
    return a.real() < b.real();
  });
}

void append(std::vector<cplx<double>>& marks, const kelvo::KelvoVector<cplx<double>>& list) {
  kelvo::KelvoVector<cplx<double>> column;
  fcol_markpositioning(list, column);
  for (int i = 0; i < column.size(); ++i) marks.push_back(column[i]);
}

}  // namespace

kelvo::KelvoVector<cplx<double>> markpositioning(
    kelvo::KelvoVector<double> const& epochs, double const& sr,
    kelvo::KelvoMatrix<double> const& f0, kelvo::KelvoMatrix<double> const& voiced_zones,
    kelvo::KelvoMatrix<double> const& transient_zones, double const& median_f0, double const& alpha,
    double const& beta, double const& gamma, kelvo::KelvoVector<cplx<double>> const& voicing_track,
    double const& voice_threshold, kelvo::KelvoMatrix<double>& voiced_extent,
    kelvo::KelvoMatrix<double>& unvoiced_intervals) {
  const long n = epochs.size();
  std::vector<cplx<double>> marks;
  const int zones = voiced_zones.nrows();
  for (int k = 0; k < zones; ++k) {
    long s = epochscan::round_half(voiced_zones(k, 0) * sr);
    const long e = std::min(n - 1, epochscan::round_half(voiced_zones(k, 1) * sr));
    // The zone is searched inside the curve: a begin before the first sample (the track's
    // positions are one sample early) starts at sample 0, and a zone that starts after the
    // curve's last sample is searched on that sample alone.
    if (e < 0) continue;
    if (s < 0) s = 0;
    // With n = 1000, a zone rounded to samples 1200 .. 1300 gets e = 999 and is searched on sample
    // 999 alone.
    if (s > e) s = e;
    const kelvo::KelvoVector<double> m = markperiodic(epochs, sr, f0, s, e, alpha, beta, gamma);
    kelvo::KelvoVector<cplx<double>> times(m.size(), cplx<double>(), m.iscol());
    for (int i = 0; i < m.size(); ++i) times[i] = cplx<double>(m[i], 0.0);
    append(marks, times);
    // markperiodic gives at least one mark, so both ends exist; with a single mark they are equal.
    const double first = m[0];
    const double last = m[m.size() - 1];
    // Interval k lies before zone k and interval k + 1 after it. Zones marked from 0.1 to 0.3 and
    // from 0.5 to 0.8 make interval 0 end at 0.1, interval 1 run from 0.3 to 0.5 and interval 2
    // begin at 0.8. The table grows row by row as needed, but one passed in empty stays empty, and
    // no interval is then filled.
    if (unvoiced_intervals.nrows() >= k + 1) {
      unvoiced_intervals(k, 1) = first;
      if (unvoiced_intervals.nrows() < k + 2) unvoiced_intervals.resize(k + 2, 2);
      unvoiced_intervals(k + 1, 0) = last;
    }
    if (k < voiced_extent.nrows() && voiced_extent.ncols() >= 2) {
      voiced_extent(k, 0) = first;
      voiced_extent(k, 1) = last;
    }
  }
  if (unvoiced_intervals.nrows() >= zones + 1) unvoiced_intervals(zones, 1) = (n - 1) / sr;
  for (int j = 0; j < unvoiced_intervals.nrows(); ++j) {
    const long s = epochscan::round_half(unvoiced_intervals(j, 0) * sr);
    const long e = epochscan::round_half(unvoiced_intervals(j, 1) * sr);
    // The spacing follows the median f0 and keeps clear of both ends, which already carry voiced
    // marks. An interval without room yields the single mark (0, 0), which is appended too.
    append(marks, marknoise(s, e, median_f0, sr));
  }
  sort_by_time(marks);

  // Voicing flags from the coefficient track, evaluated at all marks at once.
  kelvo::KelvoMatrix<double> bp(voicing_track.size(), 2, 0.0);
  for (int i = 0; i < voicing_track.size(); ++i) {
    // Track positions are in samples and mark times in seconds, so they are brought to one unit
    // before evaluation.
    bp(i, 0) = voicing_track[i].real() / sr;
    bp(i, 1) = voicing_track[i].imag();
  }
  if (!marks.empty() && voicing_track.size() > 0) {
    kelvo::KelvoVector<double> t(static_cast<int>(marks.size()), 0.0);
    for (int i = 0; i < t.size(); ++i) t[i] = marks[static_cast<std::size_t>(i)].real();
    const kelvo::KelvoVector<double> v = evalbp_v(bp, t);
    for (int i = 0; i < t.size(); ++i) {
      // The flag depends on the track alone, not on whether the mark came from a voiced zone; a
      // value equal to the threshold gives 0.
      marks[static_cast<std::size_t>(i)] = cplx<double>(t[i], v[i] > voice_threshold ? 1.0 : 0.0);
    }
  } else {
    for (cplx<double>& mark : marks) mark = cplx<double>(mark.real(), 0.0);
  }

  for (int r = 0; r < transient_zones.nrows(); ++r) {
    const double tb = transient_zones(r, 0);
    const double te = transient_zones(r, 1);
    bool any = false;
    for (cplx<double>& mark : marks) {
      if (tb <= mark.real() && mark.real() <= te) {
        mark = cplx<double>(mark.real(), 2.0);
        any = true;
      }
    }
    // A transient zone always ends up with a mark: one from 0.40 to 0.42 that holds none gets
    // 0.41. It goes at the end of the list, hence the second sort.
    if (!any) marks.push_back(cplx<double>((tb + te) * 0.5, 2.0));
  }
  sort_by_time(marks);
  kelvo::KelvoVector<cplx<double>> result(static_cast<int>(marks.size()), cplx<double>());
  for (int i = 0; i < result.size(); ++i) result[i] = marks[static_cast<std::size_t>(i)];
  return result;
}

int fcol_markpositioning(kelvo::KelvoVector<cplx<double>> const& in,
                         kelvo::KelvoVector<cplx<double>>& out) {
  if (in.iscol() || in.size() <= 1) {
    out = in;
    return 0;
  }
  kelvo::KelvoVector<cplx<double>> column(in.size(), cplx<double>(), true);
  // A conjugate transpose, so the imaginary part changes sign; the lists appended above carry 0
  // there, and their flags are set later.
  for (int i = 0; i < in.size(); ++i) column[i] = cplx<double>(in[i].real(), -in[i].imag());
  out = column;
  return 1;
}
