// The thread connector on one thread: its set-up, its connection, the exchange of its two
// frames (what is exchanged, copied and kept) and its answers when it is no live junction.
#include "engine/graph/thread_connect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/patch.h"
#include "engine/graph/tests/graph_test_support.h"

namespace {

using namespace trv_2_99_115;
using graph_test::PrintCapture;
using graph_test::TestModule;

class ThreadConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_test::loadTestMessages();
    capture_.take();  // what loading printed
  }
  PrintCapture capture_;
};

// upstream -> connector -> downstream, held by a patch.
struct Junction {
  explicit Junction(std::int32_t size = 8) {
    upstream = new TestModule("upstream", eMale);
    upstream->makeOutput(size, 0x200, true);
    upstream->mOutput->fhead.sampleRate = 32000.0;
    patch.reset(new_patch(upstream));
    connector = new_thread_connect(nullptr, 3, 0);
    patch->push(connector);
    downstream = new TestModule("downstream");
    patch->push(downstream);
  }
  std::unique_ptr<Patch> patch;
  TestModule* upstream;
  ThreadConnect* connector;
  TestModule* downstream;
};

TEST_F(ThreadConnectTest, ConstructionAndConnectionMakeAClonedOutputFrame) {
  Junction j;
  ThreadConnect& c = *j.connector;
  EXPECT_STREQ(c.mName, "thread connector module");
  EXPECT_EQ(c.mKind, 2048);
  EXPECT_EQ(c.mSex, eBi);
  EXPECT_EQ(c.mFormat, 4096);
  EXPECT_EQ(c.mChannel, 3);
  EXPECT_EQ(c.mTrack, 0);
  EXPECT_FALSE(c.isThreaded());
  EXPECT_EQ(c.mutex(), nullptr);
  EXPECT_EQ(c.mReaderCount + c.mWriterCount, 0);

  DataFrame* in = j.upstream->mOutput;
  ASSERT_NE(c.mOutput, nullptr);
  EXPECT_NE(c.mOutput, in);
  EXPECT_EQ(c.mInput, in);
  EXPECT_EQ(c.mOutput->mWriter, &c);
  EXPECT_EQ(c.mOutput->mFrameTag, in->mFrameTag);
  EXPECT_EQ(c.mOutput->mBD.size(), 8);
  EXPECT_EQ(c.mOutput->fhead.sampleRate, 32000.0);
  EXPECT_EQ(in->mReaders, std::vector<Module*>{&c});
  EXPECT_EQ(c.mOutput->mReaders, std::vector<Module*>{j.downstream});
  EXPECT_EQ(j.downstream->mInput, c.mOutput);

  c.printInfo();
  EXPECT_EQ(capture_.take(), "\n<thread connector>\n");

  // An analysis frame is cloned as an analysis frame.
  DataFrameAna ana(8, 0x400);
  ThreadConnect anaConnector(nullptr, 0, 0);
  anaConnector.connect(&ana);
  EXPECT_EQ(anaConnector.mOutput->mFrameTag, 1);
  EXPECT_NE(dynamic_cast<DataFrameAna*>(anaConnector.mOutput), nullptr);
}

TEST_F(ThreadConnectTest, HandOffExchangesTheFramesAndCopiesOnlyTheTimeBookkeeping) {
  Junction j;
  ThreadConnect& c = *j.connector;
  DataFrame* produced = j.upstream->mOutput;
  DataFrame* spare = c.mOutput;
  auto* published = new FrameHeader;
  c.mPublishedHeader = published;

  produced->mBD[0] = 42.0f;
  produced->fhead.inSegEndTime = 2.0;
  produced->fhead.vSegEndTime = 2.5;
  produced->fhead.origTimes.resize(2);
  produced->fhead.origTimes[1] = 1.75;
  spare->mBD[0] = -1.0f;
  spare->fhead.inSegEndTime = -3.0;
  spare->fhead.eof = true;  // the returned frame takes the eof of the frame handed on
  const float* producedData = produced->mBD.data();

  EXPECT_EQ(c.run(true), 0);
  // Exchanged: the frames, with their readers and writers.
  EXPECT_EQ(c.mOutput, produced);
  EXPECT_EQ(c.mInput, spare);
  EXPECT_EQ(j.downstream->mInput, produced);
  EXPECT_EQ(j.upstream->mOutput, spare);
  EXPECT_EQ(produced->mWriter, &c);
  EXPECT_EQ(produced->mReaders, std::vector<Module*>{j.downstream});
  EXPECT_EQ(spare->mWriter, j.upstream);
  EXPECT_EQ(spare->mReaders, std::vector<Module*>{&c});
  // The downstream side reads the very frame the upstream module wrote; nothing was copied.
  EXPECT_EQ(produced->mBD.data(), producedData);
  EXPECT_EQ(produced->mBD[0], 42.0f);
  // Copied into the frame that goes back: the origin times and the virtual end time; the eof
  // flag of the frame handed on. Kept: everything else.
  ASSERT_EQ(spare->fhead.origTimes.size(), 2);
  EXPECT_NE(spare->fhead.origTimes.data(), produced->fhead.origTimes.data());
  EXPECT_EQ(spare->fhead.origTimes[1], 1.75);
  EXPECT_EQ(spare->fhead.vSegEndTime, 2.5);
  EXPECT_FALSE(spare->fhead.eof);
  EXPECT_EQ(spare->fhead.inSegEndTime, -3.0);
  EXPECT_EQ(spare->mBD[0], -1.0f);
  // The published header follows the frame handed on.
  EXPECT_EQ(published->inSegEndTime, 2.0);
  EXPECT_EQ(published->origTimes.size(), 2);

  // An end-of-data frame empties the published origin times instead, and both sides end.
  spare->fhead.eof = true;
  spare->fhead.inSegEndTime = 9.0;
  EXPECT_EQ(c.run(true), -1);
  EXPECT_EQ(c.mOutput, spare);
  EXPECT_TRUE(produced->fhead.eof);
  EXPECT_EQ(published->origTimes.size(), 0);
  EXPECT_EQ(published->inSegEndTime, 2.0);
  EXPECT_EQ(c.run(false), -1);
  // Both frames at end of data: no further exchange.
  EXPECT_EQ(c.run(true), -1);
  EXPECT_EQ(c.mOutput, spare);
}

