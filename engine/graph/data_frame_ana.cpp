#include "engine/graph/data_frame_ana.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace trv_2_99_115 {

DataFrameAna::DataFrameAna(std::int32_t size, std::int32_t code) : DataFrame(size, code, true) {
  mFrameTag = eDataFrameAnaTag;
  reserveAnalysisData(size);
}

DataFrameAna::DataFrameAna() : DataFrame(true) {
  mFrameTag = eDataFrameAnaTag;
}

DataFrameAna::DataFrameAna(const DataFrameAna& other) : DataFrameAna() {
  DataFrameAna::assignTo(other);
}

DataFrame* DataFrameAna::clone() const {
  return new DataFrameAna(*this);
}

DataFrameAna::~DataFrameAna() = default;

DataFrame& DataFrameAna::assignTo(const DataFrame& source) {
  if (&source == this) return *this;
  DataFrame::assignTo(source);
  // The tag says the source is an analysis frame; the cast confirms it, so that a frame whose
  // tag was set wrongly is treated as the plain frame it is instead of being read past its end.
  const bool analysisTag = source.mFrameTag == eDataFrameAnaTag || source.mFrameTag == eAnaFrameTag;
  const auto* ana = analysisTag ? dynamic_cast<const DataFrameAna*>(&source) : nullptr;
  if (ana == nullptr) {
    resetAnalysisData();
    return *this;
  }
  mEnergyNormFact = ana->mEnergyNormFact;
  mVUFreqRaw = ana->mVUFreqRaw;
  mVUFreqMin = ana->mVUFreqMin;
  mvOriCplx = ana->mvOriCplx;
  mOriCplxRefPos = ana->mOriCplxRefPos;
  // The envelope components travel with their content marks: a module that transforms the
  // envelope further on (the synthesis with -syntr, a frame written to a file and read back)
  // must know which parts of the spectrum the values hold.
  mEnv.mvPart = ana->mEnv.mvPart;
  mEnv.mCont = ana->mEnv.mCont;
  mEnv.mLogRep = ana->mEnv.mLogRep;
  mEnv.mEnergyNormFact = ana->mEnv.mEnergyNormFact;
  mEnvPha.mvPart = ana->mEnvPha.mvPart;
  mEnvPha.mCont = ana->mEnvPha.mCont;
  mExSourceFilAmp.mvPart = ana->mExSourceFilAmp.mvPart;
  mExSourceFilAmp.mCont = ana->mExSourceFilAmp.mCont;
  mExSourceFilAmp.mLogRep = ana->mExSourceFilAmp.mLogRep;
  mExSourceFilAmp.mEnergyNormFact = ana->mExSourceFilAmp.mEnergyNormFact;
  mExSourcePha.mvPart = ana->mExSourcePha.mvPart;
  mExSourcePha.mCont = ana->mExSourcePha.mCont;
  mvMaxPos = ana->mvMaxPos;
  mvMinPos = ana->mvMinPos;
  mvMinPosAdj = ana->mvMinPosAdj;
  mvIsTransC = ana->mvIsTransC;
  mvSinParFre = ana->mvSinParFre;
  mvSinParAmp = ana->mvSinParAmp;
  mvSinParPha = ana->mvSinParPha;
  mvSinParSlo = ana->mvSinParSlo;
  mvOriCplx_Sin = ana->mvOriCplx_Sin;
  mvOriCplx_Res = ana->mvOriCplx_Res;
  mSourceNoiseLevel = ana->mSourceNoiseLevel;
  mVoiced_Energy_Before_Envelope = ana->mVoiced_Energy_Before_Envelope;
  mFirstPartialAmpRatio = ana->mFirstPartialAmpRatio;
  mFirstPartialAmpPos = ana->mFirstPartialAmpPos;
  mMixed_Energy_Before_Envelope = ana->mMixed_Energy_Before_Envelope;
  mUnvoiced_Energy_Before_Envelope = ana->mUnvoiced_Energy_Before_Envelope;
  mLoudnessWeighted_Energy_Before_Envelope = ana->mLoudnessWeighted_Energy_Before_Envelope;
  mSonie = ana->mSonie;
  return *this;
}

