// The structure engine's entry point: process on a short sound made from the input
// (fuzz/sound_bytes.h), the features and their modelling picked by bits of its first byte, over
// short windows so that a sound of a fraction of a second has several; run to its end, the SDIF
// result written into the working folder. Bad sounds end the worker in the failed state.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz/analysis_support.h"
#include "structure/api/oscorstructure.h"

using namespace oscorstructure;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = trv_fuzz::analysisSoundFile(data, size, 0.25);
  if (path.empty()) return 0;
  const char* paths[] = {path.c_str()};
  const int f = (data[0] >> 2) & 3;
  const auto features = static_cast<features_type>(f == 3 ? 2 : f);
  const auto modeling = static_cast<modeling_type>((data[0] >> 4) & 3);
  process_handle* handle = nullptr;
  try {
    handle = process(1, paths, "result.sdif", features, modeling, 0.1, 0.05);
  } catch (const std::exception&) {
    return 0;
  }
  trv_fuzz::waitForWorker([&] {
    const int state = getState(handle);
    return state == 0 || state == 2;
  });
  getErrorMessage(handle);
  shutdown(handle);
  return 0;
}
