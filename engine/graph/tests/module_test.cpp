// The module base and the pass-through module: printing, connection, reference counting,
// clearing the output frame, and passing frames through.
#include "engine/graph/module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/module_mixer.h"
#include "engine/graph/tests/graph_test_support.h"
#include "engine/graph/thread_connect.h"
#include "engine/graph/void_module.h"

namespace {

using namespace trv_2_99_115;
using graph_test::DeletionLog;
using graph_test::PrintCapture;
using graph_test::TestModule;

// Each test starts with the messages loaded and the capture drained. Since take() hands over what
// was printed since the previous take(), every comparison sees only the output of the steps just
// before it, and a test must drain what it does not want to compare later.
class ModuleBase : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_test::loadTestMessages();
    capture_.take();  // what loading printed
  }
  PrintCapture capture_;
};

// The kind 1537 and the track 1 come from the constructor's last two arguments. The reference
// count starts at 0 because the creator's raw pointer does not count; handles add to it.
TEST_F(ModuleBase, ConstructionSetsTheBaseFields) {
  TestModule m("m", eBi, nullptr, 1537, 1);
  EXPECT_EQ(m.mRefCount, 0);
  EXPECT_EQ(m.mInput, nullptr);
  EXPECT_EQ(m.mInput2, nullptr);
  EXPECT_EQ(m.mOutput, nullptr);
  EXPECT_EQ(m.mPublishedHeader, nullptr);
  EXPECT_EQ(m.mFollowedHeader, nullptr);
  EXPECT_TRUE(m.mErrorText.empty());
  EXPECT_EQ(m.mKind, 1537);
  EXPECT_EQ(m.mTrack, 1);
  EXPECT_EQ(m.mFormat, 4096);
  EXPECT_EQ(m.mBranch, 0);
  EXPECT_EQ(m.mConnected, 0);
  EXPECT_FALSE(m.mTrace);
  EXPECT_FALSE(m.isThreaded());
}

TEST_F(ModuleBase, PrintInfoShowsTheBranchAndTheConnection) {
  // The two fields print independently, the branch text first. Branch 0 adds nothing, and the last
  // row has values outside both known sets, so neither part prints and the result is the empty
  // string.
  const struct {
    int branch;
    int connected;
    const char* printed;
  } cases[] = {
      {0, 0, "\n<unconnected>\n"},
      {0, 1, "\n<connected>\n"},
      {1, 0, "\n<startbranch>\n\n<unconnected>\n"},
      {2, 1, "\n<endbranch>\n\n<connected>\n"},
      {3, 2, ""},
  };
  for (const auto& c : cases) {
    TestModule m("m");
    m.mBranch = c.branch;
    m.mConnected = c.connected;
    m.printInfo();
    EXPECT_EQ(capture_.take(), c.printed) << c.branch << " " << c.connected;
  }
}

TEST_F(ModuleBase, PrintNameAndSexPrintsAlignedParameterLines) {
  const struct {
    int sex;
    const char* role;
  } cases[] = {{0, "<hetero>"}, {1, "<bi>"},      {2, "<male>"},
               {3, "<female>"}, {4, "<unknown>"}, {-1, "<unknown>"}};
  for (const auto& c : cases) {
    TestModule m("amplifier", c.sex);
    m.printNameAndSex();
    // The colons line up: " name" plus 27 spaces is 32 characters, and " sex" plus 27 spaces plus
    // one more space is also 32, so both colons stand in column 33. The codes 4 and -1 lie outside
    // the known roles on either side.
    const std::string pad(27, ' ');
    EXPECT_EQ(capture_.take(), " name" + pad + ": amplifier\n sex" + pad + " : " + c.role + "\n")
        << c.sex;
  }
}

