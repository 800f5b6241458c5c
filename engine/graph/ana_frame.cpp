/*
 * Holds an analysis frame's own data on top of the base frame: reassignment vectors, transient
 * marks and times, and stationary-part vectors. Copying goes through assignTo, which copies the
 * base part first and then this class's part if the source has one. The reset methods differ in
 * reach, from the transient state alone to the whole frame with its spectrum. copyBinFlags spreads
 * the transient flags over peak regions bounded by mvMinPosAdj, and checkTransEncoding tests those
 * same regions for being wholly marked or wholly unmarked.
 */
#include "engine/graph/ana_frame.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// Zeroes the elements but keeps the length, unlike clear() on the vector.
template <class V>
void zeroFill(V& v) {
  std::fill(v.data(), v.data() + v.size(), typename V::value_type());
}

}  // namespace

AnaFrame::AnaFrame() : DataFrameAna() {
  mFrameTag = eAnaFrameTag;
}

AnaFrame::AnaFrame(std::int32_t size, std::int32_t code, bool /*transient*/)
    : DataFrameAna(size, code) {
  mFrameTag = eAnaFrameTag;
}

AnaFrame::AnaFrame(const AnaFrame& other) : DataFrameAna() {
  mFrameTag = eAnaFrameTag;
  // The qualified name fixes which version runs, as the base part was only default-constructed and
  // still has to be copied.
  AnaFrame::assignTo(other);
}

// The caller owns the returned frame.
DataFrame* AnaFrame::clone() const {
  return new AnaFrame(*this);
}

AnaFrame::~AnaFrame() = default;

DataFrame& AnaFrame::assignTo(const DataFrame& source) {
  if (&source == this) return *this;
  DataFrameAna::assignTo(source);
  // The tag names the class; the cast confirms it so that a wrongly tagged frame is never read
  // past its end.
  const auto* ana =
      source.mFrameTag == eAnaFrameTag ? dynamic_cast<const AnaFrame*>(&source) : nullptr;
  if (ana == nullptr) {
    // The base part has been copied by now; resetting the rest keeps old transient data from being
    // paired with the new base content.
    resetOwnData();
    return *this;
  }
  if (ana->mHasTReass) {
    mHasTReass = true;
    mvTReass = ana->mvTReass;
    if (ana->mvTReassD.size() != 0) mvTReassD = ana->mvTReassD;
  } else if (mHasTReass) {
    mvTReass.clear();
    mvTReassD.clear();
    mHasTReass = false;
  }
  if (ana->mHasFReass) {
    mHasFReass = true;
    mvFReass = ana->mvFReass;
  } else if (mHasFReass) {
    mvFReass.clear();
    mHasFReass = false;
  }
  mvTransMarkLate = ana->mvTransMarkLate;
  mvTransMark = ana->mvTransMark;
  mTReassValid = ana->mTReassValid;
  mvTDBaseBins = ana->mvTDBaseBins;
  mvTDTransBins = ana->mvTDTransBins;
  mvAmpCopy = ana->mvAmpCopy;
  mvStatFreq = ana->mvStatFreq;
  mvStatPhase = ana->mvStatPhase;
  mvStatCplx = ana->mvStatCplx;
  mvStatIsSin = ana->mvStatIsSin;
  mTrActive = ana->mTrActive;
  mTrLocated = ana->mTrLocated;
  mTrAttack = ana->mTrAttack;
  mTrRestart = ana->mTrRestart;
  mTrFromSilence = ana->mTrFromSilence;
  mTrCandidate = ana->mTrCandidate;
  mTrBins = ana->mTrBins;
  mTrAux = ana->mTrAux;
  mTrStartTime = ana->mTrStartTime;
  mTrEndTime = ana->mTrEndTime;
  mTrPeakTime = ana->mTrPeakTime;
  mTrHistOnset = ana->mTrHistOnset;
  mTrOnsetTime = ana->mTrOnsetTime;
  mTrStrength = ana->mTrStrength;
  mTrPeakLevel = ana->mTrPeakLevel;
  return *this;
}

