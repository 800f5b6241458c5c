// The freeze analysis: a held spectrum whose bin frequencies are redrawn from their collected
// distribution on every frame.
#include "engine/analysis/zuzoror-freeze.h"

#include <algorithm>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/fft_module.h"
#include "engine/core/abort_count.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

int Freeze::frameCountSetting() const {
  const ReaderSettings& r = module->mHandle->reader;
  return module->mTrack == 0 ? r.freezeValue : r.freezeValue2;
}

namespace {

// Rows sorted together: each collected frame gives them as one short contiguous piece, so that
// the frames are read in order, once per block.
constexpr int kSortBlockRows = 8;

}  // namespace

void Freeze::init(AnalysisSettings& settings) {
  Fft::init(settings);
  nbins = mFftSize / 2 + 1;
  nframes = frameCountSetting();
  frameCount = 0;
  pastFirstFrame = false;
  // Nothing could be collected nor held with fewer than one frame.
  if (nframes < 1) fatalMessage(getMessage("zuzoror-freeze:badnframes"), nframes);
  // The table of every channel holds every bin of the collected frames and the two bounds (and,
  // while its rows are sorted, a block of them): a count whose tables would together exceed
  // their memory bound is refused, not allocated.
  const int channels = std::max(1, module->mHandle->numChannels);
  const double perFrame = static_cast<double>(nbins + kSortBlockRows) * sizeof(float) * channels;
  if ((nframes + 2.0) * perFrame > kMaxFreezeTableBytes) {
    const double megabytes = kMaxFreezeTableBytes / (1024.0 * 1024.0);
    const int most = static_cast<int>(kMaxFreezeTableBytes / perFrame) - 2;
    if (channels == 1) {
      fatalMessage(getMessage("zuzoror-freeze:toomanyframes"), nframes, nbins, megabytes, most);
    }
    fatalMessage(getMessage("zuzoror-freeze:toomanyframeschannels"), nframes, channels, nbins,
                 megabytes, most);
  }
  // The table grows as frames are collected: a sound shorter than the count takes the memory of
  // the frames it gives, not that of the count. Its place is taken at once, so that it never
  // moves (nor is copied) while it grows.
  try {
    table.clear();
    table.shrink_to_fit();
    table.reserve((static_cast<std::size_t>(nframes) + 2) * static_cast<std::size_t>(nbins));
    table.resize(static_cast<std::size_t>(nbins));
    upperBounds.assign(static_cast<std::size_t>(nbins), 0.0f);
  } catch (const std::bad_alloc&) {
    fatalMessage(getMessage("general:bad_alloc"), "the freeze table (-Afreeze)");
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
    table[static_cast<std::size_t>(i)] = static_cast<float>(c + half * -3.141592653589793);
    upperBounds[static_cast<std::size_t>(i)] = static_cast<float>(c + half * 3.141592653589793);
  }
}

void Freeze::sortRows() {
  // The upper bounds become the last column; then each row (a bin's bounds and collected
  // frequencies) is sorted ascending, a block of rows at a time.
  table.insert(table.end(), upperBounds.begin(), upperBounds.end());
  const std::size_t columns = static_cast<std::size_t>(nframes) + 2;
  const std::size_t rows = static_cast<std::size_t>(nbins);
  std::vector<float> block(kSortBlockRows * columns);
  for (std::size_t first = 0; first < rows; first += kSortBlockRows) {
    // Sorting every row of a large table takes seconds: a signal that asks the run to stop
    // ends it here, the rows left as they are (the run stops before it draws from them).
    if (module->mHandle->interrupted()) return;
    const std::size_t count = std::min<std::size_t>(kSortBlockRows, rows - first);
    for (std::size_t c = 0; c < columns; ++c) {
      const float* column = table.data() + c * rows + first;
      for (std::size_t r = 0; r < count; ++r) block[r * columns + c] = column[r];
    }
    for (std::size_t r = 0; r < count; ++r) {
      std::sort(block.begin() + r * columns, block.begin() + (r + 1) * columns);
    }
    for (std::size_t c = 0; c < columns; ++c) {
      float* column = table.data() + c * rows + first;
      for (std::size_t r = 0; r < count; ++r) column[r] = block[r * columns + c];
    }
  }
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
    out.mFre[i] = static_cast<float>(tableAt(i, k + 1) * f + tableAt(i, k) * (1.0 - f));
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
    // Column frameCount + 1; bins the frame does not reach keep 0.
    table.resize(table.size() + static_cast<std::size_t>(nbins), 0.0f);
    const int count = std::min(nbins, outFrame->mFre.size());
    float* column = table.data() + static_cast<std::size_t>(frameCount + 1) * nbins;
    for (int i = 0; i < count; ++i) column[i] = outFrame->mFre[i];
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
