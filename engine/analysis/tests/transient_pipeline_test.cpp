// The transient detection inside the analysis pipeline: the confirmation of competing attacks by
// the transient queue, and clicks in a steady tone found by the whole chain (pre-processing,
// features, band history, decision, localisation, queue) at their true times.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/analysis/transient_detection.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/zuzoror.h"

namespace {

using namespace trv_2_99_115;
using fft_test::fillFrame;

constexpr double kPipeRate = 44100.0;
constexpr double kTwoTo62Queue = 4611686018427387904.0;

// ---- The transient queue ----

class TransientQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    fft_test::loadFftTestMessages();
    handle_ = fft_test::makeHandle(1024, kPipeRate);
    host_.reset(new_analyseur(handle_->analysis[0], handle_.get(), 0, 0, kFftAnalysisModuleKind));
    fft_ = new Fft(host_.get(), 0);
    host_->method = fft_;
    fft_->mDetectTrans = true;
    fft_->mTrEvalStrength = 1;
  }
  // Frames at the given times, all decided: positions release = final = first, decided = end.
  void queueFrames(const std::vector<double>& times) {
    for (double t : times) {
      auto* f = new AnaFrame(66, 0x200, true);
      f->fhead.vSegEndTime = t;
      f->fhead.inSegEndTime = t;
      fft_->mFrameQueue.push_back(f);
    }
    for (auto p : {Fft::ePosTransScan, Fft::ePosTransRelease}) {
      fft_->pos(p) = fft_->mFrameQueue.begin();
    }
    fft_->pos(Fft::ePosTransLimit) = fft_->mFrameQueue.end();
  }
  AnaFrame& frame(int i) {
    auto p = fft_->mFrameQueue.begin();
    while (i-- > 0) ++p;
    return **p;
  }
  static void attack(AnaFrame& f, float strength, double start, double peak) {
    f.mTrAttack = true;
    f.mTrStrength = strength;
    f.mTrPeakLevel = 0.5f;
    f.mTrStartTime = start;
    f.mTrPeakTime = peak;
  }

  std::unique_ptr<P_handle> handle_;
  std::unique_ptr<Module_Zuzororur> host_;
  Fft* fft_ = nullptr;
};

// Two attacks 0.02 s apart within a competition window of 0.05 s: the weaker (earlier) one
// loses its mark and summary, and the held frames leading to it lose their transient state back
// to the previous attack; the stronger keeps its summary relative to its own time.
TEST_F(TransientQueue, TheStrongerOfTwoNearAttacksKeepsItsMark) {
  fft_->mTdMinOffset = 0.05f;
  std::vector<double> times;
  for (int i = 0; i < 12; ++i) times.push_back(0.01 * i);
  queueFrames(times);
  attack(frame(1), 0.9f, 0.0, 0.012);  // an earlier attack, out of the competition
  for (int i = 2; i <= 5; ++i) frame(i).mTrActive = true;
  attack(frame(6), 0.6f, 0.05, 0.061);
  attack(frame(8), 0.8f, 0.07, 0.081);
  frame(7).mTrLocated = true;
  // Nothing undecided follows: every frame is finalised in this call.
  const Fft::QueuePos release = fft_->advanceTransDetQueue();
  EXPECT_EQ(fft_->pos(Fft::ePosTransScan), fft_->mFrameQueue.end());
  // No keep time: the release follows by at most two frames per call.
  EXPECT_EQ(release, ++(++fft_->mFrameQueue.begin()));
  EXPECT_FALSE(frame(6).mTrAttack);
  EXPECT_EQ(frame(6).fhead.extInfo.mSpecInfo.size(), 0);
  for (int i = 2; i <= 5; ++i) EXPECT_FALSE(frame(i).mTrActive) << i;
  EXPECT_TRUE(frame(1).mTrAttack);   // the walk stops at the previous attack frame
  EXPECT_TRUE(frame(7).mTrLocated);  // after the loser: untouched
  ASSERT_TRUE(frame(8).mTrAttack);
  const auto& info = frame(8).fhead.extInfo.mSpecInfo;
  ASSERT_EQ(info.size(), 5);
  EXPECT_FLOAT_EQ(info[0], static_cast<float>(0.07 - 0.08));
  EXPECT_FLOAT_EQ(info[1], static_cast<float>(0.081 - 0.08));
  EXPECT_FLOAT_EQ(info[2], 0.8f);
  EXPECT_FLOAT_EQ(info[3], 0.5f);
  // A frame without a spectrum shows no onset: the attack is placed by its peak.
  EXPECT_FLOAT_EQ(info[4], info[1]);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(frame(i).fhead.extInfo.mInfo, 1) << i;
  // Each further call releases two more frames.
  fft_->advanceTransDetQueue();
  fft_->advanceTransDetQueue();
  int released = 0;
  for (auto p = fft_->mFrameQueue.begin(); p != fft_->pos(Fft::ePosTransRelease); ++p) ++released;
  EXPECT_EQ(released, 6);
}

