// The exported API: argument checks, fixed answers, states, results and cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "descriptor/api/oscordescriptor.h"
#include "descriptor/tests/descriptor_test_support.h"

namespace {

using namespace oscordescriptor;

// Gives the path of a one-second mono noise file at 44100 Hz, written by the static initialiser on
// the first call and reused by later ones. The string lives until the program ends, so the c_str()
// pointers the tests put in their path arrays stay valid through a whole analysis.
const std::string& shortSound() {
  static const std::string path = [] {
    const std::string p = dtest::tempPath("api_short.wav");
    dtest::writeSound(p, 44100, 1, dtest::whiteNoise(44100, 1u, 0.3));
    return p;
  }();
  return path;
}

// Long enough that an analysis is still running when the test cancels it.
const std::string& longSound() {
  // 60 x 44100 = 2,646,000 samples, one minute of sound, written only when a test first asks for
  // it.
  static const std::string path = [] {
    const std::string p = dtest::tempPath("api_long.wav");
    dtest::writeSound(p, 44100, 1, dtest::whiteNoise(60 * 44100, 2u, 0.3));
    return p;
  }();
  return path;
}

// Polls for both live states: after cancel(h, false) the worker may still be running under
// PROCESS_CANCEL_REQUESTED, so a wait on PROCESS_RUNNING alone could return too early.
void waitUntilDone(process_handle* h) {
  while (getState(h) == PROCESS_RUNNING || getState(h) == PROCESS_CANCEL_REQUESTED) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Runs f and demands an exception of type E, or one derived from it, whose text matches exactly.
// The handler for E has to stand before the one for std::exception, which would otherwise take its
// exceptions. As std::out_of_range and std::invalid_argument derive from std::logic_error,
// expecting logic_error accepts them too, and only the text then tells them apart.
template <class E>
void expectThrow(const std::function<void()>& f, const std::string& text) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong exception type: " << e.what() << ", expected: " << text;
  }
}

TEST(DescriptorApi, FixedAnswers) {
  // Each variable starts at a value other than the default expected for it, so an output that
  // getDefaultSettings left untouched would show.
  double rate = -1.0, window = 0.0, hop = 0.0;
  window_type shape = WINDOW_HANNING2;
  int padding = -1;
  getDefaultSettings(rate, shape, window, hop, padding);
  EXPECT_EQ(rate, 0.0);
  EXPECT_EQ(shape, WINDOW_BLACKMAN);
  EXPECT_EQ(window, 0.06);
  EXPECT_EQ(hop, 0.02);
  EXPECT_EQ(padding, 1);
  EXPECT_STREQ(getVersion(), "2.11.2");
  EXPECT_STREQ(getFrameType(), "1DSC");
  // Both arrays follow the numeric order of descriptor_type, 0 to 5, since the loop casts its
  // index to the enum.
  const char* names[] = {"Loudness",         "Sharpness",       "SpectralCentroid",
                         "SpectralDecrease", "SpectralRolloff", "SpectralSpread"};
  const char* types[] = {"1LDN", "1SHA", "1SCN", "1SDE", "1SRO", "1SSP"};
  for (int t = 0; t < 6; ++t) {
    EXPECT_STREQ(getMatrixName(static_cast<descriptor_type>(t)), names[t]);
    EXPECT_STREQ(getMatrixType(static_cast<descriptor_type>(t)), types[t]);
  }
  // The numbers just outside the range, -1 and 6, give a null pointer rather than an exception.
  for (int t : {-1, 6}) {
    EXPECT_EQ(getMatrixName(static_cast<descriptor_type>(t)), nullptr);
    EXPECT_EQ(getMatrixType(static_cast<descriptor_type>(t)), nullptr);
  }
}

