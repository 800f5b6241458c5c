// Header exchange (which members are exchanged, copied or kept), the extended-part mismatch
// error, and the debugging prints of headers and frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/tests/frame_test_support.h"
#include "engine/graph/tests/graph_test_support.h"

namespace {

using graph_test::fill;

using namespace trv_2_99_115;

// Gives every member of a header values derived from `base`, distinct between two bases.
void fillHeader(FrameHeader& h, double base) {
  h.sampleRate = base + 1;
  h.inSegEndTime = base + 2;
  h.vSegEndTime = base + 3;
  h.transp_ke_factor = base + 4;
  h.frameStep = base + 5;
  h.inframeStep = base + 6;
  h.frameSize = static_cast<std::int32_t>(base) + 7;
  fill(h.pc_stretch_factors, 2, base + 10);
  fill(h.transp_factors, 3, base + 20);
  fill(h.origTimes, 4, base + 30);
  fill(h.mvOriToVSegFactors, 2, base + 40);
  fill(h.mvNumOriToVSegFactors, 3, base + 50);
  fill(h.mvAuxValues, 5, base + 60);
  fill(h.mvUserData, 4, base + 70);
  h.eof = base > 500;
  h.lastBeforeEof = base < 500;
  h.back = base > 500;
}

void fillExt(ExtendedHeaderInfo& e, double base) {
  fill(e.mvBinOffset, 3, base);
  e.mInfo = static_cast<std::int32_t>(base) + 1;
  fill(e.mSpecInfo, 2, base + 2);
  e.mSinCplxRefPos = static_cast<std::int32_t>(base) + 3;
  e.mSinCplx.resize(2);
  e.mSinCplx[1] = ComplexFloat(static_cast<float>(base), 1.0f);
  fill(e.mSinPha, 4, base + 4);
  fill(e.mSinFre, 5, base + 5);
  e.mF0 = base + 6;
  e.mVUFreq = base + 7;
  e.mRd = base + 8;
  e.mRdscore = base + 9;
  e.mGCI = base + 10;
  e.mVU_SinLimFreq = base + 11;
  e.mNormFact = static_cast<float>(base) + 12;
  e.windowSize = static_cast<std::int32_t>(base) + 13;
  fill(e.mvF0_Sub, 2, base + 14);
  e.mLastSinBin = static_cast<std::int32_t>(base) + 15;
  e.mBoolFlag1 = base > 500;
  e.mBoolFlag2 = base > 500;
  e.mPhaseReMapCtrl = base > 500 ? 1 : -1;
  fill(e.mvExtValues, 3, base + 16);
  e.mvExtRecords.resize(base > 500 ? 2 : 1);
}

TEST(FrameHeaderSwap, CopiesScalarsExchangesSharedVectorsKeepsUserData) {
  FrameHeader a;
  FrameHeader b;
  fillHeader(a, 100);
  fillHeader(b, 1000);
  const FrameHeader a0(a);
  const FrameHeader b0(b);
  const double* bOrigTimes = b.origTimes.data();
  a.origTimes.setchar(true);  // the char flag stays with its vector

  a.swapDataFrom(b);

  // The target takes every scalar, flag and fixed vector of the source...
  EXPECT_EQ(a.sampleRate, b0.sampleRate);
  EXPECT_EQ(a.inSegEndTime, b0.inSegEndTime);
  EXPECT_EQ(a.vSegEndTime, b0.vSegEndTime);
  EXPECT_EQ(a.transp_ke_factor, b0.transp_ke_factor);
  EXPECT_EQ(a.frameStep, b0.frameStep);
  EXPECT_EQ(a.inframeStep, b0.inframeStep);
  EXPECT_EQ(a.frameSize, b0.frameSize);
  EXPECT_EQ(a.eof, b0.eof);
  EXPECT_EQ(a.lastBeforeEof, b0.lastBeforeEof);
  EXPECT_EQ(a.back, b0.back);
  ASSERT_EQ(a.mvOriToVSegFactors.size(), 2);
  EXPECT_EQ(a.mvOriToVSegFactors[1], 1041.0);
  ASSERT_EQ(a.mvNumOriToVSegFactors.size(), 3);
  EXPECT_EQ(a.mvNumOriToVSegFactors[2], 1052);
  // ...the shared vectors change places (the very storage, not a copy)...
  EXPECT_EQ(a.origTimes.data(), bOrigTimes);
  EXPECT_TRUE(a.origTimes.ischar());
  EXPECT_FALSE(b.origTimes.ischar());
  struct Pair {
    const kelvo::KelvoVectorDC<double>& now;
    const kelvo::KelvoVectorDC<double>& was;
  };
  for (const Pair& p :
       {Pair{a.origTimes, b0.origTimes}, Pair{b.origTimes, a0.origTimes},
        Pair{a.pc_stretch_factors, b0.pc_stretch_factors},
        Pair{b.pc_stretch_factors, a0.pc_stretch_factors},
        Pair{a.transp_factors, b0.transp_factors}, Pair{b.transp_factors, a0.transp_factors},
        Pair{a.mvAuxValues, b0.mvAuxValues}, Pair{b.mvAuxValues, a0.mvAuxValues}}) {
    ASSERT_EQ(p.now.size(), p.was.size());
    for (int i = 0; i < p.now.size(); ++i) EXPECT_EQ(p.now[i], p.was[i]);
  }
  // ...the user data stays in both, and the source keeps its own scalars.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.mvUserData[i], a0.mvUserData[i]);
    EXPECT_EQ(b.mvUserData[i], b0.mvUserData[i]);
  }
  EXPECT_EQ(b.sampleRate, b0.sampleRate);
  EXPECT_EQ(b.frameSize, b0.frameSize);
}

