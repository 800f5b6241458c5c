// Spectrum decoding of every encoding, the amplitude/phase-to-spectrum step with its bin
// re-mapping, and the phase synchronisation of locked bins within and across channels.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese_kernels.h"
#include "engine/synthesis/tests/synth_rig.h"

namespace {

using namespace synth_test;

constexpr int kN = 16;  // FFT size
constexpr int kBins = kN / 2 + 1;
constexpr double kSr = 8000.0;

struct DecodeRig {
  Rig rig{kN, kN, kSr};
  DecodeRig() {
    rig.connect();
    m().mFirstCall = false;
    m().mOutPos = 100;
  }
  Module_Synthese& m() { return rig.synth(); }
  // An input of the encoding with amplitude 1 and phase 0.1 k in every bin, frequencies k * 500.
  DataFrame& input(int code) {
    DataFrame& in = *rig.source;
    in.mCode = code;
    in.mZeroFrame = false;
    in.fhead.sampleRate = kSr;
    in.fhead.inframeStep = 4.0;
    in.fhead.extInfo.windowSize = kN;
    in.fhead.extInfo.mVUFreq = -1.0;
    in.fhead.extInfo.mvBinOffset.resize(0);
    for (int k = 0; k < kBins; ++k) {
      in.mBD[2 * k] = 1.0f;
      in.mBD[2 * k + 1] = 0.1f * k;
    }
    in.mFre.resize(kBins);
    for (int k = 0; k < kBins; ++k) in.mFre[k] = 500.0f * k;
    return in;
  }
  std::unique_ptr<SynthFrame> frame() {
    return std::make_unique<SynthFrame>(&m(), kN, kN, kN, kSr);
  }
};

template <class E>
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "no error";
}

TEST(Decode, EveryEncodingToAGrain) {
  for (const int code : {256, 512, 1024, 2048}) {
    DecodeRig r;
    auto f = r.frame();
    f->decode(r.m(), r.input(code), 100, false, true, 4.0);
    EXPECT_EQ(f->mCode, 4096) << code;
    EXPECT_EQ(f->mReadPos, 0);
    EXPECT_EQ(f->mStartPos, 100);
    EXPECT_EQ(f->mWriterKind, 1024);
    for (int i = 0; i < kN; ++i) EXPECT_TRUE(std::isfinite(f->mBD[i])) << code;
  }
}

TEST(Decode, ReadPositionOfTheGrain) {
  DecodeRig r;
  auto f = r.frame();
  f->decode(r.m(), r.input(512), 90, false, true, 4.0);
  EXPECT_EQ(f->mReadPos, 10);
  f->decode(r.m(), r.input(512), 120, false, true, 4.0);
  EXPECT_EQ(f->mReadPos, 0);
}

TEST(Decode, AmplitudePhaseTakesTheInputPhases) {
  DecodeRig r;
  auto f = r.frame();
  f->decode(r.m(), r.input(512), 100, false, true, 4.0);
  ASSERT_EQ(r.m().mvSynPha.size(), kBins);
  for (int k = 0; k < kBins; ++k) EXPECT_FLOAT_EQ(r.m().mvSynPha[k], 0.1f * k);
}

TEST(Decode, PhaseOnlyRequests) {
  for (const int code : {256, 512}) {
    DecodeRig r;
    auto f = r.frame();
    const std::string what =
        messageOf<InternalError>([&] { f->decode(r.m(), r.input(code), 100, true, true, 4.0); });
    EXPECT_NE(what.find(code == 256 ? "cannot use phase only decoding for TRV_COMPLEX"
                                    : "cannot use phase only decoding for AMPPHASE"),
              std::string::npos)
        << what;
  }
  // Amplitude/frequency with use false: the phases advance, the frame stays polar, no FFT.
  DecodeRig r;
  auto f = r.frame();
  r.m().mvSynPha.resize(kBins);
  DataFrame& in = r.input(1024);
  f->decode(r.m(), in, 100, false, false, 4.0);
  EXPECT_EQ(f->mCode, 512);
  for (int i = 0; i < kN + 2; ++i) EXPECT_EQ(f->mBD[i], in.mBD[i]);
  // bin 1 at 500 Hz advances by 4 * 2pi * 500 / 8000 = pi / 2.
  EXPECT_NEAR(r.m().mvSynPha[1], 1.5707963, 1e-6);
}