// Most calls have one wrong argument; the one with the missing file has a wrong window type and a
// duplicate as well, which pins the order of the checks. Every call is expected to throw, so no
// handle comes back that would need a shutdown.
TEST(DescriptorApi, ArgumentErrors) {
  const char* good[] = {shortSound().c_str()};
  const char* missing[] = {"/nonexistent/none.wav"};
  const char* nullPath[] = {nullptr};
  const std::vector<descriptor_type> one = {LOUDNESS};
  // NaN compares false with every number, so a check written as x <= 0 would let it through, and
  // infinity does count as positive. The cases below require both to be refused as window sizes.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // The lambdas hold references to the path arrays, the list and the constants above, and run
    // only in the loop below, while those are still alive.
    std::function<process_handle*()> call;
    std::string text;
    int kind;  // 0 out_of_range, 1 invalid_argument, 2 logic_error, 3 runtime_error
  };
  const std::vector<Case> cases = {
      {[&] { return process(0, good, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, one); },
       "invalid number of paths", 0},
      {[&] { return process(1, nullptr, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, one); }, "invalid paths",
       1},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, 0.0, 0.02, 1, one); },
       "invalid window size", 0},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, nan, 0.02, 1, one); },
       "invalid window size", 0},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, inf, 0.02, 1, one); },
       "invalid window size", 0},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, 0.06, -0.01, 1, one); },
       "invalid hop size", 0},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, 0.06, nan, 1, one); }, "invalid hop size",
       0},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, 0.06, 0.07, 1, one); },
       "hop_size is greater than window_size", 0},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, 0.06, 0.02, -1, one); },
       "invalid FFT padding exponent", 0},
      {[&] { return process(1, good, nan, WINDOW_BLACKMAN, 0.06, 0.02, 1, one); },
       "invalid sampling rate", 0},
      {[&] { return process(1, good, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, {}); },
       "descriptor list is empty", 1},
      {[&] { return process(1, nullPath, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, one); },
       "invalid path at position 0", 1},
      // The file is opened before the window type and the list are checked.
      {[&] {
         return process(1, missing, 0, static_cast<window_type>(4), 0.06, 0.02, 1,
                        {LOUDNESS, LOUDNESS});
       },
       "error opening file '/nonexistent/none.wav'", 3},
      {[&] { return process(1, good, 0, static_cast<window_type>(4), 0.06, 0.02, 1, one); },
       "invalid window type", 2},
      {[&] {
         return process(1, good, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, {LOUDNESS, LOUDNESS});
       },
       "descriptor list contains duplicates", 1},
      {[&] {
         // 6 is the first number past the valid types, and the -1 of the next case the last one
         // before them; the message has to quote the number.
         return process(1, good, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1,
                        {LOUDNESS, static_cast<descriptor_type>(6)});
       },
       "invalid descriptor type (6)", 1},
      {[&] {
         return process(1, good, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1,
                        {static_cast<descriptor_type>(-1)});
       },
       "invalid descriptor type (-1)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto call = [&] { c.call(); };
    // The expected type is a template argument, fixed at compile time, while kind is known only at
    // run time; hence one branch for each type.
    switch (c.kind) {
      case 0:
        expectThrow<std::out_of_range>(call, c.text);
        break;
      case 1:
        expectThrow<std::invalid_argument>(call, c.text);
        break;
      case 2:
        expectThrow<std::logic_error>(call, c.text);
        break;
      default:
        expectThrow<std::runtime_error>(call, c.text);
        break;
    }
  }
}

// A null pointer and zero-filled memory that never came from process must be refused alike, with
// the same exception type and text from each function called here.
TEST(DescriptorApi, InvalidHandlesAreRefused) {
  const std::string text = "internal error: invalid process handle";
  // Aligned to 16 bytes so that the cast pointer does not fail merely for being misaligned.
  alignas(16) char garbage[256] = {};
  for (process_handle* h :
       {static_cast<process_handle*>(nullptr), reinterpret_cast<process_handle*>(garbage)}) {
    std::vector<double> v;
    expectThrow<std::invalid_argument>([&] { getState(h); }, text);
    expectThrow<std::invalid_argument>([&] { getPosition(h); }, text);
    expectThrow<std::invalid_argument>([&] { getMaxPosition(h); }, text);
    expectThrow<std::invalid_argument>([&] { getErrorMessage(h); }, text);
    expectThrow<std::invalid_argument>([&] { getDescriptorTimes(h, v); }, text);
    expectThrow<std::invalid_argument>([&] { getDescriptorValues(h, LOUDNESS, v); }, text);
    expectThrow<std::invalid_argument>([&] { cancel(h, true); }, text);
    expectThrow<std::invalid_argument>([&] { shutdown(h); }, text);
  }
}

