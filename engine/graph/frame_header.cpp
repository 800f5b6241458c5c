#include "engine/graph/frame_header.h"

#include <ostream>

#include "engine/core/trv_error.h"
#include "kelvo/kelvo_vector_stream.h"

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
  mvRtBlockValues = other.mvRtBlockValues;
  mvRtBlocks = other.mvRtBlocks;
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
  mSpecNorm = other.mSpecNorm;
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

void FrameHeader::swapDataFrom(FrameHeader& other) noexcept {
  sampleRate = other.sampleRate;
  inSegEndTime = other.inSegEndTime;
  vSegEndTime = other.vSegEndTime;
  transp_ke_factor = other.transp_ke_factor;
  frameStep = other.frameStep;
  inframeStep = other.inframeStep;
  frameSize = other.frameSize;
  pc_stretch_factors.swap(other.pc_stretch_factors);
  transp_factors.swap(other.transp_factors);
  origTimes.swap(other.origTimes);
  // Both operands have the same capacity, so these copies cannot fail.
  mvOriToVSegFactors = other.mvOriToVSegFactors;
  mvNumOriToVSegFactors = other.mvNumOriToVSegFactors;
  mvAuxValues.swap(other.mvAuxValues);
  mvRtBlockValues.swap(other.mvRtBlockValues);
  mvRtBlocks.swap(other.mvRtBlocks);
  eof = other.eof;
  lastBeforeEof = other.lastBeforeEof;
  back = other.back;
}

void ExtendedHeaderInfo::swapDataFrom(ExtendedHeaderInfo& other) noexcept {
  mvBinOffset.swap(other.mvBinOffset);
  mInfo = other.mInfo;
  mSpecInfo.swap(other.mSpecInfo);
  mSinCplxRefPos = other.mSinCplxRefPos;
  mSinCplx.swap(other.mSinCplx);
  mSinPha.swap(other.mSinPha);
  mSinFre.swap(other.mSinFre);
  mvExtValues.swap(other.mvExtValues);
  mvExtRecords.swap(other.mvExtRecords);
  mF0 = other.mF0;
  mVUFreq = other.mVUFreq;
  mVU_SinLimFreq = other.mVU_SinLimFreq;
  mNormFact = other.mNormFact;
  mSpecNorm = other.mSpecNorm;
  windowSize = other.windowSize;
  mLastSinBin = other.mLastSinBin;
  mBoolFlag1 = other.mBoolFlag1;
  mBoolFlag2 = other.mBoolFlag2;
  mPhaseReMapCtrl = other.mPhaseReMapCtrl;
}

namespace {

// The text form of a fixed vector: as a dense vector's (rows x cols line, then the elements in
// brackets), or one character per element when its char flag is set.
template <class T, int N>
void writeFixed(std::ostream& os, const FixedVector<T, N>& v) {
  const std::int32_t n = v.size();
  if (v.ischar()) {
    for (std::int32_t k = 0; k < n; ++k) {
      const int code = static_cast<int>(v[k]);
      os << static_cast<char>(code == 0 ? ' ' : code);
      if (v.iscol()) os << '\n';
    }
    return;
  }
  os << (v.iscol() ? n : 1) << 'x' << (v.iscol() ? 1 : n) << '\n' << '[';
  for (std::int32_t k = 0; k < n; ++k) {
    if (k > 0) os << (v.iscol() ? ";\n" : ", ");
    os << v[k];
  }
  os << "]\n";
}

}  // namespace

void FrameHeader::print(const char* prefix, std::ostream& os) const {
  os << prefix << "fhead: inSegEndTime  " << inSegEndTime << "\n";
  os << prefix << "fhead: vSegEndTime   " << vSegEndTime << "\n";
  os << prefix << "fhead: frameSize     " << frameSize << "\n";
  os << prefix << "fhead: frameStep     " << frameStep << "\n";
  os << prefix << "fhead: inframeStep   " << inframeStep << "\n";
  os << prefix << "fhead: eof           " << (eof ? 1 : 0) << "\n";
  os << prefix << "fhead: back          " << (back ? 1 : 0) << "\n";
  os << prefix << "fhead: lastBeforeEof " << (lastBeforeEof ? 1 : 0) << "\n";
  os << prefix << "fhead: origTimes     " << origTimes << "\n";
  os << prefix << "fhead: OriToVSeg     ";
  writeFixed(os, mvOriToVSegFactors);
  os << "\n";
  os << prefix << "fhead:   multiples   ";
  writeFixed(os, mvNumOriToVSegFactors);
  os << "\n";
  os << prefix << "fhead: transp_ke_factor " << transp_ke_factor << "\n";
  os << prefix << "fhead: pc_stretch_factors " << pc_stretch_factors << "\n";
  os << prefix << "fhead: transp_factors " << transp_factors << "\n";
}

void FrameHeaderExt::print(const char* prefix, std::ostream& os) const {
  FrameHeader::print(prefix, os);
  os << prefix << "fhead: extended info " << (hasExt ? 1 : 0) << "\n";
  if (!hasExt) return;
  os << prefix << "fhead: windowSize    " << extInfo.windowSize << "\n";
  os << prefix << "fhead: f0            " << extInfo.mF0 << "\n";
  os << prefix << "fhead: vu_freq       " << extInfo.mVUFreq << "\n";
}

void FrameHeaderExt::throwError(const char* location, const char* message) const {
  // The location names the code for its reader; the user reads the message alone.
  (void)location;
  throw TRVError(message, eUnspecified, -1);
}

}  // namespace trv_2_99_115
