// Patches: pushing, popping and printing modules, and joining a second chain through a mixer.
#include "engine/graph/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/module_mixer.h"
#include "engine/graph/tests/graph_test_support.h"
#include "engine/graph/void_module.h"

namespace {

using namespace trv_2_99_115;
using graph_test::DeletionLog;
using graph_test::fatalText;
using graph_test::PrintCapture;
using graph_test::TestModule;

class PatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_test::loadTestMessages();
    capture_.take();  // what loading printed
  }
  PrintCapture capture_;
};

std::vector<Module*> modulesOf(const Patch& p) {
  std::vector<Module*> out;
  for (const ModuleRef& m : p.mModules) out.push_back(m.get());
  return out;
}

// A source module with an output frame of `size` floats at `rate` Hz.
TestModule* makeSource(const char* name, std::int32_t size, double rate = 44100.0,
                       DeletionLog* log = nullptr) {
  auto* m = new TestModule(name, eMale, log);
  m->makeOutput(size, 0x200);
  m->mOutput->fhead.sampleRate = rate;
  return m;
}

TEST_F(PatchTest, NewPatchHoldsItsFirstModuleUnconnected) {
  TestModule* source = makeSource("source", 8);
  source->mTrace = true;
  std::unique_ptr<Patch> p(new_patch(source));
  EXPECT_EQ(p->mCount, 1);
  EXPECT_TRUE(p->mAutoConnect);
  EXPECT_FALSE(p->mTrace);
  EXPECT_EQ(modulesOf(*p), std::vector<Module*>{source});
  EXPECT_EQ(source->mRefCount, 1);
  EXPECT_EQ(source->mConnected, 0);
  EXPECT_FALSE(source->mTrace);
}

TEST_F(PatchTest, PushConnectsEachModuleToThePreviousOutputAndTakesAReference) {
  DeletionLog log;
  TestModule* source = makeSource("source", 8, 44100.0, &log);
  std::unique_ptr<Patch> p(new_patch(source));
  auto* pass = new VoidModule(nullptr, 0, 0, 0);
  auto* sink = new TestModule("sink", eFemale, &log);
  p->traceOn();
  EXPECT_EQ(&p->push(pass), p.get());
  p->push(sink);
  EXPECT_EQ(p->mCount, 3);
  EXPECT_EQ(modulesOf(*p), (std::vector<Module*>{source, pass, sink}));
  EXPECT_EQ(pass->mInput, source->mOutput);
  EXPECT_EQ(sink->mInput, pass->mOutput);
  EXPECT_EQ(pass->mRefCount, 1);
  EXPECT_TRUE(pass->mTrace);
  // Trace lines: the push of each module, then the connection trace of each.
  EXPECT_EQ(capture_.take(),
            "<push >"
            "<trace  left>"
            "<push sink>"
            "<trace sink left>");

  // Popping drops the last reference: the module goes.
  p->pop();
  EXPECT_EQ(capture_.take(), "\n<pop>\n");
  EXPECT_EQ(p->mCount, 2);
  EXPECT_EQ(log.names, std::vector<std::string>{"sink"});
  p->traceOff();
  p->pop();
  p->pop();
  EXPECT_EQ(p->mCount, 0);
  EXPECT_EQ(log.names, (std::vector<std::string>{"sink", "source"}));
  // Popping an empty patch prints the trace line when tracing and changes nothing.
  p->pop();
  EXPECT_EQ(capture_.take(), "");
  p->traceOn();
  p->pop();
  EXPECT_EQ(capture_.take(), "\n<pop>\n");
  EXPECT_EQ(p->mCount, 0);
}

TEST_F(PatchTest, AMaleModuleIsRefusedWithOneWarningAndNoReference) {
  std::unique_ptr<Patch> p(new_patch(makeSource("source", 8)));
  auto second = std::unique_ptr<TestModule>(makeSource("second source", 8));
  p->push(second.get());
  EXPECT_EQ(capture_.take(), "\n*** WARNING: <nothead>\n");
  EXPECT_EQ(p->mCount, 1);
  EXPECT_EQ(p->mModules.size(), 1u);
  EXPECT_EQ(second->mRefCount, 0);
  EXPECT_EQ(second->mConnected, 0);
}

TEST_F(PatchTest, WithoutAutoConnectModulesAreAppendedUnconnected) {
  std::unique_ptr<Patch> p(new_patch(makeSource("source", 8)));
  p->mAutoConnect = false;
  auto* m = new TestModule("m");
  p->push(m);
  EXPECT_EQ(p->mCount, 2);
  EXPECT_EQ(m->mConnected, 0);
  EXPECT_EQ(m->mInput, nullptr);
  EXPECT_EQ(m->mRefCount, 1);
}

