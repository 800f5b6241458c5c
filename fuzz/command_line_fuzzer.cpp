// The engine command line: the input is a word list (one word a line) read by TRVmain in library
// mode, behind the program name. Every refusal leaves as an engine error; a handle that comes back
// is released again.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/driver/library_init.h"
#include "engine/driver/message_table.h"
#include "engine/driver/p_handle.h"
#include "engine/driver/trv_error.h"
#include "engine/driver/trv_main.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  trv_2_99_115::initLibrary(false);
  std::string directory = TRV_ENGINE_LIBRARY_DIR "/";
  trv_2_99_115::loadMessageFiles(directory, "english");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
