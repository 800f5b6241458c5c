// The analysis frame: defaults, clear, clone, layer-by-layer assignment from frames of every
// class, and the transient-encoding check with its dump.
#include "engine/graph/ana_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/tests/frame_test_support.h"

namespace {

using graph_test::ErrCapture;
using graph_test::fill;

using namespace trv_2_99_115;

const double kNoTransient = std::ldexp(1.0, 62);

template <class V>
std::vector<double> values(const V& v) {
  std::vector<double> out;
  for (int i = 0; i < v.size(); ++i) out.push_back(static_cast<double>(v[i]));
  return out;
}

std::vector<double> values(const kelvo::KelvoVectorDC<ComplexFloat>& v) {
  std::vector<double> out;
  for (int i = 0; i < v.size(); ++i) {
    out.push_back(v[i].re);
    out.push_back(v[i].im);
  }
  return out;
}

void expectResetOwnState(const AnaFrame& f, const std::string& what) {
  EXPECT_EQ(f.mTrStartTime, 0.0) << what;
  EXPECT_EQ(f.mTrPeakTime, kNoTransient) << what;
  EXPECT_EQ(f.mTrEndTime, kNoTransient) << what;
  EXPECT_EQ(f.mTrHistOnset, -kNoTransient) << what;
  EXPECT_FALSE(f.mTReassValid || f.mTrRestart || f.mTrAttack || f.mTrCandidate || f.mTrBins ||
               f.mTrAux || f.mTrActive || f.mTrLocated || f.mTrFromSilence)
      << what;
  EXPECT_EQ(f.mTrStrength, 0.0f) << what;
  EXPECT_EQ(f.mTrPeakLevel, 0.0f) << what;
  EXPECT_EQ(f.mvAmpCopy.size() + f.mvStatCplx.size() + f.mvStatFreq.size() + f.mvStatPhase.size() +
                f.mvStatIsSin.size(),
            0)
      << what;
}

// Gives every field of every layer a distinct value.
void fillAll(AnaFrame& f) {
  f.resize(10, true);
  for (int i = 0; i < 10; ++i) f.mBD[i] = static_cast<float>(i + 1);
  f.updateViews();
  f.mCode = eAMPFREQ_REP;
  fill(f.mFre, 5, 50);
  fill(f.mvIsSin, 5, 1);
  f.fhead.sampleRate = 8000;
  f.fhead.extInfo.windowSize = 77;
  f.mEnergyNormFact = 3.5f;
  fill(f.mvIsTransC, 5, 0);
  fill(f.mvMaxPos, 2, 1);
  f.mEnv.mCont = 9;
  fill(f.mEnv.mvPart, 3, 4);
  f.mTrStartTime = 1.0;
  f.mTrPeakTime = 1.5;
  f.mTrEndTime = 2.0;
  f.mTrHistOnset = 0.5;
  fill(f.mvAmpCopy, 5, 10);
  f.mvStatCplx.resize(2);
  f.mvStatCplx[1] = ComplexFloat(2.0f, -3.0f);
  fill(f.mvStatFreq, 5, 20);
  fill(f.mvStatPhase, 5, 30);
  fill(f.mvStatIsSin, 5, 1);
  f.mFrameVUF = 2500.0f;
  fill(f.mvTReass, 6, 40);
  fill(f.mvTReassD, 6, 60);
  fill(f.mvLogAmp, 6, 70);
  fill(f.mvFReass, 6, 80);
  fill(f.mvTransMarkAux, 6, 1);
  fill(f.mvTransMarkLate, 6, 2);
  fill(f.mvTransMark, 6, 3);
  f.mTrStrength = 0.75f;
  f.mTrPeakLevel = 0.5f;
  f.mHasTReass = f.mHasFReass = true;
  f.mTReassValid = f.mTrRestart = f.mTrAttack = f.mTrCandidate = f.mTrBins = f.mTrAux = true;
  f.mTrActive = f.mTrLocated = f.mTrFromSilence = true;
}

TEST(AnaFrame, ConstructorsGiveTagThreeExtendedHeaderAndDefaults) {
  AnaFrame d;
  EXPECT_EQ(d.mFrameTag, eAnaFrameTag);
  EXPECT_TRUE(d.fhead.hasExt);
  EXPECT_EQ(d.mBD.size(), 0);
  expectResetOwnState(d, "default");
  EXPECT_EQ(d.mFrameVUF, 0.0f);
  EXPECT_FALSE(d.mHasTReass || d.mHasFReass);
  EXPECT_EQ(d.mvTReass.size() + d.mvTransMark.size() + d.mvLogAmp.size(), 0);
  for (bool transient : {false, true}) {
    AnaFrame s(1026, eAMPFREQ_REP, transient);
    EXPECT_EQ(s.mFrameTag, eAnaFrameTag);
    EXPECT_EQ(s.mBD.size(), 1026);
    EXPECT_EQ(s.mCode, eAMPFREQ_REP);
    EXPECT_GE(s.mvOriCplx.capacity(), 513);  // the analysis vectors are reserved
    EXPECT_EQ(s.mvOriCplx.size(), 0);
  }
}

TEST(AnaFrame, ClearZeroesDataResetsStateKeepsReassignment) {
  AnaFrame f(1026, eAMPFREQ_REP, false);
  fillAll(f);
  f.resize(1026, true);
  for (int i = 0; i < 1026; ++i) f.mBD[i] = 1.0f;
  f.clear();
  EXPECT_TRUE(f.mZeroFrame);
  EXPECT_FALSE(f.mZeroAmpBins);
  ASSERT_EQ(f.mBD.size(), 1026);
  for (int i = 0; i < 1026; ++i) ASSERT_EQ(f.mBD[i], 0.0f) << i;
  EXPECT_EQ(values(f.mFre), std::vector<double>(f.mFre.size(), 0.0));
  EXPECT_EQ(f.mvIsSin.size(), 0);
  EXPECT_EQ(f.mEnergyNormFact, -1.0f);
  EXPECT_EQ(f.mvIsTransC.size() + f.mvMaxPos.size() + f.mEnv.mvPart.size(), 0);
  EXPECT_EQ(f.mEnv.mCont, 9);  // the component sets are not the analysis's to reset
  expectResetOwnState(f, "clear");
  EXPECT_EQ(values(f.mvTransMark), std::vector<double>(6, 0.0));
  EXPECT_EQ(values(f.mvTransMarkLate), std::vector<double>(6, 0.0));
  // Left for the analysis to set again.
  EXPECT_TRUE(f.mHasTReass && f.mHasFReass);
  EXPECT_EQ(values(f.mvTReass)[5], 45.0);
  EXPECT_EQ(values(f.mvLogAmp)[0], 70.0);
  EXPECT_EQ(values(f.mvTransMarkAux)[0], 1.0);
  EXPECT_EQ(f.mFrameVUF, 2500.0f);
}

TEST(AnaFrame, CloneCopiesEveryCopiedFieldAndDefaultsTheRest) {
  AnaFrame src;
  fillAll(src);
  std::unique_ptr<DataFrame> base(src.clone());
  auto* c = dynamic_cast<AnaFrame*>(base.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mFrameTag, eAnaFrameTag);
  EXPECT_EQ(values(c->mBD), values(src.mBD));
  EXPECT_EQ(c->mAmp.size(), 5);
  EXPECT_EQ(c->mAmp[1], 3.0f);
  EXPECT_EQ(c->fhead.extInfo.windowSize, 77);
  EXPECT_EQ(c->mEnergyNormFact, 3.5f);
  EXPECT_EQ(values(c->mEnv.mvPart), values(src.mEnv.mvPart));
  EXPECT_EQ(c->mEnv.mCont, src.mEnv.mCont);  // the component set travels with the values
  EXPECT_EQ(c->mTrPeakTime, 1.5);
  EXPECT_EQ(c->mTrStartTime, 1.0);
  EXPECT_EQ(c->mTrEndTime, 2.0);
  EXPECT_EQ(c->mTrHistOnset, 0.5);
  EXPECT_EQ(c->mTrStrength, 0.75f);
  EXPECT_EQ(c->mTrPeakLevel, 0.5f);
  EXPECT_EQ(values(c->mvTReass), values(src.mvTReass));
  EXPECT_EQ(values(c->mvTReassD), values(src.mvTReassD));
  EXPECT_EQ(values(c->mvFReass), values(src.mvFReass));
  EXPECT_EQ(values(c->mvTransMark), values(src.mvTransMark));
  EXPECT_EQ(values(c->mvTransMarkLate), values(src.mvTransMarkLate));
  EXPECT_EQ(values(c->mvAmpCopy), values(src.mvAmpCopy));
  EXPECT_EQ(values(c->mvStatCplx), values(src.mvStatCplx));
  EXPECT_EQ(values(c->mvStatFreq), values(src.mvStatFreq));
  EXPECT_EQ(values(c->mvStatPhase), values(src.mvStatPhase));
  EXPECT_EQ(values(c->mvStatIsSin), values(src.mvStatIsSin));
  EXPECT_TRUE(c->mHasTReass && c->mHasFReass && c->mTReassValid && c->mTrRestart && c->mTrAttack &&
              c->mTrCandidate && c->mTrBins && c->mTrAux && c->mTrActive && c->mTrLocated &&
              c->mTrFromSilence);
  // Never copied: the defaults of the copy constructor.
  EXPECT_EQ(c->mFrameVUF, 0.0f);
  EXPECT_EQ(c->mvLogAmp.size() + c->mvTransMarkAux.size(), 0);
  // The copy owns its storage.
  EXPECT_NE(c->mvTReass.data(), src.mvTReass.data());
  EXPECT_NE(c->mBD.data(), src.mBD.data());
}

TEST(AnaFrame, AssignmentCopiesTheLayersTheSourceHasAndResetsTheOthers) {
  DataFrame plain(6, eAMPPHASE_REP, true);
  plain.mBD[2] = 42.0f;
  plain.fhead.sampleRate = 16000;
  plain.fhead.extInfo.windowSize = 33;
  DataFrameAna ana(6, eAMPFREQ_REP);
  ana.mBD[2] = 43.0f;
  ana.mEnergyNormFact = 2.0f;
  fill(ana.mvIsTransC, 4, 1);
  struct Case {
    std::string what;
    const DataFrame* source;
    float bd2;
    float energy;
    int transC;
  };
  const Case cases[] = {{"plain frame", &plain, 42.0f, -1.0f, 0},
                        {"analysis frame", &ana, 43.0f, 2.0f, 4}};
  for (const Case& c : cases) {
    AnaFrame f;
    fillAll(f);
    f.assignTo(*c.source);
    EXPECT_EQ(f.mFrameTag, eAnaFrameTag) << c.what;
    EXPECT_EQ(f.mBD.size(), 6) << c.what;
    EXPECT_EQ(f.mBD[2], c.bd2) << c.what;
    EXPECT_EQ(f.mCode, c.source->mCode) << c.what;
    EXPECT_EQ(f.fhead.extInfo.windowSize, c.source->fhead.extInfo.windowSize) << c.what;
    EXPECT_EQ(f.mEnergyNormFact, c.energy) << c.what;
    EXPECT_EQ(f.mvIsTransC.size(), c.transC) << c.what;
    expectResetOwnState(f, c.what);
    EXPECT_EQ(values(f.mvTransMark), std::vector<double>(6, 0.0)) << c.what;
    // Not touched by a reset.
    EXPECT_TRUE(f.mHasTReass && f.mHasFReass) << c.what;
    EXPECT_EQ(values(f.mvTReass)[0], 40.0) << c.what;
    EXPECT_EQ(values(f.mvFReass)[0], 80.0) << c.what;
    EXPECT_EQ(f.mFrameVUF, 2500.0f) << c.what;
  }

  // Self-assignment changes nothing.
  AnaFrame self;
  fillAll(self);
  self.assignTo(self);
  EXPECT_EQ(self.mTrPeakTime, 1.5);
  EXPECT_EQ(values(self.mvAmpCopy)[4], 14.0);

  // A source without reassignment takes it away; a derivative-less source keeps ours.
  AnaFrame without;
  AnaFrame target;
  fillAll(target);
  target.assignTo(without);
  EXPECT_FALSE(target.mHasTReass || target.mHasFReass);
  EXPECT_EQ(target.mvTReass.size() + target.mvTReassD.size() + target.mvFReass.size(), 0);
  AnaFrame noDerivative;
  fill(noDerivative.mvTReass, 3, 5);
  noDerivative.mHasTReass = true;
  AnaFrame keeper;
  fillAll(keeper);
  keeper.assignTo(noDerivative);
  EXPECT_EQ(values(keeper.mvTReass), (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(values(keeper.mvTReassD)[0], 60.0);
}

void setMarks(DataFrameAna& f, const std::vector<int>& marks) {
  f.mvIsTransC.resize(static_cast<int>(marks.size()));
  for (size_t i = 0; i < marks.size(); ++i) f.mvIsTransC[static_cast<int>(i)] = marks[i];
}

TEST(CheckTransEncoding, UniformRangesPassMixedOnesAreDumpedAndThrow) {
  struct Case {
    std::vector<int> marks;
    BinRange range;
    bool mixed;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, {0, 2, false}, false}, {{1, 1, 1, 0}, {0, 2, false}, false},
      {{0, 1, 1, 0}, {0, 2, false}, true},  {{0, 1, 1, 0}, {2, 1, false}, false},
      {{}, {0, 5, false}, false},
  };
  for (const Case& c : cases) {
    DataFrameAna f;
    setMarks(f, c.marks);
    ErrCapture err;
    bool threw = false;
    try {
      checkTransEncoding(f, "lbl", c.range);
    } catch (const InternalError& e) {
      threw = true;
      EXPECT_EQ(e.getCode(), -1);
      EXPECT_NE(std::string(e.what()).find("transient marks have an unknown encoding"),
                std::string::npos);
    }
    EXPECT_EQ(threw, c.mixed) << c.range.first << ".." << c.range.last;
    EXPECT_EQ(err.text().empty(), !c.mixed);
  }
}

TEST(CheckTransEncoding, DumpCoversTheWidenedRangeClippedToTheFrame) {
  DataFrameAna f(20, eAMPPHASE_REP);
  for (int i = 0; i < 20; ++i) f.mBD[i] = static_cast<float>(i) * 0.5f;
  setMarks(f, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0});
  ErrCapture err;
  EXPECT_THROW(checkTransEncoding(f, "tag", BinRange{8, 9, true}), InternalError);
  // Bins 5 .. 9: amplitude of bin b is mBD[2b] = b, phase mBD[2b + 1] = b + 0.5.
  const std::string expected =
      "cre 1x5\n[5:1:9]\n\n"
      "cr 2x1\n[8:1:9]'\n\n"
      "tag5x5\n[\n"
      "[5, 0, 5, 5.5, 0];\n"
      "[6, 0, 6, 6.5, 0];\n"
      "[7, 0, 7, 7.5, 0];\n"
      "[8, 1, 8, 8.5, 1];\n"
      "[9, 0, 9, 9.5, 1]\n"
      "]\n\n";
  EXPECT_EQ(err.text(), expected);
}

TEST(CheckTransEncoding, WholeFrameChecksEveryPeakRegion) {
  DataFrameAna f;
  setMarks(f, {1, 1, 0, 0, 0, 1, 0});
  fill(f.mvMaxPos, 2, 0);
  f.mvMinPosAdj.resize(3);
  f.mvMinPosAdj[0] = 0;
  f.mvMinPosAdj[1] = 2;
  f.mvMinPosAdj[2] = 5;
  ErrCapture err;
  EXPECT_NO_THROW(checkTransEncoding(f, "x"));  // regions 0..1 and 2..4 are uniform
  f.mvMinPosAdj[2] = 7;                         // region 2..6 is mixed
  EXPECT_THROW(checkTransEncoding(f, "x"), InternalError);
}

}  // namespace
