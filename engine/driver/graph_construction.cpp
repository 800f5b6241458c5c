#include "engine/driver/graph_construction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/fft_module.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/driver/module_factories.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"
#include "engine/graph/thread_connect.h"
#include "engine/io/module_canal_base.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

constexpr const char* kLocation = "TRVmain::";

[[noreturn]] void parameterError(const char* key) {
  throw ParameterError(kLocation, getMessage(key), -1);
}

[[noreturn]] void throwFormantTenvUnavailable() {
  throw ParameterError("the analysis -Aformant_tenv is not part of this build\n", -1);
}

// A parameter text that may be absent, as the factories take it.
const char* textOrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// The input module heading `patch`, or the InternalError "general:dynamiccast" when the chain is
// empty or its head is no input module.
Module_Canal_Base& inputModuleOf(const Patch* patch) {
  Module* head = nullptr;
  if (patch != nullptr && !patch->mModules.empty()) head = patch->mModules.front().get();
  Module* found = head != nullptr ? head->castTo(Module_Canal_Base::classTag()) : nullptr;
  if (found == nullptr) {
    throw InternalError(kLocation, getMessage("general:dynamiccast"), -1);
  }
  return static_cast<Module_Canal_Base&>(*found);
}

// The content word of a raw analysis (-Araw N) names, bit for bit, what the FFT pre-processing
// computes for each frame: 2 the complex spectrum, 4 | 8 | 16 amplitudes, phases and frequencies,
// and likewise the other request bits. Those bits join whatever the analyses of the input ask
// for; a word with any other bit set asks for data nobody computes and is refused.
void requestRawContent(P_handle& h, int input) {
  constexpr int kKnownContent = ePreFftSignal | ePreFftComplex | ePreFftAmp | ePreFftPhase |
                                ePreFftFreq | ePreFftTReass | ePreFftTReassD | ePreFftFReass |
                                ePreFftComplexTrend | ePreFftSignalIfTransposed;
  const int content = h.rawFft[input];
  if ((content & ~kKnownContent) != 0) {
    throw ParameterError(kLocation, formatString(getMessage("trv:badrawcontent"), content), -1);
  }
  h.analysisShared.preFftRequest[input] |= content;
}

// Whether the caller feeds an input from memory (samples, analysis data or frames) or reads the
// output from memory, as the checked command line says before any module exists.
bool exchangesWithCaller(const P_handle& h) {
  if (h.synthesis.outputArg == "-" || h.memInputKind != 0) return true;
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && !h.reader.secondInputGiven) break;
    const InputSettings& in = h.input[i];
    if (in.inputType == "num-mem" || (in.name && *in.name == "-")) return true;
  }
  return false;
}

// Thread connectors split a chain into parts; none is placed in a graph that exchanges data with
// its caller: the caller drives every pass itself, and a worker thread would read an input ring
// or write the output buffer while the caller fills or empties it.
void placeConnector(P_handle& h, GraphBuildState& st, Patch& patch, int ch) {
  if (st.callerThreadOnly) return;
  pushModule(patch, new_thread_connect(&h, ch, 0));
  ++st.partCount;
}

// Rule for the connector after the first input's FFT pre-processing. With a synthesis and three
// threads or more, the input and transforms, the analysis and the synthesis each get a part of
// roughly a third of the work; a chain cut only before the synthesis leaves the part that reads
// and analyses with well over half of it, and the synthesis thread waiting.
void connectorAfterPreprocessing(P_handle& h, GraphBuildState& st, int ch) {
  const int limit = h.synthesis.threadLimit;
  bool place;
  if (h.synthesisOn != 0) {
    place = limit > 2;
  } else {
    place = limit > (h.reader.transpositionOn ? 2 : 1);
  }
  if (place) placeConnector(h, st, *h.currentPatch, ch);
}

// Rule for the connector before the first input's filters (and the mixer).
void connectorBeforeFilters(P_handle& h, GraphBuildState& st, int ch) {
  const bool work = !h.reader.filterRequests[0].empty() || h.reader.secondInputGiven;
  const int reserve = h.reader.transpositionOn ? 3 : 2;
  if (work && reserve < h.synthesis.threadLimit - st.partCount) {
    placeConnector(h, st, *h.currentPatch, ch);
  }
}