TEST(Decode, ComplexInputRefillsPhasesOnlyWithAVoicedFrequency) {
  for (const double vuf : {-1.0, 0.0}) {
    DecodeRig r;
    auto f = r.frame();
    DataFrame& in = r.input(256);
    in.fhead.extInfo.mVUFreq = vuf;
    r.m().mvSynPha.resize(0);
    f->decode(r.m(), in, 100, false, true, 4.0);
    EXPECT_EQ(r.m().mvSynPha.size(), vuf < 0 ? 0 : kBins) << vuf;
  }
}

TEST(Decode, ZeroInputs) {
  struct Case {
    int code;
    bool use;
    int want;
  };
  for (const Case c : {Case{256, true, 4096}, Case{512, false, 512}, Case{2048, false, 512},
                       Case{1024, true, 4096}, Case{0x1f00, true, 4096}}) {
    DecodeRig r;
    auto f = r.frame();
    r.m().mvSynPha.resize(kBins, 0.7f);
    DataFrame& in = r.input(c.code);
    in.mZeroFrame = true;
    in.mvPhSyncChanOffset.resize(3);
    f->mvPhSyncChanOffset.resize(3);
    f->decode(r.m(), in, 100, false, c.use, 4.0);
    EXPECT_EQ(f->mCode, c.want) << c.code;
    for (int i = 0; i < kN; ++i) EXPECT_EQ(f->mBD[i], 0.0f);
    for (int k = 0; k < kBins; ++k) EXPECT_EQ(r.m().mvSynPha[k], 0.0f);
    EXPECT_EQ(f->mvPhSyncChanOffset.size(), c.code == 2048 ? 0 : 3) << c.code;
  }
}

TEST(Decode, UnknownEncodingAndSizeMismatchAreFatal) {
  for (const int code : {0, 4096}) {
    DecodeRig r;
    auto f = r.frame();
    const std::string what =
        messageOf<KernelExit>([&] { f->decode(r.m(), r.input(code), 100, false, true, 4.0); });
    EXPECT_NE(what.find("<badffttype>"), std::string::npos) << what;
  }
  DecodeRig r;
  auto f = std::make_unique<SynthFrame>(&r.m(), kN, kN, 2 * kN, kSr);
  const std::string what =
      messageOf<KernelExit>([&] { f->decode(r.m(), r.input(512), 100, false, true, 4.0); });
  EXPECT_NE(what.find("does not have the size of its window"), std::string::npos) << what;
}

TEST(Decode, BinOffsetsAreCheckedAndAddUp) {
  DecodeRig r;
  DataFrame& in = r.input(512);
  // Offsets all zero: the shifted conversion with the Nyquist value cleared.
  auto plain = r.frame();
  plain->decode(r.m(), in, 100, false, true, 4.0);
  in.fhead.extInfo.mvBinOffset.resize(kN / 2);
  auto mapped = r.frame();
  mapped->decode(r.m(), in, 100, false, true, 4.0);
  // Compare the time signals through their difference: only the Nyquist component differs.
  for (int i = 0; i < kN; ++i) {
    const float nyq = (i % 2 == 0 ? 1.0f : -1.0f) / kN;  // Nyquist value +1 (phase 0.8)
    const double window = r.rig.handle->windows[0][0].win[i];
    EXPECT_NEAR(plain->mBD[i] - mapped->mBD[i], nyq * window, 1e-5) << i;
  }
  // An offset naming a bin outside the spectrum, or too few offsets, is refused.
  in.fhead.extInfo.mvBinOffset[3] = kN;
  auto bad = r.frame();
  EXPECT_THROW(bad->decode(r.m(), in, 100, false, true, 4.0), InternalError);
  in.fhead.extInfo.mvBinOffset.resize(2);
  EXPECT_THROW(bad->decode(r.m(), in, 100, false, true, 4.0), InternalError);
}

