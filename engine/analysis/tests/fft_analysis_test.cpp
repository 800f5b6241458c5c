// The Fft analysis method behind its host module, fed by the FFT pre-processing module: set-up
// (FFT size, data type, refused options), connection (request bits, window data, restart
// table), the frame pipeline in direct and queued mode (the transient decision holding frames
// for its look-ahead), the end of data, reset, two channels in step, the envelope input of
// transposed frames and the absence of allocation once the pipeline is full.
#include "engine/analysis/fft_analysis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/analysis/tests/allocation_counter.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/analysis/true_env_estimator.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/fft_frame.h"

namespace {

using namespace trv_2_99_115;
using fft_test::fillFrame;
using fft_test::sine;

constexpr double kRate = 44100.0;

// One channel's chain: input frame -> pre-processing module -> FFT analysis module.
struct Chain {
  std::unique_ptr<DataFrame> input;
  std::unique_ptr<Module> pre;
  std::unique_ptr<Module> host;
  Fft& fft() const {
    return *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host.get())->method);
  }
  AnaFrame& out() const { return *static_cast<AnaFrame*>(host->mOutput); }
};

// What one delivered frame shows.
struct Delivered {
  double time;
  std::vector<float> data;
  std::vector<float> freq;
  bool operator==(const Delivered& o) const {
    return time == o.time && data == o.data && freq == o.freq;
  }
};

class FftAnalysis : public ::testing::Test {
 protected:
  void SetUp() override { fft_test::loadFftTestMessages(); }

