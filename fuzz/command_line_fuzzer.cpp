// The engine command line: the input is a word list (one word a line) read by TRVmain in library
// mode, behind the program name. The same bytes are also the parameter file "curve.txt" of the
// working folder, so that options naming it read them. Every refusal leaves as an engine error; a
// handle that comes back is released again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/trv_main.h"
#include "fuzz/engine_start.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Help and version texts go nowhere: printing them would cost more than reading the words.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  trv_fuzz::startEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (std::FILE* curve = std::fopen("curve.txt", "wb")) {
    if (size > 0) std::fwrite(data, 1, size, curve);
    std::fclose(curve);
  }
  const std::vector<std::string> words = trv_fuzz::words(data, size, 64);
  std::vector<const char*> argv{"trv"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;
  try {
    trv_2_99_115::P_handle* handle =
        trv_2_99_115::TRVmain(argc, argv.data(), false, nullptr, 0, nullptr);
    if (handle != nullptr) {
      handle->releasePatches();
      delete handle;
    }
  } catch (const trv_2_99_115::TRVError&) {
  }
  return 0;
}
