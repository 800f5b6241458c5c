// The voicing and transient step: voicing coefficients and cut-off frequencies per frame, and
// the transient curve; each computed and written, or read back.
#include <iostream>
#include <locale>
#include <sstream>

#include "epochscan/analyserealloc.h"
#include "epochscan/analysevoise.h"
#include "epochscan/readers.h"
#include "epochscan/reuse.h"
#include "epochscan/run.h"

namespace epochscan {

namespace {

kelvo::KelvoVector<double> column(const kelvo::KelvoMatrix<double>& m, int c) {
  kelvo::KelvoVector<double> v(m.nrows(), 0.0);
  for (int i = 0; i < m.nrows(); ++i) v[i] = m(i, c);
  return v;
}

}  // namespace

void Run::step_voicing() {
  const bool verbose = settings.verbose;
  RequestFlags& r = settings.request;
  // The forced cut-off changes the voicing analysis, so the voicing files compare it too.
  StepKeys keys;
  keys.force_fcmax = true;
  if (!r.voicing &&
      !reuse_step(entity, {paths.vun, paths.vuf}, {paths.vun, paths.vuf}, args, keys)) {
    r.voicing = true;
  }
  if (verbose) {
    std::cout << "\nCalculating voiced/unvoiced." << std::endl;
    if (args.forcefc_given) {
      std::cout << " -> force cut off frequency to (Sampling Rate / 2)" << std::endl;
    }
  }
  if (r.voicing) {
    double fcmax = settings.fcmax;
    if (fcmax < 0) {
      fcmax = 0.5 * sr;
    } else if (0.5 * sr < fcmax) {
      fcmax = 0.5 * sr;
    }
    analysevoise(signal, sr, f0, voicing, cutoff, fcmax);
    if (datatosdif(column(voicing, 0), column(voicing, 1), sig("1VUV"), sig("1VUN"), out(paths.vun),
                   args) != 0) {
      finish(1);
    }
    if (datatosdif(column(cutoff, 0), column(cutoff, 1), sig("1VUV"), sig("1VUF"), out(paths.vuf),
                   args) != 0) {
      finish(1);
    }
    if (verbose) {
      std::cout << " Writing : " << paths.vun << std::endl;
      std::cout << " Writing : " << paths.vuf << "\n" << std::endl;
    }
    if (!r.transients && !r.vu_zones && !r.tr_zones && !r.marks && !r.pso) finish(0);
  } else {
    if (verbose) {
      if (force_reading(args)) {
        std::cout << " Force reading : " << paths.vun << " to extract data...\n" << std::endl;
      } else {
        std::cout << " Reading : " << paths.vun << " to extract data..." << std::endl;
      }
    }
    // A voicing coefficient is a share of the band energy (about 1 at most); a cut-off
    // frequency lies below half the sampling rate.
    if (steptomatrix(paths.vun, voicing, ":1VUV/1VUN",
                     step_check("the voicing coefficient", 0.0, 1.5)) != 0) {
      cannot_open(paths.vun);
    }
    if (verbose) std::cout << reading_prefix() << paths.vuf << " to extract data...\n" << std::endl;
    if (steptomatrix(paths.vuf, cutoff, ":1VUV/1VUF",
                     step_check("the cut-off frequency", 0.0, 0.5 * sr)) != 0) {
      cannot_open(paths.vuf);
    }
  }
  if (voicing.nrows() == 0) {
    // Each voicing frame spans five periods of the f0 inside the sound: a sound shorter than
    // that around every frame of the f0 track has none.
    std::ostringstream reason;
    reason.imbue(std::locale::classic());
    // The window of the track's lowest f0, which the sound may well hold: then the frames of an
    // external f0 file stand too near the sound's ends (a frame or two at its start). A track of
    // the sound's own has frames at its ends only when the sound is that short.
    double lowest = 0.0;
    for (int i = 0; i < f0.nrows(); ++i) {
      if (f0(i, 1) > 0 && (lowest == 0.0 || f0(i, 1) < lowest)) lowest = f0(i, 1);
    }
    const double window = lowest > 0 ? 5.0 / lowest : 0.0;
    if (r.voicing && args.f0_file_given && f0.nrows() > 0 && lowest > 0 &&
        window * sr < signal.size()) {
      reason << "the voicing analysis of " << input_path << " found no frame: each frame of the "
             << "f0 track takes a window of five of its periods that lies inside the sound, and "
             << "the track of the f0 file " << args.f0_file_arg << " (-I) holds " << f0.nrows()
             << (f0.nrows() == 1 ? " frame" : " frames") << ", from " << f0(0, 0) << " s to "
             << f0(f0.nrows() - 1, 0) << " s, none half a window (" << window / 2
             << " s) inside the sound's ends: give an f0 track over the sound";
    } else if (r.voicing) {
      reason << "the voicing analysis of " << input_path << " found no frame: the sound ("
             << signal.size() << " samples, " << signal.size() / sr
             << " s) is shorter than one voicing window, five periods of its f0 around a frame "
                "of the f0 track";
    } else {
      reason << "the voicing file " << paths.vun << " holds no frame";
    }
    fail(error_text(reason.str()));
  }
  if (cutoff.nrows() == 0) {
    fail(error_text("the voicing file " + paths.vuf + " holds no cut-off frequency"));
  }
}

void Run::step_transients() {
  const bool verbose = settings.verbose;
  RequestFlags& r = settings.request;
  if (!r.transients && !reuse_step(entity, {paths.ecl}, {paths.ecl}, args, StepKeys{})) {
    r.transients = true;
  }
  if (verbose) std::cout << "\nCalculating transitoires." << std::endl;
  if (r.transients) {
    kelvo::KelvoVector<double> concentration;
    double base = 0.0, window_concentration = 0.0;
    analyserealloc(signal, sr, f0, 1, transients, concentration, base, window_concentration);
    if (datato1EPC(transients, sig("1ECL"), out(paths.ecl), args) != 0) finish(1);
    if (verbose) std::cout << " Writing : " << paths.ecl << "\n" << std::endl;
    if (!r.vu_zones && !r.tr_zones && !r.marks && !r.pso) finish(0);
  } else {
    if (verbose) std::cout << reading_prefix() << paths.ecl << " to extract data...\n" << std::endl;
    if (EPCtovector(paths.ecl, transients, ":1EPC/1ECL") != 0) cannot_open(paths.ecl);
  }
  if (transients.size() == 0) {
    fail(error_text(r.transients ? "the transient curve of " + input_path + " is empty"
                                 : "the transient file " + paths.ecl + " holds no value"));
  }
}

}  // namespace epochscan
