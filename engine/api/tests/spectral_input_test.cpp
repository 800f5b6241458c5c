// Spectral frames a host hands to a synthesis handle: the frames are copied into the engine and
// resynthesised, and the handle's frame-call state is back to "no call" after every call.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/setup/synthesis_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/stream_spectral.h"
#include "engine/api/tests/api_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/graph/data_frame_ana.h"

namespace {

using namespace trv_2_99_115;

long double spectralDft(const std::vector<float>& x, double f, double rate) {
  long double re = 0.0L;
  long double im = 0.0L;
  const long double w = 2.0L * 3.14159265358979323846L * f / rate;
  for (std::size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(w * static_cast<long double>(i));
    im -= x[i] * std::sin(w * static_cast<long double>(i));
  }
  return std::sqrt(re * re + im * im);
}

AnaSyntCommonParams spectralCommon(bool syntr) {
  AnaSyntCommonParams c{};
  c.windowType = 2;
  c.windowSize = 1024;
  c.oversamplingSteps = 0;
  c.inputRate = 44100;
  c.channels = 1;
  c.transpositionMode = 3;
  c.synthesisRemix = syntr;
  return c;
}

// One frame of a stationary 440 Hz partial (amplitude, frequency and phase per bin) whose phase
// has advanced over k steps of `hop` samples.
std::unique_ptr<DataFrameAna> spectralPartialFrame(int fft, int k, int hop) {
  const int bins = fft / 2 + 1;
  auto f = std::make_unique<DataFrameAna>(2 * bins, eAMPFREQPHASE_REP);
  f->mCode = eAMPFREQPHASE_REP;
  f->fhead.sampleRate = 44100.0;
  f->fhead.frameStep = f->fhead.inframeStep = hop;
  f->fhead.extInfo.windowSize = 1024;
  f->fhead.frameSize = 1024;
  // The segment the frame closes, as an analysis leaves it: unit stretch and transposition.
  f->fhead.inSegEndTime = static_cast<double>(k) * hop / 44100.0;
  f->fhead.origTimes.resize(2);
  f->fhead.origTimes[0] = static_cast<double>(k > 0 ? k - 1 : 0) * hop / 44100.0;
  f->fhead.origTimes[1] = f->fhead.inSegEndTime;
  f->fhead.pc_stretch_factors.resize(1);
  f->fhead.pc_stretch_factors[0] = 1.0;
  f->fhead.transp_factors.resize(2);
  f->fhead.transp_factors[0] = f->fhead.transp_factors[1] = 1.0;
  f->mFre.resize(bins);
  const double phase = 2.0 * M_PI * 440.0 * hop * k / 44100.0;
  for (int b = 0; b < bins; ++b) {
    f->mFre[b] = static_cast<float>(b * 44100.0 / fft);
    f->mAmp[b] = 0.0f;
    f->mPha[b] = 0.0f;
  }
  const int peak = static_cast<int>(std::lround(440.0 * fft / 44100.0));
  for (int b = peak - 1; b <= peak + 1; ++b) {
    f->mFre[b] = 440.0f;
    f->mAmp[b] = b == peak ? 200.0f : 100.0f;
    f->mPha[b] = static_cast<float>(std::remainder(phase + (b - peak) * M_PI, 2.0 * M_PI));
  }
  return f;
}

TEST(SpectralInput, HostFramesAreResynthesisedAtTheirFrequency) {
  api_test::loadMessages();
  for (bool single : {true, false}) {
    SCOPED_TRACE(single ? "processSpectralInput" : "processSpectralFrame");
    // Without -syntr: the synthesis-side peak processing it asks for waits for its subsystem.
    TRV_handleS* h = initSynthesis(spectralCommon(false), nullptr, nullptr, 0.0);
    setquiet(0);
    ASSERT_NE(h, nullptr) << errorMessageText();
    const int fft = getFFTSize(h, 0);
    ASSERT_GE(fft, 1024);
    P_handle& e = *h->mMainHandle;
    std::vector<float> out;
    float chunk[4096];
    const int hop = 256;
    for (int k = 0; k < 120; ++k) {
      auto f = spectralPartialFrame(fft, k, hop);
      const DataFrame* frames[1] = {f.get()};
      const int level = single ? processSpectralInput(h, frames, 1)
                               : processSpectralFrame(h, frames, static_cast<double>(hop));
      ASSERT_GE(level, 0) << errorMessageText();
      EXPECT_EQ(e.memFrameStep, -1.0);
      EXPECT_FALSE(e.spectralInputActive);
      ASSERT_EQ(e.inputFrameTable[0].size(), 1u);
      EXPECT_EQ(e.inputFrameTable[0][0], nullptr);  // copied, the host may drop its frame
      for (;;) {
        const int n = getOutput(h, chunk, 4096);
        if (n <= 0) break;
        out.insert(out.end(), chunk, chunk + n);
      }
    }
    deinit(h);
    ASSERT_GT(out.size(), 16384u);
    const std::vector<float> middle(out.begin() + 4096, out.begin() + 4096 + 8192);
    const long double at = spectralDft(middle, 440.0, 44100.0);
    EXPECT_GT(at, 0.0L);
    for (double other : {220.0, 660.0, 880.0, 1500.0}) {
      EXPECT_LT(spectralDft(middle, other, 44100.0), at * 0.05L) << other;
    }
  }
}

TEST(SpectralInput, RefusedCallsSayWhy) {
  const DataFrame* none[1] = {nullptr};
  EXPECT_EQ(processSpectralInput(nullptr, none, 1), -1);
  EXPECT_NE(errorMessageText().find("null"), std::string::npos);
  api_test::loadMessages();
  TRV_handleS* h = initSynthesis(spectralCommon(false), nullptr, nullptr, 0.0);
  setquiet(0);
  ASSERT_NE(h, nullptr) << errorMessageText();
  EXPECT_EQ(processSpectralFrame(h, none, -1, 256.0), -1);
  EXPECT_NE(errorMessageText().find("negative"), std::string::npos);
  EXPECT_EQ(processSpectralInput(h, nullptr, 2), -1);
  // No frame at all: nothing runs, the level is reported.
  EXPECT_EQ(processSpectralInput(h, nullptr, 0), 0);
  EXPECT_EQ(processSpectralFrame(h, none, 256.0), 0);
  deinit(h);
}

}  // namespace

