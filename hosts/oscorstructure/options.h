// The command line of the structure host.
#ifndef HOSTS_OSCORSTRUCTURE_OPTIONS_H
#define HOSTS_OSCORSTRUCTURE_OPTIONS_H

#include <string>
#include <vector>

#include "structure/api/oscorstructure.h"

namespace oscorstructure_host {

struct Options {
  std::vector<std::string> inputs;
  std::string output;
  oscorstructure::features_type features = oscorstructure::mixed;
  oscorstructure::modeling_type modeling = oscorstructure::mean;
  double window = 1.0;
  double step = 0.5;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name. Numbers are read in the C form whatever the
// locale. Throws std::invalid_argument with a text naming the wrong argument.
Options parseOptions(const std::vector<std::string>& args);

std::string usage();

}  // namespace oscorstructure_host

#endif  // HOSTS_OSCORSTRUCTURE_OPTIONS_H
