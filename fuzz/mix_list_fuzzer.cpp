// Mix lists: the input is a mix file (file lines, each followed by lines of mapping groups), read
// for a two-channel main sound at 44.1 kHz. Refusals end the reading with an engine error.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "engine/io/mix_list.h"
#include "fuzz/engine_start.h"
#include "fuzz/fuzz_support.h"

using namespace trv_2_99_115;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::startEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trv_fuzz::InputFile input;
  const std::string& path = input.write(data, size);
  try {
    MixList list;
    readMixFile(list, path, 44100.0, 2);
  } catch (const std::exception&) {
  }
  return 0;
}
