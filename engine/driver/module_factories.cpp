/*
 * Binds the module-making functions of the analysis, filter, mixer, synthesis and input/output
 * families to the table through which graph construction creates modules. The table is filled
 * once, on first request, and then shared read-only. makeModule looks at one entry of it, calls
 * the function there, and turns to the two throwing helpers when the pointer or the returned
 * module is null.
 */
#include "engine/driver/module_factories.h"

#include "engine/analysis/fft_analysis.h"
#include "engine/analysis/fft_module.h"
#include "engine/analysis/reass_fft.h"
#include "engine/analysis/zuzoror-ced.h"
#include "engine/analysis/zuzoror-f0.h"
#include "engine/analysis/zuzoror-f0p.h"
#include "engine/analysis/zuzoror-formant.h"
#include "engine/analysis/zuzoror-freeze.h"
#include "engine/analysis/zuzoror-lpc.h"
#include "engine/analysis/zuzoror-mask.h"
#include "engine/analysis/zuzoror-newfreeze.h"
#include "engine/analysis/zuzoror-pic.h"
#include "engine/analysis/zuzoror-tenv.h"

#include "engine/analysis/zuzoror-f0.h"
#include "engine/analysis/zuzoror-f0p.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/ampli_factories.h"
#include "engine/graph/mixer_factories.h"
#include "engine/synthesis/synthese.h"
#include "engine/io/ica_data.h"
#include "engine/io/icanal_specdata.h"
#include "engine/io/io_factories.h"
#include "engine/io/output_factories.h"
#include "engine/io/ocanal_data_factories.h"

namespace trv_2_99_115 {

namespace {

// The module families this build holds. A family lists its factories here when it is added to
// the engine; the entries left null are refused with "trv:modulenotbuilt".
ModuleFactories makeEngineFactories() {
  // Names and null pointers come from the member initializers; only make is set here. The pointer
  // type rejects a function with other arguments, but entries of one group, such as mixerAdd and
  // mixerMul, could be swapped and still compile.
  ModuleFactories f;
  f.mixerAdd.make = &new_mixer_add;
  f.mixerMul.make = &new_mixer_mul;
  f.mixerCross.make = &new_mixer_cross;
  f.envfollow.make = &new_envfollow;
  f.gainfollow.make = &new_gainfollow;
  f.iir.make = &new_iir;
  f.tremolo.make = &new_tremolo;
  f.synthetiseur.make = &new_synthetiseur;

  f.ocanalSon.make = &new_ocanal_son;
  f.ocanalMem.make = &new_ocanal_mem;
  f.ocanalDataMem.make = &new_ocanal_data_mem;
  // The output stage picks among the ocaData entries by data output kind through a pointer to
  // member: kind 5 takes ocaDataF0, kind 10 ocaDataGlottis.
  f.ocaDataComplex.make = &new_oca_data_complex;
  f.ocaDataAmpphase.make = &new_oca_data_ampphase;
  f.ocaDataAmpfreq.make = &new_oca_data_ampfreq;
  f.ocaDataMask.make = &new_oca_data_mask;
  f.ocaDataF0.make = &new_oca_data_f0;
  f.ocaDataFormant.make = &new_oca_data_formant;
  f.ocaDataTransient.make = &new_oca_data_transient;
  f.ocaDataVuf.make = &new_oca_data_vuf;
  f.ocaDataGlottis.make = &new_oca_data_glottis;
  f.resampler.make = &new_resampler;
  f.canalNumNum.make = &new_canal_num_num;
  f.canalNumMem.make = &new_canal_num_mem;
  f.canalNumPos.make = &new_canal_num_pos;
  f.canalData.make = &new_canal_data;
  f.canalDataMem.make = &new_canal_data_mem;
  f.canalAnalysisData.make = &new_canal_analysisdata;
  f.canalSpecData.make = &new_canal_specdata;
  f.fftPreprocessor.make = &new_fft_preprocessor;
  f.fft.make = &new_fft;
  f.pic.make = &new_pic;
  f.lpc.make = &new_lpc;
  f.freeze.make = &new_freeze;
  f.tenv.make = &new_tenv;
  f.formantLpc.make = &new_formant_lpc;
  f.ced.make = &new_ced;
  f.formantCed.make = &new_formant_ced;
  f.mask.make = &new_mask;
  f.newfreeze.make = &new_newfreeze;

  f.filtreAr.make = &new_filtre_ar;
  f.filtreBande.make = &new_filtre_bande;
  f.filtreGabarit.make = &new_filtre_gabarit;
  f.filtreBreakpt.make = &new_filtre_breakpt;
  f.filtreHarmony.make = &new_filtre_harmony;
  f.filtreFifof.make = &new_filtre_fifof;
  f.filtreFof.make = &new_filtre_fof;
  f.filtreComgab.make = &new_filtre_comgab;
  f.filtreEnvscale.make = &new_filtre_envscale;
  f.filtreVconv.make = &new_filtre_vconv;
  // This entry, filtreFshift, filtreDenoise and filtreSubtract have the PlainFilter signature,
  // without the shared template and combine mode the other filters receive.
  f.filtreClipping.make = &new_filtre_clipping;
  f.filtreFshift.make = &new_filtre_fshift;
  f.filtreSurface.make = &new_filtre_surface;
  f.filtreDenoise.make = &new_filtre_denoise;
  f.filtreSubtract.make = &new_filtre_subtract;
  f.reassFft.make = &new_reass_fft;

  f.f0.make = &new_f0;
  f.f0p.make = &new_f0p;
  return f;
}

}  // namespace

const ModuleFactories& engineModuleFactories() {
  // Initialization of a local static is thread-safe and happens once, so the returned reference
  // stays valid for later callers.
  static const ModuleFactories factories = makeEngineFactories();
  return factories;
}

void throwModuleNotBuilt(const char* factoryName) {
  // The message text serves as the format string and takes the factory name as its argument: a
  // null iir.make reports new_iir.
  throw ParameterError("TRVmain::", formatString(getMessage("trv:modulenotbuilt"), factoryName),
                       -1);
}

void throwNoModule(const char* factoryName) {
  // Unlike a missing function, a null result is an engine fault, hence InternalError rather than
  // ParameterError.
  throw InternalError("TRVmain::", formatString("%s made no module\n", factoryName), -1);
}

}  // namespace trv_2_99_115