TEST_F(PatchTest, PrintFramesTheModulesBetweenTwoRules) {
  const std::string rule(51, '-');
  std::unique_ptr<Patch> p(new_patch(makeSource("source", 8)));
  p->print();
  EXPECT_EQ(capture_.take(), "\n" + rule + "\n" + "\n<unconnected>\n" + "\n\n" + rule + "\n");

  // A module that prints nothing still leaves both rules.
  struct Silent : TestModule {
    Silent() : TestModule("silent") {}
    void printInfo() override {}
  };
  std::unique_ptr<Patch> quiet(new_patch(new Silent));
  quiet->print();
  EXPECT_EQ(capture_.take(), "\n" + rule + "\n\n\n" + rule + "\n");
}

// A mixer base with the kind code `kind`.
struct TestMixer : Module_Mixer {
  explicit TestMixer(int kind, DeletionLog* log = nullptr)
      : Module_Mixer(nullptr, kind, 0), log_(log) {
    mName = "mixer";
  }
  ~TestMixer() override {
    if (log_ != nullptr) log_->names.push_back("mixer");
  }
  int run(bool) override { return 0; }
  DeletionLog* log_;
};

// A channel patch (source, pass-through) and a second-input patch (source, pass-through) with
// output frames of `size1` and `size2` floats.
struct TwoChains {
  TwoChains(std::int32_t size1, std::int32_t size2, DeletionLog* log = nullptr) {
    main.reset(new_patch(makeSource("main source", size1, 44100.0, log)));
    main->push(last = new VoidModule(nullptr, 0, 0, 0));
    second.reset(new_patch(head = makeSource("second source", size2, 44100.0, log)));
    second->push(tail = new VoidModule(nullptr, 0, 0, 1));
  }
  std::unique_ptr<Patch> main;
  std::unique_ptr<Patch> second;
  Module* last;
  Module* head;
  Module* tail;
};

TEST_F(PatchTest, JoiningChecksComeFirstAndChangeNothingWhenOneFails) {
  struct NotAMixer : TestModule {
    NotAMixer() : TestModule("not a mixer", eBi, nullptr, 769) {}
  };
  const struct {
    const char* what;
    int kind;
    bool emptyMain, emptySecond, otherSize, notMixerClass;
    const char* fatal;
  } cases[] = {
      {"amplifier kind", 1536, false, false, false, false, "\n*** ERROR: <nomixer>\n"},
      {"empty main", 768, true, false, false, false, "\n*** ERROR: <mix_patch_empty>\n"},
      {"empty second", 768, false, true, false, false, "\n*** ERROR: <mix_patch_empty>\n"},
      {"other size", 769, false, false, true, false, "\n*** ERROR: <outsizedifferent>\n"},
      {"not a mixer", 769, false, false, false, true, "internal error: <dynamiccast>"},
      // The kind check comes before the others.
      {"all wrong", 0x400, true, true, true, true, "\n*** ERROR: <nomixer>\n"},
  };
  for (const auto& c : cases) {
    TwoChains chains(1026, c.otherSize ? 514 : 1026);
    if (c.emptyMain) {
      chains.main->pop();
      chains.main->pop();
    }
    if (c.emptySecond) {
      chains.second->pop();
      chains.second->pop();
    }
    std::unique_ptr<Module> mixer;
    if (c.notMixerClass) {
      mixer.reset(new NotAMixer);
      mixer->mKind = c.kind;
    } else {
      mixer.reset(new TestMixer(c.kind));
    }
    const int sex = mixer->mSex;
    const int mainCount = chains.main->mCount;
    const int secondCount = chains.second->mCount;
    EXPECT_EQ(
        fatalText([&] { add_patch(mixer.get(), chains.second.get(), chains.main.get(), false); }),
        c.fatal)
        << c.what;
    EXPECT_EQ(chains.main->mCount, mainCount) << c.what;
    EXPECT_EQ(chains.second->mCount, secondCount) << c.what;
    EXPECT_EQ(mixer->mOutput, nullptr) << c.what;
    EXPECT_EQ(mixer->mInput, nullptr) << c.what;
    EXPECT_EQ(mixer->mSex, sex) << c.what;
    if (!c.emptyMain) {
      EXPECT_EQ(chains.last->mPublishedHeader, nullptr) << c.what;
    }
    if (!c.emptySecond) {
      EXPECT_EQ(chains.head->mFollowedHeader, nullptr) << c.what;
    }
  }
}

