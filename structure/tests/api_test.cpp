// The exported API: argument checks, the handle's state table, cancelling, the result file of
// whole analyses (stereo, split files, short sounds) and the A-B-A structure of a generated sound.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/sound_files.h"
#include "structure/api/oscorstructure.h"
#include "structure/tests/result_file.h"

namespace oscorstructure {
namespace {

constexpr double kTwoPiApi = 6.283185307179586476925;

// A C major chord, or white noise with a fixed seed, of `seconds` at `rate`.
std::vector<double> chord(double seconds, int rate) {
  std::vector<double> s(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    s[i] = 0.15 * (std::sin(kTwoPiApi * 261.63 * t) + std::sin(kTwoPiApi * 329.63 * t) +
                   std::sin(kTwoPiApi * 392.0 * t));
  }
  return s;
}

std::vector<double> noise(double seconds, int rate, unsigned seed) {
  // The generator starts from the given seed, so a test hears the same noise on each run.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-0.3, 0.3);
  std::vector<double> s(static_cast<std::size_t>(seconds * rate));
  for (double& v : s) v = uniform(generator);
  return s;
}

// Runs an analysis to its end and returns its state.
int runToEnd(process_handle* h) {
  // 20000 polls of 2 ms wait at least 40 seconds. The end states are 1 for success, 3 for
  // cancelled and 4 for failed; -1 matches none of them, so a run that hangs fails its test
  // instead of blocking the suite.
  for (int i = 0; i < 20000; ++i) {
    const int state = getState(h);
    if (state == 1 || state == 3 || state == 4) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

// Fixture that gives each test its own folder. sound writes a WAV file there and returns its path;
// analyse runs a whole analysis on such paths through the exported calls, checks that it ended in
// success, releases the handle and reads the result file back.
class StructureApi : public ::testing::Test {
 protected:
  soundtest::TempDir dir;
  std::string sound(const std::string& name, const std::vector<double>& samples, int rate = 22050,
                    int channels = 1) {
    const std::string path = dir.file(name);
    soundtest::writeWav(path, rate, channels, samples);
    return path;
  }
  structuretest::ResultFile analyse(std::vector<std::string> inputs, const std::string& out,
                                    features_type f = mixed, modeling_type m = mean,
                                    double window = 1.0, double step = 0.5) {
    // The pointers refer to the strings in inputs, which is a copy owned by this call and outlives
    // the run.
    std::vector<const char*> paths;
    for (const auto& p : inputs) paths.push_back(p.c_str());
    process_handle* h =
        process(static_cast<int>(paths.size()), paths.data(), out.c_str(), f, m, window, step);
    // EXPECT and not ASSERT: this function returns a value, and a fatal assertion needs a void
    // one.
    EXPECT_EQ(runToEnd(h), 1);
    EXPECT_EQ(getErrorMessage(h), "");
    EXPECT_EQ(getPosition(h), 1.0);
    shutdown(h);
    return structuretest::readResultFile(out);
  }
};

TEST_F(StructureApi, DefaultsAndVersion) {
  // Each variable starts from a value other than the default, so an output left unset shows up.
  features_type f = timbre;
  modeling_type m = mph;
  double w = 0.0;
  double s = 0.0;
  getDefaultSettings(f, m, w, s);
  EXPECT_EQ(f, mixed);
  EXPECT_EQ(m, mean);
  EXPECT_EQ(w, 1.0);
  EXPECT_EQ(s, 0.5);
  EXPECT_STREQ(getVersion(), "1.8.2");
}

TEST_F(StructureApi, ArgumentTable) {
  const std::string in = sound("a.wav", chord(1.0, 22050));
  const char* one[] = {in.c_str()};
  const char* missing[] = {"/nonexistent/x.wav"};
  const std::string out = dir.file("o.sdif");
  const double inf = INFINITY;
  struct Case {
    int count;
    const char** paths;
    const char* output;
    // Plain ints, so that values outside the enumerations can stand in the table; they are cast at
    // the call.
    int features;
    int modeling;
    double window;
    double step;
    std::string text;
  };
  // Most rows break one argument. Rows that break several fix the order of the checks: a zero
  // count is reported before null paths, a bad window before a bad step, and a file that cannot be
  // opened before a bad feature selection.
  const Case cases[] = {
      {0, nullptr, out.c_str(), 2, 0, 1.0, 0.5, "invalid number of input paths"},
      {1, nullptr, out.c_str(), 2, 0, 1.0, 0.5, "invalid input paths"},
      {1, one, nullptr, 2, 0, 1.0, 0.5, "invalid output path"},
      {1, one, "", 2, 0, 1.0, 0.5, "invalid output path"},
      {1, one, out.c_str(), 2, 0, 0.0, 0.0, "invalid modeling window"},
      {1, one, out.c_str(), 2, 0, -1.0, 0.5, "invalid modeling window"},
      {1, one, out.c_str(), 2, 0, NAN, 0.5, "invalid modeling window"},
      {1, one, out.c_str(), 2, 0, inf, 0.5, "invalid modeling window"},
      {1, one, out.c_str(), 2, 0, 1.0, 0.0, "invalid modeling step"},
      {1, one, out.c_str(), 2, 0, 1.0, NAN, "invalid modeling step"},
      {1, one, out.c_str(), 2, 0, 1.0, inf, "invalid modeling step"},
      {1, one, out.c_str(), 3, 0, 1.0, 0.5, "invalid feature selection"},
      {1, one, out.c_str(), 2, 4, 1.0, 0.5, "invalid modeling specification"},
      {1, missing, out.c_str(), 3, 0, 1.0, 0.5, "error opening file '/nonexistent/x.wav'"},
  };
  for (const Case& c : cases) {
    try {
      process(c.count, c.paths, c.output, static_cast<features_type>(c.features),
              static_cast<modeling_type>(c.modeling), c.window, c.step);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  EXPECT_THROW(process(0, nullptr, nullptr, mixed, mean, 1.0, 0.5), std::out_of_range);
  EXPECT_THROW(process(1, one, out.c_str(), mixed, mean, 1.0, -2.0), std::out_of_range);
  // out_of_range is itself a logic_error; the two checks above ask for the narrower type, this one
  // accepts either.
  EXPECT_THROW(process(1, one, out.c_str(), static_cast<features_type>(3), mean, 1.0, 0.5),
               std::logic_error);
  // A step larger than the window is accepted.
  process_handle* h = process(1, one, out.c_str(), mixed, mean, 1.0, 5.0);
  // The 1 s sound has no grid time at a step of 5 s, so this run ends in success without a single
  // window.
  EXPECT_EQ(runToEnd(h), 1);
  shutdown(h);
}

TEST_F(StructureApi, InvalidHandles) {
  EXPECT_THROW(getState(nullptr), std::invalid_argument);
  EXPECT_THROW(getPosition(nullptr), std::invalid_argument);
  EXPECT_THROW(getMaxPosition(nullptr), std::invalid_argument);
  EXPECT_THROW(getErrorMessage(nullptr), std::invalid_argument);
  EXPECT_THROW(cancel(nullptr, true), std::invalid_argument);
  EXPECT_THROW(shutdown(nullptr), std::invalid_argument);
  // Zeroed memory is a non-null pointer to something that is no handle; it must be refused with
  // the same error type as null.
  int notAHandle[64] = {};
  try {
    getState(reinterpret_cast<process_handle*>(notAHandle));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "internal error: invalid process handle");
  }
}

TEST_F(StructureApi, ReleasedHandlesAreRefused) {
  const std::string in = sound("a.wav", chord(1.0, 22050));
  const char* one[] = {in.c_str()};
  process_handle* h = process(1, one, dir.file("o.sdif").c_str(), harmo, mean, 0.5, 0.25);
  ASSERT_EQ(runToEnd(h), 1);
  shutdown(h);
  // Every call on the released handle, a second shutdown among them, is refused unread.
  const std::vector<std::function<void()>> calls = {
      [h] { shutdown(h); },       [h] { getState(h); },        [h] { getPosition(h); },
      [h] { getMaxPosition(h); }, [h] { getErrorMessage(h); }, [h] { cancel(h, true); }};
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "a released handle was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "internal error: invalid process handle");
    }
  }
}

TEST_F(StructureApi, StatesOfASuccessfulRun) {
  const std::string in = sound("a.wav", chord(3.0, 22050));
  const char* one[] = {in.c_str()};
  const std::string out = dir.file("o.sdif");
  process_handle* h = process(1, one, out.c_str(), harmo, mean, 1.0, 0.5);
  const double first = getPosition(h);
  EXPECT_GE(first, 0.0);
  EXPECT_LE(first, 1.0);
  EXPECT_EQ(getMaxPosition(h), 1.0);
  // While it runs the position never falls (near the end it used to step back by 7e-5).
  double last = first;
  while (getState(h) == 0) {
    const double now = getPosition(h);
    // The run can end between the two calls, and the position then no longer belongs to a running
    // analysis; the second look at the state discards such a reading.
    if (getState(h) != 0) break;
    EXPECT_GE(now, last);
    last = now;
  }
  ASSERT_EQ(runToEnd(h), 1);
  EXPECT_EQ(getPosition(h), 1.0);
  cancel(h, false);  // finished, never cancelled: nothing changes
  EXPECT_EQ(getState(h), 1);
  // The first call joins the finished run, which changes how the handle answers a later cancel;
  // the second shows that text, state and position stay the same until then.
  EXPECT_EQ(getErrorMessage(h), "");
  EXPECT_EQ(getErrorMessage(h), "");
  EXPECT_EQ(getState(h), 1);
  EXPECT_EQ(getPosition(h), 1.0);
  cancel(h, false);  // joined: the handle now reports a failure text
  EXPECT_EQ(getState(h), 4);
  EXPECT_EQ(getErrorMessage(h), "processing was canceled");
  EXPECT_EQ(getPosition(h), -1.0);
  shutdown(h);
  // The late cancel changes what the handle reports but leaves the finished file in place.
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST_F(StructureApi, CancelWithAndWithoutWait) {
  // Two minutes of noise give the run enough work to be still going when the calls below arrive.
  const std::string in = sound("long.wav", noise(120.0, 22050, 7));
  const char* one[] = {in.c_str()};
  const std::string out = dir.file("c.sdif");
  process_handle* h = process(1, one, out.c_str(), mixed, fft, 1.0, 0.5);
  // While the run is going, both calls are refused and the handle stays usable.
  EXPECT_THROW(shutdown(h), std::logic_error);
  EXPECT_THROW(getErrorMessage(h), std::logic_error);
  cancel(h, false);
  const int state = getState(h);
  // Without waiting, the state is 2 while the cancel is under way, or 3 if the run has already
  // stopped.
  EXPECT_TRUE(state == 2 || state == 3);
  EXPECT_EQ(runToEnd(h), 3);
  EXPECT_EQ(getPosition(h), -1.0);
  EXPECT_EQ(getErrorMessage(h), "processing was canceled");
  shutdown(h);
  EXPECT_FALSE(std::filesystem::exists(out));

  h = process(1, one, out.c_str(), mixed, fft, 1.0, 0.5);
  cancel(h, true);
  // cancel with true returns once the run has stopped, so the state is final at once and no
  // polling is needed.
  EXPECT_EQ(getState(h), 3);
  EXPECT_EQ(getErrorMessage(h), "processing was canceled");
  shutdown(h);
  EXPECT_FALSE(std::filesystem::exists(out));
  // Neither the result nor a temporary file next to it may remain.
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
}

TEST_F(StructureApi, MissingOutputDirectoryFails) {
  const std::string in = sound("a.wav", chord(2.0, 22050));
  const char* one[] = {in.c_str()};
  const std::string out = dir.file("no/such/dir/o.sdif");
  process_handle* h = process(1, one, out.c_str(), mixed, mean, 1.0, 0.5);
  // process accepts the path; the missing folder comes to light during the run, as state 4 with
  // the text that writeSimilaritySdif builds.
  EXPECT_EQ(runToEnd(h), 4);
  EXPECT_EQ(getErrorMessage(h),
            "error opening file '" + out + "' for writing (No such file or directory)");
  EXPECT_EQ(getPosition(h), -1.0);
  shutdown(h);
}

TEST_F(StructureApi, StereoFileAndCommandLine) {
  std::vector<double> stereo;
  // The right channel is the left one negated. The value checks below use just the diagonal and
  // the symmetry, which hold whatever the two channels add up to.
  for (double v : chord(2.0, 44100)) {
    stereo.push_back(v);
    stereo.push_back(-v);
  }
  const std::string in = sound("st.wav", stereo, 44100, 2);
  const std::string out = dir.file("st.sdif");
  const auto f = analyse({in}, out, timbre, meanvar, 0.25, 0.1);
  std::string command;
  std::string rate;
  std::string channels;
  for (const auto& e : f.table) {
    if (e.first == "Command") command = e.second;
    if (e.first == "SampleRate") rate = e.second;
    if (e.first == "NumChannels") channels = e.second;
  }
  EXPECT_EQ(command, "oscorsummary --input " + in + " --similarity " + out +
                         " --features_type timbre --features_modeling meanvar"
                         " --features_modeling_length 0.25 --window_centering grid"
                         " --window_grid_hop 0.1");
  EXPECT_EQ(rate, "44100");
  EXPECT_EQ(channels, "2");
  EXPECT_EQ(f.headerStream, 2u);
  EXPECT_EQ(f.header[1], 44100.0);
  EXPECT_EQ(f.streamMap, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
  ASSERT_FALSE(f.frames.empty());
  const std::size_t n = f.frames.size();
  EXPECT_EQ(f.header[4], static_cast<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(f.frames[i].values[i], 255);
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(f.frames[i].values[j], f.frames[j].values[i]);
  }
}

TEST_F(StructureApi, SplitFilesAndShortSounds) {
  const std::string a = sound("part1.wav", chord(1.5, 22050));
  const std::string b = sound("part2.wav", noise(1.5, 22050, 3));
  // Laid end to end, the two files would last 3 s and give five times instead of two. Just the
  // first path goes into the table.
  const auto split = analyse({a, b}, dir.file("split.sdif"));
  EXPECT_EQ(split.headerStream, 1u);
  EXPECT_EQ(split.streamMap, (std::vector<std::pair<int, int>>{{0, 0}}));
  std::string soundfile;
  for (const auto& e : split.table) {
    if (e.first == "Soundfile") soundfile = e.second;
  }
  EXPECT_EQ(soundfile, a);
  EXPECT_EQ(split.frames.size(), 2u);  // parts of one 1.5 s sound: times 0.5, 1.0

  const auto none = analyse({sound("short.wav", chord(0.4, 22050))}, dir.file("n0.sdif"));
  // A sound shorter than one step has no grid time; the run still succeeds and leaves a file with
  // a header and no data frames.
  EXPECT_EQ(none.frames.size(), 0u);
  EXPECT_EQ(none.header[3], 0.0);
  EXPECT_EQ(none.header[4], 0.0);
  const auto single = analyse({sound("s1.wav", chord(0.8, 22050))}, dir.file("n1.sdif"));
  ASSERT_EQ(single.frames.size(), 1u);
  EXPECT_EQ(single.frames[0].values, std::vector<int>{255});
  EXPECT_EQ(single.header[3], 0.0);
  const auto four = analyse({sound("s4.wav", chord(2.5, 22050))}, dir.file("n4.sdif"));
  ASSERT_EQ(four.frames.size(), 4u);
  EXPECT_EQ(four.header[3], 6.0);
  // The time stored is that of the nearest frame, not the grid time: 0.5 s maps to frame 17, and
  // (441 + 4998) / 11025 = 0.4933 s.
  EXPECT_NEAR(four.frames[0].time, (441.0 + 17 * 294) / 11025.0, 1e-12);
}

TEST_F(StructureApi, SilenceIsFullySimilar) {
  const auto f = analyse({sound("silence.wav", std::vector<double>(22050 * 4, 0.0))},
                         dir.file("silence.sdif"));
  ASSERT_EQ(f.frames.size(), 7u);
  for (const auto& frame : f.frames) {
    for (int v : frame.values) EXPECT_EQ(v, 255);
  }
}

// A-B-A: 10 s chord, 10 s noise, 10 s chord. Windows well inside the same kind of part are far
// more alike than windows across the parts, whatever the modelling.
TEST_F(StructureApi, ChordNoiseChordStructure) {
  std::vector<double> s = chord(10.0, 22050);
  const std::vector<double> b = noise(10.0, 22050, 11);
  const std::vector<double> a2 = chord(10.0, 22050);
  s.insert(s.end(), b.begin(), b.end());
  s.insert(s.end(), a2.begin(), a2.end());
  const std::string in = sound("aba.wav", s);
  for (modeling_type m : {mean, meanvar, fft, mph}) {
    const auto f = analyse({in}, dir.file("aba" + std::to_string(m) + ".sdif"), mixed, m);
    // 0 stands for chord, 1 for noise, -1 for the margins. Staying 1 s away from each boundary
    // keeps the 1 s windows, which reach 0.5 s to either side, inside one kind of sound.
    auto part = [](double t) {
      return (t > 1.0 && t < 9.0) || (t > 21.0 && t < 29.0) ? 0 : (t > 11.0 && t < 19.0) ? 1 : -1;
    };
    double same = 0.0, across = 0.0;
    int sameCount = 0, acrossCount = 0;
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
      for (std::size_t j = 0; j < f.frames.size(); ++j) {
        const int pi = part(f.frames[i].time);
        const int pj = part(f.frames[j].time);
        // The diagonal is 255 and would lift the average of like pairs.
        if (i == j || pi < 0 || pj < 0) continue;
        // Pairs between the first and the last chord count here too, which is what shows the
        // return of A. Noise against noise goes into neither sum.
        if (pi == 0 && pj == 0) {
          same += f.frames[i].values[j];
          ++sameCount;
        } else if (pi != pj) {
          across += f.frames[i].values[j];
          ++acrossCount;
        }
      }
    }
    same /= sameCount;
    across /= acrossCount;
    std::printf("modelling %d: mean similarity A-A %.1f, A-B %.1f\n", static_cast<int>(m), same,
                across);
    EXPECT_GT(same - across, 100.0) << "modelling " << m;
  }
}

}  // namespace
}  // namespace oscorstructure
