#include "engine/graph/patch.h"

#include <memory>
#include <new>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"
#include "engine/graph/module_mixer.h"

namespace trv_2_99_115 {

namespace {

constexpr char kRuleLine[] = "---------------------------------------------------\n";
static_assert(sizeof(kRuleLine) == 51 + 2, "a rule line is 51 dashes and a newline");

[[noreturn]] void patchError(const char* key) {
  fatalMessage("\n*** ERROR: %s\n", getMessage(key));
}

void requireModule(const Module* m, const char* location) {
  if (m == nullptr) throw InternalError(location, "no module given\n", -1);
}

}  // namespace

Patch& Patch::push(Module* m) {
  requireModule(m, "Patch::push::");
  if (mTrace) printMessage(getMessage("patch:pushtrace"), m->displayName());
  if (m->mSex == eMale) {
    printMessage("\n*** WARNING: %s\n", getMessage("patch:nothead"));
    return *this;
  }
  append(m);
  return *this;
}

void Patch::append(Module* m) {
  requireModule(m, "Patch::append::");
  m->mTrace = mTrace;
  if (!mModules.empty() && mAutoConnect) m->connect(mModules.back()->mOutput);
  mModules.emplace_back(m);
  ++mCount;
}

void Patch::pop() {
  if (mTrace) printMessage("\n%s\n", getMessage("patch:poptrace"));
  if (mModules.empty()) return;
  mModules.pop_back();
  --mCount;
}

void Patch::print() {
  printMessage("%s", "\n");
  printMessage("%s", kRuleLine);
  for (const ModuleRef& m : mModules) {
    if (m) m->printInfo();
  }
  printMessage("%s", "\n\n");
  printMessage("%s", kRuleLine);
}

Patch* new_patch(Module* first) {
  requireModule(first, "new_patch::");
  try {
    auto patch = std::make_unique<Patch>();
    first->mTrace = false;
    patch->mModules.emplace_back(first);
    patch->mCount = 1;
    return patch.release();
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the processing graph");
  }
}

Patch* add_patch(Module* mixer, Patch* second, Patch* main, bool shared) {
  requireModule(mixer, "add_patch::");
  if (second == nullptr || main == nullptr) {
    throw InternalError("add_patch::", "no patch given\n", -1);
  }
  if (second == main)
    throw InternalError("add_patch::", "a patch cannot be joined to itself\n", -1);
  if ((mixer->mKind & 0xf00) != 0x300) patchError("patch:nomixer");
  if (main->mModules.empty() || second->mModules.empty()) patchError("patch:mix_patch_empty");
  Module* last = main->mModules.back().get();
  Module* head = second->mModules.front().get();
  Module* tail = second->mModules.back().get();
  if (last == nullptr || head == nullptr || tail == nullptr) {
    throw InternalError("add_patch::", "a patch holds an empty module slot\n", -1);
  }
  DataFrame* in1 = last->mOutput;
  DataFrame* in2 = tail->mOutput;
  if (in1 == nullptr || in2 == nullptr) {
    throw InternalError("add_patch::", "the last module of a patch has no output frame\n", -1);
  }
  if (in1->mLimit != in2->mLimit) patchError("patch:outsizedifferent");
  auto* mixing = static_cast<Module_Mixer*>(mixer->castTo(Module_Mixer::classTag()));
  if (mixing == nullptr) fatalMessage("internal error: %s", getMessage("general:dynamiccast"));

  // The mixer's output frame and the published header are made before anything is wired, so
  // that running out of memory leaves both patches as they were.
  std::unique_ptr<DataFrame> out(new_dataframe(in1->mLimit, 0, true));
  std::unique_ptr<FrameHeader> published;
  if (last->mPublishedHeader == nullptr) published = std::make_unique<FrameHeader>();
  in1->mReaders.reserve(in1->mReaders.size() + 1);
  in2->mReaders.reserve(in2->mReaders.size() + 1);
  if (shared) head->mServedHeaders.reserve(head->mServedHeaders.size() + 1);

  // The head of the second chain follows the timing of the frames the main chain hands to the
  // mixer. A module that already publishes a header keeps it: its followers still read it. A
  // chain joined again for a later channel (a second input with fewer channels than the first)
  // runs in the walk of the channel it was built for and keeps following that channel, whose
  // frame of the same pass it is read for; a later channel's header is not written yet when the
  // chain reads, so following it would place the frame by the one before. The chain still
  // serves the later channel until that channel ends, also where it ends after the channel the
  // chain follows (a mix list lengthens it): the later channel's header tells the chain so.
  if (published) last->mPublishedHeader = published.release();
  if (!shared) head->mFollowedHeader = last->mPublishedHeader;
  if (shared) head->mServedHeaders.push_back(last->mPublishedHeader);

  mixing->mInput = in1;
  mixing->mInput2 = in2;
  in1->mReaders.push_back(mixing);
  in2->mReaders.push_back(mixing);
  mixing->mSex = eMixer;

  out->mWriter = mixing;
  out->fhead.sampleRate = in1->fhead.sampleRate;
  delete mixing->mOutput;
  mixing->mOutput = out.release();

  mixing->fftSize = in1->mLimit - 2;
  mixing->binWidth = in1->fhead.sampleRate / mixing->fftSize;
  mixing->mTrack = 0;

  if (!shared) {
    head->connect(in1);
    for (const ModuleRef& m : second->mModules) main->mModules.push_back(m);
    main->mCount += second->mCount;
  }
  main->append(mixing);
  return main;
}

}  // namespace trv_2_99_115
