// The set-up record the tests of the engine's streaming set-ups start from, for the unit tests
// and the hosts of the shared library alike.
#pragma once

#include "engine/public/trv_setup_records.h"

namespace trv_test {

// One channel at 44.1 kHz, a Hann window of `windowSize` frames, no transposition options.
inline trv_2_99_115::AnaSyntCommonParams monoCommonParams(int windowSize = 1024) {
  trv_2_99_115::AnaSyntCommonParams c{};
  c.windowType = 2;
  c.windowSize = windowSize;
  c.oversamplingSteps = 1;
  c.inputRate = 44100;
  c.channels = 1;
  c.transpositionMode = eTransNone;
  return c;
}

}  // namespace trv_test
