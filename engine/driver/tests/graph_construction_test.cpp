// Graph construction over a table of fake factories: which module is made, in which order, for
// which settings; where thread connectors go; and every error it raises.
#include "engine/driver/graph_construction.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/module_factories.h"
#include "engine/driver/tests/fake_module_factories.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module_mixer.h"
#include "engine/graph/patch.h"
#include "engine/io/module_canal_base.h"

namespace {

using namespace trv_2_99_115;
using namespace trv_test;

// The engine's message files, so that expected texts come from the same keys.
void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

// A handle set up as the command-line checks leave a plain run: one channel of a sound file, one
// thread part.
std::unique_ptr<P_handle> plainHandle() {
  // The log and the fake inputs' answers are shared by the program, so they are reset here.
  // Without that, a rate of 48000 left by the sample-rate case would make later second-input tests
  // fail.
  loadMessages();
  calls.clear();
  inputReadsStream = true;
  inputRates[0] = inputRates[1] = 44100.0;
  auto h = std::make_unique<P_handle>();
  // Both inputs get a valid type, so a test that turns the second input on has nothing more to set
  // for it.
  h->input[0].inputType = "num-num";
  h->input[1].inputType = "num-num";
  // With one thread no connector is built, which keeps the expected chains short. The tests of
  // connectors and of the output mutex raise the limit.
  h->synthesis.threadLimit = 1;
  h->synthesis.outputArg = "out.wav";
  return h;
}

// Every chain as the names of its modules, "|" for a thread connector.
std::vector<std::string> chains(const P_handle& h) {
  // Gives one string for each channel, in the order of h.patches, such as "canalNumNum pre | fft
  // ocaDataComplex". Comparing these strings checks the choice, the order and the connectors in
  // one step.
  std::vector<std::string> out;
  for (const Patch* patch : h.patches) {
    std::string text;
    for (const ModuleRef& m : patch->mModules) {
      if (!text.empty()) text += " ";
      text += m->mKind == 2048 ? std::string("|") : std::string(m->displayName());
    }
    out.push_back(text);
  }
  return out;
}

// Requests are appended, so repeated calls set the order in which the build sees them. The file
// name is only a filler, as the fake filter factories ignore the request.
void filter(P_handle& h, int input, const char* kind) {
  h.reader.filterRequests[input].push_back(FilterRequest{kind, "f.txt", {}, 1});
}

// Synthesis is switched on as well, because the second-input chains here carry analysis frames
// through the mixer into the synthesis.
void withSecondInput(P_handle& h) {
  h.reader.secondInputGiven = true;
  h.synthesisOn = 1;
}

// Each case starts from plainHandle and states only its differences. The expected data output kind
// follows the analysis even when sound is written: 1 for fft and lpc, 3 for pic, 5 for f0, and 0
// for raw or no analysis.
TEST(GraphConstruction, ChainsForTheAnalysisAndFilterSettings) {
  struct Case {
    const char* name;
    std::function<void(P_handle&)> setUp;
    std::vector<std::string> chains;
    int dataOutputKind;  // after the build
  };
  const std::vector<Case> cases = {
      {"no analysis", [](P_handle&) {}, {"canalNumNum ocanalSon"}, 0},
      {"fft analysis and synthesis",
       [](P_handle& h) {
         // No method is named here, so the expected chain also fixes fft as the default analysis.
         h.reader.analysisRequested = true;
         h.synthesisOn = 1;
       },
       {"canalNumNum pre fft synthetiseur ocanalSon"},
       1},
      {"raw pre-processing without analysis",
       [](P_handle& h) { h.rawFft[0] = 2; },
       {"canalNumNum pre ocanalSon"},
       0},
      {"-A raw: pre-processing, no analysis, no data kind, frames to the host",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "raw";
         h.rawFft[0] = 2;
         // The "-" sends the output to the host's memory. As raw frames are data and not sound,
         // the writer is ocanalDataMem and not ocanalMem.
         h.synthesis.outputArg = "-";
       },
       {"canalNumNum pre ocanalDataMem"},
       0},
      {"lpc gets no pre-processing",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "lpc";
         h.output[0].name = "x";
       },
       {"canalNumNum lpc ocaDataComplex"},
       1},
      {"full FFT frames from memory: no pre-processing",
       [](P_handle& h) {
         h.memInputKind = 1;
         h.reader.analysisRequested = true;
         h.synthesisOn = 1;
       },
       {"canalSpecData fft synthetiseur ocanalSon"},
       1},
      {"FFT frames from memory: pre-processing of whole frames",
       [](P_handle& h) {
         // Kind 1 delivers spectra that go straight into the analysis, while kind 2 still needs
         // the pre-processing, which is then asked for whole frames. Both come in through
         // canalSpecData.
         h.memInputKind = 2;
         h.reader.analysisRequested = true;
         h.synthesisOn = 1;
       },
       {"canalSpecData pre(full) fft synthetiseur ocanalSon"},
       1},
      {"f0 analysis writes f0 data",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "f0";
       },
       {"canalNumNum pre f0 ocaDataF0"},
       5},
      {"peaks",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "pic";
       },
       {"canalNumNum pre pic ocaDataAmpfreq"},
       3},
      {"analysis-data file input goes straight to the filters",
       [](P_handle& h) {
         h.dataInput[0] = true;
         h.input[0].name = "in.sdif";
         h.synthesisOn = 1;
         filter(h, 0, "bande");
       },
       {"canalData filtreBande(last) synthetiseur ocanalSon"},
       0},
      {"analysis data from memory frames and from the memory input",
       [](P_handle& h) {
         h.dataInput[0] = true;
         // Kind 3 replaces the file reader: the same data input without it is built as canalData
         // in the case above.
         h.memInputKind = 3;
         h.synthesisOn = 1;
       },
       {"canalAnalysisData synthetiseur ocanalSon"},
       0},
      {"-A- builds the sound input although the input is data",
       [](P_handle& h) {
         h.dataInput[0] = true;
         // The dash overrides dataInput, so the sound input is made and no analysis follows it.
         h.reader.analysisDash = true;
         h.synthesisOn = 1;
       },
       {"canalNumNum synthetiseur ocanalSon"},
       0},
      {"filters in their three passes",
       [](P_handle& h) {
         // Requested in mixed order on purpose. The first pass takes clip, sub and denoise, the
         // second the template filters bande, ar and gabarit, the third fshift, and within a pass
         // the requested order stays. The last mark goes to the last template filter, gabarit,
         // although fshift comes after it.
         for (const char* kind : {"fshift", "bande", "clip", "ar", "sub", "denoise", "gabarit"}) {
           filter(h, 0, kind);
         }
       },
       {"canalNumNum filtreClipping filtreSubtract filtreDenoise filtreBande filtreAr "
        "filtreGabarit(last) filtreFshift ocanalSon"},
       0},
      {"synthesis, amplifier and resampler",
       [](P_handle& h) {
         h.synthesisOn = 1;
         h.amplifierOn = 1;
         // The model's name selects the amplifier module, which is placed between the synthesis
         // and the resampler.
         h.synthesis.ampModel = "tremolo";
         h.reader.transpositionOn = true;
       },
       {"canalNumNum synthetiseur tremolo resampler ocanalSon"},
       0},
      {"single channel: the other chains hold input and output only",
       [](P_handle& h) {
         h.numChannels = 3;
         h.reader.keepOtherChannels = true;
         // Channels count from 0, so 1 is the middle one of three. The other two chains skip
         // analysis, filter and synthesis but still exist, so every channel reaches the output.
         h.reader.keptChannel = 1;
         h.reader.analysisRequested = true;
         h.synthesisOn = 1;
         filter(h, 0, "bande");
       },
       {"canalNumNum ocanalSon", "canalNumNum pre fft filtreBande(last) synthetiseur ocanalSon",
        "canalNumNum ocanalSon"},
       1},
  };
  const ModuleFactories f = fakeFactories();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = plainHandle();
    c.setUp(*h);
    // An unexpected exception ends the whole test here, so the cases after it do not run.
    ASSERT_NO_THROW(buildGraph(*h, f));
    EXPECT_EQ(chains(*h), c.chains);
    EXPECT_EQ(h->dataOutputKind, c.dataOutputKind);
    // A chain under construction is held in currentPatch and moves to patches when it is finished,
    // so a completed build leaves the pointer null.
    EXPECT_EQ(h->currentPatch, nullptr);
    // The list has one entry for each channel, also for channels whose chain holds no analysis.
    EXPECT_EQ(h->analysisByChannel[0].size(), h->patches.size());
  }
}

