// The chromagram and the two bar-position features of the meter analysis.
#include "beat/meter_features.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/analysis_window.h"
#include "common/pitch_class_map.h"
#include "common/row_median_filter.h"
#include "fft/libfft.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscorbeat {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

// Frame centres from `first` with step `hop` up to `end`; an empty range has count 0.
FrameCentres makeCentres(int first, int hop, int end) {
  if (hop == 0) kelvo::KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  FrameCentres c;
  c.first = first;
  c.step = hop;
  if (end >= first && hop > 0) {
    c.count = (end - first) / hop + 1;
    c.last = first + (c.count - 1) * hop;
  } else {
    c.count = 0;
    c.last = first - hop;
  }
  return c;
}

// Forward real FFT of n points in place, unpacked into n / 2 + 1 (re, im) pairs.
void forwardUnpacked(double* buffer, int n, lf_FFTPlan* plan) {
  if (!libfft::realfft(buffer, buffer, n, 1, plan)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  buffer[n] = buffer[1];
  buffer[n + 1] = 0.0;
  buffer[1] = 0.0;
}

void scaleColumnsToMaximum(kelvo::KelvoMatrix<double>& m) {
  const int rows = m.nrows();
  for (int j = 0; j < m.ncols(); ++j) {
    double* col = m.data() + static_cast<std::size_t>(j) * rows;
    if (rows == 0) continue;
    double c = col[0];
    for (int r = 1; r < rows; ++r) c = std::max(c, col[r]);
    if (c != 0.0) {
      const double inv = 1.0 / c;
      for (int r = 0; r < rows; ++r) col[r] *= inv;
    }
  }
}

void scaleUniform(double* weights, int B) {
  const double f = static_cast<double>(1.0f / static_cast<float>(B));
  for (int j = 0; j < B; ++j) weights[j] *= f;
}

}  // namespace

void FrameTimeGrid::fill(const FrameCentres& centres, double sampleRate) {
  firstFrameTime = (centres.first + 1) / sampleRate;
  lastFrameTime = (centres.last + 1) / sampleRate;
  frameRate = sampleRate / centres.step;
  lastFrame = centres.count - 1;
}

int FrameTimeGrid::frameIndexAt(double t) const {
  if (t > firstFrameTime && t < lastFrameTime) {
    return static_cast<int>(std::round((t - firstFrameTime) * frameRate));
  }
  if (t > firstFrameTime) return lastFrame;
  return 0;
}

