#include "epochscan/run_settings.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "epochscan/process_end.h"
#include "sdif/c_functions.h"

namespace epochscan {

namespace {

[[noreturn]] void refuse(const char* message) {
  std::cout << message << std::endl;
  end_process(1);
}

constexpr double kLowestFmin = 1.0;

// True when `text` is an optional sign and decimal digits, after optional leading blanks.
bool whole_number(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

SfDir read_sfdir() {
  SfDir dir;
  if (const char* value = std::getenv("SFDIR")) {
    dir.set = true;
    dir.value = value;
  }
  return dir;
}

namespace {

// True when `path` is an SDIF file, or a FIFO or a device: such a file gives its bytes only once,
// so it is not opened here; the f0 step checks the copy it reads.
bool f0_candidate(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return true;
  }
  return SdifCheckFileFormat(path.c_str()) != 0;
}

}  // namespace

std::string find_f0_file(const std::string& name, const SfDir& sfdir) {
  const bool absolute = !name.empty() && name[0] == '/';
  const bool dotted = !name.empty() && name[0] == '.';
  if (absolute || dotted) {
    if (f0_candidate(name)) return name;
    return std::string();
  }
  if (sfdir.set) {
    const std::string candidate = sfdir.value + "/" + name;
    if (f0_candidate(candidate)) return candidate;
  }
  const std::string local = "./" + name;
  if (f0_candidate(local)) return local;
  return std::string();
}

RunSettings check_options(gengetopt_args_info& args, const SfDir& sfdir) {
  RunSettings settings;
  if (args.verbose_given) {
    std::cout << "\n *********** Epoch Scan ************* \n" << std::endl;
    settings.verbose = true;
  }
  if (args.f0_given && args.f0_file_given) {
    refuse("\n *** Conflict! Must choose between calculating f0 or using an external file ***\n");
  }
  if (args.force_given && !args.f0_file_given) {
    std::cout << "\n *** Warning : --force flag useless ***\n" << std::endl;
    args.force_given = 0;
  }
  if (args.method_epocs_given && args.method_epocs_arg != "realloc" &&
      args.method_epocs_arg != "frob" && args.method_epocs_arg != "ener") {
    const std::string text = "\n *** Method error! ***\n -> --method-epocs (-e) is " +
                             args.method_epocs_arg + ": the methods are realloc, frob and ener\n";
    refuse(text.c_str());
  }
  if (args.orderLPC_given && !(args.orderLPC_arg > 0))
    refuse("\n *** LPC order must be > 0! ***\n");
  // The order is read as a whole number: a text with more after its digits ("2.5") is refused
  // rather than cut to the number it starts with.
  if (args.orderLPC_given && !whole_number(args.orderLPC_orig)) {
    const std::string text = "\n *** LPC order error. --orderLPC (-o) is " + args.orderLPC_orig +
                             ": the order is a whole number > 0.\n";
    refuse(text.c_str());
  }
  if (args.voice_threshold_given &&
      !(args.voice_threshold_arg > 0 && args.voice_threshold_arg < 1)) {
    refuse("\n *** Voice treshold error. Must be betwen ]0,1[.\n");
  }
  if (args.trans_threshold_given &&
      !(args.trans_threshold_arg > 0 && args.trans_threshold_arg < 1)) {
    refuse("\n *** Transitoires treshold error. Must be betwen ]0,1[.\n");
  }
  // Written so that a value that is no number (nan) fails them too; an infinite alpha, beta or
  // gamma places no mark.
  if (args.alpha_given && !(args.alpha_arg > 2 && std::isfinite(args.alpha_arg)))
    refuse("\n *** Alpha must be > 2. \n");
  if (args.beta_given && !(args.beta_arg > 0 && std::isfinite(args.beta_arg)))
    refuse("\n *** Beta must be > 0. \n");
  if (args.gamma_given && !(args.gamma_arg > 0 && std::isfinite(args.gamma_arg)))
    refuse("\n *** Gamma must be > 0. \n");
  // The f0 range is handed to hv7 and bounds its search: a minimum of 0 or one at or above the
  // maximum describes no range (and 4 x sr / fmin would divide by zero).
  const double fmin = args.fmin_given ? args.fmin_arg : 50.0;
  const double fmax = args.fmax_given ? args.fmax_arg : 1000.0;
  if (!(fmin > 0) || !(fmin < fmax) || !std::isfinite(fmax)) {
    refuse("\n *** f0 range error. Must have 0 < fmin < fmax.\n");
  }
  // hv7 is given the range with two decimals and an analysis window of 4 periods of fmin: below
  // 1 Hz the range it receives is not the one asked for, or its window is beyond its sizes.
  if (fmin < kLowestFmin) {
    const std::string text =
        "\n *** f0 range error. Must have 0 < fmin < fmax.\n -> --fmin (-f) is " + args.fmin_orig +
        ": the lowest fmin is 1 Hz\n";
    refuse(text.c_str());
  }
  if (!args.f0_given && !args.f0_file_given && !args.epocs_given && !args.v_u_tr_given &&
      !args.voice_given && !args.trans_given && !args.threshold_given &&
      !args.mark_positionning_given && !args.PSO_file_given) {
    refuse(
        "\n *** Must give at least one flag for the different step of the analyse ('-O', '-E', "
        "'-U' ('--voice' , '--thres'), '-T', '-M', '-S') or parameters.\n");
  }

  // Defaults.
  if (!args.fmin_given) args.fmin_arg = 50.0;
  if (!args.fmax_given) args.fmax_arg = 1000.0;
  if (!args.method_epocs_given) {
    args.method_epocs_arg = args.orderLPC_given ? "frob" : "ener";
  }
  if (args.method_epocs_arg == "frob") {
    settings.method = EpochMethod::frob;
    settings.frob_order = args.orderLPC_given ? args.orderLPC_arg : -1;
    if (!args.orderLPC_given) args.orderLPC_arg = 10;
  } else if (args.method_epocs_arg == "realloc") {
    settings.method = EpochMethod::realloc;
  } else {
    settings.method = EpochMethod::ener;
  }
  if (!args.voice_threshold_given) args.voice_threshold_arg = 0.6;
  if (!args.trans_threshold_given) args.trans_threshold_arg = 0.2;
  if (!args.alpha_given) args.alpha_arg = 4.0;
  if (!args.beta_given) args.beta_arg = 0.05;
  if (!args.gamma_given) args.gamma_arg = args.beta_given ? 100 * args.beta_arg : 5.0;
  settings.fcmax = args.forcefc_given ? -1.0 : 6000.0;

  RequestFlags& r = settings.request;
  r.f0 = args.f0_given != 0;
  r.epochs = args.epocs_given != 0;
  const bool u = args.v_u_tr_given, voice = args.voice_given, trans = args.trans_given;
  r.voicing = (u && !voice && !trans) || (voice && !u && !trans);
  r.transients = (u && !voice && !trans) || (trans && !u && !voice);
  r.vu_zones = r.tr_zones = args.threshold_given != 0;
  r.marks = args.mark_positionning_given != 0;
  r.pso = args.PSO_file_given != 0;

  if (args.f0_file_given) {
    settings.f0_file_path = find_f0_file(args.f0_file_arg, sfdir);
    if (settings.f0_file_path.empty()) {
      std::cout << "\n *** Error *** \n -> file : " << args.f0_file_arg
                << " doesn't exist or is not a sdif file. \n *** Exiting from the program\n "
                << std::endl;
      end_process(1);
    }
  }
  return settings;
}

}  // namespace epochscan