// The raw analysis content word becomes the input's pre-processing request, joining what is
// already asked for, wherever a pre-processing module is built for it.
TEST(GraphConstruction, RawContentBecomesThePreprocessingRequest) {
  struct Case {
    const char* name;
    std::function<void(P_handle&)> setUp;
    int request[2];  // the request words after the build
  };
  const std::vector<Case> cases = {
      {"complex spectrum", [](P_handle& h) { h.rawFft[0] = 2; }, {2, 0}},
      {"amplitudes, phases and frequencies",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "raw";
         h.rawFft[0] = 28;
         h.synthesis.outputArg = "-";
       },
       {28, 0}},
      {"every known bit", [](P_handle& h) { h.rawFft[0] = 0x3ff; }, {0x3ff, 0}},
      {"joins an earlier request",
       [](P_handle& h) {
         // The words are combined bit by bit: 4 joined with 0x101 gives 0x105, so a request made
         // earlier is not lost.
         h.rawFft[0] = 4;
         h.analysisShared.preFftRequest[0] = 0x101;
       },
       {0x105, 0}},
      {"partial FFT frames from memory",
       [](P_handle& h) {
         h.memInputKind = 2;
         h.rawFft[0] = 2;
       },
       {2, 0}},
      {"full FFT frames from memory: no pre-processing, nothing asked",
       [](P_handle& h) {
         h.memInputKind = 1;
         // The word is set, yet the request stays 0, because this kind of input builds no
         // pre-processing module that could take it.
         h.rawFft[0] = 28;
       },
       {0, 0}},
      {"second input",
       [](P_handle& h) {
         withSecondInput(h);
         h.rawFft[1] = 8;
       },
       {0, 8}},
  };
  const ModuleFactories f = fakeFactories();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = plainHandle();
    c.setUp(*h);
    buildGraph(*h, f);
    EXPECT_EQ(h->analysisShared.preFftRequest[0], c.request[0]);
    EXPECT_EQ(h->analysisShared.preFftRequest[1], c.request[1]);
  }
}

