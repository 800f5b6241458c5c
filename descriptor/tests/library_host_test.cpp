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

TEST(DescriptorLibraryHost, ReleasedHandlesAreRefused) {
  soundtest::TempDir dir;
  const std::string path = dir.file("tone.wav");
  std::vector<double> tone(22050);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3 * std::sin(0.06 * i);
  soundtest::writeWav(path, 22050, 1, tone);
  const char* paths[] = {path.c_str()};
  process_handle* h = process(1, paths, 0, WINDOW_HANNING, 0.06, 0.02, 1, {LOUDNESS});
  for (int i = 0; i < 20000 && getState(h) == PROCESS_RUNNING; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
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

}  // namespace
