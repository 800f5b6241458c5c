// The exported API of liboscorbeatk.so: argument checks, the handle's states and messages,
// cancel, shutdown, foreign handles, results, and several handles at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "beat/api/oscorbeat.h"
#include "beat/tests/music_signals.h"
#include "common/tests/sound_files.h"

namespace {

using oscorbeat::process_handle;

// The two sound files are generated once and shared by all tests of the suite. The 20 s file
// serves runs that should finish, the 300 s file those that must still be running when the test
// looks at them or cancels them.
class BeatApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new soundtest::TempDir();
    beattest::MusicSpec spec;
    spec.seconds = 20.0;
    shortPath = new std::string(dir->file("short.wav"));
    soundtest::writeWav(*shortPath, 11025, 1, beattest::makeMusic(spec).samples);
    // The tests on a running handle depend on this length: if the analysis ended before their
    // first checks, the expected states and messages would no longer apply.
    spec.seconds = 300.0;
    longPath = new std::string(dir->file("long.wav"));
    soundtest::writeWav(*longPath, 11025, 1, beattest::makeMusic(spec).samples);
  }
  static void TearDownTestSuite() {
    delete shortPath;
    delete longPath;
    delete dir;
  }

  // Covers the usual case of one file without a time range. The pointer array lives only until
  // this function returns, so the library must not rely on it afterwards.
  static process_handle* start(const std::string& path, bool positions = true,
                               oscorbeat::forced_meter meter = oscorbeat::meter_free) {
    const char* paths[] = {path.c_str()};
    return oscorbeat::process(1, paths, false, meter, 120.0, 80.0, positions, 0.0, 0.0);
  }

  // Polls until the handle succeeded (1), was canceled (3) or failed (4); 0 while running and 2
  // after a cancel request keep it waiting. There is no time limit, so a worker that never ends
  // hangs the test.
  static int waitFinished(process_handle* h) {
    for (;;) {
      const int s = oscorbeat::getState(h);
      if (s == 1 || s == 3 || s == 4) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static soundtest::TempDir* dir;
  static std::string* shortPath;
  static std::string* longPath;
};

soundtest::TempDir* BeatApi::dir = nullptr;
std::string* BeatApi::shortPath = nullptr;
std::string* BeatApi::longPath = nullptr;

// Requires the exact message as well as the type. The message matters because std::out_of_range
// and std::invalid_argument derive from std::logic_error, so a test expecting the base class would
// accept them too.
template <class E, class F>
void expectThrow(F f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other exception: " << e.what() << ", expected: " << text;
  }
}

TEST_F(BeatApi, ArgumentsAreChecked) {
  const char* paths[] = {shortPath->c_str()};
  const double nan = std::nan("");
  using oscorbeat::meter_free;
  // Returns a closure for expectThrow to run later. It captures by value, since the parameters of
  // this lambda are gone by the time the closure is called.
  auto call = [&](int count, const char** p, double tempo, double sigma, double start, double end,
                  oscorbeat::forced_meter meter = meter_free) {
    return [=]() { oscorbeat::process(count, p, false, meter, tempo, sigma, true, start, end); };
  };
  // The paths are null here as well, so the message shows that the count is checked before the
  // pointer.
  expectThrow<std::out_of_range>(call(0, nullptr, 120, 80, 0, 0), "invalid number of paths");
  expectThrow<std::invalid_argument>(call(1, nullptr, 120, 80, 0, 0), "invalid paths");
  // A preferred tempo of 0 is refused, unlike a sigma of 0, which is accepted further down.
  for (double tempo : {0.0, -5.0, nan, std::numeric_limits<double>::infinity()}) {
    expectThrow<std::out_of_range>(call(1, paths, tempo, 80, 0, 0), "invalid preferred tempo");
  }
  for (double sigma : {-1.0, nan, std::numeric_limits<double>::infinity()}) {
    expectThrow<std::out_of_range>(call(1, paths, 120, sigma, 0, 0), "invalid tempo sigma");
  }
  // An end equal to the start is refused too, although the message speaks only of a lower one. An
  // end of 0 is exempt, as the run from 100.0 to 0.0 in a later test shows.
  for (auto range : {std::pair<double, double>{3, 3}, {4, 2}}) {
    expectThrow<std::out_of_range>(call(1, paths, 120, 80, range.first, range.second),
                                   "end_time is lower than start_time");
  }
  const double inf = std::numeric_limits<double>::infinity();
  for (double start : {nan, inf, -inf}) {
    expectThrow<std::out_of_range>(call(1, paths, 120, 80, start, 0),
                                   "invalid start time (not a finite number)");
  }
  for (double end : {nan, inf}) {
    expectThrow<std::out_of_range>(call(1, paths, 120, 80, 0, end),
                                   "invalid end time (not a finite number)");
  }
  expectThrow<std::logic_error>(
      call(1, paths, 120, 80, 0, 0, static_cast<oscorbeat::forced_meter>(7)),
      "invalid meter specification");
  // An unreadable file is reported before the meter is looked at.
  const std::string missing = dir->file("missing.wav");
  const char* missingPaths[] = {missing.c_str()};
  try {
    // Both the file and the meter are wrong, so the error that arrives reveals the order of the
    // checks. The text for the missing file is left open; it only must not be the meter message.
    oscorbeat::process(1, missingPaths, false, static_cast<oscorbeat::forced_meter>(7), 120, 80,
                       true, 0, 0);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()), "invalid meter specification");
  }
  // A sigma of 0 is accepted.
  process_handle* h = oscorbeat::process(1, paths, false, meter_free, 120, 0.0, false, 0, 0);
  // Waiting for the worker is needed here, because shutdown throws while the process is still
  // running.
  oscorbeat::cancel(h, true);
  oscorbeat::shutdown(h);
}

