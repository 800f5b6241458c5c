#include "beat/onset_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kelvo/kelvo_error.h"

namespace {

using oscorbeat::klvspecgram::Fklvenergyfftsub_context;
using oscorbeat::klvspecgram::Fklvenergyfftsub_context_impl;
using oscorbeat::klvspecgram::SampleView;

std::unique_ptr<Fklvenergyfftsub_context_impl<double>> makeContext(int L, int H, int N) {
  Fklvenergyfftsub_context* c =
      oscorbeat::klvspecgram::makeEnergyFluxContext(L, H, N, 11025.0f, nullptr);
  return std::unique_ptr<Fklvenergyfftsub_context_impl<double>>(
      static_cast<Fklvenergyfftsub_context_impl<double>*>(c));
}

TEST(EnergyFluxContext, WindowSumsToTwo) {
  auto c = makeContext(1023, 64, 1024);
  double sum = 0.0;
  for (int i = 0; i < 1023; ++i) sum += c->window[i];
  EXPECT_NEAR(sum, 2.0, 1e-6);
  EXPECT_EQ(c->spectrogram.nrows(), 0);
  EXPECT_EQ(c->power.size(), 513);
}

TEST(ReassignedSpectrogram, ImpulseGathersInTheNearestFrame) {
  auto c = makeContext(255, 16, 256);
  std::vector<double> x(2000, 0.0);
  const int at = 1000;
  x[at] = 1.0;
  kelvo::Slice<int> frames(0, 1, -1);
  oscorbeat::klvspecgram::reassignedPowerSpectrogram(*c, SampleView{x.data(), 2000}, frames);
  const int F = c->spectrogram.nrows();
  EXPECT_EQ(F, (2000 - 1 - 254) / 16 + 1);
  EXPECT_EQ(frames.cstart(), 127);
  EXPECT_EQ(frames.offset(), 16);
  std::vector<double> perFrame(static_cast<std::size_t>(F), 0.0);
  for (int b = 0; b < c->spectrogram.ncols(); ++b) {
    for (int i = 0; i < F; ++i) perFrame[static_cast<std::size_t>(i)] += c->spectrogram(i, b);
  }
  const int nearest = static_cast<int>(std::lround((at - 127) / 16.0));
  double total = 0.0;
  for (double v : perFrame) total += v;
  ASSERT_GT(total, 0.0);
  const double around = perFrame[static_cast<std::size_t>(nearest)] +
                        perFrame[static_cast<std::size_t>(nearest - 1)] +
                        perFrame[static_cast<std::size_t>(nearest + 1)];
  EXPECT_GT(perFrame[static_cast<std::size_t>(nearest)] / total, 0.5);
  EXPECT_GT(around / total, 0.95);
}

TEST(ReassignedSpectrogram, SinusoidGathersInItsBin) {
  auto c = makeContext(255, 16, 256);
  std::vector<double> x(1500);
  const double bin = 20.3;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2.0 * M_PI * bin * i / 256.0);
  kelvo::Slice<int> frames(0, 1, -1);
  oscorbeat::klvspecgram::reassignedPowerSpectrogram(*c, SampleView{x.data(), 1500}, frames);
  const int i = c->spectrogram.nrows() / 2;
  double total = 0.0;
  for (int b = 0; b < 129; ++b) total += c->spectrogram(i, b);
  EXPECT_GT(c->spectrogram(i, 20) / total, 0.9);
  for (int b = 0; b < c->spectrogram.nrows(); ++b) EXPECT_EQ(c->spectrogram(b, 128), 0.0);
}

TEST(EnergyFluxCompute, SilenceAndShortBlocks) {
  auto c = makeContext(255, 16, 256);
  kelvo::Slice<int> frames(0, 1, -1);
  kelvo::KelvoVector<double> onset;
  std::vector<double> silence(1000, 0.0);
  EXPECT_EQ(c->compute(SampleView{silence.data(), 1000}, frames, onset), 0);
  ASSERT_EQ(onset.size(), (1000 - 255) / 16 + 1);
  for (int i = 0; i < onset.size(); ++i) EXPECT_EQ(onset[i], 0.0);
  EXPECT_THROW(c->compute(SampleView{silence.data(), 254}, frames, onset), kelvo::error);
  auto zeroHop = makeContext(255, 0, 256);
  try {
    zeroHop->compute(SampleView{silence.data(), 1000}, frames, onset);
    FAIL();
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(),
                 "kelvo error: Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  }
}

TEST(EnergyFluxCompute, SteadyToneDecaysAndAttackRises) {
  auto c = makeContext(255, 16, 256);
  std::vector<double> x(8000, 0.0);
  for (std::size_t i = 4000; i < x.size(); ++i) x[i] = 0.5 * std::sin(0.3 * i);
  for (std::size_t i = 0; i < 4000; ++i) x[i] = 0.5 * std::sin(0.3 * i) * 0.01;
  kelvo::Slice<int> frames(0, 1, -1);
  kelvo::KelvoVector<double> onset;
  EXPECT_EQ(c->compute(SampleView{x.data(), 8000}, frames, onset), 1);
  const int attack = (4000 - 127) / 16;
  double beforeMax = 0.0;
  for (int i = attack - 100; i < attack - 20; ++i) beforeMax = std::max(beforeMax, onset[i]);
  double atMax = 0.0;
  for (int i = attack - 5; i < attack + 20; ++i) atMax = std::max(atMax, onset[i]);
  EXPECT_GT(atMax, 20.0 * beforeMax);
  for (int i = 0; i < onset.size(); ++i) EXPECT_GE(onset[i], 0.0);
}

}  // namespace