TEST(GraphConstruction, ZeroChannelsBuildOne) {
  auto h = plainHandle();
  // A count of 0 is raised to 1 in the handle itself, so code that reads numChannels after the
  // build sees the corrected value.
  h->numChannels = 0;
  buildGraph(*h, fakeFactories());
  EXPECT_EQ(h->numChannels, 1);
  EXPECT_EQ(chains(*h).size(), 1u);
}

TEST(GraphConstruction, TemplateFiltersCombineDirectlyOnlyWhenTheFirstIsTheOnlyOne) {
  struct Case {
    std::vector<const char*> kinds;
    int combineAfter;
  };
  const std::vector<Case> cases = {
      {{"bande"}, 2},           // the only template filter, at index 0
      {{"ar"}, 1},              // ar, surface and comgab keep the mode
      {{"bande", "bande"}, 1},  // the last is at index 1
      {{"fshift", "bande"}, 1},
  };
  for (const Case& c : cases) {
    auto h = plainHandle();
    // Starts at 1 so that a switch to 2 is visible. What counts is the position in the whole
    // request list: with fshift in front, bande is the only template filter but stands at index 1,
    // so the mode stays.
    h->filterCombineMode[0] = 1;
    for (const char* kind : c.kinds) filter(*h, 0, kind);
    buildGraph(*h, fakeFactories());
    EXPECT_EQ(h->filterCombineMode[0], c.combineAfter) << c.kinds.back();
  }
}

