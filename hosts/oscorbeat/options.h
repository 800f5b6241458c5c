// The command line of the beat host.
#ifndef HOSTS_OSCORBEAT_OPTIONS_H
#define HOSTS_OSCORBEAT_OPTIONS_H

#include <string>
#include <vector>

#include "beat/api/oscorbeat.h"

namespace oscorbeat_host {

struct Options {
  std::vector<std::string> inputs;
  bool constantTempo = false;
  oscorbeat::forced_meter meter = oscorbeat::meter_free;
  double preferredTempo = 120.0;
  double tempoSigma = 80.0;
  bool positions = true;
  double start = 0.0;
  double end = 0.0;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name, starting from the engine's default settings.
// Numbers are read in the C form whatever the locale. Throws std::invalid_argument with a text
// naming the wrong argument (also for an --end that is not after --start).
Options parseOptions(const std::vector<std::string>& args);

std::string usage();

// The shortest text that reads back as `value`, for messages that name a number given.
std::string numberText(double value);

}  // namespace oscorbeat_host

#endif  // HOSTS_OSCORBEAT_OPTIONS_H
