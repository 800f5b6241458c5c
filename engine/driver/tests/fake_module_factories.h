/*
 * Fills a ModuleFactories table with small lambdas, most of them written by the macros below. Each
 * lambda constructs a fake and passes it through made, which names it and logs the call, so a test
 * can compare both the finished chains and the order of construction. The answers of the input
 * fakes and the log are inline variables shared by the whole program. A test has to reset them
 * before it builds, or it sees what an earlier one left.
 */
#pragma once

// Module factories whose modules do nothing but exist: every call is logged, and the modules end
// their data at once. Graph construction and the engine entry are tested on them.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/driver/module_factories.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/graph/module_mixer.h"
#include "engine/io/module_canal_base.h"

namespace trv_test {

using namespace trv_2_99_115;

constexpr int kFakeFrameLimit = 1026;

// What the fake input modules answer.
inline bool inputReadsStream = true;
// Indexed by input, 0 or 1. FakeInput copies its entry when it is constructed, so a rate must be
// set before the graph is built.
inline double inputRates[2] = {44100.0, 44100.0};
// Factory calls in order: "<name>@<channel>", "/2" added for the second input's chain.
inline std::vector<std::string> calls;

// Returns the pointer it was given, so a factory can create, name and log a module in one
// expression. The argument is evaluated first, so a constructor that throws leaves no log entry.
// For example, "fft" on channel 0 of the second input is logged as "fft@0/2".
inline Module* made(Module* m, const char* name, int channel, int input) {
  m->mName = name;
  calls.push_back(std::string(name) + "@" + std::to_string(channel) + (input == 1 ? "/2" : ""));
  return m;
}

// Stands for the modules that are neither inputs nor mixers. The sex decides whether it gets an
// output frame.
class FakeModule : public Module {
 public:
  FakeModule(P_handle* h, int kind, int channel, int input, int sex = eBi)
      : Module(h, kind, channel, input) {
    mSex = sex;
    // The output writers are made with eFemale and get no frame, since they end their chain and no
    // module reads from them.
    if (sex != eFemale) mOutput = new DataFrame(kFakeFrameLimit, 0, true);
  }
  int run(bool) override { return -1; }
};

// Derives from Module_Canal_Base because graph construction needs that type for an input: a plain
// FakeModule in this place raises an internal error.
class FakeInput : public Module_Canal_Base {
 public:
  FakeInput(P_handle* h, int kind, int channel, int input)
      : Module_Canal_Base(h, kind, channel, input), rate_(inputRates[input]) {
    mOutput = new DataFrame(kFakeFrameLimit, 0, true);
  }
  int run(bool) override { return -1; }
  // Reads the shared flag at each call, unlike the rate, so a later change of the flag also
  // reaches modules that already exist.
  bool readsStream() const override { return inputReadsStream; }
  double inputSampleRate() const override { return rate_; }

