#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/driver/tests/temp_directory.h"

namespace trv_test {

// Sends the process's standard error stream (file descriptor 2) to a file while it lives;
// `finish` restores it and returns what was written.
class StderrCapture {
 public:
  StderrCapture() : file_(directory_.path() + "/stderr") {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* target = std::fopen(file_.c_str(), "w");
    if (target != nullptr) {
      dup2(fileno(target), 2);
      std::fclose(target);
    }
  }
  ~StderrCapture() { finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string finish() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
    }
    return readFile(file_);
  }

 private:
  TempDirectory directory_;
  std::string file_;
  int saved_ = -1;
};

}  // namespace trv_test