TEST(Decode, TwoBinsMappedOntoOneAddUp) {
  DecodeRig r;
  DataFrame& in = r.input(512);
  for (int k = 0; k < kBins; ++k) in.mBD[2 * k] = 0.0f;
  in.mBD[2 * 2] = 1.0f;
  in.mBD[2 * 2 + 1] = 0.0f;
  in.mBD[2 * 3] = 2.0f;
  in.mBD[2 * 3 + 1] = 0.0f;
  in.fhead.extInfo.mvBinOffset.resize(kN / 2);
  in.fhead.extInfo.mvBinOffset[3] = -1;  // bin 3 into bin 2: amplitude 3 at bin 2, none at 3
  auto f = r.frame();
  f->mWinSize = 1;  // no window-centre shift
  r.m().mvSynPha.resize(kBins, 0.0f);
  // Check the spectrum before the inverse FFT: decodeAmpPhase alone.
  f->mvBinOffset = in.fhead.extInfo.mvBinOffset;
  decodeAmpPhase(*f, in, r.m().mvSynPha, r.m().mvShapeInvPha);
  EXPECT_NEAR(f->mBD[4], 3.0f, 1e-6);
  EXPECT_NEAR(f->mBD[5], 0.0f, 1e-6);
  EXPECT_EQ(f->mBD[6], 0.0f);
  EXPECT_EQ(f->mBD[7], 0.0f);
  EXPECT_EQ(f->mBD[1], 0.0f);
}

// ---- phase synchronisation ---------------------------------------------------------------------

TEST(PhaseSync, IntraChannelLocksAndRestarts) {
  for (const bool back : {false, true}) {
    DecodeRig r;
    DataFrame& in = r.input(2048);
    in.fhead.back = back;
    in.mvPhSyncOffset.resize(6);
    in.mvPhSyncOffset[2] = 1;   // bin 2 locked to bin 3
    in.mvPhSyncOffset[4] = -1;  // bin 4 locked to bin 3
    in.mvPhRestart.resize(6);
    in.mvPhRestart[5] = 1;
    kelvo::KelvoVectorDC<float> p;
    p.resize(kBins, 1.0f);
    auto f = r.frame();
    r.m().syncInterChannelPhase(*f, in, p, true, false);
    const float s = back ? -1.0f : 1.0f;
    EXPECT_NEAR(p[2], princargEven((0.2f - 0.3f) * s + 1.0f), 1e-6);
    EXPECT_NEAR(p[4], princargEven((0.4f - 0.3f) * s + 1.0f), 1e-6);
    EXPECT_EQ(p[3], 1.0f);
    EXPECT_FLOAT_EQ(p[5], 0.5f);  // restarted to its analysis phase
    EXPECT_EQ(f->mvPhSyncChanOffset.size(), 0);
  }
}

TEST(PhaseSync, ChannelOffsetsNeedIntraChannelOffsets) {
  DecodeRig r;
  DataFrame& in = r.input(2048);
  in.mvPhSyncChanOffset.resize(2);
  in.mvPhSyncChanOffset[1] = 1;
  kelvo::KelvoVectorDC<float> p;
  p.resize(kBins);
  auto f = r.frame();
  const std::string what =
      messageOf<KernelExit>([&] { r.m().syncInterChannelPhase(*f, in, p, true, false); });
  EXPECT_NE(what.find("InterChannel sync without intra channel sync is not supported"),
            std::string::npos);
  EXPECT_NO_THROW(r.m().syncInterChannelPhase(*f, in, p, true, true));
}

