// The demodulation resampler of the voicing analysis (-vu_dem): its set-up at connection, the
// copy of every analysed frame it reads, and the demodulation itself, a sine read through the
// resampler at a constant transposition against the sine read at the closed-form positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/io/resampler.h"
#include "engine/graph/fft_frame.h"

namespace {

using namespace trv_2_99_115;

constexpr double kDemodRate = 44100.0;
constexpr double kDemodPi = 3.141592653589793;

class FftDemodulation : public ::testing::Test {
 protected:
  void SetUp() override { fft_test::loadFftTestMessages(); }

  // One channel: input frame -> pre-processing -> FFT analysis, windows and FFT of W = N.
  void build(int W, int demod) {
    handle_ = fft_test::makeHandle(W, kDemodRate, 1);
    handle_->analysis[0].fftSizeArg = W;
    handle_->analysis[0].vuDemodulation = demod;
    handle_->reader.vufDataOutput = true;  // -OV: the voicing analysis queues its frames
    W_ = W;
    input_ = std::make_unique<DataFrame>(W, 0x1000, true);
    input_->fhead.sampleRate = kDemodRate;
    pre_.reset(new_fft_preprocessor(handle_.get(), 0, 0, &handle_->analysis[0], false));
    host_.reset(new_fft(&handle_->analysis[0], handle_.get(), 0, 0));
    pre_->connect(input_.get());
    host_->connect(pre_->mOutput);
  }
  Fft& fft() const {
    return *static_cast<Fft*>(static_cast<Module_Zuzororur*>(host_.get())->method);
  }

  // Frame `index` of a 1 kHz sine, hop 128, through both modules; the host's result.
  int pass(int index) {
    fft_test::fillFrame(*input_, W_, kDemodRate, 128.0, index * 128L,
                        fft_test::sine(1000.0, kDemodRate));
    EXPECT_EQ(pre_->run(true), 0);
    int r = host_->run(true);
    if (r == 2 || r == 4) r = host_->run(false);
    return r;
  }