void DataFrameAna::reserveAnalysisData(std::int32_t n) {
  if (n < 0) throw std::length_error("vector::reserve");
  const std::int32_t h = n >> 1;
  const std::int32_t q = n >> 2;
  if ((mCode & (eAMPFREQ_REP | eAMPFREQPHASE_REP)) != 0 || mCode == 0) {
    mvOriCplx.reserve(h);
    mEnv.mvPart.reserve(n);
    mEnvPha.mvPart.reserve(h + 1);
    mExSourceFilAmp.mvPart.reserve(h + 1);
    mExSourcePha.mvPart.reserve(h + 1);
    mvIsTransC.reserve(h + 1);
    mvOriCplx_Sin.reserve(h);
    mvOriCplx_Res.reserve(h);
    mvSinParFre.reserve(q);
    mvSinParAmp.reserve(q);
    mvSinParPha.reserve(q);
    mvSinParSlo.reserve(q);
  }
  mvMaxPos.reserve(q + 3);
  mvMinPos.reserve(q + 4);
  mvMinPosAdj.reserve(q + 4);
}

void DataFrameAna::resetAnalysisData() {
  mEnergyNormFact = -1.0f;
  mVUFreqRaw = 0.0f;
  mVUFreqMin = 0.0f;
  mOriCplxRefPos = 0;
  mvOriCplx.clear();
  mvOriCplx_Sin.clear();
  mvOriCplx_Res.clear();
  mvSinParFre.clear();
  mvSinParAmp.clear();
  mvSinParPha.clear();
  mvSinParSlo.clear();
  mEnv.mvPart.clear();
  mEnvPha.mvPart.clear();
  mExSourceFilAmp.mvPart.clear();
  mExSourcePha.mvPart.clear();
  mvMaxPos.clear();
  mvMinPos.clear();
  mvMinPosAdj.clear();
  mvIsTransC.clear();
  mSourceNoiseLevel = -1.0f;
  mVoiced_Energy_Before_Envelope = -1.0f;
  mFirstPartialAmpRatio = -1.0f;
  mFirstPartialAmpPos = 0.0f;
  mMixed_Energy_Before_Envelope = -1.0f;
  mUnvoiced_Energy_Before_Envelope = -1.0f;
  mLoudnessWeighted_Energy_Before_Envelope = -1.0f;
  mSonie = -1.0f;
}

void DataFrameAna::unwrapPeakFrequencies(int w) {
  const int L = mFre.size();
  const int P = mvMaxPos.size();
  if (L == 0 || (fhead.hasExt && fhead.extInfo.mBoolFlag1) || P == 0) return;
  const double s = fhead.inframeStep;
  const float u = static_cast<float>(fhead.sampleRate / std::fabs(s));
  const float e = static_cast<float>(static_cast<double>(w) / std::fabs(2.0 * s));
  const int k0 = (mvMinPos.size() > 0 && mvMaxPos[0] == mvMinPos[0]) ? 1 : 0;
  float* f = mFre.data();
  for (int k = k0; k < P; ++k) {
    if (k + 1 >= mvMinPosAdj.size()) break;
    const int b = mvMaxPos[k];
    const int lo = mvMinPosAdj[k];
    const int up = mvMinPosAdj[k + 1];
    if (static_cast<float>(b - lo) <= e && static_cast<float>(up - b - 1) <= e) continue;
    // The tolerance reads both neighbours of b, and the walks stay between lo and b and between
    // b and the last-but-one bin: a peak outside those limits is skipped.
    if (b < 1 || b > L - 2 || lo < 0 || lo > b) continue;
    const float t = static_cast<float>(std::fabs(std::min(static_cast<double>(f[b] - f[b - 1]),
                                                          static_cast<double>(f[b + 1] - f[b]))) +
                                       0.5 * static_cast<double>(u));
    for (int j = b - 1; j >= lo; --j) {
      if (f[j + 1] - f[j] > t) f[j] += u;
    }
    const int top = std::min(up - 1, L - 2);
    for (int j = b + 1; j <= top; ++j) {
      if (f[j] - f[j - 1] > t) f[j] -= u;
    }
  }
}

}  // namespace trv_2_99_115