TEST(GraphConstruction, SecondInputIsJoinedThroughTheMixer) {
  const ModuleFactories f = fakeFactories();
  {
    // A mono second input serves both channels of the first: built once, joined twice.
    auto h = plainHandle();
    withSecondInput(*h);
    // Two channels against one in the second input is what makes the build share the second chain.
    h->numChannels = 2;
    h->input[1].channels = 1;
    filter(*h, 1, "denoise");
    filter(*h, 1, "comgab");  // accepted, builds nothing for the second input
    filter(*h, 1, "bande");
    buildGraph(*h, f);
    // The shared modules are listed in the first chain only. The second chain holds just its own
    // mixer, which is where the shared frames come in.
    EXPECT_EQ(chains(*h),
              (std::vector<std::string>{
                  "canalNumNum canalNumNum pre fft filtreDenoise filtreBande(last) mixerCross "
                  "synthetiseur ocanalSon",
                  "canalNumNum mixerCross synthetiseur ocanalSon"}));
    // The log shows what the chains cannot: each second-input module was made once, after the
    // first input and before the mixer. It also shows that channel 0 was completed before channel
    // 1 was begun.
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "canalNumNum@0", "canalNumNum@0/2", "pre@0/2", "fft@0/2", "filtreDenoise@0/2",
                  "filtreBande(last)@0/2", "mixerCross@0", "synthetiseur@0", "ocanalSon@0",
                  "canalNumNum@1", "mixerCross@1", "synthetiseur@1", "ocanalSon@1"}));
    // There is an entry for both channels even though the second input's analysis was built only
    // once.
    EXPECT_EQ(h->analysisByChannel[1].size(), 2u);
  }
  {
    // A stereo second input: each channel builds its own second chain.
    auto h = plainHandle();
    withSecondInput(*h);
    h->numChannels = 2;
    h->input[1].channels = 2;
    // The mixer is chosen by its module kind: 769 gives mixerAdd and 770 mixerMul, while the
    // handle's default gives mixerCross.
    h->synthesis.mixKind = 769;
    // The second input has its own method setting. As on the first input, lpc gets no
    // pre-processing module.
    h->reader.analysisMethod2 = "lpc";
    buildGraph(*h, f);
    EXPECT_EQ(chains(*h), (std::vector<std::string>{
                              "canalNumNum canalNumNum lpc mixerAdd synthetiseur ocanalSon",
                              "canalNumNum canalNumNum lpc mixerAdd synthetiseur ocanalSon"}));
  }
  {
    // -c: the chain built once serves every channel even when the input has more channels.
    auto h = plainHandle();
    withSecondInput(*h);
    h->numChannels = 2;
    h->input[1].channels = 2;
    h->reader.channelGiven2 = true;
    h->synthesis.mixKind = 770;
    buildGraph(*h, f);
    // The second chain has no second input of its own, which shows the sharing even though that
    // input has two channels. Without channelGiven2 the block above builds one for each channel.
    EXPECT_EQ(chains(*h)[1], "canalNumNum mixerMul synthetiseur ocanalSon");
  }
}

// Builds the graph and returns the part count of every chain.
std::vector<int> partCounts(P_handle& h) {
  buildGraph(h, fakeFactories());
  std::vector<int> counts;
  for (const Patch* patch : h.patches) {
    // Begins at one because each connector cuts the chain once more: two connectors make three
    // parts.
    int parts = 1;
    for (const ModuleRef& m : patch->mModules) parts += m->mKind == 2048 ? 1 : 0;
    counts.push_back(parts);
  }
  return counts;
}