TEST_F(ThreadConnectTest, ReaderSideOfAnUnlinkedConnectorOnlyReportsItsFrame) {
  Junction j;
  ThreadConnect& c = *j.connector;
  DataFrame* out = c.mOutput;
  DataFrame* in = c.mInput;
  in->fhead.eof = true;
  EXPECT_EQ(c.run(false), 0);
  out->fhead.eof = true;
  EXPECT_EQ(c.run(false), -1);
  EXPECT_EQ(c.mOutput, out);
  EXPECT_EQ(c.mInput, in);
  EXPECT_EQ(j.downstream->mInput, out);
}

TEST_F(ThreadConnectTest, DownstreamModulesAreRepointedOnTheInputThatHeldTheFrame) {
  Junction j;
  ThreadConnect& c = *j.connector;
  DataFrame* spare = c.mOutput;
  // A module working in place on the connector's output, and a mixer reading it as its second
  // input.
  TestModule inPlace("in place");
  inPlace.connect(spare);
  inPlace.mOutput = spare;
  DataFrame other(8, 0, false);
  TestModule mixer("mixer", eMixer);
  mixer.mInput = &other;
  mixer.mInput2 = spare;
  spare->mReaders.push_back(&mixer);

  DataFrame* produced = j.upstream->mOutput;
  c.run(true);
  EXPECT_EQ(inPlace.mInput, produced);
  EXPECT_EQ(inPlace.mOutput, produced);
  EXPECT_EQ(mixer.mInput, &other);
  EXPECT_EQ(mixer.mInput2, produced);
  inPlace.mOutput = nullptr;  // the connector owns that frame
}

TEST_F(ThreadConnectTest, FramesOfDifferentKindsAreRefused) {
  Junction j;
  ThreadConnect& c = *j.connector;
  c.mOutput->mFrameTag = 1;
  for (bool last : {false, true}) {
    try {
      c.run(last);
      ADD_FAILURE() << "no error";
    } catch (const InternalError& e) {
      EXPECT_EQ(e.getType(), eInternal);
      EXPECT_EQ(e.getCode(), -1);
      EXPECT_STREQ(e.what(),
                   "internal error: a thread connection cannot pass frames of kind 0 on as "
                   "frames of kind 1\n");
    }
  }
  // Also on a live junction, whose mutex is left free.
  c.startThreading();
  EXPECT_THROW(c.run(true), InternalError);
  EXPECT_EQ(pthread_mutex_trylock(c.mutex()), 0);
  pthread_mutex_unlock(c.mutex());
  c.mOutput->mFrameTag = 0;
}

TEST_F(ThreadConnectTest, SetUpAndStopChangeTheJunctionState) {
  Junction j;
  ThreadConnect& c = *j.connector;
  // Without a live junction a stop marks the output frame at once.
  c.stopThreading(true);
  EXPECT_TRUE(c.mOutput->fhead.eof);
  c.mOutput->fhead.eof = false;

  c.mReaderCount = 5;
  c.startThreading();
  EXPECT_TRUE(c.isThreaded());
  EXPECT_NE(c.mutex(), nullptr);
  EXPECT_EQ(c.mReaderCount + c.mWriterCount, 0);
  c.mWriterCount = 2;
  c.stopThreading(false);
  EXPECT_FALSE(c.isThreaded());
  EXPECT_EQ(c.mReaderCount + c.mWriterCount, 0);
  EXPECT_FALSE(c.mOutput->fhead.eof);
  // A stop of the upstream side marks the downstream frame when the downstream side calls.
  c.stopThreading(true);
  EXPECT_FALSE(c.mOutput->fhead.eof);
  EXPECT_EQ(c.run(false), -1);
  EXPECT_TRUE(c.mOutput->fhead.eof);
  EXPECT_NE(c.mutex(), nullptr);  // destroyed with the connector
}

}  // namespace
