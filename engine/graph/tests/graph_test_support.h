#pragma once

// Helpers of the module graph's tests: the printers' output collected, a message table with
// known texts, a watchdog for threaded tests, and small modules to build chains with.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/test_message_files.h"
#include "engine/driver/tests/watchdog.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"

namespace graph_test {

// The driver tests' capture of the print slot serves here too.
using trv_test::PrintCapture;

// Loads, once per process, a message table whose texts for the graph's keys are known to the
// tests: each text is its key's name in angle brackets, followed by its arguments.
inline void loadTestMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts({
        {"Connexion",
         "connexion:allocerror = <allocerror>~\n"
         "connexion:header = <header %g %g>~ connexion:moreparams = <more %d %g>~\n"},
        {"Module",
         "module:trace = <trace %s %s>~ module:startbranch = <startbranch>~\n"
         "module:endbranch = <endbranch>~ module:connected = <connected>~\n"
         "module:unconnected = <unconnected>~ module:name = name: %s~\n"
         "module:sex = sex: %s~ module:hetero = <hetero>~ module:bi = <bi>~\n"
         "module:male = <male>~ module:female = <female>~ module:unknown = <unknown>~\n"},
        {"Patch",
         "patch:pushtrace = <push %s>~ patch:poptrace = <pop>~ patch:nothead = <nothead>~\n"
         "patch:nomixer = <nomixer>~ patch:mix_patch_empty = <mix_patch_empty>~\n"
         "patch:outsizedifferent = <outsizedifferent>~\n"
         "patch:thread_connect_modtype = <thread connector>~\n"},
        {"General",
         "general:bad_alloc = <bad_alloc %s>~\n"
         "general:dynamiccast = <dynamiccast>~\n"},
    });
  });
}

// The text of the KernelExit that `body` throws; fails the test when it throws none.
template <class Body>
std::string fatalText(Body body) {
  try {
    body();
  } catch (const trv_2_99_115::KernelExit& exit) {
    EXPECT_EQ(exit.getCode(), -42);
    return exit.what();
  }
  ADD_FAILURE() << "no fatal error";
  return std::string();
}

// The driver tests' watchdog serves here too.
using trv_test::runWithWatchdog;

// Records the names of the modules deleted, in order.
struct DeletionLog {
  std::vector<std::string> names;
};

// A module for building chains: it writes a frame of its own (made by connect, or given), runs
// a caller-supplied step, and records its deletion.
class TestModule : public trv_2_99_115::Module {
 public:
  TestModule(const char* name, int sex = trv_2_99_115::eBi, DeletionLog* log = nullptr,
             int kind = 0, int track = 0)
      : Module(nullptr, kind, 0, track), log_(log) {
    mName = name;
    mSex = sex;
  }
  ~TestModule() override {
    if (log_ != nullptr) log_->names.push_back(mName);
  }

  // Makes an output frame of `size` floats and `code`, written by this module.
  void makeOutput(std::int32_t size, std::int32_t code = 0, bool hasExt = false) {
    delete mOutput;
    mOutput = trv_2_99_115::new_dataframe(size, code, hasExt);
    mOutput->mWriter = this;
  }

  int run(bool newInput) override { return step ? step(newInput) : 0; }

  std::function<int(bool)> step;

 private:
  DeletionLog* log_;
};

}  // namespace graph_test
