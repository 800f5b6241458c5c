#include "platform/held_names.h"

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

}  // namespace platform
