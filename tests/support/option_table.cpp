/*
 * Runs tables of command lines against programs and judges what each run printed and wrote.
 * runAndReport hands the rows to runTable, whose threads take them one at a time: expand prepares
 * a folder and the words, the program runs there, and checkRow compares the outcome with the row.
 * An empty text means a pass all along this path, and any other text is the problem to show.
 * Threads share the rows and fixtures for reading and write to separate Results, so the work needs
 * no lock beyond the atomic row counter. gtest hears of failures after the threads have been
 * joined.
 */
#include "tests/support/option_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/internal_names.h"

namespace option_table {

namespace {

// A file that cannot be opened gives an empty text, the same as an empty file, so a caller that
// must tell them apart checks for the file first, as changedCopies and checkRow do.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps six significant digits, so 1234567 prints as 1.23457e+06; no double needs more than a
// fraction of the 32 characters in this form.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// In-place radix-2 FFT of a power-of-two length.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Puts the elements in bit-reversed order, with j as the mirror image of i. For n = 8, i = 1, 2,
  // 3 give j = 4, 2, 6: the inner loop carries from the top bit down. Swapping when i < j
  // exchanges each pair once; without that test the second visit would undo the first.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Joins neighbouring transforms of length len / 2 into one of length len, from pairs up to the
  // whole array. This relies on the bit-reversed order made above.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * trv_test::kPi / static_cast<double>(len);
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Empty when every channel c of `out` holds channel c % ref.channels of `ref` within
// `tolerance`, else the first difference.
std::string sameSamples(const trv_test::Sound& out, const trv_test::Sound& ref, double tolerance) {
  // A reference without channels is turned away here too, because the loop below takes a remainder
  // by ref.channels.
  if (out.frames() != ref.frames() || ref.channels < 1)
    return std::to_string(out.frames()) + " frames against the " + std::to_string(ref.frames());
  for (std::int64_t i = 0; i < out.frames(); ++i) {
    for (int c = 0; c < out.channels; ++c) {
      const double a = out.samples[static_cast<std::size_t>(i * out.channels + c)];
      // The remainder repeats the reference over the channels of the output: a mono reference is
      // compared with each of them, and with a stereo one channel 3 is compared with channel 1.
      const double b = ref.samples[static_cast<std::size_t>(i * ref.channels + c % ref.channels)];
      // Written as a negated "within" so that a NaN difference, for which any comparison is false,
      // counts as a difference.
      if (!(std::fabs(a - b) <= tolerance))
        return "channel " + std::to_string(c) + " frame " + std::to_string(i) + ": " + number(a) +
               " against " + number(b);
    }
  }
  return {};
}

// Gathers its findings, joined by "; ", so that one run shows a wrong length and a wrong level
// together. An unreadable sound or an unknown fixture name ends the check at once. `measured` is
// filled before the comparisons and is there for the report even when the row fails.
std::string checkSound(const Row& row, const Fixtures& fixtures, const std::string& path,
                       std::string& measured) {
  trv_test::Sound out;
  if (!trv_test::readSound(path, out)) return "no readable sound at " + path;
  measured = std::to_string(out.frames()) + " frames, " + std::to_string(out.channels) +
             " channels, " + number(rmsDb(out)) + " dB, peak at " +
             number(peakFrequency(out.channel(0), out.sampleRate)) + " Hz";
  std::string problems;
  const auto add = [&problems](const std::string& p) {
    problems += (problems.empty() ? "" : "; ") + p;
  };
  const auto found = fixtures.sounds.find(row.like);
  if (found == fixtures.sounds.end()) return "unknown fixture " + row.like;
  const trv_test::Sound& ref = found->second;
  const double want = static_cast<double>(ref.frames()) * row.lengthRatio;
  const double frames = static_cast<double>(out.frames());
  // The one extra frame leaves room for rounding when the tolerance is 0. With a reference of
  // 44100 frames, a ratio of 2 and a tolerance of 0.01, 88200 frames are wanted and up to 883 more
  // or fewer pass.
  if (std::fabs(frames - want) > row.lengthTolerance * want + 1.0)
    add("length " + number(frames) + " frames, expected " + number(want));
  // A channel count of 0 or less in the row means as many channels as the reference has.
  const int channels = row.channels > 0 ? row.channels : ref.channels;
  if (out.channels != channels)
    add(std::to_string(out.channels) + " channels, expected " + std::to_string(channels));
  if (!allFinite(out)) add("NaN or infinite samples");
  const double db = rmsDb(out);
  // Silence measures -400 dB here, so a row that accepts it needs a levelLow of -400 or below.
  if (!(db >= row.levelLow && db <= row.levelHigh))
    add("level " + number(db) + " dB, expected " + number(row.levelLow) + " to " +
        number(row.levelHigh));
  // The channel test keeps channel() from being asked for one that the output does not have.
  if (row.pitch > 0.0 && out.channels > row.pitchChannel) {
    const double f = peakFrequency(out.channel(row.pitchChannel), out.sampleRate);
    const double cents = f > 0.0 ? trv_test::cents(f, row.pitch) : 1e9;
    if (!(std::fabs(cents) <= row.pitchCents))
      add("peak at " + number(f) + " Hz, expected " + number(row.pitch) + " Hz");
  }
  if (!row.sameAs.empty()) {
    const auto same = fixtures.sounds.find(row.sameAs);
    if (same == fixtures.sounds.end()) return "unknown fixture " + row.sameAs;
    const std::string p = sameSamples(out, same->second, row.sameTolerance);
    if (!p.empty()) add(p + " of " + row.sameAs);
  }
  if (row.soundCheck) {
    const std::string p = row.soundCheck(out);
    if (!p.empty()) add(p);
  }
  return problems;
}

// The fixtures a row copies into its folder ({copy:name}): file name -> the fixture's path.
std::map<std::string, std::string> copiedFixtures(const Row& row, const Fixtures& fixtures) {
  std::map<std::string, std::string> copies;
  // Goes through the placed names first and then the line from left to right, the order in which
  // expand copies. When two sources share a file name, the later one therefore wins both in this
  // map and in the folder.
  for (const std::string& name : row.placed) {
    const auto f = fixtures.paths.find(name);
    // A name that is no known fixture is taken as a path itself. expand has the same rule, and the
    // two must stay alike or changedCopies would compare the wrong files.
    const std::string from = f != fixtures.paths.end() ? f->second : name;
    copies[std::filesystem::path(from).filename().string()] = from;
  }
  for (std::size_t at = row.line.find("{copy:"); at != std::string::npos;
       at = row.line.find("{copy:", at + 1)) {
    const std::size_t close = row.line.find('}', at);
    if (close == std::string::npos) break;
    // The 6 is the length of "{copy:", so "{copy:tone}" gives "tone".
    const std::string name = row.line.substr(at + 6, close - at - 6);
    const auto f = fixtures.paths.find(name);
    const std::string from = f != fixtures.paths.end() ? f->second : name;
    copies[std::filesystem::path(from).filename().string()] = from;
  }
  return copies;
}

// What changed in the row's copies of its fixtures; empty when they are as they were (a copied
// folder stays empty).
std::string changedCopies(const Row& row, const Fixtures& fixtures, const std::string& rowDir) {
  for (const auto& [name, from] : copiedFixtures(row, fixtures)) {
    const std::string copy = rowDir + "/" + name;
    // expand makes an empty folder for a source that is a folder and does not copy its contents,
    // so the copy is tested for being empty and not compared with the source.
    if (std::filesystem::is_directory(from)) {
      if (!std::filesystem::is_directory(copy) || !std::filesystem::is_empty(copy))
        return "the input folder " + name + " changed";
    } else if (!std::filesystem::is_regular_file(copy) || readAll(copy) != readAll(from)) {
      return "the input " + name + " changed";
    }
  }
  return {};
}

// Returns at the first problem, so the order decides what is reported. The limits come first: a
// run that hit one is named as such and not as a wrong status or a missing output.
std::string checkRow(const Row& row, const Fixtures& fixtures, const std::string& rowDir,
                     const test_support::ProgramRun& run, std::string& measured) {
  if (run.timedOut) return "no end within " + std::to_string(row.limitSeconds) + " s";
  if (run.overMemory) return "more than " + std::to_string(row.limitMb) + " MB of memory";
  if (row.inputsKept) {
    const std::string changed = changedCopies(row, fixtures, rowDir);
    if (!changed.empty()) return changed;
  }
  const std::string printed = run.err + run.out;
  if (row.status == Row::kAnyFailure) {
    if (run.status == 0 || run.status == -1)
      return "status " + std::to_string(run.status) + ", expected a refusal";
    // Every refusal of trv says it is one, whatever its cause (a signal's end is none).
    // (A run that writes its messages into a log file leaves standard error empty.)
    if (row.program == "trv" && run.status == 214 && !run.err.empty() &&
        run.err.find("*** ERROR:") == std::string::npos)
      return "a refusal without \"*** ERROR:\"";
  } else if (run.status != row.status) {
    return "status " + std::to_string(run.status) + ", expected " + std::to_string(row.status);
  }
  if (!row.says.empty() && printed.find(row.says) == std::string::npos)
    return "no \"" + row.says + "\" in what it printed";
  // The second search starts one character after the first hit. A non-empty `says` is known to be
  // present by now, as the check above has returned otherwise. Overlapping hits count as well:
  // "aa" is found twice in "aaa".
  if (row.saysOnce && printed.find(row.says, printed.find(row.says) + 1) != std::string::npos)
    return "\"" + row.says + "\" printed more than once";
  for (const std::string& text : row.alsoSays)
    if (printed.find(text) == std::string::npos) return "no \"" + text + "\" in what it printed";
  // Searches standard error alone; standard output may carry such words.
  const std::string internal = test_support::internalName(run.err);
  if (!internal.empty()) return "its report names the program's inside: " + internal;
  if (!row.notSays.empty() && printed.find(row.notSays) != std::string::npos)
    return "printed \"" + row.notSays + "\"";
  const std::string base = rowDir + "/out";
  std::string file = row.file;
  if (!file.empty()) {
    // The file names the row's own placeholders.
    std::string expanded = file;
    const std::map<std::string, std::string> own = {{"{out}", base + ".wav"},
                                                    {"{sdif}", base + ".sdif"},
                                                    {"{txt}", base + ".txt"},
                                                    {"{dir}", rowDir}};
    // Each search starts again from the front of the text, so a replacement must not contain its
    // own key or the loop would not end.
    for (const auto& [key, value] : own) {
      for (std::size_t at; (at = expanded.find(key)) != std::string::npos;)
        expanded.replace(at, key.size(), value);
    }
    file = expanded;
  }
  switch (row.output) {
    case Output::kNone:
      // A refusal writes nothing: the row's folder, where its outputs go, holds only the
      // fixtures the row copied there.
      if (row.status == Row::kAnyFailure) {
        // Names are compared, not contents; whether the copies themselves are unchanged is tested
        // above when the row sets inputsKept.
        const std::map<std::string, std::string> copies = copiedFixtures(row, fixtures);
        for (const auto& entry : std::filesystem::directory_iterator(rowDir)) {
          const std::string name = entry.path().filename().string();
          if (copies.count(name) == 0) return "refused, yet wrote " + name;
        }
      }
      return {};
    case Output::kSound:
      return checkSound(row, fixtures, file.empty() ? base + ".wav" : file, measured);
    case Output::kSdif: {
      const std::string path = file.empty() ? base + ".sdif" : file;
      std::vector<test_support::SdifFrame> frames;
      if (!test_support::readSdif(path, frames)) return "no readable SDIF data at " + path;
      const bool has = std::any_of(frames.begin(), frames.end(),
                                   [&row](const auto& f) { return f.signature == row.sdifFrame; });
      if (!has) {
        // The set names each frame type once, in sorted order, however many frames the file holds.
        std::set<std::string> seen;
        for (const auto& f : frames) seen.insert(f.signature);
        std::string list;
        for (const auto& s : seen) list += " " + s;
        return "no " + row.sdifFrame + " frame (frames:" + list + ")";
      }
      return row.sdifCheck ? row.sdifCheck(frames) : std::string();
    }
    case Output::kText: {
      const std::string path = file.empty() ? base + ".txt" : file;
      // Tested before reading, since readAll would pass a missing file to textCheck as an empty
      // text.
      if (!std::filesystem::exists(path)) return "no text at " + path;
      return row.textCheck ? row.textCheck(readAll(path)) : std::string();
    }
    case Output::kStdout:
      // Takes standard output by itself, unlike the searches above, which look through both
      // streams.
      return row.textCheck ? row.textCheck(run.out) : std::string();
  }
  return {};
}

}  // namespace

double rmsDb(const trv_test::Sound& s) {
  const double r = trv_test::rms(s.samples, 0, s.samples.size());
  return r > 0.0 ? 20.0 * std::log10(r) : -400.0;
}

bool allFinite(const trv_test::Sound& s) {
  return std::all_of(s.samples.begin(), s.samples.end(), [](double v) { return std::isfinite(v); });
}

// Finds the strongest frequency from one windowed transform, over the largest power of two that
// fits, up to 16384 samples. Fewer than 256 samples give 0.0, which callers must read as "no peak"
// and not as a frequency.
double peakFrequency(const std::vector<double>& x, double sampleRate) {
  std::size_t n = 1;
  while (n * 2 <= x.size() && n < 16384) n *= 2;
  if (n < 256) return 0.0;
  // Takes the middle of the sound, so that fades at its ends weigh less: 1000 samples give n = 512
  // and begin = 244.
  const std::size_t begin = (x.size() - n) / 2;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A Hann window, which keeps a tone between two bins from leaking far across the spectrum and
    // gives the peak a smooth shape to interpolate.
    const double w = 0.5 - 0.5 * std::cos(2.0 * trv_test::kPi * (i + 0.5) / n);
    a[i] = w * x[begin + i];
  }
  fft(a);
  const double lowest = 40.0 * static_cast<double>(n) / sampleRate;
  // No bin above 40 Hz (a sound of a very low rate): no peak to find.
  if (!(lowest + 2.0 < static_cast<double>(n / 2))) return 0.0;
  // Starts near 40 Hz: at 44100 Hz and n = 16384 the bound is 14.86, cut to bin 14, about 37.7 Hz.
  // The floor of 2 passes over the constant part, which the window spreads into bin 1.
  const std::size_t low = std::max<std::size_t>(2, static_cast<std::size_t>(lowest));
  std::size_t best = low;
  // The bounds keep best - 1 and best + 1 inside the lower half of the spectrum for the
  // interpolation. In a silent sound no bin is larger than another, so best stays at low.
  for (std::size_t k = low; k + 1 < n / 2; ++k)
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  // Parabolic interpolation of the log magnitudes around the peak.
  const double l = std::log(std::abs(a[best - 1]) + 1e-300);
  const double c = std::log(std::abs(a[best]) + 1e-300);
  const double r = std::log(std::abs(a[best + 1]) + 1e-300);
  const double d = l - 2.0 * c + r;
  // The offset is a fraction of a bin towards the larger neighbour: l = -2, c = 0, r = -1 give d =
  // -3 and an offset of about +0.17. Three equal values give d = 0, where the division must be
  // avoided.
  const double offset = d != 0.0 ? 0.5 * (l - r) / d : 0.0;
  return (static_cast<double>(best) + offset) * sampleRate / static_cast<double>(n);
}

