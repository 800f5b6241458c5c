// Analysis frames: defaults, the capacities reserved for the analysis, and the copy rules between
// analysis frames and plain frames.
#include "engine/graph/data_frame_ana.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "engine/graph/connexion.h"

namespace {

using namespace trv_2_99_115;

void expectAnalysisDefaults(const DataFrameAna& f, const std::string& what) {
  EXPECT_EQ(f.mEnergyNormFact, -1.0f) << what;
  EXPECT_EQ(f.mOriCplxRefPos, 0) << what;
  EXPECT_EQ(f.mSourceNoiseLevel, -1.0f) << what;
  EXPECT_EQ(f.mVoiced_Energy_Before_Envelope, -1.0f) << what;
  EXPECT_EQ(f.mFirstPartialAmpRatio, -1.0f) << what;
  EXPECT_EQ(f.mFirstPartialAmpPos, 0.0f) << what;
  EXPECT_EQ(f.mMixed_Energy_Before_Envelope, -1.0f) << what;
  EXPECT_EQ(f.mUnvoiced_Energy_Before_Envelope, -1.0f) << what;
  EXPECT_EQ(f.mLoudnessWeighted_Energy_Before_Envelope, -1.0f) << what;
  EXPECT_EQ(f.mSonie, -1.0f) << what;
  const int lengths =
      f.mvOriCplx.size() + f.mvOriCplx_Sin.size() + f.mvOriCplx_Res.size() + f.mvSinParFre.size() +
      f.mvSinParAmp.size() + f.mvSinParPha.size() + f.mvSinParSlo.size() + f.mEnv.mvPart.size() +
      f.mEnvPha.mvPart.size() + f.mExSourceFilAmp.mvPart.size() + f.mExSourcePha.mvPart.size() +
      f.mvMaxPos.size() + f.mvMinPos.size() + f.mvMinPosAdj.size() + f.mvIsTransC.size();
  EXPECT_EQ(lengths, 0) << what;
}

TEST(DataFrameAna, DefaultFrameHasTheExtendedHeaderAndNoData) {
  const DataFrameAna f;
  EXPECT_EQ(f.mFrameTag, 1);
  EXPECT_TRUE(f.fhead.hasExt);
  EXPECT_EQ(f.mLimit, 0);
  EXPECT_EQ(f.mCode, 0);
  EXPECT_EQ(f.mBD.size(), 0);
  expectAnalysisDefaults(f, "default");
  EXPECT_EQ(f.mEnv.mCont, 0);
  EXPECT_FALSE(f.mEnv.mLogRep);
  EXPECT_EQ(f.mEnv.mEnergyNormFact, 0.0f);
  EXPECT_EQ(f.mvMaxPos.capacity(), 0);  // nothing reserved
}

// The capacity reserved for a frame of n floats, by rule: with h = n / 2 and q = n / 4.
TEST(DataFrameAna, SizedFrameReservesTheAnalysisVectorsByCode) {
  for (std::int32_t code : {0, 0x100, 0x200, 0x400, 0x800, 0x1000}) {
    const std::int32_t n = 1026;
    const int h = 513;
    const int q = 256;
    const std::string what = "code " + std::to_string(code);
    const DataFrameAna f(n, code);
    EXPECT_EQ(f.mFrameTag, 1) << what;
    EXPECT_TRUE(f.fhead.hasExt) << what;
    ASSERT_EQ(f.mBD.size(), n) << what;
    for (int i = 0; i < n; ++i) ASSERT_EQ(f.mBD[i], 0.0f) << what;
    expectAnalysisDefaults(f, what);
    const bool spectral = code == 0 || code == 0x400 || code == 0x800;
    const auto room = [spectral](int wanted) { return spectral ? wanted : 0; };
    EXPECT_GE(f.mvOriCplx.capacity(), room(h)) << what;
    EXPECT_GE(f.mvOriCplx_Sin.capacity(), room(h)) << what;
    EXPECT_GE(f.mvOriCplx_Res.capacity(), room(h)) << what;
    EXPECT_GE(f.mEnv.mvPart.capacity(), room(n)) << what;
    EXPECT_GE(f.mEnvPha.mvPart.capacity(), room(h + 1)) << what;
    EXPECT_GE(f.mExSourceFilAmp.mvPart.capacity(), room(h + 1)) << what;
    EXPECT_GE(f.mExSourcePha.mvPart.capacity(), room(h + 1)) << what;
    EXPECT_GE(f.mvIsTransC.capacity(), room(h + 1)) << what;
    EXPECT_GE(f.mvSinParFre.capacity(), room(q)) << what;
    EXPECT_GE(f.mvSinParSlo.capacity(), room(q)) << what;
    if (!spectral) {
      EXPECT_EQ(f.mEnv.mvPart.capacity(), 0) << what;
    }
    EXPECT_GE(f.mvMaxPos.capacity(), q + 3) << what;
    EXPECT_GE(f.mvMinPos.capacity(), q + 4) << what;
    EXPECT_GE(f.mvMinPosAdj.capacity(), q + 4) << what;
    EXPECT_EQ(f.mFre.size(), code == 0x400 || code == 0x800 ? h : 0) << what;
  }
  DataFrameAna f;
  EXPECT_THROW(f.reserveAnalysisData(-1), std::length_error);
}

// An analysis frame with every analysis member set.
void fillAnalysis(DataFrameAna& f) {
  f.fhead.inSegEndTime = 1.5;
  f.mBD[0] = 7.0f;
  f.mEnergyNormFact = 3.0f;
  f.mvOriCplx.resize(4);
  f.mvOriCplx[3] = ComplexFloat(1.0f, -1.0f);
  f.mOriCplxRefPos = 5;
  f.mvOriCplx_Sin.resize(2);
  f.mvOriCplx_Sin[1] = ComplexFloat(2.0f, 0.0f);
  f.mvOriCplx_Res.resize(3);
  for (auto* v : {&f.mvSinParFre, &f.mvSinParAmp, &f.mvSinParPha, &f.mvSinParSlo}) {
    v->resize(2);
    (*v)[1] = 0.125;
  }
  f.mEnv.mvPart.resize(6);
  f.mEnv.mvPart[5] = 0.5f;
  f.mEnv.mCont = 15;
  f.mEnv.mLogRep = true;
  f.mEnv.mEnergyNormFact = 0.75f;
  f.mEnvPha.mvPart.resize(3);
  f.mEnvPha.mCont = 3;
  f.mExSourceFilAmp.mvPart.resize(2);
  f.mExSourceFilAmp.mCont = 4;
  f.mExSourceFilAmp.mLogRep = true;
  f.mExSourceFilAmp.mEnergyNormFact = 0.25f;
  f.mExSourcePha.mvPart.resize(1);
  f.mExSourcePha.mCont = 8;
  f.mSourceNoiseLevel = 0.1f;
  f.mvMaxPos.resize(2);
  f.mvMaxPos[1] = 9;
  f.mvMinPos.resize(3);
  f.mvMinPosAdj.resize(3);
  f.mvIsTransC.resize(4);
  f.mvIsTransC[3] = 1;
  f.mVoiced_Energy_Before_Envelope = 1.0f;
  f.mFirstPartialAmpRatio = 2.0f;
  f.mFirstPartialAmpPos = 3.0f;
  f.mMixed_Energy_Before_Envelope = 4.0f;
  f.mUnvoiced_Energy_Before_Envelope = 5.0f;
  f.mLoudnessWeighted_Energy_Before_Envelope = 6.0f;
  f.mSonie = 7.0f;
}

TEST(DataFrameAna, CopyBetweenAnalysisFramesTakesEverythingWithTheComponentSets) {
  DataFrameAna source(12, 0x400);
  fillAnalysis(source);
  DataFrameAna target;
  target.mEnv.mCont = 1;  // replaced by the copy
  target.assignTo(source);
  const DataFrameAna copy(source);
  std::unique_ptr<DataFrame> cloned(source.clone());
  ASSERT_EQ(typeid(*cloned), typeid(DataFrameAna));
  const auto& clone = static_cast<const DataFrameAna&>(*cloned);

  for (const DataFrameAna* f : {static_cast<const DataFrameAna*>(&target), &copy, &clone}) {
    EXPECT_EQ(f->mFrameTag, 1);
    EXPECT_EQ(f->fhead.inSegEndTime, 1.5);
    EXPECT_EQ(f->mBD[0], 7.0f);
    EXPECT_EQ(f->mFre.size(), 6);
    EXPECT_EQ(f->mEnergyNormFact, 3.0f);
    ASSERT_EQ(f->mvOriCplx.size(), 4);
    EXPECT_NE(f->mvOriCplx.data(), source.mvOriCplx.data());
    EXPECT_EQ(f->mvOriCplx[3].im, -1.0f);
    EXPECT_EQ(f->mOriCplxRefPos, 5);
    EXPECT_EQ(f->mvOriCplx_Sin[1].re, 2.0f);
    EXPECT_EQ(f->mvOriCplx_Res.size(), 3);
    EXPECT_EQ(f->mvSinParFre[1], 0.125);
    EXPECT_EQ(f->mvSinParAmp[1], 0.125);
    EXPECT_EQ(f->mvSinParPha[1], 0.125);
    EXPECT_EQ(f->mvSinParSlo[1], 0.125);
    EXPECT_EQ(f->mEnv.mvPart[5], 0.5f);
    EXPECT_TRUE(f->mEnv.mLogRep);
    EXPECT_EQ(f->mEnv.mEnergyNormFact, 0.75f);
    EXPECT_EQ(f->mEnvPha.mvPart.size(), 3);
    EXPECT_EQ(f->mExSourceFilAmp.mvPart.size(), 2);
    EXPECT_TRUE(f->mExSourceFilAmp.mLogRep);
    EXPECT_EQ(f->mExSourceFilAmp.mEnergyNormFact, 0.25f);
    EXPECT_EQ(f->mExSourcePha.mvPart.size(), 1);
    EXPECT_EQ(f->mSourceNoiseLevel, 0.1f);
    EXPECT_EQ(f->mvMaxPos[1], 9);
    EXPECT_EQ(f->mvMinPos.size(), 3);
    EXPECT_EQ(f->mvMinPosAdj.size(), 3);
    EXPECT_EQ(f->mvIsTransC[3], 1);
    EXPECT_EQ(f->mVoiced_Energy_Before_Envelope, 1.0f);
    EXPECT_EQ(f->mFirstPartialAmpRatio, 2.0f);
    EXPECT_EQ(f->mFirstPartialAmpPos, 3.0f);
    EXPECT_EQ(f->mMixed_Energy_Before_Envelope, 4.0f);
    EXPECT_EQ(f->mUnvoiced_Energy_Before_Envelope, 5.0f);
    EXPECT_EQ(f->mLoudnessWeighted_Energy_Before_Envelope, 6.0f);
    EXPECT_EQ(f->mSonie, 7.0f);
  }
  // The component sets travel with the values: they say which parts of the spectrum they hold.
  for (const DataFrameAna* f : {static_cast<const DataFrameAna*>(&target), &copy, &clone}) {
    EXPECT_EQ(f->mEnv.mCont, 15);
    EXPECT_EQ(f->mEnvPha.mCont, 3);
    EXPECT_EQ(f->mExSourceFilAmp.mCont, 4);
    EXPECT_EQ(f->mExSourcePha.mCont, 8);
  }
  // Changing a copy leaves the source alone.
  target.mEnv.mvPart[5] = -1.0f;
  EXPECT_EQ(source.mEnv.mvPart[5], 0.5f);
}

TEST(DataFrameAna, CopyFromAPlainFrameResetsTheAnalysisDataButKeepsComponentSets) {
  DataFrameAna target(12, 0x400);
  fillAnalysis(target);
  const int capacity = target.mvOriCplx.capacity();
  target.mvMaxPos.setchar(true);
  target.mvMaxPos.setcol(true);

  DataFrame plain(8, 0x200, false);
  plain.mBD[1] = 4.0f;
  target.assignTo(plain);
  EXPECT_EQ(target.mFrameTag, 1);
  EXPECT_TRUE(target.fhead.hasExt);
  EXPECT_EQ(target.mBD.size(), 8);
  EXPECT_EQ(target.mBD[1], 4.0f);
  EXPECT_EQ(target.mCode, 0x200);
  expectAnalysisDefaults(target, "reset");
  EXPECT_EQ(target.mvOriCplx.capacity(), capacity);
  EXPECT_FALSE(target.mvMaxPos.ischar());
  EXPECT_TRUE(target.mvMaxPos.iscol());
  EXPECT_EQ(target.mEnv.mCont, 15);
  EXPECT_TRUE(target.mEnv.mLogRep);
  EXPECT_EQ(target.mEnv.mEnergyNormFact, 0.75f);
  EXPECT_EQ(target.mEnvPha.mCont, 3);
  EXPECT_EQ(target.mExSourceFilAmp.mEnergyNormFact, 0.25f);
  EXPECT_EQ(target.mExSourcePha.mCont, 8);

  // A plain frame that claims to be an analysis frame is still copied as the plain frame it is.
  fillAnalysis(target);
  plain.mFrameTag = 1;
  target.assignTo(plain);
  expectAnalysisDefaults(target, "plain frame with an analysis tag");
}

TEST(DataFrameAna, SelfCopyChangesNothing) {
  DataFrameAna f(12, 0x400);
  fillAnalysis(f);
  const ComplexFloat* storage = f.mvOriCplx.data();
  DataFrame& self = f;
  f.assignTo(self);
  EXPECT_EQ(f.mvOriCplx.data(), storage);
  EXPECT_EQ(f.mvOriCplx[3].re, 1.0f);
  EXPECT_EQ(f.mEnv.mCont, 15);
  EXPECT_EQ(f.mSonie, 7.0f);
}

}  // namespace
