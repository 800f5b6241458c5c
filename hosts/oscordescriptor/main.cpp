// oscordescriptor: computes the descriptor engine's descriptors of a sound and prints them as
// tab-separated text, a header row and then one row per frame (time, then the descriptors).
// Progress goes to standard error; Ctrl-C cancels the analysis.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/create_reader.h"
#include "descriptor/api/oscordescriptor.h"
#include "hosts/common/analysis_host.h"
#include "hosts/common/sound_length.h"

namespace od = oscordescriptor;

namespace {

const char* const kDescriptorNames[6] = {"loudness", "sharpness", "centroid",
                                         "decrease", "rolloff",   "spread"};
const char* const kWindowNames[4] = {"blackman", "hamming", "hann", "hann2"};

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: oscordescriptor [options] sound [sound ...]\n"
               "Computes low-level descriptors frame by frame and prints them as tab-separated\n"
               "text: a header row, then per frame its time in seconds and the descriptors.\n"
               "Several sounds (split files) must have equal rates and lengths; they are read as\n"
               "one signal, per frame the mean of all channels of all files.\n"
               "  -d LIST     descriptors, comma-separated, from loudness, sharpness, centroid,\n"
               "              decrease, rolloff, spread (default: all six)\n"
               "  -w SECONDS  window size, above 0 and under 16777216 samples (default 0.06)\n"
               "  -s SECONDS  hop size, one sample or more and at most the window size\n"
               "              (default 0.02)\n"
               "  -p N        FFT zero-padding exponent, 0 or more (default 1): the FFT length is\n"
               "              the window's length in samples rounded up to a power of two, times\n"
               "              2^N, and at most 16777216 (so N is at most 12 for the default\n"
               "              window at 44100 Hz)\n"
               "  -r HZ       analysis rate, a whole number from 1000 to 768000, or 0 for the\n"
               "              sound's own rate (default)\n"
               "  -t WINDOW   window: blackman, hamming, hann, hann2 (default blackman)\n"
               "  -q          no progress on standard error (it is shown on a terminal only)\n"
               "  -h, --help  this help\n"
               "  -V, --version  the descriptor engine's version\n"
               "Loudness sums the power of the spectrum's bins in each perceptual band: it grows\n"
               "with the FFT's length in seconds (about x1.375 a step of -p, and with -w and -r\n"
               "as they round the window to a power of two), so loudness values are comparable\n"
               "only between runs of equal -w, -p and -r. Sharpness and the spectral descriptors\n"
               "are ratios and do not grow with them.\n"
               "Sounds are read at sampling rates from 1000 to 768000 Hz; a sample that is not\n"
               "a finite number, or one beyond 1e12, is refused with its place.\n"
               "Exit status: 0 done, 2 bad arguments, 3 canceled (Ctrl-C), 4 failed, 143 or 129\n"
               "ended by SIGTERM or SIGHUP.\n");
}

bool parseNumber(const char* text, double& value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && ptr != text;
}

bool parseInt(const char* text, int& value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end && ptr != text;
}