// Asks for sharpness before loudness, the reverse of their numeric order, and checks that a values
// call returns the column of the type it names, whatever its place in the request.
TEST(DescriptorApi, FinishedAnalysisNumbersColumnsInTypeOrder) {
  const char* paths[] = {shortSound().c_str()};
  process_handle* h = process(1, paths, 0, WINDOW_HANNING, 0.06, 0.02, 1, {SHARPNESS, LOUDNESS});
  // The maximum is already 1.0 before the analysis is waited for, so the position can be read as a
  // fraction from the start.
  EXPECT_EQ(getMaxPosition(h), 1.0);
  waitUntilDone(h);
  EXPECT_EQ(getState(h), PROCESS_FINISHED);
  EXPECT_EQ(getPosition(h), 1.0);
  EXPECT_EQ(getErrorMessage(h), "");
  std::vector<double> times, loudness, sharpness, other;
  getDescriptorTimes(h, times);
  getDescriptorValues(h, LOUDNESS, loudness);
  getDescriptorValues(h, SHARPNESS, sharpness);
  // 0.06 s at 44100 Hz is 2646 samples, made odd to 2647, and 0.02 s is 882. The division is an
  // integer one: 41453 / 882 = 46, and the first frame makes 47 rows.
  ASSERT_EQ(times.size(), static_cast<std::size_t>((44100 - 2647) / 882 + 1));
  ASSERT_EQ(loudness.size(), times.size());
  ASSERT_EQ(sharpness.size(), times.size());
  EXPECT_GT(loudness[5], 1.0);
  EXPECT_GT(sharpness[5], 0.1);
  // Without this check, one column returned for both types could pass.
  EXPECT_NE(loudness[5], sharpness[5]);
  // A valid type left out of the request and a number that is no type are different errors:
  // std::logic_error here, std::invalid_argument below.
  expectThrow<std::logic_error>([&] { getDescriptorValues(h, SPECTRAL_SPREAD, other); },
                                "descriptor values were not requested in process");
  expectThrow<std::invalid_argument>(
      [&] { getDescriptorValues(h, static_cast<descriptor_type>(9), other); },
      "invalid descriptor type (9)");
  // A cancel after the join turns the finished analysis into a failed one.
  cancel(h, false);
  // The results could be read a moment ago; from here on the position is -1 and the times are
  // withheld. The handle still has to be shut down.
  EXPECT_EQ(getState(h), PROCESS_FAILED);
  EXPECT_EQ(getPosition(h), -1.0);
  EXPECT_EQ(getErrorMessage(h), "processing was canceled");
  expectThrow<std::logic_error>([&] { getDescriptorTimes(h, times); },
                                "values requested on incomplete process");
  shutdown(h);
}

// Two files of 44100 samples each must give 47 rows, the count for one second. Put end to end they
// would give (88200 - 2647) / 882 + 1 = 97, so the test requires them to be read side by side,
// like the channels of one sound.
TEST(DescriptorApi, SeveralMonoFilesAreReadAsOneSignal) {
  const std::string second = dtest::tempPath("api_second.wav");
  dtest::writeSound(second, 44100, 1, dtest::sine(44100, 44100, 3000.0, 0.3));
  const char* paths[] = {shortSound().c_str(), second.c_str()};
  process_handle* h = process(2, paths, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, {SPECTRAL_CENTROID});
  waitUntilDone(h);
  // Stops on a failed analysis with its message in the report, instead of going on to a values
  // call that throws.
  ASSERT_EQ(getErrorMessage(h), "");
  std::vector<double> v;
  getDescriptorValues(h, SPECTRAL_CENTROID, v);
  EXPECT_EQ(v.size(), static_cast<std::size_t>((44100 - 2647) / 882 + 1));
  shutdown(h);

  // Twice the length of the first file. Here process itself throws, before there is a handle, so
  // nothing has to be shut down.
  const std::string longer = dtest::tempPath("api_longer.wav");
  dtest::writeSound(longer, 44100, 1, dtest::whiteNoise(2 * 44100, 3u, 0.3));
  const char* mixed[] = {shortSound().c_str(), longer.c_str()};
  expectThrow<std::runtime_error>(
      [&] { process(2, mixed, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, {LOUDNESS}); },
      "invalid split files: '" + shortSound() + "' and '" + longer +
          "' have different lengths 44100 and 88200");
}

