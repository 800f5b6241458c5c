#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/trv_export.h"

namespace trv_2_99_115 {

class P_handle;
class DataFrame;
class FrontEndTimeline;
struct TRV_handleS;

// One further engine of a multi-analysis or cleaning handle and its kind (values of mKind).
struct TRV_handleEntry {
  P_handle* handle;
  int kind;
};

// The state of a reference-noise cleaning handle. The cleaning supplies the object and its
// per-block steps; the streaming calls only dispatch to them. `deinit` deletes it before the
// handle's engines are shut down; the handle's destructor leaves it alone.
class CleaningState {
 public:
  virtual ~CleaningState() = default;
  // One cleaning step after the main engine was fed: moves the frames of the analysis engine
  // through the cleaning into the synthesis engine. Returns the handle's output level or a
  // negative value; may throw an exception of the standard family.
  virtual int processCleanFrames(TRV_handleS& h) = 0;
  // The last step once the main engine has nothing left: pushes the last frames and drains the
  // engines of mHandles until their level reaches n (n < 1: to the end).
  virtual int finishClean(TRV_handleS& h, int n) = 0;
  // Called by `reset` after the handle's engines were reset: returns the cleaning to the state
  // it had when the set-up made it, so that the next stream starts afresh. Nothing by default.
  virtual void reset(TRV_handleS& h) { static_cast<void>(h); }
};

// Kind values of a streaming handle and of each engine of its list.
enum StreamKindE : int {
  eKindTransform = 1,
  eKindSpectrum = 2,
  eKindEnvelope = 4,
  eKindTransient = 8,
  eKindVuf = 16,
  eKindF0 = 32,
  eKindMultiFront = 64,
};

// The object a host holds for a streaming transformation or analysis: the engine it drives, an
// optional resampling front end (itself a streaming handle, owned), for multi-analysis and
// cleaning handles a list of further engines, the real-time slot numbers of its controls, pending
// transposition and stretch, and the indices of the engines delivering each kind of output.
struct TRV_handleS {
  // Wraps `main` (owned from now on) as a handle of `kind`; every slot and index -1, no front
  // end, transposition 0, stretch 1, parameters pending.
  TRV_handleS(P_handle* main, int kind);
  // Shuts down the engines of mHandles from last to first, destroys the front end (recursively)
  // and shuts down the main engine. mCleanState is not touched.
  ~TRV_handleS();
  TRV_handleS(const TRV_handleS&) = delete;
  // True while `handle` was made and not yet destroyed: the streaming calls ask before they read
  // through a pointer a host gave them, so that a released handle is refused.
  static bool isLive(const TRV_handleS* handle);
  TRV_handleS& operator=(const TRV_handleS&) = delete;

  TRV_handleS* mFrontEnd = nullptr;
  std::vector<float> mFrontEndOut;  // front-end output on its way into mMainHandle
  bool mParamsPending = true;
  double mTranspose = 0.0;
  double mTransposeKeepEnv = 0.0;
  double mStretch = 1.0;
  P_handle* mMainHandle = nullptr;
  int mEnvScaleSlot1 = -1;
  int mMAEnvScaleSlot1 = -1;
  int mEnvScaleSlot2 = -1;
  int mMAEnvScaleSlot2 = -1;
  int mEnvF0MaxSlot = -1;
  int mMAEnvF0MaxSlot = -1;
  int mLpcOrderSlot = -1;
  int mMALpcOrderSlot = -1;
  int mEnvWarpSlot = -1;
  int mMAEnvWarpSlot = -1;
  int mEnvWarpBlock = -1;
  int mMAEnvWarpBlock = -1;
  int mVuRemixSlot1 = -1;
  int mVuRemixSlot2 = -1;
  int mVuErrLevSlot = -1;
  int mMAVuErrLevSlot = -1;
  int mTdAmpFacSlot = -1;
  int mTdRelaxSlot = -1;
  int mTdRelaxToSlot = -1;
  int mEnvRdSlot = -1;
  int mCrossXSlots[6] = {-1, -1, -1, -1, -1, -1};
  int mTdThreshSlots[2] = {-1, -1};
  std::vector<TRV_handleEntry> mHandles;
  std::vector<DataFrame*> mChannelFrames;  // not owned
  CleaningState* mCleanState = nullptr;
  int mKind = 0;
  int mSpectrumIndex = -1;
  int mTransientIndex = -1;
  int mEnvelopeIndex = -1;
  int mVufIndex = -1;
  int mF0Index = -1;
  // A resampling handle (initResample, a set-up's front end): the command line of its engine,
  // and, once asked for, the twin that tells when that engine delivers its frames
  // (getRequiredSampleFrames of the handle it is the front end of). reset drops the twin.
  std::vector<std::string> mResamplerWords;
  std::unique_ptr<FrontEndTimeline> mTimeline;
};

// The multi-analysis run of a handle with engines in mHandles: hands the main engine's frames
// to the analysis engines and returns the handle's output level (or a negative value);
// finishMultiZuzorors drains the analysis engines until their level reaches n.
int processMultiZuzorors(TRV_handleS* h);
int finishMultiZuzorors(TRV_handleS* h, int n);

// The output level of a streaming handle, per channel (the value process and getOBufSize give).
int streamOutputLevel(const TRV_handleS& h);

}  // namespace trv_2_99_115
