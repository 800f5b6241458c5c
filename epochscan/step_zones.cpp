// The zone steps: voiced and unvoiced zones from the voicing coefficients, transient zones from
// the transient curve; each computed and written, or read back.
#include <iostream>

#include "epochscan/fthreshold.h"
#include "epochscan/readers.h"
#include "epochscan/reuse.h"
#include "epochscan/run.h"
#include "epochscan/tooclose.h"
#include "sdif/c_functions.h"

namespace epochscan {

namespace {

using kelvo::kelvo_cplx_class::cplx;

// Row k of the zone matrix is (times[2k], times[2k + 1]).
kelvo::KelvoMatrix<double> zone_matrix(const std::vector<double>& times) {
  // The division drops an unpaired last time, so callers close the list first: {0.1, 0.4, 0.9}
  // would give the one row (0.1, 0.4).
  const int rows = static_cast<int>(times.size() / 2);
  kelvo::KelvoMatrix<double> zones(rows, 2, 0.0);
  for (int k = 0; k < rows; ++k) {
    zones(k, 0) = times[static_cast<std::size_t>(2 * k)];
    zones(k, 1) = times[static_cast<std::size_t>(2 * k + 1)];
  }
  return zones;
}

}  // namespace

// Turns the two curves into zones in seconds. The signal, the voicing matrix, the transient curve,
// the epoch curve and the duration must be filled before the call; the voiced, unvoiced and
// transient zone matrices are set when it returns.
void Run::step_zones() {
  const bool verbose = settings.verbose;
  // A reference: a flag raised here stays raised in the settings for the steps that follow.
  RequestFlags& r = settings.request;
  const int n_samples = signal.size();
  const double theta_v = args.voice_threshold_arg;
  const double theta_t = args.trans_threshold_arg;

  StepKeys voiced_keys;
  voiced_keys.force_fcmax = true;
  voiced_keys.voice_threshold = true;
  voiced_keys.segment_type = "Voiced";
  StepKeys unvoiced_keys = voiced_keys;
  unvoiced_keys.segment_type = "Unvoiced";
  // The two files stand or fall together: the unvoiced zones are what the voiced ones leave over,
  // so if either file fails a check both are computed and written again.
  if (!r.vu_zones) {
    const bool reusable = SdifCheckFileFormat(paths.voi.c_str()) &&
                          SdifCheckFileFormat(paths.uvi.c_str()) &&
                          file_matches(entity, paths.voi, args, voiced_keys) &&
                          file_matches(entity, paths.uvi, args, unvoiced_keys);
    if (!reusable) r.vu_zones = true;
  }
  if (verbose) {
    std::cout << "\nCalculating voiced/unvoiced zones with the threshold : " << theta_v
              << std::endl;
  }
  if (r.vu_zones) {
    kelvo::KelvoVector<cplx<double>> track(voicing.nrows(), cplx<double>());
    for (int i = 0; i < voicing.nrows(); ++i) {
      // The real part is a position in samples and the imaginary part the coefficient. At 8000 Hz
      // a frame at 0.5 s gets position 3999, and one at time 0 gets -1.
      track[i] = cplx<double>(voicing(i, 0) * sr - 1, voicing(i, 1));
    }
    kelvo::KelvoVector<double> b = fthreshold(track, theta_v, 2, 1);
    // An odd count means that the last zone is still open at the end of the track; it is closed
    // here so that tooclose gets whole begin and end pairs.
    if (b.size() % 2 != 0) b.push_back(n_samples - 1);
    kelvo::KelvoVector<double> kept;
    kelvo::KelvoVector<int> indices;
    // The distance is 20 ms in samples, 160 at 8000 Hz. The kept list may have another length than
    // b, which is why its parity is tested again below.
    tooclose(b, 0.02 * sr, kept, indices);
    std::vector<double> t;
    for (int i = 0; i < kept.size(); ++i) t.push_back(kept[i] / sr);
    // A track without a crossing is one zone: voiced over the whole sound when it holds a voiced
    // frame, and otherwise (silence, or no frame at all) no voiced zone and one unvoiced zone.
    bool any_voiced = false;
    // The test is against 0, not theta_v: a track that stays under the threshold but has one
    // coefficient above 0 still becomes a single voiced zone.
    for (int i = 0; i < voicing.nrows(); ++i) {
      if (voicing(i, 1) > 0) any_voiced = true;
    }
    if (t.empty() && any_voiced) {
      t.push_back(0.0);
      // This end comes from the length of the epoch curve, not of the signal, so the curve must
      // not be empty here.
      t.push_back((epochs.size() - 1) / sr);
    }
    // An unclosed last zone ends at the last sample, as before the filter.
    if (t.size() % 2 != 0) t.push_back((n_samples - 1) / sr);
    // From here on m is even, and t[m - 1] is the end of the last voiced zone.
    const std::size_t m = t.size();
    voiced_zones = zone_matrix(t);
    std::vector<double> u;
    if (m == 0) {
      u = {0.0, duration};
      report_notice("no voiced sound in " + input_path +
                    ": no voiced zone, and every mark is unvoiced");
    } else {
      // The unvoiced zones are the gaps between the voiced ones. With t = {0.2, 0.5, 0.7, 0.9} and
      // a duration of 1.0, u becomes {0, 0.2, 0.5, 0.7, 0.9, 1.0}, three zones. A voiced zone that
      // starts at 0 or reaches the duration adds no empty zone at that side.
      if (t[0] > 0) {
        u.push_back(0.0);
        u.push_back(t[0]);
      }
      for (std::size_t j = 1; j + 1 < m; ++j) u.push_back(t[j]);
      if (duration > t[m - 1]) {
        u.push_back(t[m - 1]);
        u.push_back(duration);
      }
    }
    unvoiced_zones = zone_matrix(u);
    if (segmentto1MRK(voiced_zones, out(paths.voi), sig("1BEG"), sig("1END"), "Voiced", args) !=
        0) {
      finish(1);
    }
    if (verbose) std::cout << " Writing : " << paths.voi << std::endl;
    if (segmentto1MRK(unvoiced_zones, out(paths.uvi), sig("1BEG"), sig("1END"), "Unvoiced", args) !=
        0) {
      finish(1);
    }
    if (verbose) std::cout << " Writing : " << paths.uvi << "\n" << std::endl;
  } else {
    if (verbose) {
      std::cout << reading_prefix() << paths.voi << " to extract data..." << std::endl;
      std::cout << reading_prefix() << paths.uvi << " to extract data...\n" << std::endl;
    }
    // Reached only when both files passed the checks above, so a failure here means that the data
    // itself could not be read.
    if (MRKsegtomatrix(paths.voi, voiced_zones, "1MRK", "1BEG", "1END") != 0) {
      cannot_open(paths.voi);
    }
    if (MRKsegtomatrix(paths.uvi, unvoiced_zones, "1MRK", "1BEG", "1END") != 0) {
      cannot_open(paths.uvi);
    }
  }

  // These zones depend on the transient curve and theta_t, not on the voicing threshold, so
  // trans_threshold is the threshold set for comparison.
  StepKeys transient_keys;
  transient_keys.force_fcmax = true;
  transient_keys.trans_threshold = true;
  transient_keys.segment_type = "Transient";
  if (!r.tr_zones && !reuse_step(entity, {paths.tra}, {paths.tra}, args, transient_keys)) {
    r.tr_zones = true;
  }
  if (verbose) {
    std::cout << "\nCalculating transitoires zones with the threshold : " << theta_t << std::endl;
  }
  if (r.tr_zones) {
    kelvo::KelvoVector<cplx<double>> track(transients.size(), cplx<double>());
    // The index is itself the sample position, with no shift by one: index 4000 at 8000 Hz becomes
    // 0.5 s below.
    for (int k = 0; k < transients.size(); ++k) track[k] = cplx<double>(k, transients[k]);
    kelvo::KelvoVector<double> b = fthreshold(track, theta_t, 2, 0);
    if (b.size() % 2 != 0) {
      report_notice("the last transient zone of " + input_path +
                    " lasts to the end of the sound: it ends at its last sample");
      b.push_back(n_samples - 1);
    }
    // No least distance is applied to these boundaries, so brief transient zones stay. Without any
    // crossing the matrix has no row and the file is still written.
    std::vector<double> t;
    for (int i = 0; i < b.size(); ++i) t.push_back(b[i] / sr);
    transient_zones = zone_matrix(t);
    if (segmentto1MRK(transient_zones, out(paths.tra), sig("1BEG"), sig("1END"), "Transient",
                      args) != 0) {
      finish(1);
    }
    if (verbose) std::cout << " Writing : " << paths.tra << "\n" << std::endl;
    // Ends the run with status 0 when neither marks nor the PSO file were asked for; zones read
    // back do not end it here.
    if (!r.marks && !r.pso) finish(0);
  } else {
    if (verbose) std::cout << reading_prefix() << paths.tra << " to extract data...\n" << std::endl;
    if (MRKsegtomatrix(paths.tra, transient_zones, "1MRK", "1BEG", "1END") != 0) {
      cannot_open(paths.tra);
    }
  }
}

}  // namespace epochscan