  // A handle for `channels` channels with windows of W samples and FFT size N; `configure`
  // sets the options before the chains are built.
  P_handle& makeHandle(int W, int N, int channels = 1) {
    handle_ = fft_test::makeHandle(W, kRate, channels);
    handle_->analysis[0].fftSizeArg = N;
    W_ = W;
    return *handle_;
  }
  void build() {
    chains_.clear();
    for (int ch = 0; ch < handle_->numChannels; ++ch) {
      Chain c;
      c.input = std::make_unique<DataFrame>(W_, 0x1000, true);
      c.input->fhead.sampleRate = kRate;
      c.pre.reset(new_fft_preprocessor(handle_.get(), ch, 0, &handle_->analysis[0], false));
      c.host.reset(new_fft(&handle_->analysis[0], handle_.get(), ch, 0));
      c.pre->connect(c.input.get());
      c.host->connect(c.pre->mOutput);
      chains_.push_back(std::move(c));
    }
  }
  // One pass over all channels with frame `index` of x (hop samples apart); restart calls
  // follow for the channels that asked for them. Returns the host results of each channel.
  std::vector<int> pass(int index, double hop, const std::function<double(double)>& x,
                        bool eof = false) {
    std::vector<int> results;
    for (Chain& c : chains_) {
      fillFrame(*c.input, W_, kRate, hop, static_cast<long>(index * hop), x);
      c.input->fhead.eof = eof;
      const int pre = c.pre->run(true);
      EXPECT_EQ(pre, eof ? -1 : 0);
      results.push_back(c.host->run(true));
    }
    for (std::size_t ch = 0; ch < chains_.size(); ++ch) {
      if (results[ch] == 4 || results[ch] == 2) results[ch] = chains_[ch].host->run(false);
    }
    return results;
  }
  // The end of data into channel 0 of a one-channel chain; every frame delivered from then on
  // is handed to `seen` until the end is reported.
  void flush(int index, double hop, const std::function<double(double)>& x,
             const std::function<void(const AnaFrame&)>& seen) {
    Chain& c = chains_[0];
    fillFrame(*c.input, W_, kRate, hop, static_cast<long>(index * hop), x);
    c.input->fhead.eof = true;
    EXPECT_EQ(c.pre->run(true), -1);
    int r = c.host->run(true);
    while (r != -1) {
      ASSERT_TRUE(r == 0 || r == 2) << r;  // a frame, with more pending (2) or not (0)
      seen(c.out());
      r = c.host->run(false);
    }
  }
  static Delivered delivered(const Chain& c) {
    const AnaFrame& f = c.out();
    return {f.fhead.inSegEndTime, std::vector<float>(f.mBD.data(), f.mBD.data() + f.mBD.size()),
            std::vector<float>(f.mFre.data(), f.mFre.data() + f.mFre.size())};
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<P_handle> handle_;
  std::vector<Chain> chains_;
  int W_ = 0;
};

TEST_F(FftAnalysis, FactoryBuildsTheHostAndRaisesTheFftSize) {
  makeHandle(512, 1000);
  capture_.take();
  std::unique_ptr<Module> host(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
  auto* z = static_cast<Module_Zuzororur*>(host.get());
  EXPECT_EQ(host->mKind, 256);
  EXPECT_STREQ(host->mName, "FFT analysis module");
  EXPECT_STREQ(z->runName, "run_fft");
  const Fft& fft = *static_cast<Fft*>(z->method);
  EXPECT_EQ(fft.mFftSize, 1024);
  EXPECT_EQ(capture_.take(), "<notpower 1000 1024>");
  EXPECT_EQ(fft.dataCode, Fft::kComplex);
  EXPECT_NE(fft.mPeakProc, nullptr);
  EXPECT_EQ(fft.mEnvProc, nullptr);
}

TEST_F(FftAnalysis, DataTypeFollowsTheSettings) {
  struct Case {
    const char* what;
    std::function<void(P_handle&)> set;
    int type;
  };
  const std::vector<Case> cases = {
      {"nothing", [](P_handle&) {}, Fft::kComplex},
      {"-syntr", [](P_handle& h) { h.analysis[0].synthesisOfTransients = true; },
       Fft::kLinAmpPhase},
      {"-P", [](P_handle& h) { h.reader.mlPreserveTransients[0] = true; }, Fft::kLinAmpFreqPhase},
      {"-OT", [](P_handle& h) { h.reader.transientOutputFormat = 1; }, Fft::kLinAmpFreqPhase},
      // The voiced/unvoiced frequency needs classified peaks: amplitudes and peak lists.
      {"-OV", [](P_handle& h) { h.reader.vufDataOutput = true; }, Fft::kLinAmpFreqPhase},
      {"-transmo 2",
       [](P_handle& h) {
         h.reader.transpositionGiven = true;
         h.reader.mTransposeMode = 2;
       },
       Fft::kLinAmpFreqPhase},
      {"-OG", [](P_handle& h) { h.reader.dataCode = 0x400; }, Fft::kLinAmpFreq},
  };
  for (const Case& c : cases) {
    makeHandle(512, 1024);
    c.set(*handle_);
    std::unique_ptr<Module> host(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
    EXPECT_EQ(static_cast<Fft*>(static_cast<Module_Zuzororur*>(host.get())->method)->dataCode,
              c.type)
        << c.what;
  }
  EXPECT_STREQ(getAnalDataTypeName(0x900), "zuzoror-fft:unknown");
  EXPECT_STREQ(getAnalDataTypeName(0x10800), "zuzoror-fft:linampfreqps");
}

TEST_F(FftAnalysis, GlottalSourceOptionsBuildTheirAnalysis) {
  // -envrd on a true-envelope analysis estimates Rd; -envrdnew alone sets a glottal target.
  makeHandle(512, 1024);
  handle_->reader.analysisType = 267;
  handle_->reader.trueEnvelope = true;
  handle_->reader.envelope[0].rd = "-1";
  {
    std::unique_ptr<Module> host(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
    const Fft& fft = *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host.get())->method);
    ASSERT_NE(fft.mEnvProc, nullptr);
    EXPECT_TRUE(Fft::useRdEstimation(fft.mEnvProc));
    EXPECT_FALSE(fft.mEnvProc->mGlottTransSet);
  }
  makeHandle(512, 1024);
  handle_->reader.envelope[0].rdNew = "0.5";
  {
    std::unique_ptr<Module> host(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
    const Fft& fft = *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host.get())->method);
    ASSERT_NE(fft.mEnvProc, nullptr);
    EXPECT_FALSE(Fft::useRdEstimation(fft.mEnvProc));
    EXPECT_TRUE(fft.mEnvProc->mGlottTransSet);
  }
  // The channel list of the inter-channel synchronisation must name existing channels.
  makeHandle(512, 1024, 4);
  handle_->reader.icps = 1200.0;
  handle_->synthesis.icpsChannels = {0, 4};
  try {
    new_fft(&handle_->analysis[0], handle_.get(), 0, 0);
    ADD_FAILURE();
  } catch (const ParameterError& e) {
    EXPECT_NE(std::string(e.what()).find("<range 1 4 -icps channel list 5>"), std::string::npos);
  }
  handle_->synthesis.icpsChannels.clear();
  std::unique_ptr<Module> host(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
  const Fft& fft = *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host.get())->method);
  ASSERT_EQ(fft.mIcpsChannels.size(), 4);
  EXPECT_EQ(fft.mIcpsChannels[3], 3);
}

