#pragma once

#include <cstdint>
#include <iostream>

#include "engine/core/fixed_vector.h"
#include "engine/core/rt_block_store.h"
#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// Capacity of the multiplicities of the original-to-virtual segment factors.
constexpr int TRV_ORI_TO_VSEC_CAPACITY = 3;
// Capacity of the factors themselves.
constexpr int TRV_ORI_TO_VSEG_FACTOR_CAPACITY = 4;
// Capacity of the caller data attached to a frame (the frame API accepts at most 5 values).
constexpr int TRV_USER_DATA_CAPACITY = 6;

// Where a frame's data lies in time and how it was framed. Every vector member owns its storage:
// after a copy two headers share nothing. Modules own bare headers of their own; frames carry a
// FrameHeaderExt.
class FrameHeader {
 public:
  FrameHeader() = default;
  // Builds the members as the default constructor does, then assigns the source.
  FrameHeader(const FrameHeader& other);
  // Copies the scalars and flags, then origTimes, mvOriToVSegFactors, mvNumOriToVSegFactors,
  // mvAuxValues, mvUserData, transp_factors, pc_stretch_factors, mvRtBlockValues and mvRtBlocks
  // (flags, length, elements).
  // The destination's storage is reused where its capacity suffices; it never shares the
  // source's. Assigning a header to itself changes nothing.
  FrameHeader& operator=(const FrameHeader& other);
  ~FrameHeader() = default;

  // Takes the data of `other` cheaply: the scalars, the fixed vectors and the three flags are
  // copied; pc_stretch_factors, transp_factors, origTimes, mvAuxValues and the two real-time
  // block vectors are exchanged in constant time (each char flag stays with its vector), so
  // `other` is left holding this header's former storage and serves as scratch. mvUserData stays as
  // it is in both headers.
  void swapDataFrom(FrameHeader& other) noexcept;

  // Writes the times, steps, size, flags and factor vectors, one entry per line, each entry
  // starting with `prefix`, to `os` (the standard error stream by default). A debugging aid.
  void print(const char* prefix, std::ostream& os = std::cerr) const;

  double sampleRate = 0.0;        // Hz
  double inSegEndTime = 0.0;      // time of the frame in the input signal, seconds
  double vSegEndTime = 0.0;       // end of the frame's segment on the virtual time axis
  double transp_ke_factor = 1.0;  // transposition factor carried with the frame
  double frameStep = 0.0;         // hop after transformation
  double inframeStep = 0.0;       // hop of the input frame sequence, samples
  std::int32_t frameSize = 0;     // samples
  kelvo::KelvoVectorDC<double> pc_stretch_factors;  // per subsegment
  kelvo::KelvoVectorDC<double> transp_factors;      // per subsegment
  kelvo::KelvoVectorDC<double> origTimes;           // original time of each subsegment
  FixedVector<double, TRV_ORI_TO_VSEG_FACTOR_CAPACITY> mvOriToVSegFactors;
  FixedVector<std::int32_t, TRV_ORI_TO_VSEC_CAPACITY> mvNumOriToVSegFactors;
  // The host's real-time parameter values in force when the frame was read, indexed by slot.
  kelvo::KelvoVectorDC<double> mvAuxValues;
  FixedVector<double, TRV_USER_DATA_CAPACITY> mvUserData;
  // The host's variable-length real-time controls (envelope warp) when the frame was read: the
  // block store's values and its block table.
  kelvo::KelvoVectorDC<float> mvRtBlockValues;
  kelvo::KelvoVectorDC<RtBlock> mvRtBlocks;
  bool eof = false;            // end of data: this frame is the last one
  bool lastBeforeEof = false;  // the frame precedes the last one
  bool back = false;
};

// One record of ExtendedHeaderInfo::mvExtRecords.
struct ExtRecord {
  float value1 = 0.0f;
  float value2 = 0.0f;
  bool flag = false;
};

// The per-frame analysis results that travel with a frame.
class ExtendedHeaderInfo {
 public:
  ExtendedHeaderInfo() = default;
  // Builds the vectors as the default constructor does, then assigns the source.
  ExtendedHeaderInfo(const ExtendedHeaderInfo& other);
  // Copies every member in declared order; vectors by flags, length and elements into the
  // destination's own storage. Assigning an object to itself changes nothing.
  ExtendedHeaderInfo& operator=(const ExtendedHeaderInfo& other);
  ~ExtendedHeaderInfo() = default;

