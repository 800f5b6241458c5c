#include <algorithm>
#include <cstddef>

#include "engine/api/clean/clean_setup.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/instance/engine_run.h"
#include "engine/api/stream/stream_api.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/io/output_items.h"
#include "engine/graph/fft_frame.h"

namespace trv_2_99_115 {

namespace {

// The counts of the flow, read afresh from the handle's engines: bins per frame, target channels
// (the synthesis engine's) and noise channels (the rest of the analysis engine's).
struct CleanFlowCounts {
  int bins;
  int targets;
  int noises;
};

CleanFlowCounts cleanFlowCounts(TRV_handleS& h) {
  if (h.mHandles.empty() || h.mHandles.front().handle == nullptr) {
    throw InternalError("the cleaning handle has no synthesis engine", -1);
  }
  P_handle& main = *h.mMainHandle;
  const int targets = h.mHandles.front().handle->numChannels;
  return CleanFlowCounts{getFFTSize(&main, 0) >> 1, targets, main.numChannels - targets};
}

void cleanFlowShape(CleanMatrix& m, int rows, int cols) {
  if (m.nrows() != rows || m.ncols() != cols) m.resize(rows, cols);
}

// Column `col` of `m` receives the first `bins` values of the frame's spectrum, or zeros for a
// frame marked as holding only zeros.
void cleanFlowTakeSpectrum(const FftFrame& f, CleanMatrix& m, int col, int bins) {
  ComplexFloat* dst = m.data() + static_cast<std::ptrdiff_t>(col) * m.nrows();
  if (f.mZeroFrame) {
    std::fill(dst, dst + bins, ComplexFloat(0.0f, 0.0f));
    return;
  }
  if (f.mComplex.size() < bins) {
    throw InternalError("the analysis frame holds fewer spectrum values than the cleaning needs",
                        -1);
  }
  std::copy(f.mComplex.data(), f.mComplex.data() + bins, dst);
}

// The FFT frame of the oldest item of the analysis output.
FftFrame& cleanFlowFrontFrame(P_handle& main) {
  IODataTag* item = *main.outItems.begin();
  if (item == nullptr || item->tag != eFftFrameItem) {
    throw InternalError("the analysis output of the cleaning holds an item that is no FFT frame",
                        -1);
  }
  return static_cast<FftFrameTagged*>(item)->frame;
}

}  // namespace

CleanHandleState::CleanHandleState(std::unique_ptr<CleanSignal> clean)
    : cleanSignal(std::move(clean)) {}

CleanHandleState::~CleanHandleState() = default;

SavedHeader& CleanHandleState::appendHeader() {
  if (!freeHeaders.empty()) {
    cleanHeaderQueue.push_back(std::move(freeHeaders.back()));
    freeHeaders.pop_back();
  } else {
    cleanHeaderQueue.push_back(std::make_unique<SavedHeader>());
  }
  return *cleanHeaderQueue.back();
}

void CleanHandleState::sizeSynthFrames(int count) {
  const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
  if (synthFrames.size() != n) {
    synthFrames.resize(n);
    for (auto& f : synthFrames) {
      if (!f) f = std::make_unique<FftFrame>();
    }
  }
  synthFramePtrs.resize(n);
  for (std::size_t c = 0; c < n; ++c) synthFramePtrs[c] = synthFrames[c].get();
}

int CleanHandleState::processCleanFrames(TRV_handleS& h) {
  const CleanFlowCounts k = cleanFlowCounts(h);
  cleanFlowShape(targetSpectra, k.bins, k.targets);
  cleanFlowShape(noiseSpectra, k.bins, k.noises);
  P_handle& main = *h.mMainHandle;
  const int total = k.targets + k.noises;
  while (total > 0 && static_cast<int>(main.outItems.size()) >= total) {
    double time = 0.0;
    for (int c = 0; c < k.targets; ++c) {
      FftFrame& f = cleanFlowFrontFrame(main);
      SavedHeader& e = appendHeader();
      // On a refused swap the entry stays queued and the frame stays in the output.
      e.header.swapDataFrom(f.fhead);
      e.energyNormFactor = f.mNormFactEnergy;
      cleanFlowTakeSpectrum(f, targetSpectra, c, k.bins);
      time = e.header.inSegEndTime;
      main.outItems.pop_front();
    }
    for (int n = 0; n < k.noises; ++n) {
      cleanFlowTakeSpectrum(cleanFlowFrontFrame(main), noiseSpectra, n, k.bins);
      main.outItems.pop_front();
    }
    cleanSignal->insertSpectra(time, targetSpectra, noiseSpectra);
    double left = 0.0;
    while (cleanSignal->ready()) {
      cleanSignal->extractNextRow(targetSpectra, left);
      sendCleanedFrames(h);
    }
  }
  // Once the analysis has ended, items that do not make a whole set of channels can never be
  // cleaned; dropping them lets the end of input reach the drain step.
  if (graphFinished(main)) {
    while (main.outItems.size() > 0) main.outItems.pop_front();
  }
  return streamOutputLevel(h);
}

void CleanHandleState::sendCleanedFrames(TRV_handleS& h) {
  const CleanFlowCounts k = cleanFlowCounts(h);
  if (cleanHeaderQueue.size() < static_cast<std::size_t>(k.targets)) {
    throw InternalError("the cleaning has no header left for a cleaned frame", -1);
  }
  if (synthFrames.size() != static_cast<std::size_t>(k.targets)) sizeSynthFrames(k.targets);
  for (int c = 0; c < k.targets; ++c) {
    FftFrame& s = *synthFrames[static_cast<std::size_t>(c)];
    SavedHeader& q = *cleanHeaderQueue.front();
    s.fhead.swapDataFrom(q.header);
    s.mNormFactEnergy = q.energyNormFactor;
    freeHeaders.push_back(std::move(cleanHeaderQueue.front()));
    cleanHeaderQueue.pop_front();
    s.mZeroFrame = false;
    if (s.mComplex.size() != k.bins) s.mComplex.resize(k.bins);
    s.updateFftViews();
    const ComplexFloat* src = targetSpectra.data() + static_cast<std::ptrdiff_t>(c) * k.bins;
    std::copy(src, src + k.bins, s.mComplex.data());
  }
  for (const TRV_handleEntry& e : h.mHandles) {
    std::vector<const DataFrame*>& table = e.handle->inputFrameTable[0];
    table.assign(synthFramePtrs.begin(), synthFramePtrs.end());
    pumpGraph(*e.handle);
  }
}

void CleanHandleState::reset(TRV_handleS& h) {
  if (cleanSignal) cleanSignal->reset();
  cleanHeaderQueue.clear();
  freeHeaders.clear();
  // The tables may still point at frames not yet read; they go with the frames.
  for (const TRV_handleEntry& e : h.mHandles) e.handle->inputFrameTable[0].clear();
  const int count = static_cast<int>(synthFrames.size());
  synthFrames.clear();
  sizeSynthFrames(count);
}

int CleanHandleState::finishClean(TRV_handleS& h, int n) {
  const CleanFlowCounts k = cleanFlowCounts(h);
  cleanFlowShape(targetSpectra, k.bins, k.targets);
  cleanSignal->beginFlush();
  int level = 0;
  bool nothingReady = false;
  for (;;) {
    if (n > 0 && level >= n) return level;
    if (nothingReady) break;
    if (cleanSignal->ready()) {
      double left = 0.0;
      cleanSignal->extractNextRow(targetSpectra, left);
      sendCleanedFrames(h);
    } else {
      nothingReady = true;
    }
    level = streamOutputLevel(h);
  }
  for (const TRV_handleEntry& e : h.mHandles) {
    if (processToEOF(e.handle, n) < 0) return -1;
  }
  return streamOutputLevel(h);
}

}  // namespace trv_2_99_115