void AnaFrame::clear() {
  zeroFill(mBD);
  zeroFill(mFre);
  clearBesidesSpectrum();
}

// The spectrum in mBD and mFre is left as it stands, yet mZeroFrame becomes true all the same.
void AnaFrame::clearBesidesSpectrum() {
  mZeroFrame = true;
  mZeroAmpBins = false;
  mvPhSyncOffset.clear();
  mvPhSyncChanOffset.clear();
  mvPhRestart.clear();
  mvIsSin.clear();
  resetAnalysisData();
  resetOwnData();
}

// The marks and base-bin vectors are zeroed in place and keep their length, while the amplitude
// copy and the mvStat vectors are emptied. The length of mvTDBaseBins matters later:
// resetTransientState sizes mvIsTransC by it.
void AnaFrame::resetOwnData() {
  zeroFill(mvTransMarkLate);
  zeroFill(mvTransMark);
  mTReassValid = false;
  zeroFill(mvTDBaseBins);
  zeroFill(mvTDTransBins);
  mvAmpCopy.clear();
  mvStatFreq.clear();
  mvStatPhase.clear();
  mvStatCplx.clear();
  mvStatIsSin.clear();
  mTrActive = mTrLocated = mTrAttack = mTrRestart = mTrFromSilence = false;
  mTrCandidate = mTrBins = mTrAux = false;
  mTrStartTime = 0.0;
  mTrPeakTime = kNoTransientTime;
  mTrEndTime = kNoTransientTime;
  // This time takes the negated marker, unlike the peak, end and onset times.
  mTrHistOnset = -kNoTransientTime;
  mTrOnsetTime = kNoTransientTime;
  mTrStrength = 0.0f;
  mTrPeakLevel = 0.0f;
}

// Narrower than resetOwnData: the mvTransMark and mvStat vectors survive, but the per-bin flags in
// mvIsTransC are reset as well.
void AnaFrame::resetTransientState() {
  mTrActive = mTrAttack = mTrLocated = mTrRestart = false;
  mTrCandidate = mTrBins = mTrAux = false;
  mTrStartTime = 0.0;
  mTrPeakTime = kNoTransientTime;
  mTrEndTime = kNoTransientTime;
  mTrHistOnset = -kNoTransientTime;
  mTrOnsetTime = kNoTransientTime;
  // Old flags are zeroed before the resize, whose fill value is meant for added entries; the
  // result has one zero flag per entry of mvTDBaseBins.
  zeroFill(mvIsTransC);
  mvIsTransC.resize(mvTDBaseBins.size(), std::uint8_t{0});
  mTrPeakLevel = 0.0f;
  mTrStrength = 0.0f;
  mTrFromSilence = false;
}

// With merge, a bin set in mvTDBaseBins is flagged whatever src says, and the others take src's
// value. The result has src's length in both modes.
void AnaFrame::copyBinFlags(const kelvo::KelvoVectorDC<std::uint8_t>& src, bool merge) {
  const int n = src.size();
  if (!merge) {
    mvIsTransC = src;
  } else {
    mvIsTransC.resize(n);
    const int base = mvTDBaseBins.size();
    for (int k = 0; k < n; ++k) {
      // Base bins 1, 0 merged with src 0, 1, 0 give 1, 1, 0: the third bin lies past the base
      // vector and takes src.
      mvIsTransC[k] = (k < base && mvTDBaseBins[k] != 0) ? std::uint8_t{1} : src[k];
    }
  }
  // Widen each flagged peak bin to the peak's region; bins outside the flag vector are left out.
  const int peaks = mvMaxPos.size();
  for (int p = 0; p < peaks; ++p) {
    const int c = mvMaxPos[p];
    // The test reads the flags as they are now, including those that an earlier peak's region has
    // just set.
    if (c < 0 || c >= n || mvIsTransC[c] == 0) continue;
    // Without a minimum on both sides the region stays the peak bin alone.
    int lo = c;
    int hi = c;
    if (p + 1 < mvMinPosAdj.size()) {
      // A region runs from its lower minimum up to the bin before the next one: minima 7 and 14
      // around a peak at 10 give bins 7 to 13. min and max keep the peak inside even if the minima
      // do not enclose it.
      lo = std::min(c, static_cast<int>(mvMinPosAdj[p]));
      hi = std::max(c, static_cast<int>(mvMinPosAdj[p + 1]) - 1);
    }
    lo = std::max(lo, 0);
    hi = std::min(hi, n - 1);
    for (int k = lo; k <= hi; ++k) mvIsTransC[k] = 1;
  }
}

