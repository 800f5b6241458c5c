// The envelope parameter streams (warping maps and dynamic scaling triples) from parameter files
// and real-time vector slots, and their use by the envelope transformation.
#include "engine/analysis/env_distort_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/envelope_processor.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/graph/data_frame_ana.h"
#include "fft_test_support.h"

namespace {

using namespace trv_2_99_115;

std::vector<float> distortValues(const kelvo::KelvoVectorDC<float>& v) {
  return std::vector<float>(v.data(), v.data() + v.size());
}

class EnvParamStream : public ::testing::Test {
 protected:
  void SetUp() override { fft_test::loadFftTestMessages(); }
  const FrameHeaderExt& at(double t) {
    head_.inSegEndTime = t;
    return head_;
  }
  FrameHeaderExt head_{true};
  trv_test::TempDirectory dir_;
  P_handle handle_;
};

TEST_F(EnvParamStream, FileEntriesAreInterpolatedAndHeldAtBothEnds) {
  // Two pairs per entry; comments, blank lines and an entry split over lines (each beginning with
  // its time).
  const std::string file = dir_.write("warp.txt",
                                      "2\n"
                                      "# a warping map\n"
                                      "0.5 0 0 1000 1000\n"
                                      "\n"
                                      "1.5 0 0\n"
                                      "1.5 1000 1400\n"
                                      "2.0 0 0 1000 1200\n");
  EnvDistortFreqParams<FBpf_Distortion> p(&handle_);
  ASSERT_EQ(p.fct_init(file, true), 1);
  ASSERT_TRUE(p.present());
  struct Case {
    double t;
    float target;
  };
  for (const Case& c : {Case{0.0, 1000}, Case{0.5, 1000}, Case{1.0, 1200}, Case{1.5, 1400},
                        Case{1.75, 1300}, Case{3.0, 1200}, Case{0.25, 1000}}) {
    p.fct_interpol(at(c.t));
    EXPECT_EQ(distortValues(p.value().original), (std::vector<float>{0, 1000})) << c.t;
    EXPECT_FLOAT_EQ(p.value().target[1], c.target) << c.t;
  }
}

TEST_F(EnvParamStream, BadFilesAndSlots) {
  EnvDistortFreqParams<FBpf_Distortion> empty(&handle_);
  EXPECT_THROW(empty.fct_init(dir_.write("empty.txt", "# nothing\n"), true), ParameterFileError);
  EnvDistortFreqParams<FBpf_Distortion> noEntry(&handle_);
  EXPECT_THROW(noEntry.fct_init(dir_.write("count.txt", "2\n"), true), ParameterFileError);
  EnvDistortFreqParams<FBpf_Distortion> cut(&handle_);
  EXPECT_THROW(cut.fct_init(dir_.write("cut.txt", "2\n0.5 0 0\n"), true), ParameterFileError);
  // A word after an entry, or one that is no number inside it, is refused naming the line.
  for (const char* text : {"2\n0.5 0 0 1000 1000 trailing words\n", "2\n0.5 0 0 1000 1000 7\n",
                           "2\n0.5 0 e 1000 1000\n"}) {
    EnvDistortFreqParams<FBpf_Distortion> bad(&handle_);
    EXPECT_ANY_THROW(bad.fct_init(dir_.write("bad.txt", text), true)) << text;
  }
  EnvDistortFreqParams<FBpf_Distortion> lone(&handle_);
  EXPECT_THROW(lone.fct_init("@", true), InternalError);
  EnvDistortFreqParams<FBpf_Distortion> none(&handle_);
  EXPECT_EQ(none.fct_init("", true), 0);
  EXPECT_FALSE(none.present());
}

TEST_F(EnvParamStream, RealTimeVectorsHoldTheRecordInBlocks) {
  EnvDistortFreqParams<FBpf_Distortion> warp(&handle_);
  ASSERT_EQ(warp.fct_init("@3@", true), 1);
  EXPECT_EQ(warp.rtPosition(), 3);
  ASSERT_GE(handle_.rtParams.size(), 4u);
  EXPECT_TRUE(std::isnan(handle_.rtParams[3]));
  FrameHeaderExt h(true);
  h.inSegEndTime = 0.2;
  for (double v : {0.0, 0.0, 0.0, 1.0}) h.mvAuxValues.push_back(v);  // slot 3 names block 1
  for (float v : {9.0f, 0.0f, 500.0f, 22050.0f, 0.0f, 600.0f, 22050.0f}) {
    h.mvRtBlockValues.push_back(v);
  }
  RtBlock first;
  first.first = 0;
  first.last = 0;
  RtBlock second;
  second.first = 1;
  second.last = 6;
  h.mvRtBlocks.push_back(first);
  h.mvRtBlocks.push_back(second);
  warp.fct_interpol(h);
  EXPECT_EQ(distortValues(warp.value().original), (std::vector<float>{0, 500, 22050}));
  EXPECT_EQ(distortValues(warp.value().target), (std::vector<float>{0, 600, 22050}));
  // Seven values are no whole number of scaling triples.
  EnvDistortFreqParams<FBpf_DynScale> dyn(&handle_);
  dyn.fct_init("@3@", true);
  h.mvRtBlockValues.push_back(1.0f);
  h.mvRtBlocks[1].last = 7;
  EXPECT_THROW(dyn.fct_interpol(h), InternalError);
  // A slot that names no vector of the frame.
  h.mvAuxValues[3] = 5.0;
  EXPECT_THROW(warp.fct_interpol(h), InternalError);
}

// The transformation with a warping file and with dynamic scaling triples.
class EnvStreamsInTheTransformation : public ::testing::Test {
 protected:
  void SetUp() override {
    fft_test::loadFftTestMessages();
    handle_ = fft_test::makeHandle(16, 8000.0);
  }
  std::unique_ptr<DataFrameAna> frame(const std::vector<float>& env) {
    auto f = std::make_unique<DataFrameAna>(18, 0x200);
    f->mEnergyNormFact = 384.0f;
    f->mEnv.mvPart.resize(static_cast<int>(env.size()));
    for (std::size_t i = 0; i < env.size(); ++i) f->mEnv.mvPart[static_cast<int>(i)] = env[i];
    f->mEnv.mCont = 15;
    f->mEnv.mLogRep = true;
    return f;
  }
  trv_test::TempDirectory dir_;
  std::unique_ptr<P_handle> handle_;
};

TEST_F(EnvStreamsInTheTransformation, WarpFileMovesTheEnvelope) {
  // Bins of 500 Hz: target 1000 Hz (bin 2) reads the envelope at 2000 Hz (bin 4).
  handle_->reader.envelope[0].warp = dir_.write("w.txt", "3\n0 0 0 2000 1000 4000 4000\n");
  EnvelopeProcessor ep(handle_.get(), handle_->analysis[0], false, 0, 0);
  ep.setFftParams(16, 8000.0);
  EXPECT_TRUE(ep.transformsEnvelopes());
  trv_test::PrintCapture capture;
  ep.printParams();
  EXPECT_NE(capture.take().find("envwarping"), std::string::npos);  // the line of the report
  const std::vector<float> env = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  auto f = frame(env);
  ep.transformEnvelope(f.get(), nullptr);
  // 0..2 read 0..4 (slope 2), 2..8 read 4..8 (slope 2/3).
  const std::vector<float> warped = {
      0, 2, 4, 4 + 2.0f / 3, 4 + 4.0f / 3, 6, 6 + 2.0f / 3, 6 + 4.0f / 3, 8};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(f->mEnv.mvPart[k], warped[k] - env[k], 1e-5) << k;
}

TEST_F(EnvStreamsInTheTransformation, DynamicScalingDoublesAndHalvesTheDeviations) {
  handle_->reader.envelope[0].scalMode = 3;
  handle_->reader.envelope[0].scal = dir_.write("d.txt", "2\n0 0 2 0.5 4000 2 0.5\n");
  handle_->analysis[0].envLimit = 2000.0;
  EnvelopeProcessor ep(handle_.get(), handle_->analysis[0], false, 0, 0);
  ep.setFftParams(16, 8000.0);
  const std::vector<float> env = {0, 1, 3, 2, 0.5f, -1, -2, -2.5f, -3};
  auto f = frame(env);
  ep.transformEnvelope(f.get(), nullptr);
  const FBpf_DynScale& d = ep.mDynScaleParams.value();
  ASSERT_EQ(d.mMeanEnv.size(), 9);
  for (int k = 0; k < 9; ++k) {
    const float dev = env[k] - d.mMeanEnv[k];
    const float want = d.mMeanEnv[k] + (dev > 0 ? 2.0f * dev : 0.5f * dev);
    EXPECT_NEAR(f->mEnv.mvPart[k], want - env[k], 1e-5) << k;
  }
  // Scaling mode 3 without a readable source is refused with the scaling text.
  handle_->reader.envelope[0].scal.clear();
  EXPECT_THROW(EnvelopeProcessor(handle_.get(), handle_->analysis[0], false, 0, 0),
               ParameterFileError);
}

}  // namespace
