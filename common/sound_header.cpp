#include "common/sound_header.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>

namespace soundframes {

std::string misreadHeaderProblem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  std::ifstream file(path, std::ios::binary);
  unsigned char head[8] = {};
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return {};
  // AU: ".snd" and big-endian fields, or "dns." and little-endian ones; the second field is the
  // byte where the sound data start.
  const bool big = head[0] == '.' && head[1] == 's' && head[2] == 'n' && head[3] == 'd';
  const bool little = head[0] == 'd' && head[1] == 'n' && head[2] == 's' && head[3] == '.';
  if (!big && !little) return {};
  std::uint32_t offset = 0;
  for (int i = 0; i < 4; ++i) {
    offset = offset << 8 | head[big ? 4 + i : 7 - i];
  }
  if (offset >= 24) return {};
  return "its header puts the sound data at byte " + std::to_string(offset) +
         ", inside the 24 bytes of an AU header";
}

}  // namespace soundframes
