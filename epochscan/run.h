// One run of epochscan: the values the driver holds from start to end, and the steps that fill
// them in their fixed order (f0, epochs, voicing and transients, zones, marks, 1PSO).
#ifndef EPOCHSCAN_RUN_H
#define EPOCHSCAN_RUN_H

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "epochscan/cmdline1_macosx.h"
#include "epochscan/readers.h"
#include "epochscan/report.h"
#include "epochscan/run_settings.h"
#include "epochscan/writers.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_matrix.h"
#include "platform/held_names.h"
#include "platform/output_file.h"
#include "sdif/entity.h"

namespace epochscan {

// The parts of the input name.
struct InputName {
  std::string directory;  // up to and including the last "/", or empty
  std::string file;       // after the last "/"
  std::string base;       // the file part without its last "." and extension
  bool has_extension = false;
};
InputName split_input(const std::string& name);

// The candidate under which the input was found and the prefix it put before the name.
struct FoundInput {
  bool found = false;
  std::string path;
  std::string prefix;
};
// Tries the name as typed (when it starts with "/" or "."), under SFDIR (when set) and under "./"
// (when it does not start with "/"); the first candidate that opens for reading is taken.
FoundInput find_input(const std::string& name, const SfDir& sfdir);

// The step file paths of a PSO directory.
struct StepPaths {
  std::string f0, ecs, ecl, voi, uvi, tra, vuf, vun, vut, mrk, pso;
};
StepPaths step_paths(const std::string& pso_dir, const std::string& base);

// Every file a run may give its name in its PSO directory: the step files and the history file.
std::vector<std::string> output_files(const StepPaths& paths, const std::string& pso_dir);

// The hv7 invocation that analyses the sound `input_path` into the file `output`.
Hv7Command hv7_command(const std::string& input_path, const std::string& output, double fmin,
                       double fmax, double sr);

// The value of a break-point matrix at time `t` (first value before the first time, last value
// after the last one, linear in between); 0 for a matrix without rows or a time that is not a
// number.
double breakpoint_value(const kelvo::KelvoMatrix<double>& bp, double t);
// The same value found by halving, when `ascending` says the times never go back
// (times_ascend): a long track is read at every mark without a scan of all its rows.
double breakpoint_value(const kelvo::KelvoMatrix<double>& bp, double t, bool ascending);
bool times_ascend(const kelvo::KelvoMatrix<double>& bp);

struct Run {
  Run() = default;
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  gengetopt_args_info args;
  RunSettings settings;
  std::string start_time;
  std::string command;
  bool pso_known = false;
  std::string pso_dir;
  std::string input_path;
  bool input_regular = true;  // false for a FIFO or a device, which is read once
  StepPaths paths;
  kelvo::KelvoVector<double> signal;
  int channels = 1;  // of the input file; signal holds their mix
  double sr = 0.0;
  double duration = 0.0;
  Dorsa::SDIFEntity entity;

  kelvo::KelvoMatrix<double> f0;
  double median_f0 = 0.0;
  kelvo::KelvoVector<double> epochs;
  kelvo::KelvoMatrix<double> voicing;
  kelvo::KelvoMatrix<double> cutoff;
  kelvo::KelvoVector<double> transients;
  kelvo::KelvoMatrix<double> voiced_zones;
  kelvo::KelvoMatrix<double> unvoiced_zones;
  kelvo::KelvoMatrix<double> transient_zones;
  kelvo::KelvoVector<double> mark_times;
  kelvo::KelvoVector<double> mark_flags;

  // Makes the PSO directory (through psola_create_dir.sh) and holds it for the run: runs at once
  // on one directory write in it one after the other, a later one waiting for the earlier, with
  // a notice, before it does any work. Then notes what the directory holds.
  void hold_pso_dir();
  int pso_lock = -1;  // the held directory, open; -1 until then

  // What the PSO directory held when the run came to hold it: whether it existed, and which of
  // the run's output files did. A failed run removes the others and the directory it created.
  bool outputs_noted = false;
  bool pso_dir_existed = false;
  std::set<std::string> outputs_before;
  // What a failed run would remove (its fresh names, the output files and the directory it
  // made), held so that a second signal, which ends the process at once, removes them too.
  std::vector<std::unique_ptr<platform::HeldName>> held;
  void note_outputs();
  void remove_created_outputs();

  // A step file is written under a fresh name of its own beside its final name, and takes the
  // final name only when the run succeeds, so that a failed or interrupted run leaves the file
  // an earlier run wrote as it was.
  std::vector<std::unique_ptr<platform::OutputFile>> staged;
  // The fresh name the output `final_path` is written under (the same for every call).
  std::string out(const std::string& final_path);
  // Gives every staged file its final name; false with `error` set when one cannot take it.
  bool commit_outputs(std::string& error);

  // Appends the history record (after the verbose line).
  void history();
  // Writes the history record and ends the process with `status`.
  [[noreturn]] void finish(int status);
  // Prints a message and a line end on the standard output, then finishes with status 1.
  [[noreturn]] void fail(const std::string& message);
  // The "cannot open" failure of a step file that could not be read.
  [[noreturn]] void cannot_open(const std::string& path);
  // " Force reading : " or " Reading : ".
  const char* reading_prefix() const;
  // The check of a step file's points read back: `what` from `lowest` to `highest` (whole
  // numbers with `whole`), the frames within the sound, their times increasing (or repeating,
  // without `strict`).
  StepFileCheck step_check(const char* what, double lowest, double highest, bool whole = false,
                           bool strict = true) const;

  void step_f0();
  // A warning when --fmin lies below the lowest f0 of a voice or an instrument.
  void warn_low_fmin() const;
  // A notice when the external f0 file ends well before the sound, whose last f0 is then held.
  void note_early_f0_end() const;
  void step_epochs();
  void step_voicing();
  void step_transients();
  void step_zones();
  // True when the marks are handed on to the 1PSO step; false when the run ends normally.
  bool step_marks();
  void step_pso();
};

// The whole program: returns the exit status. Every end of the run comes back here.
int epochscan_main(int argc, char** argv);

}  // namespace epochscan

#endif  // EPOCHSCAN_RUN_H