TEST(FrameHeaderSwap, ExtendedPartKeepsGlottalValuesAndSubF0) {
  ExtendedHeaderInfo a;
  ExtendedHeaderInfo b;
  fillExt(a, 100);
  fillExt(b, 1000);
  const ExtendedHeaderInfo a0(a);
  const ExtendedHeaderInfo b0(b);
  a.swapDataFrom(b);
  // Kept in both.
  EXPECT_EQ(a.mRd, a0.mRd);
  EXPECT_EQ(a.mRdscore, a0.mRdscore);
  EXPECT_EQ(a.mGCI, a0.mGCI);
  EXPECT_EQ(a.mvF0_Sub[0], a0.mvF0_Sub[0]);
  EXPECT_EQ(b.mRd, b0.mRd);
  EXPECT_EQ(b.mvF0_Sub[0], b0.mvF0_Sub[0]);
  // Copied.
  EXPECT_EQ(a.mInfo, b0.mInfo);
  EXPECT_EQ(a.mSinCplxRefPos, b0.mSinCplxRefPos);
  EXPECT_EQ(a.mF0, b0.mF0);
  EXPECT_EQ(a.mVUFreq, b0.mVUFreq);
  EXPECT_EQ(a.mVU_SinLimFreq, b0.mVU_SinLimFreq);
  EXPECT_EQ(a.mNormFact, b0.mNormFact);
  EXPECT_EQ(a.windowSize, b0.windowSize);
  EXPECT_EQ(a.mLastSinBin, b0.mLastSinBin);
  EXPECT_EQ(a.mBoolFlag1, b0.mBoolFlag1);
  EXPECT_EQ(a.mBoolFlag2, b0.mBoolFlag2);
  EXPECT_EQ(a.mPhaseReMapCtrl, b0.mPhaseReMapCtrl);
  EXPECT_EQ(b.windowSize, b0.windowSize);
  // Exchanged.
  EXPECT_EQ(a.mvBinOffset[0], b0.mvBinOffset[0]);
  EXPECT_EQ(b.mvBinOffset[0], a0.mvBinOffset[0]);
  EXPECT_EQ(a.mSpecInfo[0], b0.mSpecInfo[0]);
  EXPECT_EQ(a.mSinCplx[1].re, b0.mSinCplx[1].re);
  EXPECT_EQ(b.mSinCplx[1].re, a0.mSinCplx[1].re);
  EXPECT_EQ(a.mSinPha.size(), 4);
  EXPECT_EQ(a.mSinFre[0], b0.mSinFre[0]);
  EXPECT_EQ(b.mSinFre[0], a0.mSinFre[0]);
  EXPECT_EQ(a.mvExtValues[0], b0.mvExtValues[0]);
  EXPECT_EQ(a.mvExtRecords.size(), 2);
  EXPECT_EQ(b.mvExtRecords.size(), 1);
}

