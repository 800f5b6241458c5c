/*
 * Ranks the strongest dimensions of every frame once, then, for each window, adds a weight for
 * every pair of ranked dimensions in neighbouring frames. rankTopDimensions writes 1-based
 * dimension numbers, and the offset and strides from initRankNgramModel turn a pair of them into a
 * zero-based histogram bin, so the three functions must agree on that numbering. Both stages
 * report through the same progress segment, which is divided between them.
 */
#include "structure/modelling/rank_transitions.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "structure/modelling/modelling_window.h"

namespace oscorstructure {

void initRankNgramModel(RankNgramModel& model, int rankCount, int order, int dims) {
  static const double kWeights[] = {25, 18, 14, 10, 5, 3, 2};
  model.order = order;
  model.binOffset = -1;
  model.strides.resize(std::max(order - 1, 0), 0);
  // Strides are powers of dims, and binOffset takes back one of each plus 1 for the 1-based ranks.
  // For order 2 and 12 dimensions the stride is 12 and the offset -13, so pair (1, 1) lands in bin
  // 0 and (12, 12) in bin 143.
  for (int j = order - 2; j >= 0; --j) {
    int stride = 1;
    for (int e = 0; e < order - 1 - j; ++e) stride *= dims;
    model.strides.data()[j] = stride;
    model.binOffset -= stride;
  }
  model.rankWeights.resize(rankCount, 0.0);
  for (int r = 0; r < rankCount; ++r) model.rankWeights.data()[r] = r < 7 ? kWeights[r] : 1.0;
}

void rankTopDimensions(const KelvoMatrix<double>& features, KelvoMatrix<int>& ranks,
                       oscorcommon::ProgressSegment& progress) {
  const int frames = features.nrows();
  const int dims = features.ncols();
  // With fewer dimensions than rank rows, the rows from k on stay unwritten; modelRankTransitions
  // applies the same limit before reading.
  const int k = std::min(ranks.nrows(), dims);
  progress.scale = progress.span / frames;
  std::vector<std::pair<double, int>> chosen(static_cast<std::size_t>(k));
  for (int t = 0; t < frames; ++t) {
    for (int d = 0; d < k; ++d) chosen[static_cast<std::size_t>(d)] = {features(t, d), d + 1};
    for (int d = k; d < dims; ++d) {
      // The smallest chosen value, the later index among equal ones, gives way to a strictly
      // greater candidate.
      std::size_t low = 0;
      for (std::size_t i = 1; i < chosen.size(); ++i) {
        if (chosen[i].first < chosen[low].first ||
            (chosen[i].first == chosen[low].first && chosen[i].second > chosen[low].second)) {
          low = i;
        }
      }
      const double v = features(t, d);
      if (k > 0 && v > chosen[low].first) chosen[low] = {v, d + 1};
    }
    // std::sort is not stable, so the index has to break ties to give a fixed order.
    std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
      return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    for (int r = 0; r < k; ++r) ranks(r, t) = chosen[static_cast<std::size_t>(r)].second;
    oscorcommon::reportProgress(progress, t + 1.0);
  }
}

void modelRankTransitions(const KelvoMatrix<double>& features, int length,
                          const KelvoVector<int>& centres, KelvoMatrix<double>& model,
                          oscorcommon::ProgressSegment& progress) {
  constexpr int kRanks = 4;
  constexpr int kOrder = 2;
  const int dims = features.ncols();
  const int rows = features.nrows();
  const int steps = centres.size();
  model.resize(steps, dims * dims);
  RankNgramModel ngram;
  initRankNgramModel(ngram, kRanks, kOrder, dims);

  const double offset0 = progress.offset;
  const double span0 = progress.span;
  progress.span = 0.18 * span0;
  KelvoMatrix<int> ranks;
  ranks.resize(kRanks, rows);
  rankTopDimensions(features, ranks, progress);
  progress.offset = offset0 + 0.18 * span0;
  progress.span = span0 - 0.18 * span0;
  progress.scale = progress.span / steps;

  const int ranked = std::min(kRanks, dims);
  const double* weight = ngram.rankWeights.data();
  const int stride = ngram.strides.data()[0];
  std::vector<double> histogram(static_cast<std::size_t>(dims) * dims);
  for (int s = 0; s < steps; ++s) {
    const ModellingWindow w = modellingWindow(centres.data()[s], length, rows);
    std::fill(histogram.begin(), histogram.end(), 0.0);
    // A window of one frame holds no transition and leaves a zero row.
    if (w.count() >= kOrder) {
      // Stops one frame early so that t + 1 stays inside the window.
      for (int t = w.first; t <= w.last - (kOrder - 1); ++t) {
        for (int r0 = 0; r0 < ranked; ++r0) {
          const int partialBin = ngram.binOffset + stride * ranks(r0, t);
          const double partialWeight = 0.0 + weight[r0];
          for (int r1 = 0; r1 < ranked; ++r1) {
            // Dimension 3 followed by dimension 5, both ranked first among 12, adds 25 + 25 = 50
            // to bin -13 + 36 + 5 = 28.
            histogram[static_cast<std::size_t>(partialBin + ranks(r1, t + 1))] +=
                partialWeight + weight[r1];
          }
        }
      }
    }
    for (int c = 0; c < dims * dims; ++c) model(s, c) = histogram[static_cast<std::size_t>(c)];
    oscorcommon::reportProgress(progress, s + 1.0);
  }
}

}  // namespace oscorstructure
