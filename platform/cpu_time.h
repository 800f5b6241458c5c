#pragma once

namespace platform {

// User CPU time consumed by the process so far, in seconds; 0 when the system cannot tell.
double userCpuTime();

}  // namespace platform