TEST(PhaseSync, MarksOutsideTheSpectrumAreRefused) {
  DecodeRig r;
  DataFrame& in = r.input(2048);
  kelvo::KelvoVectorDC<float> p;
  p.resize(kBins);
  auto f = r.frame();
  in.mvPhSyncOffset.resize(4);
  in.mvPhSyncOffset[3] = 100;
  EXPECT_THROW(r.m().syncInterChannelPhase(*f, in, p, true, false), InternalError);
  EXPECT_THROW(prepareIcpsLockedBins(*f, in, p), InternalError);
  in.mvPhSyncOffset[3] = -4;
  EXPECT_THROW(r.m().syncInterChannelPhase(*f, in, p, true, false), InternalError);
  in.mvPhSyncOffset.resize(0);
  in.mvPhRestart.resize(kBins + 5);
  EXPECT_THROW(r.m().syncInterChannelPhase(*f, in, p, true, false), InternalError);
}

// Two channels: channel 1 follows channel 0 at bin 1, and its bin 2 is locked to bin 1. The last
// channel's module completes both newest frames.
TEST(PhaseSync, AcrossChannels) {
  auto h = makeHandle(kN, kSr, 2);
  h->reader.icps = 4000.0;
  P_handle& handle = *h;
  Rig r0(kN, kN, kSr, 2, 0, std::move(h));
  ModuleRef m1ref(new_synthetiseur(&handle, 1));
  auto& m0 = r0.synth();
  auto& m1 = *static_cast<Module_Synthese*>(m1ref.get());
  r0.connect();
  m1.connect(r0.source.get());
  ASSERT_GT(m0.mIcpsNumBins, 0);
  DataFrame& in = *r0.source;
  in.mCode = 2048;
  in.fhead.sampleRate = kSr;
  in.fhead.extInfo.windowSize = kN;
  in.mFre.resize(kBins);
  for (int k = 0; k < kBins; ++k) {
    in.mBD[2 * k] = 1.0f;
    in.mBD[2 * k + 1] = 0.1f * k;
  }
  // Channel 0: free bins. Channel 1: bin 1 follows channel 0, bin 2 locked to bin 1.
  auto f0 = std::make_unique<SynthFrame>(&m0, kN, kN, kN, kSr);
  auto f1 = std::make_unique<SynthFrame>(&m1, kN, kN, kN, kSr);
  m0.mvSynPha.resize(kBins, 0.5f);
  m1.mvSynPha.resize(kBins, -0.5f);
  in.mvPhSyncOffset.resize(3);
  in.mvPhSyncChanOffset.resize(3);
  m0.syncInterChannelPhase(*f0, in, m0.mvSynPha, true, false);
  in.mvPhSyncOffset[2] = -1;
  in.mvPhSyncChanOffset[1] = -1;  // channel 1 + (-1): follows channel 0
  in.mBD[2 * 1 + 1] = 0.3f;       // channel 1's analysis phase of bin 1
  m1.syncInterChannelPhase(*f1, in, m1.mvSynPha, true, false);
  for (auto* f : {f0.get(), f1.get()}) {
    f->mCode = 512;
    f->mBD = in.mBD;
    f->updateViews();
  }
  m0.mFrameQueue.push_back(f0.release());
  m1.mFrameQueue.push_back(f1.release());
  m0.mIcpsWaiting = m1.mIcpsWaiting = true;  // as the run loop marks them
  syncMCPhaseDecode(m1);
  // Bin 1 of channel 1: its analysis difference to channel 0 plus channel 0's phase.
  EXPECT_NEAR(m1.mvSynPha[1], princargEven((0.3f - 0.1f) + 0.5f), 1e-6);
  // Bin 2 of channel 1: the stored difference to bin 1 added to bin 1's new phase.
  EXPECT_NEAR(m1.mvSynPha[2], princargEven(m1.mvSynPha[1] + (0.2f - 0.3f)), 1e-6);
  EXPECT_EQ(m0.mvSynPha[1], 0.5f);
  EXPECT_EQ(m0.mFrameQueue.back()->mCode, 4096);
  EXPECT_EQ(m1.mFrameQueue.back()->mCode, 4096);
}

}  // namespace
