/*
 * Keeps a progress time and passes it to the progress callback once it has moved far enough from
 * the last reported time. Setting or advancing the clock only changes the current time; nothing is
 * reported until horlogeUpdate compares it with the last report.
 */
#include "engine/util/horloge.h"

#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"

namespace trv_2_99_115 {

Horloge* horlogeNew(double start, double span, int textLength, double step) {
  Horloge* clock = nullptr;
  try {
    clock = new Horloge();
    if (textLength > 0) clock->mText.assign(static_cast<std::size_t>(textLength), '\t');
  } catch (const std::bad_alloc&) {
    delete clock;
    fatalMessage("\n*** ERROR: %s\n", getMessage("horloge:allocerror"));
  }
  if (!(step >= 0.0)) {
    clock->mPlain = 1;
    step = -step;
  }
  clock->mStart = start;
  clock->mCurrent = start;
  // So far below ordinary times that the first update passes the forward test and reports.
  clock->mLastReported = kUnsetTime;
  clock->mSpan = span;
  clock->mStep = step;
  return clock;
}

void horlogeFree(Horloge* clock) {
  delete clock;
}

void horlogeSetTime(Horloge* clock, float time) {
  clock->mCurrent = time;
}

void horlogeUpdate(void* context, Horloge* clock) {
  const double current = clock->mCurrent;
  const double last = clock->mLastReported;
  const double step = clock->mStep;
  // With a step of 0.5 and a last report at 1.0, 1.4 is silent and 1.5 reports; with step 0, any
  // change does.
  const bool forward = current > last && current >= last + step;
  const bool backward = current < last && last - step >= current;
  if (!forward && !backward) return;
  auto report = outputCallbacks.progressSet;
  if (report != nullptr) report(context, clock->mStart, clock->mSpan, current, clock);
  clock->mLastReported = current;
}

float horlogeGetTime(Horloge* clock) {
  return static_cast<float>(clock->mCurrent);
}

float horlogeAdvance(Horloge* clock, float increment) {
  clock->mCurrent += increment;
  return static_cast<float>(clock->mCurrent);
}

void horlogeSetStart(Horloge* clock, float start) {
  clock->mStart = start;
}

}  // namespace trv_2_99_115
