// Whole readers read as mono signals at an analysis rate: lengths, progress, the short path,
// the output options, cancellation and refused input.
#include "common/read_resampled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/create_reader.h"
#include "common/resampler.h"
#include "common/tests/progress_sink.h"
#include "common/tests/sound_files.h"
#include "kelvo/kelvo_error.h"

namespace {

using oscorcommon::readResampled;
using Vec = kelvo::engine::KelvoVector<double>;

using common_test::record;
using common_test::Sink;

// The fixed seed gives a test the same samples on every run. n counts interleaved samples, so
// callers pass channels times frames.
std::vector<double> noise(std::size_t n, unsigned seed, double amplitude = 0.5) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-amplitude, amplitude);
  std::vector<double> v(n);
  for (double& x : v) x = d(rng);
  return v;
}

// The mono signal resampled by a resampler of its own in one run (the oracle of the block
// loop: the same filter, one block of the whole signal).
std::vector<double> resampledInOneBlock(const std::vector<double>& mono, int in, int out) {
  kelvo::Resampler rs;
  rs.setRates(in, out, static_cast<std::uint32_t>(std::max<std::size_t>(mono.size(), 16384)));
  std::copy(mono.begin(), mono.end(), rs.blockInput());
  std::fill(rs.blockInput() + mono.size(),
            rs.blockInput() + std::max<std::size_t>(mono.size(), 16384), 0.0);
  const std::uint32_t n = static_cast<std::uint32_t>(mono.size());
  // outputLength must be asked before processBlock, which moves the phase it depends on. The first
  // block withholds delay samples and flushTail supplies them, so 44100 frames at 1/4 give 11014 +
  // 11 = 11025.
  std::vector<double> y(rs.outputLength(n) + rs.delay);
  rs.processBlock(n, y.data(), y.size());
  rs.flushTail(y.data() + (y.size() - rs.delay), rs.delay);
  return y;
}

TEST(ReadResampled, StereoFileAt44100GivesAQuarterOfTheFramesWithAReportPerBlock) {
  soundtest::TempDir dir;
  const std::vector<double> stereo = noise(2 * 44100, 1);
  const std::string path = dir.file("stereo.wav");
  soundtest::writeWav(path, 44100, 2, stereo);
  const char* paths[] = {path.c_str()};
  auto reader = oscorcommon::createReader(1, paths);
  Sink sink;
  oscorcommon::ProgressCallback callback{record, &sink};
  // The scale of 1.0 is only a starting value: readResampled replaces it with the span divided by
  // the frame count.
  oscorcommon::ProgressSegment segment{&callback, 0.1, 0.5, 1.0};
  Vec out;
  readResampled(*reader, 11025.0, false, false, &out, &segment);
  ASSERT_EQ(out.size(), 11025);
  EXPECT_DOUBLE_EQ(segment.scale, 0.5 / 44100);
  // 44100 frames are read as 16384 + 16384 + 11332, with one report after each block.
  ASSERT_EQ(sink.positions.size(), 3u);
  EXPECT_DOUBLE_EQ(sink.positions[0], 0.1 + 0.5 * 16384 / 44100);
  EXPECT_DOUBLE_EQ(sink.positions[1], 0.1 + 0.5 * 32768 / 44100);
  EXPECT_DOUBLE_EQ(sink.positions[2], 0.1 + 0.5);
  std::vector<double> mono(44100);
  for (int k = 0; k < 44100; ++k) mono[k] = (stereo[2 * k] + stereo[2 * k + 1]) / 2;
  const std::vector<double> expected = resampledInOneBlock(mono, 44100, 11025);
  ASSERT_EQ(expected.size(), 11025u);
  for (int m = 0; m < 11025; ++m) ASSERT_NEAR(out[m], expected[m], 1e-13) << m;
}

