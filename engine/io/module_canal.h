#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/io/module_canal_base.h"
#include "engine/core/brkpoint.h"
#include "engine/util/segdescr.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

struct Horloge;
struct MixFileEntry;
struct InputPositionRecord;

// 2^62: a time or sample position that is not given, an open end or an unknown length.
constexpr std::int64_t kNoSample = std::int64_t{1} << 62;
constexpr double kNoTime = 4611686018427387904.0;

// The two-input mixers that multiply: mul, amul and pmul.
inline bool mulFamily(int kind) {
  return (kind & 0xf0f) == 0x302;
}

class Module_Canal;

// The channel modules of one input of one engine handle, in channel order, and the count of
// running input modules of the handle. Modules register at construction and leave at
// destruction (also when their construction fails), so no list ever holds a dead module.
std::vector<Module_Canal*>& inputSiblings(P_handle* handle, int track);
// The mix list of an input (null until its channel-0 module makes one); it lives until the last
// input module of the handle is gone.
std::unique_ptr<std::list<MixFileEntry>>& inputMixList(P_handle* handle, int track);
// The running input modules of a handle are counted under the table's lock: the channels of one
// handle end their paths on different threads.
void countRunningInput(P_handle* handle);
// One running input of the handle has ended: the count of those still running.
int endRunningInput(P_handle* handle);

// The base of the sound inputs: track and channel, sample rate and processed stretch, the read
// position and size of the current frame, the boundaries and factors of the current segment,
// the input's f0 and voicing curves, the optional modulation, and this module's own cursors in
// the handle's stretch and transposition curves.
class Module_Canal : public Module_Canal_Base {
 public:
  Module_Canal(P_handle* handle, int channel, int track, int kindCode);
  ~Module_Canal() override;

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override {
    return tag == classTag() ? this : Module_Canal_Base::castTo(tag);
  }
  // Inputs have no upstream frame.
  DataFrame* connect(DataFrame*) override { return nullptr; }
  void reset() override { resetInput(); }
  // The lines every sound input prints last: track, window sizes, channels, sample format and
  // rate, the processed stretch, channel selection, f0 and voicing files, modulation.
  void printInfo() override;
  double inputSampleRate() const override { return mSampleRate; }
  virtual bool isSelfClocked() const { return true; }
  // Plans the next frame: sets mExactHop and the segment, and writes the step of the rounded
  // read position. Returns 0, or kNoNextPosition when the input has no further position.
  virtual int get_depl(double* hop) = 0;

  static constexpr int kNoNextPosition = -10000000;

  // Back to the start: first window, open end, first frame planned. Returns mWindowSize.
  int resetInput();
  // The window length in samples for time t (seconds): the window-size curve, snapped to the
  // nearest entry of the track's window table.
  int window_size_at(double t);
  // Moves the read position by the hop and the exact position by the exact step, and sizes
  // the next frame.
  void advance(double hop, double exactStep);
  // Samples every curve at the boundaries already in mSegTimes and derives the factors.
  void update_segment_factors();
  // Builds a segment adaptively from t0 (seconds) in `direction`, never past tEnd.
  void adapt_segdisplacement(Module_Canal* other, double t0, int direction, double tEnd);
  // The earliest break-point time strictly after t of the stretch and transposition curves
  // (2^62: none). With dropPast the curves also lose the points before the one in force at t.
  double next_param_change(double t, bool dropPast = false);

  // Refuses a fixed step (mAutoIncrement clear) of `step` samples under which more than
  // kMaxWindowOverlap windows of the track's largest size, `largest` samples, would overlap: the
  // synthesis holds every frame whose window covers the current sample, so the frames in flight,
  // their memory and the work per input sample grow with largest / step. A step of 0 (a step in
  // seconds too small to count in samples) is refused as well; a negative step, which reads
  // backward, is left to the run. An automatic step follows the window and the oversampling.
  void checkStep(double step, int largest) const;
  static constexpr int kMaxWindowOverlap = 1024;

  // The track's window-size table entry nearest to `wanted` samples (the first on a tie).
  int nearestWindow(int track, double wanted) const;
  // Analysis and synthesis oversampling in force, and the standard analysis oversampling.
  double analysisOversampling() const;
  double synthesisOversampling() const;
  double standardOversampling() const;
  int transpositionMode() const;

