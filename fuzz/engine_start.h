#pragma once
// Start-up of the fuzz targets that run the engine: the process isolated in its scratch folder,
// the engine library started, and its English messages loaded from the build's engine folder. The
// folder is found beside the program (build/<preset>/fuzz/<target> and build/<preset>/engine), so
// no path of the clone is compiled into the targets.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "fuzz/fuzz_support.h"

namespace trv_fuzz {

// The engine's folder of this build: ../engine/ from the folder of the running program.
inline std::string engineFolder() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) std::abort();
  std::string path(exe, static_cast<std::size_t>(n));
  path.erase(path.find_last_of('/'));
  return path + "/../engine/";
}

inline void startEngine() {
  std::string folder = engineFolder();
  isolateProcess();
  trv_2_99_115::initLibrary(false);
  trv_2_99_115::loadMessageFiles(folder, "english");
}

}  // namespace trv_fuzz
