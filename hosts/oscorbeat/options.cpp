/*
 * Turns the argument list into an Options value in one pass from left to right, then checks the
 * values against each other. The engine's defaults are loaded first, so an argument overrides them
 * and a repeated option keeps its last value, while inputs add up in order. Wrong arguments leave
 * as std::invalid_argument, whose text main prints before the usage text and status 2. The number
 * helpers do no locale-dependent work, so a number is read and shown in the same form everywhere.
 */
#include "hosts/oscorbeat/options.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace oscorbeat_host {

namespace {

// The whole text must be one number: for "3.2s" the reading stops at the "s", short of the end,
// and the value is refused. A number too large for a double fails through result.ec. `what` only
// tells the user which kind of value was expected.
double parseNumber(const std::string& option, const std::string& text, const char* what) {
  double value = 0.0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto result = std::from_chars(begin, end, value);
  // "nan" and "inf" read as numbers but are none the analysis can use.
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    throw std::invalid_argument("invalid value '" + text + "' for " + option + " (" + what + ")");
  }
  return value;
}

}  // namespace

// With no precision given, to_chars writes the shortest form that reads back, at most 24
// characters for a double, so 32 are enough. It writes no terminating zero, hence the string ends
// at result.ptr. -1e13 becomes "-1e+13".
std::string numberText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The defaults 120 and 80 are written out here while parseOptions takes them from the engine, so a
// change there needs one here. The program test looks up "Exit status: " in this text and expects
// each status after it with a space on both sides.
std::string usage() {
  return "usage: oscorbeat [options] INPUT [INPUT ...]\n"
         "Prints the beats of a sound, one a line: time in seconds, a tab and the position of\n"
         "the beat in its bar (1 = downbeat), or the time only with --no-positions.\n"
         "A sound of several channels is analysed as the mean of its channels. Several inputs\n"
         "(split files: the channels of one sound, a file each) must have equal rates and\n"
         "lengths: they are mixed into one mono signal, the mean of all their channels, not\n"
         "joined one after the other.\n"
         "  -c, --constant-tempo     one tempo for the whole sound\n"
         "  -m, --meter METER        4/4, 12/8, 3/4 or free (default free). With a forced\n"
         "                           meter, or with -c, every bar holds the meter's beats and\n"
         "                           the positions cycle strictly; otherwise a bar may end a\n"
         "                           beat early.\n"
         "  -t, --tempo BPM          preferred tempo, above 0 (default 120)\n"
         "  -s, --sigma BPM          spread of the preferred tempo, 0 or more (default 80;\n"
         "                           0 is taken as 80)\n"
         "                           Tempi are chosen from 30 to 250 BPM (both excluded): a\n"
         "                           preferred tempo outside that range, or a spread too narrow\n"
         "                           to reach any tempo in it, draws the tempo to the nearest.\n"
         "                           Without -c, -t and -s steer the tempo from the second 8 s\n"
         "                           analysis window on (every 0.5 s): a sound shorter than\n"
         "                           about 8.5 s is tempo-tracked from its onsets alone.\n"
         "  -n, --no-positions       beat times only\n"
         "      --start SECONDS      analyse from this time, 0 or more (default 0)\n"
         "      --end SECONDS        analyse up to this time, 0 or more (default 0: the end)\n"
         "  -q, --quiet              no progress display (it is shown on a terminal only)\n"
         "  -h, --help               this text\n"
         "  -V, --version            the beat engine's version\n"
         "Sounds are read at sampling rates from 1000 to 768000 Hz; a sample that is not a\n"
         "finite number, or one beyond 1e12, is refused with its place. A sound with no beat\n"
         "to find (too short, or silent or constant throughout) prints none: a notice on\n"
         "standard error says why, and the status is 0.\n"
         "Exit status: 0 done, 2 bad arguments, 3 canceled (Ctrl-C), 4 failed, 143 or 129 ended "
         "by\n"
         "SIGTERM or SIGHUP.\n";
}

Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  // Replaces the initial values of these five fields; the time range and the flags keep those of
  // the struct.
  oscorbeat::getDefaultSettings(o.constantTempo, o.meter, o.preferredTempo, o.tempoSigma,
                                o.positions);
  bool onlyInputs = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as inputs, not as options.
    if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
      o.inputs.push_back(arg);
      continue;
    }
    // What follows is taken as input, so a file whose name starts with a dash can be given.
    if (arg == "--") {
      onlyInputs = true;
      continue;
    }
    // Takes the next argument whatever it looks like, so "--start -5" reaches the range check
    // below rather than failing as an unknown option. Moving `i` on keeps the loop from reading
    // the value again as an argument. `arg` stays bound to the option itself, so error texts still
    // name it after the step.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument("missing value after " + arg);
      return args[++i];
    };
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "-V" || arg == "--version") {
      o.version = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "-c" || arg == "--constant-tempo") {
      o.constantTempo = true;
    } else if (arg == "-n" || arg == "--no-positions") {
      o.positions = false;
    } else if (arg == "-m" || arg == "--meter") {
      const std::string& v = value();
      if (v == "4/4") {
        o.meter = oscorbeat::meter_4_4;
      } else if (v == "12/8") {
        o.meter = oscorbeat::meter_12_8;
      } else if (v == "3/4") {
        o.meter = oscorbeat::meter_3_4;
      } else if (v == "free") {
        o.meter = oscorbeat::meter_free;
      } else {
        throw std::invalid_argument("invalid meter '" + v + "' (4/4, 12/8, 3/4 or free)");
      }
    } else if (arg == "-t" || arg == "--tempo") {
      o.preferredTempo = parseNumber(arg, value(), "beats per minute");
    } else if (arg == "-s" || arg == "--sigma") {
      o.tempoSigma = parseNumber(arg, value(), "beats per minute");
    } else if (arg == "--start") {
      o.start = parseNumber(arg, value(), "a number of seconds");
    } else if (arg == "--end") {
      o.end = parseNumber(arg, value(), "a number of seconds");
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
  }
  // Help and version need no input, so they return before the checks below; a malformed or unknown
  // argument has already thrown in the loop.
  if (o.help || o.version) return o;
  if (o.inputs.empty()) throw std::invalid_argument("no input sound file");
  // Written as a negation so that a NaN would be refused as well.
  if (!(o.preferredTempo > 0.0)) {
    throw std::invalid_argument("invalid preferred tempo: --tempo " + numberText(o.preferredTempo) +
                                " is not above 0 beats per minute");
  }
  // Unlike the tempo, 0 passes here, since it stands for the default spread.
  if (!(o.tempoSigma >= 0.0)) {
    throw std::invalid_argument("invalid tempo sigma: --sigma " + numberText(o.tempoSigma) +
                                " is below 0 beats per minute (0 is taken as 80)");
  }
  // A time before the sound is no part of it: refused rather than read as its start.
  for (const auto& [name, time] : {std::pair{"--start", o.start}, std::pair{"--end", o.end}}) {
    if (time < 0.0) {
      throw std::invalid_argument(std::string(name) + " " + numberText(time) +
                                  " lies before the start of the sound: a time is 0 s or more");
    }
  }
  // An end of 0 means the end of the sound, so "--start 4 --end 0" passes, while 4 with 2 or 4
  // with 4 is refused. Whether the start lies within the sound is left to run() in main.cpp, which
  // knows the length.
  if (std::isfinite(o.start) && std::isfinite(o.end) && o.end > 0.0 && !(o.start < o.end)) {
    throw std::invalid_argument("--end " + numberText(o.end) + " must be later than --start " +
                                numberText(o.start) + " (--end 0 analyses to the end)");
  }
  return o;
}

}  // namespace oscorbeat_host
