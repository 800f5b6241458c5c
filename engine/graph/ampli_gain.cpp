/*
 * Applies a gain that can change over the stream: fct_run hands this object to the shared follower
 * loop. The segment in force runs from (t0, g0) to (t1, g1): fct_read fills its end, fct_copy
 * turns that end into the next start, and fct_interpol derives gain from both. fct_copy therefore
 * has to come before the next fct_read, or the old end is lost.
 */
#include "engine/graph/ampli_gain.h"

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/ampli_follow.h"

namespace trv_2_99_115 {

GainFollow::GainFollow(const char* source, double settingsGain)
    : AmpliModel(source), gain(settingsGain), initialGain(settingsGain) {}

void GainFollow::restart(Module_Amplifier& module) {
  // The fields are reset before the base class restart runs, so that nothing it sets is
  // overwritten here.
  gain = initialGain;
  g0 = 0.0;
  g1 = 0.0;
  AmpliModel::restart(module);
}

int GainFollow::fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) {
  return runFollowerFrame(*this, module, in, out);
}

void GainFollow::print_params(Module_Amplifier&) {
  printMessage("\n%s\n", getMessage("ampli-gain:moduletype"));
  if (paramFile != nullptr) {
    printParameter(getMessage("ampli:paramfile"), sourceText());
  } else {
    printParameter(getMessage("ampli-gain:gain"), gain);
  }
}

int GainFollow::fct_init(Module_Amplifier& module) {
  if (fct_read(module) == -1) {
    throw ParameterFileError("GainFollow::fct_init",
                             formatString(getMessage("ampli-gain:empty"), sourceText()), -1);
  }
  gain = g1;
  openFirstSegment(*this, module, t1 <= 0.0);
  return 1;
}

int GainFollow::fct_read(Module_Amplifier&) {
  const int count = readFollowerEntry(t1, g1);
  if (count == -1) return -1;
  // An entry with no segment before it may have any time; a later one may equal the segment start
  // but not precede it.
  if (t0 > kAmpliTimeBeforeAll && t0 > t1) {
    messageBuffer = formatString(getMessage("general:badtimeorder"), sourceText());
    throw ParameterFileError("GainFollow::fct_read\n", messageBuffer, -1);
  }
  return count;
}

int GainFollow::fct_copy() {
  t0 = t1;
  g0 = g1;
  return 1;
}

int GainFollow::fct_interpol(Module_Amplifier& module) {
  // f goes from 0 at t0 to 1 at t1, which must differ: from gain 0.5 at 1 s to 1.5 at 3 s, time 2
  // s gives f = 0.5 and gain 1.0.
  const float f = static_cast<float>((module.curTime - t0) / (t1 - t0));
  gain = g0 + f * (g1 - g0);
  return 1;
}

int GainFollow::gainrewind(Module_Amplifier& module, double time) {
  std::rewind(paramFile);
  // The entries are read again from the first one: no segment precedes it, and the entries
  // apply again even after the end of the file had been reached.
  t0 = kAmpliTimeBeforeAll;
  atEnd = false;
  if (fct_read(module) == -1) {
    throw ParameterFileError("GainFollow::gainrewind",
                             formatString(getMessage("ampli-gain:empty"), sourceText()), -1);
  }
  // With a first entry at 2 s, a time of 2 passes true and a time of 1.9 false.
  openFirstSegment(*this, module, time >= t1);
  return 1;
}

Module* new_gainfollow(const char* params, P_handle* handle, SynthesisSettings* synthesis,
                       int channel) {
  return newFollowerAmplifier<GainFollow>(kAmpliGainKind, "gain follower amplification module",
                                          params, handle, synthesis, channel);
}

}  // namespace trv_2_99_115
