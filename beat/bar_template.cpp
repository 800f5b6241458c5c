// The bar template: tempo-free grids of beats, pre-beats, subdivisions and midpoints, rendered
// for a bar duration as a comb smoothed by a short Hann window.
#include <cmath>
#include <cstdio>
#include <vector>

#include "beat/beat_placement.h"
#include "fft/libfft.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

// Looks only at the end, so the grid must be in ascending order; a position equal to the limit
// goes too.
void trimTail(std::vector<double>& grid, double limit) {
  while (!grid.empty() && grid.back() >= limit) grid.pop_back();
}

// Transposed direct-form FIR filter: y[i] = b[0] x[i] + z[0]; the state z (len(b) - 1 values)
// holds the pending outputs afterwards.
void firTransposed(const double* b, int nb, const double* x, int n, double* z, double* y) {
  // Needs at least two coefficients, since z[q - 1] must exist; conv handles shorter ones itself.
  // With b = {1, 2} and x = {3, 4}, y becomes {3, 10} and z ends as {8}: together the full
  // convolution 3, 10, 8.
  const int q = nb - 1;
  for (int i = 0; i < n; ++i) {
    const double d = x[i];
    y[i] = b[0] * d + z[0];
    for (int k = 1; k < q; ++k) z[k - 1] = d * b[k] + z[k];
    z[q - 1] = d * b[q];
  }
}

void zeroResize(kelvo::KelvoVector<double>& v, int n) {
  v.resize(0);
  v.resize(n);
}

}  // namespace

void conv(const kelvo::KelvoVector<double>& B, const kelvo::KelvoVector<double>& C,
          kelvo::KelvoVector<double>& A) {
  const int nB = B.size();
  const int nC = C.size();
  const int r = nB + nC - 1;
  if (A.size() < r) {
    std::fprintf(stderr, "result vector contains only %d instead of %d elements\n", A.size(), r);
    kelvo::KelvoError("ERROR conv(B,C,A):: result vector too small\n");
  }
  // Convolution is symmetric in its inputs, so the shorter one can serve as the coefficients,
  // which keeps the filter state short.
  const bool bIsCoefficients = nC > nB;
  const kelvo::KelvoVector<double>& S = bIsCoefficients ? B : C;
  const kelvo::KelvoVector<double>& T = bIsCoefficients ? C : B;
  if (S.size() <= 1) {
    const double s0 = S.size() == 1 ? S[0] : 0.0;
    A.resize(T.size());
    for (int i = 0; i < T.size(); ++i) A[i] = s0 * T[i];
    return;
  }
  // The filter state lives in A right behind the outputs. It must start at zero, and what remains
  // in it at the end is already the tail of the convolution, in place.
  double* z = A.data() + T.size();
  for (int i = T.size(); i < A.size(); ++i) A[i] = 0.0;
  firTransposed(S.data(), S.size(), T.data(), T.size(), z, A.data());
}

