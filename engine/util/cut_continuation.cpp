#include "engine/util/cut_continuation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/sig_proc/levinson.h"

namespace trv_2_99_115 {

namespace {

// What a frame's data may hold where it reads beyond the sound, against its largest sample, and
// still count as silence read there (the rounding of the transforms that brought it here).
constexpr float kSilenceBeyondSound = 1e-4f;

// The largest order of the prediction, enough for a tone of a few dozen partials; at most a
// third of the samples held, so that the prediction rests on several times its order.
constexpr int kMaxPredictionOrder = 64;

// A continuation beyond this many times the largest sample held is not one: the prediction
// does not hold on those data.
constexpr double kMaxContinuationGain = 4.0;

}  // namespace

bool continueAcrossCuts(std::vector<float>& data, int W, int first, int last) {
  if ((first == 0 && last >= W) || first >= last || first < 0 ||
      W > static_cast<int>(data.size())) {
    return false;
  }
  const auto magnitude = [](float a, float b) { return std::max(a, std::fabs(b)); };
  const float held = std::accumulate(data.begin() + first, data.begin() + last, 0.0f, magnitude);
  const float before = std::accumulate(data.begin(), data.begin() + first, 0.0f, magnitude);
  const float after = std::accumulate(data.begin() + last, data.begin() + W, 0.0f, magnitude);
  // Sound where the frame should hold silence: its data do not stop inside the window after all.
  if (!(held > 0.0f) || std::max(before, after) > kSilenceBeyondSound * held) return false;

  // The prediction polynomial of the data held (the autocorrelation method: its recursion on the
  // data runs down, never away).
  const int n = last - first;
  const int order = std::min(kMaxPredictionOrder, n / 3);
  if (order < 1) return false;
  const float* x = data.data() + first;
  kelvo::KelvoVectorDC<double> r;
  r.resize(order + 1);
  for (int lag = 0; lag <= order; ++lag) {
    double s = 0.0;
    for (int i = lag; i < n; ++i) s += static_cast<double>(x[i]) * x[i - lag];
    r[lag] = s;
  }
  // A floor of a billionth under the recursion's error, which a signal it predicts exactly (a
  // steady sine) would bring to nothing.
  r[0] *= 1.0 + 1e-9;
  kelvo::KelvoVectorDC<double> a;
  a.resize(order + 1);
  kelvo::sig_proc::levinson(r, a);

  // The data predicted forwards past the end cut and backwards before the start cut.
  std::vector<double> e(data.begin(), data.begin() + W);
  const auto predicted = [&](int i, int direction) {
    double v = 0.0;
    for (int j = 1; j <= order; ++j) {
      const int k = i - direction * j;
      if (k >= 0 && k < W) v -= a[j] * e[static_cast<std::size_t>(k)];
    }
    return v;
  };
  for (int i = last; i < W; ++i) e[static_cast<std::size_t>(i)] = predicted(i, 1);
  for (int i = first - 1; i >= 0; --i) e[static_cast<std::size_t>(i)] = predicted(i, -1);

  // Faded out towards the window's edges with half a raised cosine.
  const double limit = kMaxContinuationGain * held;
  bool bounded = true;
  const auto fade = [&](int i, double distance, int span) {
    double& v = e[static_cast<std::size_t>(i)];
    v *= 0.5 + 0.5 * std::cos(M_PI * distance / span);
    bounded = bounded && std::isfinite(v) && std::fabs(v) <= limit;
  };
  for (int i = last; i < W; ++i) fade(i, i - last + 0.5, W - last);
  for (int i = 0; i < first; ++i) fade(i, first - i - 0.5, first);
  if (!bounded) return false;
  for (int i = 0; i < first; ++i) data[static_cast<std::size_t>(i)] = static_cast<float>(e[i]);
  for (int i = last; i < W; ++i) data[static_cast<std::size_t>(i)] = static_cast<float>(e[i]);
  return true;
}

}  // namespace trv_2_99_115
