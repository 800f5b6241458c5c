/*
 * Supplies the file-driven factor that runFollowerFrame applies to each sample. Entries enter at
 * the segment end, move to its start through fct_copy, and fct_interpol blends the two into power.
 * Without a parameter file, power stays at the settings gain.
 */
#include "engine/graph/ampli_envelop.h"

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/ampli_follow.h"

namespace trv_2_99_115 {

EnvFollow::EnvFollow(const char* source, double settingsGain)
    : AmpliModel(source), power(settingsGain), initialPower(settingsGain) {}

void EnvFollow::restart(Module_Amplifier& module) {
  // The resets come before the base call, which may read the file again through fct_init and would
  // otherwise have its new values wiped.
  power = initialPower;
  startValue = 0.0;
  endValue = 0.0;
  AmpliModel::restart(module);
}

int EnvFollow::fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) {
  return runFollowerFrame(*this, module, in, out);
}

void EnvFollow::print_params(Module_Amplifier&) {
  printMessage("\n%s\n", getMessage("ampli-envelop:moduletype"));
  printParameter(getMessage("ampli-envelop:power"), power);
}

int EnvFollow::fct_init(Module_Amplifier& module) {
  if (fct_read(module) == -1) {
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("ampli-envelop:empty"), sourceText()).c_str());
  }
  openFirstSegment(*this, module, t1 == 0.0);
  return 1;
}

int EnvFollow::fct_read(Module_Amplifier&) {
  // At the end of the file t1 and endValue keep the last entry; the caller sets atEnd.
  return readFollowerEntry(t1, endValue);
}

int EnvFollow::fct_copy() {
  t0 = t1;
  startValue = endValue;
  return 1;
}

int EnvFollow::fct_interpol(Module_Amplifier& module) {
  // Needs t1 != t0; the frame loop first passes every entry whose time is reached, so equal times
  // make a step. From 0.5 at 1 s to 1.5 at 3 s, time 1.5 gives f = 0.25 and power 0.75.
  const float f = static_cast<float>((module.curTime - t0) / (t1 - t0));
  power = startValue + f * (endValue - startValue);
  return 1;
}

void EnvFollow::envrewind(Module_Amplifier& module, double time) {
  std::rewind(paramFile);
  t0 = kAmpliTimeBeforeAll;
  atEnd = false;
  if (fct_read(module) == -1) {
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("ampli-envelop:empty"), sourceText()).c_str());
  }
  // Opens only the first segment; the frame loop then advances. With entries at 1, 2 and 4 s, time
  // 3 opens 1 to 2, then moves to 2 to 4.
  openFirstSegment(*this, module, time >= t1);
}

Module* new_envfollow(const char* params, P_handle* handle, SynthesisSettings* synthesis,
                      int channel) {
  return newFollowerAmplifier<EnvFollow>(kAmpliEnvelopeKind,
                                         "envelope follower amplification module", params, handle,
                                         synthesis, channel);
}

}  // namespace trv_2_99_115
