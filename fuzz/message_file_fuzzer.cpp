// The message-file loader: the input is the bytes of one message file. A malformed file ends
// with the engine's fatal message; every entry read is looked up again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trv_2_99_115::MessageTable table;
  try {
    trv_2_99_115::parseMessageFile(std::string_view(reinterpret_cast<const char*>(data), size),
                                   "english.messages/trv2.99/trvGeneral.english.msg", table);
  } catch (const trv_2_99_115::TRVError&) {
  }
  for (const auto& entry : table.entries()) table.find(entry.key);
  return 0;
}