TEST(FrameHeaderSwap, CompositeSwapsBothPartsOrRefusesMixedConfigurations) {
  FrameHeaderExt a(true);
  FrameHeaderExt b(true);
  fillHeader(a, 100);
  fillHeader(b, 1000);
  fillExt(a.extInfo, 100);
  fillExt(b.extInfo, 1000);
  a.swapDataFrom(b);
  EXPECT_EQ(a.sampleRate, 1001.0);
  EXPECT_EQ(a.extInfo.windowSize, 1013);
  EXPECT_EQ(b.extInfo.mvBinOffset[0], 100);

  // Without the extended part on either side, only the base part moves.
  FrameHeaderExt c(false);
  FrameHeaderExt d(false);
  fillExt(d.extInfo, 1000);
  d.sampleRate = 7.0;
  c.swapDataFrom(d);
  EXPECT_EQ(c.sampleRate, 7.0);
  EXPECT_EQ(c.extInfo.windowSize, 0);

  // Mixed presence: the plain error, nothing changed on either side.
  for (bool withFirst : {true, false}) {
    FrameHeaderExt x(withFirst);
    FrameHeaderExt y(!withFirst);
    fillHeader(x, 100);
    fillHeader(y, 1000);
    try {
      x.swapDataFrom(y);
      ADD_FAILURE() << "mixed configurations were swapped";
    } catch (const TRVError& e) {
      EXPECT_EQ(e.getType(), eUnspecified);
      EXPECT_EQ(e.getCode(), -1);
      EXPECT_EQ(std::string(e.what()),
                "cannot swap headers data with inconsistent configuration\n");
    }
    EXPECT_EQ(x.sampleRate, 101.0);
    EXPECT_EQ(x.origTimes[0], 130.0);
    EXPECT_EQ(y.origTimes[0], 1030.0);
    EXPECT_EQ(x.hasExt, withFirst);
  }
}

TEST(FrameHeaderPrint, EntriesInOrderWithVectorTextForms) {
  FrameHeaderExt h(false);
  h.inSegEndTime = 0.5;
  h.frameSize = 1024;
  h.eof = true;
  h.transp_ke_factor = 1.25;
  fill(h.transp_factors, 2, 1.0);
  h.transp_factors.setcol(true);
  fill(h.mvNumOriToVSegFactors, 2, 3.0);
  std::ostringstream os;
  h.print("> ", os);
  const std::string expected =
      "> fhead: inSegEndTime  0.5\n"
      "> fhead: vSegEndTime   0\n"
      "> fhead: frameSize     1024\n"
      "> fhead: frameStep     0\n"
      "> fhead: inframeStep   0\n"
      "> fhead: eof           1\n"
      "> fhead: back          0\n"
      "> fhead: lastBeforeEof 0\n"
      "> fhead: origTimes     1x0\n[]\n\n"
      "> fhead: OriToVSeg     1x0\n[]\n\n"
      "> fhead:   multiples   1x2\n[3, 4]\n\n"
      "> fhead: transp_ke_factor 1.25\n"
      "> fhead: pc_stretch_factors 1x0\n[]\n\n"
      "> fhead: transp_factors 2x1\n[1;\n2]\n\n"
      "> fhead: extended info 0\n";
  EXPECT_EQ(os.str(), expected);

  FrameHeaderExt e(true);
  e.extInfo.windowSize = 512;
  e.extInfo.mF0 = 220.5;
  std::ostringstream ext;
  e.print("", ext);
  const std::string tail =
      "fhead: extended info 1\nfhead: windowSize    512\nfhead: f0            220.5\n"
      "fhead: vu_freq       -4\n";
  ASSERT_GE(ext.str().size(), tail.size());
  EXPECT_EQ(ext.str().substr(ext.str().size() - tail.size()), tail);
}

TEST(FrameHeaderPrint, FramePrintGoesThroughThePrintSink) {
  graph_test::loadTestMessages();
  DataFrame f(6, eAMPPHASE_REP, false);
  f.fhead.inSegEndTime = 1.5;
  f.fhead.frameStep = 256;
  f.fhead.sampleRate = 44100;
  std::string text;
  {
    graph_test::PrintCapture capture;
    f.print();
    text = capture.take();
  }
  char addresses[200];
  std::snprintf(addresses, sizeof addresses, "mBD size 6 data %p\nmAmp size 3 data %p\n",
                static_cast<const void*>(f.mBD.data()), static_cast<const void*>(f.mBD.data()));
  char pha[100];
  std::snprintf(pha, sizeof pha, "mPha size 3 data %p\n",
                static_cast<const void*>(f.mBD.data() + 1));
  EXPECT_EQ(text, std::string("<header 1.5 256><more 512 44100>") + addresses + pha);
}

}  // namespace
