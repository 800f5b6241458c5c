// Frame headers: defaults, copies that share no storage, the fixed-capacity vectors and the error
// raised where a frame lacks its extended part.
#include "engine/graph/frame_header.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/core/trv_error.h"
#include "engine/graph/tests/frame_test_support.h"

namespace {

using graph_test::fill;

using namespace trv_2_99_115;

TEST(FrameHeader, DefaultsAreZeroEmptyAndFalseExceptTheTranspositionFactor) {
  const FrameHeader h;
  EXPECT_EQ(h.sampleRate, 0.0);
  EXPECT_EQ(h.inSegEndTime, 0.0);
  EXPECT_EQ(h.vSegEndTime, 0.0);
  EXPECT_EQ(h.transp_ke_factor, 1.0);
  EXPECT_EQ(h.frameStep, 0.0);
  EXPECT_EQ(h.inframeStep, 0.0);
  EXPECT_EQ(h.frameSize, 0);
  for (const auto* v : {&h.pc_stretch_factors, &h.transp_factors, &h.origTimes, &h.mvAuxValues}) {
    EXPECT_EQ(v->size(), 0);
    EXPECT_EQ(v->data(), nullptr);
    EXPECT_FALSE(v->iscol());
    EXPECT_FALSE(v->ischar());
  }
  EXPECT_EQ(h.mvOriToVSegFactors.size(), 0);
  EXPECT_EQ(h.mvNumOriToVSegFactors.size(), 0);
  EXPECT_EQ(h.mvUserData.size(), 0);
  EXPECT_EQ(h.mvOriToVSegFactors.capacity(), 4);
  EXPECT_EQ(h.mvNumOriToVSegFactors.capacity(), TRV_ORI_TO_VSEC_CAPACITY);
  EXPECT_EQ(TRV_ORI_TO_VSEC_CAPACITY, 3);
  EXPECT_EQ(h.mvUserData.capacity(), 6);
  EXPECT_FALSE(h.eof);
  EXPECT_FALSE(h.lastBeforeEof);
  EXPECT_FALSE(h.back);
}

void expectExtendedDefaults(const ExtendedHeaderInfo& e) {
  EXPECT_EQ(e.mF0, -1.0);
  EXPECT_EQ(e.mVUFreq, -4.0);
  EXPECT_EQ(e.mRd, 0.0);
  EXPECT_EQ(e.mRdscore, 0.0);
  EXPECT_EQ(e.mGCI, -1.0);
  EXPECT_EQ(e.mVU_SinLimFreq, -1.0);
  EXPECT_EQ(e.mNormFact, 1.0f);
  EXPECT_EQ(e.windowSize, 0);
  EXPECT_EQ(e.mLastSinBin, -1);
  EXPECT_EQ(e.mPhaseReMapCtrl, 0);
  EXPECT_EQ(e.mInfo, 0);
  EXPECT_EQ(e.mSinCplxRefPos, 0);
  EXPECT_FALSE(e.mBoolFlag1);
  EXPECT_FALSE(e.mBoolFlag2);
  EXPECT_EQ(e.mvBinOffset.size() + e.mSpecInfo.size() + e.mSinCplx.size() + e.mSinPha.size() +
                e.mSinFre.size() + e.mvF0_Sub.size() + e.mvExtValues.size() + e.mvExtRecords.size(),
            0);
}

TEST(FrameHeader, ExtendedPartIsBuiltWithItsDefaultsWhateverTheFlag) {
  expectExtendedDefaults(ExtendedHeaderInfo());
  for (bool hasExt : {false, true}) {
    const FrameHeaderExt h(hasExt);
    EXPECT_EQ(h.hasExt, hasExt);
    expectExtendedDefaults(h.extInfo);
    EXPECT_EQ(h.transp_ke_factor, 1.0);
  }
}

// A header with every member set to a value that differs from the defaults.
FrameHeader filledHeader() {
  FrameHeader h;
  h.sampleRate = 44100.0;
  h.inSegEndTime = 1.25;
  h.vSegEndTime = 2.5;
  h.transp_ke_factor = 0.75;
  h.frameStep = 256.0;
  h.inframeStep = 128.0;
  h.frameSize = 1024;
  fill(h.pc_stretch_factors, 2, 10.0);
  fill(h.transp_factors, 3, 20.0);
  fill(h.origTimes, 4, 30.0);
  h.origTimes.setcol(true);
  h.origTimes.setchar(true);
  fill(h.mvAuxValues, 5, 40.0);
  fill(h.mvOriToVSegFactors, 4, 50.0);
  fill(h.mvNumOriToVSegFactors, 3, 60.0);
  h.mvNumOriToVSegFactors.setcol(true);
  fill(h.mvUserData, 6, 70.0);
  fill(h.mvRtBlockValues, 4, 80.0);
  h.mvRtBlocks.resize(2);
  h.mvRtBlocks[0] = RtBlock{0, 1, true};
  h.mvRtBlocks[1] = RtBlock{2, 3, false};
  h.eof = true;
  h.lastBeforeEof = true;
  h.back = true;
  return h;
}

template <class V>
void expectSameVector(const V& a, const V& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  EXPECT_EQ(a.iscol(), b.iscol()) << what;
  EXPECT_EQ(a.ischar(), b.ischar()) << what;
  for (int i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << what << " " << i;
  if (a.size() > 0) {
    EXPECT_NE(a.data(), b.data()) << what << ": storage shared";
  }
}

void expectSameHeader(const FrameHeader& a, const FrameHeader& b) {
  EXPECT_EQ(a.sampleRate, b.sampleRate);
  EXPECT_EQ(a.inSegEndTime, b.inSegEndTime);
  EXPECT_EQ(a.vSegEndTime, b.vSegEndTime);
  EXPECT_EQ(a.transp_ke_factor, b.transp_ke_factor);
  EXPECT_EQ(a.frameStep, b.frameStep);
  EXPECT_EQ(a.inframeStep, b.inframeStep);
  EXPECT_EQ(a.frameSize, b.frameSize);
  expectSameVector(a.pc_stretch_factors, b.pc_stretch_factors, "pc_stretch_factors");
  expectSameVector(a.transp_factors, b.transp_factors, "transp_factors");
  expectSameVector(a.origTimes, b.origTimes, "origTimes");
  expectSameVector(a.mvAuxValues, b.mvAuxValues, "mvAuxValues");
  expectSameVector(a.mvOriToVSegFactors, b.mvOriToVSegFactors, "mvOriToVSegFactors");
  expectSameVector(a.mvNumOriToVSegFactors, b.mvNumOriToVSegFactors, "mvNumOriToVSegFactors");
  expectSameVector(a.mvUserData, b.mvUserData, "mvUserData");
  expectSameVector(a.mvRtBlockValues, b.mvRtBlockValues, "mvRtBlockValues");
  ASSERT_EQ(a.mvRtBlocks.size(), b.mvRtBlocks.size());
  if (a.mvRtBlocks.size() > 0) {
    EXPECT_NE(a.mvRtBlocks.data(), b.mvRtBlocks.data());
  }
  for (int i = 0; i < a.mvRtBlocks.size(); ++i) {
    EXPECT_EQ(a.mvRtBlocks[i].first, b.mvRtBlocks[i].first) << i;
    EXPECT_EQ(a.mvRtBlocks[i].last, b.mvRtBlocks[i].last) << i;
    EXPECT_EQ(a.mvRtBlocks[i].flag, b.mvRtBlocks[i].flag) << i;
  }
  EXPECT_EQ(a.eof, b.eof);
  EXPECT_EQ(a.lastBeforeEof, b.lastBeforeEof);
  EXPECT_EQ(a.back, b.back);
}

TEST(FrameHeader, AssignmentAndCopyCopyEveryMemberIntoStorageOfTheirOwn) {
  const FrameHeader source = filledHeader();
  FrameHeader assigned;
  fill(assigned.origTimes, 9, -1.0);  // longer than the source: shrinks
  assigned = source;
  expectSameHeader(assigned, source);
  const FrameHeader copied(source);
  expectSameHeader(copied, source);

  // Changing the copy leaves the source alone.
  assigned.origTimes[0] = -5.0;
  assigned.mvUserData[0] = -5.0;
  EXPECT_EQ(source.origTimes[0], 30.0);
  EXPECT_EQ(source.mvUserData[0], 70.0);
}

TEST(FrameHeader, AssigningEmptyVectorsEmptiesTheDestinationButKeepsItsCapacity) {
  FrameHeader h = filledHeader();
  const int capacity = h.origTimes.capacity();
  h = FrameHeader();
  EXPECT_EQ(h.origTimes.size(), 0);
  EXPECT_EQ(h.origTimes.data(), nullptr);
  EXPECT_FALSE(h.origTimes.iscol());
  EXPECT_EQ(h.origTimes.capacity(), capacity);
  EXPECT_EQ(h.mvUserData.size(), 0);
  EXPECT_EQ(h.transp_ke_factor, 1.0);
}

TEST(FrameHeader, SelfAssignmentChangesNothing) {
  FrameHeader h = filledHeader();
  const FrameHeader before = h;
  const double* storage = h.origTimes.data();
  FrameHeader& alias = h;
  h = alias;
  expectSameHeader(h, before);
  EXPECT_EQ(h.origTimes.data(), storage);

  ExtendedHeaderInfo e;
  fill(e.mSinPha, 3, 1.0);
  e.mF0 = 220.0;
  ExtendedHeaderInfo& eAlias = e;
  e = eAlias;
  EXPECT_EQ(e.mSinPha.size(), 3);
  EXPECT_EQ(e.mSinPha[2], 3.0f);
  EXPECT_EQ(e.mF0, 220.0);
}

TEST(FrameHeader, ExtendedAssignmentCopiesEveryMemberAndSharesNothing) {
  ExtendedHeaderInfo source;
  fill(source.mvBinOffset, 2, -3.0);
  source.mInfo = 7;
  fill(source.mSpecInfo, 3, 0.5);
  source.mSinCplxRefPos = 4;
  source.mSinCplx.resize(10);
  for (int i = 0; i < 10; ++i) source.mSinCplx[i] = ComplexFloat(float(i), float(-i));
  fill(source.mSinPha, 2, 1.5);
  fill(source.mSinFre, 2, 100.0);
  source.mF0 = 110.0;
  source.mVUFreq = 3000.0;
  source.mRd = 1.2;
  source.mRdscore = 0.9;
  source.mGCI = 0.01;
  source.mVU_SinLimFreq = 5000.0;
  source.mNormFact = 2.0f;
  source.windowSize = 2048;
  fill(source.mvF0_Sub, 2, 200.0);
  source.mLastSinBin = 99;
  source.mBoolFlag1 = true;
  source.mBoolFlag2 = true;
  source.mPhaseReMapCtrl = -1;
  fill(source.mvExtValues, 2, 8.0);
  source.mvExtRecords.resize(1);
  source.mvExtRecords[0] = ExtRecord{1.0f, 2.0f, true};

  ExtendedHeaderInfo target;
  target.mSinCplx.resize(3);
  target = source;
  const ExtendedHeaderInfo copied(source);
  for (const ExtendedHeaderInfo* e : {static_cast<const ExtendedHeaderInfo*>(&target), &copied}) {
    expectSameVector(e->mvBinOffset, source.mvBinOffset, "mvBinOffset");
    expectSameVector(e->mSpecInfo, source.mSpecInfo, "mSpecInfo");
    ASSERT_EQ(e->mSinCplx.size(), 10);
    EXPECT_NE(e->mSinCplx.data(), source.mSinCplx.data());
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(e->mSinCplx[i].re, float(i));
      EXPECT_EQ(e->mSinCplx[i].im, float(-i));
    }
    expectSameVector(e->mSinPha, source.mSinPha, "mSinPha");
    expectSameVector(e->mSinFre, source.mSinFre, "mSinFre");
    expectSameVector(e->mvF0_Sub, source.mvF0_Sub, "mvF0_Sub");
    expectSameVector(e->mvExtValues, source.mvExtValues, "mvExtValues");
    ASSERT_EQ(e->mvExtRecords.size(), 1);
    EXPECT_EQ(e->mvExtRecords[0].value1, 1.0f);
    EXPECT_EQ(e->mvExtRecords[0].value2, 2.0f);
    EXPECT_TRUE(e->mvExtRecords[0].flag);
    EXPECT_EQ(e->mInfo, 7);
    EXPECT_EQ(e->mSinCplxRefPos, 4);
    EXPECT_EQ(e->mF0, 110.0);
    EXPECT_EQ(e->mVUFreq, 3000.0);
    EXPECT_EQ(e->mRd, 1.2);
    EXPECT_EQ(e->mRdscore, 0.9);
    EXPECT_EQ(e->mGCI, 0.01);
    EXPECT_EQ(e->mVU_SinLimFreq, 5000.0);
    EXPECT_EQ(e->mNormFact, 2.0f);
    EXPECT_EQ(e->windowSize, 2048);
    EXPECT_EQ(e->mLastSinBin, 99);
    EXPECT_TRUE(e->mBoolFlag1);
    EXPECT_TRUE(e->mBoolFlag2);
    EXPECT_EQ(e->mPhaseReMapCtrl, -1);
  }
  target.mSinCplx[0] = ComplexFloat(-9.0f, -9.0f);
  EXPECT_EQ(source.mSinCplx[0].re, 0.0f);
}

TEST(FrameHeader, FixedVectorsRefuseLengthsBeyondTheirCapacity) {
  FixedVector<std::int32_t, 3> v;
  v.push_back(1);
  v.push_back(2);
  v.push_back(3);
  EXPECT_THROW(v.push_back(4), std::length_error);
  EXPECT_THROW(v.resize(4), std::length_error);
  EXPECT_THROW(v.resize(-1), std::length_error);
  EXPECT_EQ(v.size(), 3);
  EXPECT_EQ(v[2], 3);
  // Growing again after a shrink gives zero elements.
  v.resize(1);
  v.resize(3);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % 16, 0u);
}

TEST(FrameHeader, MissingExtendedPartRaisesThePlainErrorWithLocationAndMessage) {
  const FrameHeaderExt h(false);
  try {
    h.throwError("Module_Synthese::run", kNoExtendedHeaderInfo);
    ADD_FAILURE() << "throwError returned";
  } catch (const TRVError& e) {
    EXPECT_EQ(e.getType(), eUnspecified);
    EXPECT_EQ(e.getType(), 48);
    EXPECT_EQ(e.getCode(), -1);
    EXPECT_STREQ(e.what(), kNoExtendedHeaderInfo);
  }
}

}  // namespace
