#include "epochscan/run_settings.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "epochscan/process_end.h"
#include "sdif/c_functions.h"

namespace epochscan {

namespace {

[[noreturn]] void refuse(const std::string& what) {
  report(error_text(what));
  end_process(1);
}

// The refusal of an option's value, named as it was given.
[[noreturn]] void refuse_value(const std::string& option, const std::string& given,
                               const std::string& rule) {
  refuse(option + " is " + given + ": " + rule);
}

constexpr double kLowestFmin = 1.0;
// The mark placement weighs the measured mark times by beta (inner marks) and gamma (the first
// and last of a zone) against the periods: weights beyond these pin the marks to the measured
// times as closely as doubles tell, and far beyond them the weighted times overflow (marks at
// infinite times, written without end). The default gamma, 100 beta, stays within its bound.
constexpr double kLargestBeta = 1e6;
constexpr double kLargestGamma = 1e8;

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

// True when `text` is one number written whole: optional leading blanks, an optional sign and
// a number with nothing after it ("0,6", "4x" and "1e" are none). What it stands for (nan,
// inf, a value out of range) is judged by the option's own test.
bool whole_real(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return false;
  double value = 0.0;
  const char* first = text.c_str() + i;
  const char* last = text.c_str() + text.size();
  const auto result = std::from_chars(first, last, value);
  return result.ptr == last &&
         (result.ec == std::errc() || result.ec == std::errc::result_out_of_range);
}

// Refuses the text of a numeric option that is not one number written whole.
void check_whole(int given, const std::string& option, const std::string& text) {
  if (given && !whole_real(text)) {
    refuse_value(option, text,
                 "the value is one number written whole, with a point for decimals and nothing "
                 "after it");
  }
}

// True when the whole number `text` holds lies in the range of an int.
bool fits_int(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i != std::string::npos && text[i] == '+') ++i;
  long long value = 0;
  const char* first = text.c_str() + (i == std::string::npos ? text.size() : i);
  const char* last = text.c_str() + text.size();
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() && value >= INT_MIN && value <= INT_MAX;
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
    refuse("-O (--f0) and -I (--f0-file " + args.f0_file_arg +
           ") are given together: the f0 is either computed or read from a file");
  }
  if (args.force_given && !args.f0_file_given) {
    report_warning("--force acts only with an external f0 file (-I): it is ignored");
    args.force_given = 0;
  }
  // Each number is read whole or refused, never as the number its text begins with.
  check_whole(args.fmin_given, "--fmin (-f)", args.fmin_orig);
  check_whole(args.fmax_given, "--fmax (-F)", args.fmax_orig);
  check_whole(args.voice_threshold_given, "--voice-threshold (-v)", args.voice_threshold_orig);
  check_whole(args.trans_threshold_given, "--trans-threshold (-t)", args.trans_threshold_orig);
  check_whole(args.alpha_given, "--alpha (-a)", args.alpha_orig);
  check_whole(args.beta_given, "--beta (-b)", args.beta_orig);
  check_whole(args.gamma_given, "--gamma (-g)", args.gamma_orig);
  if (args.method_epocs_given && args.method_epocs_arg != "realloc" &&
      args.method_epocs_arg != "frob" && args.method_epocs_arg != "ener") {
    refuse_value("--method-epocs (-e)", args.method_epocs_arg,
                 "the methods are realloc, frob and ener");
  }
  // The order is read as a whole number in the range of the record: a text with more after its
  // digits ("2.5") is refused rather than cut to the number it starts with, and one beyond the
  // range rather than taken as its largest value.
  if (args.orderLPC_given && !(whole_number(args.orderLPC_orig) && args.orderLPC_arg > 0 &&
                               fits_int(args.orderLPC_orig))) {
    refuse_value("--orderLPC (-o)", args.orderLPC_orig,
                 "the LPC order is a whole number from 1 to " + std::to_string(INT_MAX));
  }
  if (args.voice_threshold_given &&
      !(args.voice_threshold_arg > 0 && args.voice_threshold_arg < 1)) {
    refuse_value("--voice-threshold (-v)", args.voice_threshold_orig,
                 "the threshold lies between 0 and 1, both excluded");
  }
  if (args.trans_threshold_given &&
      !(args.trans_threshold_arg > 0 && args.trans_threshold_arg < 1)) {
    refuse_value("--trans-threshold (-t)", args.trans_threshold_orig,
                 "the threshold lies between 0 and 1, both excluded");
  }
  // Written so that a value that is no number (nan) fails them too; an infinite alpha, beta or
  // gamma places no mark.
  if (args.alpha_given && !(args.alpha_arg > 2 && std::isfinite(args.alpha_arg))) {
    refuse_value("--alpha (-a)", args.alpha_orig, "alpha is a finite number above 2");
  }
  if (args.beta_given && !(args.beta_arg > 0 && args.beta_arg <= kLargestBeta)) {
    refuse_value("--beta (-b)", args.beta_orig, "beta is a number above 0 and at most 1e6");
  }
  if (args.gamma_given && !(args.gamma_arg > 0 && args.gamma_arg <= kLargestGamma)) {
    refuse_value("--gamma (-g)", args.gamma_orig, "gamma is a number above 0 and at most 1e8");
  }
  // The f0 range is handed to hv7 and bounds its search: a minimum of 0 or one at or above the
  // maximum describes no range (and 4 x sr / fmin would divide by zero). hv7 is given the range
  // with two decimals and an analysis window of 4 periods of fmin: below 1 Hz the range it
  // receives is not the one asked for, or its window is beyond its sizes.
  const double fmin = args.fmin_given ? args.fmin_arg : 50.0;
  const double fmax = args.fmax_given ? args.fmax_arg : 1000.0;
  const std::string fmin_text = args.fmin_given ? args.fmin_orig : "50 (the default)";
  const std::string fmax_text = args.fmax_given ? args.fmax_orig : "1000 (the default)";
  if (!(fmin >= kLowestFmin) || !std::isfinite(fmin)) {
    refuse_value("--fmin (-f)", fmin_text, "the lowest f0 searched is a number of Hz from 1");
  }
  if (!(fmin < fmax) || !std::isfinite(fmax)) {
    refuse("--fmin (-f) is " + fmin_text + " and --fmax (-F) is " + fmax_text +
           ": the highest f0 searched lies above the lowest");
  }
  if (!args.f0_given && !args.f0_file_given && !args.epocs_given && !args.v_u_tr_given &&
      !args.voice_given && !args.trans_given && !args.threshold_given &&
      !args.mark_positionning_given && !args.PSO_file_given) {
    refuse(
        "no step is asked for: give at least one of -O (or -I), -E, -U (or --voice, --trans), "
        "-T, -M and -S; the other options only set the steps' parameters");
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
      refuse("the f0 file " + args.f0_file_arg + " (-I) doesn't exist or is not an SDIF file");
    }
  }
  return settings;
}

}  // namespace epochscan
