// The checks and defaults applied to the options record right after parsing, and the run
// settings they derive: verbosity, epoch method, maximum voiced cut-off and the request flags.
#ifndef EPOCHSCAN_RUN_SETTINGS_H
#define EPOCHSCAN_RUN_SETTINGS_H

#include <string>

#include "epochscan/cmdline1_macosx.h"

namespace epochscan {

enum class EpochMethod { realloc, frob, ener };

// Which steps are computed (a set flag) rather than read back; the reuse rule may set more.
struct RequestFlags {
  bool f0 = false;
  bool epochs = false;
  bool voicing = false;
  bool transients = false;
  bool vu_zones = false;
  bool tr_zones = false;
  bool marks = false;
  bool pso = false;
};

struct RunSettings {
  bool verbose = false;
  EpochMethod method = EpochMethod::ener;
  int frob_order = -1;    // order handed to frob; -1 lets frob choose
  double fcmax = 6000.0;  // -1 means half the sampling rate (--forcefc)
  RequestFlags request;
  std::string f0_file_path;  // where the -I file was found
};

// The SFDIR value as the run reads it: set or not, and its text.
struct SfDir {
  bool set = false;
  std::string value;
};
SfDir read_sfdir();

// Runs the checks in order, writes the defaults into `args` and returns the settings. A failed
// check prints its message on the standard output and ends the process with status 1.
RunSettings check_options(gengetopt_args_info& args, const SfDir& sfdir);

// Where the -I file is, or the empty text when no candidate is an SDIF file. A name starting with
// "/" or "." is tried as typed; another name under SFDIR (only when SFDIR is set) and under ".".
// A FIFO or a device is taken unread: it can be read only once.
std::string find_f0_file(const std::string& name, const SfDir& sfdir);

// True when -I and --force are both in force (reading lines then say "Force reading").
inline bool force_reading(const gengetopt_args_info& args) {
  return args.f0_file_given && args.force_given;
}

}  // namespace epochscan

#endif  // EPOCHSCAN_RUN_SETTINGS_H
