// Threaded behaviours of the driver; run under ThreadSanitizer too, each with a watchdog.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/core/fpu_state_guard.h"
#include "engine/core/library_init.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/once_unless_failed.h"
#include "engine/core/output_callbacks.h"
#include "engine/core/output_sinks.h"
#include "engine/core/progress_context.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/fresh_process.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/driver/tests/watchdog.h"
#include "platform/fp_control.h"

namespace {

using namespace trv_2_99_115;
using namespace std::chrono_literals;
using trv_test::runWithWatchdog;

// One link of a chain of worker threads in the way thread parts hand errors to part 0: each
// stores the clone of its own error, or takes over the error of the next link after joining it.
struct Link {
  // Written by the link's own thread alone; the link before it reads or moves it only after
  // joining that thread. It stays null when neither this link nor any after it failed.
  std::unique_ptr<TRVError> error;
  // Started and joined by the link before. Link 0 runs on the caller's thread, so its entry stays
  // without a thread.
  std::thread thread;
};

// Starts the next link, runs its own step, then joins, so the errors travel back towards link 0 as
// the calls unwind. With four links and failing = 2, link 3 ends without an error, link 2 keeps
// its own clone, link 1 moves that one over and link 0 takes it from link 1. The vector must not
// be resized meanwhile, as every link's thread holds a reference to it.
void runLink(std::vector<Link>& chain, std::size_t index, std::size_t failing) {
  if (index + 1 < chain.size()) {
    chain[index + 1].thread = std::thread(runLink, std::ref(chain), index + 1, failing);
  }
  try {
    if (index == failing) throw ParameterError("TRVmain::", "bad option", -1);
  } catch (const TRVError& e) {
    // The caught object ends with its handler, so a clone on the heap is what outlives this
    // thread.
    chain[index].error.reset(e.clone());
  }
  if (index + 1 < chain.size()) {
    // The join orders the next link's write to its error before the read below; without it the two
    // would race.
    chain[index + 1].thread.join();
    if (!chain[index].error) chain[index].error = std::move(chain[index + 1].error);
  }
}

TEST(ErrorHandOver, ACloneCrossesThreadsKeepingItsKind) {
  runWithWatchdog(30s, [] {
    // Failing at 0 the error crosses no thread, at 3 it crosses three.
    for (std::size_t failing = 0; failing < 4; ++failing) {
      std::vector<Link> chain(4);
      runLink(chain, 0, failing);
      ASSERT_TRUE(chain[0].error) << failing;
      try {
        // Copying through the base type slices the object: what is thrown is a plain TRVError,
        // while the type, code and text it carries must still be those of the ParameterError.
        throw TRVError(*chain[0].error);
      } catch (const TRVError& e) {
        EXPECT_EQ(typeid(e), typeid(TRVError));
        EXPECT_EQ(e.getType(), eParameter);
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_STREQ(e.what(), "bad option");
      }
    }
  });
}

TEST(FpuStateGuardThreads, ThreadsStartedInsideInheritTheGuardedState) {
  // Both control words belong to the thread, so they are put back at the end for the tests that
  // run after this one.
  const std::uint32_t word = platform::readX87ControlWord();
  const std::uint32_t mxcsr = platform::readMxcsr();
  platform::writeX87ControlWord(0x037F);
  platform::writeMxcsr(0x1F80);
  std::uint32_t threadWord = 0;
  std::uint32_t threadMxcsr = 0;
  runWithWatchdog(30s, [&] {
    FpuStateGuard guard("test");
    std::thread worker([&] {
      threadWord = platform::readX87ControlWord();
      threadMxcsr = platform::readMxcsr();
    });
    // Joined while the guard still lives; the join also makes the two captured words readable
    // afterwards.
    worker.join();
  });
  // The precision field has gone from extended (0x037F) to double (0x027F).
  EXPECT_EQ(threadWord, 0x027Fu);
  // The low six bits are sticky exception flags that any arithmetic may set, so they are masked
  // out. The rest is 0x1F80 plus the flush-to-zero bit 0x8000.
  EXPECT_EQ(threadMxcsr & ~0x3Fu, 0x9F80u);
  platform::writeX87ControlWord(word);
  platform::writeMxcsr(mxcsr);
}

TEST(HandleProgressThreads, TheHostReadsWhileWorkersReport) {
  runWithWatchdog(30s, [] {
    HandleProgress progress;
    std::atomic<bool> stop{false};
    std::thread host([&] {
      while (!stop.load()) {
        const double p = progress.position();
        EXPECT_TRUE(p >= 0.0 && p <= 1.0);
        const std::string text = progress.statusMessage();
        EXPECT_TRUE(text.empty() || text.rfind("Tarvel ", 0) == 0) << text;
      }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
      workers.emplace_back([&progress] {
        for (int i = 0; i <= 1000; ++i) {
          libProgressSet(&progress, 0, 1000, i, nullptr);
          if (i % 100 == 0) libProgressStart(&progress, "Processing...");
        }
      });
    }
    for (auto& t : workers) t.join();
    // Set only after the workers are joined, so that the host thread keeps reading for as long as
    // they report.
    stop = true;
    host.join();
    // Each worker's last report is 1000 of 1000, so whichever worker stores last leaves the
    // position at 1.
    EXPECT_EQ(progress.position(), 1.0);
    EXPECT_TRUE(progress.positionChanged());
  });
}

TEST(PrintMessageLocked, LinesFromManyThreadsStayWhole) {
  trv_test::PrintCapture capture;
  runWithWatchdog(30s, [] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < 200; ++i) printMessageLocked("thread %d line %d\n", t, i);
      });
    }
    for (auto& t : threads) t.join();
  });
  const std::string text = capture.take();
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    // A line broken into by another thread's output would leave some line without this beginning,
    // or change the count of 4 x 200 lines.
    EXPECT_EQ(text.compare(start, 7, "thread "), 0) << text.substr(start, end - start);
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 800u);
}

