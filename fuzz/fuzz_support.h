#pragma once
// Helpers of the fuzz targets: the input as a file that the readers open by name, a scratch
// working folder, and the engine's messages loaded once.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace trv_fuzz {

// A file in memory that holds the current input. Its path opens it afresh from its start, so the
// readers see an ordinary regular file.
class InputFile {
 public:
  InputFile() {
    fd_ = memfd_create("trv-fuzz-input", 0);
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string& write(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Once per process: standard input reads nothing (a name such as "-" must not wait for a
// terminal) and the working folder is a fresh temporary one, so that names in the inputs find
// nothing and whatever a target writes stays out of the tree.
inline void isolateProcess() {
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
  std::string pattern = (std::filesystem::temp_directory_path() / "trv-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  if (chdir(pattern.c_str()) != 0) std::abort();
}

// The input cut into words at line feeds (a final line feed ends the last word), at most
// `limit` words.
inline std::vector<std::string> words(const std::uint8_t* data, std::size_t size,
                                      std::size_t limit) {
  std::vector<std::string> out;
  std::string word;
  for (std::size_t i = 0; i < size && out.size() < limit; ++i) {
    if (data[i] == '\n') {
      out.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (!word.empty() && out.size() < limit) out.push_back(word);
  return out;
}

}  // namespace trv_fuzz
