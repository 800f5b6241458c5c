#include "engine/graph/void_module.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

int VoidModule::run(bool) {
  if (mInput == nullptr || mOutput == nullptr) {
    throw InternalError("VoidModule::run::", "the module is not connected\n", -1);
  }
  // A frame copy takes the source's writer and readers; the output frame keeps its own, so that
  // a thread connector downstream re-points this module and not the one before it.
  Module* writer = mOutput->mWriter;
  std::vector<Module*> readers;
  readers.swap(mOutput->mReaders);
  mOutput->assignTo(*mInput);
  mOutput->mWriter = writer;
  mOutput->mReaders.swap(readers);
  return mOutput->fhead.eof ? -1 : 0;
}

void VoidModule::printInfo() {
  printMessage(getMessage("module:name"), "shortcut");
}

DataFrame* VoidModule::connect(DataFrame* in) {
  if (in == nullptr) {
    throw InternalError("Module::connect::",
                        std::string("no input frame for the module <") + displayName() + ">\n", -1);
  }
  DataFrame* out = in->clone();
  // A new frame has no readers yet: those of the input frame are not this frame's.
  out->mReaders.clear();
  out->mWriter = this;
  delete mOutput;
  mOutput = out;
  return Module::connect(in);
}

}  // namespace trv_2_99_115
