// The mark step: pitch marks placed by markpositioning and written as the .1MRK and .1VUT files,
// or read back from the .1VUT file.
#include <iostream>

#include "epochscan/markpositioning.h"
#include "epochscan/readers.h"
#include "epochscan/reuse.h"
#include "epochscan/run.h"
#include "sdif/c_functions.h"

namespace epochscan {

// Returns true when mark_times and mark_flags are filled for the pso step, false when the files
// can be reused and pso was not requested. Computing needs the epochs, f0, voicing and zones of
// the earlier steps.
bool Run::step_marks() {
  using kelvo::kelvo_cplx_class::cplx;
  const bool verbose = settings.verbose;
  RequestFlags& r = settings.request;
  if (!r.marks) {
    StepKeys keys;
    keys.force_fcmax = true;
    keys.voice_threshold = true;
    keys.trans_threshold = true;
    keys.mark_parameters = true;
    // Both files must be SDIF before the .1MRK file is compared with the settings chosen in keys;
    // if one test fails, both files are written anew.
    const bool reusable = SdifCheckFileFormat(paths.mrk.c_str()) &&
                          SdifCheckFileFormat(paths.vut.c_str()) &&
                          file_matches(entity, paths.mrk, args, keys);
    if (!reusable) r.marks = true;
  }
  if (verbose) {
    std::cout << "\nMark positionning of the analyse." << std::endl;
    std::cout << " -> alpha : " << args.alpha_arg << std::endl;
    std::cout << " -> beta : " << args.beta_arg << std::endl;
    std::cout << " -> gamma : " << args.gamma_arg << std::endl;
  }
  if (r.marks) {
    kelvo::KelvoVector<cplx<double>> track(voicing.nrows(), cplx<double>());
    for (int i = 0; i < voicing.nrows(); ++i) {
      // Times become sample positions counted from 0 for a first sample at 1 / sr, as the epoch
      // step places its curve: 0.5 s at 16000 Hz gives 7999. The imaginary part carries the
      // voicing value.
      track[i] = cplx<double>(voicing(i, 0) * sr - 1, voicing(i, 1));
    }
    // One row per zone; markpositioning takes both matrices, and nothing here reads them
    // afterwards.
    kelvo::KelvoMatrix<double> voiced_extent(voiced_zones.nrows(), 2, 0.0);
    kelvo::KelvoMatrix<double> unvoiced_intervals(unvoiced_zones.nrows(), 2, 0.0);
    const kelvo::KelvoVector<cplx<double>> marks = markpositioning(
        epochs, sr, f0, voiced_zones, transient_zones, median_f0, args.alpha_arg, args.beta_arg,
        args.gamma_arg, track, args.voice_threshold_arg, voiced_extent, unvoiced_intervals);
    mark_times = kelvo::KelvoVector<double>(marks.size(), 0.0);
    mark_flags = kelvo::KelvoVector<double>(marks.size(), 0.0);
    for (int i = 0; i < marks.size(); ++i) {
      mark_times[i] = marks[i].real();
      mark_flags[i] = marks[i].imag();
    }
    // The .1MRK file holds the same 4 for each mark. The flags go only into the .1VUT file, which
    // is why the read-back below needs that file alone.
    const kelvo::KelvoVector<double> fours(marks.size(), 4.0);
    if (datatosdif(mark_times, fours, sig("1MRK"), sig("1PEM"), out(paths.mrk), args) != 0)
      finish(1);
    if (datatosdif(mark_times, mark_flags, sig("1VUV"), sig("1VUT"), out(paths.vut), args) != 0) {
      finish(1);
    }
    if (verbose) {
      std::cout << " Writing : " << paths.mrk << std::endl;
      std::cout << " Writing : " << paths.vut << "\n" << std::endl;
    }
    if (!r.pso) finish(0);
    return true;
  }
  // The files on disk already match and no step needs the marks in memory, so mark_times and
  // mark_flags are left as they are.
  if (!r.pso) return false;
  if (verbose) {
    std::cout << reading_prefix() << paths.mrk << " to extract data..." << std::endl;
    std::cout << reading_prefix() << paths.vut << " to extract data...\n" << std::endl;
  }
  kelvo::KelvoMatrix<double> marks;
  // A mark is voiced 1, unvoiced 0 or transient 2.
  if (steptomatrix(paths.vut, marks, ":1VUV/1VUT",
                   step_check("the mark flag", 0, 2, true, false)) != 0) {
    cannot_open(paths.vut);
  }
  if (marks.nrows() == 0) fail(error_text("the mark file " + paths.vut + " holds no mark"));
  mark_times = kelvo::KelvoVector<double>(marks.nrows(), 0.0);
  mark_flags = kelvo::KelvoVector<double>(marks.nrows(), 0.0);
  // Column 0 is the time and column 1 the flag, so both members end up laid out as after a
  // computation.
  for (int i = 0; i < marks.nrows(); ++i) {
    mark_times[i] = marks(i, 0);
    mark_flags[i] = marks(i, 1);
  }
  return true;
}

}  // namespace epochscan