// Rule for the connectors before the synthesis and before the resampler.
void connectorBeforeSynthesis(P_handle& h, GraphBuildState& st, int ch) {
  if (h.synthesisOn != 0 && st.partCount < h.synthesis.threadLimit) {
    placeConnector(h, st, *h.currentPatch, ch);
  }
}

// ---- Analyses

using AnalysisFactory = ModuleFactory<ModuleFactories::Analysis> ModuleFactories::*;

// An analysis of the first input: the analysis-data output kind it accepts besides 0 (-1: any),
// the kind it sets (-1: 1 when it was 0), its factory, whether it is an f0 analysis, whether its
// frames carry envelope coefficients, and one more output kind it accepts (0: none).
struct FirstAnalysis {
  int kind;
  int accepted;
  int setTo;
  AnalysisFactory factory;
  bool f0;
  bool envelope;
  int alsoAccepted = 0;
};

constexpr FirstAnalysis kFirstAnalyses[] = {
    {256, -1, -1, &ModuleFactories::fft, false, false},
    {257, 1, 1, &ModuleFactories::ced, false, true},
    {273, 1, 1, &ModuleFactories::ced, false, true},
    {258, 5, 5, &ModuleFactories::f0, true, false},
    // The pitched-percussion f0 takes its notes from the transient detection: a transient output
    // (-OT, as the pitch analysis set-up writes it) asks for what it delivers, one f0 per note.
    {274, 5, 5, &ModuleFactories::f0p, true, false, 7},
    {259, 6, 6, &ModuleFactories::formantCed, false, false},
    {261, 6, 6, &ModuleFactories::formantLpc, false, false},
    {260, 1, 1, &ModuleFactories::lpc, false, true},
    {276, 1, 1, &ModuleFactories::lpc, false, true},
    {262, 1, 1, &ModuleFactories::freeze, false, false},
    {264, 1, 1, &ModuleFactories::newfreeze, false, false},
    {263, 4, 4, &ModuleFactories::mask, false, false},
    {265, 3, 3, &ModuleFactories::pic, false, false},
    {266, 1, 1, &ModuleFactories::reassFft, false, false},
    {267, 1, 1, &ModuleFactories::tenv, false, true},
    {283, 1, 1, &ModuleFactories::tenv, false, true},
    {268, 6, 6, nullptr, false, false},  // formant_tenv: not available
};

// The analysis factory of the second input for `kind`, or null for a kind it cannot have.
AnalysisFactory secondAnalysis(int kind) {
  switch (kind) {
    case 256:
      return &ModuleFactories::fft;
    case 257:
    case 273:
      return &ModuleFactories::ced;
    case 260:
    case 276:
      return &ModuleFactories::lpc;
    case 262:
      return &ModuleFactories::freeze;
    case 263:
      return &ModuleFactories::mask;
    case 264:
      return &ModuleFactories::newfreeze;
    case 265:
      return &ModuleFactories::pic;
    case 267:
    case 283:
      return &ModuleFactories::tenv;
    default:
      return nullptr;
  }
}

bool firstInputWantsPreprocessing(int kind) {
  switch (kind) {
    case 256:
    case 257:
    case 258:
    case 259:
    case 262:
    case 263:
    case 264:
    case 265:
    case 266:
    case 267:
    case 268:
    case 273:
    case 274:
    case 283:
      return true;
    default:
      return false;
  }
}

bool secondInputWantsPreprocessing(int kind) {
  switch (kind) {
    case 256:
    case 257:
    case 262:
    case 263:
    case 264:
    case 265:
    case 267:
    case 273:
    case 283:
      return true;
    default:
      return false;
  }
}

void pushFirstAnalysis(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  AnalysisSettings& settings = h.analysis[0];
  const std::string method = analysisMethod(h, 0);
  const int kind = parseModuleKind(method);
  st.f0Analysis = false;
  if (kind == 2560) return;  // raw: the pre-processing alone
  for (const FirstAnalysis& entry : kFirstAnalyses) {
    if (entry.kind != kind) continue;
    const bool accepted = entry.accepted < 0 || h.dataOutputKind == 0 ||
                          h.dataOutputKind == entry.accepted ||
                          (entry.alsoAccepted != 0 && h.dataOutputKind == entry.alsoAccepted);
    if (!accepted) {
      throw ParameterError(
          "TRVMain::",
          formatString("inconsistent output format selected for -A%s, check your -O flags",
                       method.c_str()),
          -1);
    }
    if (entry.setTo >= 0) {
      h.dataOutputKind = entry.setTo;
    } else if (h.dataOutputKind == 0) {
      h.dataOutputKind = 1;
    }
    if (entry.factory == nullptr) throwFormantTenvUnavailable();
    pushModule(*h.currentPatch, makeModule(f.*entry.factory, &settings, &h, ch, 0));
    st.f0Analysis = entry.f0;
    st.analysisWithoutEnvelope = !entry.envelope;
    return;
  }
  parameterError("trv:badanaltype1");
}

