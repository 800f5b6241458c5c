// Time ranges turned into frame ranges, and a window of a reader read as a sound of its own.
#include "common/ranged_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/tests/sound_files.h"

namespace {

using oscorcommon::clampTimeRange;

TEST(ClampTimeRange, CasesAt100FramesPerSecond) {
  soundtest::MemoryReader reader(100, 1, std::vector<double>(1000, 0.0));  // 10 s
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double start, end;
    int first, last;
    double startAfter, endAfter;
  } cases[] = {
      {0.0, 0.0, 0, 999, 0.0, 9.99},  // the whole sound
      {-1.0, -2.0, 0, 999, 0.0, 9.99},     {nan, 0.0, 0, 999, 0.0, 9.99},
      {1.0, 10.0, 100, 999, 1.0, 9.99},     // an end at the duration
      {0.125, 0.125, 13, 13, 0.125, 0.13},  // halves away from zero
      {20.0, 30.0, 1000, 999, 10.0, 9.99},  // a start beyond the end
      {10.0, 12.0, 1000, 999, 10.0, 9.99},  // a start at the end keeps its time
      {5.0, 4.0, 500, 499, 5.0, 4.99},      // a start after the end
  };
  for (const auto& c : cases) {
    double start = c.start;
    double end = c.end;
    int first = -7;
    int last = -7;
    clampTimeRange(reader, start, end, first, last);
    EXPECT_EQ(first, c.first) << c.start << " " << c.end;
    EXPECT_EQ(last, c.last) << c.start << " " << c.end;
    EXPECT_DOUBLE_EQ(start, c.startAfter) << c.start << " " << c.end;
    EXPECT_DOUBLE_EQ(end, c.endAfter) << c.start << " " << c.end;
  }
}

TEST(RangedSoundReader, ShowsTheWindowWithZerosAroundIt) {
  std::vector<double> v;
  for (int f = 0; f < 100; ++f) {
    v.push_back(f);
    v.push_back(-f);
  }
  soundtest::MemoryReader source(1000, 2, v);
  oscorcommon::RangedSoundReader window(&source, 10, 20);
  EXPECT_EQ(window.frames(), 10);
  EXPECT_EQ(window.channels(), 2);
  EXPECT_EQ(window.sampleRate(), 1000);
  std::vector<double> dst(2 * 8, -1.0);
  EXPECT_EQ(window.read(dst.data(), -3, 8), 5);
  EXPECT_EQ(dst,
            (std::vector<double>{0, 0, 0, 0, 0, 0, 10, -10, 11, -11, 12, -12, 13, -13, 14, -14}));
  EXPECT_EQ(window.read(dst.data(), 7, 8), 3);
  EXPECT_EQ(dst, (std::vector<double>{17, -17, 18, -18, 19, -19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const int reads = source.reads;
  EXPECT_EQ(window.read(dst.data(), 10, 8), 0);  // at the window's end: the source is not read
  EXPECT_EQ(window.read(dst.data(), -9, 8), 0);  // wholly before the window
  EXPECT_EQ(source.reads, reads);
  EXPECT_EQ(dst, std::vector<double>(16, 0.0));
  EXPECT_THROW(window.open("x", 0, 0), std::logic_error);
  EXPECT_THROW(window.close(false), std::logic_error);
}

TEST(ReadRangeResampled, ReadsTheWindowAsAMonoColumn) {
  std::vector<double> v;
  for (int f = 0; f < 100; ++f) {
    v.push_back(f);
    v.push_back(f + 1.0);
  }
  soundtest::MemoryReader source(11025, 2, v);
  kelvo::engine::KelvoVector<double> out;
  oscorcommon::readRangeResampled(source, 11025.0, nullptr, 40, 49, &out);
  ASSERT_EQ(out.size(), 10);
  EXPECT_TRUE(out.iscol());
  for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(out[k], 40 + k + 0.5);
}

}  // namespace
