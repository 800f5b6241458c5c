#include "hosts/hv7/command_line.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/engine_limits.h"

namespace hv7_host {

const char* const kUsage =
    "usage: hv7 -Af0 -S<sound> [--f0min=<Hz>] [--f0max=<Hz>] [-M<samples>] [--f0ana=<Hz>] "
    "<f0.sdif>\n";

namespace {

// A positive finite number written in full (no blanks, no trailing characters), read
// independently of the locale.
bool readPositive(const std::string& text, double* value) {
  const char* first = text.data();
  const char* last = first + text.size();
  const std::from_chars_result r = std::from_chars(first, last, *value);
  return r.ec == std::errc() && r.ptr == last && std::isfinite(*value) && *value > 0.0;
}

// The shortest text that reads back as v.
std::string numberText(double v) {
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// The engine's f0 analysis defaults: the lowest and highest f0 searched and the highest frequency
// of the peaks it reads.
constexpr double kDefaultF0Min = 50.0;
constexpr double kDefaultF0Max = 1000.0;
constexpr double kDefaultF0Ana = 3500.0;

// The largest window the engine's analysis takes.
constexpr double kMaxWindow = trv_2_99_115::kMaxWindowSamples;

struct Setting {
  const char* prefix;  // the hv7 word up to its number
  const char* key;     // the key of the engine's f0 specification; null for -M
  bool given = false;
  double value = 0.0;
  std::string text;  // the word as given
};

}  // namespace

bool engineCommandLine(const std::vector<std::string>& words, std::vector<std::string>* engine,
                       std::string* error) {
  const auto refuse = [error](std::string why) {
    *error = std::move(why);
    return false;
  };
  Setting settings[] = {{"--f0min=", "fm", false, 0.0, {}},
                        {"--f0max=", "fM", false, 0.0, {}},
                        {"--f0ana=", "F", false, 0.0, {}},
                        {"-M", nullptr, false, 0.0, {}}};
  bool analysis = false;
  std::string sound;
  std::string output;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (i + 1 == words.size() && !w.empty() && w[0] != '-') {
      output = w;
      continue;
    }
    if (w == "-Af0") {
      if (analysis) return refuse("-Af0 is given twice");
      analysis = true;
      continue;
    }
    if (w.compare(0, 2, "-S") == 0) {
      if (!sound.empty()) return refuse("the sound is given twice (" + w + ")");
      sound = w.substr(2);
      if (sound.empty()) return refuse("-S must be followed directly by the sound file");
      continue;
    }
    Setting* match = nullptr;
    for (Setting& s : settings) {
      if (w.compare(0, std::strlen(s.prefix), s.prefix) == 0) match = &s;
    }
    if (match == nullptr) return refuse("unknown word: " + w);
    if (match->given) return refuse(std::string(match->prefix) + " is given twice");
    if (!readPositive(w.substr(std::strlen(match->prefix)), &match->value)) {
      return refuse("not a positive number: " + w);
    }
    match->given = true;
    match->text = w;
  }
  if (!analysis) return refuse("-Af0 is missing (hv7 runs the f0 analysis only)");
  if (sound.empty()) return refuse("no sound file (-S<sound>)");
  if (output.empty()) return refuse("no output file (the last word)");

  // The f0 range lies below the peaks it is read from, each bound as given or the engine's
  // default: the engine's own refusal would name its -Af0 keys (F, fM), not hv7's words.
  const double f0min = settings[0].given ? settings[0].value : kDefaultF0Min;
  const double f0max = settings[1].given ? settings[1].value : kDefaultF0Max;
  const double f0ana = settings[2].given ? settings[2].value : kDefaultF0Ana;
  const auto given = [](const Setting& s, double fallback) {
    return s.given ? s.text : std::string(s.prefix) + numberText(fallback) + " (the default)";
  };
  if (!(f0min < f0max)) {
    return refuse("the lowest f0 searched, " + given(settings[0], kDefaultF0Min) +
                  ", does not lie below the highest, " + given(settings[1], kDefaultF0Max) +
                  ": give --f0min below --f0max");
  }
  if (!(f0max < f0ana)) {
    return refuse("the highest f0 searched, " + given(settings[1], kDefaultF0Max) +
                  ", does not lie below the highest frequency of the peaks the analysis reads, " +
                  given(settings[2], kDefaultF0Ana) +
                  ": a sound between them has no partial among the peaks; give --f0ana above "
                  "--f0max (--f0ana=" +
                  numberText(2 * f0max) + ")");
  }
  std::string spec;
  for (const Setting& s : settings) {
    if (s.key == nullptr || !s.given) continue;
    if (!spec.empty()) spec += ",";
    spec += s.key + numberText(s.value);
  }
  engine->assign({words.empty() ? std::string("hv7") : words[0], "-S" + sound, "-Af0", spec});
  const Setting& window = settings[3];
  if (window.given) {
    const double samples = std::nearbyint(window.value);
    if (samples < 1.0 || samples > kMaxWindow) {
      return refuse("the window (-M) must hold between 1 and " + numberText(kMaxWindow) +
                    " samples, not " + window.text);
    }
    // Whole samples in plain digits: the engine reads -M's number up to its first letter, and
    // the shortest text of 100000 would be "1e+05", a window of one sample.
    engine->push_back("-M" + std::to_string(static_cast<long long>(samples)));
  }
  // The f0 of every frame as SDIF 1FQ0 frames into the last word.
  engine->push_back("-Of");
  engine->push_back(output);
  return true;
}

}  // namespace hv7_host