TEST(ReadResampled, EmptySoundGivesAnEmptySignalAndOneReport) {
  soundtest::MemoryReader reader(44100, 2, {});
  Sink sink;
  oscorcommon::ProgressCallback callback{record, &sink};
  oscorcommon::ProgressSegment segment{&callback, 0.2, 0.3, 1.0};
  Vec out;
  out.resize(7);
  readResampled(reader, 11025.0, false, false, &out, &segment);
  EXPECT_EQ(out.size(), 0);
  // With no frames to divide by, the scale is the span itself, and a single report of one unit
  // lands at 0.2 + 0.3.
  EXPECT_EQ(segment.scale, 0.3);
  EXPECT_EQ(sink.positions, std::vector<double>{0.2 + 0.3});
  EXPECT_EQ(reader.reads, 0);
}

TEST(ReadResampled, SameRateGivesTheChannelMean) {
  const std::vector<double> v = noise(3 * 20000, 2);
  soundtest::MemoryReader reader(11025, 3, v);
  Vec out;
  readResampled(reader, 11025.0, false, false, &out, nullptr);
  ASSERT_EQ(out.size(), 20000);
  for (int k = 0; k < 20000; ++k) {
    // Exact equality fixes the arithmetic: the channels are added in order from 0.0 and the sum is
    // divided once. Another order, or a multiplication by 1/3, could change the last bit.
    ASSERT_EQ(out[k], ((0.0 + v[3 * k] + v[3 * k + 1]) + v[3 * k + 2]) / 3) << k;
  }
}

TEST(ReadResampled, At48000TheLastOneFrameBlockYieldsNothingAndTheTailEleven) {
  // 16385 frames make a full block and one of a single frame. The full block gives ceil(16384 *
  // 147 / 640) - 11 = 3753 samples; the single frame does not advance the phase far enough for
  // another.
  const std::vector<double> v = noise(16385, 3);
  soundtest::MemoryReader reader(48000, 1, v);
  Vec out;
  readResampled(reader, 11025.0, false, false, &out, nullptr);
  ASSERT_EQ(out.size(), 3764);  // 3753 + 0 + 11
  const std::vector<double> expected = resampledInOneBlock(v, 48000, 11025);
  ASSERT_EQ(expected.size(), 3764u);
  for (int m = 0; m < 3764; ++m) ASSERT_NEAR(out[m], expected[m], 1e-13) << m;
}

TEST(ReadResampled, ShortInputIsPaddedToOneBlockAndCut) {
  const std::vector<double> v = noise(40, 4);
  soundtest::MemoryReader reader(44100, 1, v);
  Vec out;
  readResampled(reader, 11025.0, false, false, &out, nullptr);
  ASSERT_EQ(out.size(), 10);
  // 40 frames at 1/4 give 10 samples, fewer than the 11 of the delay, so the signal is padded with
  // zeros to a block. The oracle then yields 4096 samples, of which the first 10 count.
  std::vector<double> padded(v);
  padded.resize(16384, 0.0);
  const std::vector<double> expected = resampledInOneBlock(padded, 44100, 11025);
  for (int m = 0; m < 10; ++m) EXPECT_NEAR(out[m], expected[m], 1e-15) << m;
}

TEST(ReadResampled, ClipAndNormalize) {
  const struct {
    double peak;
    bool clip, normalize;
    double gain;  // expected factor on the samples, 0 for clamping
  } cases[] = {{1.5, true, false, 0.0}, {0.5, false, true, 2.0}, {1.0, true, true, 1.0},
               {1.5, true, true, 0.0},  {0.5, true, true, 2.0},  {1.5, false, false, 1.0}};
  for (const auto& c : cases) {
    // The noise stays within 0.25, below the smallest peak of 0.5, so v[10] decides the gain.
    // v[20] is negative so that a peak of 1.5 also puts -1.125 beyond the lower limit.
    std::vector<double> v = noise(1000, 5, 0.25);
    v[10] = c.peak;
    v[20] = -c.peak * 0.75;
    soundtest::MemoryReader reader(8000, 1, v);
    Vec out;
    readResampled(reader, 8000.0, c.clip, c.normalize, &out, nullptr);
    ASSERT_EQ(out.size(), 1000);
    for (int k = 0; k < 1000; ++k) {
      const double expected = c.gain == 0.0 ? std::max(-1.0, std::min(1.0, v[k])) : v[k] * c.gain;
      ASSERT_DOUBLE_EQ(out[k], expected) << c.peak << " " << c.clip << " " << c.normalize;
    }
  }
  // Silence has a peak of 0, for which 1 / peak is not finite; the output must stay zero.
  soundtest::MemoryReader silence(8000, 1, std::vector<double>(100, 0.0));
  Vec out;
  readResampled(silence, 8000.0, true, true, &out, nullptr);
  EXPECT_EQ(std::vector<double>(out.data(), out.data() + out.size()),
            std::vector<double>(100, 0.0));
}

