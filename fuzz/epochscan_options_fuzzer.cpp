// epochscan's command line: the input is a word list (one word a line) behind the program name.
// Every refusal ends the run through ProcessEnd.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "epochscan/cmdline1_macosx.h"
#include "epochscan/process_end.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words = trv_fuzz::words(data, size, 64);
  std::vector<char*> argv{const_cast<char*>("epochscan")};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  gengetopt_args_info args;
  try {
    cmdline_parser(static_cast<int>(argv.size()) - 1, argv.data(), &args);
  } catch (const epochscan::ProcessEnd&) {
  }
  return 0;
}
