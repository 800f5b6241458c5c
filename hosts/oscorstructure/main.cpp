// oscorstructure: runs one structure analysis from the shell, shows its progress on standard
// error and cancels it on Ctrl-C.
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosts/common/analysis_host.h"
#include "hosts/common/sound_length.h"
#include "hosts/oscorstructure/options.h"
#include "structure/api/oscorstructure.h"

namespace {

void printError(const std::string& text) {
  std::fprintf(stderr, "oscorstructure: %s\n", text.c_str());
}

// Why a finished analysis holds no window time, as far as the sound's length tells; empty when
// it holds some (or when the length is not known: a pipe). The engine's window times are the
// multiples of the step that lie a step or more inside both ends of the sound, each moved to the
// nearest feature frame (at 11025 Hz, frames of 441 samples every 147 for timbre, of 881 every
// 294 otherwise); the first of them, one step from the start, tells whether there is any.
std::string emptyResultReason(const oscorstructure_host::Options& options,
                              const analysis_host::SoundLength& length) {
  if (!length.known()) return {};
  using analysis_host::secondsText;
  const double rate = 11025.0;
  const bool timbre = options.features == oscorstructure::timbre;
  const int half = timbre ? 220 : 440;
  const int hop = timbre ? 147 : 294;
  const std::string lasts = "the sound lasts " + secondsText(length.seconds()) + " s";
  if (length.seconds() <= options.step) {
    return lasts + ", not more than one step (" + secondsText(options.step) + " s)";
  }
  // In 128 bits: a length near the largest a header can claim, times 11025, passes 64; a count
  // beyond 64 bits has frames for every window time anyway.
  const __int128 resampled =
      (static_cast<__int128>(length.frames) * 11025 + length.rate - 1) / length.rate;
  if (resampled > (static_cast<__int128>(1) << 62)) return {};
  const long long samples = static_cast<long long>(resampled);
  if (samples < 2 * half + 1) {
    return lasts + ", shorter than one feature frame (" + secondsText(timbre ? 0.04 : 0.08) + " s)";
  }
  const long long lastFrame = (samples - 1 - 2 * half) / hop;
  const double first = std::round((options.step - (half + 1) / rate) * (rate / hop));
  if (first > static_cast<double>(lastFrame)) {
    return lasts + ": its last feature frame comes before the first window time, one step (" +
           secondsText(options.step) + " s) from the start";
  }
  return {};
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
  if (state == 1) {
    // The header's length tells at once; a notice it calls for, or a header that tells no
    // length, is checked against the frames the file holds (a header may claim any length),
    // which takes a decode of a compressed file.
    const std::string& input = options.inputs.front();
    const analysis_host::SoundLength claimed = analysis_host::soundLength(input);
    std::string reason = emptyResultReason(options, claimed);
    if (!reason.empty() || !claimed.known()) {
      reason = emptyResultReason(options, analysis_host::countedSoundLength(input));
    }
    if (!reason.empty()) printError("notice: the result holds no window time: " + reason);
    return 0;
  }
  if (state == 3) {
    printError(analysis_host::canceledText(error));
    return analysis_host::canceledStatus(3);
  }
  printError(analysis_host::explainError(error));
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
  const std::string unguarded = analysis_host::installInterruptHandler("oscorstructure");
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
