// The analysis signal as a stream: the stages that read it as it arrives give the bits and the
// progress reports of the same stages run on the whole signal, while only a bounded part of the
// signal is held.
#include "beat/signal_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "beat/meter_features.h"
#include "beat/onset_function.h"
#include "beat/tests/test_signals.h"
#include "common/progress.h"
#include "common/tests/progress_sink.h"

namespace {

using Vec = kelvo::KelvoVector<double>;

// Feeds `x` to a rolling signal in runs of irregular lengths, after `leadIn` zeros; returns the
// largest number of samples the signal held at once.
long long feedInRuns(const std::vector<double>& x, int leadIn, oscorbeat::RollingSignal& signal) {
  signal.appendZeros(static_cast<std::size_t>(leadIn));
  std::size_t pos = 0;
  int run = 0;
  long long held = 0;
  while (pos < x.size()) {
    const std::size_t n = std::min<std::size_t>(x.size() - pos, 1000 + 3777 * (run++ % 5));
    double* room = signal.room(n);
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(pos),
              x.begin() + static_cast<std::ptrdiff_t>(pos + n), room);
    signal.commit(n);
    pos += n;
    // The oldest sample still readable bounds what is held.
    long long first = signal.end();
    while (first > 0) {
      try {
        signal.at(first - 1);
      } catch (const std::logic_error&) {
        break;
      }
      --first;
    }
    held = std::max(held, signal.end() - first);
  }
  signal.finish();
  return held;
}

bool sameBits(const double* a, const double* b, int n) {
  return std::memcmp(a, b, sizeof(double) * static_cast<std::size_t>(n)) == 0;
}

TEST(SignalStream, StagesReadingAStreamGiveTheBitsAndReportsOfTheWholeSignal) {
  std::vector<double> x = beattest::clickTrack(128.0, 40.0);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] += 0.05 * std::sin(0.07 * i);
  const int leadIn = 1103;
  std::vector<double> whole(static_cast<std::size_t>(leadIn), 0.0);
  whole.insert(whole.end(), x.begin(), x.end());
  const int n = static_cast<int>(whole.size());

  // The whole signal at once.
  common_test::Sink wholeSink;
  oscorcommon::ProgressCallback wholeCallback{common_test::record, &wholeSink};
  oscorcommon::ProgressSegment wholeSegment;
  wholeSegment.target = &wholeCallback;
  wholeSegment.span = 0.5;
  Vec expectedFlux;
  Vec expectedTimes;
  oscorbeat::computeEnergyFlux(oscorbeat::SampleView{whole.data(), n}, 1023, 64, 1024, 11025.0f,
                               expectedFlux, expectedTimes, nullptr, wholeSegment);
  oscorbeat::ChromagramFrames expectedChroma(11025.0, nullptr);
  oscorbeat::BandEnergyFrames expectedBands(11025.0, nullptr);
  oscorbeat::consumeWhole(whole.data(), n, expectedChroma);
  oscorbeat::consumeWhole(whole.data(), n, expectedBands);

  // The same signal arriving in runs.
  Vec flux;
  Vec times;
  oscorbeat::EnergyFluxStream stream(1023, 64, 1024, 11025.0f, n, flux, times, nullptr, nullptr);
  oscorbeat::MeterSignalFrames frames(11025.0, nullptr);
  oscorbeat::RollingSignal signal({&stream, &frames.chroma, &frames.bands});
  const long long held = feedInRuns(x, leadIn, signal);
  EXPECT_EQ(signal.end(), n);
  // A flux block and a run in flight, not the signal.
  EXPECT_LT(held, 2 * 110251);
  EXPECT_LT(held, n / 2);

  ASSERT_EQ(flux.size(), expectedFlux.size());
  EXPECT_TRUE(sameBits(flux.data(), expectedFlux.data(), flux.size()));
  ASSERT_EQ(times.size(), expectedTimes.size());
  EXPECT_TRUE(sameBits(times.data(), expectedTimes.data(), times.size()));
  ASSERT_EQ(frames.chroma.chromagram.size(), expectedChroma.chromagram.size());
  EXPECT_GT(frames.chroma.chromagram.ncols(), 1000);
  EXPECT_TRUE(sameBits(frames.chroma.chromagram.data(), expectedChroma.chromagram.data(),
                       frames.chroma.chromagram.size()));
  EXPECT_EQ(frames.chroma.grid.count, expectedChroma.grid.count);
  ASSERT_EQ(frames.bands.bandEnergies.size(), expectedBands.bandEnergies.size());
  EXPECT_TRUE(sameBits(frames.bands.bandEnergies.data(), expectedBands.bandEnergies.data(),
                       frames.bands.bandEnergies.size()));

  // The flux's reports, made afterwards, are those of the whole-signal run.
  common_test::Sink replaySink;
  oscorcommon::ProgressCallback replayCallback{common_test::record, &replaySink};
  oscorcommon::ProgressSegment replaySegment;
  replaySegment.target = &replayCallback;
  replaySegment.span = 0.5;
  stream.replayProgress(replaySegment, n);
  EXPECT_EQ(replaySink.positions, wholeSink.positions);
  EXPECT_EQ(wholeSink.positions.size(), 5u);
}

}  // namespace