TEST_F(TransientQueue, FramesWaitForTheCompetitionWindowAndOffSkipsEverything) {
  fft_->mTdMinOffset = 0.05f;
  std::vector<double> times;
  for (int i = 0; i < 10; ++i) times.push_back(0.01 * i);
  queueFrames(times);
  // The first undecided frame is frame 9 (t = 0.09): frames up to t = 0.04 are finalised.
  auto decided = fft_->mFrameQueue.begin();
  for (int i = 0; i < 9; ++i) ++decided;
  fft_->pos(Fft::ePosTransLimit) = decided;
  fft_->advanceTransDetQueue();
  int finalised = 0;
  for (auto p = fft_->mFrameQueue.begin(); p != fft_->pos(Fft::ePosTransScan); ++p) ++finalised;
  EXPECT_EQ(finalised, 4);

  fft_->mDetectTrans = false;
  EXPECT_EQ(fft_->advanceTransDetQueue(), decided);
  EXPECT_EQ(fft_->pos(Fft::ePosTransScan), decided);
  EXPECT_EQ(fft_->pos(Fft::ePosTransRelease), decided);
}

// The phase synchronisation reads a frame's final decision once the frame is released: the frame
// that holds a confirmed attack restarts its phases, the frames carrying that transient before it
// take the stationary spectrum (candidates). A withdrawn attack leaves no mark on itself or on the
// frames that led to it, and nothing is marked before its release.
TEST_F(TransientQueue, ReleasedFramesCarryTheirPhaseRestartMarks) {
  fft_->mTdMinOffset = 0.05f;
  std::vector<double> times;
  for (int i = 0; i < 12; ++i) times.push_back(0.01 * i);
  queueFrames(times);
  frame(2).mTrActive = true;
  attack(frame(3), 0.5f, 0.02, 0.031);  // loses to the stronger attack 0.02 s later
  frame(4).mTrLocated = true;
  attack(frame(5), 0.9f, 0.04, 0.051);
  frame(6).mTrActive = true;  // after the attack: a new transient that never gets placed
  frame(6).mTrLocated = false;
  fft_->advanceTransDetQueue();  // finalises every frame, releases frames 0 and 1
  EXPECT_FALSE(frame(5).mTrRestart || frame(4).mTrCandidate);  // not released yet
  while (fft_->pos(Fft::ePosTransRelease) != fft_->mFrameQueue.end()) {
    fft_->advanceTransDetQueue();
  }
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frame(i).mTrRestart, i == 5);
    EXPECT_EQ(frame(i).mTrCandidate, i == 4 || i == 6);
  }
  EXPECT_FALSE(frame(3).mTrAttack);
  EXPECT_TRUE(frame(5).mTrAttack);
}

