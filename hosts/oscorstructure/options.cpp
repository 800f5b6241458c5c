/*
 * Turns the arguments into an Options value in one left-to-right pass, or throws
 * std::invalid_argument, whose text main prints ahead of the usage text. The pass sorts each
 * argument into an input, a flag or an option that takes the next argument as its value; durations
 * go through parseDuration, which checks the range of what parseSeconds has read. What a run
 * requires is checked only after the pass, so options and inputs may come in any order.
 */
#include "hosts/oscorstructure/options.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace oscorstructure_host {

namespace {

// The refusal in parseDuration and the text of usage() spell 86400 out by hand, so a change here
// has to be made there too.
constexpr double kLongestSeconds = 86400.0;

// The whole text has to be one number. For "0,5" the reading stops at the comma with 0 read, and
// the end check refuses it; "-0.5" and "1e300" pass here and are left to the range check.
double parseSeconds(const std::string& option, const std::string& text) {
  double value = 0.0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto result = std::from_chars(begin, end, value);
  // "nan" and "inf" read as numbers but are none the analysis can use.
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    throw std::invalid_argument("invalid value '" + text + "' for " + option +
                                " (a number of seconds)");
  }
  return value;
}

// The engine takes windows and steps above 0 and at most a day; the refusal is said here in the
// command line's terms, with the option and the value given.
double parseDuration(const std::string& option, const std::string& what, const std::string& text) {
  const double value = parseSeconds(option, text);
  // 0 is refused, 86400 itself is accepted and 86401 is not.
  if (!(value > 0.0) || !(value <= kLongestSeconds)) {
    throw std::invalid_argument("invalid modeling " + what + ": " + option + " " + text +
                                " is outside the range above 0 to 86400 s");
  }
  return value;
}

}  // namespace

// The defaults are written out here, while parseOptions takes the real ones from
// getDefaultSettings: the two have to be kept in step.
std::string usage() {
  return "usage: oscorstructure [options] -o OUTPUT.sdif INPUT [INPUT ...]\n"
         "Writes the self-similarity matrix of a sound's modelling windows as an SDIF file.\n"
         "Several inputs are read as one mono signal (split files).\n"
         "  -o, --output PATH      the SDIF file to write (required)\n"
         "  -f, --features TYPE    timbre, harmo or mixed (default mixed)\n"
         "  -m, --modeling TYPE    mean, meanvar, fft or mph (default mean)\n"
         "  -w, --window SECONDS   modelling window length (default 1)\n"
         "  -s, --step SECONDS     distance between window times (default 0.5)\n"
         "                         Both are above 0 and at most 86400; the step gives at most\n"
         "                         16384 window times over the sound. With mph the window\n"
         "                         spans two frames or more: at least 0.034 s with timbre,\n"
         "                         0.067 s with harmo or mixed features.\n"
         "  -q, --quiet            no progress display (it is shown on a terminal only)\n"
         "  -h, --help             this text\n"
         "  -V, --version          the structure engine's version\n"
         "Sounds are read at sampling rates from 1000 to 768000 Hz; a sample that is not a\n"
         "finite number, or one beyond 1e12, is refused with its place. The output may not be\n"
         "an input; it appears only once complete (a device such as /dev/null is written to).\n"
         "Exit status: 0 done, 2 bad arguments, 3 canceled (Ctrl-C), 4 failed, 143 or 129 ended "
         "by\n"
         "SIGTERM or SIGHUP.\n";
}

// A repeated option replaces the earlier value, whereas inputs add up in the order given, the
// order in which run hands them to the engine.
Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  // Comes before the loop so that the command line overrides the engine's defaults and not the
  // reverse.
  oscorstructure::getDefaultSettings(options.features, options.modeling, options.window,
                                     options.step);
  bool onlyInputs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" even a name such as "-x.wav" is an input.
    if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyInputs = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      // The loop goes on, so a wrong argument after --help still throws.
      options.help = true;
      continue;
    }
    if (arg == "-V" || arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    // Moves i past the value, so the loop never takes it for an argument of its own. A leading
    // dash is accepted: "-s -0.5" reaches the range check, and "-o -q" names the output "-q".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument("missing value after " + arg);
      return args[++i];
    };
    if (arg == "-o" || arg == "--output") {
      options.output = value();
    } else if (arg == "-f" || arg == "--features") {
      const std::string& v = value();
      if (v == "timbre") {
        options.features = oscorstructure::timbre;
      } else if (v == "harmo") {
        options.features = oscorstructure::harmo;
      } else if (v == "mixed") {
        options.features = oscorstructure::mixed;
      } else {
        throw std::invalid_argument("invalid features '" + v + "' (timbre, harmo or mixed)");
      }
    } else if (arg == "-m" || arg == "--modeling") {
      const std::string& v = value();
      if (v == "mean") {
        options.modeling = oscorstructure::mean;
      } else if (v == "meanvar") {
        options.modeling = oscorstructure::meanvar;
      } else if (v == "fft") {
        options.modeling = oscorstructure::fft;
      } else if (v == "mph") {
        options.modeling = oscorstructure::mph;
      } else {
        throw std::invalid_argument("invalid modeling '" + v + "' (mean, meanvar, fft or mph)");
      }
    } else if (arg == "-w" || arg == "--window") {
      // arg stays bound to the option although value() advances i, so a refusal shows the spelling
      // typed, -w or --window.
      options.window = parseDuration(arg, "window", value());
    } else if (arg == "-s" || arg == "--step") {
      options.step = parseDuration(arg, "step", value());
    } else {
      // Joined forms such as "-qh" or "--step=1" end here too.
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  if (!options.help && !options.version) {
    if (options.output.empty()) throw std::invalid_argument("no output file (-o PATH)");
    // The matrix appears under its name only once complete, which the standard output cannot
    // give: "-" would otherwise be a file of that name.
    if (options.output == "-") {
      throw std::invalid_argument(
          "the output - is no file: the similarity matrix is written to an SDIF file (-o PATH), "
          "not to the standard output");
    }
    // run relies on this: it takes inputs.front() unchecked.
    if (options.inputs.empty()) throw std::invalid_argument("no input sound file");
  }
  return options;
}

}  // namespace oscorstructure_host