bool parseDescriptors(const std::string& list, std::vector<od::descriptor_type>& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    int found = -1;
    for (int t = 0; t < 6; ++t) {
      if (name == kDescriptorNames[t]) found = t;
    }
    if (found < 0) return false;
    out.push_back(static_cast<od::descriptor_type>(found));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

std::string formatNumber(double value) {
  char buffer[64];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("nan");
}

// What an option's value is, for the refusal of one that does not read as such.
std::string whatOptionTakes(const std::string& option) {
  if (option == "-d") {
    return "the descriptors are loudness, sharpness, centroid, decrease, rolloff and spread, "
           "comma-separated";
  }
  if (option == "-t") return "the windows are blackman, hamming, hann and hann2";
  if (option == "-p") return "the FFT padding exponent is a whole number, 0 or more";
  if (option == "-r") {
    return "the analysis rate is a whole number of Hz from 1000 to 768000, or 0 for the "
           "sound's own rate";
  }
  return "a number of seconds";
}

int fail(const std::string& text, int status) {
  std::fprintf(stderr, "oscordescriptor: %s\n", text.c_str());
  return status;
}

// The exit statuses the help gives.
constexpr int kBadArguments = 2;
constexpr int kCanceled = 3;
constexpr int kFailed = 4;

// The limits the engine holds its analysis to: rates from 1000 Hz (below, the analysed band
// would end under 500 Hz) to 768000 Hz; FFTs of at most 2^24 points.
constexpr double kLowestRate = oscorcommon::kLowestSampleRate;
constexpr double kHighestRate = oscorcommon::kHighestSampleRate;
constexpr long long kLongestFft = 1LL << 24;

// The texts of the options as given; empty for an option left at its default.
struct GivenTexts {
  std::string rate, window, hop, padding;
};

// The value of an option for a message: the text as given, or the value itself.
std::string givenOr(const std::string& given, double value) {
  return given.empty() ? formatNumber(value) : given;
}

// The window's samples at the analysis rate: its seconds rounded, made odd (a centre sample).
double windowSamplesAt(double windowSize, double analysisRate) {
  double samples = std::round(windowSize * analysisRate);
  if (std::fmod(samples, 2.0) == 0.0) samples += 1.0;
  return samples;
}

// Refuses the analysis rate, the padding, the window and the hop the engine would not take, in
// the command line's terms, before the analysis starts; empty when they are fine. A refusal
// blames an option the user gave, with its text as given, and names a default it meets as one.
// `soundRate` is 0 when the sound's rate is not known (a pipe): the engine then judges what
// depends on it, as it does for a rate outside what the readers take.
std::string settingsProblem(const GivenTexts& given, double rate, int soundRate, double windowSize,
                            double hopSize, int padding) {
  const std::string& rateText = given.rate;
  if (!rateText.empty() &&
      !(rate == 0.0 || (rate >= kLowestRate && rate <= kHighestRate && rate == std::floor(rate)))) {
    return "invalid value '" + rateText +
           "' for option -r: the analysis rate is a whole number of Hz from 1000 to 768000, or "
           "0 for the sound's own rate";
  }
  if (!(windowSize > 0.0) || !std::isfinite(windowSize)) {
    return "invalid value '" + givenOr(given.window, windowSize) +
           "' for option -w: the window size is a number of seconds above 0";
  }
  if (!(hopSize > 0.0) || !std::isfinite(hopSize)) {
    return "invalid value '" + givenOr(given.hop, hopSize) +
           "' for option -s: the hop size is a number of seconds above 0";
  }
  if (hopSize > windowSize) {
    // The option the user gave is the one at fault; with both given, the hop.
    if (given.hop.empty()) {
      return "invalid value '" + given.window +
             "' for option -w: the window size is at least the hop size (" + formatNumber(hopSize) +
             " s, the default of -s); give a longer window, or a shorter "
             "hop with -s";
    }
    return "invalid value '" + given.hop +
           "' for option -s: the hop size is at most the window size (" + formatNumber(windowSize) +
           (given.window.empty() ? " s, the default of -w)" : " s)");
  }
  if (padding < 0) {
    return "invalid value '" + given.padding +
           "' for option -p: the FFT padding exponent is 0 or more";
  }
  // A rate the readers refuse is the engine's to report, with the file.
  if (soundRate < kLowestRate || soundRate > kHighestRate) return {};
  const double analysisRate = rate > 0.0 ? rate : soundRate;
  const double rounded = std::round(windowSize * analysisRate);
  if (!(rounded < kLongestFft)) {
    return "invalid value '" + givenOr(given.window, windowSize) + "' for option -w: at " +
           formatNumber(analysisRate) + " Hz the window would hold " + formatNumber(rounded) +
           " samples, and it holds fewer than 16777216";
  }
  const double samples = windowSamplesAt(windowSize, analysisRate);
  // One sample or more, as the help says: a hop that only rounds to one sample (0.96 samples)
  // is refused too. The margin takes in a hop written as one sample's seconds to a few digits
  // (0.0000226757 s at 44100 Hz).
  if (hopSize * analysisRate < 0.9999) {
    return "invalid value '" + givenOr(given.hop, hopSize) + "' for option -s: at " +
           formatNumber(analysisRate) + " Hz the hop would be " +
           formatNumber(std::round(hopSize * analysisRate * 1e4) / 1e4) +
           " samples, and it is one sample or more";
  }
  long long base = 1;
  while (base < samples) base *= 2;
  int largest = 0;
  while ((base << (largest + 1)) <= kLongestFft) ++largest;
  if (padding > largest && given.padding.empty()) {
    // The default padding is too much for the window asked for (or the rate): that option is
    // blamed.
    const bool window = !given.window.empty() || given.rate.empty();
    return "invalid value '" + (window ? givenOr(given.window, windowSize) : given.rate) +
           "' for option " + (window ? "-w" : "-r") + ": at " + formatNumber(analysisRate) +
           " Hz the " + formatNumber(windowSize) + " s window with the default FFT padding " +
           "exponent " + std::to_string(padding) + " (-p) would need an FFT of more than " +
           "16777216 points; give -p " + std::to_string(largest) + " or a shorter window";
  }
  if (padding > largest) {
    return "invalid value '" + given.padding + "' for option -p: with the " +
           formatNumber(windowSize) + " s window at " + formatNumber(analysisRate) +
           " Hz the FFT padding exponent is at most " + std::to_string(largest) +
           " (an FFT of at most 16777216 points)";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  double rate = 0.0;
  od::window_type window = od::WINDOW_BLACKMAN;
  double windowSize = 0.0;
  double hopSize = 0.0;
  int padding = 0;
  od::getDefaultSettings(rate, window, windowSize, hopSize, padding);
  std::vector<od::descriptor_type> descriptors = {od::LOUDNESS,          od::SHARPNESS,
                                                  od::SPECTRAL_CENTROID, od::SPECTRAL_DECREASE,
                                                  od::SPECTRAL_ROLLOFF,  od::SPECTRAL_SPREAD};
  bool quiet = false;
  GivenTexts given;  // the values of -r, -w, -s and -p as given
  std::vector<const char*> paths;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    }
    if (arg == "-V" || arg == "--version") {
      std::printf("oscordescriptor %s\n", od::getVersion());
      return 0;
    }
    if (arg == "-q") {
      quiet = true;
      continue;
    }
    if (arg == "--") {
      for (++i; i < argc; ++i) paths.push_back(argv[i]);
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      if (arg != "-d" && arg != "-w" && arg != "-s" && arg != "-p" && arg != "-r" && arg != "-t") {
        usage(stderr);
        return fail("unknown option '" + arg + "'", kBadArguments);
      }
      if (i + 1 >= argc) return fail("option " + arg + " needs a value", kBadArguments);
      const char* value = argv[++i];
      bool ok = true;
      if (arg == "-d") {
        ok = parseDescriptors(value, descriptors);
      } else if (arg == "-w") {
        ok = parseNumber(value, windowSize);
        given.window = value;
      } else if (arg == "-s") {
        ok = parseNumber(value, hopSize);
        given.hop = value;
      } else if (arg == "-p") {
        ok = parseInt(value, padding);
        given.padding = value;
      } else if (arg == "-r") {
        ok = parseNumber(value, rate);
        given.rate = value;
      } else {
        ok = false;
        for (int w = 0; w < 4; ++w) {
          if (std::strcmp(value, kWindowNames[w]) == 0) {
            window = static_cast<od::window_type>(w);
            ok = true;
          }
        }
      }
      if (!ok) {
        return fail("invalid value '" + std::string(value) + "' for option " + arg + ": " +
                        whatOptionTakes(arg),
                    kBadArguments);
      }
      continue;
    }
    paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    usage(stderr);
    return fail("no sound file given", kBadArguments);
  }

  const std::string problem = settingsProblem(
      given, rate, analysis_host::soundLength(paths.front()).rate, windowSize, hopSize, padding);
  if (!problem.empty()) return fail(problem, kBadArguments);

  // Before the analysis starts its thread, so that the thread inherits the blocked interrupt.
  const std::string unguarded = analysis_host::installInterruptHandler("oscordescriptor");
  if (!unguarded.empty()) return fail(unguarded, kFailed);

  od::process_handle* handle = nullptr;
  try {
    handle = od::process(static_cast<int>(paths.size()), paths.data(), rate, window, windowSize,
                         hopSize, padding, descriptors);
  } catch (const std::logic_error& e) {
    // The engine refuses its arguments with std::logic_error and its family.
    return fail(e.what(), kBadArguments);
  } catch (const std::exception& e) {
    return fail(analysis_host::explainError(e.what()), kFailed);
  }

  try {
    // The engine's states 1 (finished), 3 (canceled) and 4 (failed) are the ends the polling
    // loop waits for.
    // A cancelled analysis that is still in a long step of a large FFT is not waited for: the
    // table is written only at the end, so the program ends without it.
    const int state = analysis_host::pollToEnd(
        {[&] { return static_cast<int>(od::getState(handle)); },
         [&] { return od::getPosition(handle); }, [&] { od::cancel(handle, false); }},
        analysis_host::progressWanted(quiet), [&] {
          _exit(fail(analysis_host::canceledText("processing was canceled"),
                     analysis_host::canceledStatus(kCanceled)));
        });

    if (state != od::PROCESS_FINISHED) {
      const std::string error = od::getErrorMessage(handle);
      od::shutdown(handle);
      if (state == od::PROCESS_CANCELED) {
        return fail(analysis_host::canceledText(error), analysis_host::canceledStatus(kCanceled));
      }
      return fail(analysis_host::explainError(error), kFailed);
    }

    std::vector<double> times;
    od::getDescriptorTimes(handle, times);
    std::vector<od::descriptor_type> ordered;
    for (int t = 0; t < 6; ++t) {
      for (od::descriptor_type d : descriptors) {
        if (d == t) {
          ordered.push_back(d);
          break;
        }
      }
    }
    std::vector<std::vector<double>> columns(ordered.size());
    for (std::size_t c = 0; c < ordered.size(); ++c) {
      od::getDescriptorValues(handle, ordered[c], columns[c]);
    }
    od::shutdown(handle);
    handle = nullptr;
    // A signal that came once the analysis had ended, before the table is written: nothing is
    // written, as for a signal during the analysis.
    if (analysis_host::interrupted()) {
      return fail(analysis_host::canceledText("processing was canceled"),
                  analysis_host::canceledStatus(kCanceled));
    }

    std::string line = "time";
    for (od::descriptor_type d : ordered) line += std::string("\t") + od::getMatrixName(d);
    line += '\n';
    const auto failedWrite = [&] {
      return fail(analysis_host::standardOutputFailure("the table", errno), kFailed);
    };
    if (std::fputs(line.c_str(), stdout) < 0) return failedWrite();
    // A signal while the table is written (a reader that is slow to take it) stops it there.
    const auto cutShort = [&](std::size_t rows) {
      std::fflush(stdout);
      return fail(analysis_host::canceledText("stopped while writing the table, after " +
                                              std::to_string(rows) + " of its " +
                                              std::to_string(times.size()) + " rows"),
                  analysis_host::canceledStatus(kCanceled));
    };
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (analysis_host::interrupted()) return cutShort(i);
      line = formatNumber(times[i]);
      for (const auto& column : columns) line += '\t' + formatNumber(column[i]);
      line += '\n';
      if (std::fputs(line.c_str(), stdout) < 0) return failedWrite();
    }
    if (std::fflush(stdout) != 0) return failedWrite();
    if (analysis_host::interrupted()) return cutShort(times.size());
    if (times.empty()) {
      const analysis_host::SoundLength length = analysis_host::countedSoundLength(paths.front());
      const double seconds = length.seconds();
      // In samples at the analysis rate, which seconds to a few digits cannot tell apart (a
      // sound of 960 samples and a window of 961 both last 0.06 s).
      const double analysisRate = rate > 0 ? rate : length.rate;
      const double window = windowSamplesAt(windowSize, analysisRate);
      const double held = std::round(seconds * analysisRate);
      std::string notice = "notice: no frame was analysed";
      if (seconds >= 0.0 && analysisRate > 0 && held < window) {
        notice += ": the sound holds " + formatNumber(held) + " samples at " +
                  formatNumber(analysisRate) + " Hz (" + analysis_host::secondsText(seconds) +
                  " s), fewer than one window of " + formatNumber(window) + " samples (" +
                  analysis_host::secondsText(window / analysisRate) + " s)";
      } else if (seconds >= 0.0 && rate > 0) {
        // Resampled, a sound shorter than the resampler's filter delay gives no sample of its own.
        notice += ": the sound lasts " + analysis_host::secondsText(seconds) +
                  " s, too little to pass the delay of the resampler to " +
                  std::to_string(static_cast<long>(rate)) + " Hz (-r)";
      }
      std::fprintf(stderr, "oscordescriptor: %s\n", notice.c_str());
    }
  } catch (const std::exception& e) {
    return fail(e.what(), kFailed);
  }
  return 0;
}
