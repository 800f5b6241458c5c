/*
 * Runs the onset stage on synthetic click tracks, silence and cut-down signals, and checks frame
 * counts, frame times, normalisation, progress and cancelling. Most checks go through one helper
 * that calls the full computation and returns its times, curve and frame rate together. The
 * expected numbers share one geometry: windows of 1023 samples, 64 apart, taken from overlapping
 * blocks. One test goes below the helper and rebuilds the raw flux block by block, to show that
 * joining the blocks changes no bit of the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "beat/onset_function.h"
#include "beat/tests/test_signals.h"
#include "kelvo/kelvo_error.h"

namespace {

using oscorbeat::SampleView;
using Vec = kelvo::KelvoVector<double>;

struct OnsetRun {
  Vec times;
  Vec onset;
  double rate = 0.0;
};

// Passes the signal as a pointer and a length, so the vector must outlive the call, and sets no
// callback on the progress segment. An error from the computation passes through to the caller,
// which the short-signal test relies on.
OnsetRun runOnset(const std::vector<double>& x, double rate = beattest::kRate) {
  OnsetRun r;
  oscorcommon::ProgressSegment progress;
  r.rate = oscorbeat::computeOnsetFunction(SampleView{x.data(), static_cast<int>(x.size())}, rate,
                                           r.times, r.onset, nullptr, progress);
  return r;
}

TEST(OnsetGeometry, ValuesAtTheAnalysisRate) {
  const oscorbeat::OnsetGeometry g = oscorbeat::onsetGeometry(11025.0);
  EXPECT_EQ(g.windowLength, 1023);
  EXPECT_EQ(g.fftSize, 1024);
  EXPECT_EQ(g.hop, 64);
  EXPECT_EQ(g.halfWindow, 511);
  // The block numbers depend on one another. A block holds (110250 - 1023) / 64 + 1 = 1707 frames,
  // and the advance of 84096 samples is 1314 frames, so the next block repeats 1707 - 1314 = 393
  // frames. Dropping exactly those makes its first kept frame number 1707, with no gap and no
  // repeat.
  const oscorbeat::FluxBlockGeometry b = oscorbeat::fluxBlockGeometry(11025.0f, 1023, 64);
  EXPECT_EQ(b.blockLength, 110250);
  EXPECT_EQ(b.warmUp, 25600);
  EXPECT_EQ(b.advance, 84096);
  EXPECT_EQ(b.skipFrames, 393);
  EXPECT_THROW(oscorbeat::onsetGeometry(0.0), kelvo::error);
  EXPECT_THROW(oscorbeat::onsetGeometry(std::nan("")), kelvo::error);
}

TEST(OnsetFunction, FrameCountsAndShortSignals) {
  std::vector<double> x = beattest::clickTrack(120.0, 11.0);
  {
    // Exactly one window long, so there is one frame, and its time is the window's middle sample,
    // 511.
    std::vector<double> one(x.begin(), x.begin() + 1023);
    one[300] = 0.5;
    const OnsetRun r = runOnset(one);
    ASSERT_EQ(r.onset.size(), 1);
    EXPECT_FLOAT_EQ(r.times[0], 511.0f / 11025.0f);
    EXPECT_DOUBLE_EQ(r.rate, 172.265625);
  }
  {
    // One sample past a full block starts a second one at 84096. Its 26155 samples give 393
    // frames, all of them dropped as warm-up, so the count stays at 1707.
    std::vector<double> blockPlusOne(x.begin(), x.begin() + 110251);
    const OnsetRun r = runOnset(blockPlusOne);
    EXPECT_EQ(r.onset.size(), 1707);
    EXPECT_EQ(r.times.size(), 1707);
  }
  // One sample short of a window leaves no frame at all. The catch compares the whole message,
  // including its trailing space and newline.
  std::vector<double> tooShort(1022, 0.1);
  try {
    runOnset(tooShort);
    FAIL() << "a signal shorter than one window must fail";
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(), "kelvo error: min/max_elem called for empty vector \n");
  }
}

TEST(OnsetFunction, FrameTimesContinueAcrossBlocks) {
  // Three blocks and a final piece.
  const std::vector<double> x = beattest::clickTrack(97.0, 30.0);
  const OnsetRun r = runOnset(x);
  const int expected = (static_cast<int>(x.size()) - 1023) / 64 + 1;
  ASSERT_EQ(r.onset.size(), expected);
  for (int k = 0; k < r.times.size(); ++k) {
    // The expected time is divided in single precision and only then widened, because the
    // comparison is exact and a division in double would give other bits.
    const float t = static_cast<float>(511 + 64 * k) / 11025.0f;
    ASSERT_EQ(r.times[k], static_cast<double>(t)) << "frame " << k;
  }
}

// The stage transforms the frames that neighbouring blocks share once; its raw flux keeps the
// bits of every block computed on its own (the warm-up frames of later blocks dropped).
TEST(OnsetFunction, FluxOfOverlappingBlocksKeepsTheBitsOfSeparateBlocks) {
  const std::vector<double> x = beattest::clickTrack(97.0, 25.0);
  const int n = static_cast<int>(x.size());
  Vec flux;
  Vec times;
  oscorcommon::ProgressSegment progress;
  oscorbeat::computeEnergyFlux(SampleView{x.data(), n}, 1023, 64, 1024, 11025.0f, flux, times,
                               nullptr, progress);
  std::vector<double> expected;
  // Later blocks start 84096 samples on and lose their first 393 frames; the first block keeps
  // everything. The loop ends with the first block that reaches the end of the signal.
  for (int start = 0;; start += 84096) {
    const int length = std::min(110251, n - start);
    // A new context for each block means that nothing can carry over from the block before.
    std::unique_ptr<oscorbeat::klvspecgram::Fklvenergyfftsub_context> context(
        oscorbeat::klvspecgram::makeEnergyFluxContext(1023, 64, 1024, 11025.0f, nullptr));
    kelvo::Slice<int> frames(0, 1, -1, true);
    Vec block;
    context->compute(SampleView{x.data() + start, length}, frames, block);
    for (int i = start > 0 ? 393 : 0; i < block.size(); ++i) expected.push_back(block[i]);
    if (n <= start + 110250) break;
  }
  ASSERT_EQ(flux.size(), static_cast<int>(expected.size()));
  for (int i = 0; i < flux.size(); ++i)
    ASSERT_EQ(flux[i], expected[static_cast<std::size_t>(i)]) << i;
}

// A curve without any variation must come out as exactly the floor value, not as NaN from scaling
// by a zero range.
TEST(OnsetFunction, SilenceGivesTheFloor) {
  const std::vector<double> x(50000, 0.0);
  const OnsetRun r = runOnset(x);
  ASSERT_GT(r.onset.size(), 0);
  for (int k = 0; k < r.onset.size(); ++k) ASSERT_EQ(r.onset[k], 0.0005);
}

TEST(OnsetFunction, NormalisedCurveHasItsMinimumAtTheFloor) {
  const OnsetRun r = runOnset(beattest::clickTrack(120.0, 12.0));
  const double smallest = *std::min_element(r.onset.data(), r.onset.data() + r.onset.size());
  EXPECT_EQ(smallest, 0.0005);
}

TEST(OnsetFunction, PeaksFollowEveryClickByAFixedLag) {
  const double bpm = 100.0;
  const double seconds = 26.0;  // three blocks: the joins must not move the peaks
  const OnsetRun r = runOnset(beattest::clickTrack(bpm, seconds, 0.5));
  std::vector<int> lags;
  // Clicks are 60 / 100 = 0.6 s apart, about 103 frames, so a search from 10 frames before to 40
  // after meets only one of them. Stopping 0.5 s before the end keeps those 40 frames inside the
  // curve.
  for (double t = 0.5 + 0.6; t < seconds - 0.5; t += 0.6) {
    // The frame whose centre, sample 511 + 64k, lies nearest to the click: 1.1 s is sample
    // 12127.5, which gives frame 182.
    const int clickFrame = static_cast<int>(std::lround((t * 11025.0 - 511.0) / 64.0));
    // The largest value from 10 frames before to 40 after the click.
    int best = clickFrame - 10;
    for (int k = clickFrame - 10; k <= clickFrame + 40; ++k) {
      if (r.onset[k] > r.onset[best]) best = k;
    }
    lags.push_back(best - clickFrame);
  }
  const int first = lags.front();
  EXPECT_GE(first, -2);
  EXPECT_LE(first, 12);
  // Clicks fall between frame centres, so rounding alone can shift a lag by one frame.
  for (int lag : lags) EXPECT_NEAR(lag, first, 1);
}

TEST(OnsetFunction, ProgressReachesTheEndAndCancelStops) {
  struct Sink {
    std::vector<double> positions;
    bool refuse = false;
  } sink;
  oscorcommon::ProgressCallback callback;
  callback.user = &sink;
  // The lambda captures nothing and reaches the sink through the user pointer. Returning false
  // asks the computation to stop.
  callback.callback = [](void* user, double position) {
    auto* s = static_cast<Sink*>(user);
    s->positions.push_back(position);
    return !s->refuse;
  };
  oscorcommon::ProgressSegment progress;
  progress.target = &callback;
  progress.offset = 0.1;
  progress.span = 0.5;
  const std::vector<double> x = beattest::clickTrack(120.0, 25.0);
  Vec times, onset;
  oscorbeat::computeOnsetFunction(SampleView{x.data(), static_cast<int>(x.size())}, 11025.0, times,
                                  onset, nullptr, progress);
  ASSERT_GE(sink.positions.size(), 2u);
  // A finished run must end at offset plus span, 0.1 + 0.5.
  EXPECT_NEAR(sink.positions.back(), 0.6, 1e-12);
  EXPECT_TRUE(std::is_sorted(sink.positions.begin(), sink.positions.end()));
  sink.refuse = true;
  sink.positions.clear();
  EXPECT_THROW(oscorbeat::computeOnsetFunction(SampleView{x.data(), static_cast<int>(x.size())},
                                               11025.0, times, onset, nullptr, progress),
               oscorcommon::cancel_exception);
  // The first refusal has to stop the work at once, with no further report.
  EXPECT_EQ(sink.positions.size(), 1u);
}

}  // namespace
