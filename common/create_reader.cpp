#include "common/create_reader.h"

#include <stdexcept>
#include <string>

#include "common/basic_sound_reader.h"
#include "common/split_reader.h"

namespace oscorcommon {

namespace {

// A rate outside the range is a damaged header or work out of all measure (a rate of 1 Hz makes
// a short file last a day); it is refused before anything is read.
void checkRate(AbstractReader& reader, const char* path) {
  const int rate = reader.sampleRate();
  if (rate >= kLowestSampleRate && rate <= kHighestSampleRate) return;
  throw std::runtime_error("the sampling rate " + std::to_string(rate) + " Hz of the sound file '" +
                           path + "' is outside the rates the analysis accepts, " +
                           std::to_string(kLowestSampleRate) + " to " +
                           std::to_string(kHighestSampleRate) + " Hz");
}

}  // namespace

std::unique_ptr<AbstractReader> createReader(int pathCount, const char* const* paths) {
  std::unique_ptr<AbstractReader> reader;
  if (pathCount == 1) {
    if (paths == nullptr || paths[0] == nullptr) {
      throw std::invalid_argument("invalid path at position 0");
    }
    reader.reset(new BasicSoundReader());
    if (!reader->open(paths[0], 0, -1)) {
      throw std::runtime_error("error opening file '" + std::string(paths[0]) + "'");
    }
  } else {
    reader.reset(new SplitReader(pathCount, paths));
  }
  checkRate(*reader, paths[0]);
  return reader;
}

}  // namespace oscorcommon