TEST(ReadResampled, CancelAfterTheSecondBlockStopsReading) {
  soundtest::MemoryReader reader(44100, 2, noise(2 * 60000, 6));
  Sink sink;
  sink.refuseAt = 2;
  oscorcommon::ProgressCallback callback{record, &sink};
  oscorcommon::ProgressSegment segment{&callback, 0.0, 1.0, 1.0};
  Vec out;
  EXPECT_THROW(readResampled(reader, 11025.0, false, false, &out, &segment),
               oscorcommon::cancel_exception);
  EXPECT_EQ(sink.positions.size(), 2u);
  EXPECT_EQ(reader.reads, 2);
  EXPECT_EQ(reader.furthestFrame, 32768);
  EXPECT_EQ(out.size(), 15000);  // sized for the whole signal
}

TEST(ReadResampled, ASoundShorterThanItsHeaderEndsWithZeros) {
  soundtest::MemoryReader reader(44100, 1, noise(50000, 7));
  // Only 20000 of the 50000 frames can be delivered, but the output length still follows the
  // stated count: 50000 / 4 = 12500.
  reader.available = 20000;  // the rest is missing
  Vec out;
  readResampled(reader, 11025.0, false, false, &out, nullptr);
  ASSERT_EQ(out.size(), 12500);
  std::vector<double> present(reader.samples.begin(), reader.samples.begin() + 20000);
  present.resize(50000, 0.0);
  const std::vector<double> expected = resampledInOneBlock(present, 44100, 11025);
  for (int m = 0; m < 12500; ++m) ASSERT_NEAR(out[m], expected[m], 1e-13) << m;
  // Output m draws at most on input frames 4m - 40 to 4m + 40, so from m = 5010 on it sees only
  // zeros; 5100 leaves a margin.
  for (int m = 5100; m < 12500; ++m) ASSERT_EQ(out[m], 0.0) << m;
}

TEST(ReadResampled, RefusesInvalidRatesBeforeReading) {
  // A bad rate in the reader is a runtime_error, a bad target rate an invalid_argument; both are
  // raised before the first read.
  for (int rate : {0, -44100}) {
    soundtest::MemoryReader reader(rate, 1, std::vector<double>(100, 0.1));
    Vec out;
    EXPECT_THROW(readResampled(reader, 11025.0, false, false, &out, nullptr), std::runtime_error);
    EXPECT_EQ(reader.reads, 0);
  }
  for (double target : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
    soundtest::MemoryReader reader(44100, 1, std::vector<double>(100, 0.1));
    Vec out;
    EXPECT_THROW(readResampled(reader, target, false, false, &out, nullptr), std::invalid_argument);
    EXPECT_EQ(reader.reads, 0);
  }
  soundtest::MemoryReader reader(44100, 1, std::vector<double>(100, 0.1));
  Vec out;
  // 0.5 is finite and positive, so it passes the argument check and fails only later, as an
  // integer rate of zero.
  EXPECT_THROW(readResampled(reader, 0.5, false, false, &out, nullptr),
               kelvo::error);    // truncates to 0
  // 200000 channels times 16384 frames is 3276800000 samples, above the 32-bit int limit of
  // 2147483647.
  reader.channelCount = 200000;  // a block of that many channels does not fit the int range
  EXPECT_THROW(readResampled(reader, 11025.0, false, false, &out, nullptr), std::length_error);
  reader.channelCount = -1;  // as a reader that is not open reports
  EXPECT_THROW(readResampled(reader, 11025.0, false, false, &out, nullptr), std::runtime_error);
  EXPECT_EQ(reader.reads, 0);
}

}  // namespace