// A sound that cannot fill one frame is not an error. With a window of 2647 samples and a hop of
// 882, the frame estimate is floor((1000 - 2647) / 882) + 1 = -1, held at 0, and the times and
// values come back empty with no message.
TEST(DescriptorApi, SoundShorterThanAFrameGivesNoRows) {
  const std::string path = dtest::tempPath("api_tiny.wav");
  dtest::writeSound(path, 44100, 1, dtest::whiteNoise(1000, 4u, 0.3));
  const dtest::Analysis a = dtest::analyseFile(path, dtest::Request{});
  EXPECT_EQ(a.error, "");
  EXPECT_TRUE(a.times.empty());
  for (int t = 0; t < 6; ++t) EXPECT_TRUE(a.values[t].empty());
}

// The resampler takes whole rates: a fractional analysis rate gives what its whole part gives,
// on a file at that rate (no resampling) and on one that is resampled.
TEST(DescriptorApi, AFractionalRateIsAnalysedAtItsWholePart) {
  const std::string at48 = dtest::tempPath("api_48k.wav");
  dtest::writeSound(at48, 48000, 1, dtest::whiteNoise(24000, 5u, 0.3));
  // The path member is a reference, so each string must outlive the array: one is the static
  // behind shortSound, the other the local at48.
  const struct {
    const std::string& path;
    double whole, fractional;
  } rows[] = {{shortSound(), 44100.0, 44100.5}, {at48, 44100.0, 44100.7}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.fractional);
    dtest::Request r;
    r.rate = row.whole;
    const dtest::Analysis expected = dtest::analyseFile(row.path, r);
    r.rate = row.fractional;
    const dtest::Analysis got = dtest::analyseFile(row.path, r);
    EXPECT_EQ(got.error, "");
    // Two failed runs would compare equal, both being empty, so the comparison means something
    // only once the whole rate is known to give rows.
    ASSERT_FALSE(expected.times.empty()) << expected.error;
    // Exact equality is intended: both rates must lead to the same computation, not merely to
    // close values.
    EXPECT_EQ(got.times, expected.times);
    for (int t = 0; t < 6; ++t) EXPECT_EQ(got.values[t], expected.values[t]) << t;
  }
}

TEST(DescriptorApi, AnalysisErrorsBecomeTheFailedState) {
  const char* paths[] = {shortSound().c_str()};
  // An analysis rate below 1000 Hz leaves no room for the 500 Hz lower frequency limit; the text
  // names the rate the caller gave.
  process_handle* h = nullptr;
  std::vector<double> v;
  // Half of each rate, 400, 250 and 499.95 Hz, lies below the 500 Hz limit; 999.9 falls just short
  // of the smallest rate accepted. The rates are kept as text so that the same characters can be
  // looked for in the message.
  for (const char* rate : {"800", "500", "999.9"}) {
    SCOPED_TRACE(rate);
    // For these rates process still returns a handle; the error comes out through the state and
    // the message, so each round needs its own shutdown.
    h = process(1, paths, std::stod(rate), WINDOW_BLACKMAN, 0.06, 0.02, 1, {LOUDNESS});
    waitUntilDone(h);
    EXPECT_EQ(getState(h), PROCESS_FAILED);
    EXPECT_EQ(getPosition(h), -1.0);
    EXPECT_EQ(getErrorMessage(h), std::string("invalid sampling rate ") + rate +
                                      " Hz: the analysis needs at least 1000 Hz (its bands reach "
                                      "up to 500 Hz)");
    expectThrow<std::logic_error>([&] { getDescriptorValues(h, LOUDNESS, v); },
                                  "values requested on incomplete process");
    shutdown(h);
  }

  // A hop that rounds to no sample at the analysis rate, and a padding beyond any FFT size: the
  // call refuses them, before a worker would fail on them.
  expectThrow<std::out_of_range>(
      [&] { process(1, paths, 0, WINDOW_BLACKMAN, 0.06, 1e-6, 1, {LOUDNESS}); },
      "invalid hop size: 1e-06 s at 44100 Hz is less than one sample");
  // The window of 2647 samples needs 4096 = 2^12 points, and 2^12 x 2^12 = 2^24 = 16777216 is
  // exactly the limit, so 12 is the largest exponent accepted. The hop refused above comes to 1e-6
  // x 44100 = 0.0441 sample, which rounds to 0.
  expectThrow<std::out_of_range>(
      [&] { process(1, paths, 0, WINDOW_BLACKMAN, 0.06, 0.02, 40, {LOUDNESS}); },
      "invalid FFT padding exponent: 40 with a window of 2647 samples (0.06 s at 44100 Hz) makes "
      "an FFT of more than 16777216 points; the exponent is at most 12");
}

