// Beat candidates: every 0.05 s the onset function is cross-correlated (by FFT) with the bar
// template of the local tempo over a short search span, and the best template start is kept.
#include <algorithm>
#include <cmath>
#include <vector>

#include "beat/beat_placement.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

// The in-place transform returns the real-valued bin n/2 packed into buffer[1], beside bin 0.
// Moving it to buffer[n] with a zero imaginary part leaves bins 0 to n/2 as plain re/im pairs, so
// the products need no special case. The buffer must hold n + 2 values.
void forwardUnpacked(std::vector<double>& buffer, int n, lf_FFTPlan* plan) {
  if (!libfft::realfft(buffer.data(), buffer.data(), n, 1, plan)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  buffer[static_cast<std::size_t>(n)] = buffer[1];
  buffer[static_cast<std::size_t>(n) + 1] = 0.0;
  buffer[1] = 0.0;
}

}  // namespace

// At 100 frames per second a 0.05 s step gives 5 frames; below 10 frames per second it rounds to
// 0, which computeBeatCandidates refuses.
int candidateHop(double stepSeconds, double frameRate) {
  return static_cast<int>(std::round(stepSeconds * frameRate));
}

// The result stays above any positive hop, so a step's search reaches back past the frame of the
// step before. With 100 frames per second, a period of 0.5 s, divisor 32 and hop 5, round(50 / 32)
// = 2 is too short and roundf(7.5) = 8 is used.
int candidateSearchSpan(double frameRate, double period, int searchDivisor, int hop) {
  const int span = static_cast<int>(
      std::round(std::round(frameRate * period) / static_cast<double>(searchDivisor)));
  if (span > hop) return span;
  const float hop15 = static_cast<float>(hop) * 1.5f;
  return static_cast<int>(std::roundf(hop15));
}

// The matrix is read column by column: n times, then n tempos. At least one row is required, which
// callers check first.
double interpolateTempoPath(const kelvo::KelvoMatrix<double>& tempoPath, double t) {
  const int n = tempoPath.nrows();
  const double* time = tempoPath.data();
  const double* tempo = tempoPath.data() + n;
  // The search finds the first row not earlier than t, so time[k - 1] < t <= time[k] and the
  // division below has a positive denominator. Rows (0, 2) and (10, 3) give 2.5 at t = 5.
  const int k = static_cast<int>(std::lower_bound(time, time + n, t) - time);
  if (k == 0) return tempo[0];
  if (k >= n) return tempo[n - 1];
  return tempo[k - 1] + (tempo[k] - tempo[k - 1]) / (time[k] - time[k - 1]) * (t - time[k - 1]);
}

