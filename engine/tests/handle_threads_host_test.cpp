// Engine instances built from command lines by trvinit and driven pass by pass by their caller,
// as a host of libtrvk_float drives them: the samples are the same bit for bit with and without
// -nmt, run after run, with memory and file inputs and outputs, mono and stereo, and with many
// instances running on many threads at once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/api/trv_c_api.h"
#include "engine/public/trv_library.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "tests/support/sound_measures.h"
#include "tests/support/watchdog.h"

namespace {

using namespace trv_2_99_115;

constexpr int kRate = 44100;
constexpr int kFrames = 11025;  // a quarter of a second
// More calls of a pass than a run of kFrames frames can need (each takes a frame at least).
constexpr int kMostCalls = 4 * kFrames;

// One instance's command line, its words apart by blanks. The words "IN1", "IN2" name the input
// sound files of one and two channels, "IN3" and "IN4" the same sounds holding a pause of digital
// silence, "IN5" a shorter second input of one channel; "OUT" the output file of the run; -Imem
// and -imem are memory inputs, "--" the memory output. The threaded variant adds -mt 4, so that the
// graphs that may be cut are cut on every machine; the reference adds -nmt.
struct Row {
  const char* name;
  int channels;
  double stretch;  // output frames per input frame
  int block;       // frames of each feeding call of a memory input
  std::string line;
  // A pass call, process(handle), after each feeding call: the samples are those of the row
  // `sameAs` (the same command line, fed in blocks of another size, without it).
  bool passes = false;
  int sameAs = -1;

  std::vector<std::string> words() const {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t blank = std::min(line.find(' ', at), line.size());
      out.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    return out;
  }
  bool has(const char* word) const { return (" " + line + " ").find(word) != std::string::npos; }
  bool memoryIn() const { return has(" -Imem "); }
  bool secondInput() const { return has(" -imem "); }
  bool memoryOut() const { return has(" -- "); }
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"mono memory stretch", 1, 1.6, 50, "-Imem -R44100 -numC 1 -quiet -A -D1.6 -Z --"},
      {"mono memory stretch, a pass call between feeds", 1, 1.6, 61,
       "-Imem -R44100 -numC 1 -quiet -A -D1.6 -Z --", true, 0},
      {"stereo memory -icps", 2, 1.3, 147, "-Imem -R44100 -numC 2 -quiet -A -D1.3 -icps -Z --"},
      {"stereo memory transposition", 2, 1.0, 244,
       "-Imem -R44100 -numC 2 -quiet -A -trans 400 -Z --"},
      {"two memory inputs mixed", 1, 1.2, 341,
       "-Imem -imem -R44100 -numC 1 -quiet -A -a -Gcross -D1.2 -Z --"},
      {"mono file to memory", 1, 0.8, 0, "-SIN1 -quiet -A -D0.8 -Z --"},
      {"stereo memory to file", 2, 1.4, 438,
       "-Imem -R44100 -numC 2 -quiet -A -D1.4 -icps -Oswf -Z OUT"},
      {"stereo file to file -icps", 2, 1.5, 0, "-SIN2 -quiet -A -D1.5 -icps -Z OUT"},
      // Two inputs of different lengths, the first pausing while the second sounds: the mixer's
      // frames then come from the frames a thread junction hands back.
      {"two files crossed, -P0 -p1", 1, 1.0, 0, "-SIN3 -sIN5 -quiet -A -a -Gcross -P0 -p1 -Z OUT"},
      {"stereo and mono crossed, -P1", 2, 1.0, 0, "-SIN4 -sIN5 -quiet -A -a -Gcross -P1 -Z OUT"},
      {"stereo files crossed, -P1 -p1", 2, 1.0, 0,
       "-SIN4 -sIN2 -quiet -A -a -Gcross -P1 -p1 -Z OUT"},
  };
  return table;
}

std::string errorText() {
  char text[1024] = {0};
  getErrorMessage(text, sizeof text);
  return text;
}

