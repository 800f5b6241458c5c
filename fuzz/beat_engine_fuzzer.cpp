// The beat engine's entry point: liboscorbeatk's process on a short sound made from the input
// (fuzz/sound_bytes.h), the meter and tempo model picked by bits of its first byte, run to its
// end and its markers fetched. Bad sounds end the worker in the failed state. The sound lasts at
// most 0.15 s (about 40 ms a run): the onset stage and the early refusals are searched; the
// periodicity and tracking stages need sounds of seconds, which cost a second a run.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "beat/api/oscorbeat.h"
#include "fuzz/analysis_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = trv_fuzz::analysisSoundFile(data, size, 0.15);
  if (path.empty()) return 0;
  const char* paths[] = {path.c_str()};
  const auto meter = static_cast<oscorbeat::forced_meter>((data[0] >> 2) & 3);
  const bool constantTempo = (data[0] & 0x10) != 0;
  const bool positions = (data[0] & 0x20) != 0;
  oscorbeat::process_handle* handle = nullptr;
  try {
    handle = oscorbeat::process(1, paths, constantTempo, meter, 120.0, 80.0, positions, 0.0, 0.0);
  } catch (const std::exception&) {
    return 0;
  }
  trv_fuzz::waitForWorker([&] {
    const int state = oscorbeat::getState(handle);
    return state == 0 || state == 2;
  });
  if (oscorbeat::getState(handle) == 1) {
    if (positions) {
      std::vector<oscorbeat::BeatMarker> markers;
      oscorbeat::getMarkersAndPosition(handle, markers);
    } else {
      std::vector<double> markers;
      oscorbeat::getMarkers(handle, markers);
    }
  } else {
    oscorbeat::getErrorMessage(handle);
  }
  oscorbeat::shutdown(handle);
  return 0;
}
