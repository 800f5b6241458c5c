#pragma once

#include "engine/core/p_handle.h"
#include "engine/io/module_canal.h"

namespace trv_2_99_115 {

// The input of the streaming handle: instead of a file it reads the interleaved samples the host
// hands to the handle, kept in one ring per input (InputRing). Frames follow at a fixed or an
// automatic increment like the ordinary sound input's; a second input follows the first.
class Canal_Num_Mem : public Module_Canal {
 public:
  Canal_Num_Mem(P_handle* handle, InputSettings* params, int channel, int track);

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override {
    return tag == classTag() ? this : Module_Canal::castTo(tag);
  }
  bool readsStream() const override { return true; }
  int run(bool newInput) override;
  int get_depl(double* hop) override;
  // Back to the start; channel 0 also empties the ring and asks for the first window.
  void reset() override;
  void printInfo() override;

  // The first sample of the current frame.
  std::int64_t frameStart() const;
  // Frames the input needs before the frame at the current read position can be cut.
  int framesNeeded() const;

  // The handle's user data as it was when the previous frame was finished; the next frame's
  // header carries it.
  FixedVector<double, HandleApiPart::kUserDataCapacity> mUserData;
  double mIncrement = 32.0;
  bool mAtParamChange = false;
  double mParamChangeTime = 0.0;
  // The run was called without a new frame upstream: the second input's chain runs on alone
  // while the first input's frame waits for it.
  bool mFollowedFrameHeld = false;
  // This second input, reading ahead while the first input's frame waited, passed its own end:
  // no later frame of it lies ahead, and it has ended for good.
  bool mEndedAhead = false;
  // The first sample the host never gave this input, once it has ended; a second input that
  // follows the first in a cross synthesis or an addition takes the later of it and the first
  // input's end as its own end (see run).
  std::int64_t mOwnEndSample = kNoSample;

 private:
  // h = round(mExactPos + mExactHop) - mReadPos.
  double roundedStep() const;
  // Copies this channel's window out of a ring that holds one whole frame (processFrame), oldest
  // sample at the write position; a window shorter than the frame takes its middle.
  void copyWholeFrame(int w);
  void firstFrameFactors(double t, bool rightSide);
  void compensate();
  // A second input that follows the first reads on past its own end, in zeros, as a sound file
  // does, until the first input has delivered its end: its frames lie where the first input's
  // lie, and the mix goes on as long as the first input (the second mixing as silence). Reading
  // ahead of the first input's waiting frame, it ends at its end instead, as a file does, so
  // that an analysis that waits for later frames gets the end of data.
  bool readsOnPastItsEnd();

  static inline const char kTag = 0;
};

// Kind 3: one module per channel of an input fed by the host through the streaming handle.
Module* new_canal_num_mem(P_handle* handle, InputSettings* params, int channel, int track);

}  // namespace trv_2_99_115