TEST(ErrorFileThreads, SwitchingTheFileWhileOthersPrint) {
  trv_test::TempDirectory dir;
  const std::string first = dir.path() + "/first";
  const std::string second = dir.path() + "/second";
  runWithWatchdog(60s, [&] {
    std::atomic<bool> stop{false};
    std::vector<std::thread> printers;
    for (int t = 0; t < 3; ++t) {
      printers.emplace_back([&stop, t] {
        for (int i = 0; !stop.load(); ++i) {
          printToErrorFile(i % 16 == 0, "p%d %d\n", t, i);
        }
      });
    }
    for (int i = 0; i < 200; ++i) changeErrorFile(i % 2 == 0 ? first.c_str() : second.c_str());
    stop = true;
    for (auto& t : printers) t.join();
    // Changed back only after the printers have ended, so none of their lines lands on stderr.
    changeErrorFile("stderr");
  });
  // Every line reached one of the files whole.
  for (const std::string& path : {first, second}) {
    const std::string text = trv_test::readFile(path);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      ASSERT_NE(end, std::string::npos) << path;
      EXPECT_EQ(text[start], 'p');
      start = end + 1;
    }
  }
}

TEST(OnceUnlessFailedThreads, ConcurrentCallersRunTheSetUpOnce) {
  runWithWatchdog(30s, [] {
    OnceUnlessFailed once;
    std::atomic<int> runs{0};
    std::atomic<int> afterwards{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        once.run([&] {
          // Keeps the set-up unfinished while the other threads arrive. The count is raised after
          // the sleep, so a caller let through early would read 0 and be missing from the eight.
          std::this_thread::sleep_for(10ms);
          ++runs;
        });
        // Every caller returns only once the set-up is complete.
        if (runs.load() == 1) ++afterwards;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(afterwards.load(), 8);
  });
}

TEST(LibraryInitialisationThreads, ConcurrentFirstCallsInstallOnce) {
  // The first call can happen only once in a process, so the test needs one where nothing has been
  // initialised.
  trv_test::inFreshProcess([] {
    runWithWatchdog(30s, [] {
      std::vector<std::thread> threads;
      std::atomic<int> ok{0};
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&ok, t] {
          if (initLibrary(t % 2 == 0)) ++ok;
        });
      }
      for (auto& t : threads) t.join();
      EXPECT_EQ(ok.load(), 8);
      // Callers ask for either set of callbacks and any of them may come first. Whichever won, the
      // exit and progress callbacks must come from the same set as the print callback.
      EXPECT_TRUE(outputCallbacks.print == &cliPrint || outputCallbacks.print == &libPrint);
      const bool commandLine = outputCallbacks.print == &cliPrint;
      EXPECT_EQ(outputCallbacks.exit == &cliExit, commandLine);
      EXPECT_EQ(outputCallbacks.progressSet == &cliProgressSet, commandLine);
    });
  });
}

TEST(MessageTableThreads, LookupsDuringTheFirstLoadSeeNoTableOrTheWholeTable) {
  trv_test::inFreshProcess([] {
    unsetenv("TRVADMIN");
    trv_test::TempDirectory dir;
    std::string entries;
    for (int i = 0; i < 2000; ++i) entries += "filler:k" + std::to_string(i) + " = f~\n";
    // The entry looked up stands last, behind 2000 others, so a table made visible while still
    // being filled would lack it.
    entries += "trv:terminate = Finished.~\n";
    dir.write("lib/Contents/Resources/English.lproj" + messageFilePath("TRV", "english"), entries);
    std::string directory = dir.path() + "/lib";
    runWithWatchdog(60s, [&] {
      std::atomic<bool> start{false};
      std::vector<std::thread> readers;
      for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&start] {
          while (!start.load()) std::this_thread::yield();
          for (;;) {
            // The flag is read before the lookup. In the other order the load could finish in
            // between, and a text looked up too early would be held against a loaded table.
            const bool loaded = messageTableLoaded();
            const std::string text = getMessage("trv:terminate");
            if (loaded) {
              EXPECT_EQ(text, "Finished.");
              return;
            }
            // The load may finish between the two reads, so the whole table's text is right here
            // as well; before that a lookup gives back the key itself.
            EXPECT_TRUE(text == "trv:terminate" || text == "Finished.") << text;
          }
        });
      }
      start = true;
      loadMessageFiles(directory, "english");
      // A reader returns only once it has seen the table loaded, so a load that fails leaves this
      // join to the watchdog.
      for (auto& t : readers) t.join();
    });
  });
}

}  // namespace
