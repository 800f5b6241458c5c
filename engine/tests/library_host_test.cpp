// A host of libtrvk_float: it sees only what the library exports.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/core/library_init.h"
#include "engine/core/trv_error.h"
#include "engine/public/trv_frame.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "tests/support/sound_writer.h"

namespace {

using namespace trv_2_99_115;

TEST(LibraryHost, InitialisesTheLibrary) {
  EXPECT_TRUE(initLibrary(false));
  EXPECT_TRUE(initLibrary(true));
}

TEST(LibraryHost, CatchesTheEnginesErrorsByTheirExportedClasses) {
  try {
    throw ParameterError("TRVmain::", "bad", -1);
  } catch (const TRVError& e) {
    EXPECT_EQ(typeid(e), typeid(ParameterError));
    EXPECT_EQ(e.getType(), eParameter);
    EXPECT_STREQ(e.what(), "bad");
  }
  try {
    throw KernelExit(-42, "fatal");
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.getCode(), -42);
  }
  try {
    throw InternalError("x", -1);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "internal error: x");
  }
  const OutOfMemory source("new_x");
  TRVError* copy = source.clone();
  EXPECT_EQ(typeid(*copy), typeid(TRVError));
  EXPECT_EQ(copy->getType(), eOutOfMemory);
  delete copy;
}

// A 16-bit mono WAV file of a 440 Hz tone.
void writeTone(const std::string& path, int rate, int frames) {
  std::vector<double> samples(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    samples[static_cast<std::size_t>(i)] =
        8000.0 / 32767.0 * std::sin(2 * 3.141592653589793 * 440 * i / rate);
  }
  sound_writer::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, samples);
}

// A host that retries set-ups the engine refuses part-way through building its graph: every
// module and frame built before the refusal is released each time. Under the asan preset the
// leak checker sees every allocation; here the heap in use must not grow with the retries.
TEST(LibraryHost, RetriedFailingSetUpsLeakNothing) {
  char folder[] = "/tmp/trv-host-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  writeTone(dir + "/a.wav", 44100, 8192);
  writeTone(dir + "/b.wav", 22050, 8192);
  struct SetUp {
    std::vector<std::string> words;
    const char* refusal;  // a part of the error text
  };
  const std::vector<SetUp> setUps = {
      // The memory frame input is built, then its window set-up refuses the size.
      {{"trv", "-memana", "-M1"}, "window size"},
      // Both input chains are built, then their sample rates are found to differ.
      {{"trv", "-S" + dir + "/a.wav", "-s" + dir + "/b.wav", "-A", "-a", "-Z", "--"},
       "different sample rates"},
      // The whole chain up to the output is built, then no writer takes the data kind.
      {{"trv", "-S" + dir + "/a.wav", "-A", "-ON", dir + "/o.sdif"}, "-ON"},
  };
  auto tryAll = [&setUps] {
    for (const SetUp& s : setUps) {
      std::vector<const char*> argv;
      for (const std::string& w : s.words) argv.push_back(w.c_str());
      P_handle* handle = nullptr;
      EXPECT_TRUE(trvinit(static_cast<int>(argv.size()), argv.data(), &handle, 256, 0, nullptr));
      EXPECT_EQ(handle, nullptr);
      char text[512];
      ASSERT_TRUE(getErrorMessage(text, sizeof text));
      EXPECT_NE(std::string(text).find(s.refusal), std::string::npos) << text;
    }
  };
  tryAll();  // message tables and caches are made once
  const std::size_t before = mallinfo2().uordblks;
  for (int i = 0; i < 40; ++i) tryAll();
  const std::size_t after = mallinfo2().uordblks;
  // One lost module per set-up would be 40 x 3 x some kilobytes.
  EXPECT_LT(after, before + 16384) << before << " -> " << after;
  for (const char* name : {"a.wav", "b.wav", "o.sdif"}) std::remove((dir + "/" + name).c_str());
  rmdir(folder);
}

