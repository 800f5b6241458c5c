#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/setup/setup_records.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/driver/trv_export.h"

namespace trv_2_99_115 {

// Randomisation and shape settings of the spectral synthesis.
struct SynthParams {
  double rndStval;  // "-rnd_stval"
  double rndFf;     // "-rnd_ff" (written scaled by 0.001)
  double rndSin;    // "-rnd_sin"
  double rndVoi;    // "-rnd_voi"
  int shOvMod;      // "-sh_ovmod"
};
static_assert(sizeof(SynthParams) == 40 && offsetof(SynthParams, shOvMod) == 32, "ABI");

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

TRV_EXPORT TRV_handleS* initSynthesis(const AnaSyntCommonParams& common, const SynthParams* synth,
                                      const TransposeParams* transpose, double pool);

}  // namespace trv_2_99_115