// In these cases a chain has no more parts than the limit allows. With synthesis, resampler and
// filter, four threads give three connectors. At three the one before the resampler goes, and at
// two only the one before the synthesis is left. Input from or output to the host's memory
// switches connectors off whatever the limit is.
TEST(GraphConstruction, ThreadConnectorsFollowTheThreadLimit) {
  struct Case {
    const char* name;
    int threadLimit;
    std::function<void(P_handle&)> setUp;
    std::string chain;
  };
  // The full chain that most cases share, with a place for each connector: after the
  // pre-processing, before the synthesis and before the resampler. Cases that capture it by
  // reference run while it is still in scope.
  const auto synthesisResamplingFilter = [](P_handle& h) {
    h.reader.analysisRequested = true;
    h.synthesisOn = 1;
    h.reader.transpositionOn = true;
    filter(h, 0, "bande");
  };
  const std::vector<Case> cases = {
      {"one thread never splits", 1,
       [&](P_handle& h) {
         synthesisResamplingFilter(h);
         h.synthesis.shape = 1;
       },
       "canalNumNum pre fft filtreBande(last) synthetiseur resampler ocanalSon"},
      {"four threads: after the pre-processing, before the synthesis and before the resampler", 4,
       synthesisResamplingFilter,
       "canalNumNum pre | fft filtreBande(last) | synthetiseur | resampler ocanalSon"},
      {"three threads: after the pre-processing and before the synthesis", 3,
       synthesisResamplingFilter,
       "canalNumNum pre | fft filtreBande(last) | synthetiseur resampler ocanalSon"},
      {"two threads: before the synthesis only, with or without shape invariance", 2,
       [&](P_handle& h) {
         synthesisResamplingFilter(h);
         h.synthesis.shape = 1;
       },
       "canalNumNum pre fft filtreBande(last) | synthetiseur resampler ocanalSon"},
      {"analysis only: after the pre-processing from two threads on", 2,
       [](P_handle& h) { h.reader.analysisRequested = true; },
       "canalNumNum pre | fft ocaDataComplex"},
      {"before the filters when enough threads remain", 8,
       [](P_handle& h) {
         h.synthesisOn = 1;
         filter(h, 0, "bande");
       },
       "canalNumNum | filtreBande(last) | synthetiseur ocanalSon"},
      {"memory in and memory out: no connector at all", 8,
       [](P_handle& h) {
         h.input[0].inputType = "num-mem";
         h.synthesis.outputArg = "-";
         h.reader.analysisRequested = true;
         h.synthesisOn = 1;
       },
       "canalNumMem pre fft synthetiseur ocanalMem"},
      {"memory in, file out: no connector", 8,
       [&](P_handle& h) {
         h.input[0].inputType = "num-mem";
         synthesisResamplingFilter(h);
       },
       "canalNumMem pre fft filtreBande(last) synthetiseur resampler ocanalSon"},
      {"file in, memory out: no connector", 8,
       [&](P_handle& h) {
         synthesisResamplingFilter(h);
         h.synthesis.outputArg = "-";
       },
       "canalNumNum pre fft filtreBande(last) synthetiseur resampler ocanalMem"},
      {"host frames in: no connector", 8,
       [&](P_handle& h) {
         synthesisResamplingFilter(h);
         h.memInputKind = 2;
       },
       "canalSpecData pre(full) fft filtreBande(last) synthetiseur resampler ocanalSon"},
      {"a second input from memory: no connector", 8,
       [](P_handle& h) {
         withSecondInput(h);
         h.input[1].inputType = "num-mem";
         h.synthesis.mixKind = 770;
       },
       "canalNumNum canalNumMem pre fft mixerMul synthetiseur ocanalSon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = plainHandle();
    // Set before the case's own setup, which could therefore still override it.
    h->synthesis.threadLimit = c.threadLimit;
    c.setUp(*h);
    // Called here for the build it does; the places of the connectors are then compared through
    // the chain text, which says more than a count.
    partCounts(*h);
    EXPECT_EQ(chains(*h), std::vector<std::string>{c.chain});
  }
}

TEST(GraphConstruction, OutputStageChoosesTheFormatAndTheWriter) {
  const ModuleFactories f = fakeFactories();
  {
    auto h = plainHandle();
    // Standard output gets a fixed format: 0x40000 with 4 bytes replaces the 0x10000 asked for in
    // output[1]. Only the channel layout is still taken from there.
    h->synthesis.outputArg = "stdout";
    h->output[1].format = 0x10000;
    h->output[1].channelLayout = 2;
    buildGraph(*h, f);
    EXPECT_EQ(h->output[0].name, "stdout");
    EXPECT_EQ(h->output[0].format, 0x40000);
    EXPECT_EQ(h->output[0].sampleBytes, 4);
    EXPECT_EQ(h->output[0].formatExtra, 0);
    EXPECT_EQ(h->output[0].channelLayout, 2);
  }
  {
    auto h = plainHandle();
    // output[1] holds what was asked for and output[0] what is written. For a file, the format,
    // sample size and extra value are carried over unchanged.
    h->output[1].format = 0x10000;
    h->output[1].sampleBytes = 3;
    h->output[1].formatExtra = 7;
    buildGraph(*h, f);
    EXPECT_EQ(h->output[0].name, "out.wav");
    EXPECT_EQ(h->output[0].format, 0x10000);
    EXPECT_EQ(h->output[0].sampleBytes, 3);
    EXPECT_EQ(h->output[0].formatExtra, 7);
  }
  {
    auto h = plainHandle();
    // With inPlace set, the name already in output[0] wins over outputArg, but the format is still
    // taken from output[1], so 0x20000 becomes 0x10000.
    h->output[0].inPlace = 1;
    h->output[0].name = "in.wav";
    h->output[0].format = 0x20000;
    h->output[1].format = 0x10000;
    buildGraph(*h, f);
    EXPECT_EQ(h->output[0].name, "in.wav");
    EXPECT_EQ(h->output[0].format, 0x10000);
  }
  {
    auto h = plainHandle();
    // Memory output gets the same fixed format as standard output, and its factory marks the
    // handle with memOutput.
    h->synthesis.outputArg = "-";
    buildGraph(*h, f);
    EXPECT_EQ(chains(*h), std::vector<std::string>{"canalNumNum ocanalMem"});
    EXPECT_TRUE(h->memOutput);
    EXPECT_EQ(h->output[0].format, 0x40000);
  }
  {
    // Data output kinds 0 and 9 have no file writer: they go to a host's memory output, and a
    // file output is refused with the option named.
    for (int kind : {0, 9}) {
      SCOPED_TRACE(kind);
      auto h = plainHandle();
      h->reader.analysisRequested = true;
      h->reader.analysisMethod = "raw";
      h->rawFft[0] = 2;
      h->dataOutputKind = kind;
      try {
        buildGraph(*h, f);
        // Reached only when the build did not throw. The handler below then checks that the
        // message names both the option and the file.
        ADD_FAILURE() << "a file output without writer was built";
      } catch (const ParameterError& e) {
        EXPECT_NE(std::string(e.what()).find(kind == 9 ? "-ON" : "-Araw"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("out.wav"), std::string::npos) << e.what();
      }
      // The refusal comes in the middle of a chain, so the modules made up to then are released
      // before the second handle is built.
      h->releasePatches();
      auto memory = plainHandle();
      memory->reader.analysisRequested = true;
      memory->reader.analysisMethod = "raw";
      memory->rawFft[0] = 2;
      memory->dataOutputKind = kind;
      memory->synthesis.outputArg = "-";
      buildGraph(*memory, f);
      EXPECT_EQ(chains(*memory), std::vector<std::string>{"canalNumNum pre ocanalDataMem"});
      // Frames for the host are flagged by itemOutput, whereas sound in memory is flagged by
      // memOutput.
      EXPECT_TRUE(memory->itemOutput);
    }
  }
  {
    // The output mutex: once, on the selected channel of a multichannel run of several parts.
    auto h = plainHandle();
    h->numChannels = 2;
    h->reader.keepOtherChannels = true;
    h->reader.keptChannel = 1;
    h->synthesisOn = 1;
    // Two threads split the chain before the synthesis, which gives the several parts this case
    // needs.
    h->synthesis.threadLimit = 2;
    // Checked before the build as well, to show that it is the build that makes the mutex ready.
    EXPECT_FALSE(h->outMutexReady());
    buildGraph(*h, f);
    EXPECT_TRUE(h->outMutexReady());
  }
}

// The text the build raises; fails when it raises none.
template <class Error>
std::string buildError(P_handle& h, const ModuleFactories& f) {
  // Only the requested error type is caught, so an exception of another type leaves this function
  // and fails the test instead of passing for the expected one.
  try {
    buildGraph(h, f);
  } catch (const Error& e) {
    // The text is copied into the returned string before the exception object is destroyed.
    return e.what();
  }
  ADD_FAILURE() << "no error raised";
  return "";
}

TEST(GraphConstruction, ParameterErrorsNameTheirCause) {
  // The table of cases looks up its expected texts while it is constructed, so the messages must
  // be loaded first; the load in plainHandle comes only later, inside the loop.
  loadMessages();
  struct Case {
    const char* name;
    std::function<void(P_handle&)> setUp;
    std::string text;  // the error's text
  };
  const auto second = [](std::function<void(P_handle&)> more) {
    // Holds the extra setup by value, because the returned function is called after the parameter
    // is gone.
    return [more](P_handle& h) {
      withSecondInput(h);
      more(h);
    };
  };
  // Most expected texts are read from the message table, so a reworded message does not break the
  // test. For raw content, 1024 | 2 is refused as 1026 although bit 2 is known, since 0x3ff is the
  // widest accepted word. The sample-rate case changes the shared rates after plainHandle has
  // reset them.
  const std::vector<Case> cases = {
      {"input type", [](P_handle& h) { h.input[0].inputType = "num-xyz"; },
       std::string() + getMessage("trv:badchantype1")},
      {"analysis kind",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "cross";
       },
       std::string() + getMessage("trv:badanaltype1")},
      {"output kind of the analysis",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.reader.analysisMethod = "f0";
         // An f0 analysis writes kind 5, so asking for kind 3 contradicts it. The next case is the
         // reverse, kind 5 asked of the default fft.
         h.dataOutputKind = 3;
       },
       "inconsistent output format selected for -Af0, check your -O flags"},
      {"f0 data without an f0 analysis",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.dataOutputKind = 5;
       },
       std::string() + getMessage("trv:f0mismatch")},
      {"data output of a resynthesis",
       [](P_handle& h) {
         h.reader.analysisRequested = true;
         h.synthesisOn = 1;
         h.dataOutputRequested = true;
       },
       std::string() + getMessage("trv:datafromsoundrequested")},
      {"filter kind", [](P_handle& h) { filter(h, 0, "cross"); },
       std::string() + getMessage("trv:badfiltertype1")},
      {"subtraction on the second input", second([](P_handle& h) { filter(h, 1, "sub"); }),
       std::string() + getMessage("trv:badfiltertype2")},
      {"second input type", second([](P_handle& h) { h.input[1].inputType = "pos"; }),
       std::string() + getMessage("trv:badchantype2")},
      {"second analysis kind", second([](P_handle& h) { h.reader.analysisMethod2 = "f0"; }),
       std::string() + getMessage("trv:badanaltype2")},
      {"mixer kind", second([](P_handle& h) { h.synthesis.mixKind = 771; }),
       std::string() + getMessage("trv:badmixertype")},
      {"sample rates", second([](P_handle&) { inputRates[1] = 48000.0; }),
       formatString(getMessage("trv:srate_different"), 44100.0, 48000.0)},
      {"FFT sizes", second([](P_handle& h) { h.analysis[1].fftSizeArg = 4096; }),
       formatString(getMessage("leccmd:nchannels_different"), 0, 4096)},
      {"raw content beyond the known request bits", [](P_handle& h) { h.rawFft[0] = 1024 | 2; },
       std::string() + formatString(getMessage("trv:badrawcontent"), 1026)},
      {"negative raw content", [](P_handle& h) { h.rawFft[0] = -2; },
       std::string() + formatString(getMessage("trv:badrawcontent"), -2)},
      {"amplifier model",
       [](P_handle& h) {
         h.amplifierOn = 1;
         h.synthesis.ampModel = "gainfollow";
       },
       std::string() + getMessage("trv:badamptype")},
  };
  const ModuleFactories f = fakeFactories();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = plainHandle();
    c.setUp(*h);
    // The whole text is compared, so an error that names a different cause does not pass.
    EXPECT_EQ(buildError<ParameterError>(*h, f), c.text);
    h->releasePatches();  // the half-built chain goes with the handle
  }
}