TEST_F(PatchTest, JoiningAppendsTheSecondChainAndWiresTheMixer) {
  DeletionLog log;
  TwoChains chains(1026, 1026, &log);
  auto* mixer = new TestMixer(768, &log);  // cross: the first mixer kind
  std::vector<int> refsBefore;
  for (const ModuleRef& m : chains.second->mModules) refsBefore.push_back(m->mRefCount);

  EXPECT_EQ(add_patch(mixer, chains.second.get(), chains.main.get(), false), chains.main.get());
  EXPECT_EQ(chains.main->mCount, 2 + 2 + 1);
  EXPECT_EQ(modulesOf(*chains.main),
            (std::vector<Module*>{chains.main->mModules[0].get(), chains.last, chains.head,
                                  chains.tail, mixer}));
  for (std::size_t i = 0; i < refsBefore.size(); ++i) {
    EXPECT_EQ(chains.second->mModules[i]->mRefCount, refsBefore[i] + 1) << i;
  }
  EXPECT_EQ(mixer->mRefCount, 1);

  DataFrame* in1 = chains.last->mOutput;
  DataFrame* in2 = chains.tail->mOutput;
  EXPECT_EQ(mixer->mInput, in1);
  EXPECT_EQ(mixer->mInput2, in2);
  // The mixer reads both outputs; the second chain's head reads the first one as well.
  EXPECT_EQ(in1->mReaders, (std::vector<Module*>{mixer, chains.head}));
  EXPECT_EQ(in2->mReaders, std::vector<Module*>{mixer});
  EXPECT_EQ(mixer->mSex, eMixer);
  EXPECT_EQ(mixer->mTrack, 0);
  ASSERT_NE(mixer->mOutput, nullptr);
  EXPECT_EQ(mixer->mOutput->mLimit, 1026);
  EXPECT_EQ(mixer->mOutput->mBD.size(), 1026);
  EXPECT_EQ(mixer->mOutput->mCode, 0);
  EXPECT_TRUE(mixer->mOutput->fhead.hasExt);
  EXPECT_EQ(mixer->mOutput->mWriter, mixer);
  EXPECT_EQ(mixer->mOutput->fhead.sampleRate, 44100.0);
  EXPECT_EQ(mixer->fftSize, 1024);
  EXPECT_EQ(mixer->binWidth, 44100.0 / 1024.0);

  // The main chain's last module publishes a header that the second chain's head follows, and
  // the head reads the main chain's last output.
  ASSERT_NE(chains.last->mPublishedHeader, nullptr);
  EXPECT_EQ(chains.head->mFollowedHeader, chains.last->mPublishedHeader);
  EXPECT_EQ(chains.last->mPublishedHeader->transp_ke_factor, 1.0);
  EXPECT_EQ(chains.head->mInput, in1);

  // Dropping the second patch leaves its modules alive in the main patch; releasing that deletes
  // every module once.
  chains.second.reset();
  EXPECT_TRUE(log.names.empty());
  EXPECT_EQ(chains.head->mRefCount, 1);
  chains.main.reset();
  std::sort(log.names.begin(), log.names.end());
  EXPECT_EQ(log.names, (std::vector<std::string>{"main source", "mixer", "second source"}));
}

TEST_F(PatchTest, JoiningASharedSecondChainAddsTheMixerAlone) {
  TwoChains first(1026, 1026);
  auto* mixer1 = new TestMixer(769);
  add_patch(mixer1, first.second.get(), first.main.get(), false);

  // The next channel's chain reads the same second-chain output.
  std::unique_ptr<Patch> main2(new_patch(makeSource("channel 2 source", 1026, 44100.0)));
  auto* last2 = new VoidModule(nullptr, 0, 1, 0);
  main2->push(last2);
  auto* mixer2 = new TestMixer(770);
  const int secondRefs = first.head->mRefCount;
  add_patch(mixer2, first.second.get(), main2.get(), true);
  EXPECT_EQ(main2->mCount, 3);
  EXPECT_EQ(main2->mModules.back().get(), mixer2);
  EXPECT_EQ(first.head->mRefCount, secondRefs);
  EXPECT_EQ(mixer2->mInput2, first.tail->mOutput);
  EXPECT_EQ(first.tail->mOutput->mReaders, (std::vector<Module*>{mixer1, mixer2}));
  // The second chain's head keeps following the channel whose walk runs it (the later channel's
  // header is written after the chain has read), the later channel publishes its header for the
  // head to know while it runs, and the head was not connected again.
  ASSERT_NE(first.last->mPublishedHeader, nullptr);
  EXPECT_EQ(first.head->mFollowedHeader, first.last->mPublishedHeader);
  ASSERT_NE(last2->mPublishedHeader, nullptr);
  EXPECT_EQ(first.head->mServedHeaders, (std::vector<const FrameHeader*>{last2->mPublishedHeader}));
  EXPECT_EQ(first.head->mInput, first.last->mOutput);
  // The second patch keeps its own references; each patch drops its own.
  main2.reset();
  first.second.reset();
  first.main.reset();
}

}  // namespace