// The ids of the process's threads now.
std::set<std::string> threadIds() {
  std::set<std::string> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    }
    closedir(d);
  }
  return ids;
}

// How many threads of `now` were not among `before`. Threads are counted by id, not by number:
// a thread joined just before (an earlier instance's part, a watchdog) may still be listed while
// the system finishes its exit, and leave the list during the instance's set-up.
int threadsAdded(const std::set<std::string>& before, const std::set<std::string>& now) {
  int n = 0;
  for (const std::string& id : now) n += before.count(id) == 0 ? 1 : 0;
  return n;
}

// Interleaved frames: per channel a 220 Hz (times 1.5 for the next channel) tone with two
// partials, and a little noise from a fixed seed; `seed` makes the second input differ.
std::vector<float> testSound(int channels, std::uint32_t seed) {
  std::vector<float> v(static_cast<std::size_t>(kFrames) * channels);
  for (int i = 0; i < kFrames; ++i) {
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = ((seed >> 8) / 16777216.0 - 0.5) * 0.05;
      const double f = 220.0 * (1.0 + 0.5 * c);
      const double t = 2.0 * 3.141592653589793 * f * i / kRate;
      v[static_cast<std::size_t>(i) * channels + c] =
          static_cast<float>(0.15 * std::sin(t) + 0.06 * std::sin(3.0 * t) + noise);
    }
  }
  return v;
}

// The input sounds, in memory and as 32-bit float WAV files (whose type a file output takes),
// in a folder of their own that goes with the program.
struct Fixture {
  std::string dir;
  std::vector<float> sound[3];  // mono, stereo, second mono input