TEST(GraphConstruction, InternalErrorsAndMissingFactories) {
  loadMessages();
  ModuleFactories f = fakeFactories();
  {
    auto h = plainHandle();
    h->reader.analysisRequested = true;
    // fakeFactories sets no factory for this analysis. The data output kind is nevertheless 6
    // afterwards, so it is settled before the missing factory is noticed.
    h->reader.analysisMethod = "formant_tenv";
    EXPECT_NE(buildError<ParameterError>(*h, f).find(
                  "the analysis -Aformant_tenv is not part of this build"),
              std::string::npos);
    EXPECT_EQ(h->dataOutputKind, 6);
  }
  {
    // An input module that is no input module.
    ModuleFactories g = f;
    // Returns a FakeModule, which does not derive from Module_Canal_Base, so the conversion to an
    // input module fails.
    g.canalNumNum.make = [](P_handle* h, InputSettings*, int ch, int in) -> Module* {
      return made(new FakeModule(h, 1, ch, in, eMale), "notAnInput", ch, in);
    };
    auto h = plainHandle();
    EXPECT_NE(buildError<InternalError>(*h, g).find(getMessage("general:dynamiccast")),
              std::string::npos);
    ASSERT_NE(h->currentPatch, nullptr);  // left for releasePatches
  }
  {
    ModuleFactories g = f;
    g.synthetiseur.make = nullptr;
    auto h = plainHandle();
    h->synthesisOn = 1;
    EXPECT_EQ(buildError<ParameterError>(*h, g),
              formatString(getMessage("trv:modulenotbuilt"), "new_synthetiseur"));
    // The input was already made when the error came: a factory is checked when its module is due,
    // not for the whole table in advance.
    EXPECT_EQ(calls, (std::vector<std::string>{"canalNumNum@0"}));
  }
  {
    // A table that lacks a factory refuses the module by name.
    ModuleFactories g = engineModuleFactories();
    g.filtreDenoise.make = nullptr;
    auto h = plainHandle();
    h->memInputKind = 1;
    filter(*h, 0, "denoise");
    EXPECT_NE(buildError<ParameterError>(*h, g).find("new_filtre_denoise"), std::string::npos);
  }
}

