#pragma once

#include <cstdint>
#include <vector>

#include "engine/graph/complex_float.h"
#include "engine/graph/frame_header.h"
#include "engine/util/module_kind_codes.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

class Module;

// Representation bits of DataFrame::mCode (bits 8 to 12). 0 means not yet known.
enum DataRepresentationE : std::int32_t {
  eCOMPLEX_REP = 0x100,       // interleaved real and imaginary parts
  eAMPPHASE_REP = 0x200,      // amplitude and phase pairs
  eAMPFREQ_REP = 0x400,       // amplitudes in mBD, frequencies in mFre
  eAMPFREQPHASE_REP = 0x800,  // as eAMPFREQ_REP, with the phase-synchronisation offsets
  eSAMPLES_REP = 0x1000,      // time-domain samples
  eMULTI_REP = 0x1f00,        // all representations at once (frames written by the FFT module)
};
constexpr std::int32_t kRepresentationMask = 0x1f00;

// Dynamic kinds of frames (DataFrame::mFrameTag).
enum FrameTagE : std::int32_t {
  eDataFrameTag = 0,
  eDataFrameAnaTag = 1,
  eFftFrameTag = 2,
  eAnaFrameTag = 3,
  eSynthFrameTag = 4,
};

// The connection between modules: one block of data (samples, or one spectrum in one of four
// representations) with its header, size limit, representation code, writer and readers, and
// per-bin side vectors. The writer module owns the frame; mWriter and mReaders are borrowed.
//
// For a spectrum of N/2 + 1 bins from a real FFT of size N, mBD holds N + 2 floats. The views
// mCplx, mAmp and mPha point into mBD and are re-derived by resize and assignTo (updateViews);
// a change made directly to mBD's length leaves them stale until then.
class DataFrame {
 public:
  // A frame of `size` zero floats with the given code; the code-dependent vectors are sized or
  // reserved from the start (resize(size, false)). Capacity for two readers is reserved.
  DataFrame(std::int32_t size, std::int32_t code, bool hasExt);
  // An empty frame: limit 0, code 0, no data.
  explicit DataFrame(bool hasExt);
  // Frame tag 0, the source's hasExt, no reserved readers; then assignTo(other). The copy of a
  // subclass frame made this way is a plain DataFrame.
  DataFrame(const DataFrame& other);
  DataFrame& operator=(const DataFrame&) = delete;

  // A new frame of this frame's class with its contents. The caller owns it.
  virtual DataFrame* clone() const;
  virtual ~DataFrame();
  // Makes this frame a copy of `source` (nothing when it is this frame): the header (the
  // extended part when this frame's hasExt is set), mCode, mWriterKind, mLimit, mWriter, the
  // readers, the three flags and every data vector; then re-derives the views. This frame keeps
  // its own mFrameTag and hasExt. Returns this frame.
  virtual DataFrame& assignTo(const DataFrame& source);

  // Sets the data length to n. Without `grow`, a length beyond mLimit is refused with the plain
  // TRVError "DataFrame::resize()::resize of connection to <n> exeeds connection limit
  // <mLimit>" (type 48, code -1) and the frame is left unchanged; with `grow` the limit rises to
  // n. Then sizes or reserves the code-dependent vectors and re-derives the views. A negative n
  // raises std::length_error from the storage.
  void resize(std::int32_t n, bool grow);

  // A debugging aid: prints the frame's time and step, code and sample rate, and the lengths and
  // addresses of mBD, mAmp and mPha through the print sink.
  void print() const;

  // Points mCplx, mAmp and mPha at the current mBD.
  void updateViews();

  std::int32_t mFrameTag = eDataFrameTag;
  FrameHeaderExt fhead;
  std::int32_t mLimit = 0;  // largest mBD length resize accepts without grow
  std::int32_t mCode = 0;   // representation in bits 8 to 12 (DataRepresentationE)
  std::int32_t mWriterKind = kUnknownModuleKind;
  Module* mWriter = nullptr;
  std::vector<Module*> mReaders;  // in connection order
  bool mZeroFrame = false;        // the frame holds only zeros
  bool mZeroAmpBins = false;      // the polar conversion met a bin of zero amplitude
  kelvo::KelvoVectorDC<float> mBD;
  // The leading n/2 - 1 complex values of mBD (n >= 4, else empty); both flags false.
  kelvo::Container::VectorRange<ComplexFloat> mCplx{nullptr, 0, false, false};
  // The even elements of mBD, ceil(n/2) of them, with mBD's flags.
  kelvo::Container::VectorSlice<float> mAmp{nullptr, 0, 1, false, false};
  // The odd elements of mBD, floor(n/2) of them (empty at element 0 when n < 2).
  kelvo::Container::VectorSlice<float> mPha{nullptr, 0, 1, false, false};
  kelvo::KelvoVectorDC<float> mFre;                      // bin frequencies
  kelvo::KelvoVectorDC<std::int8_t> mvPhSyncOffset;      // peak bin minus bin index, per bin
  kelvo::KelvoVectorDC<std::int8_t> mvPhSyncChanOffset;  // cross-channel phase-sync offsets
  kelvo::KelvoVectorDC<std::uint8_t> mvPhRestart;        // phase restart per bin (0 or 1)
  kelvo::KelvoVectorDC<std::uint8_t> mvIsSin;            // bin belongs to a sinusoid (0 or 1)
  bool mFreInUse = false;  // mFre has been sized; every later resize keeps it sized
};

// A new frame built with the sized constructor. Out of memory ends the run with the fatal
// "connexion:allocerror" message (KernelExit -42); other exceptions propagate.
DataFrame* new_dataframe(std::int32_t size, std::int32_t code, bool hasExt);

}  // namespace trv_2_99_115