  // Takes the data of `other` cheaply: the per-bin and per-sinusoid vectors are exchanged, the
  // scalars copied; mRd, mRdscore, mGCI and mvF0_Sub stay as they are in both objects.
  void swapDataFrom(ExtendedHeaderInfo& other) noexcept;

  kelvo::KelvoVectorDC<std::int32_t> mvBinOffset;  // per bin
  std::int32_t mInfo = 0;                          // analysis information word
  kelvo::KelvoVectorDC<float> mSpecInfo;           // spectral information of the frame
  std::int32_t mSinCplxRefPos = 0;                 // reference position of mSinCplx
  kelvo::KelvoVectorDC<ComplexFloat> mSinCplx;     // complex values of the sinusoids
  kelvo::KelvoVectorDC<float> mSinPha;             // sinusoid phases
  kelvo::KelvoVectorDC<float> mSinFre;             // sinusoid frequencies
  double mF0 = -1.0;                               // fundamental frequency
  double mVUFreq = -4.0;                           // voiced/unvoiced cut-off frequency
  double mRd = 0.0;                                // Rd glottal parameter
  double mRdscore = 0.0;                           // score of mRd
  double mGCI = -1.0;                              // glottal closure instant
  double mVU_SinLimFreq = -1.0;  // sinusoid limit frequency of the voiced/unvoiced analysis
  float mNormFact = 1.0f;        // normalisation factor
  bool mSpecNorm = false;        // the spectrum's amplitudes carry the factor mNormFact
  std::int32_t windowSize = 0;   // analysis window size, samples
  kelvo::KelvoVectorDC<double> mvF0_Sub;  // fundamental frequency of each subsegment
  std::int32_t mLastSinBin = -1;          // last bin holding a sinusoid, -1 none
  bool mBoolFlag1 = false;  // while set, the peak-frequency unwrapping of the frame is skipped
  bool mBoolFlag2 = false;  // read by the multichannel synchronisation and the synthesis
  std::int8_t mPhaseReMapCtrl = 0;  // -1 build the phase re-map table, 1 apply it, 0 neither
  kelvo::KelvoVectorDC<float> mvExtValues;
  kelvo::KelvoVectorDC<ExtRecord> mvExtRecords;
};

// The message of the error raised where a frame lacks the extended part a caller needs.
constexpr const char kNoExtendedHeaderInfo[] =
    "internal error: an analysis frame lacks its extended header\n";

// The header of every frame: a FrameHeader, the extended part (always built) and hasExt, which
// tells whether the extended part is meaningful. It is copied only as part of a frame
// (DataFrame::assignTo): the base part always, the extended part when the destination's hasExt
// is set; hasExt itself is never copied.
class FrameHeaderExt : public FrameHeader {
 public:
  explicit FrameHeaderExt(bool hasExtendedPart) : hasExt(hasExtendedPart) {}
  FrameHeaderExt(const FrameHeaderExt&) = delete;
  FrameHeaderExt& operator=(const FrameHeaderExt&) = delete;
  ~FrameHeaderExt() = default;

  // Throws the plain TRVError (type 48, code -1) whose text is the location followed by the
  // message; the header is not used. The usual message is kNoExtendedHeaderInfo.
  [[noreturn]] void throwError(const char* location, const char* message) const;

  // The base part's swapDataFrom, then the extended part's when hasExt is set. Two headers whose
  // hasExt differ are refused through throwError, before anything changes.
  void swapDataFrom(FrameHeaderExt& other) {
    if (hasExt != other.hasExt) {
      throwError("FrameHeaderExt::swapDataFrom::",
                 "cannot swap headers data with inconsistent configuration\n");
    }
    FrameHeader::swapDataFrom(other);
    if (hasExt) extInfo.swapDataFrom(other.extInfo);
  }

  // FrameHeader::print, then hasExt and, when it is set, windowSize, mF0 and mVUFreq.
  void print(const char* prefix, std::ostream& os = std::cerr) const;

  ExtendedHeaderInfo extInfo;
  bool hasExt;
};

}  // namespace trv_2_99_115
