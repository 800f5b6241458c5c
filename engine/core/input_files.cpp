#include "engine/core/input_files.h"

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"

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
  if (currentFiles != nullptr) currentFiles->note(path);
}

void refuseOutputOverInput(const std::string& path) {
  if (currentFiles == nullptr) return;
  const std::string input = currentFiles->inputAt(path);
  if (input.empty()) return;
  fatalMessage(getMessage("trv:outputisinput"), path.c_str(), input.c_str());
}

}  // namespace trv_2_99_115
