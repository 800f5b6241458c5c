#include <csignal>

#include "engine/core/abort_count.h"
#include "engine/core/output_callbacks.h"

namespace trv_2_99_115 {

std::atomic<int> abortCount{0};
std::atomic<int> abortSignal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the abort count is raised in signal handlers");

}  // namespace trv_2_99_115

namespace trv_internal {

void trv_abort(int signal) {
  using trv_2_99_115::abortCount;
  using trv_2_99_115::abortSignal;
  using trv_2_99_115::outputCallbacks;
  if (signal != SIGINT && signal != SIGTERM && signal != SIGHUP) return;
  if (abortCount.load() != 0 && outputCallbacks.exit != nullptr) outputCallbacks.exit(0);
  int none = 0;
  abortSignal.compare_exchange_strong(none, signal);
  abortCount.fetch_add(1);
}

}  // namespace trv_internal