// Follows one handle from start to success and then through a late cancel. The order matters: the
// results are read before the cancel, which makes them unavailable.
TEST_F(BeatApi, FinishedAnalysisGivesMarkersWithPositionsFromOne) {
  process_handle* h = start(*shortPath);
  EXPECT_EQ(oscorbeat::getMaxPosition(h), 1.0);
  EXPECT_EQ(waitFinished(h), 1);
  EXPECT_EQ(oscorbeat::getPosition(h), 1.0);
  EXPECT_EQ(oscorbeat::getErrorMessage(h), "");
  std::vector<double> times;
  oscorbeat::getMarkers(h, times);
  // A second read must give the same times, so fetching the markers does not use them up.
  std::vector<double> again;
  oscorbeat::getMarkers(h, again);
  EXPECT_EQ(times, again);
  std::vector<oscorbeat::BeatMarker> markers;
  oscorbeat::getMarkersAndPosition(h, markers);
  ASSERT_EQ(markers.size(), times.size());
  // More than 30 markers in 20 s means a mean rate above 90 per minute, so a nearly empty result
  // cannot pass.
  ASSERT_GT(markers.size(), 30u);
  for (std::size_t i = 0; i < markers.size(); ++i) {
    EXPECT_EQ(markers[i].time, times[i]);
    EXPECT_GE(markers[i].position, 1);
    EXPECT_LE(markers[i].position, 4);
  }
  // A cancel on a joined handle marks it canceled without the cancel flag: failed.
  oscorbeat::cancel(h, false);
  EXPECT_EQ(oscorbeat::getState(h), 4);
  EXPECT_EQ(oscorbeat::getPosition(h), -1.0);
  expectThrow<std::logic_error>([&] { oscorbeat::getMarkers(h, times); },
                                "internal error: markers requested on incomplete process");
  oscorbeat::shutdown(h);
}

// The counterpart of the late cancel in the previous test: here nothing but the state has been
// read before the cancel, and the handle stays successful with its markers available.
TEST_F(BeatApi, CancelAfterFinishingBeforeJoinKeepsTheResult) {
  process_handle* h = start(*shortPath, false);
  EXPECT_EQ(waitFinished(h), 1);
  oscorbeat::cancel(h, false);
  EXPECT_EQ(oscorbeat::getState(h), 1);
  std::vector<double> times;
  oscorbeat::getMarkers(h, times);
  EXPECT_FALSE(times.empty());
  oscorbeat::shutdown(h);
}

// The refused calls come first, while the worker is busy, and the state must still be 0 after
// them: a rejected request, even a shutdown, leaves the run going.
TEST_F(BeatApi, CancelWithoutWaitEndsCanceled) {
  process_handle* h = start(*longPath);
  std::vector<oscorbeat::BeatMarker> markers;
  expectThrow<std::logic_error>([&] { oscorbeat::getMarkersAndPosition(h, markers); },
                                "internal error: beat positions requested on incomplete process");
  expectThrow<std::logic_error>([&] { oscorbeat::getErrorMessage(h); },
                                "error message requested while process is still running");
  expectThrow<std::logic_error>([&] { oscorbeat::shutdown(h); }, "shutdown of ongoing process");
  EXPECT_EQ(oscorbeat::getState(h), 0);
  const double position = oscorbeat::getPosition(h);
  EXPECT_GE(position, 0.0);
  EXPECT_LT(position, 1.0);
  oscorbeat::cancel(h, false);
  // Without waiting, the worker may or may not have reacted yet, so both the requested state 2 and
  // the final state 3 are correct here.
  const int requested = oscorbeat::getState(h);
  EXPECT_TRUE(requested == 2 || requested == 3) << requested;
  EXPECT_EQ(waitFinished(h), 3);
  EXPECT_EQ(oscorbeat::getPosition(h), -1.0);
  EXPECT_EQ(oscorbeat::getErrorMessage(h), "processing was canceled");
  std::vector<double> times;
  expectThrow<std::logic_error>([&] { oscorbeat::getMarkers(h, times); },
                                "internal error: markers requested on incomplete process");
  oscorbeat::shutdown(h);
}

