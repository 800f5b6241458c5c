#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/analysis/env_scaling.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class FrameHeaderExt;
class P_handle;

// One entry of the envelope warping map: pairs of an original and a target frequency in Hz.
struct FBpf_Distortion {
  static constexpr int kValuesPerElement = 2;
  FBpf_Distortion() = default;
  FBpf_Distortion(const FBpf_Distortion&) = delete;
  // Copies the time, the two vectors and the count.
  FBpf_Distortion& operator=(const FBpf_Distortion& other);
  kelvo::KelvoVectorDC<float>& component(int j) { return j == 0 ? original : target; }
  const kelvo::KelvoVectorDC<float>& component(int j) const { return j == 0 ? original : target; }

  double time = -4611686018427387904.0;
  kelvo::KelvoVectorDC<float> original;
  kelvo::KelvoVectorDC<float> target;
  int count = 0;
};

// The time-varying parameter of a warping map (FBpf_Distortion) or of the dynamic scaling
// triples (FBpf_DynScale), read from a parameter file (an element count K on the first line,
// then entries of a time in seconds and K pairs or triples, interpolated linearly between the
// entries around the frame time) or from a real-time vector slot ("@N@": the slot's value names
// one of the frame's vector controls, which holds the record in blocks).
template <class FBPF>
class EnvDistortFreqParams {
 public:
  // The largest entry count of a parameter file: half the largest FFT size.
  static constexpr int kMaxEntryCount = 1 << 17;
  explicit EnvDistortFreqParams(P_handle* handle);
  EnvDistortFreqParams(const EnvDistortFreqParams&) = delete;
  EnvDistortFreqParams& operator=(const EnvDistortFreqParams&) = delete;
  ~EnvDistortFreqParams();

  // Opens the source named by `text`: 0 for an empty text (the stream stays absent), else 1.
  // ParameterFileError "envelope-warp:paramfileempty" for a file without lines,
  // "envelope-warp:incomplete_entry" for one without a complete entry; InternalError for a lone
  // "@".
  int fct_init(const std::string& text, bool recordIndex);
  // The next entry into `next`: 1, or -1 at the clean end of the file.
  int fct_read();
  // A check of a file's entry (the entry and the line it begins on), which throws for an entry
  // the consumer cannot use.
  using EntryCheck = std::function<void(const FBPF& entry, int line)>;
  // Reads the whole parameter file once more from its start, every entry through `check`, so
  // that a fault of a later entry is named before any frame runs. The stream itself stays where
  // it is. Nothing for a real-time slot or a file that cannot be read twice (a pipe).
  void checkEntries(const EntryCheck& check) const;
  // The value at the frame's input time into value(); always 1.
  int fct_interpol(const FrameHeaderExt& head);
  // A parameter file is open or a real-time slot is set.
  bool present() const { return mFile != nullptr || mRtPosition >= 0; }
  FBPF& value() { return mValue; }
  int rtPosition() const { return mRtPosition; }
  const std::string& name() const { return mName; }

 private:
  void resizeRecord(FBPF& record);
  long tell() const;

  P_handle* mHandle;
  std::string mName;
  std::FILE* mFile = nullptr;
  int mRtPosition = -1;
  bool mAtEnd = false;
  std::string mLine;
  int mLineNumber = 0;  // the lines read so far, blank and comment lines too
  int mEntryLine = 0;   // the line on which the entry being read begins
  const char* mCursor = nullptr;
  bool mExpectTime = true;  // the next number read is an entry's time (first of its line)
  int mCount = 0;           // K
  FBPF mCurrent;
  FBPF mValue;
  FBPF mNext;
  std::vector<std::pair<long, double>> mSeekIndex;
  bool mRecordIndex = false;
  bool mSeekable = false;
  EntryCheck mEntryCheck;  // run on every entry read (checkEntries' reading only)
};

extern template class EnvDistortFreqParams<FBpf_Distortion>;
extern template class EnvDistortFreqParams<FBpf_DynScale>;

}  // namespace trv_2_99_115
