#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace trv_2_99_115 {

class DataFrame;
class FrameHeader;
class P_handle;

// Roles of a module in the graph (Module::mSex).
enum ModuleSexE : int {
  eHetero = 0,
  eBi = 1,      // one input, one output
  eMale = 2,    // a source: it can only head a patch
  eFemale = 3,  // a sink: connect copies no sample rate into an output frame
  eMixer = 4,   // two inputs; set by add_patch
};

// Format code of every module.
constexpr int kModuleFormat = 4096;

// Identity of a class for Module::castTo: the address of a one-byte object of the class.
using ClassTag = const void*;

// Base of every processing module. A module reads the frame the module before it produced
// (mInput) and writes one output frame of its own (mOutput), which the next module reads by
// pointer in the same pass. Modules are reference-counted by the ModuleRef handles of the
// patches that hold them.
//
// Ownership: a module owns mOutput and mPublishedHeader and deletes both when it is destroyed;
// mInput, mInput2, mFollowedHeader, mServedHeaders and mHandle are borrowed.
class Module {
 public:
  Module(P_handle* handle, int kind, int channel, int track);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // The module itself when `tag` is its class's tag or one of its ancestors'; else null. Module
  // has no tag of its own.
  virtual Module* castTo(ClassTag tag);
  // Processes one step. `newInput`: the input frame holds a frame the module has not seen
  // (false when the run loop resumes the module at its restart point). Returns 0 (frame done),
  // 2 (frame done, more output pending), 4 (restart here, end the pass), 1 (nothing produced,
  // end the pass) or -1 (end of data).
  virtual int run(bool newInput) = 0;
  // Prints the branch line and the connection line.
  virtual void printInfo();
  // Attaches the module to its input frame: marks it connected, appends it to the frame's
  // readers, copies the frame's sample rate into the output frame (unless the module is a sink,
  // or has no output frame), prints the trace line when tracing, and makes the frame mInput.
  // Returns the frame. A null frame raises InternalError.
  virtual DataFrame* connect(DataFrame* in);
  virtual bool isThreaded() const;
  // Returns the module to its starting state; the base has no state.
  virtual void reset();
  // Completes what the module delivers (final writes, closing files and streams) before the
  // graph is released; errors leave as exceptions. The graph release calls it once per module,
  // channel 0 first; the base has nothing to complete.
  virtual void finish() {}
  // Deletes the output frame (through its own deleting destructor) and the published header.
  virtual ~Module();

  // The name line and the role line, as parameter lines.
  void printNameAndSex();
  // Marks the output frame as a zero frame and empties its data: mBD and the bin frequencies
  // set to 0, the four per-bin flag vectors emptied.
  void clearOutputFrame();
  void traceOn() { mTrace = true; }
  void traceOff() { mTrace = false; }

  // mName, or an empty text while none is set.
  const char* displayName() const { return mName != nullptr ? mName : ""; }

  int mRefCount = 0;                        // ModuleRef handles holding the module
  const char* mName = nullptr;              // display name, constant text
  DataFrame* mInput = nullptr;              // the frame read
  DataFrame* mInput2 = nullptr;             // the second input of a two-input module
  DataFrame* mOutput = nullptr;             // the frame written; owned
  FrameHeader* mPublishedHeader = nullptr;  // owned; given by add_patch
  FrameHeader* mFollowedHeader = nullptr;   // another module's published header
  int mSex = eHetero;                       // ModuleSexE
  std::string mErrorText;                   // scratch text of the errors the module throws
  P_handle* mHandle;                        // the engine handle whose parameters it reads
  int mKind;                                // module kind code
  int mFormat = kModuleFormat;
  int mChannel;
  int mBranch = 0;     // 0 none, 1 starts a branch, 2 ends a branch
  int mConnected = 0;  // 1 once connect has run
  int mTrack;          // 0 main chain, 1 second-input chain of a mixer
  bool mTrace = false;
  // The published headers of the later channels that a second input's chain also serves (a
  // second input with fewer channels than the first, or one channel of it chosen for all):
  // the chain runs on while any of them does.
  std::vector<const FrameHeader*> mServedHeaders;
};

// The handle by which a patch holds a module. Each handle holds one reference: making or copying
// one raises the module's mRefCount, dropping one lowers it and deletes the module when it
// reaches 0 or below. A null handle does nothing.
class ModuleRef {
 public:
  ModuleRef() noexcept = default;
  explicit ModuleRef(Module* module) noexcept : module_(module) {
    if (module_ != nullptr) ++module_->mRefCount;
  }
  ModuleRef(const ModuleRef& other) noexcept : ModuleRef(other.module_) {}
  ModuleRef(ModuleRef&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
  ModuleRef& operator=(ModuleRef other) noexcept {
    std::swap(module_, other.module_);
    return *this;
  }
  ~ModuleRef() { reset(); }

  // Drops the reference; the handle is null afterwards.
  void reset() noexcept {
    Module* module = std::exchange(module_, nullptr);
    if (module != nullptr && --module->mRefCount <= 0) delete module;
  }

  Module* get() const noexcept { return module_; }
  Module* operator->() const noexcept { return module_; }
  Module& operator*() const noexcept { return *module_; }
  explicit operator bool() const noexcept { return module_ != nullptr; }

 private:
  Module* module_ = nullptr;
};

}  // namespace trv_2_99_115
