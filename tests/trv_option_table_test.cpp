// Every option the help of the command-line programs lists, run end to end: one table of command
// lines on generated sounds, each with what must come out (exit status, printed text, the
// written sound's length, channels, level, finiteness and pitch by FFT peak, or the written
// data's kind and a checked value), each run with a time limit; and a check that the table
// covers every option word the help prints.
//
// Rows marked with awaits() show a fault that is being mended elsewhere; they run only with
// TRV_OPTION_TABLE_ALL=1 in the environment. TRV_OPTION_TABLE_VERBOSE=1 prints every row with
// its time and what was measured.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/filters/tests/binary_template.h"
#include "engine/filters/tests/vconv_model_writer.h"
#include "tests/support/option_table.h"
#include "tests/support/pulse_vowel.h"
#include "tests/support/sound_file_header.h"

namespace {

using option_table::Row;
using test_support::SdifFrame;
using trv_test::interleave;
using trv_test::Sound;

constexpr double kPi = trv_test::kPi;

// ---- Generated sounds ------------------------------------------------------------------------

// Harmonics k = 1..count of f0 with amplitude amp/k, phases spread so the peak stays low.
Sound harmonicTone(int rate, double seconds, double f0, double amp, int count = 6) {
  Sound s;
  s.sampleRate = rate;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  s.samples.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    double v = 0.0;
    for (int k = 1; k <= count && k * f0 < rate / 2.0; ++k)
      v += amp / k * std::sin(2.0 * kPi * k * f0 * i / rate + 0.9 * k * k);
    s.samples[i] = v;
  }
  return s;
}

// A steady vowel: harmonics of f0 under a falling envelope with three resonances; the
// fundamental stays the strongest partial, so a transposition is seen at the FFT peak.
Sound vowel(int rate, double seconds, double f0) {
  Sound s;
  s.sampleRate = rate;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  s.samples.resize(frames);
  const auto envelope = [](double f) {
    const auto bump = [f](double centre, double width) {
      return std::exp(-0.5 * (f - centre) * (f - centre) / (width * width));
    };
    return 0.35 / (1.0 + f / 150.0) *
           (1.0 + 1.0 * bump(700.0, 120.0) + 0.8 * bump(1200.0, 150.0) + 0.6 * bump(2500.0, 200.0));
  };
  for (std::size_t i = 0; i < frames; ++i) {
    double v = 0.0;
    for (int k = 1; k * f0 < 0.45 * rate; ++k)
      v += envelope(k * f0) * std::sin(2.0 * kPi * k * f0 * i / rate + 0.5 * k * k);
    s.samples[i] = v;
  }
  return s;
}

// Deterministic noise in [-1, 1).
struct Noise {
  std::uint64_t state;
  explicit Noise(std::uint64_t seed) : state(seed) {}
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
  }
};

Sound noise(int rate, double seconds, double amp, std::uint64_t seed) {
  Sound s;
  s.sampleRate = rate;
  Noise n(seed);
  s.samples.resize(static_cast<std::size_t>(seconds * rate));
  for (double& v : s.samples) v = amp * n.next();
  return s;
}

// A quiet tone with a sharp click every `period` seconds.
Sound clicks(int rate, double seconds, double period) {
  Sound s = harmonicTone(rate, seconds, 220.0, 0.1);
  const auto step = static_cast<std::size_t>(period * rate);
  for (std::size_t at = step / 2; at < s.samples.size(); at += step)
    for (std::size_t i = 0; i < 60 && at + i < s.samples.size(); ++i)
      s.samples[at + i] += 0.7 * std::exp(-static_cast<double>(i) / 12.0) * (i % 2 ? -1 : 1);
  return s;
}

// Silence with two single-sample clicks of 0.9: at `first` and `fromEnd` samples before the end.
Sound twoClicks(int rate, double seconds, std::size_t first, std::size_t fromEnd) {
  Sound s;
  s.sampleRate = rate;
  s.samples.assign(static_cast<std::size_t>(seconds * rate), 0.0);
  s.samples[first] = 0.9;
  s.samples[s.samples.size() - fromEnd] = 0.9;
  return s;
}

// A sound of `clicks` (the twoClicks fixture) resampled from 44.1 kHz to `rate`: exactly
// rate / 44100 times as long, each click's largest sample within a sample of its time.
option_table::SoundCheck resampledClicks(const Sound& clicks, int rate) {
  return [clicks, rate](const Sound& s) -> std::string {
    const double ratio = rate / 44100.0;
    const auto frames = std::llrint(ratio * static_cast<double>(clicks.frames()));
    if (s.sampleRate != rate) return "rate " + std::to_string(s.sampleRate);
    if (s.frames() != frames)
      return std::to_string(s.frames()) + " samples, not " + std::to_string(frames);
    for (std::size_t i = 0; i < clicks.samples.size(); ++i) {
      if (clicks.samples[i] == 0.0) continue;
      const double at = ratio * static_cast<double>(i);
      const auto lo = static_cast<std::size_t>(std::max(0.0, at - 40.0));
      const auto hi = std::min(s.samples.size(), static_cast<std::size_t>(at + 40.0));
      std::size_t peak = lo;
      for (std::size_t k = lo; k < hi; ++k)
        if (std::fabs(s.samples[k]) > std::fabs(s.samples[peak])) peak = k;
      if (std::fabs(static_cast<double>(peak) - at) > 1.0 || std::fabs(s.samples[peak]) < 0.1)
        return "the click of sample " + std::to_string(i) + " is at " + std::to_string(peak) +
               " (" + std::to_string(s.samples[peak]) + "), not at " + std::to_string(at);
    }
    return "";
  };
}

// Kick drums at `bpm`: a falling 60 Hz burst with a click on every beat.
Sound kicks(int rate, double seconds, double bpm) {
  Sound s;
  s.sampleRate = rate;
  s.samples.assign(static_cast<std::size_t>(seconds * rate), 0.0);
  const auto step = static_cast<std::size_t>(60.0 / bpm * rate);
  for (std::size_t at = 0; at < s.samples.size(); at += step) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.15 * rate) && at + i < s.samples.size();
         ++i) {
      const double t = static_cast<double>(i) / rate;
      s.samples[at + i] += 0.8 * std::exp(-t * 30.0) *
                           std::sin(2.0 * kPi * (60.0 * t + 40.0 * t * std::exp(-t * 20.0)));
    }
  }
  return s;
}

// ---- Checks of written data ------------------------------------------------------------------

std::string fixed(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

// A sound of the harmonics k f0 below 0.45 `rate` resampled from `rate` to twice that: the image
// of each harmonic about the input's Nyquist frequency, at rate - k f0, lies at least `db` dB
// below the harmonic (Hann-windowed amplitudes over the middle three quarters).
option_table::SoundCheck imagesUnder(double f0, int rate, double db) {
  return [=](const Sound& s) -> std::string {
    if (s.sampleRate != 2 * rate) return "rate " + std::to_string(s.sampleRate);
    const std::size_t n = s.samples.size();
    const auto amplitude = [&](double f) {
      double re = 0.0, im = 0.0;
      trv_test::demodulate(s.samples, n / 8, 3 * n / 4, f, s.sampleRate, re, im);
      return std::hypot(re, im);
    };
    for (int k = 1; k * f0 < 0.45 * rate; ++k) {
      const double image = 20.0 * std::log10(amplitude(rate - k * f0) / amplitude(k * f0));
      if (image > -db)
        return "the image of " + fixed(k * f0) + " Hz lies " + fixed(-image) + " dB below it";
    }
    return "";
  };
}

// The matrices of signature `matrix` in frames of signature `frame`.
std::vector<const test_support::SdifMatrix*> matrices(const std::vector<SdifFrame>& frames,
                                                      const std::string& frame,
                                                      const std::string& matrix) {
  std::vector<const test_support::SdifMatrix*> out;
  for (const SdifFrame& f : frames)
    if (f.signature == frame)
      for (const auto& m : f.matrices)
        if (m.signature == matrix) out.push_back(&m);
  return out;
}

// The median of column `col` over the rows of matrices `matrix` in frames `frame` taken from the
// middle half of the frames (away from the sound's edges).
double medianColumn(const std::vector<SdifFrame>& frames, const std::string& frame,
                    const std::string& matrix, std::uint32_t col) {
  const auto all = matrices(frames, frame, matrix);
  std::vector<double> values;
  for (std::size_t i = all.size() / 4; i < all.size() - all.size() / 4; ++i)
    for (std::uint32_t r = 0; r < all[i]->rows; ++r)
      if (col < all[i]->cols) values.push_back(all[i]->at(r, col));
  if (values.empty()) return std::nan("");
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Column `col` of frames `frame` / matrices `matrix` has its median within [low, high].
option_table::SdifCheck columnMedian(std::string frame, std::string matrix, std::uint32_t col,
                                     double low, double high) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    const double m = medianColumn(frames, frame, matrix, col);
    if (m >= low && m <= high) return {};
    return matrix + " column " + std::to_string(col) + " median " + fixed(m) + ", expected " +
           fixed(low) + " to " + fixed(high);
  };
}

// Every value of column `col` of matrices `matrix` in frames `frame` lies within [low, high], and
// their median within [medianLow, medianHigh].
option_table::SdifCheck columnBounded(std::string frame, std::string matrix, std::uint32_t col,
                                      double low, double high, double medianLow,
                                      double medianHigh) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    for (const test_support::SdifMatrix* m : matrices(frames, frame, matrix))
      for (std::uint32_t r = 0; r < m->rows; ++r)
        if (col < m->cols && !(m->at(r, col) >= low && m->at(r, col) <= high))
          return matrix + " column " + std::to_string(col) + " holds " + fixed(m->at(r, col)) +
                 ", outside " + fixed(low) + " to " + fixed(high);
    return columnMedian(frame, matrix, col, medianLow, medianHigh)(frames);
  };
}

// The first transient the markers place after `click - 0.002` s (its XTRD frame) lies `low` to
// `high` seconds after the click.
option_table::SdifCheck markedAfter(double click, double low, double high) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    for (const SdifFrame& f : frames) {
      if (f.signature != "1MRK" || f.time < click - 0.002) continue;
      for (const auto& m : f.matrices) {
        if (m.signature != "XTRD") continue;
        const double late = f.time - click;
        if (late >= low && late <= high) return {};
        return "the click at " + fixed(click) + " s is marked " + fixed(late) + " s after it";
      }
    }
    return "no transient after the click at " + fixed(click) + " s";
  };
}

// The median of column `col` over rows `firstRow` to `lastRow` of matrices `matrix` in the middle
// half of the frames `frame` lies within [low, high].
option_table::SdifCheck columnMedianNear(std::string frame, std::string matrix, std::uint32_t col,
                                         std::uint32_t firstRow, std::uint32_t lastRow, double low,
                                         double high) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    const auto all = matrices(frames, frame, matrix);
    std::vector<double> values;
    for (std::size_t i = all.size() / 4; i < all.size() - all.size() / 4; ++i)
      for (std::uint32_t r = firstRow; r <= lastRow && r < all[i]->rows; ++r)
        if (col < all[i]->cols) values.push_back(all[i]->at(r, col));
    if (values.empty())
      return matrix + " has no rows " + std::to_string(firstRow) + " to " + std::to_string(lastRow);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const double m = values[values.size() / 2];
    if (m >= low && m <= high) return {};
    return matrix + " rows " + std::to_string(firstRow) + " to " + std::to_string(lastRow) +
           " column " + std::to_string(col) + " median " + fixed(m) + ", expected " + fixed(low) +
           " to " + fixed(high);
  };
}

// Every 1GB3 envelope frame has a mean log amplitude of 0 over its half spectrum (the end bins
// weighted half), as an envelope scaled about that mean has.
std::string meanLogZero(const std::vector<SdifFrame>& frames) {
  const auto all = matrices(frames, "1GB3", "1GB3");
  if (all.size() < 10) return std::to_string(all.size()) + " envelope frames";
  for (const auto* m : all) {
    const std::uint32_t n = m->rows;
    if (n < 3) return "an envelope of " + std::to_string(n) + " bins";
    double sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
      const double a = m->at(k, 0);
      if (!(a > 0.0) || !std::isfinite(a)) return "an envelope amplitude of " + fixed(a);
      sum += (k == 0 || k + 1 == n ? 0.5 : 1.0) * std::log(a);
    }
    const double mean = sum / (n - 1.0);
    if (std::fabs(mean) > 1e-3) return "an envelope whose mean log amplitude is " + fixed(mean);
  }
  return {};
}

// Some row of matrices `matrix` has column `col` within [low, high] (a peak or formant near
// a given frequency), and no value of the matrices is NaN or infinite.
option_table::SdifCheck someRowNear(std::string frame, std::string matrix, std::uint32_t col,
                                    double low, double high) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    const auto all = matrices(frames, frame, matrix);
    bool found = false;
    for (const auto* m : all) {
      for (double v : m->values)
        if (!std::isfinite(v)) return matrix + " holds a value that is not finite";
      for (std::uint32_t r = 0; r < m->rows && col < m->cols; ++r)
        found = found || (m->at(r, col) >= low && m->at(r, col) <= high);
    }
    if (found) return {};
    return "no " + matrix + " row with column " + std::to_string(col) + " in " + fixed(low) +
           " to " + fixed(high);
  };
}

// Every matrix `matrix` holds at most `count` rows, in ascending frequency (column 0), and most
// of those with `count` rows hold the partials near `loudest` (the strongest ones, within 5 %;
// the frames at the sound's ends see others).
option_table::SdifCheck loudestRows(std::string frame, std::string matrix, std::uint32_t count,
                                    std::vector<double> loudest) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    std::uint32_t full = 0, holding = 0;
    for (const auto* m : matrices(frames, frame, matrix)) {
      if (m->rows > count) return matrix + " with " + std::to_string(m->rows) + " rows";
      for (std::uint32_t r = 1; r < m->rows; ++r)
        if (m->at(r, 0) < m->at(r - 1, 0)) return matrix + " rows not in ascending frequency";
      if (m->rows < count) continue;
      ++full;
      bool all = true;
      for (double f : loudest) {
        bool near = false;
        for (std::uint32_t r = 0; r < m->rows; ++r)
          near = near || std::fabs(m->at(r, 0) - f) < 0.05 * f;
        all = all && near;
      }
      holding += all ? 1 : 0;
    }
    if (full == 0) return "no " + matrix + " with " + std::to_string(count) + " rows";
    if (2 * holding < full) return "most full " + matrix + " miss the loudest partials";
    return {};
  };
}

// Text whose lines hold numbers: the median of number `index` (0-based) on lines that have it,
// skipping lines that do not start with a number.
option_table::TextCheck textColumnMedian(std::size_t index, double low, double high,
                                         std::size_t minLines = 3) {
  return [=](const std::string& text) -> std::string {
    std::istringstream lines(text);
    std::vector<double> values;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::vector<double> numbers;
      std::string w;
      while (words >> w) {
        char* end = nullptr;
        const double v = std::strtod(w.c_str(), &end);
        if (end == w.c_str() || *end != '\0') break;
        numbers.push_back(v);
      }
      if (numbers.size() > index) values.push_back(numbers[index]);
    }
    if (values.size() < minLines)
      return std::to_string(values.size()) + " lines of numbers, expected " +
             std::to_string(minLines) + " or more";
    for (double v : values)
      if (!std::isfinite(v)) return "a value that is not finite";
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    const double m = values[values.size() / 2];
    if (m >= low && m <= high) return {};
    return "column " + std::to_string(index) + " median " + fixed(m) + ", expected " + fixed(low) +
           " to " + fixed(high);
  };
}

option_table::TextCheck holds(std::string needle) {
  return [needle](const std::string& text) -> std::string {
    if (text.find(needle) != std::string::npos) return {};
    return "no \"" + needle + "\" in " + text.substr(0, 200);
  };
}

// The text has between `low` and `high` lines that start with a number.
option_table::TextCheck numericLines(std::size_t low, std::size_t high) {
  return [=](const std::string& text) -> std::string {
    std::istringstream lines(text);
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);) {
      char* end = nullptr;
      std::strtod(line.c_str(), &end);
      n += end != line.c_str();
    }
    if (n >= low && n <= high) return {};
    return std::to_string(n) + " lines of numbers, expected " + std::to_string(low) + " to " +
           std::to_string(high);
  };
}

option_table::TextCheck sizeAtLeast(std::size_t bytes) {
  return [bytes](const std::string& text) -> std::string {
    if (text.size() >= bytes) return {};
    return std::to_string(text.size()) + " bytes, expected " + std::to_string(bytes) + " or more";
  };
}

// ---- The table run ---------------------------------------------------------------------------

using option_table::runAndReport;

// Fails for every word of the help that no row covers, naming it; prints the coverage.
void checkCoverage(const std::set<std::string>& words, const std::vector<Row>& rows,
                   const std::string& name) {
  std::set<std::string> covered;
  for (const Row& r : rows) {
    std::istringstream in(r.covers);
    for (std::string w; in >> w;) covered.insert(w);
  }
  int missing = 0;
  for (const std::string& w : words) {
    if (covered.count(w) == 0) {
      ++missing;
      ADD_FAILURE() << name << ": the help lists " << w << " and no row of the table shows it";
    }
  }
  std::printf("%s: %zu option words in the help, %zu covered\n", name.c_str(), words.size(),
              words.size() - missing);
  ::testing::Test::RecordProperty("help_words", static_cast<int>(words.size()));
}

std::string helpText(const std::string& program, const std::vector<std::string>& args) {
  test_support::RunOptions options;
  options.timeLimitMs = 30000;
  const test_support::ProgramRun run = test_support::runProgram(program, args, options);
  return run.out + run.err;
}

}  // namespace

namespace {

// ---- A voiced sound that holds digital silence -------------------------------------------------

// A vowel at 120 Hz (22.05 kHz) that falls to exact zeros from 0.4 to 0.55 s, as speech files
// do between words; both sides of the pause have the vowel's noise floor.
constexpr double kPauseEnd = 0.55;

const Sound& pausedVowel() {
  static const Sound sound = [] {
    trv_test::VowelSpec spec;
    spec.sampleRate = 22050.0;
    spec.duration = 1.0;
    spec.f0Begin = spec.f0End = 120.0;
    Sound s;
    s.sampleRate = 22050;
    s.samples = trv_test::makeVowel(spec).samples;
    for (std::size_t i = static_cast<std::size_t>(0.4 * s.sampleRate);
         i < static_cast<std::size_t>(kPauseEnd * s.sampleRate); ++i)
      s.samples[i] = 0.0;
    return s;
  }();
  return sound;
}

// The output is the paused vowel itself, over the whole sound and over the part after the pause:
// the same level (within 0.5 dB), a correlation above 0.99 and the same pitch (the strongest
// harmonic within 10 cents).
std::string givesThePausedVowel(const Sound& out) {
  const std::vector<double> x = pausedVowel().channel(0);
  const std::vector<double> y = out.channel(0);
  if (y.size() != x.size()) return "not the paused vowel's length";
  const auto after = static_cast<std::ptrdiff_t>((kPauseEnd + 0.05) * out.sampleRate);
  struct Part {
    const char* name;
    std::ptrdiff_t begin;
  };
  std::string problems;
  for (const Part& part : {Part{"the whole sound", 0}, Part{"after the pause", after}}) {
    const std::vector<double> a(x.begin() + part.begin, x.end());
    const std::vector<double> b(y.begin() + part.begin, y.end());
    const double db =
        20.0 * std::log10(trv_test::rms(b, 0, b.size()) / trv_test::rms(a, 0, a.size()));
    const double r = trv_test::correlation(a, b);
    const double cents = trv_test::cents(option_table::peakFrequency(b, out.sampleRate),
                                         option_table::peakFrequency(a, out.sampleRate));
    if (!(std::fabs(db) <= 0.5 && r > 0.99 && std::fabs(cents) <= 10.0))
      problems += (problems.empty() ? "" : "; ") + std::string(part.name) + ": " + fixed(db) +
                  " dB, correlation " + fixed(r) + ", " + fixed(cents) + " cents against input 1";
  }
  return problems;
}

// The paused vowel crossed with itself (the default weights take amplitudes and frequencies from
// input 1), added to itself (the default weights take input 1 alone), and resynthesised through
// the phase vocoder without a stretch: each gives input 1 back, after the pause too, with and
// without phase locking.
std::vector<Row> digitalSilenceRows() {
  struct Case {
    const char* covers;
    const char* options;
  };
  const Case cases[] = {
      {"-Gcross", "-s{pausedvowel} -a -Gcross"},
      {"-Gcross -P0", "-s{pausedvowel} -a -Gcross -P0"},
      {"-Gadd", "-s{pausedvowel} -a -Gadd"},
      {"-D", "-D1"},
      {"-D -Pn", "-D1 -Pn"},
  };
  std::vector<Row> rows;
  for (const Case& c : cases) {
    rows.push_back(Row(c.covers, std::string("-S{pausedvowel} -A ") + c.options + " -Z {out}")
                       .sound("pausedvowel")
                       .level(-30, -6)
                       .checking(givesThePausedVowel));
  }
  return rows;
}

// ---- Fixtures --------------------------------------------------------------------------------

constexpr double kToneF0 = 220.0;
// The mixers with the options each takes over a mix list: transient preservation and a stretch
// where its spectra allow them.
constexpr std::pair<const char*, const char*> kMixListMixers[] = {{"cross", "-X0 -x1 -P1 -D1.5"},
                                                                  {"amul", "-P1 -D1.5"},
                                                                  {"add", "-P0"},
                                                                  {"mul", "-P0"},
                                                                  {"pmul", "-P0"}};
constexpr double kVowelF0 = 150.0;

std::map<std::string, std::string> programs() {
  return {{"trv", TRV_PROGRAM},
          {"oscorbeat", OSCORBEAT_PROGRAM},
          {"oscordescriptor", OSCORDESCRIPTOR_PROGRAM},
          {"oscorstructure", OSCORSTRUCTURE_PROGRAM},
          {"epochscan", EPOCHSCAN_PROGRAM}};
}

// The sounds and parameter files of the tables, written once into a scratch folder.
class Fixtures {
 public:
  Fixtures() {
    set.dir = dir.path();
    set.programs = programs();
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flt = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const Sound tone = harmonicTone(44100, 0.3, kToneF0, 0.25);
    sound("tone", tone, pcm16);
    sound("tonef", tone, flt);
    sound("toneulaw", tone, SF_FORMAT_AU | SF_FORMAT_ULAW, "au");
    sound("tone16k", harmonicTone(16000, 0.4, kToneF0, 0.25), pcm16);
    sound("tone96k", harmonicTone(96000, 0.2, kToneF0, 0.25), pcm16);
    sound("stereo", interleave({tone, harmonicTone(44100, 0.3, 330.0, 0.25)}), pcm16);
    sound("stereof", interleave({tone, harmonicTone(44100, 0.3, 330.0, 0.25)}), flt);
    sound("vowel", vowel(16000, 0.5, kVowelF0), flt);
    const Sound vowel16 = vowel(16000, 0.6, kVowelF0);
    sound("vowel16", vowel16, pcm16);
    // A stereo vowel whose right channel is the left in opposite polarity.
    Sound opposed = vowel16;
    for (double& v : opposed.samples) v = -v;
    sound("vowelopposed", interleave({vowel16, opposed}), pcm16);
    sound("clicks", clicks(44100, 0.4, 0.1), pcm16);
    sound("noise", noise(44100, 0.3, 0.3, 7), flt);
    {
      // The tone's six harmonics over a faint noise: a voiced/unvoiced frequency about 1.5 kHz.
      Sound toneNoise = tone;
      const Sound hiss = noise(44100, 0.3, 0.02, 7);
      for (std::size_t i = 0; i < toneNoise.samples.size(); ++i)
        toneNoise.samples[i] += hiss.samples[i];
      sound("tonenoise", toneNoise, flt);
    }
    sound("vowel44", vowel(44100, 0.3, kVowelF0), flt);
    raw("raw", tone);
    raw("rawstereo", interleave({tone, harmonicTone(44100, 0.3, 330.0, 0.25)}));
    sound("kicks", kicks(22050, 4.0, 120.0), pcm16);
    sound("long", harmonicTone(22050, 2.5, kToneF0, 0.25), pcm16);
    sound("pausedvowel", pausedVowel(), flt);
    sound("clk", twoClicks(44100, 0.3, 1000, 30), flt);
    // The README's input: 44.1 kHz stereo, 16 bits, the same on both channels, as the demo.
    sound("readmein", interleave({tone, tone}), pcm16);
    {
      // Alike channels that are not the same: the tone on both, faint noise on the right.
      Sound right = tone;
      const Sound hiss = noise(44100, 0.3, 0.05, 11);
      for (std::size_t i = 0; i < right.samples.size(); ++i) right.samples[i] += hiss.samples[i];
      sound("nearmono", interleave({tone, right}), pcm16);
    }
    file("readmecurve", "0 1\n4 2\n");
    file("f0tone", "0 220\n1 220\n");
    file("f0vowel", "0 150\n1 150\n");
    file("vuf", "0 6000\n1 6000\n");
    file("dilation", "0 1\n0.3 3\n");
    file("fade", "0 1\n0.3 0\n");
    file("negativefactor", "0 1\n0.2 -0.5\n");
    file("2dilation", "0 1\n0.3 3\n");  // a parameter file whose name begins with a digit
    file("touchingsegments", "0 0.1\n0.1 0.2\n");
    file("transposition", "0 0\n0.3 1200\n");
    file("windows", "0 1024\n0.1 2048\n0.2 1024\n");
    file("band", "0 2 0 2500 3500\n");
    file("breakpt", "0 0 2 0 -6 22050 -6\n");
    file("clip", "-60 -20\n");
    file("surface", "J 4 -20 0.05 2000 0.05 4000 0.25 4000 0.25 2000\n");
    file("denoise", "J 4 0 0.05 2000 0.05 4000 0.25 4000 0.25 2000\n");
    file("fof", "0 1\n500 0 100\n");
    {
      // Harmonics of 220 Hz up to 22050 Hz (100 of them): the fundamental kept, the others
      // 20 dB down; little-endian float32 frames of time, format 1 (amplitudes) and f0.
      std::vector<float> values = {0.0f, 1.0f, 220.0f, 1.0f};
      values.resize(3 + 100, 0.1f);
      std::string bytes;
      for (float v : values) {
        std::uint32_t u = 0;
        std::memcpy(&u, &v, 4);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(u >> (8 * b) & 0xff));
      }
      file("harmony", bytes);
      // The same with one harmonic more than 44.1 kHz takes, a frame twice over.
      values.push_back(0.1f);
      std::string more;
      for (int frame = 0; frame < 2; ++frame) {
        values[0] = 0.25f * static_cast<float>(frame);
        for (float v : values) {
          std::uint32_t u = 0;
          std::memcpy(&u, &v, 4);
          for (int b = 0; b < 4; ++b) more.push_back(static_cast<char>(u >> (8 * b) & 0xff));
        }
      }
      file("harmony101", more);
      // Per analysis frame, the bins 0 to 9 (below 430 Hz) masked, 10 to 39 kept, the rest
      // masked: int16 run lengths 10, 30, 473 in the machine's order, for 4000 frames.
      std::string runs;
      for (int frame = 0; frame < 4000; ++frame) {
        for (std::int16_t n : {std::int16_t{10}, std::int16_t{30}, std::int16_t{473}}) {
          runs.append(reinterpret_cast<const char*>(&n), sizeof n);
        }
      }
      file("comgab", runs);
    }
    std::vector<float> gains(513);
    for (int k = 0; k < 513; ++k) gains[k] = k * 44100.0 / 1024 > 2000.0 ? 0.1f : 1.0f;
    file("gabarit", filter_test::BinaryTemplate(1, 44100.0f).frame(0.0f, 513, gains).bytes());
    file("vconv", vconv_model::shiftModel(10, 0.0).bytes());
    file("positions", "c 0\nu 8000\n");
    file("freeze", "0.03 0.6 0.03\n");
    file("tremolo", "0 5 0.5\n1 5 0.5\n");
    // Envelope warping at time 0: three pairs of source and target frequencies.
    file("warp", "3\n0 0 0 1000 1200 8000 8000\n");
    // Pairs that stop short of the Nyquist frequency.
    file("warppart", "2\n0 0 0 1000 1200\n");
    // Dynamic envelope scaling at time 0: one triple (frequency, factor above the mean
    // envelope, factor below it).
    file("dynscale", "1\n0 1000 1.2 0.8\n");
    file("beats", "0.05\n0.15\n0.25\n");
    file("notsound", "not a sound\n");
    file("mixfile", path("noise") + "\n[1 /0.05,1,0.5]\n");
    // A list that gives the (mono) noise a second channel, the noise from 0.05 s at half its level.
    file("mixtwo", path("noise") + "\n[2 /0.05,1,0.5]\n");
    file("addgains", "0 1 1\n0.2 0 2\n");
  }