 private:
  double rate_;
};

// Has the mixer base class and leaves mOutput as that class sets it.
class FakeMixer : public Module_Mixer {
 public:
  FakeMixer(P_handle* h, int kind, int channel) : Module_Mixer(h, kind, channel) {}
  int run(bool) override { return -1; }
};

// The field name serves twice, as the member of the table and, through #field, as the logged name,
// so the two cannot drift apart. The kind is pasted in as a literal, which leaves the lambda
// without captures. These macros expect a local table called f.
#define ANALYSIS(field, kind)                                                    \
  f.field.make = [](AnalysisSettings*, P_handle* h, int ch, int in) -> Module* { \
    return made(new FakeModule(h, kind, ch, in), #field, ch, in);                \
  }
// The flag for the last template filter shows up in the name, where adjacent literals join:
// filtreBande with last set is named "filtreBande(last)".
#define TEMPLATE_FILTER(field, kind)                                                             \
  f.field.make = [](FilterRequest*, std::vector<float>*, std::uint8_t*, bool last, std::int32_t, \
                    bool, P_handle* h, int ch, int in) -> Module* {                              \
    return made(new FakeModule(h, kind, ch, in), last ? #field "(last)" : #field, ch, in);       \
  }
// These filters receive no last flag, so their names stay bare wherever they stand in the chain.
#define PLAIN_FILTER(field, kind)                                                   \
  f.field.make = [](FilterRequest*, bool, P_handle* h, int ch, int in) -> Module* { \
    return made(new FakeModule(h, kind, ch, in), #field, ch, in);                   \
  }
// The factory gets no input index because a mixer belongs to the channel, not to one input. It is
// logged under input 0, so no "/2" appears.
#define MIXER(field, kind)                                                             \
  f.field.make = [](P_handle* h, const char*, SynthesisSettings*, int ch) -> Module* { \
    return made(new FakeMixer(h, kind, ch), #field, ch, 0);                            \
  }
// Differs from MIXER in the order of the parameters and in the class it makes.
#define AMPLIFIER(field, kind)                                                         \
  f.field.make = [](const char*, P_handle* h, SynthesisSettings*, int ch) -> Module* { \
    return made(new FakeModule(h, kind, ch, 0), #field, ch, 0);                        \
  }
// The sex is a parameter here because the synthesis and the resampler pass frames on, while the
// output writers do not.
#define CHANNEL_MODULE(field, kind, sex)                             \
  f.field.make = [](P_handle* h, int ch) -> Module* {                \
    return made(new FakeModule(h, kind, ch, 0, sex), #field, ch, 0); \
  }

// Returns a new table by value, so a test can replace or clear one factory without touching the
// table of another test.
inline ModuleFactories fakeFactories() {
  ModuleFactories f;
  f.canalNumNum.make = [](P_handle* h, InputSettings*, int ch, int in) -> Module* {
    return made(new FakeInput(h, 1, ch, in), "canalNumNum", ch, in);
  };
  f.canalNumPos.make = [](P_handle* h, InputSettings*, int ch, int in) -> Module* {
    return made(new FakeInput(h, 2, ch, in), "canalNumPos", ch, in);
  };
  f.canalNumMem.make = [](P_handle* h, InputSettings*, int ch, int in) -> Module* {
    // This factory and ocanalMem also change the handle, by setting its memory flags. A
    // replacement for either has to set its flag too if a test reads it.
    h->memInput[in] = true;
    return made(new FakeInput(h, 3, ch, in), "canalNumMem", ch, in);
  };
  f.canalData.make = [](P_handle* h, InputSettings*, AnalysisSettings*, AnalysisDataReader**,
                        int ch, int in) -> Module* {
    return made(new FakeInput(h, 5, ch, in), "canalData", ch, in);
  };
  f.canalDataMem.make = [](P_handle* h, InputSettings*, AnalysisSettings*, int ch,
                           int in) -> Module* {
    return made(new FakeInput(h, 4, ch, in), "canalDataMem", ch, in);
  };
  f.canalAnalysisData.make = [](P_handle* h, int ch, int in, InputSettings*) -> Module* {
    return made(new FakeInput(h, 7, ch, in), "canalAnalysisData", ch, in);
  };
  f.canalSpecData.make = [](P_handle* h, int ch, int in, InputSettings*) -> Module* {
    return made(new FakeInput(h, 6, ch, in), "canalSpecData", ch, in);
  };
  // The full flag is visible only in the name, "pre(full)" against "pre", which is how the chain
  // tests tell the two requests apart.
  f.fftPreprocessor.make = [](P_handle* h, int ch, int in, AnalysisSettings*,
                              bool full) -> Module* {
    return made(new FakeModule(h, 2560, ch, in), full ? "pre(full)" : "pre", ch, in);
  };
  ANALYSIS(fft, 256);
  ANALYSIS(ced, 257);
  ANALYSIS(f0, 258);
  ANALYSIS(f0p, 274);
  ANALYSIS(formantCed, 259);
  ANALYSIS(formantLpc, 261);
  ANALYSIS(lpc, 260);
  ANALYSIS(freeze, 262);
  ANALYSIS(newfreeze, 264);
  ANALYSIS(mask, 263);
  ANALYSIS(pic, 265);
  ANALYSIS(reassFft, 266);
  ANALYSIS(tenv, 267);
  TEMPLATE_FILTER(filtreBande, 512);
  TEMPLATE_FILTER(filtreGabarit, 513);
  TEMPLATE_FILTER(filtreHarmony, 514);
  TEMPLATE_FILTER(filtreBreakpt, 515);
  TEMPLATE_FILTER(filtreAr, 516);
  TEMPLATE_FILTER(filtreSurface, 517);
  TEMPLATE_FILTER(filtreFifof, 518);
  TEMPLATE_FILTER(filtreFof, 519);
  TEMPLATE_FILTER(filtreComgab, 520);
  TEMPLATE_FILTER(filtreEnvscale, 525);
  TEMPLATE_FILTER(filtreVconv, 526);
  PLAIN_FILTER(filtreClipping, 521);
  PLAIN_FILTER(filtreDenoise, 522);
  PLAIN_FILTER(filtreSubtract, 524);
  PLAIN_FILTER(filtreFshift, 523);
  MIXER(mixerAdd, 769);
  MIXER(mixerMul, 770);
  MIXER(mixerCross, 768);
  AMPLIFIER(envfollow, 1536);
  AMPLIFIER(gainfollow, 1537);
  AMPLIFIER(iir, 1538);
  AMPLIFIER(tremolo, 1539);
  CHANNEL_MODULE(synthetiseur, 1024, eBi);
  CHANNEL_MODULE(resampler, 1280, eBi);
  CHANNEL_MODULE(ocanalSon, 3072, eFemale);
  f.ocanalMem.make = [](P_handle* h, int ch) -> Module* {
    h->memOutput = true;
    return made(new FakeModule(h, 3073, ch, 0, eFemale), "ocanalMem", ch, 0);
  };
  CHANNEL_MODULE(ocanalDataMem, 3074, eFemale);
  CHANNEL_MODULE(ocaDataComplex, 3075, eFemale);
  CHANNEL_MODULE(ocaDataAmpphase, 3076, eFemale);
  CHANNEL_MODULE(ocaDataAmpfreq, 3077, eFemale);
  CHANNEL_MODULE(ocaDataMask, 3078, eFemale);
  CHANNEL_MODULE(ocaDataF0, 3079, eFemale);
  CHANNEL_MODULE(ocaDataFormant, 3080, eFemale);
  CHANNEL_MODULE(ocaDataTransient, 3081, eFemale);
  CHANNEL_MODULE(ocaDataVuf, 3082, eFemale);
  CHANNEL_MODULE(ocaDataGlottis, 3083, eFemale);
  return f;
}

#undef ANALYSIS
#undef TEMPLATE_FILTER
#undef PLAIN_FILTER
#undef MIXER
#undef AMPLIFIER
#undef CHANNEL_MODULE

}  // namespace trv_test
