// oscorstructure: runs one structure analysis from the shell, shows its progress on standard
// error and cancels it on Ctrl-C.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/common/analysis_host.h"
#include "hosts/oscorstructure/options.h"
#include "structure/api/oscorstructure.h"

namespace {

void printError(const std::string& text) {
  std::fprintf(stderr, "oscorstructure: %s\n", text.c_str());
}

int run(const oscorstructure_host::Options& options) {
  std::vector<const char*> paths;
  for (const auto& input : options.inputs) paths.push_back(input.c_str());
  // A second Ctrl-C ends the program at once: the result file, which takes its name only once
  // complete, then never appears. The engine refuses its arguments with std::logic_error and its
  // family: those end with the status of bad arguments, as the help says; a sound it cannot read
  // is a failure.
  oscorstructure::process_handle* handle = nullptr;
  try {
    handle = oscorstructure::process(static_cast<int>(paths.size()), paths.data(),
                                     options.output.c_str(), options.features, options.modeling,
                                     options.window, options.step);
  } catch (const std::logic_error& e) {
    printError(e.what());
    return 2;
  }
  const int state = analysis_host::pollToEnd({[&] { return oscorstructure::getState(handle); },
                                              [&] { return oscorstructure::getPosition(handle); },
                                              [&] { oscorstructure::cancel(handle, false); }},
                                             analysis_host::progressWanted(options.quiet));
  const std::string error = oscorstructure::getErrorMessage(handle);
  oscorstructure::shutdown(handle);
  if (state == 1) return 0;
  if (state == 3) {
    printError(analysis_host::canceledText(error));
    return analysis_host::canceledStatus(3);
  }
  printError(analysis_host::explainFileError(error));
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  oscorstructure_host::Options options;
  try {
    options = oscorstructure_host::parseOptions(args);
  } catch (const std::exception& e) {
    printError(e.what());
    std::fputs(oscorstructure_host::usage().c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(oscorstructure_host::usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("oscorstructure %s\n", oscorstructure::getVersion());
    return 0;
  }
  analysis_host::installInterruptHandler();
  try {
    return run(options);
  } catch (const std::exception& e) {
    printError(analysis_host::explainFileError(e.what()));
    return 4;
  }
}
