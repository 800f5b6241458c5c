/*
 * Gives tests unique file paths inside a per-process scratch directory, and helpers to write, read
 * and build raw byte content. Byte vectors are assembled with the append and padding helpers, then
 * stored and loaded whole; I/O failures surface as exceptions.
 */
#include "sdif/tests/test_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sdif_test {

namespace {

// This process's scratch directory, removed with everything in it when the process ends.
class ScratchDirectory {
 public:
  ScratchDirectory()
      : mPath(std::filesystem::path(::testing::TempDir()) /
              ("sdif_tests_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(mPath);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  const std::filesystem::path& path() const { return mPath; }

 private:
  std::filesystem::path mPath;
};

}  // namespace

std::string tempPath(const std::string& stem) {
  // Created on the first call and destroyed at normal process exit, so paths stay usable for the
  // whole run.
  static ScratchDirectory scratch;
  static std::atomic<int> counter{0};
  // The counter makes repeated stems distinct: "mixed" may give mixed_0.sdif, then mixed_1.sdif.
  return (scratch.path() / (stem + "_" + std::to_string(counter.fetch_add(1)) + ".sdif")).string();
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // One check covers a failed open too, since writing to an unopened stream sets its error state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

void appendText(std::vector<unsigned char>& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Alignment counts from the given offset, not from the start: with from 4 and size 17, 13 bytes
// become 16 by adding three zeros.
void padTo8(std::vector<unsigned char>& bytes, size_t from) {
  while ((bytes.size() - from) % 8 != 0) bytes.push_back(0);
}

}  // namespace sdif_test
