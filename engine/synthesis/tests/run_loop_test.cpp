// The run loop's blocks and their errors, the duplicate grains, the drain, the road towards
// target phases and the settings report.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese_kernels.h"
#include "engine/synthesis/tests/synth_rig.h"

namespace {

using namespace synth_test;

constexpr double kRunRate = 8000.0;

struct RunRig {
  Rig rig;
  FrameMaker fm;
  RunRig(int w, int nfft, int hop, std::unique_ptr<P_handle> h = nullptr)
      : rig(w, nfft, kRunRate, 1, 0, std::move(h)) {
    rig.connect();
    fm.pad = 4096;
    fm.x = testSignal(16384, fm.pad, kRunRate);
    fm.w = w;
    fm.nfft = nfft;
    fm.hop = hop;
    fm.sr = kRunRate;
    const auto& win = rig.handle->windows[0][0].win;
    fm.window.assign(win.elbegin(), win.elend());
  }
  void frames(int count, int code = 512) {
    for (int k = 0; k < count; ++k) {
      fm.fill(*rig.source, k, code);
      rig.pass();
    }
  }
};

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(RunLoop, WeakOverlapWarnsOncePerProcess) {
  trv_test::PrintCapture capture;
  sWeakOverlapWarned = false;
  for (int run = 0; run < 2; ++run) {
    RunRig r(256, 256, 200);
    r.frames(30);
    r.rig.finish();
  }
  EXPECT_EQ(occurrences(capture.take(), "weaksynwinoverlap"), 1);
}

TEST(RunLoop, BlockLongerThanTheWindowIsRefused) {
  for (const bool unlocked : {false, true}) {
    auto h = makeHandle(256, kRunRate);
    h->reader.mlUnlock = unlocked;
    RunRig r(256, 256, 64, std::move(h));
    r.fm.fill(*r.rig.source, 0, 512);
    r.rig.pass();
    // The next frame covers 1000 samples of output in one segment.
    r.fm.fill(*r.rig.source, 1, 512);
    r.rig.source->fhead.vSegEndTime = 1000.0 / kRunRate;
    r.rig.source->fhead.origTimes[0] = 1000.0 / kRunRate;
    r.rig.pass();
    r.fm.fill(*r.rig.source, 2, 512);
    r.rig.source->fhead.vSegEndTime = 1064.0 / kRunRate;
    try {
      r.rig.pass();
      r.rig.finish();
      FAIL() << "no error";
    } catch (const ParameterError& e) {
      EXPECT_FALSE(unlocked);
      EXPECT_NE(std::string(e.what()).find("<synwinoverflow>"), std::string::npos) << e.what();
    } catch (const InternalError& e) {
      EXPECT_TRUE(unlocked);
      EXPECT_NE(std::string(e.what()).find("<synwinoverflow_unlock>"), std::string::npos)
          << e.what();
    }
  }
}

TEST(RunLoop, DrainEndsWithEndOfDataEveryTime) {
  RunRig r(256, 256, 64);
  r.frames(10);
  r.rig.finish();
  EXPECT_TRUE(r.rig.synth().mOutput->fhead.eof);
  EXPECT_EQ(r.rig.module->run(false), -1);
  EXPECT_EQ(r.rig.module->run(true), -1);
  EXPECT_EQ(r.rig.synth().mHeaderQueue.size(), 0);
}

// Duplicates add their scaled samples but no window weight: a copy without delay and with gain
// 0.5 makes the output 1.5 times the signal.
TEST(RunLoop, DuplicateGrains) {
  auto h = makeHandle(256, kRunRate);
  h->reader.dup = {0.0};
  h->reader.dupGain = {0.5f};
  h->reader.dupValue3 = {0.0};
  RunRig r(256, 256, 64, std::move(h));
  r.frames(1);
  EXPECT_EQ(r.rig.synth().mFrameQueue.size(), 1);  // the first frame is primed without copies
  r.fm.fill(*r.rig.source, 1, 512);
  r.rig.pass();
  EXPECT_GE(r.rig.synth().mFrameQueue.size(), 3);
  for (int k = 2; k < 60; ++k) {
    r.fm.fill(*r.rig.source, k, 512);
    r.rig.pass();
  }
  r.rig.finish();
  const auto& out = r.rig.sink;
  ASSERT_GT(out.size(), 3000u);
  double signal = 0.0;
  double noise = 0.0;
  // From the second frame's grain on, every sample has its copy.
  for (std::size_t n = 200; n < out.size(); ++n) {
    const double want = 1.5 * r.fm.sample(static_cast<long long>(n));
    signal += want * want;
    noise += (out[n] - want) * (out[n] - want);
  }
  EXPECT_GE(10.0 * std::log10(signal / noise), 100.0);
}

// Target phases: the running phases of the voiced bins are pulled towards them; with the weight 1
// and equal hops the frame is decoded with the advanced targets, and the input keeps its code.
TEST(RunLoop, RoadTowardsTargetPhases) {
  RunRig r(16, 16, 4);
  DataFrame& in = *r.rig.source;
  Module_Synthese& m = r.rig.synth();
  const int bins = 9;
  auto fillInput = [&](double t) {
    in.mCode = 1024;
    in.mZeroFrame = false;
    in.fhead.sampleRate = kRunRate;
    in.fhead.frameStep = 4.0;
    in.fhead.inframeStep = 4.0;
    in.fhead.origTimes.resize(1);
    in.fhead.origTimes[0] = t;
    in.fhead.vSegEndTime = t;
    in.fhead.pc_stretch_factors.resize(1);
    in.fhead.pc_stretch_factors[0] = 1.0;
    in.fhead.transp_factors.resize(1);
    in.fhead.transp_factors[0] = 1.0;
    in.fhead.extInfo.windowSize = 16;
    in.fhead.extInfo.mVUFreq = 4000.0;
    in.fhead.extInfo.mSinCplx.resize(bins);
    in.mFre.resize(bins);
    for (int k = 0; k < bins; ++k) {
      in.mBD[2 * k] = 1.0f;
      in.mBD[2 * k + 1] = 0.0f;
      in.mFre[k] = 500.0f * k;
    }
  };
  fillInput(0.0);
  ASSERT_EQ(r.rig.module->run(true), 0);
  m.mvShapeTargetPha.resize(bins);
  for (int k = 0; k < bins; ++k) m.mvShapeTargetPha[k] = 0.3f;
  m.mShapeDelayInfo.mPhaseHop = 4.0;
  m.mShapeDelayInfo.mPhaseWeight = 1.0;
  fillInput(4.0 / kRunRate);
  r.rig.module->run(true);
  EXPECT_EQ(in.mCode, 1024);
  // Bin 1 (500 Hz) advances by 4 * 2pi * 500 / 8000 = pi/2 from the target 0.3.
  EXPECT_NEAR(in.mPha[1], 0.3f + 1.5707963f, 1e-5);
  EXPECT_NEAR(m.mvSynPha[1], 0.3f + 1.5707963f, 1e-5);
  EXPECT_NEAR(m.mvShapeTargetPha[1], 0.3f + 1.5707963f, 1e-5);
  EXPECT_EQ(m.mFrameQueue.back()->mCode, 4096);
}

TEST(SettingsReport, WindowLinesAndNoShapeKeys) {
  trv_test::PrintCapture capture;
  {
    RunRig r(256, 512, 64);
    r.rig.module->printInfo();
  }
  const std::string text = capture.take();
  EXPECT_NE(text.find("<moduletype>"), std::string::npos) << text;
  EXPECT_NE(text.find("<windowtype hanning>"), std::string::npos) << text;
  EXPECT_NE(text.find("<windowsize 256>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<windowsize2"), std::string::npos);
  EXPECT_NE(text.find("<fftsize 512>"), std::string::npos);
  EXPECT_NE(text.find("<dillimits 1 1>"), std::string::npos);
  EXPECT_NE(text.find("<diltranlimits 1 1>"), std::string::npos);
  EXPECT_EQ(text.find("shapeinv"), std::string::npos);
  EXPECT_EQ(text.find("icps"), std::string::npos);  // one channel
  EXPECT_EQ(text.find("<dup"), std::string::npos);
}

}  // namespace