TEST_F(ModuleBase, ConnectRegistersTheReaderAndCopiesTheSampleRate) {
  DataFrame in(8, 0, false);
  in.fhead.sampleRate = 22050.0;
  TestModule reader("reader");
  reader.makeOutput(8);
  EXPECT_EQ(reader.connect(&in), &in);
  EXPECT_EQ(reader.mConnected, 1);
  EXPECT_EQ(reader.mInput, &in);
  EXPECT_EQ(in.mReaders, std::vector<Module*>{&reader});
  EXPECT_EQ(reader.mOutput->fhead.sampleRate, 22050.0);
  EXPECT_EQ(capture_.take(), "");

  // A sink leaves its output frame alone; one without an output frame is connected all the same.
  TestModule sink("sink", eFemale);
  sink.makeOutput(8);
  // The rate differs from the input's 22050 so that a copy made by connect would show.
  sink.mOutput->fhead.sampleRate = 8000.0;
  sink.connect(&in);
  EXPECT_EQ(sink.mOutput->fhead.sampleRate, 8000.0);
  TestModule bare("bare");
  bare.connect(&in);
  EXPECT_EQ(in.mReaders, (std::vector<Module*>{&reader, &sink, &bare}));

  // With tracing on, one line names the module and its left side.
  TestModule traced("traced");
  traced.traceOn();
  traced.connect(&in);
  EXPECT_EQ(capture_.take(), "<trace traced left>");
  traced.traceOff();
  EXPECT_FALSE(traced.mTrace);

  // A null frame is an internal error, not a way to disconnect.
  EXPECT_THROW(reader.connect(nullptr), InternalError);
}

// A frame that counts its deletions.
struct CountedFrame : DataFrame {
  // The counter is borrowed and must outlive the frame, because the destructor writes to it.
  explicit CountedFrame(int* deletions) : DataFrame(4, 0, false), deletions_(deletions) {}
  ~CountedFrame() override { ++*deletions_; }
  int* deletions_;
};

// A module owns its output frame but only reads its input frame. Releasing the last handle
// therefore deletes the output once and leaves the input, which the test deletes itself.
TEST_F(ModuleBase, HandlesCountReferencesAndTheLastOneDeletesTheModuleOnce) {
  DeletionLog log;
  int outputDeletions = 0;
  int inputDeletions = 0;
  auto* input = new CountedFrame(&inputDeletions);
  auto* m = new TestModule("shared", eBi, &log);
  m->mOutput = new CountedFrame(&outputDeletions);
  m->mPublishedHeader = new FrameHeader;
  m->connect(input);
  {
    ModuleRef a(m);
    EXPECT_EQ(m->mRefCount, 1);
    {
      ModuleRef b = a;
      // Moving takes over b's reference, so the count stays at 2 and b becomes empty. Assigning c
      // to d then makes it 3, and leaving the inner scope drops c and d, which leaves only a's.
      ModuleRef c(std::move(b));
      EXPECT_EQ(m->mRefCount, 2);
      EXPECT_FALSE(b);
      ModuleRef d;
      d = c;
      EXPECT_EQ(m->mRefCount, 3);
    }
    EXPECT_EQ(m->mRefCount, 1);
    EXPECT_TRUE(log.names.empty());
  }
  EXPECT_EQ(log.names, std::vector<std::string>{"shared"});
  EXPECT_EQ(outputDeletions, 1);
  EXPECT_EQ(inputDeletions, 0);
  delete input;

  // A null handle does nothing.
  ModuleRef none;
  none.reset();
  EXPECT_EQ(none.get(), nullptr);
}