  // A file made by a trv run (analysis data the rows read back).
  void make(const std::string& name, const std::vector<std::string>& args) {
    test_support::RunOptions options;
    options.timeLimitMs = 60000;
    const test_support::ProgramRun run = test_support::runProgram(TRV_PROGRAM, args, options);
    if (run.status != 0) ADD_FAILURE() << "making " << name << ": " << run.err;
    set.paths[name] = args.back();
  }

  std::string path(const std::string& name) const { return set.paths.at(name); }

  // A copy of the SDIF fixture `from` without the channel frames ("1GB...") of stream `stream`
  // from its `kept`-th on: a channel whose frames end early.
  void dropped(const std::string& name, const std::string& from, unsigned stream, int kept) {
    const std::string data = read(from);
    const auto u32 = [&data](std::size_t at) {
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
      return v;
    };
    std::string out = data.substr(0, 16);
    int seen = 0;
    for (std::size_t p = 16; p + 20 <= data.size();) {
      const std::size_t size = u32(p + 4);
      const bool channel = data.compare(p, 3, "1GB") == 0 && u32(p + 16) == stream;
      if (!channel || seen++ < kept) out += data.substr(p, 8 + size);
      p += 8 + size;
    }
    set.paths[name] = dir.write(name + ".sdif", out);
  }

  // A copy of the analysis-data fixture `from` with `bytes` written over the file at `at` bytes
  // into the matrix `matrix` (its 16-byte header, then its values) of the `frame`-th frame whose
  // signature begins with `frames` (the full frames 1GB7 and the spectra 1GB3 and 1GB5 by
  // default, IGB for the header frame).
  // With `inFrame`, `at` counts from the frame's start (its signature), not the matrix's.
  void damaged(const std::string& name, const std::string& from, int frame,
               const std::string& matrix, std::size_t at, const std::string& bytes,
               const char* frames = "1GB", bool inFrame = false) {
    std::string data = read(from);
    const auto [p, q] = findMatrix(data, frames, frame, matrix);
    if (q == std::string::npos || q + at + bytes.size() > data.size()) {
      ADD_FAILURE() << "no matrix " << matrix << " in frame " << frame << " of " << from;
      return;
    }
    data.replace((inFrame ? p : q) + at, bytes.size(), bytes);
    set.paths[name] = dir.write(name + ".sdif", data);
  }

  // A copy of the fixture `from` whose `frame`-th spectrum frame holds half the bins of the
  // others (an FFT of half the size): its last matrix `matrix` is cut to (rows - 1) / 2 + 1 rows,
  // the frame's size written to match.
  void halved(const std::string& name, const std::string& from, int frame,
              const std::string& matrix) {
    std::string data = read(from);
    const auto [p, q] = findMatrix(data, "1GB", frame, matrix);
    if (q == std::string::npos) {
      ADD_FAILURE() << "no matrix " << matrix << " in frame " << frame << " of " << from;
      return;
    }
    const std::uint32_t rows = (u32(data, q + 8) - 1) / 2 + 1;
    const std::size_t values = (u32(data, q + 4) & 0xff) * rows * u32(data, q + 12);
    const std::size_t frameEnd = p + 8 + u32(data, p + 4);
    const std::size_t end = q + 16 + (values + 7) / 8 * 8;
    data.erase(end, frameEnd - end);
    const auto put = [&data](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(q + 8, rows);
    put(p + 4, static_cast<std::uint32_t>(end - p - 8));
    set.paths[name] = dir.write(name + ".sdif", data);
  }

  trv_test::TempDirectory dir;
  option_table::Fixtures set;

 private:
  std::string read(const std::string& from) const {
    std::ifstream in(path(from), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::uint32_t u32(const std::string& data, std::size_t p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(data[p + i]);
    return v;
  }
  // The offsets of the `frame`-th frame whose signature begins with `frames` and of its matrix
  // `matrix` (npos when there is none), by the public SDIF layout: 24 bytes of frame header,
  // then each matrix's header and its values padded to 8 bytes.
  static std::pair<std::size_t, std::size_t> findMatrix(const std::string& data, const char* frames,
                                                        int frame, const std::string& matrix) {
    std::size_t p = 16;
    for (int seen = -1; p + 24 <= data.size(); p += 8 + u32(data, p + 4)) {
      if (data.compare(p, std::strlen(frames), frames) == 0 && ++seen == frame) break;
    }
    if (p + 24 > data.size()) return {p, std::string::npos};
    const std::uint32_t matrices = u32(data, p + 20);
    std::size_t q = p + 24;
    for (std::uint32_t m = 0; m < matrices && data.compare(q, 4, matrix) != 0; ++m) {
      const std::size_t size = (u32(data, q + 4) & 0xff) * u32(data, q + 8) * u32(data, q + 12);
      q += 16 + (size + 7) / 8 * 8;
    }
    if (q + 16 > data.size() || data.compare(q, 4, matrix) != 0) return {p, std::string::npos};
    return {p, q};
  }
  void sound(const std::string& name, const Sound& s, int format,
             const std::string& extension = "wav") {
    const std::string path = dir.path() + "/" + name + "." + extension;
    if (!trv_test::writeSound(path, s, format)) ADD_FAILURE() << "cannot write " << path;
    // The fixture as the file holds it (16-bit files are rounded).
    Sound back;
    trv_test::readSound(path, back);
    set.sounds[name] = back;
    set.paths[name] = path;
  }
  // Headerless 32-bit floating-point samples in the machine's byte order, the raw input -R reads.
  void raw(const std::string& name, const Sound& s) {
    std::string bytes;
    for (double v : s.samples) {
      const float f = static_cast<float>(v);
      bytes.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
    set.paths[name] = dir.write(name + ".raw", bytes);
  }
  void file(const std::string& name, const std::string& contents) {
    set.paths[name] = dir.write(name + ".txt", contents);
  }
};

// A resynthesis of the vowel transposed by `cents`: its fundamental moves with it.
Row vowelPitch(Row r, double cents) {
  return r.sound("vowel").level(-30, -10).pitchOf(kVowelF0 * std::exp2(cents / 1200.0), 25.0);
}

// Level of the tone fixtures in dB full scale (six harmonics of 0.25/k): -13.3 dB.
constexpr double kToneDb = -13.3;

// ---- The trv table ---------------------------------------------------------------------------

std::vector<Row> trvRows() {
  const double up700 = kToneF0 * std::exp2(700.0 / 1200.0);
  std::vector<Row> rows;
  const auto add = [&rows](Row r) { rows.push_back(std::move(r)); };
  // A plain resynthesis of the tone: same length, same level, same pitch.
  const auto same = [](Row r, const std::string& like = "tone") {
    return r.sound(like).level(kToneDb - 1.0, kToneDb + 1.0).pitchOf(kToneF0, 15.0);
  };

  // Help topics.
  add(Row("-h", "-h").saying("usage: trv"));
  for (const char* t : {"A", "p", "i", "e", "f", "r", "s", "t", "v", "o", "h", "a"})
    add(Row(std::string("-h") + t, std::string("-h") + t).saying("trv"));
  add(Row("-hAhtml", "-hAhtml").saying("[TAG \"-Afft\"]"));
  // A topic letter that names no topic is a slip, not a help request that ends the run at once.
  add(Row("-h unknown topic", "-S{tone} -A -hq -Z {out}")
          .fails("the help word -hq names no help topic\nusage: trv"));

  // Analysis and resynthesis.
  add(same(Row("-S -A -Z", "-S{tone} -A -Z {out}")));
  add(same(Row("-Afft", "-S{tone} -Afft -Z {out}")));
  add(same(Row("-Afft", "-S{tonef} -Afft 40 -Z {out}"), "tonef"));
  // A reassigned spectrogram has no phases: the resynthesis takes the plain FFT analysis.
  add(same(Row("-Areasfft", "-S{tone} -Areasfft -Z {out}")).saying("fft is used"));
  // The frozen spectrum keeps the tone's level and pitch (the bin frequencies of the first
  // analysis frame, estimated against no earlier phase, are not among those it draws from).
  add(Row("-Afreeze", "-S{tone} -Afreeze 20 -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .pitchOf(kToneF0, 10.0));
  // The freeze point at 0.03 s holds the spectrum for 0.6 s, drawing its frequencies from the
  // 0.03 s before it (the analysis's first frames): the sound grows by 0.6 s and keeps its pitch.
  add(Row("-Anewfreeze", "-S{tone} -Anewfreeze {freeze} -Z {out}")
          .sound("tone", 0.9 / 0.3, 0.05)
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .pitchOf(kToneF0, 10.0));
  // Ending in e, the freeze list stops the sound after its last point: 0.05 s of the tone, the
  // 0.4 s held at 0.05 s and a short silent tail (0.7 s without the e).
  add(Row("-Anewfreeze", "-S{tone} -Anewfreeze 0.05,0.4,0.03,e -Z {out}")
          .sound("tone", 0.46 / 0.3, 0.03)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0, 10.0));
  // A hold adds its duration to the sound to the sample, at every rate (half a step of 128
  // samples is 0.4 % of these sounds).
  add(Row("-Anewfreeze", "-S{tone} -Anewfreeze 0.1,0.5,0.05 -Z {out}")
          .sound("tone", 0.8 / 0.3, 1e-6)
          .level(kToneDb - 1.0, kToneDb + 1.0));
  add(Row("-Anewfreeze", "-S{tone16k} -Anewfreeze 0.1,0.3,0.05,0.2,0.25,0.05 -Z {out}")
          .sound("tone16k", 0.95 / 0.4, 1e-6)
          .level(kToneDb - 1.0, kToneDb + 1.0));
  // Counts and holds that would allocate or write without bound are refused with the bound,
  // before any work: a freeze table beyond its memory, holds beyond an hour in all.
  add(Row("-Afreeze", "-S{tone} -Afreeze 2147483647 -Z {out}")
          .fails("the freeze analysis cannot collect 2147483647 frames: their 513 frequencies "
                 "each would need more than the 1024 MB it may hold; at this FFT size it "
                 "collects at most 515229 frames")
          .limit(20)
          .memory(256));
  // The bound holds for the tables of all channels together; within it, a table takes the
  // memory of the frames the sound fills, not that of the count (this sound fills a few
  // dozen).
  add(Row("-Afreeze", "-S{stereo} -Afreeze 257614 -Z {out}")
          .fails("cannot collect 257614 frames in each of 2 channels: their 513 frequencies each "
                 "would need more than the 1024 MB it may hold in all; at this FFT size it "
                 "collects at most 257613 frames in each channel")
          .limit(20)
          .memory(256));
  add(Row("-Afreeze", "-S{stereo} -Afreeze 257613 -Z {out}").sound("stereo").memory(256));
  for (const char* hold : {"1e308", "2147483648", "9223372036854775808", "3600.5"})
    add(Row("-Anewfreeze", std::string("-S{tone} -Anewfreeze 0.1,") + hold + ",0.05 -Z {out}")
            .fails("the holds of -Anewfreeze may add at most 3600 s to the sound")
            .limit(20)
            .memory(256));
  // A freeze point the sound never reaches (the tone lasts 0.3 s) is refused, not dropped
  // without a word; one within the last frames is held.
  for (const char* start : {"5", "0.3"}) {
    add(Row("-Anewfreeze", std::string("-S{tone} -Anewfreeze ") + start + ",0.2,0.05 -Z {out}")
            .fails(std::string("the freeze point of -Anewfreeze at ") + start +
                   " s (a hold of 0.2 s) lies at or past the end of the sound"));
  }
  add(Row("-Anewfreeze", "-S{tone} -Anewfreeze 0.29,0.2,0.05 -Z {out}")
          .sound("tone", 0.5 / 0.3, 0.01));
  add(Row("-Anewfreeze", "-S{tone} -Anewfreeze 0.1,0.3x,0.05 -Z {out}")
          .fails("cannot open the parameter file <0.1,0.3x,0.05>"));
  add(Row("-Anewfreeze", "-S{tone} -Anewfreeze 0.1,0.3e,0.05 -Z {out}")
          .fails("bad freeze points <0.1,0.3e,0.05>: each point needs a start time, a duration "
                 "and a statistics length, numbers written whole"));
  add(Row("-Araw", "-S{tone} -Araw -Afft -Z {out}").sound("tone").level(-80, 0));
  // The pre-processing's frames alone are no spectra: a resynthesis of them is refused before
  // processing, naming the option.
  add(Row("-Araw -Z", "-S{tone} -Araw -Z {out}")
          .fails("-Araw delivers the frames of the FFT pre-processing")
          .notSaying("Processing"));
  // The envelope analyses write data; a resynthesis with them is refused (the help says so).
  add(Row("-Aced -OS1", "-S{vowel} -Aced -OS1 {sdif}").sdif("1GB1"));
  add(Row("-Aced -Z", "-S{vowel} -Aced -Z {out}")
          .fails("a synthesis writes sound and cannot also write analysis data"));
  add(Row("-Aced_inv", "-S{vowel} -Aced_inv {sdif}").sdif("1GB1"));
  add(Row("-Alpc", "-S{vowel} -Alpc {sdif}").sdif("1GB3"));
  add(Row("-Alpc_inv", "-S{vowel} -Alpc_inv {sdif}").sdif("1GB3"));
  add(Row("-Atenv -OE", "-S{vowel} -Atenv -OE {sdif}").sdif("1CEC"));
  add(Row("-Atenv_inv", "-S{vowel} -Atenv_inv {sdif}").sdif("1GB1"));
  // An order beyond half the FFT is refused as typed (the analysis cuts it to the FFT first).
  add(Row("-Atenv", "-S{vowel} -M1024 -Atenv 2000 {sdif}")
          .fails("the true-envelope order 2000 is larger than half the FFT size (512)"));
  add(Row("-Af0 -Of", "-S{vowel} -Af0 -Of {sdif}")
          .notSaying("the highest f0 searched")
          .sdif("1FQ0", columnMedian("1FQ0", "1FQ0", 0, 145, 155)));
  // A tone whose f0 lies just above the range reads the top of it, which the run says.
  add(Row("-Af0", "-S{tone} -Af0 fM215 -Of {sdif}")
          .saying(
              " read 215 Hz, the highest f0 searched: their sound is harmonic with its f0 at or "
              "above it")
          .sdif("1FQ0", columnMedian("1FQ0", "1FQ0", 0, 214.99, 215.01)));
  // A peak limit at or below the highest f0 leaves a sound between them no partial: refused,
  // naming both (fm60,fM400,F100 read 150 and 250 Hz sines as 0 to 99 Hz).
  add(Row("-Af0", "-S{tone} -Af0 fm60,fM400,F100 -Of {sdif}")
          .fails("(F, 3500 Hz unless given) is 100 Hz, which does not lie above the highest f0 "
                 "searched (fM, 1000 Hz unless given), 400 Hz"));
  // Several candidates per frame switch the smoothing off, which a run of two channels says
  // once.
  add(Row("-Af0", "-S{stereo} -Af0 sm5,n3 -Of {sdif}")
          .sayingOnce("with 3 f0 values per frame the smoothing over 5 frames is switched off")
          .sdif("1FQ0"));
  add(Row("-Af0p", "-S{clicks} -Af0p -Of {sdif}").sdif("1FQ0"));
  // Each setting is its key and one number, read whole: letters after the number are refused,
  // naming the setting and the settings.
  add(Row("-Af0", "-S{vowel} -Af0 fm60x,fM400 -Of {sdif}")
          .fails("the f0 analysis setting <fm60x> of <fm60x,fM400> is not its key followed by one "
                 "number"));
  add(Row("-Af0p", "-S{clicks} -Af0p d0.3s -Of {sdif}")
          .fails("the f0 analysis setting <d0.3s> of <d0.3s> is not its key followed by one"));
  // The transient output asks the pitched-percussion analysis for its notes' f0.
  add(Row("-Af0p -OT", "-S{clicks} -OT -Af0p fm50,fM1000 {sdif}").sdif("1FQ0"));
  add(Row("-Aformant_lpc", "-S{vowel} -Aformant_lpc n3 20 {sdif}")
          .sdif("1REB", someRowNear("1REB", "1RES", 0, 550, 850)));
  add(Row("-Aformant_ced", "-S{vowel} -Aformant_ced n3 40 {sdif}")
          .sdif("1REB", someRowNear("1REB", "1RES", 0, 550, 850)));
  // Not an analysis of the engine (the help no longer lists it): refused with its name.
  add(Row("-Aformant_tenv", "-S{vowel} -Aformant_tenv n3 {sdif}")
          .fails("the analysis -Aformant_tenv is not part of this build"));
  add(Row("-Apic", "-S{tone} -Apic {sdif}").sdif("1PIC", someRowNear("1PIC", "1PIC", 0, 215, 225)));
  // A peak count keeps the loudest peaks of each frame, written in ascending frequency: of the
  // tone's six partials (amplitudes 1/k), the first two.
  add(Row("-Apic", "-S{tone} -Apic n2 {sdif}")
          .sdif("1PIC", loudestRows("1PIC", "1PIC", 2, {kToneF0, 2 * kToneF0})));
  // The mask keeps the peaks of greatest weight, the heaviest first.
  add(Row("-Amask", "-S{tone} -Amask n3 {sdif}")
          .sdif("1PIC", [](const std::vector<SdifFrame>& frames) -> std::string {
            std::uint32_t full = 0;
            for (const auto* m : matrices(frames, "1PIC", "XPER")) {
              if (m->rows > 3) return "XPER with " + std::to_string(m->rows) + " rows";
              for (std::uint32_t r = 1; r < m->rows; ++r)
                if (m->at(r, 2) > m->at(r - 1, 2)) return "weights not in descending order";
              full += m->rows == 3 ? 1 : 0;
            }
            return full > 0 ? std::string() : "no frame of 3 rows";
          }));
  // At 86 kHz and above too, where the threshold in quiet passes the largest double as a
  // power (every sound was refused as giving values that are not finite).
  add(Row("-Amask", "-S{tone96k} -Amask all {sdif}")
          .sdif("1PIC", someRowNear("1PIC", "1PIC", 0, 215, 225)));
  add(Row("-Amask -ns", "-S{tone} -Amask {sdif}")
          .saying("-ns is switched on")
          .sdif("1PIC", someRowNear("1PIC", "1PIC", 0, 215, 225)));

  // Processing: time, pitch and envelope.
  add(Row("-D", "-S{tone} -A -D2 -Z {out}")
          .sound("tone", 2.0)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0, 15.0));
  add(Row("-D", "-S{tone} -A -D0.5 -Z {out}")
          .sound("tone", 0.5)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0, 15.0));
  add(Row("-D", "-S{tone} -A -D{dilation} -Z {out}")
          .sound("tone", 2.0, 0.1)
          .level(kToneDb - 1.5, kToneDb + 1.0));
  // A stretch that leaves less than a sample says so.
  add(Row("-D", "-S{tone} -A -D1e-9 -Z {out}").saying("the output holds no sample"));
  add(Row("-trans", "-S{tone} -A -trans 700 -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(up700));
  add(Row("-trans", "-S{tonef} -A -trans -1200 -Z {out}")
          .sound("tonef")
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0 / 2));
  add(Row("-trans", "-S{tone} -A -trans {transposition} -Z {out}")
          .sound("tone")
          .level(kToneDb - 2, kToneDb + 1.0));
  add(Row("-transke", "-S{vowel} -Afft -transke 700 -Z {out}")
          .sound("vowel")
          .level(-30, -10)
          .pitchOf(kVowelF0 * std::exp2(700.0 / 1200.0)));
  add(Row("-transke", "-S{tonef} -Afft 40 -transke 700 -Z {out}")
          .sound("tonef")
          .level(kToneDb - 6, kToneDb + 3)
          .pitchOf(up700));
  // -transenv moves the envelope, not the pitch: the vowel's second harmonic comes up to the
  // first formant and becomes the strongest partial (the help says so).
  add(Row("-transenv", "-S{vowel} -Afft -transenv 500 -Z {out}")
          .sound("vowel")
          .level(-30, -8)
          .pitchOf(2 * kVowelF0));
  // Without time correction the transposition shortens the sound by its factor (the help says
  // so).
  add(Row("-transnc", "-S{tone} -A -transnc 700 -Z {out}")
          .sound("tone", std::exp2(-700.0 / 1200.0))
          .level(kToneDb - 3, kToneDb + 1.0)
          .pitchOf(up700));
  add(Row("-transmo", "-S{tone} -A -transmo 2 -trans 700 -Z {out}")
          .sound("tone")
          .level(kToneDb - 3, kToneDb + 1.0)
          .pitchOf(up700));
  add(Row("-tr_vure", "-S{vowel} -Afft -tr_vure 0.5 -transke 700 -Z {out}")
          .sound("vowel")
          .level(-30, -10));
  add(Row("-tr_filt", "-S{vowel} -Afft -F0 {f0vowel} -tr_filt 1 -transke 700 -Z {out}")
          .sound("vowel")
          .level(-30, -10));
  add(Row("-trmdlp", "-S{tone} -A -trmdlp 5,50 -Z {out}")
          .sound("tone")
          .level(kToneDb - 2, kToneDb + 1.0)
          .pitchOf(kToneF0, 60));
  add(Row("-trmdle", "-S{vowel} -Afft -trmdle 5,50 -Z {out}").sound("vowel").level(-30, -10));
  // -age, -male and -female move the envelope against the pitch, which stays (the help says so).
  add(Row("-age", "-S{vowel} -Afft -age 10 -Z {out}")
          .sound("vowel")
          .level(-30, -10)
          .pitchOf(kVowelF0, 10));
  add(Row("-male", "-S{vowel} -Afft -male 5 -Z {out}")
          .sound("vowel")
          .level(-30, -10)
          .pitchOf(kVowelF0, 10));
  add(Row("-female", "-S{vowel} -Afft -female 5 -Z {out}")
          .sound("vowel")
          .level(-30, -10)
          .pitchOf(kVowelF0, 10));
  add(Row("-female", "-S{tonef} -Afft -female 5 -Z {out}")
          .sound("tonef")
          .level(kToneDb - 6, kToneDb + 3));
  // The voice options move the envelope within the range of a transposition (4800 cents): 1e300
  // made the sound 7 dB louder and clipped it.
  for (const auto& [option, value, cents] :
       {std::tuple{"-female", "1e300", "1.2e+301"}, std::tuple{"-female", "401", "4812"},
        std::tuple{"-male", "401", "-4812"}, std::tuple{"-age", "-401", "4812"}}) {
    add(Row(option, std::string("-S{vowel} -Afft ") + option + " " + value + " -Z {out}")
            .fails(std::string("the option ") + option + " " +
                   (std::string(value) == "1e300" ? "1e+300" : value) + " moves the envelope by " +
                   cents + " cents, beyond the range of a transposition: its value may reach 400")
            .notSaying("Processing..."));
  }
  add(Row("-female", "-S{vowel} -Afft -female 400 -Z {out}").sound("vowel"));
  add(Row("-transenv", "-S{vowel} -Afft -transenv -5000 -Z {out}")
          .fails("parameter out of the range -4800 to 4800: -transenv = -5000"));
  // Beside -transke the voice options may not take the kept transposition beyond the range.
  add(Row("-female -transke", "-S{vowel} -Afft -transke -3000 -female 200 -Z {out}")
          .fails("the transposition that keeps the envelope, -5400 cents"));
  add(Row("-H", "-S{tone} -A -H22050 -Z {out}")
          .sound("tone", 0.5)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0));
  // Without an analysis the sound is read in blocks: a plain copy holds the input's samples, and
  // resampling alone keeps the length and every click's time to the rate ratio exactly, as with
  // an analysis and resynthesis, the last click kept.
  add(Row("-S", "-S{clk} {out}").sound("clk", 1.0, 0.0).level(-60, -30).samplesOf("clk"));
  for (const int rate : {8000, 22050, 48000, 96000})
    add(Row("-H", "-S{clk} -H" + std::to_string(rate) + " {out}")
            .sound("clk", rate / 44100.0, 0.0)
            .level(-60, -30)
            .checking(resampledClicks(twoClicks(44100, 0.3, 1000, 30), rate)));
  add(Row("-resS -resM", "-S{tone} -A -H32000 -resS 90 -resM 100 -Z {out}")
          .sound("tone", 32000.0 / 44100)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0));
  // The lowest attenuation a kernel is designed for lies just above 8 dB (the help says so).
  add(Row("-resS", "-S{tone} -A -H32000 -resS 8.5 -Z {out}")
          .sound("tone", 32000.0 / 44100)
          .level(kToneDb - 3.0, kToneDb + 3.0));
  // At the largest attenuation every image lies under it.
  add(Row("-resS", "-S{vowel} -H32000 -resS 120 {out}")
          .sound("vowel", 2.0)
          .checking(imagesUnder(kVowelF0, 16000, 120.0)));
  add(Row("-resS", "-S{tone} -A -H32000 -resS 0 -Z {out}")
          .fails("the stop-band attenuation 0 dB (-resS) must lie above 8 dB"));
  // Above its bound an attenuation is refused before any work, also one whose 6 dB steps down
  // would never reach a design (1e18 less 6 is 1e18), and also where no resampler is built.
  add(Row("-resS", "-S{tone} -A -resS 1e18 -Z {out}")
          .fails(
              "the stop-band attenuation 1e+18 dB (-resS) must lie above 8 dB and at most 120 dB"));
  for (const char* db : {"1e18", "9223372036854775808", "2147483648", "120.5"}) {
    add(Row("-resS", std::string("-S{tone} -A -trans 300 -resS ") + db + " -Z {out}")
            .fails("dB (-resS) must lie above 8 dB and at most 120 dB")
            .limit(20)
            .memory(256));
  }
  // A word that starts like a single-letter option but is none is an unknown option, not a
  // malformed value of that letter.
  for (const char* word : {"-nosuch", "-Nfoo", "-zork"})
    add(Row("-N -n", std::string("-S{tone} -A ") + word + " -Z {out}")
            .fails(std::string("unknown option or malformed option word: ") + word));
  // The window of an older resampler is refused (the help says so).
  add(Row("-resW", "-S{tone} -A -H32000 -resW4 -Z {out}").fails("-resW is no longer supported"));

  // Envelope options (on the vowel, whose f0 stays the strongest partial).
  const auto vowelOut = [](Row r) { return r.sound("vowel").level(-30, -10); };
  add(vowelOut(Row("-envp", "-S{vowel} -Afft -envp -trans 500 -Z {out}"))
          .pitchOf(kVowelF0 * std::exp2(500.0 / 1200.0)));
  add(vowelOut(Row("-envscal", "-S{vowel} -Afft -envscal 0.8 -Z {out}")).pitchOf(kVowelF0, 10));
  add(vowelOut(Row("-envscal-pw", "-S{vowel} -Afft -envscal-pw 0.8 -Z {out}")));
  add(vowelOut(Row("-envscal-en", "-S{vowel} -Afft -envscal-en 0.8 -Z {out}")));
  add(vowelOut(Row("-envscal-ml", "-S{vowel} -Afft -envscal-ml 0.8 -Z {out}")));
  // A scaling so large that the synthesis gives samples that are not numbers ends the run with
  // an error: no float output holding them, no integer output silenced by them.
  for (const char* format : {"", "-Osw16 "}) {
    add(Row("-envscal", std::string("-S{vowel} -Afft -envscal 1e6 ") + format + "-Z {out}")
            .fails("that are not finite numbers (the first at output frame 0)"));
  }
  // The same values on their way to a data output, SDIF or text.
  for (const char* output : {"-OS3 {sdif}", "-Oa {txt}"}) {
    add(Row("-envscal", std::string("-S{vowel} -Atenv -envscal 1e6 ") + output)
            .fails("the analysis gave values that are not finite numbers at "));
  }
  // The dynamic mode takes a file of scaling triples, not a factor: a number is read as the
  // name of that file, and the help says so.
  add(vowelOut(Row("-envscal-dl", "-S{vowel} -Afft -envscal-dl,500 {dynscale},1 -Z {out}"))
          .pitchOf(kVowelF0, 10));
  add(Row("-envscal-dl", "-S{vowel} -Afft -envscal-dl 0.8 -Z {out}")
          .fails("cannot open the parameter file <0.8>"));
  // An LPC envelope is scaled as analysis data (an envelope analysis resynthesises nothing):
  // scaled by 0.5 about its mean log amplitude, every frame's mean log amplitude is 0.
  add(Row("-envscal-ml", "-S{vowel} -Alpc -envscal-ml 0.5 {sdif}").sdif("1GB3", meanLogZero));
  add(Row("-envscal", "-S{tonef} -Afft 40 -envscal 0.5 -Z {out}")
          .sound("tonef")
          .level(kToneDb - 10, kToneDb + 3));
  // A flattened tone cut at both ends: its first and last 20 ms stay within the peak of the rest
  // (its cuts' weak spectrum lifted with the rest came out as a burst 15 times the tone).
  add(Row("-envscal", "-S{tone16k} -A -envscal 0 -Z {out}")
          .sound("tone16k")
          .checking([](const Sound& s) -> std::string {
            const std::vector<double> y = s.channel(0);
            const auto edge = static_cast<std::size_t>(0.02 * s.sampleRate);
            const auto peak = [&](std::size_t begin, std::size_t end) {
              double p = 0.0;
              for (std::size_t i = begin; i < end; ++i) p = std::max(p, std::fabs(y[i]));
              return p;
            };
            const double body = peak(edge, y.size() - edge);
            const double first = peak(0, edge), last = peak(y.size() - edge, y.size());
            if (first <= 1.15 * body && last <= 1.15 * body) return "";
            return "the first and last 20 ms peak at " + fixed(first / body) + " and " +
                   fixed(last / body) + " times the rest";
          }));
  // Without level scaling a flatter envelope makes the sound louder.
  add(vowelOut(Row("-envscal-no", "-S{vowel} -Afft -envscal-no 1.1 -Z {out}")).level(-30, 0));
  add(vowelOut(Row("-envtr", "-S{vowel} -Afft -envtr 300Hz -Z {out}")).pitchOf(kVowelF0, 10));
  add(vowelOut(Row("-envwarp", "-S{vowel} -Afft -envwarp {warp} -Z {out}")));
  add(vowelOut(Row("-envpl", "-S{vowel} -Afft -envpl 1 -transke 500 -Z {out}")));
  add(vowelOut(Row("-envmo", "-S{vowel} -Afft -envmo 1 -transke 500 -Z {out}")));
  // The options' bits run from 1 to 1024: a negative sum or one beyond 2047 sets bits that mean
  // nothing.
  for (const char* model : {"-1", "2048", "513::4096"}) {
    add(Row("-envmo", std::string("-S{vowel} -Afft -envmo ") + model + " -transke 500 -Z {out}")
            .fails("parameter out of the range 0 to 2047: -envmo = "));
  }
  add(vowelOut(
      Row("-envf0sc", "-S{vowel} -Afft -F0 {f0vowel} -envf0sc 1.5 -transke 500 -Z {out}")));
  add(vowelOut(Row("-envorder", "-S{vowel} -Afft -envorder 30 -transke 500 -Z {out}")));
  add(vowelOut(Row("-envf0max", "-S{vowel} -Afft -envf0max 200 -transke 500 -Z {out}")));
  // The true envelope's order is a whole number from 1 to 1000, as an LPC order; a maximal f0
  // lies above 0 Hz (0 and below made the largest order without a word).
  for (const std::string order : {"0", "2.5", "1001"}) {
    add(Row("-envorder", "-S{vowel} -Afft -envorder " + order + " -transke 500 -Z {out}")
            .fails("-envorder " + order + ": " + order +
                   " is no envelope order: the order is a whole number from 1 to 1000"));
  }
  add(Row("-envorder", "-S{vowel} -Atenv -envorder 0 {sdif}")
          .fails("-envorder 0: 0 is no envelope order"));
  for (const std::string f : {"0", "-5"}) {
    add(Row("-envf0max", "-S{vowel} -Afft -envf0max " + f + " -transke 500 -Z {out}")
            .fails("-envf0max " + f + ": " + f + " Hz is no maximal f0"));
  }
  add(Row("-lpcorder", "-S{vowel} -Alpc -lpcorder 24 {sdif}").sdif("1GB3"));
  // An LPC order is a whole number from 1 to 1000 (the help says so): 0 and below ran as no
  // envelope and a fraction was cut off, without a word.
  for (const std::string order : {"0", "-3", "2.5", "1001"}) {
    add(Row("-lpcorder", "-S{vowel} -A -transke 500 -lpcorder " + order + " -Z {out}")
            .fails("-lpcorder " + order + ": " + order +
                   " is no LPC order: the order is a whole number from 1 to 1000"));
  }
  // A word that is neither a number nor a parameter file is named with its option (it was taken
  // for a file name alone, the option not named): letters, a minus sign U+2212 as word
  // processors write it, a number beyond what the engine holds.
  add(Row("-lpcorder", "-S{vowel} -A -transke 500 -lpcorder abc -Z {out}")
          .fails("-lpcorder: <abc> is no number, and no parameter file of that name can be opened "
                 "(No such file or directory)"));
  add(Row("-lpcorder",
          "-S{vowel} -A -transke 500 -lpcorder \xE2\x88\x92"
          "3 -Z {out}")
          .fails("(it holds the minus sign U+2212, which no number holds: write the hyphen-minus "
                 "-)"));
  add(Row("-trans",
          "-S{vowel} -A -trans \xE2\x88\x92"
          "300 -Z {out}")
          .fails("-trans: cannot open the parameter file <\xE2\x88\x92"
                 "300> (No such file or directory) (it holds the minus sign U+2212"));
  add(Row("-lpcorder", "-S{vowel} -A -transke 500 -lpcorder 1e300 -Z {out}")
          .fails("-lpcorder 1e300 lies beyond the numbers the engine holds"));
  // So is the order of the envelope analyses: -Alpc wrote an envelope of order 0 for 0, -3 and
  // 2.5, and -Aformant_lpc read the same order.
  for (const std::string order : {"0", "-3", "2.5", "1001"}) {
    add(Row("-lpcorder -Alpc", "-S{vowel} -Alpc -lpcorder " + order + " {sdif}")
            .fails("-lpcorder " + order + ": " + order + " is no LPC order"));
  }
  add(Row("-lpcorder -Aformant_lpc", "-S{vowel} -Aformant_lpc -lpcorder 0 {sdif}")
          .fails("-lpcorder 0: 0 is no LPC order"));
  // The envelope moved alone keeps the level at every LPC order: moved up, a falling envelope
  // raised every partial (voices came out 2 to 8 dB louder at orders 6 to 30, speech clipped).
  {
    const Sound v = vowel(16000, 0.5, kVowelF0);
    const double db = 20.0 * std::log10(trv_test::rms(v.samples, 0, v.samples.size()));
    for (const std::string order : {"6", "8", "16", "30"}) {
      add(Row("-transenv -lpcorder", "-S{vowel} -A -transenv 700 -lpcorder " + order + " -Z {out}")
              .sound("vowel")
              .level(db - 1.0, db + 1.0));
    }
  }
  add(Row("-truelpc", "-S{vowel} -Alpc -truelpc {sdif}").sdif("1GB3"));
  add(vowelOut(Row("-envgl -F0 -Vuf",
                   "-S{vowel} -Afft 40t -F0 {f0vowel} -Vuf {vuf} -envgl 0.6,0.75,0.03 -Z {out}")));
  add(vowelOut(Row("-envglnew",
                   "-S{vowel} -Afft 40t -F0 {f0vowel} -Vuf {vuf} -envgl 0.6,0.75,0.03 -envglnew "
                   "0.45,0.8,0.01 -Z {out}"))
          .level(-30, -3));
  add(vowelOut(Row("-envrd -envrdnew",
                   "-S{vowel} -Afft 40t -F0 {f0vowel} -envrd -1 -envrdnew 2.5 -Z {out}")));
  // Without an f0 file the glottal-source settings are not used: the run says so and goes on.
  add(vowelOut(Row("-envrd -envrdnew", "-S{vowel} -Afft 40t -envrd -1 -envrdnew 2.5 -Z {out}"))
          .saying("not used without the f0 of the sound: give it with -F0"));
  add(vowelOut(Row(
      "-envrd_par",
      "-S{vowel} -Afft 40t -F0 {f0vowel} -envrd -1 -envrdnew 2.5 -envrd_par rmin0.3 -Z {out}")));
  add(Row("-envglmrk -OG", "-S{vowel} -Afft 40t -F0 {f0vowel} -envglmrk 1 -OG {sdif}")
          .sdif("XGLO"));
  add(Row("-OG", "-S{vowel} -Afft 40t -OG {sdif}")
          .fails("f0 file is necessary for any glottis analysis"));
  // -Afft after -Atenv takes the true envelope that word gave (an internal error before).
  add(Row("-Atenv -Afft -OG", "-S{vowel} -Atenv 40 -Afft -F0 {f0vowel} -OG {sdif}").sdif("XGLO"));

  return rows;
}

std::vector<Row> moreTrvRows() {
  std::vector<Row> rows;
  const auto add = [&rows](Row r) { rows.push_back(std::move(r)); };
  const auto same = [](Row r, const std::string& like = "tone") {
    return r.sound(like).level(kToneDb - 1.0, kToneDb + 1.0).pitchOf(kToneF0, 15.0);
  };
  const auto stereoSame = [](Row r, const std::string& like = "stereo") {
    return r.sound(like)
        .level(kToneDb - 1.0, kToneDb + 1.0)
        .pitchOf(kToneF0, 15.0)
        .checking([](const Sound& s) -> std::string {
          const double f = option_table::peakFrequency(s.channel(1), s.sampleRate);
          return std::fabs(trv_test::cents(f, 330.0)) < 15.0
                     ? ""
                     : "right channel peak at " + fixed(f) + " Hz";
        });
  };

  // Inputs.
  add(Row("-B -E", "-S{tone} -B0.1 -E0.25 -A -Z {out}")
          .sound("tone", 0.5, 0.02)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0));
  add(Row("-B -E", "-S{tone} -B4410 -E11025 -A -Z {out}")
          .sound("tone", 0.5, 0.02)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0));
  // An end past the sound's: the output runs on in silence to it, and the run says so.
  add(Row("-E beyond the end", "-S{tone} -A -E0.6s -Z {out}")
          .sound("tone", 2.0, 0.02)
          .saying("ends at 0.6 s, after the end of the sound (0.3 s): silence fills the rest"));
  // An end past 2^24 samples is the sample asked for, to the last one.
  add(Row("-E beyond the end -M", "-S{tone16k} -A -M16384 -E1100.0000625 -Z {out}")
          .sound("tone16k", 17600001.0 / 6400.0, 1e-9)
          .level(-120, -30)
          .checking([](const Sound& s) -> std::string {
            return s.frames() == 17600001 ? "" : std::to_string(s.frames()) + " frames";
          }));
  // A start before the sound's: the output begins with that much silence, and the run says so.
  add(Row("-B before the start", "-S{tone} -A -B-0.15 -Z {out}")
          .sound("tone", 1.5, 0.02)
          .saying("starts at -0.15 s, before the start of the sound: 0.15 s of silence come first")
          .checking([](const Sound& s) -> std::string {
            // The first 0.13 s (the silence, less the analysis window's reach) are silent.
            double peak = 0.0;
            for (std::size_t i = 0; i < 5700 && i < s.samples.size(); ++i)
              peak = std::max(peak, std::fabs(s.samples[i]));
            return peak < 1e-4 ? "" : "the first 0.13 s reach " + fixed(peak);
          }));
  // Silence beyond the sound is bounded: an hour before it and an hour after it, whatever
  // unit the value is written in; refused before any work.
  const struct {
    const char* words;
    const char* says;
  } silences[] = {
      {"-B-2147483649",
       "that -B selects starts at -48695.77435 s, 48695.77435 s before the start of the sound: a "
       "start may lie at most 3600 s before it"},
      {"-B-3600.5s", "a start may lie at most 3600 s before it"},
      // One sample past the bound: the time shows with enough digits to tell it from the bound.
      {"-B-158760001", "starts at -3600.000023 s, 3600.000023 s before the start of the sound"},
      {"-E9223372036854775807",
       "that -E selects ends at 2.091467582e+14 s, after the end of the sound (0.3 s): an end "
       "may lie at most 3600 s after it"},
      {"-E1e300s", "an end may lie at most 3600 s after it"},
      {"-s{tone} -a -Gmul -e3601s", "that -e selects ends at 3601 s"},
  };
  for (const auto& b : silences) {
    add(Row("-B -E bound", std::string("-S{tone} -A ") + b.words + " -Z {out}")
            .fails(b.says)
            .limit(20)
            .memory(256));
  }

