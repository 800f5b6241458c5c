#pragma once

#include <cstdint>

#include "engine/graph/complex_float.h"
#include "engine/graph/data_frame_ana.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// "No time": the value of an unset transient time that must compare late (the peak and end
// times); negated, of one that must compare early (the history onset).
constexpr double kNoTransientTime = 4611686018427387904.0;  // 2^62

// The frame the short-time analysis keeps in its queue while the per-frame passes (sinusoid
// classification, transient detection and synchronisation, phase synchronisation, envelope and
// dilation preparation) work on it: a DataFrameAna (always with the extended header) plus the
// transient state, copies of the spectrum, per-bin reassignment and transient marks. Frame tag 3.
// Every vector owns its storage; frames never share storage with each other.
class AnaFrame : public DataFrameAna {
 public:
  // An empty frame with every field at its default.
  AnaFrame();
  // A frame of `size` zero floats with the given code and the analysis vectors reserved. The
  // transient flag is accepted for the callers' convenience and has no effect.
  AnaFrame(std::int32_t size, std::int32_t code, bool transient);
  // Every field at its default, then assignTo(other): the layers `other` has are copied.
  AnaFrame(const AnaFrame& other);
  AnaFrame& operator=(const AnaFrame&) = delete;

  // A new AnaFrame copied from this one; the caller owns it.
  DataFrame* clone() const override;
  ~AnaFrame() override;
  // Makes this frame a copy of `source`, a frame of any class: the DataFrame part always; the
  // analysis part from a DataFrameAna or AnaFrame, else it is reset; the own part (reassignment,
  // marks, stationary spectra, transient state) from an AnaFrame, else it is reset. mFrameVUF,
  // mvLogAmp and mvTransMarkAux are never copied. Nothing happens when the source is this frame.
  DataFrame& assignTo(const DataFrame& source) override;

  // Empties the frame for reuse as a frame without signal: mBD and mFre zero-filled (lengths
  // kept), the per-bin side vectors emptied, the analysis part and the own part reset.
  void clear();
  // clear() without the zero fills of mBD and mFre, for a caller that writes them over next.
  void clearBesidesSpectrum();
  // Resets the transient state and empties the stationary spectra; the transient mark vectors keep
  // their lengths and are zero-filled. Reassignment vectors, their flags, mFrameVUF, mvLogAmp and
  // mvTransMarkAux are left alone.
  void resetOwnData();

  float mFrameVUF = 0.0f;                 // Hz; negative: none
  kelvo::KelvoVectorDC<float> mvTReass;   // time reassignment per bin (valid with mHasTReass)
  kelvo::KelvoVectorDC<float> mvTReassD;  // its derivative
  kelvo::KelvoVectorDC<float> mvLogAmp;   // log of the floored bin amplitudes
  kelvo::KelvoVectorDC<float> mvFReass;   // frequency reassignment per bin (with mHasFReass)
  kelvo::KelvoVectorDC<std::uint8_t> mvTransMarkAux;
  kelvo::KelvoVectorDC<std::uint8_t> mvTransMarkLate;
  kelvo::KelvoVectorDC<std::uint8_t> mvTransMark;
  bool mHasTReass = false;
  bool mHasFReass = false;
  bool mTReassValid = false;

  // Transient state of the frame, the one set of marks that the transient detection writes and
  // the phase synchronisation, the channel merge and the frame API read: per-bin features, the
  // marks a transient carries from frame to frame and the stationary (pre-transient) spectrum
  // that replaces the transient bins of the frames before the attack. Copied by assignTo, reset
  // by resetOwnData (the per-bin vectors keep their lengths and are zero-filled there).
  kelvo::KelvoVectorDC<std::uint8_t> mvTDBaseBins;   // bins above the base threshold
  kelvo::KelvoVectorDC<std::uint8_t> mvTDTransBins;  // bins above the transient threshold
  kelvo::KelvoVectorDC<float> mvAmpCopy;             // dense amplitudes; stationary amplitude
  kelvo::KelvoVectorDC<float> mvStatFreq;            // stationary frequency per bin, Hz
  kelvo::KelvoVectorDC<float> mvStatPhase;           // stationary phase per bin
  kelvo::KelvoVectorDC<ComplexFloat> mvStatCplx;     // stationary complex value per bin
  kelvo::KelvoVectorDC<std::uint8_t> mvStatIsSin;    // sinusoid flags before the carry
  bool mTrActive = false;       // attack detected, bins carried into the next frame
  bool mTrLocated = false;      // peak time known, the frame holding it is searched
  bool mTrAttack = false;       // this frame holds the transient
  bool mTrRestart = false;      // phases restart on the transient bins of this frame
  bool mTrFromSilence = false;  // the transient started after silence
  bool mTrCandidate = false;    // a transient is pending: its bins take the stationary spectrum
  bool mTrBins = false;         // the per-bin marks are in use without a phase restart
  bool mTrAux = false;          // auxiliary mark of the channel merge
  double mTrStartTime = 0.0;    // seconds
  double mTrPeakTime = kNoTransientTime;    // seconds; 2^62 not localised
  double mTrEndTime = kNoTransientTime;     // seconds; end of the merged span, 2^62 unset
  double mTrHistOnset = -kNoTransientTime;  // seconds; -2^62 none
  // seconds; the onset the attack frame of a hit heard in several channels shares with the
  // others, 2^62 for its own
  double mTrOnsetTime = kNoTransientTime;
  float mTrStrength = 0.0f;
  float mTrPeakLevel = 0.0f;

  // Resets the transient marks: booleans false, times 0, 2^62 and -2^62, strength and level 0;
  // mvIsTransC zero-filled, then sized like mvTDBaseBins.
  void resetTransientState();
  // Sets mvIsTransC from `src` (merge false) or, merging, from mvTDBaseBins or `src`, then
  // widens every flagged peak bin to its whole peak region. Flags are only set, never cleared.
  void copyBinFlags(const kelvo::KelvoVectorDC<std::uint8_t>& src, bool merge);
};

// A range of bins, first to last inclusive; `transposed` only changes how it is printed.
struct BinRange {
  int first = 0;
  int last = -1;
  bool transposed = false;
};

// Checks that the transient marks mvIsTransC of `range` are all set or all clear. A mixed range
// is dumped (the range widened by three bins each side: bin, mark, amplitude, phase, in-range)
// with `label` to the standard error stream, and InternalError "checkTransEncoding::ende\n"
// (code -1) is thrown. The frame is not changed.
void checkTransEncoding(const DataFrameAna& frame, const char* label, const BinRange& range);
// The range check over every peak region of the frame (a debugging entry point). Regions whose
// bounds lie outside mvMinPosAdj are not checked.
void checkTransEncoding(const DataFrameAna& frame, const char* label);

}  // namespace trv_2_99_115
