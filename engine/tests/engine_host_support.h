// What the host tests of engine instances (trvinit) share: the error text, a command line as an
// argument vector, and the output a handle has ready.
#pragma once

#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_handle.h"

namespace engine_host {

inline std::string errorText() {
  char text[1024] = {0};
  trv_getErrorMessage(text, sizeof text);
  return text;
}

// Pointers into `words`, which must outlive them.
inline std::vector<const char*> argvOf(const std::vector<std::string>& words) {
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  return argv;
}

// Appends every sample frame the engine has ready to `out` (one channel).
inline void takeOutput(trv_2_99_115::P_handle* h, std::vector<float>& out) {
  std::vector<float> chunk(1 << 15);
  int level = 0;
  int n;
  while ((n = trv_2_99_115::getOutput(h, chunk.data(), 1 << 15, &level)) > 0) {
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
}

// Feeds n frames of one channel (and n of a second input when `in2` is not null), then takes
// what is ready; false, with the engine's error text, when the engine refuses them.
inline bool feedAndTake(trv_2_99_115::P_handle* h, const float* in, int n, const float* in2,
                        std::vector<float>& out) {
  const int r = trv_2_99_115::process<const float, const float>(h, in, n, in2, in2 ? n : 0);
  if (r < 0) return false;
  takeOutput(h, out);
  return true;
}

// Declares the end of the input and appends what the engine then gives until it has nothing left.
inline void drainOutput(trv_2_99_115::P_handle* h, std::vector<float>& out) {
  for (int round = 0; round < 100 && trv_2_99_115::processToEOF(h, 0) > 0; ++round) {
    takeOutput(h, out);
  }
  takeOutput(h, out);
}

}  // namespace engine_host