// Two channels confirmed in lock step: each channel's frame keeps or loses its mark by its own
// thresholds and competitors, as it would alone, and takes the summary of its own transient.
TEST_F(TransientQueue, ChannelsInLockStepKeepTheirOwnMarks) {
  std::unique_ptr<Module_Zuzororur> otherHost(
      new_analyseur(handle_->analysis[0], handle_.get(), 1, 0, kFftAnalysisModuleKind));
  auto* other = new Fft(otherHost.get(), 1);
  otherHost->method = other;
  other->mDetectTrans = true;
  other->mTrEvalStrength = 1;
  auto queueBoth = [&](const std::vector<double>& times) {
    for (Fft* f : {fft_, other}) {
      f->mFrameQueue.clear();
      for (double t : times) {
        auto* frame = new AnaFrame(66, 0x200, true);
        frame->fhead.vSegEndTime = frame->fhead.inSegEndTime = t;
        f->mFrameQueue.push_back(frame);
      }
      f->pos(Fft::ePosTransScan) = f->pos(Fft::ePosTransRelease) = f->mFrameQueue.begin();
      f->pos(Fft::ePosTransLimit) = f->mFrameQueue.end();
    }
  };
  auto at = [](Fft* f, int i) -> AnaFrame& {
    auto p = f->mFrameQueue.begin();
    while (i-- > 0) ++p;
    return **p;
  };
  const std::vector<Fft*> channels{fft_, other};

  // The master's frame is unmarked (a silent channel): the other channel's attack stays, with
  // its summary.
  queueBoth({0.0, 0.01, 0.02});
  attack(at(other, 1), 0.7f, 0.005, 0.012);
  moveSyncFrameTransDet(channels);
  EXPECT_TRUE(at(other, 1).mTrAttack);
  const auto& kept = at(other, 1).fhead.extInfo.mSpecInfo;
  ASSERT_EQ(kept.size(), 5);
  EXPECT_FLOAT_EQ(kept[0], static_cast<float>(0.005 - 0.01));
  EXPECT_FLOAT_EQ(kept[1], static_cast<float>(0.012 - 0.01));
  EXPECT_FLOAT_EQ(kept[2], 0.7f);
  EXPECT_EQ(at(fft_, 1).fhead.extInfo.mSpecInfo.size(), 0);
  EXPECT_EQ(at(fft_, 1).fhead.extInfo.mInfo, 1);
  for (Fft* f : channels) EXPECT_EQ(f->pos(Fft::ePosTransScan), f->mFrameQueue.end());

  // Two attacks of the master 0.01 s apart within a competition window of 0.05 s: the weaker
  // loses its mark; the other channel's attack at the same frame has no competitor of its own and
  // stays.
  fft_->mTdMinOffset = 0.05f;
  queueBoth({0.0, 0.01, 0.02, 0.03});
  attack(at(fft_, 1), 0.5f, 0.005, 0.012);
  attack(at(fft_, 2), 0.8f, 0.015, 0.022);
  attack(at(other, 1), 0.6f, 0.006, 0.013);
  moveSyncFrameTransDet(channels);
  EXPECT_FALSE(at(fft_, 1).mTrAttack);
  EXPECT_TRUE(at(fft_, 2).mTrAttack);
  EXPECT_TRUE(at(other, 1).mTrAttack);
  EXPECT_FLOAT_EQ(at(other, 1).fhead.extInfo.mSpecInfo[1], static_cast<float>(0.013 - 0.01));
  EXPECT_EQ(at(other, 2).fhead.extInfo.mSpecInfo.size(), 0);
}

// ---- The whole chain ----

struct PipeChain {
  std::unique_ptr<DataFrame> input;
  std::unique_ptr<Module> pre;
  std::unique_ptr<Module> host;
  AnaFrame& out() const { return *static_cast<AnaFrame*>(host->mOutput); }
};

struct Attack {
  double frameTime;
  double peakTime;
  double startTime;
};

