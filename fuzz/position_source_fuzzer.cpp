// The position source's line protocol: the input is a position file, polled frame by frame as
// the channel-0 module of a position-driven input does, the module reaching each glide's target
// at once. Refusals end the reading with an engine error.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "engine/core/library_init.h"
#include "engine/core/message_table.h"
#include "engine/io/position_source.h"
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
    PosReader source(path);
    bool first = true;
    for (int frame = 0; frame < 100000 && !source.ended(); ++frame) {
      if (source.poll(first) == PosReader::Poll::kEnd) break;
      first = false;
      source.mCurrent = source.mTarget;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
