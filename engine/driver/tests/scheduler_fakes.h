#pragma once

// Modules with scripted behaviour for the run loop's tests: each call is logged with the flag it
// was given, and the status it returns comes from a script.

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/graph_construction.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"
#include "engine/graph/thread_connect.h"

namespace trv_test {

// The calls of the run loop, in order: "<name>" for a call with the flag true, "<name>*" for a
// call with the flag false (a module resumed at its restart point).
class CallLog {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(entries_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Script entries beyond the returned statuses.
constexpr int kThrowStd = 1001;      // throws std::runtime_error("scripted failure")
constexpr int kThrowParam = 1002;    // throws ParameterError("scripted parameter error", -1)
constexpr int kThrowUnknown = 1003;  // throws an int

// Returns the statuses of its script in turn, then the last one for ever.
class ScriptedModule : public trv_2_99_115::Module {
 public:
  ScriptedModule(CallLog& log, const char* name, std::vector<int> script, int track = 0)
      : Module(nullptr, 0, 0, track), log_(log), script_(std::move(script)) {
    mName = name;
  }
  int run(bool newInput) override {
    log_.add(std::string(mName) + (newInput ? "" : "*"));
    const int status = script_[std::min(next_, script_.size() - 1)];
    ++next_;
    switch (status) {
      case kThrowStd:
        throw std::runtime_error("scripted failure");
      case kThrowParam:
        throw trv_2_99_115::ParameterError("scripted parameter error", -1);
      case kThrowUnknown:
        throw 7;
      default:
        return status;
    }
  }

 private:
  CallLog& log_;
  std::vector<int> script_;
  std::size_t next_ = 0;
};

// A patch holding `modules` in chain order, one reference each, not connected.
inline trv_2_99_115::Patch* chainOf(const std::vector<trv_2_99_115::Module*>& modules) {
  auto* patch = new trv_2_99_115::Patch;
  for (trv_2_99_115::Module* module : modules) {
    patch->mModules.emplace_back(module);
    ++patch->mCount;
  }
  return patch;
}

// A patch of `modules` connected in chain order, as graph construction builds it.
inline trv_2_99_115::Patch* connectedChain(const std::vector<trv_2_99_115::Module*>& modules) {
  trv_2_99_115::Patch* patch = trv_2_99_115::new_patch(modules.front());
  for (std::size_t i = 1; i < modules.size(); ++i) patch->push(modules[i]);
  return patch;
}

// A handle whose channels are the given chains.
inline std::unique_ptr<trv_2_99_115::P_handle> handleOf(
    const std::vector<std::vector<trv_2_99_115::Module*>>& channels) {
  auto handle = std::make_unique<trv_2_99_115::P_handle>();
  handle->numChannels = static_cast<std::int32_t>(channels.size());
  for (const auto& chain : channels) handle->patches.push_back(chainOf(chain));
  handle->graphRelease = &trv_2_99_115::releaseHandleGraph;  // as the graph construction leaves it
  return handle;
}

// A source of numbered frames: frame i carries the value 1000 * channel + i in its first
// element; after `count` frames (never when count is negative) it marks its output at end of
// data and returns -1.
class CountingSource : public trv_2_99_115::Module {
 public:
  CountingSource(int channel, int count) : Module(nullptr, 1, channel, 0), count_(count) {
    mName = "source";
    mSex = trv_2_99_115::eMale;
    mOutput = new trv_2_99_115::DataFrame(4, 0x200, false);
    mOutput->mWriter = this;
  }
  int run(bool) override {
    if (count_ >= 0 && produced_ >= count_) {
      mOutput->fhead.eof = true;
      return -1;
    }
    mOutput->mBD[0] = static_cast<float>(1000 * mChannel + produced_);
    ++produced_;
    return 0;
  }

 private:
  int count_;
  int produced_ = 0;
};

// Copies the first element of its input to its output and passes the end of data on.
class PassModule : public trv_2_99_115::Module {
 public:
  explicit PassModule(int channel) : Module(nullptr, 2, channel, 0) {
    mName = "pass";
    mSex = trv_2_99_115::eBi;
    mOutput = new trv_2_99_115::DataFrame(4, 0x200, false);
    mOutput->mWriter = this;
  }
  int run(bool) override {
    mOutput->fhead.eof = mInput->fhead.eof;
    if (mInput->fhead.eof) return -1;
    mOutput->mBD[0] = mInput->mBD[0];
    return 0;
  }
};

// Records the first element of every frame it reads; throws std::runtime_error at the frame
// numbered `failAt` (never when negative).
class CollectingSink : public trv_2_99_115::Module {
 public:
  CollectingSink(int channel, int failAt = -1) : Module(nullptr, 3, channel, 0), failAt_(failAt) {
    mName = "sink";
    mSex = trv_2_99_115::eFemale;
  }
  int run(bool) override {
    if (mInput->fhead.eof) return -1;
    if (static_cast<int>(received.size()) == failAt_) throw std::runtime_error("sink failed");
    received.push_back(mInput->mBD[0]);
    return 0;
  }
  std::vector<float> received;  // read by the test after every part has been joined

 private:
  int failAt_;
};

}  // namespace trv_test
