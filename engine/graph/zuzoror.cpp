/*
 * Hosts one analysis method as a graph module and drives it pass by pass. Connecting comes first:
 * it records the sample rate, makes sure the window table exists and has the method create the
 * output frame that each later pass fills. A pass with new input prepares the output header and
 * data before the method runs, while a resumed pass goes straight to the method. The method's
 * status is then translated for the run loop, and the resulting header is copied to
 * mPublishedHeader if there is one.
 */
#include "engine/graph/zuzoror.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/graph/frame_header.h"
#include "engine/util/window_tables.h"

namespace trv_2_99_115 {

namespace {

// Analyses that keep the data vector of their output frame from one pass to the next instead of
// having it cleared before each analysis: FFT, cepstrum, LPC, new freeze, true envelope.
bool keepsOutputData(int kind) {
  // This list differs from the one in analysisFlushesAtEnd: 257 and 260 stand only here, 258, 266
  // and 274 only there. A new kind has to be decided for each list separately.
  return kind == 256 || kind == 257 || kind == 260 || kind == 264 || kind == 267;
}

// The run loop's status for a status of run_analysis.
int hostStatus(int analysisStatus) {
  // The two numberings overlap without agreeing: a method's 1 is a ready frame and becomes 0,
  // while its 2 has nothing to pass on and becomes 1.
  switch (analysisStatus) {
    case -1:
      return -1;
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 4;
    default:  // 0, 1 and anything else: a frame is ready
      return 0;
  }
}

}  // namespace

bool analysisFlushesAtEnd(int kind) {
  return kind == 256 || kind == 258 || kind == 264 || kind == 266 || kind == 267 || kind == 274;
}

// windowName points into the text held by settings, so the settings must outlive the host and that
// string must stay unchanged.
Module_Zuzororur::Module_Zuzororur(P_handle* handle, const AnalysisSettings& settings, int channel,
                                   int inputIndex, int kind)
    : Module(handle, kind, channel, inputIndex), windowName(settings.windowName.c_str()) {
  mSex = eBi;
  if (handle != nullptr) {
    specNorm = handle->reader.ns[0];
    specNormGate = handle->reader.ns[1];
  }
}

Module_Zuzororur::~Module_Zuzororur() {
  delete method;
  method = nullptr;
}

DataFrame* Module_Zuzororur::connect(DataFrame* in) {
  if (in == nullptr) {
    throw InternalError("Module_Zuzororur::connect::",
                        std::string("no input frame for the module <") + displayName() + ">\n", -1);
  }
  if (method == nullptr || mHandle == nullptr) {
    throw InternalError("Module_Zuzororur::connect::",
                        std::string("the analysis module <") + displayName() +
                            "> has no analysis method or no engine handle\n",
                        -1);
  }
  if (mTrack != 0 && mTrack != 1) {
    throw InternalError("Module_Zuzororur::connect::",
                        std::string("the analysis module <") + displayName() +
                            "> has an input index other than 0 or 1\n",
                        -1);
  }
  sampleRate = in->fhead.sampleRate;
  if (!mHandle->windowsReady[mTrack].load(std::memory_order_acquire)) {
    Globals::initWindows(*mHandle, mTrack, sampleRate);
  }
  method->fct_connect(this, in);
  if (mOutput == nullptr) {
    throw InternalError(
        "Module_Zuzororur::connect::",
        std::string("the analysis method of <") + displayName() + "> made no output frame\n", -1);
  }
  // Attaching comes last, so a method that made no output frame leaves by the exception above
  // before Module::connect has run.
  return Module::connect(in);
}

int Module_Zuzororur::run(bool newInput) {
  if (method == nullptr || mOutput == nullptr || mInput == nullptr) {
    throw InternalError("Module_Zuzororur::run::",
                        std::string("the analysis module <") + displayName() +
                            "> is not connected to an analysis method\n",
                        -1);
  }
  DataFrame& out = *mOutput;
  int status;
  if (!newInput) {
    // Resumed at a restart point: the method goes on with what it holds.
    status = method->run_analysis(nullptr, &out);
  } else {
    const DataFrame& in = *mInput;
    // The cast limits the assignment to the FrameHeader part; fields that only the extended header
    // has keep their values.
    static_cast<FrameHeader&>(out.fhead) = in.fhead;
    if (out.fhead.hasExt) out.fhead.extInfo = in.fhead.extInfo;
    out.fhead.extInfo.mNormFact = 1.0f;
    // The eof tested here was just copied from the input. Kind 257 stops at this point, whereas
    // kind 256 goes on, with eof cleared below, so that its method can deliver held frames.
    if (out.fhead.eof && !analysisFlushesAtEnd(mKind)) {
      if (mPublishedHeader != nullptr) mPublishedHeader->origTimes.resize(0);
      return -1;
    }
    out.mCode = method->dataCode;
    out.mWriterKind = mKind;
    out.fhead.eof = false;
    inputFrameStep = in.fhead.inframeStep;
    if (!keepsOutputData(mKind)) std::fill(out.mBD.elbegin(), out.mBD.elend(), 0.0f);
    status = method->run_analysis(mInput, &out);
  }
  // Cleared after the analysis, so the method still sees true during its first pass.
  firstFrame = false;
  if (mPublishedHeader != nullptr) {
    // At end of data only the times are emptied; the other published fields keep the last frame's
    // values.
    if (out.fhead.eof) {
      mPublishedHeader->origTimes.resize(0);
    } else {
      *mPublishedHeader = out.fhead;
    }
  }
  const int result = hostStatus(status);
  if (result == -1) out.fhead.eof = true;
  return result;
}

void Module_Zuzororur::printInfo() {
  if (method != nullptr) method->print_params(this);
  printParameter(getMessage("zuzoror:specnorm"),
                 getMessage(specNormGate && specNorm ? "general:on" : "general:off"));
}

void Module_Zuzororur::reset() {
  firstFrame = true;
  if (method != nullptr) method->reset();
}

Module_Zuzororur* new_analyseur(const AnalysisSettings& settings, P_handle* handle,
                                std::int32_t channel, std::int32_t inputIndex,
                                std::int32_t kindCode) {
  // Only running out of memory is handled here; anything else the constructor throws reaches the
  // caller.
  try {
    return new Module_Zuzororur(handle, settings, channel, inputIndex, kindCode);
  } catch (const std::bad_alloc& e) {
    fatalMessage("%s", getMessage("zuzoror:modallocerror"));
  }
}

}  // namespace trv_2_99_115
