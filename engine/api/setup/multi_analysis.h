#pragma once

#include <vector>

#include "engine/api/setup/arg_list.h"
#include "engine/api/setup/command_fragments.h"
#include "engine/api/setup/setup_records.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/public/trv_setup.h"

namespace trv_2_99_115 {

// The command lines of a multi-analysis handle and their slots. Engines appear in start order
// (spectrum, transients, f0, VUF, envelope); the front engine's words come last.
struct MultiAnalysisPlan {
  struct Engine {
    int kind;
    ArgList args;
  };
  bool frontEnd = false;  // resampling front end
  int frontEndBlock = 0;
  int rate = 0;
  int windowSize = 0;
  bool single = false;
  std::vector<Engine> engines;
  ArgList front;  // empty when single
  // The front engine's content word, what the spectrum engine takes (28 with one, else 0), and
  // where it stands in `front` (-1 when single): initMultiZuzorors widens it by what the
  // started analysis engines ask of the FFT pre-processing.
  int frontContent = 0;
  int frontContentAt = -1;
  int slotCount = 0;
  EnvelopeSlots spectrumEnv;
  int vuErrLev = -1, vuRemix1 = -1, vuRemix2 = -1;
  int tdAmpFac = -1, tdRelax = -1, tdRelaxTo = -1;
  int vufErrLev = -1;
  EnvelopeSlots envelopeEnv;
};

// Builds every command line; throws TRVError for a refused record (pool size, window type
// without a name, a spectrum envelope type other than 0 or 2, channels, window).
MultiAnalysisPlan multiAnalysisPlan(const AnaSyntCommonParams& common, double oversampling,
                                    const SpectrumParams* spectrum,
                                    const TransDetectParams* transients, const F0Params* f0,
                                    const VufParams* vuf, const MA_EnvelopeParams* envelope,
                                    double poolSize);

// Copies the defined real-time values of source into target; a value both define differently
// throws InternalError "Conflict between real-time parameters settings\n".
void mergeRtValues(P_handle* target, const P_handle* source);
// The same on plain value vectors (NaN = undefined).
void mergeRtValueVectors(std::vector<double>& target, const std::vector<double>& source);

}  // namespace trv_2_99_115
