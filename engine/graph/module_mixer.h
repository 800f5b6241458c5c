#pragma once

#include <deque>
#include <memory>
#include <new>

#include "engine/graph/connexion.h"
#include "engine/graph/module.h"

namespace trv_2_99_115 {

// Base of the two-input mixer modules (kind codes 768 to 1023). add_patch wires a mixer by hand
// (its inputs, readers, output frame, role, spectrum size and bin width), so its connect does
// nothing. The mixing itself belongs to the concrete mixer.
class Module_Mixer : public Module {
 public:
  Module_Mixer(P_handle* handle, int kind, int channel) : Module(handle, kind, channel, 0) {}

  // The identity of the class for castTo.
  static ClassTag classTag() { return &kTag; }

  Module* castTo(ClassTag tag) override { return tag == classTag() ? this : nullptr; }
  // The inputs are set by add_patch; a connection changes nothing.
  DataFrame* connect(DataFrame*) override { return nullptr; }

  int fftSize = 0;        // connection limit of input 1 minus 2; set by add_patch
  double binWidth = 0.0;  // sample rate divided by fftSize; set by add_patch

  // A second input's chain that an earlier channel runs for this mixer may go on to its next
  // frame before this mixer has mixed the current one (that channel's first chain delivers its
  // frames ahead of this channel's): the frame is kept for it. holdSecondInput keeps a copy of
  // the current second input frame, after those kept before; a bad_alloc goes up.
  void holdSecondInput() { mHeldSecond.emplace_back(mInput2->clone()); }
  std::size_t heldSecondInputs() const { return mHeldSecond.size(); }

 protected:
  // The oldest kept frame, taken from the queue; null when none is kept and the current second
  // input frame is the one to mix.
  std::unique_ptr<DataFrame> takeHeldSecondInput() {
    if (mHeldSecond.empty()) return nullptr;
    std::unique_ptr<DataFrame> frame = std::move(mHeldSecond.front());
    mHeldSecond.pop_front();
    return frame;
  }

 private:
  std::deque<std::unique_ptr<DataFrame>> mHeldSecond;
  static inline const char kTag = 0;
};

}  // namespace trv_2_99_115
