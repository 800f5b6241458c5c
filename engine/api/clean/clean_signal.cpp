#include "engine/api/clean/clean_signal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <utility>

#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// Energies at or below this end a bin's orthogonalisation; weight sums are floored to it.
constexpr float kCleanEnergyFloor = FLT_EPSILON;
// Floor of an energy used as a divisor (2^-46).
constexpr float kCleanDivisorFloor = 1.4210854715202004e-14f;

ComplexFloat& cleanAt(CleanMatrix& m, int row, int col) {
  return m.data()[row + static_cast<std::ptrdiff_t>(col) * m.nrows()];
}
const ComplexFloat& cleanAt(const CleanMatrix& m, int row, int col) {
  return m.data()[row + static_cast<std::ptrdiff_t>(col) * m.nrows()];
}

// Gives `m` room for `rows` x `cols` elements without changing its (empty) shape: the storage
// keeps its capacity when the matrix shrinks back.
void cleanReserve(CleanMatrix& m, int rows, int cols) {
  if (rows <= 0 || cols <= 0) return;
  m.resize(rows, cols);
  m.resize(0, cols);
  m.resize(0, 1);
}

void cleanZeroRow(CleanMatrix& m, int row) {
  for (int j = 0; j < m.ncols(); ++j) cleanAt(m, row, j) = ComplexFloat(0.0f, 0.0f);
}

void cleanShape(CleanMatrix& m, int rows, int cols) {
  if (m.nrows() != rows || m.ncols() != cols) m.resize(rows, cols);
}

// The index order of `energy` (stride `stride`, `count` values from `first`), descending, equal
// values in ascending index.
void cleanOrder(const float* energy, int count, int stride, std::vector<int>& order) {
  order.resize(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return energy[a * stride] > energy[b * stride]; });
}

// g bounded in magnitude by maxGain (phase kept) and scaled by `scale`, in single precision.
ComplexFloat cleanBound(ComplexFloat g, float maxGain, float scale) {
  const float mag = std::sqrt(g.re * g.re + g.im * g.im);
  const float f = std::min(mag, maxGain) / std::max(mag, maxGain * FLT_EPSILON) * scale;
  return ComplexFloat(g.re * f, g.im * f);
}

}  // namespace

FrameSlot::FrameSlot(int slotIndex, double frameTime, CleanSignal& owner, const CleanMatrix& target,
                     const CleanMatrix& noise)
    : slot(slotIndex), time(frameTime), weightSum(0.0f), pending(true) {
  owner.latestTime = frameTime;
  const FrameSlot* previous = owner.frames.empty() ? nullptr : &owner.frames.back();
  const int B = owner.binCount;
  const bool delta = owner.useDelta;
  if (slot >= owner.slotCount()) {
    for (int c = 0; c < owner.channelCount; ++c) {
      cleanShape(owner.targetHistory[c], slot + 1, B);
      cleanShape(owner.cleanHistory[c], slot + 1, B);
      if (delta) cleanShape(owner.targetDeltaHistory[c], slot + 1, B);
    }
    for (int n = 0; n < owner.noiseChannelCount; ++n) {
      cleanShape(owner.noiseHistory[n], slot + 1, B);
      if (delta) cleanShape(owner.noiseDeltaHistory[n], slot + 1, B);
    }
  }
  // Stores one family's row and, with differences, the difference to the previous frame.
  auto store = [&](const CleanMatrix& source, int col, CleanMatrix& history,
                   CleanMatrix* deltaHistory) {
    for (int j = 0; j < B; ++j) cleanAt(history, slot, j) = cleanAt(source, j, col);
    if (deltaHistory == nullptr) return;
    if (previous == nullptr) {
      cleanZeroRow(*deltaHistory, slot);
      return;
    }
    for (int j = 0; j < B; ++j) {
      const ComplexFloat a = cleanAt(source, j, col);
      const ComplexFloat b = cleanAt(history, previous->slot, j);
      cleanAt(*deltaHistory, slot, j) = ComplexFloat(a.re - b.re, a.im - b.im);
    }
  };
  for (int c = 0; c < owner.channelCount; ++c) {
    store(target, c, owner.targetHistory[c], nullptr);
    cleanZeroRow(owner.cleanHistory[c], slot);
    if (delta) {
      // The difference reads the previous frame's row, which the store above did not touch
      // (a new frame never shares its slot with the frame before it).
      store(target, c, owner.targetHistory[c], &owner.targetDeltaHistory[c]);
    }
  }
  for (int n = 0; n < owner.noiseChannelCount; ++n) {
    store(noise, n, owner.noiseHistory[n], delta ? &owner.noiseDeltaHistory[n] : nullptr);
  }
}