void computeBeatCandidates(const kelvo::KelvoVector<double>& onset, double frameRate,
                           const kelvo::KelvoMatrix<double>& tempoPath, double stepSeconds,
                           int searchDivisor, int beatsPerBar, int subdivision, double templateBars,
                           std::vector<BeatCandidate>& candidates, double timeOffset,
                           double scoreFloor, lf_FFTPlan* plan,
                           oscorcommon::ProgressSegment& progress) {
  BarTemplate barTemplate(frameRate, beatsPerBar, subdivision, templateBars);
  const int hop = candidateHop(stepSeconds, frameRate);
  // A zero hop would divide by zero in the step count.
  if (hop == 0) kelvo::KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  const int size = onset.size();
  // A path without rows has no tempo to follow: no candidates.
  const int steps = (size >= 2 && tempoPath.nrows() > 0) ? (size - 2) / hop + 1 : 0;
  // The last step lies no later than frame size - 2: 1000 frames at hop 5 give 998 / 5 + 1 = 200
  // steps, the last on frame 995.
  candidates.assign(static_cast<std::size_t>(steps), BeatCandidate{});
  progress.scale = progress.span / steps;

  kelvo::KelvoVector<double> templ;
  std::vector<double> templateSpectrum;
  std::vector<double> buffer;
  double previousBar = 0.0;
  int L = 0;
  int N = 0;
  double counter = 0.0;
  const double* x = onset.data();
  for (int i = 0; i < steps; ++i) {
    const int pos = i * hop;
    const double f = interpolateTempoPath(tempoPath, pos / frameRate);
    BeatCandidate& cand = candidates[static_cast<std::size_t>(i)];
    cand.period = 1.0 / f;
    const double barDuration = cand.period * beatsPerBar;
    bool changed = false;
    // The template, its spectrum, L and N are reused while the bar duration is exactly unchanged,
    // which saves a rendering and a transform per step on a steady tempo.
    if (i == 0 || !(barDuration == previousBar)) {
      barTemplate.render(barDuration, templ);
      L = templ.size();
      changed = true;
      previousBar = barDuration;
    }
    const int searchSpan = candidateSearchSpan(frameRate, cand.period, searchDivisor, hop);
    // The search looks only backwards from pos, and is cut at the start of the signal. The segment
    // then runs on for a whole template from pos, or to the last frame.
    const int start = std::max(0, pos + 1 - searchSpan);
    const int end = std::min(pos + L, size) - 1;
    const int M = end - start + 1;
    if (changed) {
      // convLen is the longest segment a step can copy. The padding to at least twice that keeps
      // the circular correlation from wrapping round: a span of 8 and L = 200 give 207, so N =
      // 512.
      const int convLen = searchSpan + L - 1;
      N = 1;
      while (N < 2 * convLen - 1) N *= 2;
      if (N < 4) N = 4;
      templateSpectrum.assign(static_cast<std::size_t>(N) + 2, 0.0);
      buffer.assign(static_cast<std::size_t>(N) + 2, 0.0);
      std::copy(templ.data(), templ.data() + L, templateSpectrum.begin());
      forwardUnpacked(templateSpectrum, N, plan);
      // Conjugating the template's spectrum turns the product from a convolution into a
      // correlation, whose value at lag l is the match of a template starting on frame start + l.
      for (int k = 0; k <= N / 2; ++k)
        templateSpectrum[2 * static_cast<std::size_t>(k) + 1] *= -1.0;
    }
    // The buffer still holds the previous step's result, which must not remain in the zero
    // padding.
    std::fill(buffer.begin(), buffer.end(), 0.0);
    std::copy(x + start, x + start + M, buffer.begin());
    forwardUnpacked(buffer, N, plan);
    for (int k = 0; k <= N / 2; ++k) {
      const std::size_t re = 2 * static_cast<std::size_t>(k);
      const double ar = buffer[re], ai = buffer[re + 1];
      const double br = templateSpectrum[re], bi = templateSpectrum[re + 1];
      buffer[re] = ar * br - ai * bi;
      buffer[re + 1] = ar * bi + ai * br;
    }
    // The inverse transform takes the packed layout again, so bin N / 2 goes back to buffer[1].
    buffer[1] = buffer[static_cast<std::size_t>(N)];
    buffer[static_cast<std::size_t>(N)] = 0.0;
    buffer[static_cast<std::size_t>(N) + 1] = 0.0;
    if (!libfft::realfft(buffer.data(), buffer.data(), N, -1, plan)) {
      kelvo::KelvoError("realifft_vec:: Error in realfft");
    }
    // Profile c[j] = y[a - j]: the match of the template starting on frame pos - j.
    const int a = pos - start;
    // Only a strictly greater value replaces the best, so among equal matches the start nearest
    // pos wins.
    int best = 0;
    double bestValue = buffer[static_cast<std::size_t>(a)];
    for (int j = 1; j <= a; ++j) {
      const double v = buffer[static_cast<std::size_t>(a - j)];
      if (v > bestValue) {
        bestValue = v;
        best = j;
      }
    }
    const int anchor = pos - best;
    // Dividing by the onset sum under the template makes the score independent of the onset
    // function's overall level.
    double S = 0.0;
    for (int k = anchor; k < std::min(anchor + L, size); ++k) S += x[k];
    cand.time = (anchor + 1) / frameRate + timeOffset;
    // A negative match counts as none, which leaves log(scoreFloor), about -32.2 for a floor of
    // 1e-14, instead of the log of a negative number.
    const double c = bestValue <= 0.0 ? 0.0 : bestValue;
    cand.score = std::log(c / S + scoreFloor);
    counter += 1.0;
    oscorcommon::reportProgress(progress, counter);
  }
  // Overlapping search spans let neighbouring steps choose the same frame, so the final list can
  // be shorter than the number of steps.
  mergeCloseCandidates(candidates);
}

void mergeCloseCandidates(std::vector<BeatCandidate>& candidates) {
  std::sort(candidates.begin(), candidates.end(),
            [](const BeatCandidate& l, const BeatCandidate& r) { return l.time < r.time; });
  const std::size_t count = candidates.size();
  // The scan stops at the first close pair; a list without one is left as sorted.
  std::size_t i = 0;
  while (i + 1 < count && !(candidates[i + 1].time - candidates[i].time < 0.001)) ++i;
  if (i + 1 >= count) return;
  std::size_t k = i;
  for (std::size_t idx = i + 1; idx < count; ++idx) {
    // Each candidate is compared with the last one kept, not with its original neighbour. Of times
    // 1.0000, 1.0006 and 1.0012, the third is merged if the second replaced the first, but stays
    // if the first was kept.
    if (candidates[idx].time - candidates[k].time < 0.001) {
      if (!(candidates[k].score > candidates[idx].score)) candidates[k] = candidates[idx];
    } else {
      ++k;
      candidates[k] = candidates[idx];
    }
  }
  candidates.resize(k + 1);
}

}  // namespace oscorbeat
