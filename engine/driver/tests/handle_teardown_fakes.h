#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/driver/io_buffer_placeholder.h"
#include "engine/driver/module_placeholder.h"
#include "engine/driver/p_handle.h"
#include "engine/driver/patch_placeholder.h"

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
  LoggingModule(TeardownLog& log, const char* label, trv_2_99_115::P_handle* owner) : log_(log) {
    name = label;
    handle = owner;
  }
  ~LoggingModule() override {
    log_.add(name);
    if (handle != nullptr && handle->stopRequest.load()) log_.add(std::string(name) + " saw stop");
  }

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
    if (module != nullptr) ++module->refCount;
    patch->modules.push_back(module);
    ++patch->moduleCount;
  }
  return patch;
}

}  // namespace trv_test
