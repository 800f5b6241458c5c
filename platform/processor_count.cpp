/*
 * Asks for the processors online, then those configured, and keeps the answer within 1 to
 * 0x7fffffff.
 */
#include "platform/processor_count.h"

#include <unistd.h>

namespace platform {

int logicalProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  if (count < 1) count = sysconf(_SC_NPROCESSORS_CONF);
  if (count < 1) return 1;
  return count > 0x7fffffffL ? 0x7fffffff : static_cast<int>(count);
}

}  // namespace platform