// Makes the row's folder, places its copies and returns the line as program arguments. The folder
// comes back in `rowDir`, which the run and checkRow need afterwards.
std::vector<std::string> expand(const Row& row, int index, const Fixtures& fixtures,
                                std::string& rowDir) {
  // The index gives each row of a table its own folder, so rows running at the same time do not
  // meet in their outputs.
  rowDir = fixtures.dir + "/row" + std::to_string(index);
  std::filesystem::create_directories(rowDir);
  for (const std::string& name : row.placed) {
    const auto f = fixtures.paths.find(name);
    const std::string from = f != fixtures.paths.end() ? f->second : name;
    // A failed copy does not throw here; the file is then missing when the program or
    // changedCopies looks for it.
    std::error_code ignored;
    std::filesystem::copy_file(from, rowDir + "/" + std::filesystem::path(from).filename().string(),
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
  std::vector<std::string> words;
  // The line is split at white space before placeholders are filled in, so a path with a space
  // stays one argument. Quotes have no special meaning, and a placeholder cannot contain a space.
  std::istringstream in(row.line);
  for (std::string w; in >> w;) {
    for (std::size_t open; (open = w.find('{')) != std::string::npos;) {
      const std::size_t close = w.find('}', open);
      if (close == std::string::npos) break;
      const std::string key = w.substr(open + 1, close - open - 1);
      std::string value;
      if (key == "out") {
        value = rowDir + "/out.wav";
      } else if (key == "sdif") {
        value = rowDir + "/out.sdif";
      } else if (key == "txt") {
        value = rowDir + "/out.txt";
      } else if (key == "dir") {
        value = rowDir;
      } else if (key.rfind("copy:", 0) == 0) {
        const std::string name = key.substr(5);
        const auto f = fixtures.paths.find(name);
        const std::string from = f != fixtures.paths.end() ? f->second : name;
        // The program is given the path of the copy, so what it does to this input leaves the
        // shared fixture alone for the other rows.
        value = rowDir + "/" + std::filesystem::path(from).filename().string();
        std::error_code ignored;
        if (std::filesystem::is_directory(from)) {
          std::filesystem::create_directory(value, ignored);
        } else {
          std::filesystem::copy_file(from, value, std::filesystem::copy_options::overwrite_existing,
                                     ignored);
        }
      } else {
        const auto f = fixtures.paths.find(key);
        value = f != fixtures.paths.end() ? f->second : "{unknown fixture " + key + "}";
      }
      w.replace(open, close - open + 1, value);
    }
    words.push_back(w);
  }
  return words;
}

namespace {

// The value must be exactly "1"; "true", "yes" or an empty value leave the flag off.
bool environmentFlag(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

void runAndReport(const std::vector<Row>& rows, const Fixtures& fixtures, const std::string& name) {
  const auto start = std::chrono::steady_clock::now();
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into 2
  // threads and 16 cores into 4.
  const std::vector<Result> results =
      runTable(rows, fixtures, static_cast<int>(std::clamp(cores, 2u, 4u)),
               environmentFlag("TRV_OPTION_TABLE_ALL"));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool verbose = environmentFlag("TRV_OPTION_TABLE_VERBOSE");
  int skipped = 0;
  int failed = 0;
  // Results stand in the order of the rows, whichever thread finished first, so reports of two
  // runs can be compared. Each r.row points into `rows`, which must outlive the results.
  for (const Result& r : results) {
    std::string line = r.row->program;
    for (const std::string& w : r.words) line += " " + w;
    if (r.skipped) {
      ++skipped;
      if (verbose) std::printf("awaiting (%s): %s\n", r.row->awaiting.c_str(), line.c_str());
      continue;
    }
    if (verbose)
      std::printf("%6.2f s  %s  [%s] status %d %s\n", r.seconds,
                  r.problem.empty() ? "ok  " : "FAIL", r.row->covers.c_str(), r.status,
                  r.measured.c_str());
    if (!r.problem.empty()) {
      ++failed;
      ADD_FAILURE() << "[" << r.row->covers << "] " << line << "\n  " << r.problem;
    }
  }
  std::printf("%s: %zu rows, %d awaiting a mend elsewhere (not run), %d failed, %.1f s\n",
              name.c_str(), rows.size(), skipped, failed, seconds);
  ::testing::Test::RecordProperty("rows", static_cast<int>(rows.size()));
  ::testing::Test::RecordProperty("seconds", number(seconds));
}

// Returns one Result for each row, at the same index. The vector gets its full size before the
// threads start and is not resized, so the references they hold stay valid.
std::vector<Result> runTable(const std::vector<Row>& rows, const Fixtures& fixtures, int jobs,
                             bool runAwaiting) {
  std::vector<Result> results(rows.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The increment is atomic and yields the old value, so no two threads get the same row. A
    // thread ends when its number is past the last row.
    for (std::size_t i; (i = next++) < rows.size();) {
      const Row& row = rows[i];
      Result& result = results[i];
      result.row = &row;
      std::string rowDir;
      // Comes before the test for awaiting rows, so that a skipped row can still be printed with
      // its full words.
      result.words = expand(row, static_cast<int>(i), fixtures, rowDir);
      if (!row.awaiting.empty() && !runAwaiting) {
        result.skipped = true;
        continue;
      }
      const auto program = fixtures.programs.find(row.program);
      if (program == fixtures.programs.end()) {
        result.problem = "unknown program " + row.program;
        continue;
      }
      test_support::RunOptions options;
      options.timeLimitMs = row.limitSeconds * 1000;
      options.memoryLimitMb = row.limitMb;
      options.workingDirectory = rowDir;
      // Declared outside the block below because options keeps a pointer to it, which has to stay
      // valid until runProgram returns.
      std::string piped;
      if (!row.pipedFixture.empty()) {
        const auto fixture = fixtures.paths.find(row.pipedFixture);
        if (fixture == fixtures.paths.end()) {
          result.problem = "no fixture " + row.pipedFixture + " to pipe";
          continue;
        }
        piped = readAll(fixture->second);
        options.pipedInput = &piped;
      }
      // The time covers the program's run, without the copying before it or the checks after it.
      const auto start = std::chrono::steady_clock::now();
      const test_support::ProgramRun run =
          test_support::runProgram(program->second, result.words, options);
      result.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      result.problem = checkRow(row, fixtures, rowDir, run, result.measured);
      result.status = run.status;
      if (!result.problem.empty()) {
        // Keeps the last 600 bytes, since the message that explains a failure tends to stand at
        // the end of the output.
        std::string err = run.err.size() > 600 ? run.err.substr(run.err.size() - 600) : run.err;
        result.problem += "\n    standard error: " + err;
      }
    }
  };
  std::vector<std::thread> threads;
  // At least one thread is started, even for jobs of 0 or less, or the rows would be left without
  // results.
  for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(work);
  // The threads use this function's local variables by reference, so they must all have ended
  // before it returns.
  for (std::thread& t : threads) t.join();
  return results;
}

// Collects the option words of a help text, together with the forms that a bracketed choice or a
// list in parentheses spells out. The set drops repeated mentions.
std::set<std::string> helpWords(const std::string& help) {
  std::set<std::string> words;
  std::istringstream lines(help);
  const auto isWordChar = [](char c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char of a
    // non-ASCII text can have. The dash counts as part of a word, so "--no-fade" stays whole.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  };
  for (std::string line; std::getline(lines, line);) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '-') continue;
      // A dash begins an option at the start of a line or after one of these characters. This
      // leaves out "two-channel", and also the suffixes after "[" or "|", which are handled below.
      if (i > 0 && std::string(" \t(,\"'").find(line[i - 1]) == std::string::npos) continue;
      const std::size_t dashes = i + 1 < line.size() && line[i + 1] == '-' ? 2 : 1;
      // A letter must follow the dashes, so "-3 dB" and a dash used as punctuation are passed
      // over.
      if (i + dashes >= line.size() || !std::isalpha(static_cast<unsigned char>(line[i + dashes])))
        continue;
      std::size_t end = i + dashes;
      while (end < line.size() && isWordChar(line[end])) ++end;
      const std::string word = line.substr(i, end - i);
      words.insert(word);
      if (end < line.size() && line[end] == '[') {
        // A choice of suffixes: "[n|0|1]" or "[-pw|-en|-ml|-dl[,v]]".
        std::size_t at = end + 1;
        // "-x[n|0|1]" adds "-xn", "-x0" and "-x1" to "-x". Anything but "|" after a suffix ends
        // the choice, so "-x[-pw|-dl[,v]]" adds "-x-pw" and "-x-dl" and stops at the inner
        // bracket.
        while (at < line.size()) {
          std::size_t stop = at;
          while (stop < line.size() && isWordChar(line[stop])) ++stop;
          if (stop > at) words.insert(word + line.substr(at, stop - at));
          if (stop >= line.size() || line[stop] != '|') break;
          at = stop + 1;
        }
      } else if (end < line.size() && line[end] == '<') {
        // "-G<kind> [file]: mixer of the two inputs (cross, add, mul, amul, pmul)."
        const std::size_t open = line.find('(', end);
        // The parentheses count as a list when a comma stands inside them, so a remark such as
        // "(default)" adds nothing. The example above gives "-G", "-Gcross", "-Gadd" and so on.
        const std::size_t close = open == std::string::npos ? open : line.find(')', open);
        if (open != std::string::npos && close != std::string::npos &&
            line.find(',', open) < close) {
          std::istringstream items(line.substr(open + 1, close - open - 1));
          for (std::string item; std::getline(items, item, ',');) {
            // Reading one word drops the space after the comma and whatever follows the name
            // within the item.
            std::istringstream first(item);
            std::string name;
            if (first >> name) words.insert(word + name);
          }
        }
      }
      // The loop's own increment then steps over the character at `end`; nothing is lost, because
      // the word stopped there and it cannot be a dash.
      i = end;
    }
  }
  return words;
}

}  // namespace option_table
