// The glottal closure instant: segment length, a residual minimum at a known offset, the band
// limits, and segments that the window or the residual do not cover.
#include "engine/analysis/glottal/estim_gci_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;
using Slice = kelvo::Container::VectorSlice<float>;

// A frame whose residual (spectrum over a flat envelope) is a negative pulse `offset` samples
// after the window centre, with the phases of a frame that starts at the window's first sample.
struct GciFrame {
  int fft;
  std::vector<float> amp, phase;
  GlottFloatVector logEnv, envPhase, window;
  double centre;

  GciFrame(int fftSize, int windowLength, double offset, bool hann = true)
      : fft(fftSize), centre((windowLength - 1) / 2.0) {
    const int bins = fft / 2 + 1;
    amp.assign(bins, 1.0f);
    phase.resize(bins);
    const double position = centre + offset;
    for (int k = 0; k < bins; ++k) {
      // A pulse at `position` of the residual; the detrending removes the half-window delay
      // again, so the frame's phase holds the pulse relative to the window centre.
      const double p = M_PI - 2.0 * M_PI * k * (position - centre) / fft;
      phase[k] = static_cast<float>(std::remainder(p, 2.0 * M_PI));
    }
    logEnv.resize(bins, 0.0f);
    envPhase.resize(bins, 0.0f);
    window.resize(windowLength);
    for (int n = 0; n < windowLength; ++n) {
      window[n] =
          hann ? static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * n / (windowLength - 1)))
               : 1.0f;
    }
  }
  Slice ampView() { return Slice(amp.data(), (int)amp.size(), 1, false, false); }
  Slice phaseView() { return Slice(phase.data(), (int)phase.size(), 1, false, false); }
};

TEST(EstimGCIData, SegmentLengthOfOneAndAThirdPeriods) {
  GciFrame f(4096, 2049, 0.0);
  EstimGCIData gci;
  gci.getGCIFromSpectrum(f.ampView(), f.phaseView(), f.logEnv, f.envPhase, f.centre, f.window,
                         44100.0f, 100.0f);
  EXPECT_EQ(gci.mSegment.size(), 586);
  EXPECT_EQ(gci.mPhase.size(), static_cast<int>(std::ceil(4096.0f / 44100.0f * 4000.0f)) + 1);
  EXPECT_EQ(gci.mSpectrum.size(), 2049);
}

TEST(EstimGCIData, FindsTheResidualMinimumAtItsOffset) {
  for (const int offset : {0, 17, -23}) {
    SCOPED_TRACE(offset);
    GciFrame f(2048, 1025, offset);
    EstimGCIData gci;
    const float result = gci.getGCIFromSpectrum(f.ampView(), f.phaseView(), f.logEnv, f.envPhase,
                                                f.centre, f.window, 16000.0f, 200.0f);
    EXPECT_FLOAT_EQ(result, offset / 16000.0f);
  }
}

// f0/2 above the band's top: the residual is zero and the first sample of the segment wins.
TEST(EstimGCIData, EmptyBandGivesTheSegmentStart) {
  GciFrame f(2048, 1025, 17.0);
  EstimGCIData gci;
  const float result = gci.getGCIFromSpectrum(f.ampView(), f.phaseView(), f.logEnv, f.envPhase,
                                              f.centre, f.window, 16000.0f, 8200.0f);
  const long long length = 2 * std::llround(1.33 * 0.5 * 16000.0 / 8200.0);
  const double start = std::floor(f.centre - length / 2) + 1;
  EXPECT_FLOAT_EQ(result, static_cast<float>((start - f.centre) / 16000.0));
  for (int i = 0; i < gci.mSegment.size(); ++i) EXPECT_EQ(gci.mSegment[i], 0.0f);
}

// A window shorter than the segment: the segment keeps only the samples the window holds, and
// the window's zero end values leave their samples undivided (no infinities).
TEST(EstimGCIData, SegmentIsClippedToTheWindowAndZeroWindowValuesDivideNothing) {
  GciFrame f(2048, 41, 5.0, false);
  f.window[0] = 0.0f;
  f.window[40] = 0.0f;
  EstimGCIData gci;
  const float result = gci.getGCIFromSpectrum(f.ampView(), f.phaseView(), f.logEnv, f.envPhase,
                                              f.centre, f.window, 16000.0f, 100.0f);
  EXPECT_EQ(gci.mSegment.size(), 41);
  for (int i = 0; i < gci.mSegment.size(); ++i) EXPECT_TRUE(std::isfinite(gci.mSegment[i])) << i;
  EXPECT_FLOAT_EQ(result, 5.0f / 16000.0f);
  // Without an f0 the segment spans the whole window.
  gci.getGCIFromSpectrum(f.ampView(), f.phaseView(), f.logEnv, f.envPhase, f.centre, f.window,
                         16000.0f, 0.0f);
  EXPECT_EQ(gci.mSegment.size(), 41);
  // A segment of no sample is an error.
  gci.mPeriods = 0.0f;
  EXPECT_THROW(gci.getGCIFromSpectrum(f.ampView(), f.phaseView(), f.logEnv, f.envPhase, f.centre,
                                      f.window, 16000.0f, 100.0f),
               kelvo::error);
}

}  // namespace
