#include "engine/graph/ampli_envelop.h"

#include <memory>
#include <new>

#include "engine/driver/message_printers.h"
#include "engine/driver/message_table.h"
#include "engine/driver/synthesis_settings.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/ampli_follow.h"

namespace trv_2_99_115 {

EnvFollow::EnvFollow(const char* source, double settingsGain)
    : AmpliModel(source), power(settingsGain) {}

int EnvFollow::fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) {
  return runFollowerFrame(*this, module, in, out);
}

void EnvFollow::print_params(Module_Amplifier&) {
  printMessage("\n%s\n", getMessage("ampli-envelop:moduletype"));
  printParameter(getMessage("ampli-envelop:power"), power);
}

int EnvFollow::fct_init(Module_Amplifier& module) {
  if (fct_read(module) == -1) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ampli-envelop:empty"));
  }
  if (t1 == 0.0) {
    fct_copy();
    fct_read(module);
  } else {
    fct_copy();
    t0 = kAmpliTimeBeforeAll;
  }
  return 1;
}

int EnvFollow::fct_read(Module_Amplifier&) {
  return readFollowerEntry(t1, endValue);
}

int EnvFollow::fct_copy() {
  t0 = t1;
  startValue = endValue;
  return 1;
}

int EnvFollow::fct_interpol(Module_Amplifier& module) {
  const float f = static_cast<float>((module.curTime - t0) / (t1 - t0));
  power = startValue + f * (endValue - startValue);
  return 1;
}

void EnvFollow::envrewind(Module_Amplifier& module, double time) {
  std::rewind(paramFile);
  t0 = kAmpliTimeBeforeAll;
  atEnd = false;
  if (fct_read(module) == -1) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ampli-envelop:empty"));
  }
  if (time >= t1) {
    fct_copy();
    fct_read(module);
  } else {
    fct_copy();
    t0 = kAmpliTimeBeforeAll;
  }
}

Module* new_envfollow(const char* params, P_handle* handle, SynthesisSettings* synthesis,
                      int channel) {
  const double gain = synthesis != nullptr ? synthesis->ampGain : SynthesisSettings().ampGain;
  std::unique_ptr<Module_Amplifier> module;
  try {
    module = std::make_unique<Module_Amplifier>(handle, kAmpliEnvelopeKind, channel,
                                                "envelope follower amplification module",
                                                std::make_unique<EnvFollow>(params, gain));
  } catch (const std::bad_alloc&) {
    fatalMessage(getMessage("general:dynamiccast"), "new_envfollow", "This");
  }
  openAmpliParamFile(*module, params);
  return module.release();
}

}  // namespace trv_2_99_115
