#pragma once

// A progress callback for the tests: it records every position it is given and refuses (asks
// to cancel) at a chosen call.

#include <vector>

namespace common_test {

struct Sink {
  std::vector<double> positions;
  int refuseAt = -1;  // 1-based number of the call that answers false; -1 never
};

inline bool record(void* user, double position) {
  auto* sink = static_cast<Sink*>(user);
  sink->positions.push_back(position);
  return static_cast<int>(sink->positions.size()) != sink->refuseAt;
}

}  // namespace common_test