// Calls of the C++ headers at their edges: a frame size beyond any frame and a null word of an
// engine command line are refused with the errors the headers name; a frame call on a handle
// released already is refused unread.
TEST(LibraryHost, EdgesOfTheCppCallsAreRefused) {
  DataFrame* frame = createDataFrame();
  try {
    allocateFrameContent(frame, INT_MAX);
    ADD_FAILURE() << "a frame of INT_MAX elements was allocated";
  } catch (const TRVError& e) {
    EXPECT_EQ(e.getType(), eUnspecified);
    EXPECT_NE(std::string(e.what()).find("2147483647 data elements requested"), std::string::npos)
        << e.what();
  }
  allocateFrameContent(frame, 1026);  // the frame is still usable
  destroyDataFrame(frame);

  const char* words[] = {"trv", "-Imem", nullptr, "-R44100", "--"};
  P_handle* engine = reinterpret_cast<P_handle*>(1);
  int latency = 7;
  EXPECT_TRUE(trvinit(5, words, &engine, 256, 0, &latency));
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(latency, 0);
  char text[256] = {};
  getErrorMessage(text, sizeof text);
  EXPECT_NE(std::string(text).find("trvinit: word 2 of the command line (argv[2]) is null"),
            std::string::npos)
      << text;

  AnaSyntCommonParams common{};
  common.windowType = 2;
  common.windowSize = 1024;
  common.inputRate = 44100;
  common.channels = 1;
  common.transpositionMode = 3;
  TRV_handleS* synthesis = initSynthesis(common, nullptr, nullptr, 0.0);
  ASSERT_NE(synthesis, nullptr);
  deinit(synthesis);
  const DataFrame* none[1] = {nullptr};
  EXPECT_EQ(processSpectralInput(synthesis, none, 1), -1);
  getErrorMessage(text, sizeof text);
  EXPECT_NE(std::string(text).find("the handle is not a live streaming handle"), std::string::npos)
      << text;
  const float block[8] = {};
  EXPECT_EQ(process(synthesis, block, 8), -1);
  getErrorMessage(text, sizeof text);
  EXPECT_NE(std::string(text).find("process: the handle is not a live streaming handle"),
            std::string::npos)
      << text;
}

// The C++ set-ups refuse rates and oversampling outside the engine's ranges with TRVError in their
// own terms, before any engine starts.
TEST(LibraryHost, CppSetUpsRefuseArgumentsByName) {
  struct Row {
    const char* text;
    TRV_handleS* (*make)();
  };
  const Row rows[] = {
      {"initTransdetect: sample rate 50 is outside 100 to 1536000 Hz",
       [] {
         return initTransdetect(1, 2048, 0, 50, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, 8000.0, 10, 5, 1,
                                0.05);
       }},
      {"initF0Estimate: oversampling nan is not a finite number",
       [] {
         return initF0Estimate(1, 2048, 1, 44100, std::nan(""), 2, 80.0, 800.0, 4000.0, 50.0, 0.26,
                               0.14, 40.0);
       }},
      // An f0 range upside down used to give null and the engine's text, "*** ERROR: ...".
      {"initF0Estimate: f0Max 80 Hz does not lie above f0Min 800 Hz",
       [] {
         return initF0Estimate(1, 2048, 1, 44100, 4.0, 2, 800.0, 80.0, 4000.0, 50.0, 0.26, 0.14,
                               40.0);
       }},
      {"initPitchPerc: oversampling 65 is outside 2 to 64",
       [] {
         return initPitchPerc(1, 2048, 1, 44100, 65.0, 1.4, 2.5, 0.1, 0.2, 0.0, 8000.0, 10, 5, 1,
                              80.0, 800.0, 0.1, 0.5, 0.0, 0.05);
       }},
      {"initResample: output rate 2000000 is outside 100 to 1536000 Hz",
       [] { return initResample(1, 256, 44100, 2000000, 50); }},
  };
  for (const Row& row : rows) {
    try {
      TRV_handleS* h = row.make();
      ADD_FAILURE() << "not refused: " << row.text;
      deinit(h);
    } catch (const TRVError& e) {
      EXPECT_NE(std::string(e.what()).find(row.text), std::string::npos) << e.what();
    }
  }
}

}  // namespace