BarTemplate::BarTemplate(double frameRate_, int beatsPerBar, int subdivision, double templateBars_)
    : frameRate(frameRate_) {
  templateBars = templateBars_ > 0.0 ? templateBars_ : 2.0;
  // The grids are built for whole bars and then cut to the span. With 1.5 bars of 4 beats at 100
  // frames per second, the beats run to 175 and those from 150 on are trimmed.
  wholeBars = static_cast<int>(std::ceil(templateBars));
  // Both weights are shared out within a beat: subdivision 3 gives two points of -0.07 and three
  // midpoints of about -0.033.
  subdivisionWeight = -0.14 / (subdivision - 1);
  midpointWeight = -0.1 / subdivision;
  spanFrames = frameRate * templateBars;
  // Positions are in frames for a bar lasting one second; render multiplies them by the real bar
  // duration. At 100 frames per second and 4 beats the step is 25, so a 2 s bar puts its beats 50
  // frames apart.
  const double step = frameRate / beatsPerBar;
  const int n = beatsPerBar * wholeBars;
  std::vector<double> g(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = static_cast<double>(i) * step;
  if (subdivision != 1) {
    subdivisionGrid.resize(static_cast<std::size_t>(subdivision - 1) * n);
    for (int k = 1; k < subdivision; ++k) {
      const double offset = (k * step) * (1.0 / subdivision);
      for (int i = 0; i < n; ++i) {
        // Interleaved by beat, so that the grid ascends as trimTail needs.
        subdivisionGrid[static_cast<std::size_t>(i) * (subdivision - 1) + (k - 1)] =
            g[static_cast<std::size_t>(i)] + offset;
      }
    }
  }
  trimTail(subdivisionGrid, spanFrames);
  midpointGrid.resize(static_cast<std::size_t>(subdivision) * n);
  for (int k = 0; k < subdivision; ++k) {
    const double offset = ((2 * k + 1) * (step * 0.5)) / subdivision;
    for (int i = 0; i < n; ++i) {
      midpointGrid[static_cast<std::size_t>(i) * subdivision + k] =
          g[static_cast<std::size_t>(i)] + offset;
    }
  }
  trimTail(midpointGrid, spanFrames);
  // The first downbeat is left out, so beatGrid[i] is beat i + 1; render writes the bar starts
  // separately.
  if (n > 1) beatGrid.assign(g.begin() + 1, g.end());
  preBeatGrid = g;
  for (double& v : preBeatGrid) v += step * 0.9;
  trimTail(preBeatGrid, spanFrames);
  trimTail(beatGrid, spanFrames);
}

void BarTemplate::render(double barDuration, kelvo::KelvoVector<double>& out) {
  // Bars too short for a three-point smoothing window, or not a finite positive length, still
  // render a template of at least one value with the shortest window.
  int L = static_cast<int>(std::round(spanFrames * barDuration));
  if (!(L >= 1)) L = 1;
  // One value more than the result, for positions that round up to L; the resize after the last
  // put drops it.
  zeroResize(out, L + 1);
  auto put = [&](double position, double value) {
    const long idx = std::lround(barDuration * position);
    if (idx >= 0 && idx <= L) out[static_cast<int>(idx)] = value;
  };
  // Each put overwrites, so the order decides when positions round to the same frame: later groups
  // win. The odd and even alternation runs on across bars, and bar starts among the beats are
  // replaced by the downbeat weight below.
  for (std::size_t i = 1; i < beatGrid.size(); i += 2) put(beatGrid[i], evenBeatWeight);
  for (std::size_t i = 0; i < beatGrid.size(); i += 2) put(beatGrid[i], oddBeatWeight);
  for (double p : subdivisionGrid) put(p, subdivisionWeight);
  for (double p : midpointGrid) put(p, midpointWeight);
  const double q = barDuration * frameRate;
  for (int i = 0; i < wholeBars; ++i) {
    const long idx = std::lround(i * q);
    if (idx >= 0 && idx <= L) out[static_cast<int>(idx)] = downbeatWeight;
  }
  for (double p : preBeatGrid) put(p, preBeatWeight);
  out.resize(L);

  const int W = static_cast<int>(std::round(frameRate * barDuration));
  // About a thirty-second of a bar, made odd so that the window has a centre point: a bar of 200
  // frames gives 6, then 5.
  int m = static_cast<int>(std::round((W + 1) * 0.03125));
  if (m % 2 == 0) m -= 1;
  if (m < 3) m = 3;
  if (smoothingWindow.size() != m) smoothingWindow.resize(m);
  std::vector<double> full(static_cast<std::size_t>(m) + 2, 0.0);
  libfft::window(hanning, m + 2, full.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
  for (int j = 0; j < m; ++j) smoothingWindow[j] = full[static_cast<std::size_t>(j) + 1];
  // Exactly the full convolution's length, the least that conv accepts.
  convolutionBuffer.resize(L + m - 1);
  conv(out, smoothingWindow, convolutionBuffer);
  const int h = (m - 1) / 2;
  for (int i = 0; i < L; ++i) out[i] = convolutionBuffer[i + h - 1];
}

}  // namespace oscorbeat