  trv_test::PrintCapture capture_;
  std::unique_ptr<P_handle> handle_;
  std::unique_ptr<DataFrame> input_;
  std::unique_ptr<Module> pre_;
  std::unique_ptr<Module> host_;
  int W_ = 0;
};

TEST_F(FftDemodulation, ConnectionSetsUpTheResamplerOnTheAnalysedFrames) {
  build(1024, 1);
  Fft& f = fft();
  ASSERT_NE(f.mResampler, nullptr);
  ASSERT_NE(f.mResamplerFrame, nullptr);
  EXPECT_TRUE(f.mUseFrameQueue);
  // At the analysis rate, in transposition mode, bound 600 cents, kernels kept to itself.
  const Module_Resampler& r = *f.mResampler;
  EXPECT_EQ(r.mNewRate, kDemodRate);
  EXPECT_TRUE(r.mTranspMode);
  EXPECT_EQ(r.mTranspBound, 600.0);
  EXPECT_FALSE(r.mStoreKernels);
  EXPECT_EQ(r.mInput, f.mResamplerFrame);
  EXPECT_EQ(r.mOldRate, kDemodRate);
  EXPECT_DOUBLE_EQ(r.mLowRate, kDemodRate * std::pow(2.0, -0.5));
  EXPECT_EQ(f.mConnectFrame.fhead.sampleRate, r.mOutput->fhead.sampleRate);
  // Its input frame: N samples, the extended header, written by the host.
  EXPECT_EQ(f.mResamplerFrame->mLimit, 1024);
  EXPECT_EQ(f.mResamplerFrame->mCode, eSAMPLES_REP);
  EXPECT_EQ(f.mResamplerFrame->mWriter, host_.get());
  EXPECT_EQ(f.mResamplerFrame->mWriterKind, 256);
  EXPECT_EQ(f.mResamplerFrame->fhead.sampleRate, kDemodRate);
  // The pre-processing module always copies the windowed signal for it.
  const int request = handle_->analysisShared.preFftRequest[0];
  EXPECT_NE(request & ePreFftSignal, 0);
  EXPECT_EQ(request & ePreFftSignalIfTransposed, 0);
  // Every analysed frame reaches the resampler's input frame, and the analysis itself is the
  // one made without demodulation. The voicing output smooths each frame's voiced/unvoiced
  // frequency over half a window on either side (four hops here), so frames come out that much
  // later.
  std::vector<std::vector<float>> withDemod;
  for (int i = 0; i < 12; ++i) {
    const int r = pass(i);
    ASSERT_EQ(r, i < 4 ? 1 : 0) << i;
    const DataFrame& analysed = *pre_->mOutput;
    ASSERT_EQ(f.mResamplerFrame->mBD.size(), analysed.mBD.size());
    EXPECT_TRUE(std::equal(analysed.mBD.data(), analysed.mBD.data() + analysed.mBD.size(),
                           f.mResamplerFrame->mBD.data()));
    EXPECT_EQ(f.mResamplerFrame->fhead.inSegEndTime, analysed.fhead.inSegEndTime);
    const AnaFrame& out = *static_cast<AnaFrame*>(host_->mOutput);
    if (r == 0) withDemod.emplace_back(out.mBD.data(), out.mBD.data() + out.mBD.size());
  }
  ASSERT_EQ(withDemod.size(), 8u);
  build(1024, 0);
  EXPECT_EQ(fft().mResampler, nullptr);
  EXPECT_EQ(fft().mResamplerFrame, nullptr);
  std::size_t delivered = 0;
  for (int i = 0; i < 12; ++i) {
    const int r = pass(i);
    ASSERT_EQ(r, i < 4 ? 1 : 0) << i;
    if (r != 0) continue;
    const AnaFrame& out = *static_cast<AnaFrame*>(host_->mOutput);
    EXPECT_EQ(std::vector<float>(out.mBD.data(), out.mBD.data() + out.mBD.size()),
              withDemod[delivered])
        << i;
    ++delivered;
  }
}

// Frequency demodulation of a 1100 Hz sine to 1000 Hz: frames of its samples with the factor
// 1000/1100 in their time map go through the analysis's resampler; output k lies at input
// position k * 1000/1100, so the output is the sine read there, a 1000 Hz sine.
TEST_F(FftDemodulation, ResamplerDemodulatesASineToTheClosedForm) {
  for (const int demod : {1, 2, 3}) {
    build(1024, demod);
    Module_Resampler& r = *fft().mResampler;
    DataFrame& in = *fft().mResamplerFrame;
    const double w = 2.0 * kDemodPi * 1100.0 / kDemodRate;
    const double factor = 1000.0 / 1100.0;
    const int block = 256;
    const int total = 40 * block;
    std::vector<float> out;
    auto collect = [&]() {
      const int status = r.run(true);
      if (status == 0) {
        const DataFrame& o = *r.mOutput;
        out.insert(out.end(), o.mBD.data(), o.mBD.data() + o.fhead.frameSize);
      }
      return status;
    };
    for (int start = 0; start < total; start += block) {
      in.resize(block, true);
      for (int i = 0; i < block; ++i) {
        in.mBD[i] = static_cast<float>(0.5 * std::sin(w * (start + i)));
      }
      FrameHeader& h = in.fhead;
      h.frameSize = block;
      h.eof = false;
      h.origTimes.resize(2);
      h.origTimes[0] = start / kDemodRate;
      h.origTimes[1] = (start + block) / kDemodRate;
      h.pc_stretch_factors.resize(1);
      h.pc_stretch_factors[0] = 1.0;
      h.transp_factors.resize(2);
      h.transp_factors[0] = factor;
      h.transp_factors[1] = factor;
      h.vSegEndTime = h.inSegEndTime = (start + block) / kDemodRate;
      h.frameStep = block;
      ASSERT_NE(collect(), -1);
    }
    in.fhead.eof = true;
    in.fhead.frameSize = 0;
    for (int guard = 0; guard < 100 && collect() != -1; ++guard) {
    }
    // Output k lies at input position factor * k: the read step of the demodulation.
    const int usable = static_cast<int>(std::min<double>(out.size(), total / factor)) - 300;
    ASSERT_GT(usable, 8000) << demod;
    double worst = 0.0;
    for (int k = r.mHalfLength + 10; k < usable; ++k) {
      worst = std::max(worst, std::fabs(out[k] - 0.5 * std::sin(w * factor * k)));
    }
    EXPECT_LT(20.0 * std::log10(worst / 0.5), -40.0) << demod;
  }
}

}  // namespace
