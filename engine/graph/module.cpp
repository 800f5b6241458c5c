/*
 * Supplies the default behaviour that processing modules share. connect ties a module to the frame
 * it will read and hands the sample rate on, clearOutputFrame turns the module's output into a
 * zero frame, and the destructor frees the two objects the module owns. The print methods only
 * read the role, branch and connection state.
 */
#include "engine/graph/module.h"

#include <algorithm>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"

namespace trv_2_99_115 {

Module::Module(P_handle* handle, int kind, int channel, int track)
    : mHandle(handle), mKind(kind), mChannel(channel), mTrack(track) {}

Module* Module::castTo(ClassTag) {
  return nullptr;
}

void Module::printInfo() {
  if (mBranch == 1) {
    printMessage("\n%s\n", getMessage("module:startbranch"));
  } else if (mBranch == 2) {
    printMessage("\n%s\n", getMessage("module:endbranch"));
  }
  if (mConnected == 0) {
    printMessage("\n%s\n", getMessage("module:unconnected"));
  } else if (mConnected == 1) {
    printMessage("\n%s\n", getMessage("module:connected"));
  }
}

DataFrame* Module::connect(DataFrame* in) {
  if (in == nullptr) {
    // Thrown before any member changes, so a failed connect leaves the module unconnected and no
    // reader registered.
    throw InternalError("Module::connect::",
                        std::string("no input frame for the module <") + displayName() + ">\n", -1);
  }
  mConnected = 1;
  in->mReaders.push_back(this);
  // The rate is copied once, at connect time, so the input frame must already carry its final rate
  // by then.
  if (mSex != eFemale && mOutput != nullptr) {
    mOutput->fhead.sampleRate = in->fhead.sampleRate;
  }
  if (mTrace) printMessage(getMessage("module:trace"), displayName(), "left");
  mInput = in;
  return in;
}

bool Module::isThreaded() const {
  return false;
}

void Module::reset() {}

Module::~Module() {
  delete mOutput;
  mOutput = nullptr;
  delete mPublishedHeader;
  mPublishedHeader = nullptr;
}

void Module::printNameAndSex() {
  printParameter(getMessage("module:name"), displayName());
  // This key stays for roles without a case below, such as eMixer.
  const char* roleKey = "module:unknown";
  switch (mSex) {
    case eHetero:
      roleKey = "module:hetero";
      break;
    case eBi:
      roleKey = "module:bi";
      break;
    case eMale:
      roleKey = "module:male";
      break;
    case eFemale:
      roleKey = "module:female";
      break;
    default:
      break;
  }
  printParameter(getMessage("module:sex"), getMessage(roleKey));
}

void Module::clearOutputFrame() {
  if (mOutput == nullptr) return;
  DataFrame& out = *mOutput;
  out.mZeroFrame = true;
  out.mZeroAmpBins = false;
  // Both data vectors keep their length and are overwritten, while the flag vectors drop to length
  // 0, so readers must check those sizes before indexing.
  std::fill(out.mBD.elbegin(), out.mBD.elend(), 0.0f);
  std::fill(out.mFre.elbegin(), out.mFre.elend(), 0.0f);
  out.mvPhSyncOffset.resize(0);
  out.mvPhSyncChanOffset.resize(0);
  out.mvPhRestart.resize(0);
  out.mvIsSin.resize(0);
}

}  // namespace trv_2_99_115
