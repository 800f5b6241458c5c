// The descriptor engine's entry point: process on a short sound made from the input
// (fuzz/sound_bytes.h), the window shape picked by bits of its first byte, all six descriptors,
// run to its end and its values fetched. Bad sounds end the worker in the failed state.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "descriptor/api/oscordescriptor.h"
#include "fuzz/analysis_support.h"

using namespace oscordescriptor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = trv_fuzz::analysisSoundFile(data, size, 0.25);
  if (path.empty()) return 0;
  const char* paths[] = {path.c_str()};
  const auto window = static_cast<window_type>((data[0] >> 2) & 3);
  // The file's own rate, or a resampling to 22.05 kHz.
  const double rate = (data[0] & 0x10) != 0 ? 22050.0 : 0.0;
  const std::vector<descriptor_type> all = {LOUDNESS,          SHARPNESS,        SPECTRAL_CENTROID,
                                            SPECTRAL_DECREASE, SPECTRAL_ROLLOFF, SPECTRAL_SPREAD};
  process_handle* handle = nullptr;
  try {
    handle = process(1, paths, rate, window, 0.02, 0.01, (data[0] >> 5) & 1, all);
  } catch (const std::exception&) {
    return 0;
  }
  trv_fuzz::waitForWorker([&] {
    const ProcessState state = getState(handle);
    return state == PROCESS_RUNNING || state == PROCESS_CANCEL_REQUESTED;
  });
  if (getState(handle) == PROCESS_FINISHED) {
    std::vector<double> values;
    getDescriptorTimes(handle, values);
    for (descriptor_type type : all) getDescriptorValues(handle, type, values);
  } else {
    getErrorMessage(handle);
  }
  shutdown(handle);
  return 0;
}
