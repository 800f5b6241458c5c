#pragma once

namespace trv_2_99_115 {

class Module;
class P_handle;
struct SynthesisSettings;

// The mixer factories of graph construction, chosen by the mixer kind code of the settings
// (mixKind masked with 0xf0f: 769 addition, 770 multiplication, 768 cross synthesis). Each
// returns a new mixer (reference count 0) with its model, for add_patch to wire; the mixer keeps
// the full kind code. Every failure is a fatal message (KernelExit -42).

// Spectral addition; `params`: the addition parameter file (addParams), or null.
Module* new_mixer_add(P_handle* handle, const char* params, SynthesisSettings* synthesis,
                      int channel);
// Spectral multiplication (kinds "mul", "amul", "pmul"); `params` is kept as the model's name
// and not used (graph construction passes null).
Module* new_mixer_mul(P_handle* handle, const char* params, SynthesisSettings* synthesis,
                      int channel);
// Cross synthesis; `params`: the cross parameter text (crossParams): a parameter file name, a
// real-time slot list "@s1,s2,s3,s4,s5@", or null.
Module* new_mixer_cross(P_handle* handle, const char* params, SynthesisSettings* synthesis,
                        int channel);

}  // namespace trv_2_99_115