// Passes silently when the range is empty or its marks average to 0 or 1. Otherwise it prints the
// surrounding bins to standard error and throws.
void checkTransEncoding(const DataFrameAna& frame, const char* label, const BinRange& range) {
  const int L = frame.mvIsTransC.size();
  if (L == 0) return;
  const int S = range.first;
  const int E = range.last;
  if (E < S) return;
  // A range reaching outside the marks is not checked: nothing outside the vector is read.
  if (S < 0 || E >= L) return;
  const int count = E - S + 1;
  const float eps = std::numeric_limits<float>::epsilon();
  float sum = 0.0f;
  for (int b = S; b <= E; ++b) sum += static_cast<float>(frame.mvIsTransC[b]);
  // With marks of 0 and 1 the mean tells a mixed range apart: two marked bins out of four give
  // 0.5, which passes neither test below. The upper tolerance grows with count to allow for
  // rounding.
  const float m = sum / static_cast<float>(count);
  if (m <= eps) return;
  if (m >= 1.0f - static_cast<float>(count) * eps) return;

  // Up to three bins of context are shown on either side: a range of 10 to 12 in 14 marks prints
  // bins 7 to 13.
  const int lo = std::max(S - 3, 0);
  const int hi = std::min(E + 3, L - 1);
  const int n = hi >= lo ? hi - lo + 1 : 0;
  std::ostream& os = std::cerr;
  os << "cre " << 1 << "x" << n << "\n"
     << "[" << lo << ":" << 1 << ":" << hi << "]\n\n";
  os << "cr ";
  // The transposed flag changes only the printed text, not the check.
  if (range.transposed) {
    os << count << "x" << 1;
  } else {
    os << 1 << "x" << count;
  }
  os << "\n"
     << "[" << S << ":" << 1 << ":" << E << "]" << (range.transposed ? "'\n" : "\n") << "\n";
  os << label << n << "x" << 5 << "\n"
     << "["
     << "\n";
  const int ampLen = frame.mAmp.size();
  const int phaLen = frame.mPha.size();
  for (int b = lo; b <= hi; ++b) {
    // Bins past the end of the amplitude or phase vector print as 0; the last column is 1 inside
    // the checked range.
    const double amp = b < ampLen ? static_cast<double>(frame.mAmp[b]) : 0.0;
    const double pha = b < phaLen ? static_cast<double>(frame.mPha[b]) : 0.0;
    os << "[" << static_cast<double>(b) << ", " << static_cast<double>(frame.mvIsTransC[b]) << ", "
       << amp << ", " << pha << ", " << ((S <= b && b <= E) ? 1.0 : 0.0) << "]";
    os << (b < hi ? ";\n" : "\n");
  }
  os << "]"
     << "\n"
     << "\n";
  throw InternalError("a frame's transient marks have an unknown encoding\n", -1);
}

// Checks one region per peak, from its minimum to the bin before the next: minima 0, 4, 9 give 0
// to 3 and 4 to 8. A peak without a following minimum ends the loop, and the first mixed region
// throws, leaving later ones unchecked.
void checkTransEncoding(const DataFrameAna& frame, const char* label) {
  if (frame.mvIsTransC.size() == 0) return;
  const int peaks = frame.mvMaxPos.size();
  for (int k = 0; k < peaks && k + 1 < frame.mvMinPosAdj.size(); ++k) {
    checkTransEncoding(frame, label,
                       BinRange{frame.mvMinPosAdj[k], frame.mvMinPosAdj[k + 1] - 1, false});
  }
}

}  // namespace trv_2_99_115
