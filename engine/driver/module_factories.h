#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/filter_request.h"

namespace trv_2_99_115 {

class Module;
class P_handle;
struct AnalysisSettings;
struct InputSettings;
struct SynthesisSettings;

// Reader of an analysis-data file, opened by the first channel's input module and shared by the
// input modules of the other channels of that input.
struct AnalysisDataReader;

// One module factory: the function that makes the module and its name for the error raised when
// the function is missing from this build.
template <class F>
struct ModuleFactory {
  const char* name;
  F make = nullptr;
};

// Every factory graph construction calls, grouped by their argument lists. Graph construction
// reaches modules only through such a table; the engine's own table lists the factories of the
// module families this build holds, and a missing one (null) makes a request for that module
// fail with "trv:modulenotbuilt" naming it.
struct ModuleFactories {
  // (handle, input settings, channel, input index)
  using SoundInput = Module* (*)(P_handle*, InputSettings*, int, int);
  // (handle, input settings, analysis settings, shared reader slot of the input, channel, input)
  using DataInput = Module* (*)(P_handle*, InputSettings*, AnalysisSettings*, AnalysisDataReader**,
                                int, int);
  // (handle, input settings, analysis settings, channel, input index)
  using DataMemInput = Module* (*)(P_handle*, InputSettings*, AnalysisSettings*, int, int);
  // (handle, channel, input index, input settings)
  using FrameInput = Module* (*)(P_handle*, int, int, InputSettings*);
  // (handle, channel, input index, analysis settings, full FFT frames)
  using FftPreprocessor = Module* (*)(P_handle*, int, int, AnalysisSettings*, bool);
  // (analysis settings, handle, channel, input index)
  using Analysis = Module* (*)(AnalysisSettings*, P_handle*, int, int);
  // (filter, shared template of (amplitude, phase) pairs, shared flag, last template filter,
  //  combine mode, input kind, handle, channel, input index)
  using TemplateFilter = Module* (*)(FilterRequest*, std::vector<float>*, std::uint8_t*, bool,
                                     std::int32_t, bool, P_handle*, int, int);
  // (filter, input kind, handle, channel, input index)
  using PlainFilter = Module* (*)(FilterRequest*, bool, P_handle*, int, int);
  // (handle, parameter text or null, synthesis settings, channel)
  using Mixer = Module* (*)(P_handle*, const char*, SynthesisSettings*, int);
  // (parameter text or null, handle, synthesis settings, channel)
  using Amplifier = Module* (*)(const char*, P_handle*, SynthesisSettings*, int);
  // (handle, channel): synthesis, resampler, outputs
  using ChannelModule = Module* (*)(P_handle*, int);

  ModuleFactory<SoundInput> canalNumNum{"new_canal_num_num"};
  ModuleFactory<SoundInput> canalNumPos{"new_canal_num_pos"};
  ModuleFactory<SoundInput> canalNumMem{"new_canal_num_mem"};
  ModuleFactory<DataInput> canalData{"new_canal_data"};
  ModuleFactory<DataMemInput> canalDataMem{"new_canal_data_mem"};
  ModuleFactory<FrameInput> canalAnalysisData{"new_canal_analysisdata"};
  ModuleFactory<FrameInput> canalSpecData{"new_canal_specdata"};

  ModuleFactory<FftPreprocessor> fftPreprocessor{"new_fft_preprocessor"};
  ModuleFactory<Analysis> fft{"new_fft"};
  ModuleFactory<Analysis> ced{"new_ced"};
  ModuleFactory<Analysis> f0{"new_f0"};
  ModuleFactory<Analysis> f0p{"new_f0p"};
  ModuleFactory<Analysis> formantCed{"new_formant_ced"};
  ModuleFactory<Analysis> formantLpc{"new_formant_lpc"};
  ModuleFactory<Analysis> lpc{"new_lpc"};
  ModuleFactory<Analysis> freeze{"new_freeze"};
  ModuleFactory<Analysis> newfreeze{"new_newfreeze"};
  ModuleFactory<Analysis> mask{"new_mask"};
  ModuleFactory<Analysis> pic{"new_pic"};
  ModuleFactory<Analysis> reassFft{"new_reass_fft"};
  ModuleFactory<Analysis> tenv{"new_tenv"};