bool FrameSlot::release(CleanSignal& owner, double nextTime) {
  owner.currentTime = nextTime;
  weightSum = 0.0f;
  pending = false;
  const bool delta = owner.useDelta;
  if (owner.slotCount() == slot + 1) {
    const int B = owner.binCount;
    for (int c = 0; c < owner.channelCount; ++c) {
      owner.targetHistory[c].resize(slot, B);
      owner.cleanHistory[c].resize(slot, B);
      if (delta) owner.targetDeltaHistory[c].resize(slot, B);
    }
    for (int n = 0; n < owner.noiseChannelCount; ++n) {
      owner.noiseHistory[n].resize(slot, B);
      if (delta) owner.noiseDeltaHistory[n].resize(slot, B);
    }
    return true;
  }
  for (int c = 0; c < owner.channelCount; ++c) {
    cleanZeroRow(owner.targetHistory[c], slot);
    if (delta) cleanZeroRow(owner.targetDeltaHistory[c], slot);
    cleanZeroRow(owner.cleanHistory[c], slot);
  }
  for (int n = 0; n < owner.noiseChannelCount; ++n) {
    cleanZeroRow(owner.noiseHistory[n], slot);
    if (delta) cleanZeroRow(owner.noiseDeltaHistory[n], slot);
  }
  return false;
}

CleanSignal::CleanSignal(int targets, int noises, int bins, double duration,
                         double updatesPerWindow, double delta, double gain, int reservedSlots)
    : windowDuration(duration),
      updateInterval(duration / updatesPerWindow),
      deltaWeight(static_cast<float>(delta)),
      useDelta(delta > 0.0),
      binCount(bins),
      maxGain(static_cast<float>(gain)),
      lastUpdateTime(-10.0 * updateInterval),
      channelCount(targets),
      targetHistory(static_cast<std::size_t>(targets)),
      targetDeltaHistory(static_cast<std::size_t>(targets)),
      cleanHistory(static_cast<std::size_t>(targets)),
      noiseChannelCount(noises),
      noiseHistory(static_cast<std::size_t>(noises)),
      noiseDeltaHistory(useDelta ? static_cast<std::size_t>(noises) : 0),
      noiseBasis(static_cast<std::size_t>(noises)),
      noiseDeltaBasis(useDelta ? static_cast<std::size_t>(noises) : 0),
      noiseEnergy(static_cast<std::size_t>(noises) * static_cast<std::size_t>(bins), 0.0f),
      noiseDeltaEnergy(static_cast<std::size_t>(noises) * static_cast<std::size_t>(bins), 0.0f),
      mUpdatesPerWindowArg(updatesPerWindow),
      mDeltaWeightArg(delta),
      mMaxGainArg(gain),
      mReservedSlotsArg(reservedSlots) {
  for (int c = 0; c < channelCount; ++c) {
    cleanReserve(targetHistory[c], reservedSlots, binCount);
    if (useDelta) cleanReserve(targetDeltaHistory[c], reservedSlots, binCount);
    cleanReserve(cleanHistory[c], reservedSlots, binCount);
  }
  for (int n = 0; n < noiseChannelCount; ++n) {
    cleanReserve(noiseHistory[n], reservedSlots, binCount);
    if (useDelta) cleanReserve(noiseDeltaHistory[n], reservedSlots, binCount);
  }
}

void CleanSignal::reset() {
  CleanSignal fresh(channelCount, noiseChannelCount, binCount, windowDuration, mUpdatesPerWindowArg,
                    mDeltaWeightArg, mMaxGainArg, mReservedSlotsArg);
  *this = std::move(fresh);
}

bool CleanSignal::ready() const {
  if (frames.empty() || !frames.back().pending) return false;
  return flushing || latestTime - currentTime > windowDuration;
}

void CleanSignal::insertSpectra(double time, const CleanMatrix& target, const CleanMatrix& noise) {
  if (target.nrows() < binCount || target.ncols() != channelCount) {
    throw InternalError("CleanSignal::insertSpectra :: targetSpectrum size mismatch", -1);
  }
  if (noise.nrows() < binCount || noise.ncols() != noiseChannelCount) {
    throw InternalError("CleanSignal::insertSpectra :: noiseSpectrum size mismatch", -1);
  }
  int slot;
  if (frames.empty() || frames.front().pending) {
    slot = slotCount();
  } else {
    slot = frames.front().slot;
    frames.pop_front();
  }
  frames.push_back(FrameSlot(slot, time, *this, target, noise));
  if (!ready()) return;
  if (!(currentTime - lastUpdateTime > updateInterval)) return;
  lastUpdateTime = currentTime;
  estimate(time);
}

