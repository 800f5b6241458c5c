/*
 * Computes a weighted sum of two packed spectra, with the two gains held in the mixer rather than
 * in the model. The factory attaches the model and, when a file is named, start copies the first
 * breakpoint's gains into the mixer. After that, advance has to run before readNextBreakpoint,
 * whose order check compares the new time with prevTime, and interpolate sets the gains that
 * process then reads.
 */
#include "engine/graph/mixer_add.h"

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

// Breakpoint lines of an addition file: time, gain 1, gain 2.
constexpr int kAddLineNumbers = 3;

}  // namespace

void SPAdd::start(SpectralMixer& mixer) {
  openFile();
  readFirstBreakpoint(kAddLineNumbers);
  // The time is stored apart in nextTime, so a line "2.0 0.5 0.8" gives ampconst1 = 0.5 and
  // ampconst2 = 0.8.
  mixer.ampconst1 = static_cast<float>(nextValues[0]);
  mixer.ampconst2 = static_cast<float>(nextValues[1]);
}

int SPAdd::readNextBreakpoint(SpectralMixer&) {
  if (!readBreakpointLine(kAddLineNumbers)) return -1;
  // Equal times pass and make a step in the gains; the negated test also rejects a NaN time.
  if (!(nextTime >= prevTime)) {
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("general:badtimeorder"), nameText()).c_str());
  }
  return 1;
}

void SPAdd::printInfo(SpectralMixer& mixer) {
  printMessage("\n%s\n", getMessage("mixer-add:moduletype"));
  if (name) {
    printParameter(getMessage("mixer:fromfile"), nameText());
  } else {
    mixer.printAmplitudeLines();
  }
}

int SPAdd::advance() {
  advanceBreakpoints();
  return 1;
}

int SPAdd::interpolate(SpectralMixer& mixer) {
  interpolateParameters(mixer, 2);
  return 1;
}

int SPAdd::process(SpectralMixer& mixer, const DataFrame& in1, const DataFrame& in2,
                   DataFrame& out) {
  const int n = in2.mBD.size();
  if (in1.mBD.size() < n) {
    throw InternalError(
        "SPAdd::process::",
        formatString("input 1 holds %d values, fewer than the %d of input 2\n", in1.mBD.size(), n),
        -1);
  }
  if (out.mBD.size() != n) {
    out.mBD.resize(n);
    out.updateViews();
  }
  const float g1 = mixer.ampconst1;
  const float g2 = mixer.ampconst2;
  const float* x1 = in1.mBD.data();
  const float* x2 = in2.mBD.data();
  // Taken after the resize above, which may move the buffer.
  float* y = out.mBD.data();
  // Real gains scale real and imaginary parts alike, so the packed layout needs no unpacking.
  for (int k = 0; k < n; ++k) y[k] = g1 * x1[k] + g2 * x2[k];
  return 0;
}

Module* new_mixer_add(P_handle* handle, const char* params, SynthesisSettings* synthesis,
                      int channel) {
  if (synthesis == nullptr) {
    throw InternalError("new_mixer_add::", "no synthesis settings given\n", -1);
  }
  std::unique_ptr<SpectralMixer> mixer(new_mixer(handle, *synthesis, channel));
  mixer->mName = "spectral addition module";
  SPAdd* model = nullptr;
  try {
    mixer->model = std::make_unique<SPAdd>(params);
    model = static_cast<SPAdd*>(mixer->model.get());
  } catch (const std::bad_alloc&) {
    mixerAllocationError();
  }
  // Without a file the gains stay the settings' and no real-time slot is used.
  if (params != nullptr) model->start(*mixer);
  return mixer.release();
}

}  // namespace trv_2_99_115