// ---- Filters

using TemplateFactory = ModuleFactory<ModuleFactories::TemplateFilter> ModuleFactories::*;

bool isTemplateKind(int kind) {
  return (kind >= 512 && kind <= 520) || kind == 525 || kind == 526;
}

TemplateFactory templateFactory(int kind) {
  switch (kind) {
    case 512:
      return &ModuleFactories::filtreBande;
    case 513:
      return &ModuleFactories::filtreGabarit;
    case 514:
      return &ModuleFactories::filtreHarmony;
    case 515:
      return &ModuleFactories::filtreBreakpt;
    case 516:
      return &ModuleFactories::filtreAr;
    case 517:
      return &ModuleFactories::filtreSurface;
    case 518:
      return &ModuleFactories::filtreFifof;
    case 519:
      return &ModuleFactories::filtreFof;
    case 520:
      return &ModuleFactories::filtreComgab;
    case 525:
      return &ModuleFactories::filtreEnvscale;
    case 526:
      return &ModuleFactories::filtreVconv;
    default:
      return nullptr;
  }
}

// Template filters whose single use (the last template filter at index 0) switches the input's
// combination to Direct.
bool directWhenAlone(int kind) {
  return kind != 516 && kind != 517 && kind != 520;
}

// The three filter passes of one input onto `patch`: the plain filters the input may have, then
// the template filters (the last of them combines the results), then the frequency shifts.
void pushFilters(P_handle& h, const ModuleFactories& f, GraphBuildState& st, Patch& patch, int ch,
                 int input, int lastTemplate) {
  std::vector<FilterRequest>& requests = h.reader.filterRequests[input];
  for (FilterRequest& request : requests) {
    const int kind = parseModuleKind(request.kind);
    if (kind == 521) {
      pushModule(patch, makeModule(f.filtreClipping, &request, st.inputKind, &h, ch, input));
    } else if (kind == 522) {
      pushModule(patch, makeModule(f.filtreDenoise, &request, st.inputKind, &h, ch, input));
    } else if (kind == 524 && input == 0) {
      pushModule(patch, makeModule(f.filtreSubtract, &request, st.inputKind, &h, ch, input));
    }
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const int kind = parseModuleKind(requests[i].kind);
    if (!isTemplateKind(kind) || (input == 1 && kind == 520)) continue;
    if (directWhenAlone(kind) && lastTemplate == 0) h.filterCombineMode[input] = 2;
    pushModule(patch, makeModule(f.*templateFactory(kind), &requests[i], &h.filterModeVector[input],
                                 &h.filterFlag[input], static_cast<int>(i) == lastTemplate,
                                 h.filterCombineMode[input], st.inputKind, &h, ch, input));
  }
  for (FilterRequest& request : requests) {
    if (parseModuleKind(request.kind) == 523) {
      pushModule(patch, makeModule(f.filtreFshift, &request, st.inputKind, &h, ch, input));
    }
  }
}

// Index of the last template filter of the list; 0 when there is none.
int lastTemplateIndex(const std::vector<FilterRequest>& requests) {
  int last = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (isTemplateKind(parseModuleKind(requests[i].kind))) last = static_cast<int>(i);
  }
  return last;
}

void pushFirstFilters(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  connectorBeforeFilters(h, st, ch);
  const std::vector<FilterRequest>& requests = h.reader.filterRequests[0];
  for (const FilterRequest& request : requests) {
    const int kind = parseModuleKind(request.kind);
    if (kind < 512 || kind > 526) parameterError("trv:badfiltertype1");
  }
  pushFilters(h, f, st, *h.currentPatch, ch, 0, lastTemplateIndex(requests));
}

// ---- Inputs