void CleanSignal::beginFlush() {
  if (flushing) return;
  flushing = true;
  auto last =
      std::find_if(frames.rbegin(), frames.rend(), [](const FrameSlot& f) { return f.pending; });
  if (last == frames.rend()) return;
  auto before = std::next(last);
  const double step =
      before != frames.rend() && before->pending ? last->time - before->time : windowDuration;
  const double end = last->time + (step > 0.0 ? step : windowDuration);
  lastUpdateTime = currentTime;
  estimate(end);
}

double CleanSignal::spanStart(double time) const {
  auto first =
      std::find_if(frames.begin(), frames.end(), [](const FrameSlot& f) { return f.pending; });
  if (first == frames.end() || first->weightSum != 0.0f || first->time > currentTime) {
    return currentTime;
  }
  auto next =
      std::find_if(std::next(first), frames.end(), [](const FrameSlot& f) { return f.pending; });
  const double step = next != frames.end() ? next->time - first->time : time - first->time;
  return step > 0.0 ? first->time - step : currentTime;
}

void CleanSignal::estimate(double time) {
  const std::size_t S = static_cast<std::size_t>(slotCount());
  if (frameWeights.size() != S) frameWeights.resize(S, 0.0f);
  const double from = spanStart(time);
  const double middle = (time + from) / 2.0;
  const double half = (time - from) / 2.0;
  for (FrameSlot& e : frames) {
    if (!e.pending) continue;
    double d = std::fabs(middle - e.time) / half;
    d = std::isnan(d) ? 1.0 : std::min(d, 1.0);
    d = std::max(d, 0.0);
    const float w = static_cast<float>(1.0 - d);
    frameWeights[static_cast<std::size_t>(e.slot)] = w;
    e.weightSum = static_cast<float>(static_cast<double>(e.weightSum) + static_cast<double>(w));
  }
  orthogonalizeNoise(frameWeights);
  for (int c = 0; c < channelCount; ++c) {
    cleanChannel(targetHistory[c], targetDeltaHistory[c], frameWeights, cleanHistory[c]);
  }
}

void CleanSignal::orthogonalize(const std::vector<CleanMatrix>& history,
                                const std::vector<float>& weights, std::vector<CleanMatrix>& basis,
                                std::vector<float>& energy) {
  const int N = noiseChannelCount;
  const int B = binCount;
  const int S = slotCount();
  for (int n = 0; n < N; ++n) {
    CleanMatrix& X = basis[n];
    cleanShape(X, S, B);
    const CleanMatrix& V = history[n];
    for (int j = 0; j < B; ++j) {
      float e = 0.0f;
      for (int k = 0; k < S; ++k) {
        const ComplexFloat v = cleanAt(V, k, j);
        const float w = weights[static_cast<std::size_t>(k)];
        const ComplexFloat x(v.re * w, v.im * w);
        cleanAt(X, k, j) = x;
        e += x.re * x.re + x.im * x.im;
      }
      energy[static_cast<std::size_t>(n + j * N)] = e;
    }
  }
  for (int j = 0; j < B; ++j) {
    float* column = energy.data() + static_cast<std::ptrdiff_t>(j) * N;
    cleanOrder(column, N, 1, channelOrder);
    for (int m = 0; m < N; ++m) {
      const int p = channelOrder[static_cast<std::size_t>(m)];
      const float ep = column[p];
      if (ep <= kCleanEnergyFloor) {
        for (int r = m + 1; r < N; ++r) column[channelOrder[static_cast<std::size_t>(r)]] = 0.0f;
        break;
      }
      const ComplexFloat* P = &cleanAt(basis[p], 0, j);
      for (int r = m + 1; r < N; ++r) {
        const int q = channelOrder[static_cast<std::size_t>(r)];
        ComplexFloat* Q = &cleanAt(basis[q], 0, j);
        float re = 0.0f;
        float im = 0.0f;
        for (int k = 0; k < S; ++k) {
          // conj(P) * Q
          re += P[k].re * Q[k].re + P[k].im * Q[k].im;
          im += P[k].re * Q[k].im - P[k].im * Q[k].re;
        }
        const float are = re / ep;
        const float aim = im / ep;
        for (int k = 0; k < S; ++k) {
          const float pr = P[k].re;
          const float pi = P[k].im;
          Q[k].re -= are * pr - aim * pi;
          Q[k].im -= are * pi + aim * pr;
        }
        column[q] = std::max(0.0f, column[q] - (are * are + aim * aim) * ep);
      }
      cleanOrder(column, N, 1, channelOrder);
    }
  }
}

