#pragma once

#include <string>

#include "engine/core/progress_clock.h"

namespace trv_2_99_115 {

// The progress clock of the input and output modules. It reports its current time through the
// progress-set slot of the output callback table each time that time has moved by at least one
// step since the last report, forwards or backwards. Made and freed only with horlogeNew and
// horlogeFree; it belongs to one module and is used on that module's thread.
struct Horloge final : public ProgressClock {
  double mStart = 0.0;
  double mStep = 0.0;  // never negative
  double mSpan = 0.0;  // the span of time the run covers
  double mCurrent = 0.0;
  double mLastReported = 0.0;
  std::string mText;  // indentation printed in front of each progress line: tabs
  int mPlain = 0;     // 1 when made with a negative (or NaN) step: plain progress lines

  const char* progressLabel() const override { return mText.c_str(); }
  bool plainProgressOutput() const override { return mPlain != 0; }
};

// The time that marks "not set yet": -2^62.
constexpr double kUnsetTime = -4611686018427387904.0;

// A clock starting at `start` for a run covering `span` seconds, with `textLength` tabs of
// indentation and a reporting step of |step| (a negative step asks for plain progress lines).
// Running out of memory ends the run ("horloge:allocerror").
Horloge* horlogeNew(double start, double span, int textLength, double step);
// Frees a clock; null is accepted.
void horlogeFree(Horloge* clock);
void horlogeSetTime(Horloge* clock, float time);
// Reports through the progress-set slot, with `context`, when the time has moved by a step.
void horlogeUpdate(void* context, Horloge* clock);
float horlogeGetTime(Horloge* clock);
// Adds `increment` to the current time and returns the new time.
float horlogeAdvance(Horloge* clock, float increment);
void horlogeSetStart(Horloge* clock, float start);

}  // namespace trv_2_99_115
