// The engine entry in library mode (the command-line mode ends the process; the trv program's
// tests run it), and the pre-scan of the arguments.
#include "engine/driver/trv_main.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/fake_module_factories.h"
#include "engine/driver/tests/print_capture.h"
#include "kelvo/kelvo_error.h"

namespace {

using namespace trv_2_99_115;

struct Words {
  explicit Words(std::vector<std::string> words) : storage(std::move(words)) {
    storage.insert(storage.begin(), "trv");
    for (const std::string& s : storage) pointers.push_back(s.c_str());
  }
  int argc() const { return static_cast<int>(pointers.size()); }
  const char* const* argv() const { return pointers.data(); }
  std::vector<std::string> storage;
  std::vector<const char*> pointers;
};

// The engine's message files; the first load of the process counts, so every test that enters
// the engine loads them first (the engine's own lookup starts from the test program's folder).
void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

TEST(Prescan, CountsTheWordsThatNeedNoProcessing) {
  struct Case {
    std::vector<std::string> words;
    int help, pipe, threads, verbosity;
    bool coversAll;
  };
  const std::vector<Case> cases = {
      {{}, 0, 0, 0, 0, true},
      {{"-h"}, 1, 0, 0, 0, true},
      {{"-help"}, 1, 0, 0, 0, true},
      {{"-hAhtml", "-v"}, 1, 0, 0, 1, true},
      {{"-vvv"}, 0, 0, 0, 0, false},
      {{"-vv"}, 0, 0, 0, 1, true},
      {{"-mt", "4"}, 0, 0, 2, 0, true},
      {{"-mt", "x"}, 0, 0, 1, 0, false},
      {{"-mt"}, 0, 0, 1, 0, true},
      {{"-mt", ""}, 0, 0, 2, 0, true},  // an empty word counts as digits only
      {{"-mt", "4", "-v"}, 0, 0, 2, 1, true},
      {{"-nmt", "-xp_pipe"}, 0, 1, 1, 0, true},
      {{"-xp_pipe_more"}, 0, 1, 0, 0, true},
      {{"-v", "-S", "in.wav", "out.wav"}, 0, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    Words w(c.words);
    const PrescanCounts n = prescanArguments(w.argc(), w.argv());
    SCOPED_TRACE(c.words.empty() ? "no word" : c.words[0]);
    EXPECT_EQ(n.help, c.help);
    EXPECT_EQ(n.pipe, c.pipe);
    EXPECT_EQ(n.threads, c.threads);
    EXPECT_EQ(n.verbosity, c.verbosity);
    EXPECT_EQ(w.argc() - 1 == n.total(), c.coversAll);
  }
}

TEST(TrvMainLibraryMode, HelpAndVersionReturnNoHandle) {
  initLibrary(false);
  loadMessages();
  for (const char* word : {"-h", "-v"}) {
    Words w({word});
    EXPECT_EQ(TRVmain(w.argc(), w.argv(), false, nullptr, 0, nullptr), nullptr) << word;
  }
}

TEST(TrvMainLibraryMode, ErrorsLeaveAsTheirOwnClassAndTheHandleIsReleased) {
  initLibrary(false);
  loadMessages();
  {
    Words w({"-quiet", "-bogus"});
    EXPECT_THROW(TRVmain(w.argc(), w.argv(), false, nullptr, 0, nullptr), ParameterError);
  }
  {
    // Read and checked, then the graph needs a module this build may lack: the error names it
    // or, with every module built, the input file that does not exist.
    Words w({"-quiet", "-S", "/nonexistent/in.wav", "-A", "/nonexistent/out.wav"});
    try {
      TRVmain(w.argc(), w.argv(), false, nullptr, 0, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const TRVError& e) {
      EXPECT_NE(std::string(e.what()).find("in"), std::string::npos) << e.what();
    }
  }
}

// The run modes on modules that end their data at once. The process's callbacks are the library
// set, so the exit callback returns and the command-line end can be watched.
TEST(TrvMainRunModes, AutonomousFileRunsToTheEndMemoryAndLibraryRunsReturnTheHandle) {
  initLibrary(false);
  loadMessages();
  quietOff();  // an earlier test's -quiet stays for the process
  const ModuleFactories factories = trv_test::fakeFactories();
  {
    // File to file in autonomous mode: part 0 runs to the end, the graph is released (the
    // output module goes), the CPU time is printed and no handle is returned.
    trv_test::PrintCapture print;
    trv_test::calls.clear();
    Words w({"-S", "in.wav", "out.wav"});
    EXPECT_EQ(runEngineCommandLine(w.argc(), w.argv(), true, factories), nullptr);
    EXPECT_EQ(trv_test::calls, (std::vector<std::string>{"canalNumNum@0", "ocanalSon@0"}));
    const std::string total = getMessage("trv:totaltime");
    const std::string printed = print.take();
    EXPECT_NE(printed.find(total.substr(0, total.find('%'))), std::string::npos) << printed;
  }
  {
    // A memory output: the handle comes back although the mode is autonomous.
    Words w({"-S", "in.wav", "-quiet", "--"});
    P_handle* h = runEngineCommandLine(w.argc(), w.argv(), true, factories);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->memOutput);
    EXPECT_EQ(h->parts.size(), 1u);
    h->releasePatches();
    delete h;
  }
  {
    // Library mode: the handle comes back with its graph and parts, not run.
    Words w({"-S", "in.wav", "-mt", "2", "-A", "-quiet", "out.data"});
    P_handle* h = runEngineCommandLine(w.argc(), w.argv(), false, factories);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->patches.size(), 1u);
    EXPECT_EQ(h->parts.size(), 2u);  // cut after the FFT pre-processing
    h->releasePatches();
    delete h;
  }
}

TEST(TrvMainLibraryMode, OtherExceptionsLeaveAsAPlainTrvErrorNamingTheirKind) {
  initLibrary(false);
  loadMessages();
  struct Case {
    ModuleFactories::SoundInput input;
    const char* location;
  };
  const Case cases[] = {
      {[](P_handle*, InputSettings*, int, int) -> Module* { throw kelvo::error("bad size"); },
       "internal error: a vector or matrix operation met sizes that do not agree"},
      {[](P_handle*, InputSettings*, int, int) -> Module* { throw std::runtime_error("io"); },
       "internal error: io"},
      {[](P_handle*, InputSettings*, int, int) -> Module* { throw 7; },
       "internal error: an unknown failure"},
  };
  for (const Case& c : cases) {
    ModuleFactories factories = trv_test::fakeFactories();
    factories.canalNumNum.make = c.input;
    Words w({"-quiet", "-S", "in.wav", "out.wav"});
    try {
      runEngineCommandLine(w.argc(), w.argv(), false, factories);
      ADD_FAILURE() << "no error";
    } catch (const TRVError& e) {
      EXPECT_EQ(e.getType(), eUnspecified);
      EXPECT_NE(std::string(e.what()).find(c.location), std::string::npos) << e.what();
    }
  }
}

}  // namespace