void CleanSignal::orthogonalizeNoise(const std::vector<float>& weights) {
  orthogonalize(noiseHistory, weights, noiseBasis, noiseEnergy);
  if (useDelta) orthogonalize(noiseDeltaHistory, weights, noiseDeltaBasis, noiseDeltaEnergy);
}

void CleanSignal::channelCoefficients(const CleanMatrix& basis, const std::vector<float>& energy,
                                      int n, const CleanMatrix& target,
                                      const std::vector<float>& weights, float scale,
                                      std::vector<ComplexFloat>& out) {
  const int B = binCount;
  const int S = slotCount();
  const int N = noiseChannelCount;
  out.resize(static_cast<std::size_t>(B));
  for (int j = 0; j < B; ++j) {
    const ComplexFloat* X = &cleanAt(basis, 0, j);
    const ComplexFloat* T = &cleanAt(target, 0, j);
    float re = 0.0f;
    float im = 0.0f;
    for (int k = 0; k < S; ++k) {
      const float w = weights[static_cast<std::size_t>(k)];
      // w * conj(X) * T
      re += w * (X[k].re * T[k].re + X[k].im * T[k].im);
      im += w * (X[k].re * T[k].im - X[k].im * T[k].re);
    }
    const float e = std::max(energy[static_cast<std::size_t>(n + j * N)], kCleanDivisorFloor);
    out[static_cast<std::size_t>(j)] = cleanBound(ComplexFloat(re / e, im / e), maxGain, scale);
  }
}

void CleanSignal::cleanChannel(const CleanMatrix& target, const CleanMatrix& targetDelta,
                               const std::vector<float>& weights, CleanMatrix& clean) {
  const int B = binCount;
  const int S = slotCount();
  for (int j = 0; j < B; ++j) {
    for (int k = 0; k < S; ++k) {
      const float w = weights[static_cast<std::size_t>(k)];
      const ComplexFloat t = cleanAt(target, k, j);
      ComplexFloat& a = cleanAt(clean, k, j);
      a.re += w * t.re;
      a.im += w * t.im;
    }
  }
  if (noiseChannelCount == 0) return;
  const float plainScale = 1.0f / (1.0f + deltaWeight);
  const float deltaScale = deltaWeight / (1.0f + deltaWeight);
  for (int n = 0; n < noiseChannelCount; ++n) {
    const CleanMatrix& X = noiseBasis[n];
    channelCoefficients(X, noiseEnergy, n, target, weights, plainScale, coefficients);
    if (useDelta) {
      channelCoefficients(noiseDeltaBasis[n], noiseDeltaEnergy, n, targetDelta, weights, deltaScale,
                          deltaCoefficients);
      for (int j = 0; j < B; ++j) {
        coefficients[j].re += deltaCoefficients[j].re;
        coefficients[j].im += deltaCoefficients[j].im;
      }
    }
    for (int j = 0; j < B; ++j) {
      const ComplexFloat g = coefficients[static_cast<std::size_t>(j)];
      for (int k = 0; k < S; ++k) {
        const ComplexFloat x = cleanAt(X, k, j);
        ComplexFloat& a = cleanAt(clean, k, j);
        a.re -= g.re * x.re - g.im * x.im;
        a.im -= g.re * x.im + g.im * x.re;
      }
    }
  }
}

void CleanSignal::extractNextRow(CleanMatrix& out, double& time) {
  auto e = std::find_if(frames.begin(), frames.end(), [](const FrameSlot& f) { return f.pending; });
  if (e == frames.end()) {
    throw InternalError("extractNextRow called with Frame History empty!", -1);
  }
  auto next = std::next(e);
  if (!flushing && next == frames.end()) {
    throw InternalError("extractNextRow called with Frame History containing only a single frame",
                        -1);
  }
  const double sum = std::isnan(e->weightSum) ? 0.0 : static_cast<double>(e->weightSum);
  const float s = static_cast<float>(1.0 / std::max(sum, 1.1920928955078125e-7));
  const int rows = std::min(out.nrows(), binCount);
  for (int c = 0; c < channelCount; ++c) {
    const CleanMatrix& A = cleanHistory[c];
    for (int j = 0; j < rows; ++j) {
      const ComplexFloat a = cleanAt(A, e->slot, j);
      cleanAt(out, j, c) = ComplexFloat(a.re * s, a.im * s);
    }
  }
  time = e->time;
  // The last frame of the drain has no follower; currentTime then stays at its own time.
  const double nextTime = next != frames.end() ? next->time : e->time;
  if (e->release(*this, nextTime)) frames.erase(e);
}

}  // namespace trv_2_99_115