#include "engine/graph/module.h"
#include "engine/graph/patch.h"
#include "engine/io/output_items.h"

namespace {

using namespace trv_2_99_115;

// A multi-analysis handle made by hand: a front engine that turns samples into FFT frames and
// one engine that reads them (-memfullfft) and resynthesises them.
TEST(MultiAnalysisHandOver, FramesOfTheFrontEngineReachTheAnalysisEngine) {
  api_test::loadMessages();
  const api_test::Words front{"trv",    "-nmt",  "-numC", "1",  "-R44100", "-M1024",
                              "-N1024", "-Imem", "-Araw", "28", "-quiet",  "--"};
  const api_test::Words reader{"trv",    "-nmt",        "-numC", "1",  "-R44100", "-M1024",
                               "-N1024", "-memfullfft", "-A",    "-Z", "-quiet",  "--"};
  P_handle* f = api_test::startEngine(front);
  P_handle* a = api_test::startEngine(reader);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(a, nullptr);
  TRV_handleS* h = new TRV_handleS(f, 64);
  h->mHandles.push_back({a, 1});

  // An item that holds no frame gives its channel nothing for that step; it is recycled.
  f->outItems.push_back(new F0InfoTagged);
  EXPECT_GE(processMultiZuzorors(h), 0);
  EXPECT_EQ(f->outItems.size(), 0);
  EXPECT_EQ(a->inputFrameTable[0].size(), 1u);
  EXPECT_EQ(a->inputFrameTable[0][0], nullptr);

  // A frame item reaches the engine's frame input, which copies it into its output frame.
  auto* item = new FftFrameTagged(1026);
  item->frame.fhead.frameStep = 123.0;
  item->frame.fhead.inSegEndTime = 0.5;
  item->frame.fhead.extInfo.windowSize = 1024;
  item->frame.fhead.frameSize = 1024;
  f->outItems.push_back(item);
  EXPECT_GE(processMultiZuzorors(h), 0);
  EXPECT_EQ(f->outItems.size(), 0);
  EXPECT_EQ(a->inputFrameTable[0][0], nullptr);  // taken by the input
  const Module& input = *a->patches.at(0)->mModules.front();
  EXPECT_EQ(input.mOutput->fhead.frameStep, 123.0);
  EXPECT_EQ(input.mOutput->fhead.inSegEndTime, 0.5);
  // Fewer items than channels: nothing is handed over.
  TRV_handleS* two = new TRV_handleS(api_test::startEngine(api_test::passThroughWords(2)), 64);
  two->mMainHandle->outItems.push_back(new FftFrameTagged(16));
  EXPECT_GE(processMultiZuzorors(two), 0);
  EXPECT_EQ(two->mMainHandle->outItems.size(), 1);
  deinit(two);
  deinit(h);
}

}  // namespace
