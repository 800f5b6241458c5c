#pragma once

#include <array>
#include <deque>
#include <string>

#include "engine/analysis/zuzoror-freeze.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

// Module kind of the new freeze analysis ("newfreeze").
constexpr int kNewFreezeAnalysisModuleKind = 264;

// A frame waiting in the new freeze's delay queue: a copy of an output frame and the result the
// base analysis returned with it.
class FrameDescr : public DataFrame {
 public:
  FrameDescr(const DataFrame& frame, int result) : DataFrame(frame), resultCode(result) {}
  int resultCode;
};

// The new freeze analysis: held segments inserted into a running analysis at the freeze points
// of its parameter text (start time, duration, statistics length, in seconds). When the frame
// due for output reaches a start time, it is output again for the duration, each copy with bin
// frequencies drawn along the path the bin's frequency took over the statistics length (a ring
// of the last 100 frames); the input waits meanwhile and resumes behind a delay queue. The
// queue drains at the end of the input, or, with the end marker 'e', output stops after the
// last point with a short silent tail.
class NFreeze : public Freeze {
 public:
  static constexpr int kRingLength = 100;

  NFreeze(Module_Zuzororur* host, int channel) : Freeze(host, channel) {}
  ~NFreeze() override;

  void init(AnalysisSettings& settings) override;
  // 4 or 2 when the base analysis had no frame, -1 at the end, 3 while a freeze goes on, else
  // the result that came with the frame output.
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void print_params(Module_Zuzororur* host) override;

  // Reads the freeze points from the text (a list "start,duration,statlen,...[,e]") or from the
  // parameter file it names. Fatal errors name what is malformed.
  void readFreezePoints(const std::string& text);

  std::deque<FrameDescr*> delayQueue;  // owned
  std::array<float, kRingLength> ringTimes{};
  std::deque<float> startTimes;
  double lastInputTime = 0.0;  // the latest input time a frame was considered at
  std::deque<float> durations;
  std::deque<float> statLens;
  bool simpleEnd = false;
  int ringCount = 0;
  int statStart = 0;
  float tailTotal = 0.0f;
  double lastStep = 0.0;
  double heldTime = 0.0;  // seconds of output the holds have added so far
  double holdLeft = 0.0;  // output samples the current hold still adds
  bool inFreeze = false;

 protected:
  int frameCountSetting() const override { return kRingLength; }

 private:
  // Takes the queue's head into `out` (re-timed by the holds before it); removes it
  // when `remove`. Returns its result.
  int takeHead(DataFrame& out, bool remove);
  void appendCopy(const DataFrame& out, int result);
  // One freeze frame into `out`; returns the result.
  int freezeFrame(DataFrame& out, double tv, int result);
  // The frame's bin frequencies (and region values) into the ring column of ringCount.
  void enterRing(DataFrame& out, double tv);
  bool fullPeakData() const { return (dataCode & 0x1f00) == kLinAmpFreqPhase; }
};

// The factory of the new freeze analysis: the host (kind 264) with an NFreeze, named "NEW
// FREEZE analysis module", run name "run_newfreeze".
Module* new_newfreeze(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
