// The freeze analysis: a held spectrum whose bin frequencies are redrawn from their collected
// distribution on every frame.
#include "engine/analysis/zuzoror-freeze.h"

#include <algorithm>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/fft_module.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

int Freeze::frameCountSetting() const {
  const ReaderSettings& r = module->mHandle->reader;
  return module->mTrack == 0 ? r.freezeValue : r.freezeValue2;
}

void Freeze::init(AnalysisSettings& settings) {
  Fft::init(settings);
  nbins = mFftSize / 2 + 1;
  nframes = frameCountSetting();
  frameCount = 0;
  pastFirstFrame = false;
  // Nothing could be collected nor held with fewer than one frame.
  if (nframes < 1) fatalMessage(getMessage("zuzoror-freeze:badnframes"), nframes);
  // The table holds every bin of the collected frames and the two bounds: a count whose table
  // would exceed its memory bound is refused, not allocated.
  const double perFrame = static_cast<double>(nbins) * sizeof(float);
  if ((nframes + 2.0) * perFrame > kMaxFreezeTableBytes) {
    fatalMessage(getMessage("zuzoror-freeze:toomanyframes"), nframes, nbins,
                 kMaxFreezeTableBytes / (1024.0 * 1024.0),
                 static_cast<int>(kMaxFreezeTableBytes / perFrame) - 2);
  }
  if (freqTable.nrows() != nbins || freqTable.ncols() != nframes + 2) {
    freqTable.resize(nbins, nframes + 2);
  }
}

void Freeze::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  Fft::fct_connect(host, in);
  const int type = dataCode & 0x1f00;
  if (type == kLinAmpFreq || type == kLinAmpFreqPhase) {
    host->mHandle->analysisShared.preFftRequest[host->mTrack] |=
        ePreFftAmp | ePreFftPhase | ePreFftFreq;
  }
}

void Freeze::writeBounds() {
  const double step = module->inputFrameStep;
  const double half = static_cast<float>(module->sampleRate / (step * 6.283185307179586));
  for (int i = 0; i < nbins; ++i) {
    const float c = static_cast<float>(i) * mSpecDef;
    freqTable(i, 0) = static_cast<float>(c + half * -3.141592653589793);
    freqTable(i, nframes + 1) = static_cast<float>(c + half * 3.141592653589793);
  }
}

void Freeze::sortRows() {
  freqTable.transpose();
  const int length = freqTable.nrows();
  for (int c = 0; c < freqTable.ncols(); ++c) {
    float* column = &freqTable(0, c);
    std::sort(column, column + length);
  }
  freqTable.transpose();
}

void Freeze::produceFrozen(DataFrame& out) {
  FrameHeaderExt header(out.fhead.hasExt);
  static_cast<FrameHeader&>(header) = static_cast<const FrameHeader&>(out.fhead);
  if (header.hasExt) header.extInfo = out.fhead.extInfo;
  Module* const writer = out.mWriter;
  std::vector<Module*> readers = out.mReaders;
  const std::int32_t limit = out.mLimit;
  out.assignTo(*heldFrame);
  static_cast<FrameHeader&>(out.fhead) = static_cast<const FrameHeader&>(header);
  if (out.fhead.hasExt) out.fhead.extInfo = header.extInfo;
  out.mWriter = writer;
  out.mReaders.swap(readers);
  out.mLimit = limit;
  // Frozen frames follow each other at the frame step, but never beyond the input frame that
  // drives the call: the last input frame ends with the data, often less than a step after the
  // frame before it, and the output must end there too.
  out.fhead.vSegEndTime =
      std::min(out.fhead.frameStep / out.fhead.sampleRate + lastTime, out.fhead.vSegEndTime);
  if (out.mFre.size() < nbins) out.mFre.resize(nbins);
  const double span = static_cast<double>(nframes - 1) - 1e-8;
  for (int i = 0; i < nbins; ++i) {
    const float u = static_cast<float>(rng.next()) * rngScale;
    const double p = u * span + 1.0;
    const int k = static_cast<int>(p);
    const double f = p - k;
    out.mFre[i] = static_cast<float>(freqTable(i, k + 1) * f + freqTable(i, k) * (1.0 - f));
  }
}

int Freeze::run_analysis(DataFrame* in, DataFrame* outFrame) {
  if (frameCount == 0) writeBounds();
  if (frameCount < nframes) {
    const int r = Fft::run_analysis(in, outFrame);
    if (r == 4 || r == 2) return r;
    // The analysis estimates the bin frequencies of its first frame against no earlier phase:
    // they measure nothing, and a held spectrum drawn from them is detuned (a steady 220 Hz tone
    // came out near 226 Hz). That frame passes through uncollected.
    if (!pastFirstFrame) {
      pastFirstFrame = true;
      if (outFrame != nullptr) lastTime = outFrame->fhead.vSegEndTime;
      return 1;
    }
    const int count = std::min(nbins, outFrame->mFre.size());
    for (int i = 0; i < count; ++i) freqTable(i, frameCount + 1) = outFrame->mFre[i];
    if (frameCount == nframes - 1) {
      heldFrame.reset(outFrame->clone());
      sortRows();
    }
  } else if (outFrame != nullptr && heldFrame != nullptr) {
    produceFrozen(*outFrame);
  }
  ++frameCount;
  if (outFrame != nullptr) lastTime = outFrame->fhead.vSegEndTime;
  return 1;
}

void Freeze::print_params(Module_Zuzororur* host) {
  Fft::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-freeze:moduletype"));
  printParameter(getMessage("zuzoror-freeze:nframes"), nframes);
}

Module* new_freeze(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<Freeze>(*settings, handle, channel, inputIndex,
                                   kFreezeAnalysisModuleKind,
                                   {"new_freeze", "FREEZE analysis module", "run_freeze"});
}

}  // namespace trv_2_99_115