// Direct mode: every input frame gives its analysis frame in the same call (result 0), then
// the end of data, after which every call reports the end.
TEST_F(FftAnalysis, DirectModeDeliversEachFrameThenTheEnd) {
  makeHandle(1024, 1024);
  handle_->reader.dataCode = 0x200;
  build();
  EXPECT_FALSE(chains_[0].fft().mUseFrameQueue);
  // The windowed signal too, for the low-pitch window check.
  EXPECT_EQ(handle_->analysisShared.preFftRequest[0] & 0x1f,
            ePreFftSignal | ePreFftAmp | ePreFftPhase);
  const auto x = sine(1000.0, kRate);
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(pass(i, 128.0, x), std::vector<int>{0});
    EXPECT_EQ(chains_[0].out().fhead.inSegEndTime, i * 128.0 / kRate);
    EXPECT_FALSE(chains_[0].out().mZeroFrame);
    EXPECT_NEAR(chains_[0].out().mAmp[23], chains_[0].out().mAmp[23], 0.0);
  }
  EXPECT_EQ(pass(12, 128.0, x, true), std::vector<int>{-1});
  EXPECT_TRUE(chains_[0].out().fhead.eof);
  EXPECT_EQ(chains_[0].host->run(false), -1);
  EXPECT_EQ(chains_[0].fft().mFrameQueue.size(), 0);
}

