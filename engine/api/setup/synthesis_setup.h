#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/setup/setup_records.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/public/trv_setup.h"

namespace trv_2_99_115 {

struct SynthesisPlan {
  ArgList args;
  int windowSize = 0;
  int scaleSlot = -1;  // first of the scaling pair; warp and Rd follow
  int vuRemix1 = -1, vuRemix2 = -1;
  int tdAmpFac = -1, tdRelax = -1, tdRelaxTo = -1;
};
// Throws TRVError for a pool size, a window type without a name or a scaling mode outside 0
// to 2.
SynthesisPlan synthesisPlan(const AnaSyntCommonParams& common, const SynthParams* synth,
                            const TransposeParams* transpose, double pool);

}  // namespace trv_2_99_115
