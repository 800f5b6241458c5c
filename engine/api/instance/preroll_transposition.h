#pragma once

#include <vector>

#include "engine/core/brkpoint.h"

namespace trv_2_99_115 {

class P_handle;

// The lowest transposition, in cents, that the engine's resampler after the synthesis is made
// for where that resampler transposes (-transmo 0, or 1 downwards): the lowest of the -trans
// curve (with -transnc) and of -resM, less the depth of a pitch modulation. Where the engine
// transposes in the spectral domain, or not at all, 0.
double lowestResampledTransposition(const P_handle& engine);

// While a preroll runs, the engine transposes by that lowest transposition (its -trans curve
// made constant), where it lies below the curve: a transposition by resampling lengthens the
// latency as it falls, so the silence the preroll measures then holds for every transposition
// the resampler is made for, whatever the host sets later. The curve's points come back when
// the scope ends; the engine's run state goes back to its start after the preroll anyway.
class PrerollTranspositionScope {
 public:
  explicit PrerollTranspositionScope(P_handle& engine);
  ~PrerollTranspositionScope();
  PrerollTranspositionScope(const PrerollTranspositionScope&) = delete;
  PrerollTranspositionScope& operator=(const PrerollTranspositionScope&) = delete;

  // The transposition the preroll runs at, for the latency bound of its span.
  double cents() const { return mCents; }

 private:
  P_handle& mEngine;
  double mCents = 0.0;
  bool mChanged = false;
  std::vector<BreakPoint> mSaved;
};

}  // namespace trv_2_99_115
