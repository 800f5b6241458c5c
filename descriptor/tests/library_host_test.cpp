// A host of liboscordescriptork: the life of a handle as the library's exports alone show it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/tests/sound_files.h"
#include "descriptor/api/oscordescriptor.h"

namespace {

using namespace oscordescriptor;

// A second of a tone at 22050 Hz.
std::string writeTone(const soundtest::TempDir& dir) {
  const std::string path = dir.file("tone.wav");
  std::vector<double> tone(22050);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3 * std::sin(0.06 * i);
  soundtest::writeWav(path, 22050, 1, tone);
  return path;
}

// Waits (40 s at most) for the analysis to end.
void waitForEnd(process_handle* h) {
  for (int i = 0; i < 20000 && getState(h) == PROCESS_RUNNING; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(DescriptorLibraryHost, ReleasedHandlesAreRefused) {
  soundtest::TempDir dir;
  const std::string path = writeTone(dir);
  const char* paths[] = {path.c_str()};
  process_handle* h = process(1, paths, 0, WINDOW_HANNING, 0.06, 0.02, 1, {LOUDNESS});
  waitForEnd(h);
  ASSERT_EQ(getState(h), PROCESS_FINISHED);
  std::vector<double> times;
  getDescriptorTimes(h, times);
  EXPECT_FALSE(times.empty());
  shutdown(h);
  // Every call on the released handle, a second shutdown among them, is refused unread.
  const std::vector<std::function<void()>> calls = {
      [h] { shutdown(h); },
      [h] { getState(h); },
      [h] { getPosition(h); },
      [h] { getMaxPosition(h); },
      [h] { getErrorMessage(h); },
      [h] { cancel(h, true); },
      [h, &times] { getDescriptorTimes(h, times); },
      [h, &times] { getDescriptorValues(h, LOUDNESS, times); }};
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "a released handle was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "internal error: invalid process handle");
    }
  }
}

// A fractional analysis rate is analysed at its whole part, resampled from the sound's rate; a
// rate below 1000 Hz fails the analysis with a text that names it.
TEST(DescriptorLibraryHost, AnalysisRatesAreTakenAtTheirWholePart) {
  soundtest::TempDir dir;
  const std::string path = writeTone(dir);
  const char* paths[] = {path.c_str()};
  const auto analyse = [&paths](double rate, std::vector<double>& times,
                                std::vector<double>& values) {
    process_handle* h = process(1, paths, rate, WINDOW_HANNING, 0.06, 0.02, 1, {LOUDNESS});
    waitForEnd(h);
    const int state = getState(h);
    const std::string error = getErrorMessage(h);
    if (state == PROCESS_FINISHED) {
      getDescriptorTimes(h, times);
      getDescriptorValues(h, LOUDNESS, values);
    }
    shutdown(h);
    return state == PROCESS_FINISHED ? std::string() : error;
  };
  std::vector<double> times, values, fractionalTimes, fractionalValues;
  ASSERT_EQ(analyse(11025.0, times, values), "");
  ASSERT_EQ(analyse(11025.5, fractionalTimes, fractionalValues), "");
  ASSERT_FALSE(times.empty());
  EXPECT_EQ(fractionalTimes, times);
  EXPECT_EQ(fractionalValues, values);
  EXPECT_EQ(analyse(999.9, times, values),
            "invalid sampling rate 999.9 Hz: the analysis needs at least 1000 Hz (its bands reach "
            "up to 500 Hz)");
}

// Analyses of distinct handles at once, started from several host threads, each with settings
// of its own: each gives the values it gives alone, bit for bit.
TEST(DescriptorLibraryHost, DistinctHandlesRunAtOnceAndGiveWhatTheyGiveAlone) {
  soundtest::TempDir dir;
  const std::string path = writeTone(dir);
  const char* paths[] = {path.c_str()};
  struct Settings {
    double rate;
    double window;
    int padding;
  };
  const Settings settings[] = {
      {0.0, 0.06, 1}, {16000.0, 0.04, 0}, {0.0, 0.1, 2}, {11025.0, 0.06, 1}};
  const auto analyse = [&paths](const Settings& s) {
    std::vector<double> values;
    process_handle* h = process(1, paths, s.rate, WINDOW_HANNING, s.window, 0.02, s.padding,
                                {SHARPNESS, SPECTRAL_CENTROID});
    waitForEnd(h);
    if (getState(h) == PROCESS_FINISHED) {
      std::vector<double> centroid;
      getDescriptorValues(h, SHARPNESS, values);
      getDescriptorValues(h, SPECTRAL_CENTROID, centroid);
      values.insert(values.end(), centroid.begin(), centroid.end());
    }
    shutdown(h);
    return values;
  };
  std::vector<std::vector<double>> alone;
  for (const Settings& s : settings) alone.push_back(analyse(s));
  std::vector<std::vector<double>> together(2 * std::size(settings));
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < together.size(); ++k) {
    threads.emplace_back([&, k] { together[k] = analyse(settings[k % std::size(settings)]); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < together.size(); ++k) {
    ASSERT_FALSE(alone[k % std::size(settings)].empty()) << k;
    EXPECT_EQ(together[k], alone[k % std::size(settings)]) << k;
  }
}

}  // namespace
