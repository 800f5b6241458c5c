// Text parameter files as the engine reads them: the line and number readers, a break-point
// function (BPF) and a multi-stream break-point function (MBPF, which also tries the input as
// SDIF and reads on lazily). Refusals end the reading with an engine error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/trv_error.h"
#include "engine/core/brkpoint.h"
#include "engine/util/util.h"
#include "fuzz/engine_start.h"
#include "fuzz/fuzz_support.h"

namespace {
using namespace trv_2_99_115;

void readLines(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return;
  try {
    while (const char* line = readParamLine(file)) {
      const char* cursor = line;
      float value = 0;
      while (scanParam(&cursor, &value, kScanFloat, false)) {
      }
    }
  } catch (const TRVError&) {
  }
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::startEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trv_fuzz::InputFile input;
  const std::string& path = input.write(data, size);
  readLines(path);
  try {
    BPF curve;
    curve.readTextFile(path.c_str());
    for (double x : {-1.0, 0.0, 0.5, 1e9}) curve.getValue(x, false);
  } catch (const TRVError&) {
  }
  try {
    MBPF curves;
    curves.init(path.c_str());
    // The engine's callers look a curve up only after checking that its first stream has points.
    if (!curves.mTimes.empty() && !curves.mTimes[0].empty()) {
      for (double x : {0.0, 0.25, 1.0, 1e6}) curves.getValue(0, x);
    }
  } catch (const TRVError&) {
  } catch (const std::exception&) {
    // Errors of the SDIF layer met while reading on lazily leave unchanged, as the engine's
    // entry expects them.
  }
  return 0;
}
