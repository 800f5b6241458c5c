// Conversion-model files as the voice-conversion filter reads them: the loader, and for a model
// it accepts the filter's set-up and two frames of a 1025-bin spectrum. Refusals are engine or
// matrix-library errors.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/filter_request.h"
#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/filters/filtre-vconv.h"
#include "engine/graph/connexion.h"
#include "fuzz/engine_start.h"
#include "fuzz/fuzz_support.h"
#include "kelvo/kelvo_error.h"

namespace {
using namespace trv_2_99_115;

void convertFrames(const std::string& path) {
  FilterRequest request;
  request.kind = "vconv";
  request.parameter = path + ",n";
  std::vector<float> shared;
  std::uint8_t flag = 0;
  const int bins = 1025;
  DataFrame in(2 * bins, eAMPPHASE_REP, true);
  in.fhead.sampleRate = 44100.0;
  in.fhead.extInfo.windowSize = 2 * bins - 2;
  in.fhead.extInfo.mNormFact = 1.0f;
  for (int k = 0; k < bins; ++k) {
    in.mAmp[k] = 0.01f * static_cast<float>(1 + (k * 7919) % 97);
    in.mPha[k] = 0.0f;
  }
  try {
    std::unique_ptr<Module> f(
        new_filtre_vconv(&request, &shared, &flag, true, 2, true, nullptr, 0, 0));
    f->connect(&in);
    for (double t : {0.1, 0.2}) {
      in.fhead.inSegEndTime = t;
      f->run(true);
    }
  } catch (const TRVError&) {
  } catch (const kelvo::error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::startEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trv_fuzz::InputFile input;
  convertFrames(input.write(data, size));
  return 0;
}
