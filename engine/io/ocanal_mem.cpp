#include "engine/io/ocanal_mem.h"

#include <cmath>
#include <memory>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

Ocanal_Mem::Ocanal_Mem(P_handle* handle, int channel) : Module(handle, kKind, channel, 0) {
  mSex = eFemale;
}

bool Ocanal_Mem::isLastChannel() const {
  return mChannel == mHandle->numChannels - 1;
}

void Ocanal_Mem::clearOutput() {
  P_handle& h = *mHandle;
  h.outBuffer.clear();
  h.soundOutput.outputClipped = false;
  h.outputPosition.store(0);
  if (h.parts.size() > 1) {
    throw InternalError(
        "useStartOS called for a setup with multiple patches. This is not supported\n", -1);
  }
  const double ana = h.reader.oversampStartup;
  if (ana != h.oversampling && ana > 0.0) h.soundOutput.anaStartupDone = false;
  const double syn = h.reader.oversampSynthStartup;
  if (syn != h.reader.oversampSynth && syn > 0.0) h.soundOutput.synStartupDone = false;
}

void Ocanal_Mem::reset() {
  clearOutput();
}

DataFrame* Ocanal_Mem::connect(DataFrame* in) {
  TRVIOBuffer& buffer = mHandle->outBuffer;
  // A frame without a size limit leaves the set-up to the handle's own (trvinit), and so does
  // one whose blocks of that many frames would be more than a block may hold (a resampler's
  // frames at a high ratio): trvinit sets the host's block length in any case while the buffer
  // holds no block.
  if (isLastChannel() && in != nullptr && in->mLimit > 0 && buffer.usedBlocks() == 0 &&
      TRVIOBuffer::shapeProblem(in->mLimit, mHandle->numChannels).empty()) {
    buffer.setup(in->mLimit, mHandle->numChannels);
  }
  DataFrame* result = Module::connect(in);
  mHandle->soundOutput.outputSampleRate = in->fhead.sampleRate;
  return result;
}

int Ocanal_Mem::run(bool) {
  P_handle& h = *mHandle;
  TRVIOBuffer& buffer = h.outBuffer;
  const FrameHeader& head = mInput->fhead;
  if (head.eof) {
    if (isLastChannel()) {
      for (int& e : buffer.channelEnded()) e = 1;
    }
    return -1;
  }
  const int n = head.frameSize;
  if (n <= 0) return 0;
  if (static_cast<int>(mInput->mBD.size()) < n) {
    throw InternalError("Ocanal_Mem::run::", "the frame holds fewer samples than its size\n", -1);
  }
  h.soundOutput.anaStartupDone = true;
  h.soundOutput.synStartupDone = true;
  const float* samples = mInput->mBD.data();
  if (!h.soundOutput.outputClipped) {
    if (buffer.storeChannelDataPeak(samples, n, mChannel, 0.0f) > 1.0f) {
      h.soundOutput.outputClipped = true;
    }
  } else {
    buffer.storeChannelData(samples, n, mChannel, 0.0f);
  }
  // A frame without original times leaves the position where it was.
  if (isLastChannel() && head.origTimes.size() > 0) {
    const double end = head.origTimes[head.origTimes.size() - 1];
    h.outputPosition.store(std::llrint(end * h.inputSampleRate));
  }
  return 0;
}

void Ocanal_Mem::printInfo() {
  printParameter(getMessage("ocanal-son:srate"), mHandle->soundOutput.outputSampleRate * 0.001);
}

Module* new_ocanal_mem(P_handle* handle, int channel) {
  auto module = std::make_unique<Ocanal_Mem>(handle, channel);
  module->reset();
  module->mName = "ocanal-mem module";
  if (!(handle->output[0].sampleBytes == 4 && handle->output[0].formatExtra != 1)) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-mem:unsupportedpacktype"));
  }
  handle->memOutput = true;
  return module.release();
}

}  // namespace trv_2_99_115