namespace {

// -ramp: the gain rises by 2 / W per sample from 0 at the start and falls towards 0 at the end.
TEST(RunLoop, StartAndEndRamp) {
  auto h = makeHandle(256, kRunRate);
  h->reader.ramp = true;
  RunRig r(256, 256, 64, std::move(h));
  r.frames(40);
  r.rig.finish();
  const auto& out = r.rig.sink;
  ASSERT_GT(out.size(), 2000u);
  const double step = 2.0 / 256.0;
  for (std::size_t n = 0; n < 1000; ++n) {
    const double gain = std::min(static_cast<double>(n) * step, 1.0);
    EXPECT_NEAR(out[n], gain * r.fm.sample(static_cast<long long>(n)), 1e-5) << n;
  }
  // Full gain in between; the fade-out covers at most the last window.
  EXPECT_GE(snrDb(out, r.fm, 1000, out.size() - 256), 100.0);
  EXPECT_LE(std::fabs(out.back()), 0.01);
}

}  // namespace

namespace {

// A block covers whole segments, at most half a window past its first one, and its header joins
// theirs: the factors and their counts, the summed steps and the chained original times.
TEST(RunLoop, BlockHeaderJoinsItsSegments) {
  RunRig r(256, 256, 32);
  Module_Synthese& m = r.rig.synth();
  int checked = 0;
  for (int k = 0; k < 30; ++k) {
    r.fm.fill(*r.rig.source, k, 512, /*twoTimes=*/true);
    int result = r.rig.module->run(true);
    for (int guard = 0; guard < 100; ++guard) {
      const FrameHeaderExt& oh = m.mOutput->fhead;
      if ((result == 0 || result == 2) && oh.frameSize > 0) {
        ++checked;
        EXPECT_EQ(oh.frameSize, m.mOutput->mBD.size());
        EXPECT_LE(oh.frameSize, 129);  // the first segment, then up to H = 128 samples in all
        // Factors equal up to rounding may still count as distinct (at most three per block).
        ASSERT_EQ(oh.mvOriToVSegFactors.size(), oh.mvNumOriToVSegFactors.size());
        ASSERT_LE(oh.mvOriToVSegFactors.size(), 3);
        int segments = 0;
        for (int i = 0; i < oh.mvOriToVSegFactors.size(); ++i) {
          EXPECT_NEAR(oh.mvOriToVSegFactors[i], 1.0, 1e-12);
          segments += oh.mvNumOriToVSegFactors[i];
        }
        EXPECT_EQ(oh.frameSize, 32 * segments);
        EXPECT_DOUBLE_EQ(oh.frameStep, 32.0 * segments);
        ASSERT_EQ(oh.origTimes.size(), segments + 1);
        for (int i = 0; i < segments; ++i) {
          EXPECT_NEAR(oh.origTimes[i + 1] - oh.origTimes[i], 32.0 / kRunRate, 1e-12);
        }
        EXPECT_EQ(oh.pc_stretch_factors.size(), segments);
        EXPECT_EQ(oh.transp_factors.size(), segments + 1);
      }
      if (result != 2) break;
      result = r.rig.module->run(false);
    }
  }
  EXPECT_GT(checked, 5);
}

}  // namespace
