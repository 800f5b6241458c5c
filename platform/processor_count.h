#pragma once

namespace platform {

// Number of logical processors of the machine; 1 when the system cannot tell.
int logicalProcessorCount();

}  // namespace platform