TEST_F(BeatApi, CancelWithWaitReturnsOnceTheWorkerEnded) {
  process_handle* h = start(*longPath, false);
  std::vector<oscorbeat::BeatMarker> markers;
  // The handle is also still running, so this message shows that the missing request for positions
  // is reported ahead of the incomplete run.
  expectThrow<std::logic_error>([&] { oscorbeat::getMarkersAndPosition(h, markers); },
                                "internal error: beat positions were not requested in process");
  oscorbeat::cancel(h, true);
  // No polling is needed, since a cancel with wait returns only when the final state is set.
  EXPECT_EQ(oscorbeat::getState(h), 3);
  EXPECT_EQ(oscorbeat::getErrorMessage(h), "processing was canceled");
  oscorbeat::shutdown(h);
}

TEST_F(BeatApi, ForeignAndFreedHandlesAreRefused) {
  process_handle* freed = start(*shortPath);
  oscorbeat::cancel(freed, true);
  oscorbeat::shutdown(freed);
  // Gives a readable address whose bytes were never a handle, so the refusal is tested on more
  // than null and a freed handle.
  std::vector<unsigned char> junk(4096, 0xAB);
  auto* foreign = reinterpret_cast<process_handle*>(junk.data());
  // The three kinds of bad handle must all be refused with the same type and text by each call in
  // the loop.
  for (process_handle* h : {static_cast<process_handle*>(nullptr), freed, foreign}) {
    const std::string text = "internal error: invalid process handle";
    expectThrow<std::invalid_argument>([&] { oscorbeat::getState(h); }, text);
    expectThrow<std::invalid_argument>([&] { oscorbeat::getPosition(h); }, text);
    expectThrow<std::invalid_argument>([&] { oscorbeat::getMaxPosition(h); }, text);
    expectThrow<std::invalid_argument>([&] { oscorbeat::cancel(h, true); }, text);
    expectThrow<std::invalid_argument>([&] { oscorbeat::getErrorMessage(h); }, text);
    expectThrow<std::invalid_argument>([&] { oscorbeat::shutdown(h); }, text);
    std::vector<double> times;
    expectThrow<std::invalid_argument>([&] { oscorbeat::getMarkers(h, times); }, text);
  }
}

// The range starts at 100 s in a file of 20 s. That counts as a successful run without markers,
// not as an error.
TEST_F(BeatApi, RangePastTheEndIsAnEmptySuccess) {
  const char* paths[] = {shortPath->c_str()};
  process_handle* h =
      oscorbeat::process(1, paths, false, oscorbeat::meter_free, 120, 80, true, 100.0, 0.0);
  EXPECT_EQ(waitFinished(h), 1);
  std::vector<oscorbeat::BeatMarker> markers;
  oscorbeat::getMarkersAndPosition(h, markers);
  EXPECT_TRUE(markers.empty());
  oscorbeat::shutdown(h);
}

// Runs the settings one after another as a reference, then all at once. Any state shared between
// handles could show up as a difference.
TEST_F(BeatApi, FourHandlesAtOnceMatchSequentialRuns) {
  struct Setting {
    bool positions;
    oscorbeat::forced_meter meter;
  };
  const Setting settings[4] = {{true, oscorbeat::meter_free},
                               {false, oscorbeat::meter_free},
                               {true, oscorbeat::meter_3_4},
                               {true, oscorbeat::meter_12_8}};
  // Flattens the markers into time and position pairs, so both kinds of result compare as one
  // vector. It also shuts the handle down, which therefore must not be used afterwards.
  auto collect = [](process_handle* h, bool positions) {
    std::vector<double> out;
    if (positions) {
      std::vector<oscorbeat::BeatMarker> m;
      oscorbeat::getMarkersAndPosition(h, m);
      for (const auto& b : m) {
        out.push_back(b.time);
        out.push_back(b.position);
      }
    } else {
      oscorbeat::getMarkers(h, out);
    }
    oscorbeat::shutdown(h);
    return out;
  };
  std::vector<std::vector<double>> sequential;
  for (const Setting& s : settings) {
    process_handle* h = start(*shortPath, s.positions, s.meter);
    EXPECT_EQ(waitFinished(h), 1);
    sequential.push_back(collect(h, s.positions));
  }
  process_handle* handles[4];
  for (int i = 0; i < 4; ++i)
    handles[i] = start(*shortPath, settings[i].positions, settings[i].meter);
  // All four have been started before the first wait, so their runs can overlap. The comparison is
  // exact, without a tolerance.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(waitFinished(handles[i]), 1);
    EXPECT_EQ(collect(handles[i], settings[i].positions), sequential[static_cast<std::size_t>(i)])
        << i;
  }
}

TEST(BeatApiSettings, DefaultsAndVersion) {
  // Each variable starts with a value other than the expected default, so a setting that
  // getDefaultSettings leaves unwritten fails the test.
  bool constantTempo = true;
  oscorbeat::forced_meter meter = oscorbeat::meter_4_4;
  double tempo = 0.0;
  double sigma = 0.0;
  bool positions = false;
  oscorbeat::getDefaultSettings(constantTempo, meter, tempo, sigma, positions);
  EXPECT_FALSE(constantTempo);
  EXPECT_EQ(meter, oscorbeat::meter_free);
  EXPECT_EQ(tempo, 120.0);
  EXPECT_EQ(sigma, 80.0);
  EXPECT_TRUE(positions);
  EXPECT_STREQ(oscorbeat::getVersion(), "1.13.1");
}

}  // namespace