void computeChromagram(const kelvo::KelvoVector<double>& signal, double sampleRate,
                       int windowLength, int hop, double lowLimit, double highLimit,
                       double relativeThreshold, kelvo::KelvoMatrix<double>& chromagram,
                       FrameCentres& grid, lf_FFTPlan* plan,
                       oscorcommon::ProgressSegment& progress) {
  kelvo::engine::KelvoVector<double> window;
  int half = 0;
  oscorcommon::makeAnalysisWindow(0, windowLength, half, window);
  const int L = window.size();
  const int n = signal.size();
  grid = makeCentres(half, hop, n - half - 1);
  const int F = L > 0 ? grid.count : 0;
  int N = 1;
  while (N < L) N *= 2;
  N *= 2;
  kelvo::KelvoMatrix<double> weights;
  kelvo::KelvoMatrix<int> classIndex;
  int firstBin = 0;
  oscorcommon::buildPitchClassMap(N, sampleRate, lowLimit, highLimit, weights, classIndex,
                                  firstBin);
  const int binCount = classIndex.ncols();
  if (classIndex.size() == 0) kelvo::KelvoError("min/max_elem called for empty vector \n");
  const int classCount =
      *std::max_element(classIndex.data(), classIndex.data() + classIndex.size()) + 1;
  std::vector<double> buffer(static_cast<std::size_t>(N) + 2, 0.0);
  progress.scale = progress.span / F;
  chromagram.resize(0, 0);
  chromagram.resize(classCount, F);
  const double* x = signal.data();
  const double* w = window.data();
  double done = 0.0;
  for (int j = 0; j < F; ++j) {
    const int c = grid.first + j * hop;
    double mean = 0.0;
    for (int i = 0; i < L; ++i) {
      buffer[static_cast<std::size_t>(i)] = x[c - half + i];
      mean += buffer[static_cast<std::size_t>(i)];
    }
    mean /= L;
    for (int i = 0; i < L; ++i)
      buffer[static_cast<std::size_t>(i)] = (buffer[static_cast<std::size_t>(i)] - mean) * w[i];
    std::fill(buffer.begin() + L, buffer.begin() + N, 0.0);
    forwardUnpacked(buffer.data(), N, plan);
    for (int k = 0; k <= N / 2; ++k) {
      const double re = buffer[2 * static_cast<std::size_t>(k)];
      const double im = buffer[2 * static_cast<std::size_t>(k) + 1];
      buffer[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    double* col = chromagram.data() + static_cast<std::size_t>(j) * classCount;
    std::fill(col, col + classCount, 0.0);
    double M = buffer[0];
    for (int k = 1; k <= N / 2; ++k) M = std::max(M, buffer[static_cast<std::size_t>(k)]);
    if (M != 0.0) {
      const double thr = M * relativeThreshold;
      const double inv = 1.0 / M;
      for (int b = 0; b < binCount; ++b) {
        const double p = buffer[static_cast<std::size_t>(firstBin + b)];
        if (p >= thr) {
          const double v = p * inv;
          col[classIndex.data()[2 * b]] += v * weights.data()[2 * b];
          col[classIndex.data()[2 * b + 1]] += v * weights.data()[2 * b + 1];
        }
      }
      double C = col[0];
      for (int r = 1; r < classCount; ++r) C = std::max(C, col[r]);
      if (C != 0.0) {
        const double invC = 1.0 / C;
        for (int r = 0; r < classCount; ++r) col[r] *= invC;
      }
    }
    done += 1.0;
    oscorcommon::reportProgress(progress, done);
  }
  const int k = std::min(static_cast<int>(std::round(F * 0.25)), 10);
  oscorcommon::medianFilterRows(chromagram, k);
  scaleColumnsToMaximum(chromagram);
}

ChromaChangeFeature::ChromaChangeFeature(const kelvo::KelvoVector<double>& signal,
                                         double sampleRate, int beatsPerBar_, double startFraction,
                                         double boundaryFraction, double endFraction,
                                         lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress)
    : startOffset(beatsPerBar_ * startFraction),
      boundaryOffset(beatsPerBar_ * boundaryFraction),
      endOffset(beatsPerBar_ * endFraction),
      beatsPerBar(beatsPerBar_) {
  const int hop = static_cast<int>(std::round(sampleRate * 0.03093333333333333));
  const int window = static_cast<int>(std::round(sampleRate * 0.1856));
  FrameCentres centres;
  computeChromagram(signal, sampleRate, window, hop, 77.0, 1500.0, 0.001, chromagram, centres, plan,
                    progress);
  grid.fill(centres, sampleRate);
  const int k = std::min(static_cast<int>(std::round(chromagram.ncols() * 0.25)), 7);
  oscorcommon::medianFilterRows(chromagram, k);
  positionScores.assign(static_cast<std::size_t>(beatsPerBar), 0.0);
}

void ChromaChangeFeature::weightBarPositions(const BeatCandidate& candidate, double* weights) {
  const int B = beatsPerBar;
  const double t = candidate.time;
  const double p = candidate.period;
  const int rows = chromagram.nrows();
  const double* m = chromagram.data();
  for (int k = 0; k < B; ++k) {
    const int i1 = grid.frameIndexAt((startOffset - k) * p + t);
    const int i2 = grid.frameIndexAt((boundaryOffset - k) * p + t);
    const int i3 = grid.frameIndexAt((endOffset - k) * p + t);
    // Degenerate windows (also every index of an empty chromagram) give the uniform factor.
    if (i1 == i2 || i2 == i3 || i1 < 0 || i3 > grid.lastFrame) {
      scaleUniform(weights, B);
      return;
    }
    double dot = 0.0, nBefore = 0.0, nAfter = 0.0;
    for (int c = 0; c < rows; ++c) {
      double before = 0.0;
      for (int j = i1; j < i2; ++j) before += m[static_cast<std::size_t>(j) * rows + c];
      before = before / (i2 - i1) + kEpsilon;
      double after = 0.0;
      for (int j = i2 + 1; j <= i3; ++j) after += m[static_cast<std::size_t>(j) * rows + c];
      after = after / (i3 - i2) + kEpsilon;
      dot += before * after;
      nBefore += before * before;
      nAfter += after * after;
    }
    positionScores[static_cast<std::size_t>(k)] = 1.0 - dot / std::sqrt(nBefore * nAfter);
  }
  double s = 0.0;
  for (int k = 0; k < B; ++k) s += positionScores[static_cast<std::size_t>(k)];
  if (s != 0.0 || std::isnan(s)) {
    const double inv = 1.0 / s;
    for (int j = 0; j < B; ++j) weights[j] *= inv * positionScores[static_cast<std::size_t>(j)];
  } else {
    scaleUniform(weights, B);
  }
}

void computeBandEnergyFrames(const kelvo::KelvoVector<double>& signal, const FrameCentres& centres,
                             int frameLength, int half, int fftSize, int splitBin,
                             kelvo::KelvoMatrix<double>& bandEnergies, lf_FFTPlan* plan,
                             oscorcommon::ProgressSegment& progress) {
  const int N = fftSize;
  std::vector<double> buffer(static_cast<std::size_t>(N) + 2, 0.0);
  std::vector<double> window(static_cast<std::size_t>(frameLength), 0.0);
  libfft::window(blackman, frameLength, window.data(), 0.0, nullptr, nullptr, nullptr, nullptr);
  const int count = centres.count;
  progress.scale = progress.span / count;
  const double* x = signal.data();
  double counter = 0.0;
  for (int i = 0; i < count; ++i) {
    const int c = centres.first + i * centres.step;
    for (int k = 0; k < frameLength; ++k) {
      buffer[static_cast<std::size_t>(k)] = x[c - half + k] * window[static_cast<std::size_t>(k)];
    }
    std::fill(buffer.begin() + frameLength, buffer.begin() + N, 0.0);
    forwardUnpacked(buffer.data(), N, plan);
    for (int k = 0; k <= N / 2; ++k) {
      const double re = buffer[2 * static_cast<std::size_t>(k)];
      const double im = buffer[2 * static_cast<std::size_t>(k) + 1];
      buffer[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    double low = 0.0;
    for (int k = 0; k <= std::min(splitBin, N / 2); ++k) low += buffer[static_cast<std::size_t>(k)];
    double high = 0.0;
    for (int k = splitBin; k <= N / 2; ++k) high += buffer[static_cast<std::size_t>(k)];
    bandEnergies.data()[2 * static_cast<std::size_t>(i)] = low;
    bandEnergies.data()[2 * static_cast<std::size_t>(i) + 1] = high;
    counter += 1.0;
    oscorcommon::reportProgress(progress, counter);
  }
}

LowBandRatioFeature::LowBandRatioFeature(const kelvo::KelvoVector<double>& signal,
                                         double sampleRate, int beatsPerBar_, lf_FFTPlan* plan,
                                         oscorcommon::ProgressSegment& progress)
    : beatsPerBar(beatsPerBar_) {
  int frameLength = static_cast<int>(std::round(sampleRate * 0.04));
  if (frameLength % 2 == 0) frameLength -= 1;
  const int half = frameLength / 2;
  int N = 1;
  if (frameLength > 1) {
    N = 2;
    while (N < frameLength) N *= 2;
  }
  const int hop = static_cast<int>(std::round(sampleRate * 0.02));
  const int splitBin = static_cast<int>(std::round((150.0 / sampleRate) * N));
  const int n = signal.size();
  const FrameCentres centres = makeCentres(half, hop, n - 1 - half);
  bandEnergies.resize(2, centres.count);
  computeBandEnergyFrames(signal, centres, frameLength, half, N, splitBin, bandEnergies, plan,
                          progress);
  grid.fill(centres, sampleRate);
  positionScores.assign(static_cast<std::size_t>(beatsPerBar), 0.0);
}

void LowBandRatioFeature::weightBarPositions(const BeatCandidate& candidate, double* weights) {
  const int B = beatsPerBar;
  // Without frames there is nothing to compare: the uniform weight, as silence gives.
  if (grid.lastFrame < 0) {
    const double u = 1.0 / (B + kEpsilon);
    for (int j = 0; j < B; ++j) weights[j] *= u;
    return;
  }
  const double t = candidate.time;
  const double p = candidate.period;
  const double* e = bandEnergies.data();
  for (int i = 0; i < B; ++i) {
    const int to = grid.frameIndexAt((0.25 - i) * p + t);
    const int from = grid.frameIndexAt((-0.25 - i) * p + t);
    double high = 0.0, low = 0.0;
    for (int j = from; j <= to; ++j) {
      high += e[2 * static_cast<std::size_t>(j) + 1];
      low += e[2 * static_cast<std::size_t>(j)];
    }
    positionScores[static_cast<std::size_t>(i)] = high / (low + kEpsilon);
  }
  double s = 0.0;
  for (int i = 0; i < B; ++i) s += positionScores[static_cast<std::size_t>(i)];
  const double inv = 1.0 / (s + kEpsilon);
  double w = 0.0;
  for (int i = 0; i < B; ++i) {
    double& v = positionScores[static_cast<std::size_t>(i)];
    v = 1.0 - v * inv;
    w += v;
  }
  const double invW = 1.0 / (w + kEpsilon);
  for (int j = 0; j < B; ++j) weights[j] *= invW * positionScores[static_cast<std::size_t>(j)];
}

}  // namespace oscorbeat