TEST(GraphConstruction, AFailureInALaterChannelKeepsTheFinishedChainsForRelease) {
  ModuleFactories f = fakeFactories();
  // Fails on the second channel only, at the last module of its chain. At that point one chain is
  // finished and the other still hangs on currentPatch.
  f.ocanalSon.make = [](P_handle* h, int ch) -> Module* {
    if (ch == 1) throw RunTimeError("cannot open out.wav", eRunTime, -1);
    return made(new FakeModule(h, 3072, ch, 0, eFemale), "ocanalSon", ch, 0);
  };
  auto h = plainHandle();
  withSecondInput(*h);
  h->numChannels = 2;
  // A mono second input is shared by both channels, so the finished chain and the broken one refer
  // to the same modules.
  h->input[1].channels = 1;
  EXPECT_THROW(buildGraph(*h, f), RunTimeError);
  EXPECT_EQ(h->patches.size(), 1u);
  ASSERT_NE(h->currentPatch, nullptr);
  h->releasePatches();  // shared second-input modules are released once (ASan checks)
  EXPECT_EQ(h->currentPatch, nullptr);
}

// A handle that is deleted after a graph construction releases the graph itself, through the
// release routine the construction leaves in it: the owner need not call releasePatches.
TEST(GraphConstruction, TheHandleReleasesTheGraphItWasBuiltWith) {
  // Static, because neither the local struct nor the factory lambda without captures can use an
  // automatic variable of the test.
  static int alive = 0;
  // Counts the live output modules, one for each channel, so a module that is not destroyed, or is
  // destroyed twice, shows in the final number.
  struct CountedOutput : FakeModule {
    CountedOutput(P_handle* h, int ch) : FakeModule(h, 3072, ch, 0, eFemale) { ++alive; }
    ~CountedOutput() override { --alive; }
  };
  ModuleFactories f = fakeFactories();
  f.ocanalSon.make = [](P_handle* h, int ch) -> Module* {
    return made(new CountedOutput(h, ch), "ocanalSon", ch, 0);
  };
  auto h = plainHandle();
  h->numChannels = 2;
  buildGraph(*h, f);
  EXPECT_EQ(alive, 2);
  // Deletes the handle without a call to releasePatches, so the count can reach 0 only through the
  // handle's own destruction.
  h.reset();
  EXPECT_EQ(alive, 0);
}

}  // namespace
