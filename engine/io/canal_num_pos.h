#pragma once

#include <memory>

#include "engine/io/canal_sndio.h"
#include "engine/io/position_source.h"

namespace trv_2_99_115 {

// The sound-file input whose reading position a controller steers through a position source:
// jumps, glides and endless runs forward or backward. It reads and delivers frames like the
// other sound-file input; only where the next frame lies differs.
class Canal_Num_Pos : public Module_Canal_sndio {
 public:
  Canal_Num_Pos(P_handle* handle, InputSettings* params, int channel, int track);
  ~Canal_Num_Pos() override;

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override {
    return tag == classTag() ? this : Module_Canal_sndio::castTo(tag);
  }
  bool isSelfClocked() const override { return false; }
  bool positionDriven() const override { return true; }
  // Its frames follow the controller, not the stream of the file.
  bool readsStream() const override { return false; }
  int sourceDirection() const override { return mPosReader ? mPosReader->mDirection : 0; }
  int get_depl(double* hop) override;
  void printInfo() override;

  // The read position of an exact position: nearest integer, plus half a sample for an even
  // analysis window.
  double readPosition(double x) const;

  std::shared_ptr<PosReader> mPosReader;
  double mIncrement = 0.0;

 private:
  void jump(bool lastChannel);
  static inline const char kTag = 0;
};

// Kind 2: one module per sound channel of an input read at positions sent by a controller.
Module* new_canal_num_pos(P_handle* handle, InputSettings* params, int channel, int track);

}  // namespace trv_2_99_115