// Analyses `seconds` of x with windows of W samples, FFT size N and hop H, with transient
// preservation (or detection only for the transient output), and returns the attack frames
// delivered.
std::vector<Attack> analyse(const std::function<double(double)>& x, double seconds, bool preserve,
                            const char* minRelLevel = "0.3", int W = 1024, int N = 2048,
                            double H = 256.0) {
  fft_test::loadFftTestMessages();
  auto handle = fft_test::makeHandle(W, kPipeRate);
  handle->analysis[0].fftSizeArg = N;
  if (preserve) {
    handle->reader.mlPreserveTransients[0] = true;
  } else {
    handle->reader.transientOutputFormat = 1;
  }
  // The noise floor of a pure tone makes weak attacks now and then; a transient must add at
  // least a third of the band's level to count (-td_minren).
  handle->reader.tdMinRen = minRelLevel;
  PipeChain c;
  c.input = std::make_unique<DataFrame>(W, 0x1000, true);
  c.input->fhead.sampleRate = kPipeRate;
  c.pre.reset(new_fft_preprocessor(handle.get(), 0, 0, &handle->analysis[0], false));
  c.host.reset(new_fft(&handle->analysis[0], handle.get(), 0, 0));
  c.pre->connect(c.input.get());
  c.host->connect(c.pre->mOutput);
  std::vector<Attack> attacks;
  int delivered = 0;
  auto seen = [&](const AnaFrame& f) {
    ++delivered;
    const auto& info = f.fhead.extInfo.mSpecInfo;
    if (info.size() >= 4) {
      const double t = f.fhead.vSegEndTime;
      attacks.push_back({t, t + info[1], t + info[0]});
    }
  };
  const int frames = static_cast<int>(seconds * kPipeRate / H);
  for (int i = 0; i <= frames; ++i) {
    const bool eof = i == frames;
    // The frame time is the window centre, as the sound input places it.
    fillFrame(*c.input, W, kPipeRate, H, static_cast<long>(i * H) - W / 2, x);
    c.input->fhead.eof = eof;
    c.input->fhead.frameSize = W;  // every window holds signal
    c.pre->run(true);
    int r = c.host->run(true);
    while (r == 0 || r == 2) {
      seen(c.out());
      if (r == 0) break;
      r = c.host->run(false);
    }
    if (eof) {
      // Every held frame comes out, then the end; a bounded number of calls.
      for (int k = 0; r != -1 && k < frames + 8; ++k) {
        r = c.host->run(false);
        if (r == 0 || r == 2) seen(c.out());
      }
      EXPECT_EQ(r, -1);
    }
  }
  EXPECT_EQ(delivered, frames);
  return attacks;
}

// A quiet tone with clicks; the frame time is the window centre.
std::function<double(double)> toneWithClicks(std::vector<double> clickTimes) {
  return [clickTimes](double n) {
    double v = 0.05 * std::sin(2.0 * M_PI * 440.0 * n / kPipeRate);
    for (double t : clickTimes) {
      const double d = n - std::round(t * kPipeRate);
      if (d >= 0.0 && d < 4.0) v += 0.8 * (1.0 - 0.25 * d);
    }
    return v;
  };
}

TEST(TransientPipeline, ClicksInAToneAreFoundAtTheirTimes) {
  trv_test::PrintCapture capture;
  const std::vector<double> clicks = {0.3, 0.61, 0.95};
  for (const bool preserve : {true, false}) {
    const auto found = analyse(toneWithClicks(clicks), 1.3, preserve);
    ASSERT_EQ(found.size(), clicks.size()) << "preserve " << preserve;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
      // The frame time is that of the window centre shifted by half a window: the input
      // frame of index i starts at i H - W / 2, the frame's time is i H / sr.
      const double peak = found[i].peakTime + 512.0 / kPipeRate;
      EXPECT_NEAR(peak, clicks[i], 0.002) << i << " preserve " << preserve;
      // The frame that holds the peak lies within half a hop of it.
      EXPECT_LE(std::fabs(found[i].peakTime - found[i].frameTime), 0.5 * 256.0 / kPipeRate + 1e-9)
          << i;
    }
  }
}

TEST(TransientPipeline, ASteadyToneHasNoTransient) {
  trv_test::PrintCapture capture;
  EXPECT_TRUE(analyse(toneWithClicks({}), 1.0, true).empty());
}

}  // namespace