  Fixture() {
    char folder[] = "/tmp/trv-handle-threads-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    dir = folder;
    sound[0] = testSound(1, 11);
    sound[1] = testSound(2, 22);
    sound[2] = testSound(1, 33);
    for (int c = 1; c <= 2; ++c) {
      const std::vector<float>& v = sound[c - 1];
      // The same sound with a pause of 60 ms from 0.1 s on.
      std::vector<float> paused = v;
      std::fill(paused.begin() + static_cast<std::ptrdiff_t>(kRate / 10 * c),
                paused.begin() + static_cast<std::ptrdiff_t>(kRate * 16 / 100 * c), 0.0f);
      if (!write(c, c, v) || !write(c + 2, c, paused)) dir.clear();
    }
    // A second input of 0.15 s.
    if (!write(5, 1, std::vector<float>(sound[2].begin(), sound[2].begin() + kRate * 15 / 100))) {
      dir.clear();
    }
  }
  bool write(int number, int channels, const std::vector<float>& samples) const {
    trv_test::Sound s;
    s.channels = channels;
    s.sampleRate = kRate;
    s.samples.assign(samples.begin(), samples.end());
    return trv_test::writeSound(dir + "/in" + std::to_string(number) + ".wav", s,
                                SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  }
  ~Fixture() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

struct Outcome {
  std::vector<float> samples;  // interleaved
  int addedThreads = 0;        // threads of the process after trvinit that were not there before
  std::string failure;         // empty when the run went through
};

// The command line of `row` with its files named, single-threaded (-nmt) or not (-mt 4).
std::vector<std::string> rowWords(const Row& row, bool singleThread, const std::string& outPath) {
  const Fixture& fx = fixture();
  std::vector<std::string> words = {"trv"};
  if (singleThread) {
    words.push_back("-nmt");
  } else {
    words.insert(words.end(), {"-mt", "4"});
  }
  for (const std::string& w : row.words()) {
    const std::size_t in = w.size() > 2 ? w.size() - 3 : std::string::npos;
    if (w == "OUT") {
      words.push_back(outPath);
    } else if (in != std::string::npos && w.compare(in, 2, "IN") == 0 && w[in + 2] >= '1' &&
               w[in + 2] <= '5') {
      words.push_back(w.substr(0, in) + fx.dir + "/in" + w[in + 2] + ".wav");
    } else {
      words.push_back(w);
    }
  }
  return words;
}

// Runs one instance of `row` to its end and returns its samples; `tag` names its output file.
Outcome runRow(const Row& row, bool singleThread, const std::string& tag) {
  const Fixture& fx = fixture();
  Outcome result;
  const std::string outPath = fx.dir + "/out-" + tag + ".wav";
  const std::vector<std::string> words = rowWords(row, singleThread, outPath);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());

  const std::set<std::string> threadsBefore = threadIds();
  P_handle* h = nullptr;
  if (trvinit(static_cast<int>(argv.size()), argv.data(), &h, 1024, 0, nullptr)) {
    result.failure = "trvinit: " + errorText();
    return result;
  }
  result.addedThreads = threadsAdded(threadsBefore, threadIds());

  const int channels = row.channels;
  std::vector<float> chunk(4096 * static_cast<std::size_t>(channels));
  auto take = [&] {
    if (!row.memoryOut()) return;
    for (int got; (got = getOutput<float>(h, chunk.data(), 4096, nullptr)) > 0;) {
      result.samples.insert(result.samples.end(), chunk.begin(), chunk.begin() + got * channels);
    }
  };
  if (row.memoryIn()) {
    const std::vector<float>& in = fx.sound[channels - 1];
    const std::vector<float>& in2 = fx.sound[2];
    for (int done = 0; done < kFrames && result.failure.empty(); done += row.block) {
      const int n = std::min(row.block, kFrames - done);
      const float* first = in.data() + static_cast<std::size_t>(done) * channels;
      const int level = row.secondInput()
                            ? process<const float, const float>(h, first, n, in2.data() + done, n)
                            : process<const float, const float>(h, first, n, nullptr, 0);
      if (level < 0) result.failure = "process: " + errorText();
      take();
      if (row.passes && process(h) < 0) result.failure = "process(h): " + errorText();
      take();
    }
  } else {
    try {
      // A pass takes a hop of the sound at least: a run that works ends within as many passes
      // as the sound has frames, one that does not (an engine that stopped and says it goes on)
      // fails here at once rather than running for ever.
      int passes = 0;
      while (process(h) != -1) {
        take();
        if (++passes > kMostCalls) {
          result.failure = "process(h) went on past " + std::to_string(kMostCalls) + " passes";
          break;
        }
      }
    } catch (const std::exception& e) {
      result.failure = std::string("process: ") + e.what();
    }
  }
  for (int level = 1, calls = 0; level > 0 && result.failure.empty(); ++calls) {
    if (calls > kMostCalls) {
      result.failure = "processToEOF went on past " + std::to_string(kMostCalls) + " calls";
      break;
    }
    level = processToEOF(h, 4096);
    if (level < 0) result.failure = "processToEOF: " + errorText();
    take();
  }
  shutdown(h);

  if (!row.memoryOut() && result.failure.empty()) {
    trv_test::Sound written;
    if (!trv_test::readSound(outPath, written) || written.channels != channels) {
      result.failure = "the output file " + outPath + " cannot be read";
    } else {
      result.samples.assign(written.samples.begin(), written.samples.end());
    }
    std::filesystem::remove(outPath);
  }
  return result;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The reference run of every row, on one thread (-nmt), checked against what the command line
// asks for: the stretched length, a level near the input's and finite samples.
const std::vector<Outcome>& references() {
  static const std::vector<Outcome> made = [] {
    std::vector<Outcome> out;
    for (std::size_t r = 0; r < rows().size(); ++r) {
      out.push_back(runRow(rows()[r], true, "ref" + std::to_string(r)));
    }
    return out;
  }();
  return made;
}

double rms(const std::vector<float>& v) {
  double sum = 0.0;
  for (float x : v) sum += static_cast<double>(x) * x;
  return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

TEST(HandleThreads, SingleThreadedReferencesHaveTheLengthAndLevelAsked) {
  ASSERT_FALSE(fixture().dir.empty());
  for (std::size_t r = 0; r < rows().size(); ++r) {
    const Row& row = rows()[r];
    SCOPED_TRACE(row.name);
    const Outcome& ref = references()[r];
    EXPECT_EQ(ref.failure, "");
    EXPECT_EQ(ref.addedThreads, 0);
    const double frames = static_cast<double>(ref.samples.size()) / row.channels;
    EXPECT_NEAR(frames, row.stretch * kFrames, 2.0);
    if (row.sameAs >= 0) {
      EXPECT_TRUE(sameBits(ref.samples, references()[row.sameAs].samples));
    }
    const double inputLevel = rms(fixture().sound[row.channels - 1]);
    EXPECT_GT(rms(ref.samples), 0.5 * inputLevel);
    EXPECT_LT(rms(ref.samples), 2.0 * inputLevel);
    for (float x : ref.samples) {
      if (!std::isfinite(x)) {
        ADD_FAILURE() << "a sample is not finite";
        break;
      }
    }
  }
}

// Each row once more without -nmt, one instance after the other: the same samples. An instance
// whose input or output is memory runs on the caller's thread alone; one that reads and writes
// files keeps the worker threads of its parts.
TEST(HandleThreads, WithoutNmtEachInstanceGivesTheSingleThreadedSamples) {
  for (std::size_t r = 0; r < rows().size(); ++r) {
    const Row& row = rows()[r];
    SCOPED_TRACE(row.name);
    const Outcome& ref = references()[r];
    if (!ref.failure.empty()) continue;  // reported by the test of the references
    Outcome threaded;
    {
      trv_test::Watchdog watchdog(std::chrono::seconds(120));
      threaded = runRow(row, false, "seq" + std::to_string(r));
    }
    EXPECT_EQ(threaded.failure, "");
    EXPECT_TRUE(sameBits(threaded.samples, ref.samples));
    if (row.memoryIn() || row.memoryOut()) {
      EXPECT_EQ(threaded.addedThreads, 0);
    } else {
      EXPECT_GT(threaded.addedThreads, 0);
    }
  }
}

// Every row twice over, all instances at once, each on a thread of its own.
TEST(HandleThreads, ManyInstancesOnManyThreadsGiveTheSingleThreadedSamples) {
  const std::size_t n = rows().size();
  for (std::size_t r = 0; r < n; ++r) ASSERT_EQ(references()[r].failure, "") << rows()[r].name;
  std::vector<Outcome> together(2 * n);
  {
    trv_test::Watchdog watchdog(std::chrono::seconds(240));
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < together.size(); ++k) {
      threads.emplace_back(
          [&, k] { together[k] = runRow(rows()[k % n], false, std::to_string(k)); });
    }
    for (std::thread& t : threads) t.join();
  }
  for (std::size_t k = 0; k < together.size(); ++k) {
    SCOPED_TRACE(rows()[k % n].name);
    EXPECT_EQ(together[k].failure, "");
    EXPECT_TRUE(sameBits(together[k].samples, references()[k % n].samples));
  }
}

// An interrupt a host hands to the engine (trv_abort) while an instance of every row runs on a
// thread of its own, with worker threads where its graph has them: each stops (a memory input's
// next frames are refused, a run of files drains at once), and every instance made afterwards
// gives the samples it gives without any interrupt, bit for bit.
TEST(HandleThreads, AnInterruptStopsTheRunningInstancesAndLaterOnesGiveTheirSamples) {
  const std::size_t n = rows().size();
  for (std::size_t r = 0; r < n; ++r) ASSERT_EQ(references()[r].failure, "") << rows()[r].name;
  std::atomic<std::size_t> ready{0};
  std::atomic<bool> interrupted{false};
  std::vector<std::string> failures(n);
  {
    trv_test::Watchdog watchdog(std::chrono::seconds(240));
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < n; ++r) {
      threads.emplace_back([&, r] {
        const Row& row = rows()[r];
        const std::vector<std::string> words =
            rowWords(row, false, fixture().dir + "/out-stopped" + std::to_string(r) + ".wav");
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        P_handle* h = nullptr;
        if (trvinit(static_cast<int>(argv.size()), argv.data(), &h, 1024, 0, nullptr)) {
          failures[r] = "trvinit";
          ++ready;
          return;
        }
        const std::vector<float>& in = fixture().sound[row.channels - 1];
        const std::vector<float>& in2 = fixture().sound[2];
        std::vector<float> chunk(4096 * static_cast<std::size_t>(row.channels));
        auto feed = [&](int done) {
          const float* first = in.data() + static_cast<std::size_t>(done) * row.channels;
          const int m = std::min(row.block, kFrames - done);
          return row.secondInput()
                     ? process<const float, const float>(h, first, m, in2.data() + done, m)
                     : process<const float, const float>(h, first, m, nullptr, 0);
        };
        // Half the stream before the interrupt.
        int done = 0;
        if (row.memoryIn()) {
          for (; done < kFrames / 2; done += row.block) {
            if (feed(done) < 0) failures[r] = "before the interrupt: " + errorText();
            while (row.memoryOut() && getOutput<float>(h, chunk.data(), 4096, nullptr) > 0) {
            }
          }
        } else {
          for (int pass = 0; pass < 20; ++pass) process(h);
        }
        ++ready;
        while (!interrupted.load()) std::this_thread::yield();
        if (row.memoryIn()) {
          if (feed(done) != -1) failures[r] = "frames taken after the interrupt";
        } else if (processToEOF(h, 0) < 0) {
          failures[r] = "no end after the interrupt: " + errorText();
        }
        shutdown(h);
      });
    }
    while (ready.load() < n) std::this_thread::yield();
    trv_internal::trv_abort(SIGINT);
    interrupted.store(true);
    for (std::thread& t : threads) t.join();
  }
  for (std::size_t r = 0; r < n; ++r) EXPECT_EQ(failures[r], "") << rows()[r].name;
  // Made after the interrupt, on threads of their own at once: the samples of the references.
  std::vector<Outcome> after(n);
  {
    trv_test::Watchdog watchdog(std::chrono::seconds(240));
    std::vector<std::thread> threads;
    for (std::size_t r = 0; r < n; ++r) {
      threads.emplace_back(
          [&, r] { after[r] = runRow(rows()[r], false, "after" + std::to_string(r)); });
    }
    for (std::thread& t : threads) t.join();
  }
  for (std::size_t r = 0; r < n; ++r) {
    SCOPED_TRACE(rows()[r].name);
    EXPECT_EQ(after[r].failure, "");
    EXPECT_TRUE(sameBits(after[r].samples, references()[r].samples));
  }
}

// Failing calls of the C interface on twelve threads at once, each on a handle of its own, the
// text read right after each: every text read is whole, one that a call of the host sets alone
// (never a text of a call the library makes on the way, which the C call restates in its own
// terms, nor a mix), and with a lock of the host around each call and its read, as the header
// says, each thread reads its own call's text.
TEST(HandleThreads, EveryErrorTextReadIsOneACallSetsWhole) {
  trv_setquiet(1);
  constexpr int kThreads = 12;
  constexpr int kCalls = 300;
  std::vector<void*> handles(kThreads);
  for (void*& h : handles) {
    h = trv_init_transform(1, 256, 1, 22050, 0, 1.0, 4.0, 0, 128, 0, 2, 0);
    ASSERT_NE(h, nullptr);
  }
  const auto fail = [](void* h, int kind) {
    switch (kind) {
      case 0:
        trv_process_f(h, nullptr, -1);
        break;
      case 1:
        trv_set_stretch(h, -1.0);
        break;
      default:
        trv_getMaxDelay(h, std::nan(""));
        break;
    }
  };
  const auto read = [] {
    char text[512] = {0};
    trv_getErrorMessage(text, sizeof text);
    return std::string(text);
  };
  // The text of each failing call, made alone.
  std::vector<std::string> own(3);
  for (int kind = 0; kind < 3; ++kind) {
    fail(handles[0], kind);
    own[kind] = read();
    ASSERT_EQ(own[kind].rfind(kind == 0   ? "trv_process_f: "
                              : kind == 1 ? "trv_set_stretch: "
                                          : "trv_getMaxDelay: ",
                              0),
              0u)
        << own[kind];
  }
  const std::set<std::string> whole(own.begin(), own.end());
  std::vector<std::vector<std::string>> strays(kThreads);
  std::vector<int> notOwn(kThreads, 0);
  std::mutex hostLock;
  {
    trv_test::Watchdog watchdog(std::chrono::seconds(240));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kCalls; ++i) {
          const int kind = (i + t) % 3;
          fail(handles[t], kind);
          const std::string text = read();
          if (whole.count(text) == 0) strays[t].push_back(text);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    // Every thread's failing calls under the one lock now.
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kCalls / 3; ++i) {
          const int kind = (i + t) % 3;
          const std::lock_guard<std::mutex> lock(hostLock);
          fail(handles[t], kind);
          if (read() != own[kind]) ++notOwn[t];
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(strays[t].empty()) << strays[t].size() << " texts no call sets, the first \""
                                   << (strays[t].empty() ? "" : strays[t][0]) << "\"";
    EXPECT_EQ(notOwn[t], 0);
  }
  for (void* h : handles) trv_deinit(h);
}

// Analysis handles driven from several threads at once, each wholly on its own thread: the f0
// and transient records of each are those it gives alone, field for field.
TEST(HandleThreads, AnalysisHandlesOnDistinctThreadsGiveTheRecordsTheyGiveAlone) {
  trv_setquiet(1);
  std::vector<float> sound(16000);
  for (std::size_t i = 0; i < sound.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    // A 220 Hz tone with a burst of noise every 0.1 s, for the transient detection.
    const double burst = (i % 1600) < 32 ? 0.3 * std::sin(12345.678 * static_cast<double>(i)) : 0.0;
    sound[i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + burst);
  }
  // The records of one analysis, as numbers in order.
  const auto analyse = [&sound](int kind) {
    trv_2_99_115::TRV_handleS* h =
        kind == 0 ? trv_2_99_115::initF0Estimate(1, 743, 1, 16000, 4.0, 2, 80.0, 800.0, 4000.0,
                                                 50.0, 0.26, 0.14, 40.0)
                  : trv_2_99_115::initTransdetect(1, 743, 0, 16000, 4.0, 1.4, 2.5, 0.1, 0.05, 0.0,
                                                  3000.0, 10, 5, 1, 0.0);
    std::vector<double> values;
    if (h == nullptr) return values;
    const auto take = [&] {
      if (kind == 0) {
        trv_2_99_115::F0Info r[64];
        for (int n; (n = trv_2_99_115::getOutput(h, r, 64)) > 0;) {
          for (int i = 0; i < n; ++i) values.insert(values.end(), {r[i].time, r[i].f0, r[i].score});
        }
      } else {
        trv_2_99_115::TransientInfo r[64];
        for (int n; (n = trv_2_99_115::getOutput(h, r, 64)) > 0;) {
          for (int i = 0; i < n; ++i)
            values.insert(values.end(), {r[i].time, r[i].start, r[i].end});
        }
      }
    };
    for (std::size_t at = 0; at < sound.size(); at += 500) {
      trv_2_99_115::process(h, sound.data() + at, 500);
      take();
    }
    while (trv_2_99_115::finish(h, 0) > 0) take();
    take();
    trv_2_99_115::deinit(h);
    return values;
  };
  const std::vector<double> alone[2] = {analyse(0), analyse(1)};
  ASSERT_FALSE(alone[0].empty());
  ASSERT_FALSE(alone[1].empty());
  std::vector<std::vector<double>> together(8);
  {
    trv_test::Watchdog watchdog(std::chrono::seconds(240));
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k) threads.emplace_back([&, k] { together[k] = analyse(k % 2); });
    for (std::thread& t : threads) t.join();
  }
  for (int k = 0; k < 8; ++k) EXPECT_EQ(together[k], alone[k % 2]) << k;
}

}  // namespace
