#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"
#include "engine/core/io_data_tag.h"
#include "engine/core/trv_io_buffer.h"

namespace trv_test {

// The order in which the fakes below were destroyed, with what each saw of its handle.
class TeardownLog {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  std::size_t count(const std::string& entry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const std::string& e : entries_) n += e == entry ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A module that logs its name when it is deleted, and whether its handle's stop flag was set.
class LoggingModule : public trv_2_99_115::Module {
 public:
  LoggingModule(TeardownLog& log, const char* label, trv_2_99_115::P_handle* owner)
      : Module(owner, 0, 0, 0), log_(log) {
    mName = label;
  }
  ~LoggingModule() override {
    log_.add(mName);
    if (mHandle != nullptr && mHandle->stopRequest.load()) {
      log_.add(std::string(mName) + " saw stop");
    }
  }
  int run(bool) override { return -1; }

 private:
  TeardownLog& log_;
};

// An output record that logs its label when it is deleted.
class LoggingItem : public trv_2_99_115::IODataTag {
 public:
  LoggingItem(TeardownLog& log, std::string label) : log_(log), label_(std::move(label)) {}
  ~LoggingItem() override { log_.add(label_); }

 private:
  TeardownLog& log_;
  std::string label_;
};

// A patch holding `modules` in chain order, one reference each.
inline trv_2_99_115::Patch* makePatch(const std::vector<trv_2_99_115::Module*>& modules) {
  auto* patch = new trv_2_99_115::Patch;
  for (trv_2_99_115::Module* module : modules) {
    patch->mModules.emplace_back(module);
    ++patch->mCount;
  }
  return patch;
}

}  // namespace trv_test