TEST_F(ModuleBase, ClearOutputFrameZeroesTheDataAndEmptiesTheBinFlags) {
  TestModule m("m");
  // Ten floats hold five amplitude and phase pairs, hence the five entries in the frequency and
  // flag vectors below.
  m.makeOutput(10, 0x800);
  DataFrame& out = *m.mOutput;
  for (int i = 0; i < 10; ++i) out.mBD[i] = 1.0f + i;
  for (int i = 0; i < 5; ++i) out.mFre[i] = 100.0f;
  out.mZeroAmpBins = true;
  out.mvPhSyncChanOffset.resize(5);
  out.mvPhRestart.resize(5);
  out.mvIsSin.resize(5);
  m.clearOutputFrame();
  EXPECT_TRUE(out.mZeroFrame);
  EXPECT_FALSE(out.mZeroAmpBins);
  ASSERT_EQ(out.mBD.size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out.mBD[i], 0.0f);
  ASSERT_EQ(out.mFre.size(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out.mFre[i], 0.0f);
  // Sizes cannot be negative, so a sum of 0 proves that all four vectors are empty. The data and
  // frequency vectors differ: they keep their length and are filled with zeros.
  EXPECT_EQ(out.mvPhSyncOffset.size() + out.mvPhSyncChanOffset.size() + out.mvPhRestart.size() +
                out.mvIsSin.size(),
            0);
}

TEST_F(ModuleBase, ClassTagsAreAnsweredOnlyByTheirClasses) {
  // The null tag stands for a request that matches no class and must also be answered with null.
  const ClassTag tags[] = {Module_Mixer::classTag(), ThreadConnect::classTag(), nullptr};
  VoidModule plain(nullptr, 0, 0, 0);
  for (ClassTag tag : tags) EXPECT_EQ(plain.castTo(tag), nullptr);
  ThreadConnect connector(nullptr, 0, 0);
  EXPECT_EQ(connector.castTo(ThreadConnect::classTag()), &connector);
  EXPECT_EQ(connector.castTo(Module_Mixer::classTag()), nullptr);
  EXPECT_NE(Module_Mixer::classTag(), ThreadConnect::classTag());
}

TEST_F(ModuleBase, VoidModulePassesFramesThroughAndEndsWithTheLastOne) {
  TestModule source("source", eMale);
  source.makeOutput(6, 0x200, true);
  DataFrame& in = *source.mOutput;
  in.fhead.sampleRate = 16000.0;
  VoidModule pass(nullptr, 0, 0, 0);
  TestModule next("next");
  // The order matters: the pass-through's output takes its frame type, sample rate and extension
  // from the input it is connected to, so the next module can be attached to that output only
  // afterwards.
  pass.connect(&in);
  next.connect(pass.mOutput);

  EXPECT_NE(pass.mOutput, &in);
  EXPECT_EQ(pass.mOutput->mWriter, &pass);
  EXPECT_EQ(pass.mOutput->fhead.sampleRate, 16000.0);
  EXPECT_TRUE(pass.mOutput->fhead.hasExt);
  EXPECT_EQ(in.mReaders, std::vector<Module*>{&pass});
  EXPECT_EQ(pass.mOutput->mReaders, std::vector<Module*>{&next});

  for (int frame = 0; frame < 3; ++frame) {
    // Every frame gets its own values, so a stale copy would be noticed: the last float is 5, then
    // 15, then 25.
    for (int i = 0; i < 6; ++i) in.mBD[i] = float(frame * 10 + i);
    in.fhead.inSegEndTime = frame;
    in.fhead.eof = frame == 2;
    // The flag alternates between true and false without changing the result. Only the end mark,
    // set on frame 2, turns the return value from 0 to -1, and that last frame is still copied.
    const int result = pass.run(frame % 2 == 0);
    EXPECT_EQ(result, frame == 2 ? -1 : 0) << frame;
    EXPECT_EQ(pass.mOutput->mBD[5], float(frame * 10 + 5)) << frame;
    EXPECT_EQ(pass.mOutput->fhead.inSegEndTime, frame) << frame;
    // The copy leaves the output frame's links as they were.
    EXPECT_EQ(pass.mOutput->mWriter, &pass);
    EXPECT_EQ(pass.mOutput->mReaders, std::vector<Module*>{&next});
  }
  // This module prints its own text in place of the base's connection lines, although it is
  // connected.
  pass.printInfo();
  EXPECT_EQ(capture_.take(), "name: shortcut");

  // Analysis frames pass through as analysis frames.
  DataFrameAna ana(6, 0x400);
  ana.mvMaxPos.resize(2);
  VoidModule anaPass(nullptr, 0, 0, 0);
  anaPass.connect(&ana);
  // Tag 1 marks an analysis frame, which is what makes the downcast below valid. The two positions
  // arriving there show that run copies the analysis part too.
  EXPECT_EQ(anaPass.mOutput->mFrameTag, 1);
  anaPass.run(true);
  EXPECT_EQ(static_cast<DataFrameAna*>(anaPass.mOutput)->mvMaxPos.size(), 2);

  VoidModule unconnected(nullptr, 0, 0, 0);
  EXPECT_THROW(unconnected.run(true), InternalError);
}

}  // namespace
