#pragma once

// The factories of the sound inputs and the temporal resampler, as graph construction calls them.

namespace trv_2_99_115 {

class Module;
class P_handle;
struct InputSettings;

// Kind 1: the sound-file input read at a numeric increment, one module per channel.
Module* new_canal_num_num(P_handle* handle, InputSettings* params, int channel, int track);
// Kind 2: the sound-file input read at positions sent through a position source.
Module* new_canal_num_pos(P_handle* handle, InputSettings* params, int channel, int track);
// Kind 3: the memory input of the streaming handle, one module per channel.
Module* new_canal_num_mem(P_handle* handle, InputSettings* params, int channel, int track);
// Kind 1280: the temporal resampler after a channel's synthesis.
Module* new_resampler(P_handle* handle, int channel);

}  // namespace trv_2_99_115