// Queued mode (transient output requested): the transient decision holds each frame until its
// look-ahead (one activity span) has been analysed, so the first calls deliver nothing and
// every later call delivers the oldest waiting frame; the end of data flushes the frames still
// held, in order, then the end comes; the frequencies are those of the pre-processing.
TEST_F(FftAnalysis, QueuedModeDeliversEachFrameThroughThePasses) {
  for (const bool preserve : {false, true}) {
    makeHandle(1024, 1024);
    if (preserve) {
      handle_->reader.mlPreserveTransients[0] = true;  // -P: preservation, as stretching asks
    } else {
      handle_->reader.transientOutputFormat = 1;  // -OT: detection for the transient output
    }
    build();
    Fft& fft = chains_[0].fft();
    EXPECT_TRUE(fft.mUseFrameQueue);
    EXPECT_EQ(fft.mPreserveTrans, preserve);
    EXPECT_EQ(fft.dataCode, Fft::kLinAmpFreqPhase);
    EXPECT_EQ(handle_->analysisShared.preFftRequest[0] & 0x7f, ePreFftSignal | ePreFftAmp |
                                                                   ePreFftPhase | ePreFftFreq |
                                                                   ePreFftTReass | ePreFftTReassD);
    EXPECT_EQ(chains_[0].out().fhead.extInfo.mInfo, 1);
    const auto x = sine(1000.0, kRate);
    std::vector<double> times;
    auto check = [&](const AnaFrame& f) {
      times.push_back(f.fhead.inSegEndTime);
      if (times.size() >= 2) {
        EXPECT_NEAR(f.mFre[23], 1000.0, 0.1);
      }
      EXPECT_EQ(f.mvMaxPos.size() + 1, f.mvMinPos.size());
      EXPECT_EQ(f.mvTReass.size(), 513);
      // The summary of a frame the transient queue finalised.
      EXPECT_EQ(f.fhead.extInfo.mInfo, 1);
    };
    // A sine a window and a quarter long holds each frame for two hops: the look-ahead of one
    // activity span (about a quarter window) must have been analysed.
    for (int i = 0; i < 12; ++i) {
      const std::vector<int> r = pass(i, 128.0, x);
      ASSERT_EQ(r, std::vector<int>{i < 2 ? 1 : 0}) << i;
      if (r[0] == 0) check(chains_[0].out());
      EXPECT_LE(fft.mFrameQueue.size(), 5);
    }
    flush(12, 128.0, x, check);
    ASSERT_EQ(times.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(times[static_cast<std::size_t>(i)], i * 128.0 / kRate);
    EXPECT_TRUE(chains_[0].out().fhead.eof);
    EXPECT_EQ(pass(13, 128.0, x, true), std::vector<int>{-1});
  }
}

TEST_F(FftAnalysis, RunAfterResetIsIdenticalToTheFirst) {
  for (int queued = 0; queued < 2; ++queued) {
    makeHandle(512, 1024);
    handle_->reader.dataCode = 0x800;
    if (queued != 0) handle_->reader.transientOutputFormat = 1;
    build();
    const auto x = [](double n) { return std::sin(0.05 * n) + 0.3 * std::sin(0.71 * n + 0.2); };
    std::vector<std::vector<Delivered>> runs(2);
    for (int run = 0; run < 2; ++run) {
      for (int i = 0; i < 10; ++i) {
        const int r = pass(i, 100.0, x)[0];
        // Queued, the transient decision holds the first frames for its look-ahead.
        ASSERT_TRUE(r == 0 || (queued != 0 && r == 1)) << i << " " << r;
        if (r == 0) runs[run].push_back(delivered(chains_[0]));
      }
      flush(10, 100.0, x, [&](const AnaFrame&) { runs[run].push_back(delivered(chains_[0])); });
      ASSERT_EQ(runs[run].size(), 10u);
      chains_[0].pre->reset();
      chains_[0].host->reset();
    }
    EXPECT_TRUE(runs[0] == runs[1]) << "queued " << queued;
  }
}

// Two channels with transient detection take the channel-synchronised branch: each call with
// input returns the restart code, and the restart calls deliver the frames of the pass (once
// the transient look-ahead is there), in step across the channels; the end flushes the rest.
// Besides the two hops of the decision's look-ahead, the channels hold each frame until the
// frames that may hold a copy of its hit in the other channel, 3.5 ms and a hop either side
// later, are decided: floor((0.0035 x 44100 + 2 x 128) / 128) + 1 = 4 hops more.
TEST_F(FftAnalysis, TwoChannelsStayInStep) {
  makeHandle(1024, 1024, 2);
  handle_->reader.transientOutputFormat = 1;
  build();
  const auto x = sine(1000.0, kRate);
  constexpr int kHeld = 2 + 4;
  int next = 0;  // the index of the next frame to come out
  for (int i = 0; i < 10; ++i) {
    std::vector<int> first;
    for (Chain& c : chains_) {
      fillFrame(*c.input, W_, kRate, 128.0, i * 128, x);
      ASSERT_EQ(c.pre->run(true), 0);
      first.push_back(c.host->run(true));
    }
    EXPECT_EQ(first, (std::vector<int>{4, 4})) << i;
    std::vector<int> second;
    for (Chain& c : chains_) second.push_back(c.host->run(false));
    ASSERT_EQ(second[0], second[1]) << i;
    ASSERT_EQ(second[0], i < kHeld ? 1 : 0) << i;
    if (second[0] != 0) continue;
    EXPECT_EQ(chains_[0].out().fhead.inSegEndTime, next * 128.0 / kRate);
    EXPECT_EQ(chains_[1].out().fhead.inSegEndTime, next * 128.0 / kRate);
    EXPECT_TRUE(delivered(chains_[0]) == delivered(chains_[1]));
    ++next;
  }
  EXPECT_EQ(handle_->analysisByChannel[0][1], chains_[1].host.get());
  std::vector<int> r = pass(10, 128.0, x, true);
  while (r[0] != -1) {
    ASSERT_EQ(r[0], r[1]);
    EXPECT_EQ(chains_[0].out().fhead.inSegEndTime, next * 128.0 / kRate);
    EXPECT_TRUE(delivered(chains_[0]) == delivered(chains_[1]));
    ++next;
    r = {chains_[0].host->run(false), chains_[1].host->run(false)};
  }
  EXPECT_EQ(r, (std::vector<int>{-1, -1}));
  EXPECT_EQ(next, 10);
}

// Once the pipeline is full nothing is allocated per frame: direct and queued modes, two
// channels, frequencies by phase difference.
TEST_F(FftAnalysis, NoAllocationInTheSteadyState) {
  for (int queued = 0; queued < 2; ++queued) {
    makeHandle(1024, 1024, 2);
    handle_->reader.dataCode = 0x800;
    if (queued != 0) handle_->reader.transientOutputFormat = 1;
    build();
    const auto x = sine(1000.0, kRate);
    for (int i = 0; i < 10; ++i) pass(i, 128.0, x);
    // The loop of pass() without its result list.
    int failures = 0;
    const long before = fft_test::allocationCount();
    for (int i = 10; i < 110; ++i) {
      int results[2] = {0, 0};
      for (int ch = 0; ch < 2; ++ch) {
        Chain& c = chains_[static_cast<std::size_t>(ch)];
        fillFrame(*c.input, W_, kRate, 128.0, i * 128, x);
        failures += c.pre->run(true) != 0;
        results[ch] = c.host->run(true);
      }
      for (int ch = 0; ch < 2; ++ch) {
        if (results[ch] == 4) results[ch] = chains_[static_cast<std::size_t>(ch)].host->run(false);
        failures += results[ch] != 0;
      }
    }
    EXPECT_EQ(fft_test::allocationCount() - before, 0) << "queued " << queued;
    EXPECT_EQ(failures, 0);
  }
}

// A transposition keeps the envelope processor for the transposed frames only: their envelope
// input is the frame's amplitudes, frames of factor 1 carry none.
TEST_F(FftAnalysis, TransposedFramesCarryTheEnvelopeInput) {
  makeHandle(512, 512);
  handle_->reader.transpositionGiven = true;
  handle_->reader.mTransposeMode = 2;
  handle_->reader.analysisType = 267;
  handle_->reader.trueEnvelope = true;
  build();
  Fft& fft = chains_[0].fft();
  ASSERT_NE(fft.mEnvProc, nullptr);
  EXPECT_TRUE(fft.mNoEnvProcessing);
  const auto x = sine(3000.0, kRate);
  ASSERT_EQ(pass(0, 64.0, x), std::vector<int>{0});
  EXPECT_EQ(chains_[0].out().mEnv.mCont, 0);
  EXPECT_FALSE(fft.mEnvInputSet);
  chains_[0].input->fhead.transp_ke_factor = 1.5;
  fillFrame(*chains_[0].input, W_, kRate, 64.0, 64, x);
  ASSERT_EQ(chains_[0].pre->run(true), 0);
  ASSERT_EQ(chains_[0].host->run(true), 0);
  const AnaFrame& f = chains_[0].out();
  EXPECT_TRUE(fft.mEnvInputSet);
  EXPECT_EQ(f.mEnv.mCont, 15);
  EXPECT_TRUE(f.mEnv.mLogRep);
  ASSERT_EQ(f.mEnv.mvPart.size(), f.mAmp.size());
  EXPECT_EQ(f.mEnv.mEnergyNormFact, f.mEnergyNormFact);
  EXPECT_EQ(fft.mEnvProc->mFftSize, 512);
  // The frame carries the correction towards its envelope transposed by 1.5: the true envelope
  // E of its spectrum, taken at 1.5 k, minus E at k. The envelope is taken from the spectrum the
  // pre-processing delivered, before the peak processing re-synthesises the frame's peaks.
  const auto& in = static_cast<const FftFrame&>(*chains_[0].pre->mOutput);
  const auto& host = *static_cast<const Module_Zuzororur*>(chains_[0].host.get());
  const float norm = host.specNorm && host.specNormGate ? f.fhead.extInfo.mNormFact : 1.0f;
  ASSERT_EQ(in.mAmpPha.size(), 2 * f.mAmp.size());
  kelvo::KelvoVectorDC<float> logAmp, env;
  logAmp.resize(f.mAmp.size());
  for (int k = 0; k < f.mAmp.size(); ++k) {
    logAmp[k] = std::log(std::max(in.mAmpPha[2 * k] * norm, 1.1754944e-36f));
  }
  env.resize(f.mAmp.size() + 1);
  getTrueEnv(*fft.mTrueEnv, logAmp, env, fft.mTEnvDiff, fft.envelopeOrder(f), nullptr);
  ASSERT_EQ(env.size(), f.mAmp.size());
  for (int k = 0; k < env.size(); ++k) {
    const double p = std::min(k * 1.5, env.size() - 1.0);
    const int i = std::min(static_cast<int>(p), env.size() - 2);
    const double moved = env[i] + (p - i) * (env[i + 1] - env[i]);
    ASSERT_NEAR(f.mEnv.mvPart[k], moved - env[k], 1e-4) << k;
  }
}

// A transposition in the spectral domain needs the peak-slope tables: the first channel's
// connection builds one per window of the input, the second finds them and builds none.
TEST_F(FftAnalysis, PeakSlopeTablesAreBuiltOncePerInput) {
  makeHandle(512, 512, 2);
  handle_->reader.transpositionGiven = true;
  handle_->reader.mTransposeMode = 2;
  handle_->analysis[0].vuPeakStatCount = 4;
  handle_->analysisByChannel[0].assign(2, nullptr);
  chains_.clear();
  Chain first;
  first.input = std::make_unique<DataFrame>(W_, 0x1000, true);
  first.input->fhead.sampleRate = kRate;
  first.pre.reset(new_fft_preprocessor(handle_.get(), 0, 0, &handle_->analysis[0], false));
  first.host.reset(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
  first.pre->connect(first.input.get());
  first.host->connect(first.pre->mOutput);
  const auto& tables = handle_->analysisShared.peakSlInfo[0];
  ASSERT_EQ(tables.size(), handle_->windows[0].size());
  ASSERT_NE(tables[0], nullptr);
  const PeakSLInfo2* built = tables[0].get();
  EXPECT_EQ(built->getFFTSize(), 1024);
  EXPECT_EQ(built->mvSlopeTables.size(), 4);
  build();  // both channels again: the tables are found
  EXPECT_EQ(tables[0].get(), built);
}

// The window data of a Hann window against sums computed here: time spread and main lobe.
TEST_F(FftAnalysis, WindowDataOfTheLargestWindow) {
  for (const auto& [W, N] : std::vector<std::pair<int, int>>{{1024, 1024}, {512, 1024}}) {
    makeHandle(W, N);
    build();
    const Fft& fft = chains_[0].fft();
    const kelvo::KelvoVectorDC<float>& w = handle_->windows[0].back().win;
    double T = 0, E = 0;
    for (int i = 1; i <= W; ++i) {
      T += std::pow((i - (W + 1) / 2.0) * w[i - 1], 2);
      E += w[i - 1] * w[i - 1];
    }
    EXPECT_NEAR(fft.mWinTimeSpread, std::sqrt(T / E) / W, 1e-6);
    // First local minimum of the window's zero-padded spectrum by a naive DFT.
    const int M = N >= 2 * W ? N : 2 * N;
    std::vector<long double> a(M / 2 + 1);
    for (int k = 0; k <= M / 2; ++k) {
      std::complex<long double> X = 0;
      for (int m = 0; m < W; ++m)
        X += static_cast<long double>(w[m]) * std::polar(1.0L, -2.0L * M_PI * k * m / M);
      a[k] = std::abs(X);
    }
    int K = M / 2 + 1;
    for (int j = 1; j <= M / 2 - 1; ++j) {
      if (a[j] < a[j - 1] && a[j + 1] >= a[j]) {
        K = j + 1;
        break;
      }
    }
    EXPECT_EQ(fft.mMainLobeBins, K * (N >= 2 * W ? 2.0f : 1.0f)) << W << " " << N;
    EXPECT_EQ(fft.mvWinSpectrum.size(), M / 2 + 1);
  }
}

// Transient preservation builds the engine's amplitude restart table once: overlaps 0 to 23
// and f_i = (2S + p) / (S + p) over the samples one hop W / i apart from the peak.
TEST_F(FftAnalysis, AmplitudeRestartTable) {
  makeHandle(1024, 1024);
  handle_->reader.mlPreserveTransients[0] = true;
  build();
  const AnalysisShared& s = handle_->analysisShared;
  ASSERT_EQ(s.ampRestartOverlaps.size(), 24u);
  ASSERT_EQ(s.ampRestartFactors.size(), 24u);
  EXPECT_EQ(s.ampRestartFactors[0], 1.0f);
  EXPECT_EQ(s.ampRestartFactors[1], 1.0f);
  const kelvo::KelvoVectorDC<float>& w = handle_->windows[0].back().win;
  int m = 0;
  for (int i = 1; i < 1024; ++i) {
    if (w[i] > w[m]) m = i;
  }
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(s.ampRestartOverlaps[static_cast<std::size_t>(i)], static_cast<float>(i));
    if (i < 2) continue;
    double S = 0;
    for (int at = m + 1024 / i; at < 1024; at += 1024 / i) S += double(w[at]) * w[at];
    const double p = double(w[m]) * w[m];
    EXPECT_NEAR(s.ampRestartFactors[static_cast<std::size_t>(i)], (2 * S + p) / (S + p), 1e-5) << i;
  }
}

TEST_F(FftAnalysis, PeakBoundariesFollowTheValleyFrequency) {
  makeHandle(64, 64);
  build();
  const Fft& fft = chains_[0].fft();
  AnaFrame frame(66, 0x800, false);
  frame.mvMinPos.resize(3);
  frame.mvMinPos[0] = 0;
  frame.mvMinPos[1] = 10;
  frame.mvMinPos[2] = 32;
  frame.mvMaxPos.resize(2);
  frame.mvMaxPos[0] = 5;
  frame.mvMaxPos[1] = 14;
  const float binHz = static_cast<float>(kRate / 64);
  for (const auto& [bins, expected] : std::vector<std::pair<float, int>>{{9.6f, 11}, {10.2f, 10}}) {
    frame.mFre.resize(33);
    frame.mFreInUse = true;
    frame.mFre[10] = bins * binHz;
    fft.adjustPeakBoundaries(frame);
    EXPECT_EQ(frame.mvMinPosAdj[1], expected) << bins;
    EXPECT_EQ(frame.mvMinPosAdj[2], 32);
  }
  frame.mFre.resize(0);
  frame.mFreInUse = false;
  fft.adjustPeakBoundaries(frame);
  EXPECT_EQ(frame.mvMinPosAdj[1], 10);
}

}  // namespace

