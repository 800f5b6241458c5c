#include "engine/analysis/shared_peak_tables.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/analysis/peak_slope_tables.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr int kRestartOverlaps = 24;

}  // namespace

void buildAmpRestartTable(P_handle& h, int input) {
  AnalysisShared& shared = h.analysisShared;
  if (!shared.ampRestartFactors.empty()) return;
  std::lock_guard<std::mutex> lock(h.windowMutex[input]);
  if (!shared.ampRestartFactors.empty()) return;
  const std::vector<SWindow>& windows = h.windows[input];
  if (windows.empty()) kelvo::KelvoError("min/max_elem called for empty vector \n");
  const kelvo::KelvoVectorDC<float>& w = windows.back().win;
  const int W = w.size();
  if (W == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  int m = 0;
  for (int i = 1; i < W; ++i) {
    if (w[i] > w[m]) m = i;
  }
  const float p = w[m] * w[m];
  HandleVector<float> overlaps, factors;
  overlaps.reserve(kRestartOverlaps);
  factors.reserve(kRestartOverlaps);
  overlaps.push_back(0.0f);
  factors.push_back(1.0f);
  for (int i = 1; i < kRestartOverlaps; ++i) {
    overlaps.push_back(static_cast<float>(i));
    const int hop = W / i;
    float S = 0.0f;
    bool inside = false;
    // A window shorter than the overlap factor has a hop of 0: no further sample, factor 1.
    for (int j = 1; hop > 0 && m + j * hop <= W - 1; ++j) {
      const float v = w[m + j * hop];
      S += v * v;
      inside = true;
    }
    factors.push_back(inside ? (2.0f * S + p) / (S + p) : 1.0f);
  }
  shared.ampRestartOverlaps = std::move(overlaps);
  shared.ampRestartFactors = std::move(factors);
}

void buildPeakSlopeTables(P_handle& h, int input, int N, int slopes, double maxSlope,
                          int oversampling) {
  std::vector<std::shared_ptr<PeakSLInfo2>>& tables = h.analysisShared.peakSlInfo[input];
  const std::vector<SWindow>& windows = h.windows[input];
  if (tables.size() != windows.size()) tables.resize(windows.size());
  if (tables.empty() || tables.front() != nullptr) return;
  // Every window gets `slopes` spectra of M / 2 + 1 values, M the FFT size times the window's
  // oversampling: the product of window count, slope count and oversampled size is checked
  // before anything is built, so that no setting makes the set-up take unbounded memory. Each
  // spectrum is a vector of its own, whose bookkeeping is counted as well.
  constexpr double kPerSpectrum = 64.0;
  double bytes = 0.0;
  double largest = 0.0;
  for (const SWindow& window : windows) {
    const int W = window.win.size();
    const int ratio = W > 0 ? std::max(N / W, 1) : 1;
    const double M = static_cast<double>(N) * std::max(1, oversampling / ratio);
    largest = std::max(largest, M);
    bytes += std::max(slopes, 0) * ((M / 2 + 1) * sizeof(ComplexFloat) + kPerSpectrum);
  }
  if (bytes > kMaxPeakTableBytes) {
    throw ParameterError(
        "buildPeakSlopeTables::\n",
        formatString("the peak-shape tables of %zu window sizes, %d slopes and transforms of up "
                     "to %.0f points would take %.0f MB, more than the %.0f MB the engine "
                     "allows: use fewer window sizes (-winn), fewer slopes or less oversampling "
                     "(-vu_peakst), or a smaller FFT size\n",
                     windows.size(), slopes, largest, bytes / 1048576.0,
                     kMaxPeakTableBytes / 1048576.0),
        -1);
  }
  for (std::size_t k = 0; k < windows.size(); ++k) {
    tables[k] = std::make_shared<PeakSLInfo2>();
    tables[k]->init(N, windows[k], slopes, maxSlope, oversampling);
  }
}

}  // namespace trv_2_99_115