TEST(DescriptorApi, CancelWhileRunningWithWait) {
  const char* paths[] = {longSound().c_str()};
  process_handle* h = process(1, paths, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, {LOUDNESS});
  // Relies on the minute-long sound: this check and the refusals that follow must be made before
  // the worker is done.
  EXPECT_EQ(getState(h), PROCESS_RUNNING);
  expectThrow<std::logic_error>([&] { getErrorMessage(h); },
                                "error message requested while process is still running");
  std::vector<double> v;
  expectThrow<std::logic_error>([&] { getDescriptorTimes(h, v); },
                                "values requested on incomplete process");
  // The refused shutdown leaves the handle usable, as the calls after it show.
  expectThrow<std::logic_error>([&] { shutdown(h); }, "shutdown of ongoing process");
  cancel(h, true);
  // With true, cancel returns only after the worker has stopped, so the final state is expected at
  // once, without waitUntilDone.
  EXPECT_EQ(getState(h), PROCESS_CANCELED);
  EXPECT_EQ(getPosition(h), -1.0);
  EXPECT_EQ(getErrorMessage(h), "processing was canceled");
  expectThrow<std::logic_error>([&] { getDescriptorValues(h, LOUDNESS, v); },
                                "values requested on incomplete process");
  expectThrow<std::logic_error>([&] { getDescriptorTimes(h, v); },
                                "values requested on incomplete process");
  shutdown(h);
}

TEST(DescriptorApi, CancelWithoutWaitReportsTheRequestUntilTheWorkerStops) {
  const char* paths[] = {longSound().c_str()};
  process_handle* h = process(1, paths, 0, WINDOW_BLACKMAN, 0.06, 0.02, 1, {SPECTRAL_CENTROID});
  // Let the loading start: the position moves once the first block is analysed.
  while (getPosition(h) == 0.0 && getState(h) == PROCESS_RUNNING) {
    // The loop also ends when the state leaves PROCESS_RUNNING, so an analysis that fails early
    // does not keep it waiting for a position above 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double position = getPosition(h);
  EXPECT_GT(position, 0.0);
  // loadSignal scales the samples read by 1 / (frames x 1.02), so over a full span the last block
  // stands at 1 / 1.02 = 0.9804; a position below 0.98 means there is still sound left to analyse.
  EXPECT_LT(position, 0.98);
  cancel(h, false);
  // Read once into a variable, as the worker may stop between two calls. Either state is right,
  // depending on how soon it sees the request.
  const ProcessState state = getState(h);
  EXPECT_TRUE(state == PROCESS_CANCEL_REQUESTED || state == PROCESS_CANCELED) << state;
  waitUntilDone(h);
  EXPECT_EQ(getState(h), PROCESS_CANCELED);
  EXPECT_EQ(getErrorMessage(h), "processing was canceled");
  shutdown(h);
}

// Differs from the cancel in FinishedAnalysisNumbersColumnsInTypeOrder in what comes first: there
// the message and values had already been fetched and the state became PROCESS_FAILED; here only
// the state has been polled, and the result must survive.
TEST(DescriptorApi, CancelAfterTheWorkerIsDoneKeepsTheResult) {
  const char* paths[] = {shortSound().c_str()};
  process_handle* h = process(1, paths, 0, WINDOW_HAMMING, 0.06, 0.02, 0, {SPECTRAL_ROLLOFF});
  waitUntilDone(h);
  // Done but not yet joined: the request comes too late to stop anything.
  cancel(h, false);
  EXPECT_EQ(getState(h), PROCESS_FINISHED);
  std::vector<double> v;
  // Reading the values shows that the result itself was kept, not only the state.
  getDescriptorValues(h, SPECTRAL_ROLLOFF, v);
  EXPECT_FALSE(v.empty());
  shutdown(h);
}

}  // namespace
