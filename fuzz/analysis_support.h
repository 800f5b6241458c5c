#pragma once
// The analysis engines' targets: the input made into a short sound file of the working folder,
// and the wait for an engine's worker to end.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "fuzz/sound_bytes.h"

namespace trv_fuzz {

// The path of the sound made from the input (see analysisSound), at most `maxSeconds` long, or
// empty when there is none. The engines' cost grows with the duration (they resample to their
// own rates): each target caps it so that one run stays well under 100 ms.
inline const std::string& analysisSoundFile(const std::uint8_t* data, std::size_t size,
                                            double maxSeconds) {
  static InputFile file;
  static const std::string none;
  const std::string bytes = analysisSound(data, size, maxSeconds);
  if (bytes.empty()) return none;
  return file.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Polls `running` until it says the worker has ended.
template <class Running>
void waitForWorker(Running running) {
  while (running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace trv_fuzz
