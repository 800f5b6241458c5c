#pragma once

// Small helpers of the engine utilities' tests: a temporary directory, environment variables set
// for one test, the printers' output collected, and a message table with known texts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/test_message_files.h"
#include "engine/driver/tests/watchdog.h"

namespace util_test {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trv-util-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes `bytes` to the file `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string target = file(name);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::ofstream out(target, std::ios::binary);
    out << bytes;
    return target;
  }

 private:
  std::string path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets (or unsets, with nullopt) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Changes the working directory for the lifetime of the object.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

// The driver tests' capture of the print slot serves here too.
using trv_test::PrintCapture;

// Loads, once per process, a message table whose texts for the utilities' keys are known to the
// tests: each text names its key's subject and shows its arguments between angle brackets.
inline void loadTestMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts({
        {"Util",
         "util:bpopenerror = cannot open parameter file <%s>~\n"
         "util:bpopenerror_empty = empty parameter file name~\n"
         "util:invalid = invalid encoding~\n"
         "util:enc_complex = complex spectrum~\n"
         "util:enc_ampphas = amplitude and phase~\n"
         "util:enc_ampfreq = amplitude and frequency~\n"
         "util:enc_ampfreps = amplitude, frequency and phase~\n"
         "util:writeerror = cannot write <%s>: %s~\n"
         "util:strnewalloc = out of memory~\n"},
        {"General",
         "general:nomoreparams = no more parameters~\n"
         "general:nomatchparams = no number at <%s>~\n"
         "general:paramfileline = <%s> line %d: no number in <%s>~\n"
         "general:paramfileshort = <%s> line %d: short <%s>~\n"
         "general:paramfilelong = <%s> line %d: longer than %d <%s>~\n"
         "general:paramfilezero = <%s> line %d: zero byte~\n"
         "general:paramfileextra = <%s> line %d: <%s> follows <%s>~\n"
         "general:paramfilebom = <%s> line %d: byte-order mark~\n"
         "general:paramfilecontrol = <%s> line %d: holds %s~\n"},
        {"Ampli", "ampli:badtremtype = unknown tremolo shape~\n"},
        {"Horloge", "horloge:allocerror = cannot make a progress clock~\n"},
        {"Lib-sf",
         "lib-sf:openerror = cannot open sound <%s>~\n"
         "lib-sf:systemreason = , system <%s>~\n"
         "lib-sf:notsound = , not a sound <%s>~\n"
         "lib-sf:cannotwrite = , cannot write <%s>~\n"
         "lib-sf:inplacenonseek = cannot seek <%s>~\n"
         "lib-sf:inplacenotfile = not a file <%s>~\n"
         "lib-sf:inplacebusy = busy <%s>~\n"
         "lib-sf:inplacecannotwrite = cannot write type <%s>~\n"
         "lib-sf:unsupportedsoundformat = unsupported sample format <%s>~\n"
         "lib-sf:fakenumframes = frame count of <%s> set to <%lld>~\n"
         "lib-sf:decodedsamples = decoded <%s> <%s>~\n"},
    });
  });
}

// The text of the KernelExit that `body` throws; fails the test when it throws nothing.
template <class Body>
std::string fatalText(Body body) {
  try {
    body();
  } catch (const trv_2_99_115::KernelExit& exit) {
    return exit.what();
  }
  ADD_FAILURE() << "no fatal error";
  return std::string();
}

// The driver tests' watchdog serves here too.
using trv_test::runWithWatchdog;

}  // namespace util_test
