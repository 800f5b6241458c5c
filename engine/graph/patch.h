#pragma once

#include <deque>

#include "engine/graph/module.h"

namespace trv_2_99_115 {

// The chain of modules of one channel, input module first, in the order in which frames flow.
// The patch holds each module through a ModuleRef handle and so decides its lifetime; a module
// may be held by two patches at once (a second-input chain joined by add_patch). Modules are
// appended and removed at the end only; the run loop reads them by position from the front.
struct Patch {
  // Appends `m`: copies the patch's trace flag into it, connects it to the output frame of the
  // last module (when the patch is not empty and auto-connect is on) and takes a reference.
  // A male module (a source) is refused with the warning "patch:nothead" and gets no reference.
  // Prints "patch:pushtrace" first when tracing. Returns the patch.
  Patch& push(Module* m);
  // push without the trace line and without the male check (add_patch appends the mixer so).
  void append(Module* m);
  // Drops the last module's reference (deleting it when that was its last one). Prints
  // "patch:poptrace" first when tracing.
  void pop();
  // Every module's printInfo between two rule lines.
  void print();
  void traceOn() { mTrace = true; }
  void traceOff() { mTrace = false; }

  std::deque<ModuleRef> mModules;  // chain order
  int mCount = 0;                  // modules in mModules
  bool mAutoConnect = true;        // connect each appended module to the previous output
  bool mTrace = false;             // trace output of the patch
};

// A new patch holding `first` as its only module (not connected, its role not tested; its trace
// flag cleared). Out of memory is fatal ("general:bad_alloc").
Patch* new_patch(Module* first);

// Joins `second` to the end of `main` through `mixer`, which reads the output frames of the
// last modules of both patches and gets an output frame of its own; `main`'s last module
// publishes its header for `second`'s first module to follow. Unless `shared` (the second chain
// already joins an earlier channel), `second`'s modules are appended to `main` (one more
// reference each) after its first module is connected to `main`'s last output. The mixer is
// appended last. Returns `main`. The checks come first and change nothing when one fails: a
// kind that is not a mixer kind ("patch:nomixer"), an empty patch ("patch:mix_patch_empty"),
// different frame limits ("patch:outsizedifferent"), a module that is no Module_Mixer
// ("general:dynamiccast"); each is fatal (KernelExit -42).
Patch* add_patch(Module* mixer, Patch* second, Patch* main, bool shared);

}  // namespace trv_2_99_115
