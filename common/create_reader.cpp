#include "common/create_reader.h"

#include <stdexcept>
#include <string>

#include "common/basic_sound_reader.h"
#include "common/split_reader.h"

namespace oscorcommon {

std::unique_ptr<AbstractReader> createReader(int pathCount, const char* const* paths) {
  if (pathCount == 1) {
    if (paths == nullptr || paths[0] == nullptr) {
      throw std::invalid_argument("invalid path at position 0");
    }
    std::unique_ptr<AbstractReader> reader(new BasicSoundReader());
    if (!reader->open(paths[0], 0, -1)) {
      throw std::runtime_error("error opening file '" + std::string(paths[0]) + "'");
    }
    return reader;
  }
  return std::unique_ptr<AbstractReader>(new SplitReader(pathCount, paths));
}

}  // namespace oscorcommon