  // A number is read whole or refused naming the option and the word as typed: a decimal
  // comma, letters after the number, an exponent or a point where a whole number is meant, a
  // fractional rate. What the help documents (a point, an exponent, s and ms after a time,
  // a parameter file whose name begins with a digit) is read whole.
  const struct {
    const char* covers;
    const char* words;
    const char* says;
  } malformed[] = {
      {"-D", "-D1,5", "-D: '1,5' is not a number"},
      {"-D", "-D2abc", "-D: '2abc' is not a number"},
      {"-M", "-M1024x", "-M: '1024x' is not a whole number"},
      {"-M", "-M1.5e3", "-M: '1.5e3' is not a whole number"},
      {"-M", "-M1e9", "-M: '1e9' is not a whole number"},
      {"-M", "-M0,05s", "-M: in '0,05s', '0,05' is not a number"},
      {"-trans", "-trans 1,5", "-trans: '1,5' is not a number"},
      {"-numC", "-numC 1e308", "-numC: '1e308' is not a whole number"},
      {"-numC", "-numC 99999999999", "-numC: '99999999999' lies beyond the numbers"},
      {"-H", "-H44100.5", "-H: '44100.5' is not a whole number"},
      {"-B", "-B1,5s", "-B: in '1,5s', '1,5' is not a number"},
      {"-E", "-E1e3", "-E: '1e3' is not a whole number"},
      {"-I", "-I256x", "-I: '256x' is not a number"},
      {"-Afreeze", "-Afreeze 20x", "-Afreeze: '20x' is not a whole number"},
      {"-oversamp", "-oversamp 8,5x", "-oversamp: in '8,5x', '5x' is not a number"},
      {"-td_G", "-td_G 1e400", "-td_G: '1e400' lies beyond the numbers"},
  };
  for (const auto& m : malformed) {
    add(Row(m.covers, std::string("-S{tone} -A ") + m.words + " -Z {out}").fails(m.says));
  }
  add(Row("-R", "-S{raw} -R44100.5 -A -Z {out}").fails("-R: '44100.5' is not a whole number"));
  add(Row("-D", "-S{tone} -A -D15e-1 -Z {out}")
          .sound("tone", 1.5)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0, 15.0));
  add(Row("-trans", "-S{tone} -A -trans 7e2 -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0 * std::exp2(700.0 / 1200.0)));
  // A sign before the number is read, as other programs take it.
  add(Row("-trans", "-S{tone} -A -trans +700 -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0 * std::exp2(700.0 / 1200.0)));
  add(Row("-D", "-S{tone} -A -D+1.5 -Z {out}")
          .sound("tone", 1.5)
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0, 15.0));
  add(Row("-D", "-S{tone} -A -D2dilation.txt -Z {out}")
          .placing("2dilation")
          .sound("tone", 2.0, 0.1)
          .level(kToneDb - 1.5, kToneDb + 1.0));
  // The window in samples, seconds and milliseconds: 304 samples at 16 kHz, which the f0
  // analysis names as too short for three periods of 150 Hz.
  for (const char* window : {"-M304", "-M0.019s", "-M19ms", "-M1.9e-2s"})
    add(Row("-M", std::string("-S{vowel} ") + window + " -Af0 fm150 -Of {sdif}")
            .saying("the analysis window of 304 samples holds fewer than three periods of the "
                    "lowest f0 asked, 150 Hz")
            .sdif("1FQ0"));
  add(Row("-C", "-S{tone} -C2 -A -Z {out}")
          .fails("channel 2 was selected but the input has 1 channel ("));
  add(Row("-C", "-S{stereo} -C2 -A -Z {out}")
          .sound("stereo")
          .channelCount(1)
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .pitchOf(330.0));
  add(stereoSame(Row("-Ck", "-S{stereo} -Ck2 -A -Z {out}")));
  // The kept channel stays at the input's rate: a new rate is refused before anything runs.
  add(Row("-Ck -H", "-S{stereo} -Ck2 -A -H22050 -Z {out}")
          .fails("-Ck2 keeps the other channels as they are, at the input's rate, so it cannot go "
                 "with -H22050"));
  add(stereoSame(Row("-S", "-S{stereof} -A -Z {out}"), "stereof"));
  // A raw sound has one channel or more: -numC 0 was read as one.
  add(Row("-numC", "-S{raw} -R44100 -numC 0 -A -Z {out}")
          .fails("-numC 0 asks for a sound of no channel")
          .notSaying("Processing..."));
  // Playing on a machine without an audio device is refused in the run's own words: the sound
  // servers beneath printed some sixty lines of their own first. (A machine with a device would
  // play the sound.)
  if (!std::filesystem::exists("/dev/snd")) {
    add(Row("@PLAY@", "-S{tone} -A -Z @PLAY@")
            .fails("*** ERROR: no audio output device")
            .notSaying("ALSA lib"));
  }
  add(Row("-R", "-S{raw} -R44100 -A -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .pitchOf(kToneF0));
  // One channel of a raw input of several is read as one of a sound file's: the output holds it
  // alone (330 Hz, the second), at the input's rate, resampled or stretched.
  for (const auto& [extra, ratio] :
       {std::pair<std::string, double>{"", 1.0}, {" -H22050", 0.5}, {" -D1.5", 1.5}}) {
    add(Row("-R -numC -C" + extra, "-S{rawstereo} -R44100 -numC 2 -C2 -A" + extra + " -Z {out}")
            .sound("stereo", ratio)
            .channelCount(1)
            .level(kToneDb - 1.0, kToneDb + 1.0)
            .pitchOf(330.0));
  }
  // Raw samples on a pipe have no length to tell: the run prints none, reports its progress in
  // seconds, and writes the whole sound.
  add(Row("-R -v -t", "-R44100 -v -t0.1 -A -Z {out}")
          .pipes("raw")
          .sound("tone")
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .saying("duration                       : unknown")
          .alsoSaying("Progress: 0.1")
          .notSaying("sec. 0.0%"));
  add(same(Row("-I", "-S{tone} -A -I256 -Z {out}")));
  add(same(Row("-Inum", "-S{tone} -A -Inum 200 -Z {out}")));
  add(Row("-Imem", "-S{tone} -A -Imem -Z {out}")
          .fails("a memory input (-Imem, -imem, or \"-\" as the input name) takes its samples")
          .notSaying("the input name - is"));
  add(Row("-I", "-S{tone} -A -I0 -Z {out}").fails(""));
  // The longest step the cross-option check lets pass under the strongest transposition: the
  // synthesis step outgrows half the window, and the sound's last samples, beyond the last grain,
  // are silence instead of a refusal mid-run. A longer one is refused before any work, naming the
  // longest that is taken.
  add(Row("-I -trans", "-S{tone} -A -I118 -trans 3500 -Z {out}")
          .saying("overlap only weakly")
          .sound("tone")
          .level(-40, 0)
          .pitchOf(kToneF0 * std::exp2(3500.0 / 1200.0)));
  add(Row("-I -trans", "-S{tone} -A -I128 -trans 3500 -Z {out}")
          .fails("*** ERROR: the analysis step (-I) of 128 samples")
          .alsoSaying("use a step of at most 118 samples"));
  // The help gives both bounds of a fixed step.
  add(Row("-hi", "-hi")
          .saying("a fixed step is at least the largest window / 1024 (at most 1024 windows "
                  "overlap) and, stretched by the largest stretch or transposition factor (-D, "
                  "-trans), at most seven eighths of the window (-M)"));
  // Where the last grain's falling half alone reaches the end, the end keeps the sound's level
  // instead of rising above it (an octave up by resampling doubles the step to half the window).
  add(Row("-I -trans", "-S{tone16k} -A -I256 -trans 1200 -Z {out}")
          .sound("tone16k")
          .pitchOf(2 * kToneF0)
          .checking([](const Sound& s) -> std::string {
            const std::size_t n = s.samples.size(), tail = s.sampleRate / 200;
            double body = 0.0, end = 0.0;
            for (std::size_t i = n / 4; i < 3 * n / 4; ++i)
              body = std::max(body, std::fabs(s.samples[i]));
            for (std::size_t i = n - tail; i < n; ++i) end = std::max(end, std::fabs(s.samples[i]));
            return end <= 1.1 * body
                       ? std::string()
                       : "the last 5 ms peak at " + fixed(end) + ", the sound at " + fixed(body);
          }));
  // A glide from the start to sample 8000: 8000 samples of the tone.
  add(Row("-I -Ipos", "-S{tone} -A -Ipos {positions} -Z {out}")
          .sound("tone", 8000.0 / (0.3 * 44100), 0.01)
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .pitchOf(kToneF0, 15.0));
  add(same(Row("-M", "-S{tone} -A -M2048 -Z {out}")));
  add(same(Row("-M", "-S{tone} -A -M30ms -Z {out}")));
  // Two samples of a Hanning window are zero: the size asked for is refused, as the user's.
  add(Row("-M", "-S{tone} -A -M2 -Z {out}")
          .fails("a hanning window of 2 samples has no weight")
          .notSaying("internal error"));
  // A Blackman window of 2 is as good as zero: refused alike, not met as an internal error.
  add(Row("-M -W", "-S{tone} -A -Wblackman -M2 -Z {out}")
          .fails("a blackman window of 2 samples has no weight")
          .notSaying("internal error"));
  // The windows and their f0 range are said in the user's words, no field of the code.
  add(same(Row("-Mauto", "-S{tone} -A -Mauto -F0 {f0tone} -Z {out}"))
          .saying("-Mauto: windows of 4 periods of the f0, held between 220.00 and 220.00 Hz")
          .notSaying("mF0Auto"));
  // Three periods of the f0 from 100 Hz up: windows of 601 samples for the 220 Hz tone.
  add(same(Row("-Mauto", "-S{tone} -A -Mauto pf3,fm100 -F0 {f0tone} -Z {out}"))
          .saying("-Mauto: windows of 3 periods of the f0, held between 100.00 and 220.00 Hz"));
  // Periods and f0 limits whose windows no window holds are refused naming them.
  add(Row("-Mauto", "-S{tone} -A -Mauto fM100000 -F0 {f0tone} -Z {out}")
          .fails(
              "-Mauto: 4 periods (pf) of the highest f0, 100000 Hz (from fM), last 1.76 samples"));
  add(Row("-Mauto", "-S{tone} -A -Mauto pf1e9 -F0 {f0tone} -Z {out}")
          .fails("of the lowest f0, 220 Hz (from the f0 file <")
          .alsoSaying("a window holds at most 262144"));
  add(Row("-Mauto", "-S{tone} -A -Mauto -Z {out}")
          .fails("-Mauto needs the f0 of the sound: give an f0 file with -F0"));
  // mc counts the channels from 0, as the f0 file's streams do: the second of a mono sound is
  // none.
  add(Row("-Mauto", "-S{tone} -A -Mauto mc1 -F0 {f0tone} -Z {out}")
          .fails("-Mauto: mc1 names no channel of the sound <")
          .alsoSaying("mc counts from 0, and the sound has 1 channel (mc0)"));
  // A window file holds seconds: sample counts are out of the range of -M and refused.
  add(Row("-M", "-S{tone} -A -M{windows} -D2 -Z {out}")
          .fails("/windows.txt>, line 1: the window size in seconds 1024 lies outside the range 0 "
                 "to 20")
          .limit(20));
  add(same(Row("-N", "-S{tone} -A -N2048 -Z {out}")));
  add(same(Row("-Np", "-S{tone} -A -Np2 -Z {out}")));
  // -Np counts doublings of the window's power of two: a size given in its place is refused.
  add(Row("-Np", "-S{tone} -A -Np4096 -Z {out}").fails("out of the range 0 to 8: -Np = 4096"));
  add(same(Row("-oversamp", "-S{tone} -A -oversamp 4 -Z {out}")));
  add(same(Row("-winn", "-S{tone} -A -Mauto -F0 {f0tone} -winn 2 -Z {out}")));
  for (const char* w :
       {"hanning", "hamming", "blackman", "exactblackman", "kaiser", "rectangular", "triangular"}) {
    add(Row(std::string("-W -W") + w, std::string("-S{tone} -A -W") + w + " -Z {out}")
            .sound("tone")
            .level(kToneDb - 1.5, kToneDb + 1.5)
            .pitchOf(kToneF0));
  }
  for (const char* w :
       {"hanning", "hamming", "blackman", "exactblackman", "kaiser", "rectangular", "triangular"}) {
    add(Row(std::string("-w") + w,
            std::string("-S{tone} -s{noise} -A -a -Gadd -w") + w + " -Z {out}")
            .sound("tone")
            .level(-40, 0));
  }
  add(Row("-J", "-S{tone} -A -J -Z {out}")
          .saying("discontinued")
          .sound("tone")
          .level(kToneDb - 1, kToneDb + 1));
  add(Row("-filepat", "-S{tone} -filepat tone.wav -A -Z {out}")
          .sound("tone")
          .level(kToneDb - 1, kToneDb + 1));
  // The pattern's value takes its place in the output's name.
  add(same(Row("-ofilepat", "-S{tone} -A -ofilepat NN=1 -Z {dir}/outNN.wav")).in("{dir}/out1.wav"));
  // The result replaces the input: the tone a fifth up, as long as it was.
  add(Row("-inplace", "-S{copy:tone} -inplace -A -trans 700 -Z")
          .sound("tone")
          .in("{dir}/tone.wav")
          .level(kToneDb - 1.5, kToneDb + 1.0)
          .pitchOf(kToneF0 * std::exp2(700.0 / 1200.0)));
  add(Row("-inplace -ofilepat", "-S{copy:tone} -inplace -A -ofilepat out%d.wav=1 -Z")
          .fails("-inplace writes its result into the input file alone: it cannot split"));
  // An in-place result keeps the file's own coding: no word of 16-bit integers.
  add(Row("-inplace", "-S{copy:toneulaw} -inplace -A -D1.2 -Z")
          .notSaying("16-bit integers")
          .sound("tone", 1.2, 0.02)
          .in("{dir}/toneulaw.au")
          .level(kToneDb - 1.5, kToneDb + 1.0));
  // The refusal is the text, never its key; the input stays as it was.
  add(Row("-inplace -OS7", "-S{copy:tone} -Afft -OS7 -inplace")
          .fails("-inplace replaces a sound file with the processed sound: analysis data cannot")
          .notSaying("ocanal-data:")
          .keepsInputs());
  add(Row("-isdata", "-S{frames} -isdata S -Z {out}")
          .sound("tone", 1.0, 0.05)
          .level(kToneDb - 2, kToneDb + 1)
          .pitchOf(kToneF0));
  // A damaged file is refused naming the file, the frame and what is wrong in it.
  for (const auto& [fixture, fault] : std::vector<std::pair<std::string, std::string>>{
           {"frameswindow", "its window of 2139095040 samples lies outside 2 to 1024"},
           {"framesigbf", "its IGBF matrix has 1 rows and 1 columns, not 1 and 2"},
           {"framesnan", "its 1GB7 matrix holds the value nan, not a finite number"},
           {"framescode", "its XG72 matrix gives the spectrum encoding 7"},
           {"spectra3nan", "its window of nan samples is not a whole number of samples"},
           {"spectra5window", "its window of 5000 samples lies outside 2 to 1024"},
           {"spectra5nan", "its spectrum holds the value nan at bin 5, not a finite number"},
           {"spectra5half", "its spectrum has an FFT size of 512, not the 1024 of the frames"},
           {"spectra3apart", "1024 samples after the frame before, not fewer than its window"}})
    add(Row("-isdata", "-S{" + fixture + "} -isdata S -Z {out}")
            .fails(fixture + ".sdif>: the frame at ")
            .alsoSaying(fault));
  // One signature byte damaged in the full frames of a stereo sound: the frame, or its matrix
  // IGBF, was passed over and the sound came out 320 frames short, its channels 10 ms apart;
  // the spectrum's own matrix 1GB7 was named by the SDIF layer.
  for (const auto& [fixture, fault] : std::vector<std::pair<std::string, std::string>>{
           {"frames7frame",
            "is damaged: stream 1 holds 11 channel frames where its header gives 12"},
           {"frames7last",
            "is damaged: stream 0 holds 11 channel frames where its header gives 12"},
           {"frames7igbf", ") lacks its matrix IGBF"},
           {"frames7spectrum", ") lacks its matrix 1GB7"}})
    add(Row("-isdata", "-S{" + fixture + "} -isdata S -Z {out}")
            .fails(fixture + ".sdif>")
            .alsoSaying(fault)
            .notSaying("Processing..."));
  // A channel whose frames end early is named as such, and so is a stream beyond the channels
  // the header gives, which was read over the first channel's frames.
  add(Row("-isdata", "-S{spectra3cut} -isdata S -Z {out}")
          .fails("spectra3cut.sdif>: stream 1 (channel 2) has no frame at ")
          .alsoSaying("its frames end early or are lost"));
  add(Row("-isdata", "-S{spectra3onechannel} -isdata S -Z {out}")
          .fails("spectra3onechannel.sdif> holds a frame of stream 1 (at ")
          .alsoSaying("beyond the 1 channels its header gives")
          .notSaying("the time stretch (-D)"));
  // A damaged header is refused naming the file and its value, before any processing.
  for (const auto& [fixture, fault] : std::vector<std::pair<std::string, std::string>>{
           {"spectra3rate", "gives a sample rate of 1e+10 Hz, outside the range 100 to"},
           {"spectra3fft",
            "holds spectra of FFT size 1024 where its header or its first channel "
            "gives 2048"}})
    add(Row("-isdata", "-S{" + fixture + "} -isdata S -Z {out}")
            .fails(fixture + ".sdif> ")
            .alsoSaying(fault)
            .notSaying("Processing"));
  // Stored frames of a mono sound as the second input beside a stereo first: the cross synthesis
  // that takes everything from them gives that sound in both channels, at every window (their
  // reading started as many frames late as the run has channels).
  add(Row("-isdata -Gcross",
          "-S{stereo} -s{frames} -isdata s -N1024 -M1024 -I256 -A -Gcross -X0 -x1 -Y0 -y1 -Z "
          "{out}")
          .sound("stereo")
          .samplesOf("tone", 1e-5));
  add(Row("-isdata", "-S{frames} -isdata S -Z {dir}/o.aiff")
          .in("{dir}/o.aiff")
          .sound("tone", 1.0, 0.05)
          .level(kToneDb - 2, kToneDb + 1));

  // Filters (first track; -f works on the second).
  const auto filtered = [](Row r) {
    return r.sound("tone").level(kToneDb - 8, kToneDb + 1).pitchOf(kToneF0);
  };
  add(filtered(Row("-F -Fbande", "-S{tone} -A -Fbande {band} -Z {out}")));
  add(filtered(Row("-Fgabarit", "-S{tone} -A -Fgabarit {gabarit} -Z {out}")));
  add(filtered(Row("-Fenvscal", "-S{tone} -A -Fenvscal {gabarit},1 -Z {out}")));
  add(filtered(Row("-Fbreakpt", "-S{tone} -A -Fbreakpt {breakpt} -Z {out}"))
          .level(kToneDb - 7, kToneDb - 5));
  add(filtered(Row("-Fsurface", "-S{tone} -A -Fsurface {surface} -Z {out}")));
  // A 500 Hz formant: the second harmonic (440 Hz) comes out strongest.
  add(Row("-Ffof", "-S{tone} -A -Ffof {fof} -Z {out}")
          .sound("tone")
          .level(-60, kToneDb + 6)
          .pitchOf(2 * kToneF0));
  add(Row("-Ffifof", "-S{tone} -A -Ffifof {fof} -Z {out}")
          .sound("tone")
          .level(-60, kToneDb + 6)
          .pitchOf(2 * kToneF0));
  // The harmonics above the fundamental 20 dB down: the level falls by about 1 dB, the pitch
  // stays.
  add(filtered(Row("-Fharmony", "-S{tone} -A -Fharmony {harmony} -Z {out}"))
          .level(kToneDb - 3, kToneDb));
  // Written for 44.1 kHz, the harmony file's frames hold other counts of harmonics at 16 kHz.
  add(Row("-Fharmony", "-S{tone16k} -A -Fharmony {harmony} -Z {out}")
          .fails("harmony.txt> holds the frames of a sound at 44100 Hz")
          .alsoSaying("and this sound's rate is 16000 Hz"));
  // A frame of one harmonic too many is named with the count it holds and the count due.
  add(Row("-Fharmony", "-S{tone} -A -Fharmony {harmony101} -Z {out}")
          .fails("harmony101.txt>: its first frame, of an f0 of 220 Hz, holds 101 values after its "
                 "f0, where a sound at 44100 Hz takes 100")
          .notSaying("holds the frames of a sound at"));
  // The fundamental masked, 440 to 1700 Hz kept: the second harmonic leads.
  add(Row("-Fcomgab", "-S{tone} -A -Fcomgab {comgab} -Z {out}")
          .sound("tone")
          .level(kToneDb - 6, kToneDb)
          .pitchOf(2 * kToneF0));
  add(filtered(Row("-Fclip", "-S{tone} -A -Fclip {clip} -Z {out}")).level(-40, kToneDb));
  add(Row("-Ffshift", "-S{tone} -A -Ffshift 100 -Z {out}")
          .sound("tone")
          .level(kToneDb - 2, kToneDb + 1)
          .pitchOf(kToneF0 + 100));
  // A real-time slot has no host to write it on the command line: it keeps its default (no
  // shift), and the run says so.
  add(Row("-Ffshift", "-S{tone} -A -Ffshift @1@ -Z {out}")
          .sound("tone")
          .pitchOf(kToneF0)
          .saying("the real-time slot @1@ of -Ffshift takes the values a library host writes"));
  // The second track's shift: the mix takes that track alone.
  add(Row("-ffshift", "-S{tone} -s{tone} -A -a -Gadd -X0 -x1 -ffshift 100 -Z {out}")
          .sound("tone")
          .level(kToneDb - 2, kToneDb + 1)
          .pitchOf(kToneF0 + 100));
  add(filtered(Row("-Fsub -avbeta -avsfac -avrelax -avgamma -avdet -avalpha",
                   "-S{tone} -A -Fsub {noisetemplate} -avbeta 0.1 -avsfac 1 -avrelax 0.5 -avgamma "
                   "2 -avdet 0.5 -avalpha 0.9 -Z {out}")));
  add(filtered(Row("-Fdenoise", "-S{tone} -A -Fdenoise {denoise} -Z {out}")));
  add(filtered(Row("-Fvconv", "-S{tone} -A -Fvconv {vconv} -Z {out}")).level(-60, 0));
  // Without the global normalisation (its coefficient next to 0) the model maps every envelope
  // onto itself: the harmonic tone keeps its level within what the converted all-pole envelope,
  // which takes the place of the tone's true envelope, moves its harmonics (up to 6 dB).
  add(filtered(Row("-Fvconv", "-S{tone} -A -Fvconv {vconv},1e-9 -Z {out}"))
          .level(kToneDb - 3, kToneDb + 3));

  // Two inputs: mixers and the second track's options.
  const auto mixed = [](Row r) { return r.sound("tone").level(-40, 0); };
  // -p is -P of the second input: with one it did nothing, without a word.
  for (const char* p : {"-p", "-p1", "-p0"}) {
    add(same(Row("-p", "-S{tone} -A " + std::string(p) + " -Z {out}"))
            .sayingOnce(std::string(p) +
                        " sets the transient preservation of the second input (-s): without a "
                        "second input it has no effect; -P sets that of the first"));
  }
  add(mixed(Row("-p -Gcross", "-S{tone} -s{noise} -A -a -Gcross -p1 -Z {out}"))
          .notSaying("transient preservation of the second input"));
  add(mixed(Row("-G -Gadd -s -a", "-S{tone} -s{noise} -A -a -Gadd -Z {out}")));
  add(mixed(Row("-Gmul -norm", "-S{noise} -s{vowel44} -A -atenv_inv -Gmul -norm -Z {out}")));
  add(mixed(Row("-Gamul", "-S{noise} -s{vowel44} -A -atenv_inv -Gamul -norm -Z {out}")));
  add(mixed(Row("-Gpmul", "-S{noise} -s{vowel44} -A -alpc_inv -Gpmul -norm -Z {out}")));
  add(mixed(Row("-Gcross -cross_exp -cross-exp",
                "-S{tone} -s{noise} -A -a -Gcross -cross_exp 0.3 -Z {out}")));
  add(mixed(Row("-Gcross", "-S{tone} -s{noise} -A -a -Gcross -Z {out}")));
  // An exponent so large that the cross synthesis gives samples that are not numbers ends the
  // run with an error.
  add(Row("-Gcross -cross_exp", "-S{tone} -s{noise} -A -a -Gcross -cross_exp 100 -Z {out}")
          .fails("that are not finite numbers (the first at output frame 0)"));
  add(mixed(Row("-cross_ps -ps_cross",
                "-S{tone} -s{noise} -A -a -Gcross -P1 -p0 -cross_ps 0.25 -Z {out}")));
  add(mixed(Row("-cross_ps", "-S{tone} -s{noise} -A -a -Gcross -P1 -cross_ps 0.25 -Z {out}")));
  // Shape invariance over a cross synthesis searches its lag by the spectra's cross-correlation;
  // the search by the phases of an input's peaks, which the mixed frames do not hold, is refused
  // before processing, naming the settings that take it.
  add(mixed(Row("-Gcross -shape", "-S{tone} -s{noise} -A -a -Gcross -shape 1 -trans 300 -Z {out}"))
          .pitchOf(kToneF0 * std::exp2(300.0 / 1200.0)));
  add(Row("-Gcross -shape -transmo",
          "-S{tone} -s{noise} -A -a -Gcross -shape 1 -trans 300 -transmo 2 -Z {out}")
          .fails(
              "shape invariance (-shape) with -sh_ovmod 2 under -transmo 2 searches the lag by "
              "the phases of the peaks of an input's analysis, which the frames of a mixer of "
              "two inputs (-G, -s) do not hold: give -sh_ovmod 0, or -sh_ovmod 2 with -transmo 0")
          .notSaying("Processing..."));
  add(mixed(Row("-X -x -Y -y", "-S{tone} -s{noise} -A -a -Gadd -X1 -x0.5 -Y1 -y0.5 -Z {out}")));
  // A value apart from its letter is refused as such, not its word taken for the output's name.
  add(Row("-X", "-S{tone} -s{noise} -A -a -Gcross -X 1 -Z {out}")
          .fails("-X takes its value right after its letter, a number or (-X) a parameter file: "
                 "-X0.5, not -X 0.5")
          .notSaying("output file name"));
  add(mixed(Row("-q", "-S{tone} -s{noise} -A -a -Gadd -q0.5 -Z {out}")));
  add(mixed(Row("-b -e", "-S{tone} -s{noise} -b0.05 -e0.2 -A -a -Gadd -Z {out}")));
  // A second input with more channels than the first is refused before any work, naming both
  // counts (its further channels were left out without a word), unless -c chooses one.
  add(Row("-s", "-S{tone} -s{stereo} -A -a -Gadd -Z {out}")
          .fails("the second input has 2 channels, more than the first input's 1: channel k of the "
                 "first input mixes channel k of the second, and the further channels of the "
                 "second would be left out; choose one channel of the second input with -c<n>")
          .notSaying("Processing..."));
  // Every mixer analyses the first input with fft: a freeze of it, whose hold lengthens the
  // sound, is refused before any work, naming it, instead of being replaced with only a word on
  // the method.
  for (const auto& [freeze, mixer] :
       {std::pair{"-Anewfreeze 0.1,0.3,0.05", "cross"},
        std::pair{"-Anewfreeze 0.1,0.3,0.05", "amul"}, std::pair{"-Anewfreeze 0.1,0.3,0.05", "add"},
        std::pair{"-Afreeze 20", "cross"}}) {
    const std::string option(freeze, std::string(freeze).find(' '));
    add(Row(option + " -G" + mixer,
            std::string("-S{tone} -s{noise} -A -a -G") + mixer + " " + freeze + " -Z {out}")
            .fails(option + " freezes the sound, which -G" + mixer +
                   " does not do: the mixer analyses that input with fft, and the hold would be "
                   "lost")
            .notSaying("Processing..."));
  }
  add(mixed(Row("-c", "-S{tone} -s{stereo} -c2 -A -a -Gadd -Z {out}")));
  add(Row("-c", "-S{tone} -s{stereo} -c3 -A -a -Gadd -Z {out}")
          .fails("channel 3 was selected but the input has 2 channels"));
  // The channels of a second input are those its mix list gives it: -c chooses among them, and
  // a list's channel beyond the first input's is refused as a wider file's is.
  add(mixed(Row("-c -mixlist", "-S{tone} -s{noise} -mixlist ,{mixtwo} -c2 -A -a -Gadd -Z {out}")));
  add(Row("-c -mixlist", "-S{tone} -s{noise} -mixlist ,{mixtwo} -c3 -A -a -Gadd -Z {out}")
          .fails("channel 3 was selected but the input has 2 channels"));
  add(Row("-s -mixlist", "-S{tone} -s{noise} -mixlist ,{mixtwo} -A -a -Gadd -Z {out}")
          .fails("the second input has 2 channels, more than the first input's 1")
          .notSaying("Processing..."));
  // Spectral addition analyses the second input with fft too: its freeze is refused, named.
  for (const char* freeze : {"-anewfreeze 0.1,0.3,0.05", "-afreeze 20"}) {
    const std::string option(freeze, std::string(freeze).find(' '));
    add(Row(option + " -Gadd",
            std::string("-S{tone} -s{noise} -A -a -Gadd ") + freeze + " -Z {out}")
            .fails(option + " freezes the sound, which -Gadd does not do")
            .notSaying("Processing..."));
  }
  // The multiplication of amplitudes takes the transpositions the help names, -transke too.
  add(mixed(Row("-Gamul -transke", "-S{tone} -s{noise} -A -a -Gamul -transke 300 -Z {out}")));
  add(mixed(Row("-Gamul -transenv", "-S{tone} -s{noise} -A -a -Gamul -transenv 300 -Z {out}")));
  // The second input's selection is named by its own options.
  add(Row("-b", "-S{tone} -s{noise} -b10s -A -a -Gadd -Z {out}")
          .fails("that -b and -e select holds no sample"));
  add(mixed(Row("-e", "-S{tone} -s{noise} -e9s -A -a -Gadd -Z {out}"))
          .saying("that -b and -e select ends at 9 s, after the end of the sound"));
  add(mixed(Row("-f", "-S{tone} -s{noise} -A -a -fbande {band} -Gadd -Z {out}")));
  add(mixed(Row("-m -n -i -w -r",
                "-S{tone} -s{noise} -A -a -m1024 -n1024 -i256 -whamming -Gadd -Z {out}")));
  add(mixed(Row("-p", "-S{tone} -s{noise} -A -a -p0 -Gadd -Z {out}")));
  // Addition takes complex spectra: what has an input analysed in amplitudes and frequencies is
  // refused before processing, named.
  add(Row("-p", "-S{tone} -s{noise} -A -a -p1 -Gadd -Z {out}")
          .fails("-Gadd mixes complex or amplitude/phase spectra, and transient preservation (-p1) "
                 "analyses input 2 in amplitudes and frequencies: leave it out, or mix with "
                 "-Gcross or -Gamul")
          .notSaying("Processing..."));
  add(Row("-Gadd -D", "-S{tone} -s{noise} -A -a -Gadd -D1.5 -Z {out}")
          .fails("-Gadd mixes complex or amplitude/phase spectra, and the stretch (-D) analyses "
                 "input 1 in amplitudes and frequencies")
          .notSaying("Processing..."));
  add(mixed(Row("-f0", "-S{tone} -s{vowel44} -A -a -f0 {f0vowel} -Gadd -Z {out}")));
  add(mixed(Row("-vuf", "-S{tone} -s{vowel44} -A -a -vuf {vuf} -Gadd -Z {out}")));
  // The mix file adds the noise from 0.05 s on: the input grows to 0.35 s.
  add(mixed(Row("-mixlist", "-S{tone} -s{noise} -A -a -Gadd -mixlist {mixfile} -Z {out}"))
          .sound("tone", 0.35 / 0.3));

  // Amplitude modules.
  add(Row("-g -ggain", "-S{tone} -A -ggain 0.5 -Z {out}")
          .sound("tone")
          .level(kToneDb - 7, kToneDb - 5)
          .pitchOf(kToneF0));
  add(Row("-gtremolo", "-S{tone} -A -gtremolo sinus {tremolo} -Z {out}")
          .sound("tone")
          .level(kToneDb - 8, kToneDb + 1));
  add(Row("-gfilter", "-S{tone} -A -gfilter 1,0.5,0.5;1,1 -Z {out}")
          .sound("tone")
          .level(-60, kToneDb + 6));
  add(Row("-gfilter", "-S{tone} -A -gfilter 0.5 -Z {out}").fails("malformed IIR coefficients"));
  // A list with a word that is no number is refused naming the word, not taken for a file name.
  add(Row("-gfilter", "-S{tone} -A -gfilter 1,0.2,0.2x;1,1 -Z {out}")
          .fails("the IIR coefficients <1,0.2,0.2x;1,1>: <0.2x> is not a number")
          .notSaying("parameter file"));

  // Transients.
  const auto clicked = [](Row r) { return r.sound("clicks").level(-30, -5); };
  add(clicked(Row("-P -P1", "-S{clicks} -A -P1 -D2 -Z {out}")).sound("clicks", 2.0));
  add(clicked(Row("-P0", "-S{clicks} -A -P0 -D2 -Z {out}")).sound("clicks", 2.0));
  add(clicked(Row("-P2", "-S{clicks} -A -P2 -D2 -Z {out}")).sound("clicks", 2.0));
  add(clicked(Row("-Pn", "-S{clicks} -A -Pn -Z {out}")));
  add(clicked(Row("-Pn", "-S{clicks} -A -Pn -D2 -Z {out}")).sound("clicks", 2.0));
  for (const char* o :
       {"-td_thresh 2",    "-td_G 2",         "-td_conf 0.9",        "-td_nument 100",
        "-td_conf 1",      "-td_G 9.99",      "-td_int 5",           "-td_band 100,8000",
        "-td_harmbd 4,1",  "-td_declick 1",   "-td_nosync",          "-td_ampfac 2",
        "-td_evexp 1",     "-td_maxkeep 0.5", "-td_evstre 1",        "-td_hoff 1",
        "-td_forcerelax",  "-td_minren 10",   "-td_beatpos {beats}", "-td_ksc 1",
        "-td_durfac 1",    "-td_minoff 10",   "-td_act 2",           "-td_his 2",
        "-td_relaxto 0.5", "-td_relax 0.5",   "-td_mina 10",         "-td_psa",
        "-pd_minmax 2",    "-syntr -P1",      "-synsub 50"}) {
    std::string word = o;
    word = word.substr(0, word.find(' '));
    add(clicked(Row(word + (word == "-td_thresh" ? " -td_" : ""),
                    "-S{clicks} -A -P1 " + std::string(o) + " -D1.5 -Z {out}"))
            .sound("clicks", 1.5));
  }
  // A history shorter than a quarter window starts with the first frame's own column.
  add(clicked(Row("-td_his", "-S{clicks} -A -P1 -td_his 0.5 -D1.5 -Z {out}")).sound("clicks", 1.5));
  // A confidence is above 0 and at most 1; the refusal names the option and the value given.
  // A band beyond the Nyquist frequency: refused when it begins there, cut with a word when it
  // ends there.
  add(Row("-td_band", "-S{clicks} -A -P1 -td_band 30000,40000 -Z {out}")
          .fails("the transient-detection band (-td_band) begins at 30000 Hz, at or above the "
                 "Nyquist frequency of the sound, 22050 Hz"));
  add(clicked(Row("-td_band", "-S{clicks} -A -P1 -td_band 100,40000 -Z {out}"))
          .saying("the transient-detection band (-td_band) ends at 40000 Hz, above the Nyquist "
                  "frequency of the sound: it ends at 22050 Hz"));
  // Bands as wide as the detection band, or a detection band too narrow for bands, leave nothing
  // to compare: no transient was found, without a word (-OT wrote no mark from 102 main lobes
  // on). The widest bands the default window takes still mark the clicks.
  add(Row("-td_nument", "-S{clicks} -A -P1 -td_nument 101.5 -OT {sdif}").sdif("1MRK"));
  for (const char* wide : {"101.6", "400"}) {
    add(Row("-td_nument", "-S{clicks} -A -P1 -td_nument " + std::string(wide) + " -OT {sdif}")
            .fails("-td_nument " + std::string(wide) +
                   ": bands of that many main lobes of the window (")
            .alsoSaying("bins) leave the transient detection no band to compare within its 511 "
                        "bins (bins 1 to 511): no transient would be found; with this window it "
                        "takes at most 101.5"));
  }
  add(Row("-td_nument -M", "-S{clicks} -A -P1 -M2048 -td_nument 150 -OT {sdif}").sdif("1MRK"));
  add(Row("-td_band", "-S{clicks} -A -P1 -td_band 1000,1100 -OT {sdif}")
          .fails("the transient detection's band of 4 bins (bins 23 to 26) is too narrow for "
                 "bands of 2 main lobes or more of the window"));
  add(Row("-td_minoff", "-S{clicks} -A -P1 -td_minoff 200 -Z {out}")
          .fails("parameter out of the range 0 to 100: -td_minoff = 200"));
  add(Row("-td_conf", "-S{clicks} -A -P1 -td_conf 1.5 -Z {out}")
          .fails("parameter out of the range 0 to 1: -td_conf = 1.5"));
  // Only the detection algorithms 0 and 5 exist; the help says so.
  add(Row("-td_int", "-S{clicks} -A -P1 -td_int 3 -Z {out}")
          .fails("Unsupported transient detection mode selected 3: -td_int takes 0 or 5")
          .notSaying("Processing"));
  add(Row("-OT", "-S{clicks} -A -P1 -OT {sdif}").sdif("1MRK"));
  // A click shorter than the declick length is marked half a window (1024 samples) later.
  add(Row("-td_declick", "-S{clicks} -A -P1 -td_declick 0.5 -OT {sdif}")
          .sdif("1MRK", markedAfter(0.05, 0.0096, 0.0136)));
  add(Row("-OTE", "-S{clicks} -A -P1 -OTE {sdif}").sdif("1MRK"));
  add(Row("-OF", "-S{clicks} -A -P1 -OF {sdif}").sdif("1MRK"));

  // Phase, shape invariance and voicing.
  add(vowelPitch(Row("-shape", "-S{vowel} -A -shape 1 -trans 700 -Z {out}"), 700));
  // The largest factor runs in bounded time and memory; beyond it, or beyond the product with
  // the FFT size that bounds the memory, the refusal names -shape and the limit.
  add(vowelPitch(Row("-shape", "-S{vowel} -A -shape 256 -trans 700 -Z {out}"), 700).memory(200));
  add(Row("-shape", "-S{tone} -A -shape 512 -Z {out}")
          .fails("-shape needs 0 (off), 1, 2 or a power of two from 4 to 256, but 512 was given"));
  add(Row("-shape", "-S{tone} -A -N262144 -shape 16 -Z {out}")
          .fails(
              "-shape 16 with an FFT size of 262144: the factor times the FFT size may be at most "
              "2097152, so -shape 8 at most"));
  add(vowelPitch(Row("-shape", "-S{vowel} -A -M2048 -shape 1 -trans 700 -Z {out}"), 700));
  add(vowelPitch(Row("-sh_rand", "-S{vowel} -A -M2048 -shape 1 -sh_rand 0.5 -trans 300 -Z {out}"),
                 300));
  add(vowelPitch(Row("-sh_intth", "-S{vowel} -A -M2048 -shape 1 -sh_intth 0.5 -trans 300 -Z {out}"),
                 300));
  // A share from 0 to below 1 (the help says so): 1 divided by zero, and both ends were taken.
  for (const std::string share : {"1.5", "-0.5"}) {
    add(Row("-sh_intth", "-S{vowel} -A -M2048 -shape 1 -sh_intth " + share + " -Z {out}")
            .fails("-sh_intth " + share + ": the share lies from 0 to below 1"));
  }
  add(vowelPitch(
      Row("-sh_ampsumth", "-S{vowel} -A -M2048 -shape 1 -sh_ampsumth 0.5 -trans 300 -Z {out}"),
      300));
  add(vowelPitch(Row("-sh_ovmod", "-S{vowel} -A -M2048 -shape 1 -sh_ovmod 1 -trans 300 -Z {out}"),
                 300));
  add(vowelPitch(
      Row("-rnd_force -rnd_stval -rnd_ff",
          "-S{vowel} -A -M2048 -shape 1 -rnd_force -rnd_stval 0.5 -rnd_ff 4 -trans 300 -Z {out}"),
      300));
  add(vowelPitch(Row("-rnd_sin -rnd_voi",
                     "-S{vowel} -A -M2048 -shape 1 -rnd_sin 0.5 -rnd_voi 0.5 -trans 300 -Z {out}"),
                 300));
  add(vowelPitch(Row("-rnd_vufke -rnd_nfbp",
                     "-S{vowel} -A -M2048 -shape 1 -rnd_vufke 1 -rnd_nfbp 1 -trans 300 -Z {out}"),
                 300));
  // The polynomial voiced/unvoiced compensation is not part of this build (the help says so).
  add(Row("-rnd_calcpoly", "-S{vowel} -A -M2048 -shape 1 -rnd_calcpoly -trans 300 -Z {out}")
          .fails("-rnd_calcpoly: the computed voiced/unvoiced amplitude compensation is not part"));
  add(vowelPitch(Row("-force_orig_phases", "-S{vowel} -A -force_orig_phases -Z {out}"), 0));
  add(vowelPitch(Row("-ps_fac", "-S{vowel} -A -ps_fac 0.5 -trans 300 -Z {out}"), 300));
  add(vowelPitch(Row("-sync_pc", "-S{vowel} -A -sync_pc 1 -trans 300 -Z {out}"), 300));
  add(vowelPitch(Row("-keepUV", "-S{vowel} -A -M2048 -shape 1 -keepUV DT -trans 300 -Z {out}"),
                 300));
  add(vowelPitch(Row("-tirel", "-S{vowel} -A -tirel 0.5 -trans 300 -Z {out}"), 300));
  add(stereoSame(Row("-icps", "-S{stereo} -A -icps -Z {out}")));
  add(stereoSame(Row("-icps", "-S{stereo} -A -icps -D2 -Z {out}")).sound("stereo", 2.0));
  // The list counts channels from 1; one channel has none to be synchronised with.
  add(Row("-icps", "-S{stereo} -A -icps 1200,0 -Z {out}")
          .fails("-icps: the channels of its list are counted from 1, but 0 was given"));
  add(Row("-icps", "-S{tone} -A -icps -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .saying("-icps synchronises the phases of several channels, and this sound has one"));
  add(Row("-OV", "-S{vowel} -A -M2048 -OV {sdif}")
          .sdif("1VUV", columnMedian("1VUV", "1VUF", 0, 1000, 8000)));
  add(Row("-OV -Vuf", "-S{vowel} -A -OV {sdif}")
          .sdif("1VUV", columnMedian("1VUV", "1VUF", 0, 1000, 8000)));
  // The largest factor: the frequency stops at the Nyquist frequency of the 16 kHz vowel.
  add(Row("-vu_fac", "-S{vowel} -A -M2048 -vu_fac 40000 -OV {sdif}")
          .sdif("1VUV", columnBounded("1VUV", "1VUF", 0, 0, 8000, 8000, 8000)));
  // With an f0 the frequency includes the first 40 harmonics of 220 Hz (8800 Hz); without one
  // the option does nothing (about 1.5 kHz, as without it).
  add(Row("-vu_f0lim -F0", "-S{tonenoise} -A -F0 {f0tone} -vu_f0lim 40 -OV {sdif}")
          .sdif("1VUV", columnMedian("1VUV", "1VUF", 0, 6000, 9000)));
  add(Row("-vu_f0lim", "-S{tonenoise} -A -vu_f0lim 40 -OV {sdif}")
          .sdif("1VUV", columnMedian("1VUV", "1VUF", 0, 1300, 1800)));
  for (const char* o :
       {"-vu_nument 100", "-vu_f0lim 80,400", "-vu_fac 1", "-vu_dem 1", "-vu_errlev 0.5",
        "-vu_rth 0.5", "-vu_fr 100,6000", "-vu_remix 1,1", "-vu_res 1", "-vu_peakst 1",
        "-fCombineMax", "-FCombineMax", "-fCombineMul", "-FCombineMul"}) {
    std::string word = o;
    word = word.substr(0, word.find(' '));
    add(vowelPitch(Row(word, "-S{vowel} -A -M2048 -shape 1 -F0 {f0vowel} " + std::string(o) +
                                 " -trans 300 -Z {out}"),
                   300));
  }
  for (const char* o : {"-vu_rep 20", "-vu_repset 1,2,3"}) {
    std::string word = o;
    word = word.substr(0, word.find(' '));
    add(vowelPitch(Row(word, "-S{vowel} -Afft 40t -M2048 -F0 {f0vowel} " + std::string(o) +
                                 " -trans 300 -Z {out}"),
                   300));
  }
  add(Row("-vu_errlev", "-S{vowel} -A -vu_errlev 1,2,3 -Z {out}")
          .fails("-vu_errlev takes a level and its fade, each a number or a parameter file, but "
                 "'1,2,3' holds more values"));
  add(Row("-vu_rep", "-S{vowel} -A -F0 {f0vowel} -vu_rep 20 -Z {out}")
          .fails("harmonic replacement and glottal source parameters need the true envelope "
                 "analysis"));
  add(Row("-vu_remix", "-S{vowel} -A -vu_remix 1,0 -Z {out}")
          .sound("vowel")
          .level(-30, -10)
          .pitchOf(kVowelF0));
  // A word that is no factor is named as such, with the option's form: it was refused as a
  // parameter file that cannot be read.
  add(Row("-vu_remix", "-S{vowel} -A -vu_remix abc -Z {out}")
          .fails("-vu_remix abc: 'abc' is neither a number, a real-time slot nor a parameter "
                 "file; the option takes s[,n[,V|Fm]]"));
  add(Row("-vu_remix", "-S{vowel} -A -vu_remix 1,1,W -Z {out}")
          .fails("-vu_remix 1,1,W: 'W' is neither V nor F and a number"));
  // Frequencies given the wrong way round are refused: the upper one was raised over the lower
  // one without a word.
  add(Row("-vu_fr", "-S{vowel} -A -vu_fr 8000,2000 -Z {out}")
          .fails("-vu_fr 8000,2000: the second frequency (2000 Hz) lies under the first"));
  // A range below 0 Hz, or from the Nyquist frequency of the 16 kHz vowel on, was taken: the
  // share then rose nowhere, with no word.
  add(Row("-vu_fr", "-S{vowel} -A -vu_fr -5,100 -OV {sdif}")
          .fails("-vu_fr -5,100: the first frequency (-5 Hz) lies below 0 Hz"));
  for (const char* low : {"8000", "30000"}) {
    add(Row("-vu_fr", "-S{vowel} -A -vu_fr " + std::string(low) + " -OV {sdif}")
            .fails("-vu_fr: the share of -vu_rth rises from " + std::string(low) +
                   " Hz, at or above the Nyquist frequency of the sound, 8000 Hz"));
  }
  add(Row("-vu_fr", "-S{vowel} -A -vu_fr 7900 -OV {sdif}")
          .sdif("1VUV", columnBounded("1VUV", "1VUF", 0, 0, 8000, 0, 8000)));
  add(Row("-output_vuf", "-S{vowel} -A -M2048 -output_vuf -Z {out}")
          .sound("vowel")
          .level(-30, -10));
  // The envelope output goes with the amplitude data outputs only (the help says so).
  add(Row("-output_env", "-S{vowel} -Afft 40 -output_env -Z {out}")
          .fails("choose an amplitude output"));
  // The synthesis takes the normalisation out again: the level stays.
  add(Row("-ns", "-S{tone} -A -ns -Z {out}").sound("tone").level(kToneDb - 1, kToneDb + 1));

  // Outputs.
  add(Row("-O -Oa", "-S{tone} -A -Oa {txt}").text(textColumnMedian(0, -200, 100, 100)));
  // Bins 10 to 20 of each of the 105 frames.
  add(Row("-Ok -OK", "-S{tone} -A -Ok10 -OK20 -Oa {txt}").text(numericLines(105 * 11, 105 * 11)));
  add(Row("-Oa", "-S{tone} -Afft -Oa:amp,freq {txt}").text(textColumnMedian(0, -200, 100, 100)));
  add(Row("-Ob", "-S{tone} -A -Ob {txt}").text(sizeAtLeast(10000)));
  add(Row("-Og", "-S{tone} -A -Og0 {txt}").text(sizeAtLeast(10000)));
  add(Row("-OS -OS0", "-S{tone} -A -OS0 {sdif}").sdif("1GB0"));
  add(Row("-OS1", "-S{tone} -A -OS1 {sdif}").sdif("1GB1"));
  add(Row("-OS2", "-S{tone} -A -OS2 {sdif}").sdif("1GB2"));
  add(Row("-OS3", "-S{tone} -A -OS3 {sdif}").sdif("1GB3"));
  // Frequency and amplitude per bin: the bins of the fundamental show 220 Hz.
  add(Row("-OS4", "-S{tone} -A -OS4 {sdif}")
          .sdif("1GB4", columnMedianNear("1GB4", "1GB4", 0, 4, 6, 218, 222)));
  add(Row("-OS5", "-S{tone} -A -OS5 {sdif}").sdif("1GB5"));
  add(Row("-OS6", "-S{tone} -A -OS6 {sdif}").sdif("1GB6"));
  add(Row("-OS7 --data_frame", "-S{tone} -Afft -N1024 -M1024 -I256 -OS7 {sdif}").sdif("1GB7"));
  // The spectra of a cross synthesis are amplitudes and frequencies, the first input's with the
  // default weights; whole analysis frames and phases are refused before the file exists.
  add(Row("-OS4 -Gcross", "-S{tone} -s{noise} -A -a -Gcross -OS4 {sdif}")
          .sdif("1GB4", columnMedianNear("1GB4", "1GB4", 0, 4, 6, 218, 222)));
  add(Row("-OS7 -Gcross", "-S{tone} -s{noise} -A -a -Gcross -OS7 {sdif}")
          .fails("-OS7 writes whole analysis frames of one input, and the mixer -Gcross makes "
                 "spectra of its own: write them with -OS0, -OS1, -OS4 or -OS6")
          .notSaying("Processing..."));
  add(Row("-OS3 -Gcross", "-S{tone} -s{noise} -A -a -Gcross -P0 -OS3 {sdif}")
          .fails("-OS3 writes phases from complex or amplitude/phase spectra, and with the cross "
                 "synthesis (-Gcross) the spectra are amplitudes and frequencies")
          .notSaying("Processing..."));
  add(Row("-OS5 -P1", "-S{tone} -A -P1 -OS5 {sdif}")
          .fails("-OS5 writes phases from complex or amplitude/phase spectra, and with transient "
                 "preservation (-P1) the spectra are amplitudes and frequencies")
          .notSaying("Processing..."));
  // --data_frame ends the command line and hands full frames to a library host's memory
  // output: the command line has no such host and must say so, not end in silence.
  add(Row("--data_frame", "-S{tone} -Afft -N1024 -M1024 -I256 -OS7 --data_frame")
          .fails("--data_frame"));
  add(Row("-OM -OM1 -avseg", "-S{tone} -A -OM1 {sdif}").sdif("1AVS"));
  add(Row("-OM2", "-S{tone} -A -OM2 {sdif}").sdif("1AVS"));
  add(Row("-avseg", "-S{tone} -A -OM1 -avseg 0,0.1 {sdif}").sdif("1AVS"));
  // A segment past the end of the sound (0.3 s) is refused: it wrote no average, and -Fsub later
  // took the file for a silent channel's.
  add(Row("-avseg", "-S{tone} -A -OM1 -avseg 5,6 {sdif}")
          .fails("the averaging segment of -avseg from 5 s to 6 s lies past the analysis frames of "
                 "the sound"));
  add(Row("-avseg", "-S{tone} -A -OM1 -avseg {touchingsegments} {sdif}")
          .fails("overlap: one begins at 0.1 s, not after the end of the one before (0.1 s)"));
  add(Row("-Of", "-S{tone} -Afft -Of {sdif}").fails("f0 data output needs the f0 analysis"));
  // The modes of -Of are 1 to 4: another digit is refused, not read as mode 1 and a type.
  for (const char* mode : {"0", "5", "9", "12"}) {
    add(Row("-Of", std::string("-S{tone} -Af0 -Of") + mode + " {sdif}")
            .fails(std::string("the f0 data format <-Of") + mode +
                   "> names no mode of -Of: its modes are the digits 1 to 4"));
  }
  // After its mode -Of takes a type, f or d, and nothing more: another letter or sign is refused,
  // not written as floats.
  for (const char* junk : {"2x", "4t", "4.0", "-1", "2fd", "x"}) {
    add(Row("-Of", std::string("-S{tone} -Af0 -Of") + junk + " {sdif}")
            .fails(std::string("the f0 data format <-Of") + junk + "> ends in <"));
  }
  // The peaks' range of -Af0 is above 0 dB: sn0 left no peak and every frame read 0 Hz.
  add(Row("-Af0 sn", "-S{tone} -Af0 fm60,fM400,sn0 -Of {sdif}")
          .fails("the f0 parameter <sn0> gives no range of the peaks"));
  // -ON names a data kind no file writer takes: refused, a file output writing nothing.
  add(Row("-ON", "-S{tone} -A -ON {sdif}").fails("data of -ON"));
  add(Row("-ONa", "-S{tone} -A -ONa {txt}").fails("data of -ON"));
  // Line spectral frequencies (radians, within 0 to pi) come from the true envelope; the LPC and
  // cepstral analyses write their own coefficients with -OL (the help says so).
  add(Row("-OL", "-S{vowel} -Alpc -OL {sdif}").sdif("1ARA"));
  add(Row("-OL", "-S{vowel} -Atenv -OL {sdif}")
          .sdif("XLSF", someRowNear("XLSF", "XLSF", 0, 0.0, kPi)));
  // The envelope outputs write what an envelope analysis computes: after a plain FFT analysis
  // they are refused with the option named, before any file is made.
  add(Row("-OE", "-S{vowel} -Afft -OE {sdif}").fails("envelope output -OE"));
  add(Row("-OL", "-S{vowel} -Afft -OL {sdif}").fails("envelope output -OL"));
  // Envelope data have no rows of text: asked for as text, they would be the spectrum's rows.
  for (const char* form : {"-OL", "-OE"}) {
    add(Row(std::string(form) + " -Oa", std::string("-S{vowel} -Atenv ") + form + " -Oa {txt}")
            .fails(std::string("the envelope data of ") + form + " are written as SDIF only"));
  }
  // Transients are written as SDIF whatever was asked, and the run says so.
  add(Row("-OT -Oa", "-S{clicks} -A -P1 -OT -Oa {sdif}")
          .sdif("1MRK")
          .saying("the data of -OT are written as SDIF only"));
  // Raw float samples: 4 bytes a sample.
  add(Row("-Osr", "-S{tone} -A -Osr -Z {dir}/o.raw")
          .in("{dir}/o.raw")
          .text(sizeAtLeast(13230 * 4)));
  for (const char* f : {"a", "w", "n", "f", "i", "s"}) {
    add(Row(std::string("-Os -Os") + f, std::string("-S{tone} -A -Os") + f + "16 -Z {out}")
            .sound("tone")
            .level(kToneDb - 1, kToneDb + 1)
            .pitchOf(kToneF0));
  }
  add(same(Row("-nn", "-S{tone} -A -nn -Z {out}")));
  add(same(Row("-norm", "-S{tone} -A -norm -Z {out}")).level(-8, 0));
  add(same(Row("-info -meta", "-S{tone} -A -info 1 -meta 1 -Z {out}")));
  // The sound on standard output: the tone's samples as 32-bit floats, all finite.
  add(Row("-Z", "-S{tone} -A -Z").prints([](const std::string& out) -> std::string {
    const std::size_t frames = static_cast<std::size_t>(0.3 * 44100);
    if (out.size() != 4 * frames) return std::to_string(out.size()) + " bytes on standard output";
    double power = 0.0;
    for (std::size_t i = 0; i < out.size(); i += 4) {
      float v = 0.0f;
      std::memcpy(&v, out.data() + i, 4);
      if (!std::isfinite(v)) return "a sample that is not finite";
      power += static_cast<double>(v) * v;
    }
    const double db = 10.0 * std::log10(power / static_cast<double>(frames));
    return std::fabs(db - kToneDb) < 1.0 ? std::string() : "a level of " + fixed(db) + " dB";
  }));
  add(Row("-logfile", "-S{tone} -A -logfile {txt} -Zbad {out}")
          .exits(Row::kAnyFailure)
          .text(holds("Zbad")));
  add(same(Row("-quiet", "-S{tone} -A -quiet -Z {out}")));
  // The automatic window's limits, printed once for all the channels, are silenced too.
  add(Row("-Mauto", "-S{stereo} -A -Mauto -F0 {f0tone} -Z {out}")
          .sound("stereo")
          .saying("-Mauto: windows of 4 periods of the f0, held between 220.00 and 220.00 Hz\n")
          .notSaying("Hz\n-Mauto:"));
  add(Row("-quiet -Mauto", "-S{stereo} -A -Mauto -F0 {f0tone} -quiet -Z {out}")
          .sound("stereo")
          .notSaying("-Mauto:"));
  add(same(Row("-v", "-S{tone} -A -v -Z {out}")).saying("analysis"));
  add(same(Row("-t -T", "-S{tone} -A -t0.1 -T0.1 -Z {out}")));
  add(same(Row("-U -u", "-S{tone} -A -U -u -Z {out}")));
  add(same(Row("-mt", "-S{tone} -A -mt 2 -Z {out}")));
  add(same(Row("-nmt", "-S{tone} -A -nmt -Z {out}")));
  add(same(Row("-numC -dup", "-S{tone} -A -numC 1 -Z {out}")));
  add(same(Row("-ramp", "-S{tone} -A -ramp -Z {out}")));
  add(same(Row("-nvec", "-S{tone} -A -nvec 2 -Z {out}")));
  add(same(Row("-parover", "-S{tone} -A -parover 2 -Z {out}")));
  add(same(Row("-filterFreqLimFac", "-S{tone} -A -filterFreqLimFac 1 -Z {out}"))
          .notSaying("mMaxFreqDevFac"));
  add(Row("-filterFreqLimFac", "-S{tone} -A -filterFreqLimFac -2.5 -Z {out}")
          .fails("parameter out of the range -2 to 1e+10: -filterFreqLimFac = -2.5")
          .notSaying("mMaxFreqDevFac"));
  add(Row("-psn", "-psn").saying("Shape"));
  add(same(Row("-xp_pipe", "-S{tone} -A -xp_pipe -Z {out}")));

  // Words only a library host can use: the command line refuses them with the library call.
  add(Row("-memfft", "-S{tone} -A -memfft -Z {out}").fails("memfft").limit(20));
  add(Row("-memfullfft", "-S{tone} -A -memfullfft -Z {out}").fails("memfullfft").limit(20));
  add(Row("-memana", "-memana {out}").fails("memana").limit(20));
  return rows;
}

// ---- Sound-file types and sample codings, data inputs read back, analysis output names ----------

// The written file's header, read by a decoder of its own, names `type` with floating-point or
// integer samples of `bits` bits and `channels` channels; its samples (where the type is not
// compressed) are finite, have an rms level within [low, high] dB and never jump by more than
// full scale between neighbours, as integers that wrap on overflow do.
option_table::TextCheck soundFile(std::string type, bool floating, int bits, int channels = 1,
                                  double low = kToneDb - 1.0, double high = kToneDb + 1.0) {
  return [=](const std::string& bytes) -> std::string {
    const test_support::SoundFileHeader h = test_support::readSoundFileHeader(bytes);
    if (!h.problem.empty()) return h.problem;
    const auto coding = [](const std::string& t, bool f, int b, int c) {
      return t + (f ? " float " : " integer ") + std::to_string(b) + " bits, " + std::to_string(c) +
             " channels";
    };
    if (h.type != type || h.floating != floating || h.bits != bits || h.channels != channels)
      return coding(h.type, h.floating, h.bits, h.channels) + ", expected " +
             coding(type, floating, bits, channels);
    if (h.samples.empty()) return type == "flac" ? "" : "no samples";
    double sum = 0.0, jump = 0.0;
    for (std::size_t i = 0; i < h.samples.size(); ++i) {
      if (!std::isfinite(h.samples[i])) return "a sample that is not finite";
      sum += h.samples[i] * h.samples[i];
      if (i >= static_cast<std::size_t>(channels))
        jump = std::max(jump, std::fabs(h.samples[i] - h.samples[i - channels]));
    }
    const double db = 10.0 * std::log10(sum / h.samples.size());
    if (!(db >= low && db <= high))
      return "level " + fixed(db) + " dB, expected " + fixed(low) + " to " + fixed(high);
    if (jump > 1.0) return "neighbouring samples " + fixed(jump) + " apart: the samples wrap";
    return {};
  };
}

// Headerless samples of the tone: `bytes` bytes each, 4 for floats in the machine's order, 2
// for 16-bit integers; as many as the tone has and at its level.
option_table::TextCheck rawSamples(int bytes, std::size_t count) {
  return [=](const std::string& data) -> std::string {
    if (data.size() != count * bytes)
      return std::to_string(data.size()) + " bytes, expected " + std::to_string(count * bytes);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      double v = 0.0;
      if (bytes == 4) {
        float f = 0.0f;
        std::memcpy(&f, data.data() + 4 * i, 4);
        v = f;
      } else {
        std::int16_t x = 0;
        std::memcpy(&x, data.data() + 2 * i, 2);
        v = x / 32768.0;
      }
      if (!std::isfinite(v) || std::fabs(v) > 1.0) return "a sample of " + fixed(v);
      sum += v * v;
    }
    const double db = 10.0 * std::log10(sum / count);
    if (std::fabs(db - kToneDb) > 1.0) return "level " + fixed(db) + " dB";
    return {};
  };
}

std::vector<Row> formatAndDataRows() {
  std::vector<Row> rows;
  const auto add = [&rows](Row r) { rows.push_back(std::move(r)); };
  const std::size_t toneFrames = static_cast<std::size_t>(0.3 * 44100);

  // Each sound-file type of -Os with each sample coding it takes.
  struct Coding {
    const char* suffix;
    bool floating;
    int bits;
  };
  const Coding codings[] = {{"8", false, 8},   {"16", false, 16}, {"24", false, 24},
                            {"32", false, 32}, {"f", true, 32},   {"d", true, 64}};
  const std::pair<const char*, const char*> types[] = {{"a", "aiff"}, {"w", "wav"}, {"n", "au"}};
  for (const auto& [letter, type] : types) {
    for (const Coding& c : codings) {
      const std::string format = std::string(letter) + c.suffix;
      add(Row("-Os -Os" + std::string(letter), "-S{tone} -A -Os" + format + " -Z {dir}/o")
              .in("{dir}/o")
              .text(soundFile(type, c.floating, c.bits)));
    }
  }
  for (const Coding& c : {Coding{"8", false, 8}, Coding{"16", false, 16}, Coding{"24", false, 24}})
    add(Row("-Osf", std::string("-S{tone} -A -Osf") + c.suffix + " -Z {dir}/o")
            .in("{dir}/o")
            .text(soundFile("flac", false, c.bits)));
  // FLAC holds no 32-bit samples: 16 bits are written, with a warning.
  add(Row("-Osf", "-S{tone} -A -Osf32 -Z {dir}/o")
          .saying("*** WARNING: unknown sample size 32, 16 bits are used")
          .in("{dir}/o")
          .text(soundFile("flac", false, 16)));
  add(Row("-Osi", "-S{tone} -A -Osis -Z {dir}/o")
          .in("{dir}/o")
          .text(soundFile("bicsf", false, 16)));
  add(Row("-Osi", "-S{tone} -A -Osif -Z {dir}/o").in("{dir}/o").text(soundFile("bicsf", true, 32)));
  add(Row("-Osi", "-S{tone} -A -Osi -Z {dir}/o")
          .saying("*** WARNING: the bicsf format of -Os is given no sample packing")
          .notSaying("<>")
          .in("{dir}/o")
          .text(soundFile("bicsf", false, 16)));
  // A format letter -Os does not know, or none: AIFF, with a warning marked as one.
  add(Row("-Os", "-S{tone} -A -Osx -Z {dir}/o")
          .saying("*** WARNING: unknown sound-file format <x>, AIFF is used")
          .in("{dir}/o")
          .text(soundFile("aiff", false, 16)));
  add(Row("-Os", "-S{tone} -A -Os -Z {dir}/o")
          .saying("*** WARNING: -Os names no sound-file format: AIFF is used")
          .notSaying("<>")
          .in("{dir}/o")
          .text(soundFile("aiff", false, 16)));
  // Raw samples: floats by default, 16-bit integers with s; a size is not one of raw's packings
  // and gives floats with a warning.
  add(Row("-Osr", "-S{tone} -A -Osrf -Z {dir}/o").in("{dir}/o").text(rawSamples(4, toneFrames)));
  add(Row("-Osr", "-S{tone} -A -Osrs -Z {dir}/o").in("{dir}/o").text(rawSamples(2, toneFrames)));
  for (const char* f : {"r", "r16", "r32"})
    add(Row("-Osr", std::string("-S{tone} -A -Os") + f + " -Z {dir}/o")
            .saying("f (float) or s (short): float samples are used")
            .alsoSaying("*** WARNING: ")
            .in("{dir}/o")
            .text(rawSamples(4, toneFrames)));
  add(Row("-Osa -S", "-S{stereo} -A -Osaf -Z {dir}/o")
          .in("{dir}/o")
          .text(soundFile("aiff", true, 32, 2)));
  // Three times the tone's level passes full scale: integer samples of every size clip there
  // (the run says so) and never wrap to the other sign; floats keep the level.
  for (const char* f : {"w16", "w24", "w32", "a32", "n32", "f24"}) {
    const std::string type = f[0] == 'w'   ? "wav"
                             : f[0] == 'a' ? "aiff"
                             : f[0] == 'n' ? "au"
                                           : "flac";
    add(Row("-ggain -Os", std::string("-S{tone} -A -ggain 3 -Os") + f + " -Z {dir}/o")
            .saying("exceed full scale and are clipped")
            .in("{dir}/o")
            .text(soundFile(type, false, std::atoi(f + 1), 1, kToneDb, kToneDb + 9.6)));
  }
  add(Row("-ggain -Os", "-S{tone} -A -ggain 3 -Oswf -Z {dir}/o")
          .saying("exceed full scale")
          .in("{dir}/o")
          .text(soundFile("wav", true, 32, 1, kToneDb + 8.5, kToneDb + 10.5)));

  // Without -Os the output's type follows its name's extension, with the input's samples where
  // the type takes them; an unknown extension keeps the input's type, and -Os holds over the
  // extension.
  const std::tuple<const char*, const char*, const char*, bool, int> named[] = {
      {"tone", "o.flac", "flac", false, 16},  {"tone", "o.aiff", "aiff", false, 16},
      {"tone", "o.AIF", "aiff", false, 16},   {"tone", "o.au", "au", false, 16},
      {"tone", "o.caf", "caf", false, 16},    {"tone", "o.sf", "bicsf", false, 16},
      {"tonef", "o.flac", "flac", false, 24}, {"tonef", "o.aiff", "aiff", true, 32},
      {"tonef", "o.au", "au", true, 32},      {"tone", "o.snd2", "wav", false, 16},
      {"tone", "o", "wav", false, 16},        {"raw", "o.aiff", "aiff", true, 32}};
  for (const auto& [input, name, type, floating, bits] : named) {
    const std::string extra = std::string(input) == "raw" ? " -R44100" : "";
    add(Row("-Z", std::string("-S{") + input + "}" + extra + " -A -Z {dir}/" + name)
            .in(std::string("{dir}/") + name)
            .text(soundFile(type, floating, bits)));
  }
  add(Row("-Z -Os", "-S{tone} -A -Osw24 -Z {dir}/o.flac")
          .saying("-Os chose the type WAV: <")
          .alsoSaying("o.flac> is written in it, not in the type its extension names (FLAC)")
          .in("{dir}/o.flac")
          .text(soundFile("wav", false, 24)));
  // -Os and an extension of the same type: no word.
  add(Row("-Z -Os", "-S{tone} -A -Osw24 -Z {dir}/o.wav")
          .notSaying("-Os chose")
          .in("{dir}/o.wav")
          .text(soundFile("wav", false, 24)));
  // A floating-point input to FLAC: 24 bits by the name, 16 with -Osf alone, as the help says.
  add(Row("-Z -Osf", "-S{tonef} -A -Osf -Z {dir}/o.flac")
          .notSaying("-Os chose")
          .in("{dir}/o.flac")
          .text(soundFile("flac", false, 16)));

  // Analysis data read back, with a stretch or a transposition. Full frames analysed with
  // -syntr follow both; full frames analysed without it keep their own (the run says so); stored
  // spectra hold no frequencies and refuse both, leaving nothing behind.
  const double up700 = kToneF0 * std::exp2(700.0 / 1200.0);
  const auto asTone = [](Row r, double ratio = 1.0) {
    return r.sound("tone", ratio, 0.05).level(kToneDb - 2, kToneDb + 1);
  };
  add(asTone(Row("-isdata -D -syntr", "-S{framesprepared} -isdata S -D2 -Z {out}"), 2.0)
          .pitchOf(kToneF0));
  add(asTone(Row("-isdata -trans -syntr", "-S{framesprepared} -isdata S -trans 700 -Z {out}"))
          .pitchOf(up700));
  add(asTone(Row("-isdata -D -trans -syntr",
                 "-S{framesprepared} -isdata S -D0.5 -trans -1200 -syntr -Z {out}"),
             0.5)
          .pitchOf(kToneF0 / 2));
  for (const char* options : {"-D2", "-trans 700", "-trans 700 -syntr", "-syntr"})
    add(asTone(Row("-isdata -D -trans -syntr",
                   std::string("-S{frames} -isdata S ") + options + " -Z {out}"))
            .saying("were written without -syntr: they keep the stretch and transposition of "
                    "their analysis")
            .pitchOf(kToneF0));
  for (const char* data : {"spectra3", "spectra3d", "spectra5"}) {
    add(asTone(Row("-isdata", std::string("-S{") + data + "} -isdata S -Z {out}"))
            .pitchOf(kToneF0));
    for (const char* options : {"-D2", "-trans 700", "-transke 700", "-syntr"})
      add(Row("-isdata -D -trans -transke -syntr",
              std::string("-S{") + data + "} -isdata S " + options + " -Z {out}")
              .fails("are stored spectra (")
              .alsoSaying("resynthesised as they are: they cannot be stretched or transposed"));
  }

  // The values of -Apic and -Amask are the words after them that begin as a value does; an
  // output name there is read as a value, which it never is: refused naming the word, as a mask
  // type is. A text value (-Af0) there is taken, and the run says where the data goes instead
  // (the standard output). After another option the name is the output's.
  for (const std::string value : {"w.sdif", "n5.sdif", "3.sdif"})
    add(Row("-Apic", "-S{tone} -Apic " + value)
            .fails("-Apic takes <" + value +
                   "> as its value, which is no number it reads; as the last word it would have "
                   "named the output file"));
  add(Row("-Amask", "-S{tone} -Amask n.sdif")
          .fails("-Amask takes <n.sdif> as its value, which is no number it reads"));
  add(Row("-Af0", "-S{vowel} -Af0 f0.sdif")
          .saying("as the last word it would have named the output file, so the data goes to "
                  "the standard output")
          .alsoSaying("unknown f0 analysis parameter <f0.sdif>")
          .prints([](const std::string& out) -> std::string {
            return out.compare(0, 4, "SDIF") == 0 && out.find("1FQ0") != std::string::npos
                       ? ""
                       : "no f0 frames on stdout";
          }));
  add(Row("-Amask", "-S{tone} -Amask w.sdif")
          .fails("-Amask takes <w.sdif> as its mask type, which is none of amp, freq, weight and "
                 "all; as the last word it would have named the output file"));
  add(Row("-Apic", "-Apic -S{tone} {sdif}").sdif("1PIC", someRowNear("1PIC", "1PIC", 0, 215, 225)));
  add(Row("-Amask", "-S{tone} -Amask amp {sdif}")
          .sdif("1PIC", someRowNear("1PIC", "1PIC", 0, 215, 225)));

  // Settings that cannot give a sound are refused naming what is wrong, and leave nothing
  // behind: a window too short for its shape, a selection without samples, the memory input
  // without its host, an envelope warping that does not span the frequency axis, the
  // voiced/unvoiced compensation that is not built.
  add(Row("-M", "-S{tone} -A -M2 -Z {out}")
          .fails("hanning, blackman and triangular windows take 3 samples or more: give a longer "
                 "window"));
  for (const char* selection : {"-B0.2s -E0.1s", "-B10s", "-B13230"})
    add(Row("-B -E", std::string("-S{tone} ") + selection + " -A -Z {out}")
            .fails("that -B and -E select holds no sample"));
  add(Row("-S", "-S- -A -Z {out}")
          .fails("a memory input (-Imem, -imem, or \"-\" as the input name) takes its samples"));
  add(Row("-envwarp", "-S{vowel} -Afft -envwarp {warppart} -Z {out}")
          .fails("/warppart.txt>, line 2: the target frequencies of -envwarp run from 0 Hz to "
                 "1200 Hz; they must cover the whole frequency axis, from 0 Hz to the Nyquist "
                 "frequency")
          .notSaying("Processing..."));
  add(Row("-rnd_calcpoly", "-S{tone} -Afft -Vuf {vuf} -rnd_calcpoly -Z {out}")
          .fails("-rnd_calcpoly: the computed voiced/unvoiced amplitude compensation is not part"));
  add(asTone(Row("-rnd_calcpoly", "-S{tone} -A -rnd_calcpoly -Z {out}")).pitchOf(kToneF0));
  // The help describes -parover and names options as options, not as commands of their own.
  add(Row("-parover -ha", "-ha")
          .saying("-parover n: the stretch and transposition curves are followed")
          .notSaying("\"trv -vu_errlev\""));
  return rows;
}

// ---- Combinations users run, and material that ends apart ---------------------------------
//
// A second input of fewer channels than the first with transient preservation, mix lists that
// feed one channel only, steps too small for bounded memory, the pitched-percussion f0 and the
// transient markers on stereo, the freeze with threads, and every analysis output on stereo.
// Where a result can be reached another way (the same sound on every channel, one thread) the
// row holds the written samples to it.

Sound copies(const Sound& mono, int channels) {
  Sound s;
  s.channels = channels;
  s.sampleRate = mono.sampleRate;
  s.samples.reserve(mono.samples.size() * static_cast<std::size_t>(channels));
  for (double v : mono.samples)
    for (int c = 0; c < channels; ++c) s.samples.push_back(v);
  return s;
}

// Plucked notes, one every half second (110, 147, 196 and 262 Hz in turn): eight harmonics
// of 0.5/k decaying at 6 per second from each onset.
constexpr double kPluckNotes[] = {110.0, 147.0, 196.0, 262.0};

Sound plucks(int rate, double seconds) {
  Sound s;
  s.sampleRate = rate;
  s.samples.resize(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.samples.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto note = static_cast<std::size_t>(t / 0.5);
    const double f = kPluckNotes[note % 4];
    const double u = t - 0.5 * static_cast<double>(note);
    double v = 0.0;
    for (int k = 1; k <= 8; ++k) v += 0.5 / k * std::sin(2.0 * kPi * k * f * u);
    s.samples[i] = 0.6 * std::exp(-6.0 * u) * v;
  }
  return s;
}

// A quiet tone with a sharp click at each of `times` (seconds).
Sound clicksAt(int rate, double seconds, const std::vector<double>& times) {
  Sound s = harmonicTone(rate, seconds, 220.0, 0.1);
  for (double at : times) {
    const auto start = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < 88 && start + i < s.samples.size(); ++i)
      s.samples[start + i] +=
          0.7 * std::exp(-6000.0 * static_cast<double>(i) / rate) * (i % 2 ? 1.0 : -1.0);
  }
  return s;
}

// Two partials on each channel, the right one's of other levels and phases: inter-channel phase
// synchronisation keeps the right channel's phase against the left one's at each partial.
struct PairPartial {
  double hz;
  double left;   // amplitude
  double right;  // amplitude
  double phase;  // of the right channel against the left one, radians
};
constexpr PairPartial kPairPartials[] = {{220.0, 0.3, 0.15, 1.0}, {660.0, 0.1, 0.2, -0.7}};

Sound partialPair(int rate, double seconds) {
  Sound s;
  s.channels = 2;
  s.sampleRate = rate;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  s.samples.assign(frames * 2, 0.0);
  for (std::size_t i = 0; i < frames; ++i) {
    for (const PairPartial& p : kPairPartials) {
      const double w = 2.0 * kPi * p.hz * static_cast<double>(i) / rate;
      s.samples[2 * i] += p.left * std::sin(w);
      s.samples[2 * i + 1] += p.right * std::sin(w + p.phase);
    }
  }
  return s;
}

// The sounds, files and references of the combination rows, added to the table's fixtures.
void combinationFixtures(Fixtures& f) {
  const auto sound = [&f](const std::string& name, const Sound& s, int format) {
    const std::string path = f.dir.path() + "/" + name + ".wav";
    if (!trv_test::writeSound(path, s, format)) ADD_FAILURE() << "cannot write " << path;
    Sound back;
    trv_test::readSound(path, back);
    f.set.sounds[name] = back;
    f.set.paths[name] = path;
  };
  const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  const int flt = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const Sound tone = harmonicTone(44100, 0.3, kToneF0, 0.25);
  const Sound hiss = noise(44100, 0.3, 0.3, 7);
  sound("tonedup", copies(tone, 2), pcm16);
  sound("tone6", copies(tone, 6), pcm16);
  sound("noisedup", copies(hiss, 2), flt);
  sound("noise6", copies(hiss, 6), flt);
  sound("voweldup", copies(vowel(16000, 0.5, kVowelF0), 2), flt);
  sound("clicksdup", copies(clicks(44100, 0.4, 0.1), 2), pcm16);
  sound("plucks", copies(plucks(44100, 4.0), 2), pcm16);
  sound("plucksmono", plucks(44100, 2.0), pcm16);
  sound("partialpair", partialPair(44100, 0.6), flt);
  // The same two clicks, 10 ms earlier on the right.
  sound("clickpair",
        interleave({clicksAt(44100, 0.5, {0.1, 0.3}), clicksAt(44100, 0.5, {0.09, 0.29})}), pcm16);
  // The noise added from 0.05 s on into the right channel, or into both.
  f.set.paths["mixright"] = f.dir.write("mixright.txt", f.path("noise") + "\n[2 /0.05,1,0.5]\n");
  f.set.paths["mixboth"] =
      f.dir.write("mixboth.txt", f.path("noise") + "\n[1 /0.05,1,0.5] [2 /0.05,1,0.5]\n");

  // References reached another way: mono inputs, one thread.
  const auto reference = [&f](const std::string& name, std::vector<std::string> args) {
    const std::string path = f.dir.path() + "/" + name + ".wav";
    args.push_back(path);
    f.make(name, args);
    Sound s;
    if (!trv_test::readSound(path, s)) ADD_FAILURE() << "no reference " << name;
    f.set.sounds[name] = s;
  };
  for (const char* mixer : {"cross", "amul"}) {
    for (const char* flags : {"-P1", "-p1", "-P1 -p1"}) {
      std::vector<std::string> args = {"-S" + f.path("tone"), "-s" + f.path("noise"), "-A", "-a",
                                       std::string("-G") + mixer};
      std::istringstream words(flags);
      for (std::string w; words >> w;) args.push_back(w);
      args.push_back("-Z");
      reference(std::string("mix-") + mixer + flags, args);
    }
  }
  // Two inputs, a mix list that makes the right channel 0.05 s longer, the mono noise mixed into
  // both channels: one thread.
  for (const auto& [mixer, flags] : kMixListMixers) {
    std::vector<std::string> args = {"-nmt",
                                     "-S" + f.path("stereo"),
                                     "-mixlist",
                                     f.path("mixright"),
                                     "-s" + f.path("noise"),
                                     "-A",
                                     "-a",
                                     std::string("-G") + mixer};
    std::istringstream words(flags);
    for (std::string w; words >> w;) args.push_back(w);
    args.push_back("-Z");
    reference(std::string("mixlist-") + mixer, args);
  }
  reference("freezestereo", {"-nmt", "-S" + f.path("stereo"), "-Afreeze", "20", "-Z"});
  reference("freezemono", {"-nmt", "-S" + f.path("tone"), "-Afreeze", "20", "-Z"});
}

// The rms level in dB of channel c of `s` from `from` to `to` seconds.
double spanDb(const Sound& s, int c, double from, double to) {
  const std::vector<double> x = s.channel(c);
  const auto a = std::min(x.size(), static_cast<std::size_t>(from * s.sampleRate));
  const auto b = std::min(x.size(), static_cast<std::size_t>(to * s.sampleRate));
  if (b <= a) return -400.0;
  const double r = trv_test::rms(x, a, b);
  return r > 0.0 ? 20.0 * std::log10(r) : -400.0;
}

// A stereo input whose mix list adds the noise at half gain into the channels `fed` from 0.05 s
// on: both channels hold the tone up to `toneEnd` seconds, and after it, up to `end`, a fed
// channel holds the noise (-21 dB) and another is silent.
option_table::SoundCheck mixedTail(std::vector<bool> fed, double toneEnd, double end) {
  return [=](const Sound& s) -> std::string {
    for (int c = 0; c < s.channels; ++c) {
      const double tone = spanDb(s, c, 0.02, toneEnd - 0.05);
      if (!(tone > -25.0)) return "channel " + std::to_string(c) + " at " + fixed(tone) + " dB";
      const double tail = spanDb(s, c, toneEnd + 0.02, end - 0.02);
      const bool isFed = c < static_cast<int>(fed.size()) && fed[static_cast<std::size_t>(c)];
      if (isFed ? !(tail > -30.0 && tail < -15.0) : !(tail < -60.0))
        return "channel " + std::to_string(c) + " ends at " + fixed(tail) + " dB";
    }
    return {};
  };
}

// The partial pair after a run whose -dup copies (delay in seconds, gain) repeat every grain,
// transposed by `ratio`. In the middle of the sound each partial of each channel has its level
// times |1 + sum of gain e^(-i 2 pi f n / rate)|, f its frequency in the input and n the delay as
// the command line reads it (single precision), cut to whole samples (the copies are made before
// the transposition resamples), within 0.5 dB; and the right channel keeps its phase against the
// left one, within 0.03 rad (channels left unsynchronised drift by 0.1 rad here).
option_table::SoundCheck keepsPartialPair(std::vector<std::pair<double, double>> dup,
                                          double ratio) {
  return [=](const Sound& s) -> std::string {
    if (s.channels != 2) return std::to_string(s.channels) + " channels";
    const std::size_t block = 4096;
    if (s.frames() < static_cast<std::int64_t>(2 * block)) return "too short to measure";
    const std::size_t begin = static_cast<std::size_t>(s.frames()) / 2 - block / 2;
    const std::vector<double> left = s.channel(0);
    const std::vector<double> right = s.channel(1);
    for (const PairPartial& p : kPairPartials) {
      double sumRe = 1.0;
      double sumIm = 0.0;
      for (const auto& [delay, gain] : dup) {
        const double n = std::trunc(static_cast<double>(static_cast<float>(delay)) * 44100.0);
        sumRe += gain * std::cos(2.0 * kPi * p.hz * n / 44100.0);
        sumIm -= gain * std::sin(2.0 * kPi * p.hz * n / 44100.0);
      }
      const double factor = std::hypot(sumRe, sumIm);
      double lRe = 0.0, lIm = 0.0, rRe = 0.0, rIm = 0.0;
      const double hz = p.hz * ratio;
      trv_test::demodulate(left, begin, block, hz, s.sampleRate, lRe, lIm);
      trv_test::demodulate(right, begin, block, hz, s.sampleRate, rRe, rIm);
      const double dbLeft = 20.0 * std::log10(std::hypot(lRe, lIm) / (p.left * factor));
      const double dbRight = 20.0 * std::log10(std::hypot(rRe, rIm) / (p.right * factor));
      const double phase = std::atan2(rIm * lRe - rRe * lIm, rRe * lRe + rIm * lIm);
      const double apart = std::remainder(phase - p.phase, 2.0 * kPi);
      if (!(std::fabs(dbLeft) <= 0.5 && std::fabs(dbRight) <= 0.5 && std::fabs(apart) <= 0.03))
        return fixed(hz) + " Hz: left " + fixed(dbLeft) + " dB, right " + fixed(dbRight) +
               " dB from the expected level, right against left " + fixed(phase) + " rad, not " +
               fixed(p.phase);
    }
    return {};
  };
}

// The frames of streams 0 and 1 (the two channels of a stereo input whose channels are equal)
// hold the same data at the same times, within [0, end] seconds; NaN equals NaN. Transient
// markers are numbered per channel: the numbers of 1BEG and 1END are not compared.
std::string streamsAlike(const std::vector<SdifFrame>& frames, double end) {
  std::vector<const SdifFrame*> left, right;
  for (const SdifFrame& f : frames) {
    if (f.stream > 1) continue;
    if (!(f.time >= 0.0 && f.time <= end))
      return "a frame of stream " + std::to_string(f.stream) + " at " + fixed(f.time) + " s";
    (f.stream == 0 ? left : right).push_back(&f);
  }
  if (left.empty() || left.size() != right.size())
    return std::to_string(left.size()) + " and " + std::to_string(right.size()) +
           " frames in streams 0 and 1";
  for (std::size_t i = 0; i < left.size(); ++i) {
    const SdifFrame& a = *left[i];
    const SdifFrame& b = *right[i];
    bool same =
        a.time == b.time && a.signature == b.signature && a.matrices.size() == b.matrices.size();
    for (std::size_t m = 0; same && m < a.matrices.size(); ++m) {
      const auto& x = a.matrices[m].values;
      const auto& y = b.matrices[m].values;
      same = a.matrices[m].signature == b.matrices[m].signature && x.size() == y.size();
      if (a.matrices[m].signature == "1BEG" || a.matrices[m].signature == "1END") continue;
      for (std::size_t k = 0; same && k < x.size(); ++k)
        same = x[k] == y[k] || (std::isnan(x[k]) && std::isnan(y[k]));
    }
    if (!same) return "the streams differ at " + fixed(a.time) + " s";
  }
  return {};
}

// Transient markers: every 1MRK frame within [0, end] seconds, each stream's begin markers each
// followed by an end no earlier, and a begin within 20 ms before each time of `clicks`.
option_table::SdifCheck markers(double end, std::vector<double> clicks) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    std::map<std::uint32_t, double> open;  // stream -> time of its unclosed begin
    std::vector<double> begins;
    for (const SdifFrame& f : frames) {
      if (f.signature != "1MRK") continue;
      if (!(f.time >= 0.0 && f.time <= end)) return "a marker at " + fixed(f.time) + " s";
      for (const auto& m : f.matrices) {
        if (m.signature == "1BEG") {
          open[f.stream] = f.time;
          begins.push_back(f.time);
        } else if (m.signature == "1END") {
          const auto b = open.find(f.stream);
          if (b == open.end()) return "an end at " + fixed(f.time) + " s without a begin";
          if (b->second > f.time)
            return "a begin at " + fixed(b->second) + " s after its end at " + fixed(f.time);
          open.erase(b);
        }
      }
    }
    for (double c : clicks) {
      const bool found = std::any_of(begins.begin(), begins.end(),
                                     [c](double t) { return t > c - 0.02 && t <= c + 0.002; });
      if (!found) return "no begin marker at the click at " + fixed(c) + " s";
    }
    return {};
  };
}

// f0 frames of the plucked notes: streams 0 and 1 alike, and every f0 above 0 within 3 % of a
// note, `count` of them or more in each stream.
option_table::SdifCheck plucked(std::size_t count) {
  return [=](const std::vector<SdifFrame>& frames) -> std::string {
    const std::string alike = streamsAlike(frames, 10.0);
    if (!alike.empty()) return alike;
    std::size_t found = 0;
    for (const SdifFrame& f : frames) {
      if (f.stream != 0) continue;
      for (const auto& m : f.matrices) {
        if (m.signature != "1FQ0" || m.values.empty() || !(m.values[0] > 0.0)) continue;
        const double v = m.values[0];
        const bool note = std::any_of(std::begin(kPluckNotes), std::end(kPluckNotes),
                                      [v](double n) { return std::fabs(v / n - 1.0) < 0.03; });
        if (!note) return "an f0 of " + fixed(v) + " Hz at " + fixed(f.time) + " s";
        ++found;
      }
    }
    if (found >= count) return {};
    return std::to_string(found) + " f0 values, expected " + std::to_string(count) + " or more";
  };
}

// Every 1FQ0 value is 0: the estimate of an onset whose window held no frame.
std::string allZero(const std::vector<SdifFrame>& frames) {
  std::size_t n = 0;
  for (const auto* m : matrices(frames, "1FQ0", "1FQ0")) {
    for (double v : m->values)
      if (v != 0.0) return "an f0 of " + fixed(v);
    ++n;
  }
  return n > 0 ? std::string() : "no f0 frames";
}

std::vector<Row> combinationRows() {
  std::vector<Row> rows;
  const auto add = [&rows](Row r) { rows.push_back(std::move(r)); };

  // Transient preservation on either input with each mixer and each channel pairing: every
  // channel holds what the mono inputs give, sample for sample, as each channel of the second
  // input (or the last one, serving the remaining channels) equals the mono noise. These
  // pairings ran for ever when the second input had fewer channels. A second input with more
  // channels than the first mixes the one -c chooses.
  struct Pairing {
    const char* first;
    const char* second;
    const char* choice;
  };
  const std::vector<Pairing> pairings = {
      {"tonedup", "noise", ""},     {"tone6", "noisedup", ""},     {"tone6", "noise", ""},
      {"tone", "noisedup", " -c1"}, {"tonedup", "noise6", " -c2"}, {"tonedup", "noisedup", ""}};
  for (const char* mixer : {"cross", "amul"}) {
    for (const char* flags : {"-P1", "-p1", "-P1 -p1"}) {
      for (const auto& [first, second, choice] : pairings) {
        add(Row(std::string(flags) + " -G" + mixer, std::string("-S{") + first + "} -s{" + second +
                                                        "}" + choice + " -A -a -G" + mixer + " " +
                                                        flags + " -Z {out}")
                .sound(first)
                .level(-40, 0)
                .samplesOf(std::string("mix-") + mixer + flags)
                .limit(30)
                .memory(256));
      }
    }
    add(Row(std::string("-P1 -nmt -G") + mixer,
            std::string("-nmt -S{tone6} -s{noisedup} -A -a -G") + mixer + " -P1 -Z {out}")
            .sound("tone6")
            .level(-40, 0)
            .samplesOf(std::string("mix-") + mixer + "-P1")
            .limit(30)
            .memory(256));
  }
  // Addition and the multiplications of complex spectra cannot take the frequency encoding that
  // transient preservation asks for: refused, whatever the channels, naming the option.
  for (const char* mixer : {"add", "mul", "pmul"}) {
    for (const char* flags : {"-P1", "-p1"}) {
      add(Row(std::string(flags) + " -G" + mixer,
              std::string("-S{tonedup} -s{noise} -A -a -G") + mixer + " " + flags + " -Z {out}")
              .fails(std::string("-G") + mixer +
                     " mixes complex or amplitude/phase spectra, and transient preservation (" +
                     flags + ") analyses input " + (flags[1] == 'P' ? "1" : "2") +
                     " in amplitudes and frequencies")
              .limit(30)
              .memory(256));
    }
  }

  // Mix lists that feed one channel of a stereo input: that channel runs 0.05 s longer, and
  // with transient preservation the channels, decided together up to there, go on alone.
  add(Row("-mixlist -P1", "-S{stereo} -mixlist {mixfile} -A -P1 -Z {out}")
          .sound("stereo", 0.35 / 0.3, 0.02)
          .level(-40, 0)
          .checking(mixedTail({true, false}, 0.3, 0.35))
          .limit(30)
          .memory(256));
  add(Row("-mixlist -P1 -nmt", "-nmt -S{stereo} -mixlist {mixright} -A -P1 -Z {out}")
          .sound("stereo", 0.35 / 0.3, 0.02)
          .level(-40, 0)
          .checking(mixedTail({false, true}, 0.3, 0.35))
          .limit(30)
          .memory(256));
  add(Row("-mixlist -P1", "-S{stereo} -mixlist {mixboth} -A -P1 -Z {out}")
          .sound("stereo", 0.35 / 0.3, 0.02)
          .level(-40, 0)
          .checking(mixedTail({true, true}, 0.3, 0.35))
          .limit(30)
          .memory(256));
  add(Row("-mixlist -P1 -D", "-S{stereo} -mixlist {mixright} -A -P1 -D2 -Z {out}")
          .sound("stereo", 0.7 / 0.3, 0.02)
          .level(-40, 0)
          .checking(mixedTail({false, true}, 0.6, 0.7))
          .limit(30)
          .memory(256));
  add(Row("-mixlist -P1 -Gcross",
          "-S{tonedup} -s{noise} -A -a -Gcross -P1 -mixlist {mixright} -Z {out}")
          .sound("tonedup", 0.35 / 0.3, 0.02)
          .level(-40, 0)
          .limit(30)
          .memory(256));
  // Every mixer with a mix list that makes one channel longer than the other, under -P1 and a
  // stretch where the mixer takes them: the threads, whichever the parts they cut the graph
  // into, give the samples of one thread. The second input's chain, which the first channel
  // runs for both, delivered its frames to the right channel's mixer out of step from where
  // the left channel's data end (its analysis drains its frames there at its own pace), and a
  // multiplication ended 50 samples apart.
  for (const auto& [mixer, flags] : kMixListMixers) {
    for (const char* threads : {"", "-mt 3 ", "-mt 8 "}) {
      add(Row(std::string("-mixlist -G") + mixer + " " + threads + flags,
              std::string("-S{stereo} -mixlist {mixright} -s{noise} -A -a -G") + mixer + " " +
                  threads + flags + " -Z {out}")
              .sound(std::string("mixlist-") + mixer)
              .level(-40, 0)
              .samplesOf(std::string("mixlist-") + mixer)
              .limit(30)
              .memory(256));
    }
  }
  // The second input's mix list (after the comma) with its transients preserved.
  add(Row("-mixlist -p1", "-S{tonedup} -s{noisedup} -A -a -Gcross -p1 -mixlist ,{mixfile} -Z {out}")
          .sound("tonedup")
          .level(-40, 0)
          .limit(30)
          .memory(256));

  // Steps under which more than 1024 windows would overlap are refused with the least step:
  // they ran without bound in time and memory. The least step is honoured.
  for (const char* step : {"-I1e-320", "-I0.001", "-I0.5", "-I0.001ms"}) {
    add(Row("-I", std::string("-S{tone} -A ") + step + " -Z {out}")
            .fails("the step in samples must be at least 1")
            .limit(20)
            .memory(256));
  }
  // A step in seconds too small to count in samples is a step of 0 (refused when it is read, or
  // when the input converts it, depending on how the processor treats the tiny number).
  add(Row("-I", "-S{tone} -A -I1e-320s -Z {out}").fails("step").limit(20).memory(256));
  add(Row("-Inum", "-S{tone} -A -Inum 0.01 -Z {out}")
          .fails("-I: an analysis step of 0.01 samples")
          .limit(20)
          .memory(256));
  add(Row("-i", "-S{tone} -s{noise} -A -a -i0.01 -Gadd -Z {out}")
          .fails("-i: an analysis step of 0.01 samples")
          .limit(20)
          .memory(256));
  add(Row("-I -M -N", "-S{tone} -A -M4096 -N4096 -I2 -Z {out}")
          .fails("the step in samples must be at least 4")
          .limit(20)
          .memory(256));
  add(Row("-I", "-S{tone} -A -I1 -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .pitchOf(kToneF0, 15.0)
          .limit(120)
          .memory(256));

  // The pitched-percussion f0 on stereo: one value per note, the same in both channels, in the
  // memory of a mono run (it grew by about 48 MB a second of stereo input). The first note
  // begins with the sound's first sample, where no attack rises out of anything before it: the
  // seven after it have their value.
  add(Row("-Af0p", "-S{plucks} -Af0p fm60,fM1000,d0.3 -Of {sdif}")
          .sdif("1FQ0", plucked(7))
          .limit(30)
          .memory(160));
  // Without d the window after each onset ends at the onset: nothing is averaged and every onset
  // gets f0 0; the run says so.
  add(Row("-Af0p", "-S{plucksmono} -Af0p fm60,fM1000 -Of {sdif}")
          .saying("every onset gets f0 0")
          .sdif("1FQ0", allZero)
          .limit(30));

  // Transient markers on stereo whose channels click 10 ms apart: no marker at the no-time
  // value, begins before their ends, a begin at each click of the left channel.
  for (const char* out : {"-OT", "-OTE", "-OT -output_env"}) {
    add(Row(out, std::string("-S{clickpair} -A -P1 ") + out + " {sdif}")
            .sdif("1MRK", markers(0.5, {0.1, 0.3}))
            .limit(30));
  }

  // The freeze draws its bin frequencies from a fixed seed: with threads its samples are those
  // of one thread.
  add(Row("-Afreeze", "-S{stereo} -Afreeze 20 -Z {out}")
          .sound("stereo")
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .samplesOf("freezestereo"));
  add(Row("-Afreeze -mt", "-S{tone} -mt 2 -Afreeze 20 -Z {out}")
          .sound("tone")
          .level(kToneDb - 1.0, kToneDb + 1.0)
          .samplesOf("freezemono"));

  // Every analysis output on stereo inputs whose channels are equal: both streams hold the same
  // data at times within the sound.
  struct StereoOutput {
    const char* covers;
    const char* line;
    const char* frame;
    double seconds;
  };
  const StereoOutput outputs[] = {
      {"-OS0", "-S{tonedup} -A -OS0 {sdif}", "1GB0", 0.3},
      {"-OS1", "-S{tonedup} -A -OS1 {sdif}", "1GB1", 0.3},
      {"-OS2", "-S{tonedup} -A -OS2 {sdif}", "1GB2", 0.3},
      {"-OS3", "-S{tonedup} -A -OS3 {sdif}", "1GB3", 0.3},
      {"-OS4", "-S{tonedup} -A -OS4 {sdif}", "1GB4", 0.3},
      {"-OS5", "-S{tonedup} -A -OS5 {sdif}", "1GB5", 0.3},
      {"-OS6", "-S{tonedup} -A -OS6 {sdif}", "1GB6", 0.3},
      {"-OS7", "-S{tonedup} -Afft -N1024 -M1024 -I256 -OS7 {sdif}", "1GB7", 0.3},
      {"-OM1", "-S{tonedup} -A -OM1 {sdif}", "1AVS", 0.3},
      {"-OM2", "-S{tonedup} -A -OM2 {sdif}", "1AVS", 0.3},
      {"-Apic", "-S{tonedup} -Apic {sdif}", "1PIC", 0.3},
      {"-Amask", "-S{tonedup} -Amask all {sdif}", "1PIC", 0.3},
      {"-Af0 -Of", "-S{voweldup} -Af0 -Of {sdif}", "1FQ0", 0.5},
      {"-Af0p -Of", "-S{clicksdup} -Af0p d0.05 -Of {sdif}", "1FQ0", 0.4},
      {"-OF", "-S{clicksdup} -A -P1 -OF {sdif}", "1MRK", 0.4},
      {"-OT", "-S{clicksdup} -A -P1 -OT {sdif}", "1MRK", 0.4},
      // Rows asked for, SDIF written: then of every channel too.
      {"-OT -Oa", "-S{clicksdup} -A -P1 -OT -Oa {sdif}", "1MRK", 0.4},
      {"-OTE", "-S{clicksdup} -A -P1 -OTE {sdif}", "1MRK", 0.4},
      {"-output_env", "-S{clicksdup} -A -P1 -OT -output_env {sdif}", "1MRK", 0.4},
      {"-OG", "-S{voweldup} -Afft 40t -F0 {f0vowel} -envglmrk 1 -OG {sdif}", "XGLO", 0.5},
      {"-OV", "-S{voweldup} -A -M2048 -OV {sdif}", "1VUV", 0.5},
      {"-OE", "-S{voweldup} -Atenv -OE {sdif}", "1CEC", 0.5},
      {"-OL", "-S{voweldup} -Atenv -OL {sdif}", "XLSF", 0.5},
      {"-OL", "-S{voweldup} -Alpc -OL {sdif}", "1ARA", 0.5},
      {"-Aformant_lpc", "-S{voweldup} -Aformant_lpc n3 20 {sdif}", "1REB", 0.5},
      {"-Aformant_ced", "-S{voweldup} -Aformant_ced n3 40 {sdif}", "1REB", 0.5},
      {"-Aced", "-S{voweldup} -Aced {sdif}", "1GB1", 0.5},
      {"-Alpc", "-S{voweldup} -Alpc {sdif}", "1GB3", 0.5},
      {"-Atenv_inv", "-S{voweldup} -Atenv_inv {sdif}", "1GB1", 0.5},
  };
  for (const StereoOutput& o : outputs) {
    const double end = o.seconds + 0.05;
    add(Row(o.covers, o.line)
            .sdif(o.frame,
                  [end](const std::vector<SdifFrame>& frames) { return streamsAlike(frames, end); })
            .limit(30));
  }
  return rows;
}

// Inter-channel phase synchronisation in combination. It ties the channels at the peaks each
// one phase-locks: where an analysis locks no phases it is refused before any output exists (an
// output file already there stays as it was). Channels that a mix list makes end apart are
// synchronised until one ends, then go on alone, to the longer channel's end. Frame duplication
// repeats the synchronised grains.
std::vector<Row> interChannelSyncRows() {
  std::vector<Row> rows;
  struct Refused {
    const char* covers;
    const char* line;
  };
  const Refused refused[] = {
      {"-icps", "-S{stereo} -s{noise} -A -a -icps -Z {out}"},
      {"-icps -Gcross", "-S{stereo} -s{noise} -A -a -Gcross -icps -Z {out}"},
      {"-icps -Gcross", "-S{stereo} -s{noisedup} -A -a -Gcross -icps -Z {out}"},
      {"-icps -Gamul -Pn", "-S{stereo} -s{noisedup} -A -a -Gamul -icps -Pn -D2 -Z {out}"},
      {"-icps -Pn -D", "-S{stereo} -A -icps -Pn -D2 -Z {out}"},
      {"-icps -Pn -trans", "-S{stereo} -A -icps -Pn -trans 700 -Z {out}"},
      {"-icps -OS4", "-S{stereo} -A -icps -OS4 {sdif}"},
  };
  for (const Refused& r : refused) {
    rows.push_back(Row(r.covers, r.line)
                       .fails("the analysis of the first input locks no phases here")
                       .limit(30)
                       .memory(256));
  }
  rows.push_back(Row("-icps -Gcross", "-S{stereo} -s{noise} -A -a -Gcross -icps -Z {copy:tone}")
                     .fails("give -P0 or -P1, or leave out -icps")
                     .keepsInputs()
                     .limit(30)
                     .memory(256));

  // The right channel (mixright) or the left one (mixfile) runs 0.05 s longer: both channels
  // keep their tone and pitch, and only the lengthened one holds the noise at its end.
  const double up700 = kToneF0 * std::exp2(700.0 / 1200.0);
  struct Apart {
    const char* covers;
    const char* line;
    double stretch;
    bool rightLonger;
    double pitch;
  };
  const Apart apart[] = {
      {"-icps -P1 -mixlist", "-S{stereo} -icps 3000 -P1 -mixlist {mixright} -A -Z {out}", 1.0, true,
       kToneF0},
      {"-icps -P1 -mixlist", "-S{stereo} -icps 3000 -P1 -mixlist {mixfile} -A -Z {out}", 1.0, false,
       330.0},
      {"-icps -D -mixlist", "-S{stereo} -icps -D2 -mixlist {mixright} -A -Z {out}", 2.0, true,
       kToneF0},
      {"-icps -P1 -D -nmt -mixlist", "-nmt -S{stereo} -icps -P1 -D2 -mixlist {mixfile} -A -Z {out}",
       2.0, false, 330.0},
      {"-icps -D -mixlist", "-S{stereo} -icps -D0.5 -mixlist {mixfile} -A -Z {out}", 0.5, false,
       330.0},
      {"-icps -trans -mixlist", "-S{stereo} -icps -trans 700 -mixlist {mixright} -A -Z {out}", 1.0,
       true, up700},
      {"-icps -dup -D -mixlist",
       "-S{stereo} -icps -dup 0.01,0.5 -D2 -mixlist {mixfile} -A -Z {out}", 2.0, false, 330.0},
  };
  for (const Apart& a : apart) {
    const double end = 0.35 * a.stretch;
    Row r = Row(a.covers, a.line)
                .sound("stereo", end / 0.3, 0.02)
                .level(-30, -5)
                .pitchOf(a.pitch, 25.0, a.rightLonger ? 0 : 1)
                .limit(30)
                .memory(256);
    // A compressed tail is too short to measure apart from the tone.
    if (a.stretch >= 1.0)
      r.checking(mixedTail({!a.rightLonger, a.rightLonger}, 0.3 * a.stretch, end));
    rows.push_back(std::move(r));
  }

  // Frame duplication repeats the synchronised grains: each partial comes out at the level the
  // delayed copies give it, with the channels' phase relation kept, stretched, compressed and
  // transposed, with transients preserved and on one thread.
  struct Copied {
    const char* covers;
    const char* options;
    double stretch;
    double ratio;
    std::vector<std::pair<double, double>> dup;
  };
  const Copied copied[] = {
      {"-icps -dup -D", "-dup 0.01 -D2", 2.0, 1.0, {{0.01, 1.0}}},
      {"-icps -dup -D", "-dup 0.01 -D0.5", 0.5, 1.0, {{0.01, 1.0}}},
      {"-icps -dup -D", "-dup 0.01,0.5/0.02,0.25 -D2", 2.0, 1.0, {{0.01, 0.5}, {0.02, 0.25}}},
      {"-icps -dup -P1 -D -nmt", "-nmt -P1 -dup 0.004 -D2", 2.0, 1.0, {{0.004, 1.0}}},
      {"-icps -dup -trans", "-dup 0.01 -trans 700", 1.0, std::exp2(700.0 / 1200.0), {{0.01, 1.0}}},
  };
  for (const Copied& c : copied) {
    rows.push_back(Row(c.covers, std::string("-S{partialpair} -A -icps ") + c.options + " -Z {out}")
                       .sound("partialpair", c.stretch, 0.02)
                       .level(-20, -3)
                       .pitchOf(kPairPartials[0].hz * c.ratio, 25.0, 1)
                       .checking(keepsPartialPair(c.dup, c.ratio))
                       .limit(30)
                       .memory(256));
  }
  // The same with shape-invariant processing, whose grains wait for the channels' step on their
  // own road, and with transients preserved on the clicks.
  const double up300 = kVowelF0 * std::exp2(300.0 / 1200.0);
  rows.push_back(Row("-icps -dup -shape -D",
                     "-S{voweldup} -A -M2048 -icps -shape 1 -dup 0.02,0.25 -D2 -Z {out}")
                     .sound("voweldup", 2.0, 0.02)
                     .level(-20, -8)
                     .pitchOf(kVowelF0, 25.0, 1)
                     .limit(30)
                     .memory(256));
  rows.push_back(Row("-icps -dup -shape -trans",
                     "-S{voweldup} -A -M2048 -icps -shape 1 -dup 0.02,0.25 -trans 300 -Z {out}")
                     .sound("voweldup", 1.0, 0.02)
                     .level(-20, -8)
                     .pitchOf(up300, 25.0, 1)
                     .limit(30)
                     .memory(256));
  rows.push_back(Row("-icps -dup -P1 -D", "-S{clickpair} -A -icps -P1 -dup 0.01 -D0.5 -Z {out}")
                     .sound("clickpair", 0.5, 0.02)
                     .level(-30, -8)
                     .limit(30)
                     .memory(256));
  return rows;
}

// The README's common trv command lines, each run as printed on a demo-like stereo sound: it
// ends well, without a warning, with a sound as long as the line's stretch asks, or its f0 data,
// or its help. Lines that redirect the standard input or output are run by the program's own
// tests.
std::vector<Row> readmeRows() {
  std::ifstream readme(TRV_README);
  std::vector<Row> rows;
  std::string line;
  bool inBlock = false;
  while (std::getline(readme, line)) {
    if (line.find("Common `trv` command lines") != std::string::npos) inBlock = true;
    if (!inBlock || line.rfind("    trv ", 0) != 0) {
      if (inBlock && !rows.empty() && line.empty()) break;
      continue;
    }
    const std::size_t comment = line.find(" #");
    std::istringstream words(
        line.substr(4, comment == std::string::npos ? std::string::npos : comment - 4));
    std::string w;
    std::string command;
    bool redirected = false;
    double ratio = 1.0;
    double tolerance = 0.01;
    words >> w;  // the program's name
    while (words >> w) {
      if (w == "<" || w == ">") redirected = true;
      if (w == "-Sin.wav") w = "-S{readmein}";
      if (w == "out.wav") w = "{out}";
      if (w == "f0.sdif") w = "{sdif}";
      if (w == "-Dstretch.txt") {
        w = "-D{readmecurve}";
        tolerance = 1.0;  // the curve's factor at the sound's own times
      }
      if (w.rfind("-D", 0) == 0 && std::isdigit(static_cast<unsigned char>(w[2])))
        ratio = std::atof(w.c_str() + 2);
      command += (command.empty() ? "" : " ") + w;
    }
    if (redirected) continue;
    Row r("README", command);
    r.notSaying("WARNING");
    if (command.find("{out}") != std::string::npos) {
      r.sound("readmein", ratio, tolerance);
    } else if (command.find("{sdif}") != std::string::npos) {
      r.sdif("1FQ0");
    } else {
      r.saying("usage: trv");
    }
    rows.push_back(std::move(r));
  }
  if (rows.size() < 8) ADD_FAILURE() << "the README's common trv lines not found in " << TRV_README;
  return rows;
}

// ---- Options that act only with another, and the unvoiced stretches of -keepUV ----------------

// Band noise from 1500 to 2500 Hz (120 partials of random frequency and phase), then 150 Hz
// harmonics to 5 kHz, then that noise again, 0.3 s each at an rms of 0.1; and its f0 file, 0
// in the noise.
void unvoicedFixtures(Fixtures& f) {
  constexpr int rate = 44100;
  const auto n = static_cast<std::size_t>(0.3 * rate);
  Noise draw(11);
  const auto normalised = [](std::vector<double> x) {
    double sum = 0.0;
    for (const double v : x) sum += v * v;
    const double g = 0.1 / std::sqrt(sum / static_cast<double>(x.size()));
    for (double& v : x) v *= g;
    return x;
  };
  const auto bandNoise = [&]() {
    std::vector<double> x(n, 0.0);
    for (int p = 0; p < 120; ++p) {
      const double f = 2000.0 + 500.0 * draw.next();
      const double phase = kPi * draw.next();
      for (std::size_t i = 0; i < n; ++i) x[i] += std::sin(2.0 * kPi * f * i / rate + phase);
    }
    return normalised(x);
  };
  std::vector<double> voiced(n, 0.0);
  for (int k = 1; k * 150.0 < 5000.0; ++k) {
    for (std::size_t i = 0; i < n; ++i)
      voiced[i] += std::sin(2.0 * kPi * k * 150.0 * i / rate + 0.5 * k * k) / k;
  }
  Sound s;
  s.sampleRate = rate;
  for (const auto& part : {bandNoise(), normalised(voiced), bandNoise()})
    s.samples.insert(s.samples.end(), part.begin(), part.end());
  const std::string path = f.dir.path() + "/unvoiced.wav";
  if (!trv_test::writeSound(path, s, SF_FORMAT_WAV | SF_FORMAT_FLOAT)) ADD_FAILURE() << path;
  f.set.sounds["unvoiced"] = s;
  f.set.paths["unvoiced"] = path;
  f.set.paths["unvoicedf0"] =
      f.dir.write("unvoicedf0.txt", "0 0\n0.29 0\n0.31 150\n0.59 150\n0.61 0\n1 0\n");
}

// The share of the energy of x[from, to) (seconds) between 1300 and 2700 Hz, on a grid of 10 Hz
// up to 11 kHz.
double bandShare(const std::vector<double>& x, int rate, double from, double to) {
  const auto begin = static_cast<std::size_t>(from * rate);
  const auto length = static_cast<std::size_t>((to - from) * rate);
  double band = 0.0, all = 0.0;
  for (double f = 10.0; f < 11000.0; f += 10.0) {
    double re = 0.0, im = 0.0;
    trv_test::demodulate(x, begin, length, f, rate, re, im);
    const double e = re * re + im * im;
    all += e;
    if (f > 1300.0 && f < 2700.0) band += e;
  }
  return all > 0.0 ? band / all : 0.0;
}

// The noise at both ends of the sound (its first and last 0.23 s but 20 ms) holds at least (or,
// with `atMost`, at most) `share` of its energy in the band of the input's noise.
option_table::SoundCheck noiseInItsBand(double share, bool atMost = false) {
  return [=](const Sound& s) -> std::string {
    const std::vector<double> x = s.channel(0);
    const double end = static_cast<double>(x.size()) / s.sampleRate;
    for (const auto& [from, to] : {std::pair{0.02, 0.25}, std::pair{end - 0.25, end - 0.02}}) {
      const double got = bandShare(x, s.sampleRate, from, to);
      if (atMost ? got > share : got < share)
        return "the noise from " + fixed(from) + " s holds " + fixed(got) +
               " of its energy in its band";
    }
    return "";
  };
}

// The tone's six harmonics (k f0 at 0.25 / k) raised by `db` below `below` Hz and kept above it,
// each within 1 dB over the middle of the sound; the harmonic nearest `below` is not judged when
// within 30 Hz of it.
option_table::SoundCheck harmonicsRaised(double db, double below) {
  return [=](const Sound& s) -> std::string {
    const std::vector<double> x = s.channel(0);
    const std::size_t n = x.size();
    for (int k = 1; k <= 6; ++k) {
      const double f = k * kToneF0;
      if (std::fabs(f - below) < 30.0) continue;
      double re = 0.0, im = 0.0;
      trv_test::demodulate(x, n / 8, 3 * n / 4, f, s.sampleRate, re, im);
      const double got = 20.0 * std::log10(std::hypot(re, im) / (0.25 / k));
      const double want = f < below ? db : 0.0;
      if (std::fabs(got - want) > 1.0)
        return "the harmonic of " + fixed(f) + " Hz changed by " + fixed(got) + " dB, not " +
               fixed(want);
    }
    return "";
  };
}

std::vector<Row> dependentOptionRows() {
  std::vector<Row> rows;
  const auto add = [&rows](Row r) { rows.push_back(std::move(r)); };
  const auto vowelOut = [](Row r) { return r.sound("vowel").level(-30, -10); };
  // -envtr holds part of a transposed envelope: without an envelope-kept transposition the run
  // says so, naming -transke; with one it does not.
  const std::string envtr =
      "-envtr holds the envelope below a limit while it is transposed on its own (-transke): "
      "without -transke";
  for (const char* line : {"-S{vowel} -Afft -envtr 300Hz -Z {out}",
                           "-S{vowel} -Afft -envtr 300 -transke 0 -Z {out}"}) {
    add(vowelOut(Row("-envtr", line)).pitchOf(kVowelF0, 10).saying(envtr));
  }
  add(vowelOut(Row("-envtr", "-S{vowel} -Afft -envtr 2 -transke 500 -Z {out}"))
          .notSaying("-envtr holds"));
  add(vowelOut(Row("-envtr -envwarp", "-S{vowel} -Afft -envtr 300Hz -envwarp {warp} -Z {out}"))
          .saying("-envtr has no effect with -envwarp"));
  // A limit at or above the Nyquist frequency holds the whole envelope, which the transposition
  // then does not move: said once, with the limit in Hz (it was taken for cents, without a
  // word); a limit within the spectrum says nothing.
  const std::string held = " at or above the Nyquist frequency of the sound (8000 Hz) at ";
  add(vowelOut(Row("-envtr -F0", "-S{vowel} -Afft -F0 {f0vowel} -envtr 300 -transke 500 -Z {out}"))
          .sayingOnce("-envtr 300 holds the envelope in place below that many times the f0, "
                      "45000 Hz," +
                      held));
  add(vowelOut(Row("-envtr", "-S{vowel} -Afft -envtr 300 -transke 500 -Z {out}"))
          .sayingOnce("-envtr 300 holds the envelope in place below that many times the "
                      "frequency of its first peak (there is no f0 file, -F0)")
          .alsoSaying(held));
  add(vowelOut(Row("-envtr", "-S{vowel} -Afft -envtr 9000Hz -transke 500 -Z {out}"))
          .sayingOnce("-envtr 9000Hz holds the envelope in place below 9000 Hz," + held));
  for (const char* limit : {"2", "300Hz"}) {
    add(vowelOut(Row("-envtr -F0", "-S{vowel} -Afft -F0 {f0vowel} -envtr " + std::string(limit) +
                                       " -transke 500 -Z {out}"))
            .notSaying("holds the envelope in place"));
  }
  // The mixer's values without a second input, or with a mixer that does not read them.
  const auto same = [](Row r) {
    return r.sound("tone").level(kToneDb - 1.0, kToneDb + 1.0).pitchOf(kToneF0, 15.0);
  };
  add(same(Row("-x -y", "-S{tone} -A -x0.5 -y0.5 -Z {out}"))
          .saying("-y sets a value of the mixer of two inputs: without a second input (-s) it "
                  "has no effect"));
  add(same(Row("-cross_ps", "-S{tone} -A -cross_ps 0.2 -Z {out}"))
          .saying("-cross_ps sets a value of the mixer of two inputs: without a second input"));
  const auto mixed = [](Row r) { return r.sound("tone").level(-40, 0); };
  add(mixed(Row("-y -Gadd", "-S{tone} -s{noise} -A -a -Gadd -y0.5 -Z {out}"))
          .saying("-y acts only in cross synthesis (-Gcross)"));
  add(mixed(Row("-X -Gamul", "-S{noise} -s{vowel44} -A -atenv_inv -Gamul -norm -X0.5 -Z {out}"))
          .saying("-X acts only in cross synthesis (-Gcross) and spectral addition (-Gadd)"));
  add(mixed(Row("-x", "-S{tone} -s{noise} -A -a -Gcross -x{band} -Z {out}"))
          .saying("-x takes a number: a parameter file in its place is not read"));
  add(mixed(Row("-X -Gcross", "-S{tone} -s{noise} -A -a -Gcross -X{addgains} -Z {out}"))
          .saying(
              "names a file of lines time gain1 gain2, which spectral addition (-Gadd) reads: a "
              "cross synthesis (-Gcross) does not read it"));
  add(mixed(Row("-X -Gadd", "-S{tone} -s{noise} -A -a -Gadd -X{addgains} -Z {out}"))
          .notSaying("names a file of lines"));
  add(mixed(Row("-X -x -Y -y -Gcross",
                "-S{tone} -s{noise} -A -a -Gcross -X1 -x0.5 -Y1 -y0.5 -Z {out}"))
          .notSaying("has no effect"));
  // A remix below the voiced/unvoiced frequency finds it without -shape (about 1.5 kHz over the
  // tone's noise: all six harmonics are raised; only the first was, by 5 dB); below a multiple of
  // the f0 it takes the f0 file's, and needs one.
  const auto remixed = [](Row r) { return r.sound("tonenoise").level(-20, -5); };
  add(remixed(Row("-vu_remix", "-S{tonenoise} -A -vu_remix 2,1,V -Z {out}"))
          .checking(harmonicsRaised(6.02, 1e9)));
  add(remixed(Row("-vu_remix -F0", "-S{tonenoise} -A -F0 {f0tone} -vu_remix 2,1,F2.5 -Z {out}"))
          .checking(harmonicsRaised(6.02, 2.5 * kToneF0 + 110.0)));
  add(Row("-vu_remix", "-S{tonenoise} -A -vu_remix 2,1,F2.5 -Z {out}")
          .fails("-vu_remix 2,1,F2.5: F2.5 remixes below 2.5 times the f0, which the run reads "
                 "from an f0 file only: give one with -F0"));
  // A limit of no multiple remixed everywhere; a factor below 0 silenced its part as 0 does,
  // but counts by its size with the residual.
  for (const char* limit : {"F0", "F-2", "F0.0"}) {
    add(Row("-vu_remix",
            "-S{tonenoise} -A -F0 {f0tone} -vu_remix 2,1," + std::string(limit) + " -Z {out}")
            .fails("'" + std::string(limit) + "' sets no limit: m is above 0"));
  }
  add(Row("-vu_remix", "-S{tonenoise} -A -vu_remix -1,1 -Z {out}")
          .fails("-vu_remix -1,1: the sinusoids' factor -1 lies below 0: the remix scales the "
                 "amplitudes bin by bin, where a factor below 0 silences its part as 0 does; give "
                 "0 or more, or remix with the residual (-vu_res 1)"));
  add(Row("-vu_remix", "-S{tonenoise} -A -vu_remix 1,{negativefactor} -Z {out}")
          .fails("the rest's factor -0.5 lies below 0"));
  add(remixed(Row("-vu_remix -vu_res", "-S{tonenoise} -A -vu_res 1 -vu_remix -2,1 -Z {out}"))
          .checking(harmonicsRaised(6.02, 1e9)));
  // The voiced/noise split of a 150 Hz vowel at 44.1 kHz: the default window holds 3.5 of its
  // periods, too few to part its partials, said once with or without its f0 file (without it the
  // vowel, whose formants hold more than its fundamental, was not found to have its f0); at
  // 16 kHz it holds 9.6 and says nothing.
  const std::string split = "holds fewer than four periods of the f0 of 1";
  for (const char* f0 : {"", "-F0 {f0vowel} "}) {
    add(Row("-vu_remix", "-S{vowel44} -A " + std::string(f0) + "-vu_remix 1,0 -Z {out}")
            .sound("vowel44")
            .sayingOnce(split)
            .alsoSaying("shape invariance and the voiced/unvoiced analysis cannot separate its "
                        "partials; use -M"));
  }
  add(vowelOut(Row("-vu_remix", "-S{vowel} -A -vu_remix 1,0 -Z {out}")).notSaying(split));
  // A stereo sound whose channels are alike, stretched or transposed without -icps, is told once
  // that -icps keeps its image; unlike channels, -icps, one channel kept, a resynthesis that
  // moves nothing or channels the same throughout (processed alike, they stay so) say nothing.
  const std::string alike = "the two channels of <";
  for (const char* change : {"-D2", "-trans 300"}) {
    add(Row("-icps", "-S{nearmono} -A " + std::string(change) + " -Z {out}")
            .sound("nearmono", std::string(change) == "-D2" ? 2.0 : 1.0, 0.02)
            .channelCount(2)
            .sayingOnce("> are alike (correlation 0.9")
            .alsoSaying("), and stretched or transposed each channel "
                        "takes phases of its own, which can widen the image (a near-mono mix may "
                        "lose its centre): -icps ties the channels' phases together and keeps the "
                        "image"));
  }
  for (const char* line : {"-S{nearmono} -A -D2 -icps -Z {out}", "-S{nearmono} -A -Z {out}",
                           "-S{stereo} -A -D2 -Z {out}", "-S{nearmono} -A -D2 -C1 -Z {out}",
                           "-S{readmein} -A -D2 -Z {out}"}) {
    add(Row("-icps", line).notSaying(alike).exits(0));
  }
  // The glottis output needs the f0, whatever its type letters.
  add(Row("-OG", "-S{vowel} -Afft 40t -OG1 {sdif}")
          .fails("f0 file is necessary for any glottis analysis"));
  // The envelope follower scales the sound by its points, linearly between them: a fade from
  // full level to silence over the tone's 0.3 s.
  add(Row("-g -genvelop", "-S{tone} -A -genvelop {fade} -Z {out}")
          .sound("tone")
          .pitchOf(kToneF0)
          .checking([](const Sound& s) -> std::string {
            const std::size_t n = s.samples.size(), q = n / 4;
            double level[4] = {};
            for (std::size_t i = 0; i < 4 * q; ++i) level[i / q] += s.samples[i] * s.samples[i];
            for (int k = 0; k < 3; ++k) {
              if (!(level[k + 1] < 0.7 * level[k])) return "the level does not fall along the fade";
            }
            return level[3] < 0.1 * level[0] ? std::string() : "the last quarter is too loud";
          }));
  add(Row("-g -genvelop", "-S{tone} -A -genvelop 0.5 -Z {out}")
          .sound("tone")
          .level(kToneDb - 7, kToneDb - 5));

  // -keepUV acts on the stretches where the f0 file gives 0, under shape invariance, on frames
  // that carry an envelope: T leaves the noise there untransposed (all of it in its band, against
  // well under two thirds transposed), D leaves it unstretched (the sound 0.3 + 2 x 0.3 + 0.3 s
  // long under -D2), both together do both.
  const std::string uv = "-S{unvoiced} -A -M2048 -shape 1 -F0 {unvoicedf0} ";
  add(Row("-keepUV", uv + "-transke 1200 -keepUV T -Z {out}")
          .sound("unvoiced")
          .level(-40, -10)
          .checking(noiseInItsBand(0.9))
          .notSaying("-keepUV"));
  add(Row("-keepUV", uv + "-transke 1200 -Z {out}")
          .sound("unvoiced")
          .level(-40, -10)
          .checking(noiseInItsBand(0.6, true)));
  add(Row("-keepUV", uv + "-D2 -transke 1200 -keepUV D -Z {out}")
          .sound("unvoiced", 1.2 / 0.9, 0.02)
          .level(-40, -10)
          .checking(noiseInItsBand(0.6, true))
          .notSaying("-keepUV"));
  add(Row("-keepUV", uv + "-D2 -transke 1200 -keepUV DT -Z {out}")
          .sound("unvoiced", 1.2 / 0.9, 0.02)
          .level(-40, -10)
          .checking(noiseInItsBand(0.9)));
  add(Row("-keepUV", uv + "-D2 -transke 1200 -Z {out}").sound("unvoiced", 2.0, 0.01));
  // What it needs and lacks is named.
  const std::string noEnvelope =
      "-keepUV acts only where the analysis makes a spectral envelope: give an envelope-kept "
      "transposition (-transke";
  add(Row("-keepUV", uv + "-trans 1200 -keepUV T -Z {out}")
          .sound("unvoiced")
          .checking(noiseInItsBand(0.6, true))
          .saying(noEnvelope));
  add(Row("-keepUV", "-S{unvoiced} -A -M2048 -F0 {unvoicedf0} -transke 1200 -keepUV T -Z {out}")
          .sound("unvoiced")
          .saying("-keepUV acts only under shape invariance: without -shape it has no effect"));
  add(Row("-keepUV", "-S{unvoiced} -A -M2048 -shape 1 -transke 1200 -keepUV T -Z {out}")
          .sound("unvoiced")
          .saying("-keepUV finds the unvoiced stretches where the voiced/unvoiced frequency is 0: "
                  "give the f0 with -F0"));
  add(Row("-keepUV", uv + "-transke 1200 -keepUV D -Z {out}")
          .sound("unvoiced")
          .saying("-keepUV D keeps the duration of the unvoiced stretches (they are not "
                  "stretched): without a stretch (-D)"));
  add(Row("-keepUV", uv + "-D2 -envscal 1 -keepUV T -Z {out}")
          .sound("unvoiced", 2.0)
          .saying("-keepUV T keeps the unvoiced stretches untransposed: without a transposition "
                  "(-trans"));
  return rows;
}

std::vector<Row> allTrvRows() {
  std::vector<Row> rows = trvRows();
  for (Row& r : readmeRows()) rows.push_back(std::move(r));
  for (Row& r : moreTrvRows()) rows.push_back(std::move(r));
  for (Row& r : formatAndDataRows()) rows.push_back(std::move(r));
  for (Row& r : digitalSilenceRows()) rows.push_back(std::move(r));
  for (Row& r : combinationRows()) rows.push_back(std::move(r));
  for (Row& r : interChannelSyncRows()) rows.push_back(std::move(r));
  for (Row& r : dependentOptionRows()) rows.push_back(std::move(r));
  return rows;
}

// ---- The tables of the other programs --------------------------------------------------------

// Beats printed one a line (time, tab, position): at least `count` of them, the median distance
// between beats within `tolerance` of `interval` seconds, the positions within 1..`positions`,
// every beat within [from, to] seconds.
option_table::TextCheck beats(std::size_t count, double interval, double tolerance,
                              int positions = 4, double from = 0.0, double to = 1e9) {
  return [=](const std::string& text) -> std::string {
    std::istringstream lines(text);
    std::vector<double> times;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      double t = 0.0;
      if (!(words >> t)) return "a line without a time: " + line;
      int position = 1;
      if (positions > 0 && !(words >> position)) return "a line without a position: " + line;
      if (positions > 0 && (position < 1 || position > positions))
        return "position " + std::to_string(position) + " outside 1.." + std::to_string(positions);
      if (positions == 0 && (words >> position)) return "a position with --no-positions: " + line;
      if (t < from - 0.05 || t > to + 0.05) return "a beat at " + fixed(t) + " s";
      times.push_back(t);
    }
    if (times.size() < count)
      return std::to_string(times.size()) + " beats, expected " + std::to_string(count) +
             " or more";
    std::vector<double> gaps;
    for (std::size_t k = 1; k < times.size(); ++k) gaps.push_back(times[k] - times[k - 1]);
    if (gaps.empty()) return {};
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double g = gaps[gaps.size() / 2];
    if (std::fabs(g - interval) <= tolerance) return {};
    return "beats " + fixed(g) + " s apart, expected " + fixed(interval);
  };
}

std::vector<Row> hostRows() {
  std::vector<Row> rows;
  const auto add = [&rows](Row r) { rows.push_back(std::move(r)); };
  // oscorbeat on 4 s of kicks at 120 BPM (a beat every 0.5 s).
  const auto beat = [](const std::string& covers, const std::string& line) {
    return Row(covers, line, "oscorbeat");
  };
  add(beat("-h --help", "--help").saying("usage: oscorbeat"));
  add(beat("-h", "-h")
          .saying("usage: oscorbeat")
          .alsoSaying("a sample that is not a\nfinite number, or one beyond 1e12, is refused"));
  add(beat("-V --version", "--version").saying("oscorbeat 1.13.1"));
  add(beat("-V", "-V").saying("oscorbeat 1.13.1"));
  // A start at or past the end of the 4 s sound, or an end before the start: refused with the
  // options named, not answered with no beats.
  add(beat("--start", "-q --start 10 {kicks}")
          .exits(2)
          .saying("oscorbeat: --start 10 is at or past the end of the sound (4 s)"));
  add(beat("--start --end", "-q --start 3 --end 2 {kicks}")
          .exits(2)
          .saying("oscorbeat: --end 2 must be later than --start 3"));
  // Files that do not open, with the reason.
  add(beat("INPUT", "-q {dir}/absent.wav").fails("/absent.wav' (No such file or directory)"));
  add(beat("INPUT", "-q {notsound}").fails("' (not a sound file the sound-file library reads: "));
  // Without -c a sound shorter than about 8.5 s fills a single 8 s tempo window, whose tempo
  // comes from its onsets alone: the prior of -t and -s does not weigh on the first window (the
  // help says so). On these kicks the hypotheses of that window at their tempo and at half of it
  // are alike; the faster is taken, so the beats fall on every kick, as with -c.
  add(beat("-q --quiet", "-q {kicks}").prints(beats(7, 0.5, 0.05)));
  add(beat("-c --constant-tempo", "-q -c {kicks}").prints(beats(7, 0.5, 0.05)));
  add(beat("--constant-tempo", "--quiet --constant-tempo {kicks}").prints(beats(7, 0.5, 0.05)));
  // A preferred tempo of 240 BPM with one tempo for the sound: the beats double, one on every
  // kick and one half-way between.
  add(beat("-t --tempo", "-q -c -t 240 {kicks}").prints(beats(14, 0.25, 0.03, 4, 0.0, 4.0)));
  add(beat("--tempo -s --sigma", "-q -c --tempo 120 -s 40 {kicks}").prints(beats(7, 0.5, 0.05)));
  add(beat("--sigma", "-q -c --sigma 20 {kicks}").prints(beats(7, 0.5, 0.05)));
  add(beat("-m --meter", "-q -c -m 3/4 {kicks}").prints(beats(7, 0.5, 0.05, 3)));
  add(beat("--meter", "-q -c --meter 12/8 {kicks}").prints(beats(7, 0.5, 0.05, 12)));
  add(beat("--meter", "-q -c --meter 4/4 {kicks}").prints(beats(7, 0.5, 0.05, 4)));
  add(beat("-m", "-q -c -m free {kicks}").prints(beats(7, 0.5, 0.05)));
  add(beat("-m", "-q -m 5/4 {kicks}").exits(2));
  add(beat("-n --no-positions", "-q -c -n {kicks}").prints(beats(7, 0.5, 0.05, 0)));
  add(beat("--no-positions", "-q -c --no-positions {kicks}").prints(beats(7, 0.5, 0.05, 0)));
  add(beat("--start --end", "-q -c --start 1 --end 3 {kicks}")
          .prints(beats(3, 0.5, 0.05, 4, 1.0, 3.0)));
  // Several inputs are the channels of one sound, mixed: the same beats; inputs of different
  // lengths are refused, not joined (the help says so).
  add(beat("INPUT", "-q -c {kicks} {kicks}").prints(beats(7, 0.5, 0.05)));
  add(beat("INPUT", "-q -c {kicks} {long}").fails("/long.wav' have different lengths"));
  add(beat("-t", "-q -t fast {kicks}").exits(2));

  // oscordescriptor on the tone: six columns after the time, the centroid above the
  // fundamental and below the sixth harmonic.
  const auto desc = [](const std::string& covers, const std::string& line) {
    return Row(covers, line, "oscordescriptor");
  };
  add(desc("-h", "-h")
          .saying("usage: oscordescriptor")
          .alsoSaying("a sample that is not\na finite number, or one beyond 1e12, is refused"));
  add(desc("--help", "--help").saying("usage: oscordescriptor"));
  add(desc("-V", "-V").saying("oscordescriptor 2.11.2"));
  add(desc("--version", "--version").saying("oscordescriptor 2.11.2"));
  add(desc("sound", "-q {dir}/absent.wav").fails("/absent.wav' (No such file or directory)"));
  add(desc("-q sound", "-q {tone}").prints(holds("SpectralCentroid")));
  add(desc("-d", "-q -d centroid {tone}").prints(textColumnMedian(1, 250, 1000)));
  add(desc("-d", "-q -d loudness,sharpness,decrease,rolloff,spread {tone}")
          .prints(holds("SpectralSpread")));
  add(desc("-w -s", "-q -d centroid -w 0.03 -s 0.01 {tone}")
          .prints(textColumnMedian(1, 250, 1000, 20)));
  add(desc("-p", "-q -d centroid -p 2 {tone}").prints(textColumnMedian(1, 250, 1000)));
  add(desc("-r", "-q -d centroid -r 22050 {tone}").prints(textColumnMedian(1, 250, 1000)));
  for (const char* w : {"blackman", "hamming", "hann", "hann2"})
    add(desc("-t", std::string("-q -d centroid -t ") + w + " {tone}")
            .prints(textColumnMedian(1, 250, 1000)));
  add(desc("-d", "-q -d brightness {tone}").exits(Row::kAnyFailure));

  // oscorstructure on 2.5 s of the tone: a square self-similarity matrix.
  const auto structure = [](const std::string& covers, const std::string& line) {
    return Row(covers, line, "oscorstructure").sdif("1GB0");
  };
  add(Row("-h --help", "--help", "oscorstructure").saying("usage: oscorstructure"));
  add(Row("-V --version", "--version", "oscorstructure").saying("oscorstructure 1.8.2"));
  add(Row("-V", "-V", "oscorstructure").saying("oscorstructure 1.8.2"));
  add(Row("INPUT", "-q -o {sdif} {dir}/absent.wav", "oscorstructure")
          .fails("/absent.wav' (No such file or directory)"));
  add(structure("-o --output -q --quiet -w --window -s --step",
                "-q -w 0.5 -s 0.25 -o {sdif} {long}"));
  add(structure("--output", "--quiet --window 0.5 --step 0.25 --output {sdif} {long}"));
  for (const char* f : {"timbre", "harmo", "mixed"})
    add(structure("-f --features", std::string("-q -w 0.5 -s 0.25 -f ") + f + " -o {sdif} {long}"));
  for (const char* m : {"mean", "meanvar", "fft", "mph"})
    add(structure("-m --modeling",
                  std::string("-q -w 0.5 -s 0.25 --modeling ") + m + " -o {sdif} {long}"));
  add(structure("INPUT", "-q -w 0.5 -s 0.25 -o {sdif} {long} {long}"));
  add(Row("-o", "-q {long}", "oscorstructure").exits(2).saying("no output file (-o PATH)"));

  // epochscan on the vowel with each step; f0 from hv7 (-O) or from an f0 file (-I).
  const auto epochs = [](const std::string& covers, const std::string& line) {
    return Row(covers, line, "epochscan")
        .sdif("1PSO", columnMedian("1PSO", "1PSO", 1, 145, 155))
        .in("{dir}/PSOvowel16/vowel16.1PSO.sdif");
  };
  add(Row("-h --help", "-h", "epochscan").saying("Usage: epoch scan"));
  add(Row("-V --version", "--version", "epochscan").saying("epoch scan"));
  add(epochs("-i --input -O --f0 -f --fmin -F --fmax -E -U -T -M -S",
             "-i {copy:vowel16} -O -f 80 -F 400 -E -U -T -M -S"));
  add(epochs(
      "-I --f0-file -E --epocs -U --v-u-tr -T --threshold -M --mark-positionning -S --PSO-file",
      "-i {copy:vowel16} -I {f0vowel16} -E -U -T -M -S"));
  add(epochs("-e --method-epocs", "-i {copy:vowel16} -I {f0vowel16} -E -e realloc -S"));
  add(epochs("-o --orderLPC", "-i {copy:vowel16} -I {f0vowel16} -E -e frob -o 12 -S"));
  add(epochs("-e", "-i {copy:vowel16} -I {f0vowel16} -E -e ener -S"));
  add(epochs("--voice --trans --forcefc",
             "-i {copy:vowel16} -I {f0vowel16} --voice --trans --forcefc -S"));
  add(epochs("-v --voice-threshold -t --trans-threshold",
             "-i {copy:vowel16} -I {f0vowel16} -T -v 0.5 -t 0.3 -S"));
  add(epochs("-a --alpha -b --beta -g --gamma",
             "-i {copy:vowel16} -I {f0vowel16} -M -a 3 -b 0.04 -g 5 -S"));
  add(epochs("--force --verbose", "-i {copy:vowel16} -I {f0vowel16} --force --verbose -S"));
  add(epochs("--fmin --fmax", "-i {copy:vowel16} --f0 --fmin=80 --fmax=400 -S"));
  add(Row("-i", "-i {dir}/missing.wav -O", "epochscan").fails("/missing.wav (-i) doesn't exist"));
  // Channels that cancel in the mix epochscan analyses are said, with what to do.
  add(Row("-i", "-i {copy:vowelopposed} -O", "epochscan")
          .saying("the 2 channels of ")
          .alsoSaying("cancel in their mix, which epochscan analyses: it is silence (a channel in "
                      "opposite polarity to another); invert that channel"));
  // An external f0 that ends before the sound: its last f0 holds to the end, which is said.
  add(Row("-I --f0-file", "-i {copy:vowel16} -I {f0half} -E", "epochscan")
          .saying("(-I) ends at 0.304 s, before the end of ")
          .alsoSaying(" (0.600 s): its last f0, ")
          .alsoSaying(" Hz, is held to the end"));
  // An f0 just above the range reads the top of it, which hv7 says in epochscan's words too.
  add(Row("-F --fmax", "-i {copy:tone} -O --fmax 215", "epochscan")
          .saying(" read 215 Hz, the highest f0 searched: ")
          .alsoSaying("raise the top of the range to read it (fM of -Af0, --fmax of epochscan)"));
  // A lowest f0 below any voice's is warned of; on a steady vowel the f0 still reads right.
  add(Row("-f --fmin", "-i {copy:vowel16} -O --fmin 15", "epochscan")
          .saying("--fmin (-f) is 15, below 20 Hz, where no voice or instrument has its f0: hv7's "
                  "window of four periods of it (0.267 s)")
          .sdif("1FQ0", columnMedian("1FQ0", "1FQ0", 0, 145, 155))
          .in("{dir}/PSOvowel16/vowel16.1FQ0.sdif"));
  // A lowest f0 the estimator cannot take at this rate: refused in English, naming epochscan's
  // own options and what hv7 would need; the run leaves nothing.
  add(Row("-f --fmin", "-i {copy:tone} -O --fmin 1", "epochscan")
          .fails("tone.wav with --fmin (-f) 1 Hz and --fmax (-F) "
                 "1000 Hz")
          .alsoSaying("raise the lowest f0")
          .notSaying("erreur"));
  return rows;
}

// The option words of a program's help; gengetopt's value names ("-iSTRING") are cut off.
std::set<std::string> hostHelpWords(const std::string& program) {
  std::set<std::string> words;
  for (std::string w : option_table::helpWords(helpText(program, {"-h"}))) {
    for (const char* value : {"STRING", "DOUBLE", "INT"}) {
      const std::size_t n = std::strlen(value);
      if (w.size() == 2 + n && w.compare(2, n, value) == 0) w.resize(2);
    }
    words.insert(w);
  }
  return words;
}

TEST(TrvOptionTable, EveryRowRunsAsItSays) {
  Fixtures f;
  f.make("frames", {"-S" + f.path("tone"), "-Afft", "-N1024", "-M1024", "-I256", "-OS7",
                    f.dir.path() + "/frames.sdif"});
  // Damaged full frames: a window beyond the FFT, a window matrix of one column, an amplitude
  // that is not a number, a spectrum encoding that is none.
  f.damaged("frameswindow", "frames", 2, "IGBF", 16, std::string("\x7f\x80\x00\x00", 4));
  f.damaged("framesigbf", "frames", 2, "IGBF", 12, std::string("\x00\x00\x00\x01", 4));
  f.damaged("framesnan", "frames", 2, "1GB7", 20, std::string("\x7f\xc0\x00\x00", 4));
  f.damaged("framescode", "frames", 1, "XG72", 28, std::string("\x00\x00\x00\x07", 4));
  f.make("noisetemplate", {"-S" + f.path("noise"), "-Afft", "-OM1", f.dir.path() + "/noise.sdif"});
  f.make("framesprepared", {"-S" + f.path("tone"), "-Afft", "-N1024", "-M1024", "-I256", "-syntr",
                            "-OS7", f.dir.path() + "/framesprepared.sdif"});
  for (const char* mode : {"3", "3d", "5"})
    f.make(std::string("spectra") + mode, {"-S" + f.path("tone"), "-A", std::string("-OS") + mode,
                                           f.dir.path() + "/spectra" + mode + ".sdif"});
  // Damaged spectra: a window that is no number (a float matrix) in a later frame, and one
  // beyond the FFT size (an integer matrix) in the first.
  f.damaged("spectra3nan", "spectra3", 2, "IGBF", 16, std::string("\x7f\xc0\x00\x00", 4));
  f.damaged("spectra5window", "spectra5", 0, "IGBF", 16, std::string("\x00\x00\x13\x88", 4));
  // A spectrum value that is no number: the real part of bin 5 of a later frame.
  f.damaged("spectra5nan", "spectra5", 2, "1GB5", 56, std::string("\x7f\xc0\x00\x00", 4));
  // A header whose sample rate (a float) is 1e10 Hz, one whose FFT size is 2048; a later frame
  // of half the FFT size; frames one window apart, as an analysis with a step of its window
  // writes them.
  f.damaged("spectra3rate", "spectra3", 0, "IGBG", 20, std::string("\x50\x15\x02\xf9", 4), "IGB");
  f.damaged("spectra3fft", "spectra3", 0, "IGBG", 28, std::string("\x45\x00\x00\x00", 4), "IGB");
  f.halved("spectra5half", "spectra5", 3, "1GB5");
  f.make("spectra3apart", {"-S" + f.path("tone"), "-A", "-M1024", "-I1024", "-OS3",
                           f.dir.path() + "/spectra3apart.sdif"});
  // Spectra of a stereo sound: the second channel's frames cut after its fifth, and a header
  // that gives one channel for the two streams.
  f.make("spectra3stereo",
         {"-S" + f.path("stereo"), "-A", "-OS3", f.dir.path() + "/spectra3stereo.sdif"});
  f.dropped("spectra3cut", "spectra3stereo", 1, 5);
  // Full frames of a stereo sound (12 a channel) with one signature byte damaged: a frame's
  // own (the fourth of stream 1, the last of stream 0), the frame information matrix's, the
  // spectrum's.
  f.make("frames7stereo", {"-S" + f.path("stereo"), "-E0.06", "-Afft", "-N1024", "-M1024", "-I256",
                           "-OS7", f.dir.path() + "/frames7stereo.sdif"});
  f.damaged("frames7frame", "frames7stereo", 7, "IGBF", 0, "1GC7", "1GB7", true);
  f.damaged("frames7last", "frames7stereo", 22, "IGBF", 0, "1GC7", "1GB7", true);
  f.damaged("frames7igbf", "frames7stereo", 8, "IGBF", 2, "H");
  f.damaged("frames7spectrum", "frames7stereo", 8, "1GB7", 2, "C");
  f.damaged("spectra3onechannel", "spectra3stereo", 0, "IGBG", 24, std::string("\x3f\x80\0\0", 4),
            "IGB");
  combinationFixtures(f);
  unvoicedFixtures(f);
  runAndReport(allTrvRows(), f.set, "trv");
}

TEST(HostOptionTable, EveryRowRunsAsItSays) {
  Fixtures f;
  f.make("f0vowel16", {"-S" + f.path("vowel16"), "-Af0", "-Of", f.dir.path() + "/f0vowel16.sdif"});
  f.make("f0half",
         {"-S" + f.path("vowel16"), "-E0.3", "-Af0", "-Of", f.dir.path() + "/f0half.sdif"});
  runAndReport(hostRows(), f.set, "oscorbeat, oscordescriptor, oscorstructure, epochscan");
}

TEST(HostOptionTable, EveryOptionOfTheHelpHasARow) {
  const std::vector<Row> rows = hostRows();
  for (const char* program : {"oscorbeat", "oscordescriptor", "oscorstructure", "epochscan"}) {
    std::vector<Row> own;
    for (const Row& r : rows)
      if (r.program == program) own.push_back(r);
    checkCoverage(hostHelpWords(programs().at(program)), own, program);
  }
}

// Every program the build installs answers the words users type to any program, and its own
// help and version options, at once and with status 0, also with a terminal on its standard
// input. The text goes to standard output (so that `prog --help | less` shows it); standard
// error holds none of it.
TEST(EveryProgram, AnswersHelpAndVersionOnStandardOutput) {
  struct Program {
    const char* name;
    std::string path;
    std::vector<std::string> helpWords;
    const char* help;  // a text its help holds
    std::vector<std::string> versionWords;
    const char* version;  // a text its version holds
  };
  const std::vector<Program> table = {
      {"trv", TRV_PROGRAM, {"--help", "-h"}, "usage: trv", {"--version", "-v"}, "Version 2.99.115"},
      {"hv7", HV7_PROGRAM, {"--help", "-h"}, "usage: hv7", {"--version", "-V"}, "2.99.115"},
      {"epochscan",
       EPOCHSCAN_PROGRAM,
       {"--help", "-h"},
       "Usage: epoch scan",
       {"--version", "-V"},
       "epoch scan 1.2"},
      {"psola_create_dir.sh",
       PSOLA_CREATE_DIR_SCRIPT,
       {"--help"},
       "usage: psola_create_dir.sh",
       {"--version"},
       "1.2"},
      {"oscorbeat",
       OSCORBEAT_PROGRAM,
       {"--help", "-h"},
       "usage: oscorbeat",
       {"--version", "-V"},
       "oscorbeat 1.13.1"},
      {"oscordescriptor",
       OSCORDESCRIPTOR_PROGRAM,
       {"--help", "-h"},
       "usage: oscordescriptor",
       {"--version", "-V"},
       "oscordescriptor 2.11.2"},
      {"oscorstructure",
       OSCORSTRUCTURE_PROGRAM,
       {"--help", "-h"},
       "usage: oscorstructure",
       {"--version", "-V"},
       "oscorstructure 1.8.2"},
  };
  const trv_test::TempDirectory dir;
  for (const Program& p : table) {
    for (const bool help : {true, false}) {
      for (const std::string& word : help ? p.helpWords : p.versionWords) {
        SCOPED_TRACE(std::string(p.name) + " " + word);
        const char* text = help ? p.help : p.version;
        test_support::RunOptions options;
        options.terminal = true;
        options.timeLimitMs = 20000;
        options.workingDirectory = dir.path();
        const test_support::ProgramRun run = test_support::runProgram(p.path, {word}, options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(text), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.err.find(text), std::string::npos) << run.err;
      }
    }
  }
  // Nothing was taken for a file or folder to write.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TrvOptionTable, EveryOptionOfTheHelpHasARow) {
  checkCoverage(option_table::helpWords(helpText(TRV_PROGRAM, {"-ha"})), allTrvRows(), "trv -ha");
}

}  // namespace
