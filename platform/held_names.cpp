#include "platform/held_names.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform {

namespace {

constexpr int kSlots = 64;
constexpr std::size_t kLongestName = 1024;

// A slot's state: free, being filled or emptied by its owner, or holding a file or a folder
// name that the handler may remove.
enum : int { kFree, kBusy, kFile, kFolder };

struct Slot {
  std::atomic<int> state{kFree};
  char name[kLongestName + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the slots are read in signal handlers");

Slot slots[kSlots];

}  // namespace

HeldName::HeldName(const std::string& path, bool folder) {
  if (path.empty() || path.size() > kLongestName) return;
  for (int i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (!slots[i].state.compare_exchange_strong(free, kBusy)) continue;
    std::memcpy(slots[i].name, path.c_str(), path.size() + 1);
    slots[i].state.store(folder ? kFolder : kFile);
    slot_ = i;
    return;
  }
}

HeldName::~HeldName() {
  if (slot_ >= 0) slots[slot_].state.store(kFree);
}

void removeHeldNames() noexcept {
  for (const int kind : {kFile, kFolder}) {
    for (Slot& slot : slots) {
      if (slot.state.load() != kind) continue;
      if (kind == kFile) {
        unlink(slot.name);
      } else {
        rmdir(slot.name);
      }
    }
  }
}

namespace {

// The commits in progress; -1 once an end at once has begun (no commit starts after it).
std::atomic<int> commits{0};
// How an end at once that waits for the commits ends the process: an exit status, or minus the
// signal it raises; 0 while none waits.
std::atomic<int> waitingEnd{0};
// Set once the run's outputs are in place.
std::atomic<bool> settled{false};
static_assert(std::atomic<int>::is_always_lock_free, "the commit gate is used in signal handlers");

// Ends the process when no commit is in progress; returns while one is (or once another end
// has begun).
void endUnlessCommitting(int end) noexcept {
  int none = 0;
  if (!commits.compare_exchange_strong(none, -1)) return;
  removeHeldNames();
  if (end < 0) {
    // The signal again, at its default action and let through on this thread.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(-end, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, -end);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(-end);
    end = 128 - end;
  }
  _exit(end);
}

}  // namespace

HeldCommit::HeldCommit() {
  int count = commits.load();
  while (true) {
    if (count < 0) {
      // The process is ending on another thread: nothing more may be put in place.
      for (;;) pause();
    }
    if (commits.compare_exchange_weak(count, count + 1)) return;
  }
}

HeldCommit::~HeldCommit() {
  if (commits.fetch_sub(1) == 1) {
    const int status = waitingEnd.load();
    if (status != 0) endUnlessCommitting(status);
  }
}

void settleOutcome() noexcept {
  settled.store(true);
}

bool outcomeSettled() noexcept {
  return settled.load();
}

void endAtOnce(int status) noexcept {
  // A signal whose default action ends the process still does (endBySignal).
  if (status > 0 && settled.load()) return;
  // Noted first: a commit that leaves after the count is looked at below sees it and ends the
  // process itself. One that left before may have missed it; the count is then 0 and the end
  // happens here.
  int none = 0;
  waitingEnd.compare_exchange_strong(none, status);
  while (commits.load() == 0) endUnlessCommitting(waitingEnd.load());
}

void endBySignal(int signal) noexcept {
  endAtOnce(-signal);
}

}  // namespace platform
