#pragma once

// The factories of the amplifier module, one per amplitude model. Each takes the model's
// parameter source (a parameter-file name, or for the IIR filter its coefficient text or file;
// null when none was given), the engine handle, the handle's synthesis settings (null: the
// defaults) and the channel index, and returns a new Module_Amplifier with no reference held.

namespace trv_2_99_115 {

class Module;
class P_handle;
struct SynthesisSettings;

// Kind 1536: an envelope follower whose factor starts at the settings gain.
Module* new_envfollow(const char* params, P_handle* handle, SynthesisSettings* synthesis,
                      int channel);
// Kind 1537: a gain follower whose gain starts at the settings gain.
Module* new_gainfollow(const char* params, P_handle* handle, SynthesisSettings* synthesis,
                       int channel);
// Kind 1538: an IIR filter read from `params` (inline text or a file); the settings are not read.
Module* new_iir(const char* params, P_handle* handle, SynthesisSettings* synthesis, int channel);
// Kind 1539: a tremolo with the settings shape, frequency and depth.
Module* new_tremolo(const char* params, P_handle* handle, SynthesisSettings* synthesis,
                    int channel);

}  // namespace trv_2_99_115