namespace {

// The report names the settings in effect: the transient block with its time-varying settings
// under the key of their kind, no synchronisation lines for one channel, the data type.
TEST_F(FftAnalysis, ReportListsTheSettingsInEffect) {
  makeHandle(512, 512);
  handle_->reader.mlPreserveTransients[0] = true;
  handle_->reader.tdAmpFac = "@3@";
  handle_->reader.icps = 1200.0;
  build();
  capture_.take();
  chains_[0].host->printInfo();
  const std::string text = capture_.take();
  // Keys without a text in the test's table print as themselves, the colon moved to the value
  // column.
  for (const char* key : {"zuzoror-fft:moduletype", ":transientmode", ":trconfidence",
                          ":tdminamplevel\n", ":trampfac2\n", ":analdatatype", "specnorm"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << "\n" << text;
  }
  EXPECT_NE(text.find(" detection algorithm            : 5"), std::string::npos);
  EXPECT_EQ(text.find(":icps_state"), std::string::npos);
  EXPECT_EQ(text.find(":tdmaxkeeptime"), std::string::npos);
}

}  // namespace

namespace {

// With an envelope processor that estimates true envelopes, the report lists the true-envelope
// settings and first brings the estimator up to the sizes the estimation will use.
TEST_F(FftAnalysis, ReportOfTheTrueEnvelopeUpdatesTheEstimator) {
  makeHandle(1024, 1024);
  handle_->reader.transpositionGiven = true;
  handle_->reader.keepEnvelope = true;
  build();
  Fft& fft = chains_[0].fft();
  ASSERT_NE(fft.mEnvProc, nullptr);
  fft.mEnvProc->mTrueEnvelope = true;
  fft.mTrueEnv = new TrueEnvEstimator();
  fft.mTrueEnv->mCepWinType = 3;
  fft.mTrueEnv->mOrderScale = 1.2;
  fft.mTrueEnv->mFlags = TrueEnvEstimator::kHammingWindow | TrueEnvEstimator::kFromAnalysis;
  fft.mTEnvOrder = 30;
  capture_.take();
  chains_[0].host->printInfo();
  const std::string text = capture_.take();
  EXPECT_NE(text.find(":trueenvfft"), std::string::npos) << text;
  EXPECT_EQ(text.find(":lpcorder"), std::string::npos);
  const TrueEnvEstimator& e = *fft.mTrueEnv;
  EXPECT_EQ(e.mOrder, 36);  // round(29 * 1.2 + 1)
  EXPECT_EQ(e.mCepFftSize, 512);
  EXPECT_EQ(e.mSpecFftSize, 1024);
  EXPECT_EQ(e.mFastFftSize, 256);
  EXPECT_EQ(e.mCepWindow.size(), 37);
  EXPECT_EQ(e.mBuiltFlags, e.mFlags);
}

}  // namespace
