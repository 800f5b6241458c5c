#include "engine/core/input_files.h"

#include <sys/stat.h>

#include <cstring>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/output_callbacks.h"

namespace trv_2_99_115 {

namespace {

thread_local InputFiles* currentFiles = nullptr;

}  // namespace

InputFiles::~InputFiles() {
  if (currentFiles == this) currentFiles = nullptr;
}

void InputFiles::note(const std::string& path) {
  platform::FileIdentity identity;
  if (!platform::fileIdentity(path, identity)) return;
  const std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& file : mFiles) {
    if (file.first == identity) return;
  }
  mFiles.emplace_back(identity, path);
}

std::string InputFiles::inputAt(const std::string& path) const {
  platform::FileIdentity identity;
  if (!platform::fileIdentity(path, identity)) return std::string();
  const std::lock_guard<std::mutex> lock(mMutex);
  for (const auto& file : mFiles) {
    if (file.first == identity) return file.second;
  }
  return std::string();
}

InputFilesScope::InputFilesScope(InputFiles& files) : mPrevious(currentFiles) {
  currentFiles = &files;
}

InputFilesScope::~InputFilesScope() {
  currentFiles = mPrevious;
}

void noteInputFile(const std::string& path) {
  if (currentFiles == nullptr) return;
  platform::FileIdentity identity;
  std::string logName;
  if (platform::fileIdentity(path, identity) && logFileAt(identity, logName)) {
    refuseLogFile();
    fatalMessage(getMessage("trv:logisinput"), logName.c_str(), path.c_str());
  }
  currentFiles->note(path);
}

void refuseOutputOverInput(const std::string& path) {
  if (currentFiles == nullptr) return;
  platform::FileIdentity identity;
  std::string logName;
  if (platform::fileIdentity(path, identity) && logFileAt(identity, logName)) {
    refuseLogFile();
    fatalMessage(getMessage("trv:outputislog"), path.c_str(), logName.c_str());
  }
  const std::string input = currentFiles->inputAt(path);
  if (input.empty()) return;
  fatalMessage(getMessage("trv:outputisinput"), path.c_str(), input.c_str());
}

void refuseStdoutOverLog() {
  struct stat status {};
  if (::fstat(1, &status) != 0 || S_ISCHR(status.st_mode)) return;  // a terminal, /dev/null
  platform::FileIdentity identity;
  identity.device = static_cast<unsigned long long>(status.st_dev);
  identity.inode = static_cast<unsigned long long>(status.st_ino);
  std::string logName;
  if (!logFileAt(identity, logName)) return;
  refuseLogFile();
  fatalMessage(getMessage("trv:outputislog"), "stdout", logName.c_str());
}

void settleHeldLogFile(int argc, const char* const* argv) {
  if (!logFileHeld()) return;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    const std::size_t length = std::strlen(word);
    // The word itself, or what follows an option's letters ("-Sname", "-Dname").
    for (std::size_t skip = 0; skip <= 3 && skip < length; ++skip) {
      if (skip > 0 && word[0] != '-') break;
      platform::FileIdentity identity;
      std::string logName;
      if (platform::fileIdentity(word + skip, identity) && logFileAt(identity, logName)) {
        if (skip == 0 && i > 0 && std::strcmp(argv[i - 1], "-logfile") == 0) continue;
        refuseLogFile();
        return;
      }
    }
  }
  releaseLogFile();
}

}  // namespace trv_2_99_115
