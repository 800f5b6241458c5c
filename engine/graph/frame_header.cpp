#include "engine/graph/frame_header.h"

#include "engine/driver/trv_error.h"

namespace trv_2_99_115 {

FrameHeader::FrameHeader(const FrameHeader& other) : FrameHeader() {
  *this = other;
}

FrameHeader& FrameHeader::operator=(const FrameHeader& other) {
  if (this == &other) return *this;
  sampleRate = other.sampleRate;
  inSegEndTime = other.inSegEndTime;
  vSegEndTime = other.vSegEndTime;
  transp_ke_factor = other.transp_ke_factor;
  frameStep = other.frameStep;
  inframeStep = other.inframeStep;
  frameSize = other.frameSize;
  eof = other.eof;
  lastBeforeEof = other.lastBeforeEof;
  back = other.back;
  origTimes = other.origTimes;
  mvOriToVSegFactors = other.mvOriToVSegFactors;
  mvNumOriToVSegFactors = other.mvNumOriToVSegFactors;
  mvAuxValues = other.mvAuxValues;
  mvUserData = other.mvUserData;
  transp_factors = other.transp_factors;
  pc_stretch_factors = other.pc_stretch_factors;
  return *this;
}

ExtendedHeaderInfo::ExtendedHeaderInfo(const ExtendedHeaderInfo& other) : ExtendedHeaderInfo() {
  *this = other;
}

ExtendedHeaderInfo& ExtendedHeaderInfo::operator=(const ExtendedHeaderInfo& other) {
  if (this == &other) return *this;
  mvBinOffset = other.mvBinOffset;
  mInfo = other.mInfo;
  mSpecInfo = other.mSpecInfo;
  mSinCplxRefPos = other.mSinCplxRefPos;
  mSinCplx = other.mSinCplx;
  mSinPha = other.mSinPha;
  mSinFre = other.mSinFre;
  mF0 = other.mF0;
  mVUFreq = other.mVUFreq;
  mRd = other.mRd;
  mRdscore = other.mRdscore;
  mGCI = other.mGCI;
  mVU_SinLimFreq = other.mVU_SinLimFreq;
  mNormFact = other.mNormFact;
  windowSize = other.windowSize;
  mvF0_Sub = other.mvF0_Sub;
  mLastSinBin = other.mLastSinBin;
  mBoolFlag1 = other.mBoolFlag1;
  mBoolFlag2 = other.mBoolFlag2;
  mPhaseReMapCtrl = other.mPhaseReMapCtrl;
  mvExtValues = other.mvExtValues;
  mvExtRecords = other.mvExtRecords;
  return *this;
}

void FrameHeaderExt::throwError(const char* location, const char* message) const {
  throw TRVError(location, message, eUnspecified, -1);
}

}  // namespace trv_2_99_115
