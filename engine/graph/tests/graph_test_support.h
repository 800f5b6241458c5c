#pragma once

// Helpers of the module graph's tests: the printers' output collected, a message table with
// known texts, a watchdog for threaded tests, and small modules to build chains with.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/driver/message_table.h"
#include "engine/driver/output_callbacks.h"
#include "engine/driver/string_format.h"
#include "engine/driver/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/driver/tests/print_capture.h"

namespace graph_test {

// The driver tests' capture of the print slot serves here too.
using trv_test::PrintCapture;

// Loads, once per process, a message table whose texts for the graph's keys are known to the
// tests: each text is its key's name in angle brackets, followed by its arguments.
inline void loadTestMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "trv-graph-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::string base =
        pattern + "/Contents/Resources/English.lproj/english.messages/trv2.99/trv";
    std::filesystem::create_directories(std::filesystem::path(base).parent_path());
    const auto write = [&base](const char* category, const char* text) {
      std::ofstream(base + category + ".english.msg", std::ios::binary) << text;
    };
    write("Connexion",
          "connexion:allocerror = <allocerror>~\n"
          "connexion:header = <header %g %g>~ connexion:moreparams = <more %d %g>~\n");
    write("Module",
          "module:trace = <trace %s %s>~ module:startbranch = <startbranch>~\n"
          "module:endbranch = <endbranch>~ module:connected = <connected>~\n"
          "module:unconnected = <unconnected>~ module:name = name: %s~\n"
          "module:sex = sex: %s~ module:hetero = <hetero>~ module:bi = <bi>~\n"
          "module:male = <male>~ module:female = <female>~ module:unknown = <unknown>~\n");
    write("Patch",
          "patch:pushtrace = <push %s>~ patch:poptrace = <pop>~ patch:nothead = <nothead>~\n"
          "patch:nomixer = <nomixer>~ patch:mix_patch_empty = <mix_patch_empty>~\n"
          "patch:outsizedifferent = <outsizedifferent>~\n"
          "patch:thread_connect_modtype = <thread connector>~\n");
    write("General",
          "general:bad_alloc = <bad_alloc %s %s>~\n"
          "general:dynamiccast = <dynamiccast %s %s>~\n");
    unsetenv("TRVADMIN");
    std::string where = pattern + "/";
    trv_2_99_115::loadMessageFiles(where, "english");
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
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

// Runs `body` on its own thread and waits at most `limit`; a body still running then ends the
// test program, so a deadlock fails instead of hanging. Exceptions of the body are rethrown.
inline void runWithWatchdog(std::chrono::seconds limit, const std::function<void()>& body) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread worker([&] {
    try {
      body();
      finished.set_value();
    } catch (...) {
      finished.set_exception(std::current_exception());
    }
  });
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: the test did not finish within %lld s\n",
                 static_cast<long long>(limit.count()));
    std::abort();
  }
  worker.join();
  done.get();
}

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
