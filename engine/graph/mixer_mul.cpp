/*
 * Multiplies two amplitude/phase spectra bin by bin, with the mixer's kind deciding which halves
 * of input 2 take part. The output frame's existing view sizes set how many bins are computed, so
 * it must be sized before process is called. The model holds no breakpoints and relies on the base
 * class for those steps; its factory only attaches it to a new mixer.
 */
#include "engine/graph/mixer_mul.h"

#include <memory>
#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/synthesis_settings.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/mixer.h"
#include "engine/graph/mixer_factories.h"

namespace trv_2_99_115 {

namespace {

// Writers whose phases are averaged rather than added: the FFT, freeze and newfreeze analyses.
bool averagesPhases(int writerKind) {
  return writerKind == 256 || writerKind == 262 || writerKind == 264;
}

// Longer inputs pass and their extra bins are ignored; only a view too short for the output
// throws.
template <class View>
void requireBins(const View& view, int bins, const char* what) {
  if (view.size() < bins) {
    throw InternalError("SPMul::process::",
                        formatString("%s holds %d bins, fewer than the %d of the output\n", what,
                                     view.size(), bins),
                        -1);
  }
}

}  // namespace

void SPMul::printInfo(SpectralMixer& mixer) {
  printMessage("\n%s\n", getMessage("mixer-mul:moduletype"));
  switch (mixer.mKind) {
    case eMixerMul:
      printParameterText("mixer-mul:complete");
      break;
    case eMixerAmul:
      printParameterText("mixer-mul:amplitudemode");
      break;
    case eMixerPmul:
      printParameterText("mixer-mul:phasemode");
      break;
    default:
      break;
  }
}

int SPMul::process(SpectralMixer& mixer, const DataFrame& in1, const DataFrame& in2,
                   DataFrame& out) {
  const int kind = mixer.mKind;
  const int ampBins = out.mAmp.size();
  const int phaBins = out.mPha.size();
  // All checks come before the first write, so a throw leaves the output bins unchanged.
  requireBins(in1.mAmp, ampBins, "input 1");
  requireBins(in1.mPha, phaBins, "input 1");
  // Input 2 is checked only for the half that is read: "pmul" ignores its amplitudes and "amul"
  // its phases.
  if (kind != eMixerPmul) requireBins(in2.mAmp, ampBins, "input 2");
  if (kind != eMixerAmul) requireBins(in2.mPha, phaBins, "input 2");

  if (kind == eMixerPmul) {
    for (int k = 0; k < ampBins; ++k) out.mAmp[k] = in1.mAmp[k];
  } else {
    for (int k = 0; k < ampBins; ++k) out.mAmp[k] = in1.mAmp[k] * in2.mAmp[k];
  }
  if (kind == eMixerAmul) {
    for (int k = 0; k < phaBins; ++k) out.mPha[k] = in1.mPha[k];
  } else if (averagesPhases(in2.mWriterKind)) {
    // Phases 1.0 and 2.0 give 1.5 here, against 3.0 in the plain sum below.
    for (int k = 0; k < phaBins; ++k) out.mPha[k] = 0.5f * (in1.mPha[k] + in2.mPha[k]);
  } else {
    for (int k = 0; k < phaBins; ++k) out.mPha[k] = in1.mPha[k] + in2.mPha[k];
  }
  return 0;
}

Module* new_mixer_mul(P_handle* handle, const char* params, SynthesisSettings* synthesis,
                      int channel) {
  if (synthesis == nullptr) {
    throw InternalError("new_mixer_mul::", "no synthesis settings given\n", -1);
  }
  std::unique_ptr<SpectralMixer> mixer(new_mixer(handle, *synthesis, channel));
  mixer->mName = "spectral multiplication module";
  try {
    mixer->model = std::make_unique<SPMul>(params);
  } catch (const std::bad_alloc&) {
    mixerAllocationError();
  }
  // Until this point the unique_ptr frees the mixer if anything throws; from here the caller holds
  // it.
  return mixer.release();
}

}  // namespace trv_2_99_115