  ModuleFactory<TemplateFilter> filtreBande{"new_filtre_bande"};
  ModuleFactory<TemplateFilter> filtreGabarit{"new_filtre_gabarit"};
  ModuleFactory<TemplateFilter> filtreHarmony{"new_filtre_harmony"};
  ModuleFactory<TemplateFilter> filtreBreakpt{"new_filtre_breakpt"};
  ModuleFactory<TemplateFilter> filtreAr{"new_filtre_ar"};
  ModuleFactory<TemplateFilter> filtreSurface{"new_filtre_surface"};
  ModuleFactory<TemplateFilter> filtreFifof{"new_filtre_fifof"};
  ModuleFactory<TemplateFilter> filtreFof{"new_filtre_fof"};
  ModuleFactory<TemplateFilter> filtreComgab{"new_filtre_comgab"};
  ModuleFactory<TemplateFilter> filtreEnvscale{"new_filtre_envscale"};
  ModuleFactory<TemplateFilter> filtreVconv{"new_filtre_vconv"};
  ModuleFactory<PlainFilter> filtreClipping{"new_filtre_clipping"};
  ModuleFactory<PlainFilter> filtreDenoise{"new_filtre_denoise"};
  ModuleFactory<PlainFilter> filtreSubtract{"new_filtre_subtract"};
  ModuleFactory<PlainFilter> filtreFshift{"new_filtre_fshift"};

  ModuleFactory<Mixer> mixerAdd{"new_mixer_add"};
  ModuleFactory<Mixer> mixerMul{"new_mixer_mul"};
  ModuleFactory<Mixer> mixerCross{"new_mixer_cross"};

  ModuleFactory<ChannelModule> synthetiseur{"new_synthetiseur"};
  ModuleFactory<Amplifier> envfollow{"new_envfollow"};
  ModuleFactory<Amplifier> gainfollow{"new_gainfollow"};
  ModuleFactory<Amplifier> iir{"new_iir"};
  ModuleFactory<Amplifier> tremolo{"new_tremolo"};
  ModuleFactory<ChannelModule> resampler{"new_resampler"};

  ModuleFactory<ChannelModule> ocanalSon{"new_ocanal_son"};
  ModuleFactory<ChannelModule> ocanalMem{"new_ocanal_mem"};
  ModuleFactory<ChannelModule> ocanalDataMem{"new_ocanal_data_mem"};
  ModuleFactory<ChannelModule> ocaDataComplex{"new_oca_data_complex"};
  ModuleFactory<ChannelModule> ocaDataAmpphase{"new_oca_data_ampphase"};
  ModuleFactory<ChannelModule> ocaDataAmpfreq{"new_oca_data_ampfreq"};
  ModuleFactory<ChannelModule> ocaDataMask{"new_oca_data_mask"};
  ModuleFactory<ChannelModule> ocaDataF0{"new_oca_data_f0"};
  ModuleFactory<ChannelModule> ocaDataFormant{"new_oca_data_formant"};
  ModuleFactory<ChannelModule> ocaDataTransient{"new_oca_data_transient"};
  ModuleFactory<ChannelModule> ocaDataVuf{"new_oca_data_vuf"};
  ModuleFactory<ChannelModule> ocaDataGlottis{"new_oca_data_glottis"};
};

// The factories of the module families built into this engine.
const ModuleFactories& engineModuleFactories();

// Raises the ParameterError "trv:modulenotbuilt" naming the factory.
[[noreturn]] void throwModuleNotBuilt(const char* factoryName);
// Raises the InternalError of a factory that returned no module.
[[noreturn]] void throwNoModule(const char* factoryName);

// Calls the factory, or raises "trv:modulenotbuilt" when this build lacks it. A factory that
// returns no module raises InternalError naming it.
template <class F, class... Args>
Module* makeModule(const ModuleFactory<F>& factory, Args... args) {
  if (factory.make == nullptr) throwModuleNotBuilt(factory.name);
  Module* module = factory.make(args...);
  if (module == nullptr) throwNoModule(factory.name);
  return module;
}

}  // namespace trv_2_99_115
