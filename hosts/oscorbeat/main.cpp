// oscorbeat: prints the beats of a sound, shows the analysis' progress on a terminal and cancels
// it on Ctrl-C.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "beat/api/oscorbeat.h"
#include "hosts/common/analysis_host.h"
#include "hosts/common/sound_length.h"
#include "hosts/oscorbeat/constant_input.h"
#include "hosts/oscorbeat/options.h"

namespace {

void printError(const std::string& text) {
  std::fprintf(stderr, "oscorbeat: %s\n", text.c_str());
}

// Shuts the handle down whatever happens after it was made.
class HandleGuard {
 public:
  explicit HandleGuard(oscorbeat::process_handle* h) : handle(h) {}
  ~HandleGuard() {
    if (handle == nullptr) return;
    try {
      oscorbeat::cancel(handle, true);
      oscorbeat::shutdown(handle);
    } catch (...) {
    }
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  oscorbeat::process_handle* handle;
};

// The engine refuses its arguments with std::logic_error and its family: those end with the status
// of bad arguments, as the help says; a sound it cannot read is a failure.
oscorbeat::process_handle* start(const oscorbeat_host::Options& options, int& status) {
  std::vector<const char*> paths;
  for (const auto& input : options.inputs) paths.push_back(input.c_str());
  try {
    return oscorbeat::process(static_cast<int>(paths.size()), paths.data(), options.constantTempo,
                              options.meter, options.preferredTempo, options.tempoSigma,
                              options.positions, options.start, options.end);
  } catch (const std::logic_error& e) {
    printError(e.what());
    status = 2;
  } catch (const std::exception& e) {
    printError(analysis_host::explainError(e.what()));
    status = 4;
  }
  return nullptr;
}

int run(const oscorbeat_host::Options& options) {
  // A start at or past the end leaves nothing to analyse: say so rather than print no beats.
  if (options.start > 0.0) {
    const double seconds =
        analysis_host::claimedOrCountedSoundLength(options.inputs.front()).seconds();
    if (seconds >= 0.0 && options.start >= seconds) {
      printError("--start " + oscorbeat_host::numberText(options.start) +
                 " is at or past the end of the sound (" + oscorbeat_host::numberText(seconds) +
                 " s): there is nothing to analyse");
      return 2;
    }
  }
  int status = 0;
  HandleGuard guard(start(options, status));
  if (guard.handle == nullptr) return status;
  oscorbeat::process_handle* handle = guard.handle;
  const int state = analysis_host::pollToEnd(
      {[&] { return oscorbeat::getState(handle); }, [&] { return oscorbeat::getPosition(handle); },
       [&] { oscorbeat::cancel(handle, false); }},
      analysis_host::progressWanted(options.quiet));
  const std::string error = oscorbeat::getErrorMessage(handle);
  if (state == 3) {
    printError(analysis_host::canceledText(error));
    return analysis_host::canceledStatus(3);
  }
  if (state != 1) {
    printError(analysis_host::explainError(error));
    return state;
  }
  // A signal that came once the analysis had ended, before the beats are printed: nothing is
  // printed, as for a signal during the analysis.
  if (analysis_host::interrupted()) {
    printError(analysis_host::canceledText("processing was canceled"));
    return analysis_host::canceledStatus(3);
  }
  bool noBeats = false;
  if (options.positions) {
    std::vector<oscorbeat::BeatMarker> markers;
    oscorbeat::getMarkersAndPosition(handle, markers);
    for (const auto& m : markers) std::printf("%.6f\t%d\n", m.time, m.position);
    noBeats = markers.empty();
  } else {
    std::vector<double> markers;
    oscorbeat::getMarkers(handle, markers);
    for (double t : markers) std::printf("%.6f\n", t);
    noBeats = markers.empty();
  }
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    printError(analysis_host::standardOutputFailure("the beats", errno));
    return 4;
  }
  if (noBeats) {
    using analysis_host::secondsText;
    const double seconds = analysis_host::countedSoundLength(options.inputs.front()).seconds();
    std::string where;
    if (options.start > 0.0 || options.end > 0.0) {
      where = " from " + secondsText(std::max(options.start, 0.0)) + " s to " +
              (options.end > 0.0 ? secondsText(options.end) + " s" : std::string("the end"));
    } else if (seconds >= 0.0) {
      where = " in the " + secondsText(seconds) + " s of the sound";
    }
    const std::string reason =
        oscorbeat_host::constantInputReason(options.inputs, options.start, options.end);
    printError("notice: no beat was found" + where + (reason.empty() ? "" : ": " + reason));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  oscorbeat_host::Options options;
  try {
    options = oscorbeat_host::parseOptions(args);
  } catch (const std::exception& e) {
    printError(e.what());
    std::fputs(oscorbeat_host::usage().c_str(), stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(oscorbeat_host::usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("oscorbeat %s\n", oscorbeat::getVersion());
    return 0;
  }
  const std::string unguarded = analysis_host::installInterruptHandler("oscorbeat");
  if (!unguarded.empty()) {
    printError(unguarded);
    return 4;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    printError(analysis_host::explainError(e.what()));
    return 4;
  }
}