// Makes the first input's module and the chain it heads. True for an analysis-data input.
bool startFirstChain(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  InputSettings& in = h.input[0];
  const bool memoryName = in.name && *in.name == "-";
  Module* head = nullptr;
  bool dataInput = false;
  if (h.dataInput[0] && !h.reader.analysisDash) {
    dataInput = true;
    if (h.memInputKind == 3) {
      head = makeModule(f.canalAnalysisData, &h, ch, 0, &in);
    } else if (memoryName) {
      head = makeModule(f.canalDataMem, &h, &in, &h.analysis[0], ch, 0);
    } else {
      head = makeModule(f.canalData, &h, &in, &h.analysis[0], &st.dataReader[0], ch, 0);
    }
  } else if (h.memInputKind == 1 || h.memInputKind == 2) {
    head = makeModule(f.canalSpecData, &h, ch, 0, &in);
  } else if (in.inputType == "num-num") {
    head = makeModule(f.canalNumNum, &h, &in, ch, 0);
  } else if (in.inputType == "num-pos") {
    head = makeModule(f.canalNumPos, &h, &in, ch, 0);
  } else if (in.inputType == "num-mem") {
    head = makeModule(f.canalNumMem, &h, &in, ch, 0);
  } else {
    parameterError("trv:badchantype1");
  }
  ModuleRef hold(head);
  h.graphRelease = &releaseHandleGraph;
  h.currentPatch = new_patch(head);
  st.partCount = 1;
  return dataInput;
}

// Builds the second input's chain (input, pre-processing, analysis, filters) and checks that it
// fits the first.
void buildSecondChain(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  InputSettings& in = h.input[1];
  AnalysisSettings& settings = h.analysis[1];
  Module* head = nullptr;
  if (h.dataInput[1]) {
    head = makeModule(f.canalData, &h, &in, &settings, &st.dataReader[1], ch, 1);
  } else if (in.inputType == "num-num") {
    head = makeModule(f.canalNumNum, &h, &in, ch, 1);
  } else if (in.inputType == "num-pos") {
    head = makeModule(f.canalNumPos, &h, &in, ch, 1);
  } else if (in.inputType == "num-mem") {
    head = makeModule(f.canalNumMem, &h, &in, ch, 1);
  } else {
    parameterError("trv:badchantype2");
  }
  {
    ModuleRef hold(head);
    st.secondChain = new_patch(head);
  }
  Patch& chain = *st.secondChain;

  // Channel k of the first input mixes channel k of the second, and a narrower second input
  // spreads its last channel over the further ones; channels of the second input beyond the
  // first input's would be left out without a word. Such a second input is refused before any
  // work, unless -c chooses the one channel it mixes into every channel.
  if (!h.dataInput[1] && !h.reader.channelGiven2 && h.input[1].channels > h.numChannels) {
    throw ParameterError(
        kLocation,
        formatString(getMessage("trv:secondinputwider"), h.input[1].channels, h.numChannels), -1);
  }
  if (!h.dataInput[1]) {
    st.inputKind = !inputModuleOf(&chain).readsStream();
    const int kind = parseModuleKind(analysisMethod(h, 1));
    if (h.rawFft[1] != 0 || secondInputWantsPreprocessing(kind)) {
      requestRawContent(h, 1);
      pushModule(chain, makeModule(f.fftPreprocessor, &h, ch, 1, &settings, false));
    }
    const AnalysisFactory factory = secondAnalysis(kind);
    if (factory == nullptr) parameterError("trv:badanaltype2");
    pushModule(chain, makeModule(f.*factory, &settings, &h, ch, 1));
  }

  const double rate1 = inputModuleOf(h.currentPatch).inputSampleRate();
  const double rate2 = inputModuleOf(&chain).inputSampleRate();
  if (rate1 != rate2) {
    throw ParameterError("trv::\n", formatString(getMessage("trv:srate_different"), rate1, rate2),
                         -1);
  }
  if (h.analysis[1].fftSizeArg != h.analysis[0].fftSizeArg) {
    throw ParameterError("trv::\n",
                         formatString(getMessage("leccmd:nchannels_different"),
                                      h.analysis[0].fftSizeArg, h.analysis[1].fftSizeArg),
                         -1);
  }

  const std::vector<FilterRequest>& requests = h.reader.filterRequests[1];
  for (const FilterRequest& request : requests) {
    const int kind = parseModuleKind(request.kind);
    if (kind < 512 || kind > 526 ||
        !(isTemplateKind(kind) || kind == 521 || kind == 522 || kind == 523)) {
      parameterError("trv:badfiltertype2");
    }
  }
  pushFilters(h, f, st, chain, ch, 1, lastTemplateIndex(requests));
}