  double mSampleRate = 0.0;
  Horloge* mClock = nullptr;
  bool mFirstFrame = true;
  double mStartTime = kNoTime;
  std::int64_t mStartSample = kNoSample;
  double mEndTime = kNoTime;
  std::int64_t mEndSample = kNoSample;
  std::int64_t mEffDuration = kNoSample;
  std::int64_t mDuration = kNoSample;
  // The samples the input delivers from its start as read through its mix list: the effective
  // duration, or more where a source of the list ends later (without an end of the segment,
  // -E or -e, which holds). The whole length over which a multiplication spreads its inputs.
  std::int64_t mListedDuration = kNoSample;
  // The input's length as read through its mix list where it has one, else its effective
  // duration.
  std::int64_t wholeLength() const {
    return mListedDuration != kNoSample ? mListedDuration : mEffDuration;
  }
  bool mAnaWindows = false;
  bool mCenterFirst = true;
  bool mAutoIncrement = true;
  bool mSyncPc = false;
  bool mAfterReset = true;
  std::int32_t mNumChannels = 1;
  std::int32_t mPackKind = 0;
  std::int32_t mBytesPerSample = 4;
  std::int16_t mReadChannel = 0;
  bool mProcessOneChannel = false;
  bool mVuDemWithF0 = false;
  std::vector<Module_Canal*>* mSiblings = nullptr;
  const char* mF0File = nullptr;
  const char* mVufFile = nullptr;
  MBPF* mF0_bpf = nullptr;
  MBPF* mVuf_bpf = nullptr;
  bool mKeepMulti = false;
  bool mPassThrough = false;
  double mSegMeanStretch = 1.0;
  bool mNoCenterShift = false;
  double mExactHop = 0.0;
  double mLastHop = 0.0;
  double mReadPos = 0.0;
  double mExactPos = 0.0;
  std::int32_t mWindowSize = 0;
  std::int32_t mMaxWinSize = std::numeric_limits<std::int32_t>::max();
  std::int32_t mSubSegments = 1;
  kelvo::KelvoVectorDC<float> mReadBuf;
  kelvo::KelvoVectorDC<double> mSegTimes;
  kelvo::KelvoVectorDC<double> mSegTransp;
  kelvo::KelvoVectorDC<double> mSegTranspKe;
  kelvo::KelvoVectorDC<double> mSegTranspNc;
  kelvo::KelvoVectorDC<double> mSegStretch;
  kelvo::KelvoVectorDC<double> mSegPcStretch;
  std::unique_ptr<ModulationParams> mModulation;
  std::int32_t mWinBpfType = 4;
  // The input's start and current sample, published in the handle by the channel-0 module and
  // withdrawn when the module goes (also when its construction fails).
  InputPositionRecord mPosition;
  float mPeriodFac = 4.0f;
  float mF0AutoMinF0 = -1.0f;
  float mF0AutoMaxF0 = -1.0f;
  std::int32_t mMasterChannel = -1;
  bool mAutoWinSize = false;
  // This module's cursors in the curves of types 3, 0, 2 and 1 (stable for the curve's life).
  BPF::iterator* mDilationCursor = nullptr;
  BPF::iterator* mTranspCursor = nullptr;
  BPF::iterator* mTranspKeCursor = nullptr;
  BPF::iterator* mTranspNcCursor = nullptr;

 protected:
  // The handle's curve of a type, or null without a handle.
  BPF* curve(int type) const;
  // With analysis windows, enlarges the track's FFT size to hold a window of `largest` samples
  // (by the -Np exponent; with an explicit -N size the change is announced).
  void adaptFftSize(int largest);
  // The f0 curve's row of a channel.
  int f0Row(int channel) const;
  // F1: the factor of a curve at t: the dilation itself, 2^(cents/1200) for a transposition.
  double curveFactor(int type, double t, bool leftSide) const;
  // F4, F5, F6, F7 over the current boundaries; `resampling` chooses the F5 treatment.
  void modulateSegment(double meanStretch);
  void finishSegment(bool resampling);
  // The first-frame planning shared by the inputs: factors at the start, no move.
  void planFirstFrame(double t);

 private:
  void appendSubsegment(int m, int n, int direction, double tEnd, bool transpAffectsHop, double fm);
  void buildBoundaries(int m, int direction, double tEnd, bool transpAffectsHop, double fm);
  static inline const char kTag = 0;
};

// The mean of 1/y over the span of x (trapezoids on the reciprocal of each interval's mean).
double meanInverseFactor(const kelvo::KelvoVectorDC<double>& x,
                         const kelvo::KelvoVectorDC<double>& y);

// Round to nearest, ties to even, as a double.
double roundEven(double x);

}  // namespace trv_2_99_115
