#include "engine/io/sdif_destination.h"

#include <unistd.h>

#include <cstdio>

#include "engine/core/input_files.h"
#include "sdif/entity.h"

namespace trv_2_99_115 {

bool openSdifDestination(Dorsa::SDIFEntity& entity, const std::string& name) {
  if (name != "stdout") {
    refuseOutputOverInput(name);
    return entity.OpenWrite(name);
  }
  // A stream of its own on a copy of the descriptor: closing the SDIF file then leaves the
  // process's standard output open. What the process printed there before goes first.
  std::fflush(stdout);
  const int descriptor = dup(STDOUT_FILENO);
  if (descriptor < 0) return false;
  std::FILE* stream = fdopen(descriptor, "wb");
  if (stream == nullptr) {
    close(descriptor);
    return false;
  }
  return entity.OpenWrite(stream, name);
}

}  // namespace trv_2_99_115
