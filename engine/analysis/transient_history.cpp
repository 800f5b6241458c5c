// The band history of the transient detection: per analysed frame one column holding, for every
// evaluation band, the number of transient-flagged bins (in main-lobe widths), kept over a
// sliding span of time and ordered by time.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

void Fft::updateActAndPast(AnaFrame& frame) {
  if (mHistNumBands == 0) return;
  const P_handle& h = *module->mHandle;
  const double t = frame.fhead.vSegEndTime;
  const int W = frame.fhead.extInfo.windowSize;
  const double Nw = h.maxWindowSize[module->mTrack];
  const double Ts = mInvSampleRate;
  const double a = mTdHoldOff;
  const double osf = h.oversampling;
  const double halfHop = mlTDHopGate ? 0.5 * W * Ts / osf : 0.0;
  auto& times = mvTdHistTimes;

  bool started = false;
  if (mTdBandMatrix.size() == 0) {
    // History start: the full-band counts, then a past of empty columns a quarter window apart.
    setHistColumn(nullptr, mTdBandMatrix, 0, 0.0, true);
    times.resize(0);
    mTdHistMatrix.resize(0);
    mdHistOrderedColIndices.clear();
    const double step = 0.25 * W * Ts;
    const double begin = t - (a * mTrAvTransTime + mTrHistTime) * Nw;
    if (step > 0.0) {
      for (int k = 1;; ++k) {
        const double tau = t - k * step;
        if (!(tau > begin)) break;
        setHistColumn(nullptr, mTdHistMatrix, times.size(), tau, false);
      }
    }
    for (int c = times.size() - 1; c >= 0; --c) mdHistOrderedColIndices.push_back(c);
    started = true;
  }
  // A past shorter than a quarter window (a short -td_his) holds no empty column: the history
  // then starts with this frame's own.
  const bool empty = mdHistOrderedColIndices.empty();
  if (empty && !started) {
    throw InternalError(
        "Fft::updateActAndPast::", "mdHistOrderedColIndices empty - this should never happen", -1);
  }
  if (!started) {
    const int newest = mdHistOrderedColIndices.back();
    if (newest < 0) return;
    if (mlTDHopGate && t <= halfHop + times[newest]) return;
  }
  const double limit = mdTrDecisionTime - (a * mTrAvTransTime + mTrHistTime + mTrActTime) * Nw;
  const bool incompleteFrame = frame.fhead.frameSize < W;
  const AnaFrame* source = incompleteFrame ? nullptr : &frame;
  const int oldest = empty ? 0 : mdHistOrderedColIndices.front();
  const int oldestColumn = oldest >= 0 ? oldest : ~oldest;
  if (!empty && times[oldestColumn] < limit) {
    setHistColumn(source, mTdHistMatrix, oldestColumn, t, false);
    mdHistOrderedColIndices.pop_front();
    mdHistOrderedColIndices.push_back(incompleteFrame ? ~oldestColumn : oldestColumn);
  } else {
    const int column = times.size();
    setHistColumn(source, mTdHistMatrix, column, t, false);
    mdHistOrderedColIndices.push_back(incompleteFrame ? ~column : column);
  }
}

void Fft::setHistColumn(const AnaFrame* frame, kelvo::KelvoVectorDC<float>& matrix, int column,
                        double time, bool full) {
  const float v = full ? 1.0f : 0.0f;
  const int R = mHistNumBands;
  auto& times = mvTdHistTimes;
  const int C = times.size();
  if (column < C) {
    times[column] = time;
    const int need = (column + 1) * R;
    if (matrix.size() < need) matrix.resize(need, v);
    std::fill(matrix.data() + column * R, matrix.data() + need, v);
  } else {
    times.push_back(time);
    matrix.resize(R * (full ? 1 : C + 1), v);
  }
  if (R >= 1) evaluateTDBands(frame, matrix, column, full);
}

void Fft::evaluateTDBands(const AnaFrame* frame, kelvo::KelvoVectorDC<float>& matrix, int column,
                          bool full) {
  const int lo = mTransDetBand.first;
  const int hi = mTransDetBand.last;
  const int n = hi < lo ? 0 : hi - lo + 1;
  const float ML = mMainLobeBins;
  const int K = mTDCellsPerBand;
  const int R = mHistNumBands;
  float* out = matrix.data() + (full ? 0 : column) * R;
  const float invML = 1.0f / ML;

  int s = static_cast<int>(
      std::nearbyint(std::min(static_cast<float>(n), ML * mTrBandEnt) / static_cast<float>(K)));
  s = std::max(1, s);
  const int nc = n / s;
  mvTDCellCounts.resize(std::max(s, nc));
  std::fill(mvTDCellCounts.elbegin(), mvTDCellCounts.elend(), full ? s : 0);
  int* const cells = mvTDCellCounts.data();
  if (!full && frame != nullptr) {
    // The flagged bins of each cell, counted without a branch on the flags.
    const auto& flags = frame->mvTDTransBins;
    const std::uint8_t* const flag = flags.data();
    const int size = flags.size();
    for (int i = 0; i < nc; ++i) {
      const int first = std::max(lo + i * s, 0);
      const int end = std::min(lo + i * s + s, size);
      int count = 0;
      for (int k = first; k < end; ++k) count += flag[k] != 0;
      cells[i] = count;
    }
  }
  // The band of level L (cells merged L at a time) starting at merged cell j covers the base
  // cells j L .. (j + K) L - 1, so its count is a difference of the cells' running sums.
  tmpind2.resize(nc + 1);
  int* const below = tmpind2.data();
  below[0] = 0;
  for (int i = 0; i < nc; ++i) below[i + 1] = below[i] + cells[i];
  int written = 0;
  for (int L = 1;; ++L) {
    const int m = std::max(0, n / (L * s) - (K - 1));
    if (m == 0) break;
    if (written + m > R) {
      throw InternalError(
          "Fft::evaluateTDBands::HistTrMaxN/HistTrN array size too small",
          formatString("offset knumbands %d off %d tot %d\n", m, written, written + m), -1);
    }
    for (int j = 0; j < m; ++j) {
      out[written + j] = static_cast<float>(below[(j + K) * L] - below[j * L]) * invML;
    }
    written += m;
  }
  if (full) {
    for (int b = 0; b < R && b < mvTDBands.size(); ++b) {
      const BinRange& band = mvTDBands[b];
      if (band.last < band.first) continue;
      if (static_cast<int>(std::nearbyint(ML * out[b])) != band.last - band.first + 1) {
        throw InternalError("evaluateTDBands", "band count mistmatch", -1);
      }
    }
  }
}

}  // namespace trv_2_99_115