void dropSecondChain(GraphBuildState& st) {
  releasePatch(st.secondChain);
  st.secondChain = nullptr;
  st.secondJoined = false;
}

// Spectral addition and the multiplications of complex spectra (-Gadd, -Gmul, -Gpmul) take
// complex or amplitude/phase spectra: an input analysed in amplitudes and frequencies is refused
// here, before any output exists, naming what has it analysed so (the mixer would stop at its
// first frame).
void checkMixerInputs(const P_handle& h, const GraphBuildState& st) {
  const int kind = h.synthesis.mixKind;
  if (kind != 769 && kind != 770 && kind != 802) return;
  const Patch* chains[2] = {h.currentPatch, st.secondChain};
  for (int input = 0; input < 2; ++input) {
    const Patch* chain = chains[input];
    if (chain == nullptr || chain->mModules.empty()) continue;
    const DataFrame* frame = chain->mModules.back()->mOutput;
    if (frame == nullptr || !isAmpFreqEncoding(frame->mCode)) continue;
    throw ParameterError(kLocation,
                         formatString(getMessage("trv:mixerneedsspectra"), moduleKindName(kind),
                                      ampFreqCause(h, input).c_str(), input + 1),
                         -1);
  }
}

void joinSecondChain(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  checkMixerInputs(h, st);
  Module* mixer = nullptr;
  switch (h.synthesis.mixKind & 0xf0f) {
    case 769:
      mixer = makeModule(f.mixerAdd, &h, textOrNull(h.synthesis.addParams), &h.synthesis, ch);
      break;
    case 770:
      mixer = makeModule(f.mixerMul, &h, static_cast<const char*>(nullptr), &h.synthesis, ch);
      break;
    case 768:
      mixer = makeModule(f.mixerCross, &h, textOrNull(h.synthesis.crossParams), &h.synthesis, ch);
      break;
    default:
      parameterError("trv:badmixertype");
  }
  {
    ModuleRef hold(mixer);  // deletes the mixer when the join is refused
    add_patch(mixer, st.secondChain, h.currentPatch, st.secondJoined);
  }
  st.secondJoined = true;
  if (ch + 1 < h.input[1].channels && !h.reader.channelGiven2) dropSecondChain(st);
}

void pushAmplifier(P_handle& h, const ModuleFactories& f, int ch) {
  const char* params = textOrNull(h.synthesis.ampParams);
  Module* amplifier = nullptr;
  switch (parseModuleKind(h.synthesis.ampModel)) {
    case 1536:
      amplifier = makeModule(f.envfollow, params, &h, &h.synthesis, ch);
      break;
    case 1537:
      amplifier = makeModule(f.gainfollow, params, &h, &h.synthesis, ch);
      break;
    case 1538:
      amplifier = makeModule(f.iir, params, &h, &h.synthesis, ch);
      break;
    case 1539:
      amplifier = makeModule(f.tremolo, params, &h, &h.synthesis, ch);
      break;
    default:
      parameterError("trv:badamptype");
  }
  pushModule(*h.currentPatch, amplifier);
}

// Whether the chain ends in the temporal resampler. -H to the rate the sound already has, where
// the resampler has no transposition of its own to make, would only filter the sound (its kernel
// cuts below the band's edge): none is built, and the output is the sound as without -H.
bool resamplerWanted(P_handle& h, const Patch& patch) {
  const ReaderSettings& r = h.reader;
  if (!r.transpositionOn) return false;
  if (!r.newSampleRateGiven) return true;
  BPF& uncompensated = (*h.bpfSet.table)[eTransposeNc];
  const bool uncompensatedFlat =
      uncompensated.size() == 1 && uncompensated.getValue(0.0, true) == 0.0;
  // In the spectral domain (-transmo 2) the synthesis transposes, the resampler only the
  // uncompensated part (-transnc).
  if (r.transpositionGiven && (r.mTransposeMode != 2 || !uncompensatedFlat)) return true;
  const Module* last = patch.mModules.empty() ? nullptr : patch.mModules.back().get();
  return last == nullptr || last->mOutput == nullptr ||
         last->mOutput->fhead.sampleRate != r.newSampleRate;
}

void buildChannel(P_handle& h, const ModuleFactories& f, GraphBuildState& st, int ch) {
  InputSettings& in = h.input[0];
  const bool selected = !h.reader.keepOtherChannels || ch == h.reader.keptChannel;
  st.analysisWithoutEnvelope = false;

  if (startFirstChain(h, f, st, ch)) {
    st.f0Analysis = false;
    if (selected) pushFirstFilters(h, f, st, ch);
  } else {
    st.inputKind = !inputModuleOf(h.currentPatch).readsStream();
    in.nameString = in.name ? *in.name : std::string();
    if (!selected) {
      st.f0Analysis = false;
    } else {
      const int kind = parseModuleKind(analysisMethod(h, 0));
      const bool wanted =
          h.rawFft[0] != 0 || (h.reader.analysisRequested && firstInputWantsPreprocessing(kind));
      if (wanted && h.memInputKind != 1) {
        requestRawContent(h, 0);
        pushModule(*h.currentPatch,
                   makeModule(f.fftPreprocessor, &h, ch, 0, &h.analysis[0], h.memInputKind == 2));
        connectorAfterPreprocessing(h, st, ch);
      }
      if (h.reader.analysisRequested) {
        pushFirstAnalysis(h, f, st, ch);
      } else {
        st.f0Analysis = false;
      }
      pushFirstFilters(h, f, st, ch);
    }
  }

  if (h.reader.secondInputGiven && st.secondChain == nullptr) buildSecondChain(h, f, st, ch);
  if (h.reader.secondInputGiven && selected) joinSecondChain(h, f, st, ch);

  if (selected) {
    if (h.synthesisOn != 0) {
      connectorBeforeSynthesis(h, st, ch);
      pushModule(*h.currentPatch, makeModule(f.synthetiseur, &h, ch));
    }
    if (h.amplifierOn != 0) pushAmplifier(h, f, ch);
    if (resamplerWanted(h, *h.currentPatch)) {
      connectorBeforeSynthesis(h, st, ch);
      pushModule(*h.currentPatch, makeModule(f.resampler, &h, ch));
    }
  }

  pushOutputStage(h, f, st, ch);
  if (h.verbose != 0) h.currentPatch->print();
  h.patches.push_back(h.currentPatch);
  h.currentPatch = nullptr;
}

}  // namespace

std::string analysisMethod(const P_handle& h, int input) {
  const std::string& method = input == 0 ? h.reader.analysisMethod : h.reader.analysisMethod2;
  return method.empty() ? std::string("fft") : method;
}

bool isAmpFreqEncoding(int code) {
  const int encoding = code & kRepresentationMask;
  return encoding == eAMPFREQ_REP || encoding == eAMPFREQPHASE_REP;
}

std::string ampFreqCause(const P_handle& h, int input) {
  const ReaderSettings& r = h.reader;
  if (r.mlPreserveTransients[input]) {
    return input == 0 ? "transient preservation (-P1)" : "transient preservation (-p1)";
  }
  if (input == 0) {
    if (r.transpositionGiven) return "the transposition (-trans)";
    if (r.dilationOn) return "the stretch (-D)";
    if (r.dataOutputFormatGiven && (r.dataOutputMode == 4 || r.dataOutputMode == 7)) {
      return formatString("%s%d", r.dataOutputSdif ? "-OS" : "-Og", r.dataOutputMode);
    }
    if (h.synthesis.shape != 0) return "shape invariance (-shape)";
  }
  return "the analysis this command line asks for";
}

void pushModule(Patch& patch, Module* module) {
  ModuleRef hold(module);  // a module the patch refuses goes with this reference
  patch.push(module);
}

void buildGraph(P_handle& h, const ModuleFactories& factories) {
  if (h.numChannels == 0) h.numChannels = 1;
  GraphBuildState st;
  // Decided once for every channel: the memory modules that would tell it are built after the
  // first channel's connectors would be, and channels cut differently would not run in step.
  st.callerThreadOnly = exchangesWithCaller(h);
  try {
    for (int ch = 0; ch < h.numChannels; ++ch) buildChannel(h, factories, st, ch);
  } catch (...) {
    dropSecondChain(st);
    throw;
  }
  dropSecondChain(st);
  h.analysisByChannel[0].assign(static_cast<std::size_t>(h.numChannels), nullptr);
  if (h.reader.secondInputGiven) {
    h.analysisByChannel[1].assign(static_cast<std::size_t>(h.numChannels), nullptr);
  }
}

}  // namespace trv_2_99_115
