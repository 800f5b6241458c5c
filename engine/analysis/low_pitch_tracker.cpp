#include "engine/analysis/low_pitch_tracker.h"

#include <algorithm>
#include <cmath>

namespace trv_2_99_115 {

namespace {

constexpr double kStreamRate = 4000.0;   // Hz, about
constexpr double kSegment = 0.08;        // s searched for a period: two of the longest
constexpr double kCheckEvery = 0.02;     // s between searches
constexpr double kLowest = 25.0;         // Hz: the longest period searched
constexpr double kHighest = 1000.0;      // Hz: the shortest
constexpr double kThreshold = 0.2;       // of the normalised difference at a clear period
constexpr double kRoughThreshold = 0.5;  // at the deepest dip, without a clear one
constexpr double kHeld = 0.2;            // s an f0 must last to count
constexpr double kStep = 0.06;           // relative change between searches within a stretch
constexpr double kWindowShare = 0.5;     // the window is divided out where it is above this
constexpr double kSilence = 1e-4;        // RMS below which a segment holds no pitch
// The f0s found are counted in bins of a fifth of a percent from kLowest to kHighest.
constexpr double kBinRatio = 1.002;
const int kBins = static_cast<int>(std::log(kHighest / kLowest) / std::log(kBinRatio)) + 1;

}  // namespace

void LowPitchTracker::Biquad::clear() {
  x1 = x2 = y1 = y2 = 0.0;
}

double LowPitchTracker::Biquad::run(double x) {
  const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

void LowPitchTracker::start(double sampleRate) {
  mRate = sampleRate;
  mFactor = std::max(1, static_cast<int>(sampleRate / kStreamRate));
  // Everything is sized here: a frame allocates nothing.
  const double streamRate = sampleRate / mFactor;
  mKeep = static_cast<std::size_t>(std::ceil(kSegment * streamRate)) + 2;
  mStream.reserve(2 * mKeep + 1);
  mDiff.reserve(static_cast<std::size_t>(std::ceil(streamRate / kLowest)) + 2);
  mCounts.assign(kBins, 0);
  // A fourth-order Butterworth low-pass at a quarter of the stream's rate (two sections), so
  // that what the stream keeps of every mFactor-th sample does not alias.
  const double w =
      std::tan(M_PI * std::min(0.25 * sampleRate / mFactor, 0.45 * sampleRate) / sampleRate);
  const double qs[2] = {0.54119610014619701, 1.3065629648763764};
  for (int i = 0; i < 2; ++i) {
    const double q = qs[i];
    const double norm = 1.0 / (1.0 + w / q + w * w);
    Biquad& b = mLowPass[static_cast<std::size_t>(i)];
    b.b0 = w * w * norm;
    b.b1 = 2.0 * b.b0;
    b.b2 = b.b0;
    b.a1 = 2.0 * (w * w - 1.0) * norm;
    b.a2 = (1.0 - w / q + w * w) * norm;
  }
  interrupt();
  mFirst = -1.0;
}

void LowPitchTracker::interrupt() {
  mLast = 0.0;
  mNext = -1;
  mSummed = 0;
  for (Biquad& b : mLowPass) b.clear();
  mStream.clear();
  mSinceCheck = 0;
}

void LowPitchTracker::add(const float* windowed, const float* window, int size, long long first) {
  if (!(mRate > 0.0) || size <= 0) return;
  float peak = 0.0f;
  for (int n = 0; n < size; ++n) peak = std::max(peak, window[n]);
  if (!(peak > 0.0f)) return;
  const float floor = static_cast<float>(kWindowShare) * peak;
  int lo = 0;
  while (lo < size && window[lo] < floor) ++lo;
  int hi = size;
  while (hi > lo && window[hi - 1] < floor) --hi;
  if (lo >= hi) return;
  if (mNext >= 0 && first + lo > mNext) interrupt();  // a gap
  if (mNext < 0) {
    mNext = first + lo;
    mStreamStart = mNext;
  }
  const double streamRate = mRate / mFactor;
  const std::size_t keep = mKeep;
  const std::size_t every = static_cast<std::size_t>(std::ceil(kCheckEvery * streamRate));
  for (long long a = std::max(mNext, first + lo); a < first + hi; ++a) {
    const int n = static_cast<int>(a - first);
    double v = windowed[n] / window[n];
    for (Biquad& b : mLowPass) v = b.run(v);
    if (++mSummed < mFactor) continue;
    mStream.push_back(static_cast<float>(v));
    mSummed = 0;
    if (mStream.size() > 2 * keep) {
      const std::size_t drop = mStream.size() - keep;
      mStream.erase(mStream.begin(), mStream.begin() + static_cast<std::ptrdiff_t>(drop));
      mStreamStart += static_cast<long long>(drop) * mFactor;
    }
    if (++mSinceCheck >= every && mStream.size() >= keep) {
      mSinceCheck = 0;
      detect();
    }
  }
  mNext = std::max(mNext, first + hi);
}

void LowPitchTracker::detect() {
  const double streamRate = mRate / mFactor;
  const std::size_t length = static_cast<std::size_t>(std::ceil(kSegment * streamRate));
  const float* x = mStream.data() + (mStream.size() - length);
  const double time =
      (static_cast<double>(mStreamStart) / mFactor + static_cast<double>(mStream.size())) *
          mFactor / mRate -
      0.5 * kSegment;
  const int maxLag = static_cast<int>(std::ceil(streamRate / kLowest));
  const int minLag = std::max(2, static_cast<int>(streamRate / kHighest));
  const int span = static_cast<int>(length) - maxLag - 1;
  double power = 0.0;
  for (std::size_t j = 0; j < length; ++j) power += static_cast<double>(x[j]) * x[j];
  double f0 = 0.0;
  if (span > 0 && std::sqrt(power / length) > kSilence) {
    // The cumulative-mean normalised difference d'(t) = d(t) t / sum of d(1 .. t).
    mDiff.assign(static_cast<std::size_t>(maxLag) + 2, 1.0);
    double cumulative = 0.0;
    for (int t = 1; t <= maxLag + 1; ++t) {
      double d = 0.0;
      for (int j = 0; j < span; ++j) {
        const double e = static_cast<double>(x[j]) - x[j + t];
        d += e * e;
      }
      cumulative += d;
      mDiff[static_cast<std::size_t>(t)] = cumulative > 0.0 ? d * t / cumulative : 1.0;
    }
    int best = -1;
    for (int t = minLag; t <= maxLag; ++t) {
      if (mDiff[static_cast<std::size_t>(t)] < kThreshold) {
        while (t < maxLag &&
               mDiff[static_cast<std::size_t>(t) + 1] < mDiff[static_cast<std::size_t>(t)])
          ++t;
        best = t;
        break;
      }
    }
    if (best < 0) {
      // No clear dip: the deepest one, when it is deep enough for a rough voice.
      int deepest = minLag;
      for (int t = minLag; t <= maxLag; ++t)
        if (mDiff[static_cast<std::size_t>(t)] < mDiff[static_cast<std::size_t>(deepest)])
          deepest = t;
      if (mDiff[static_cast<std::size_t>(deepest)] < kRoughThreshold) best = deepest;
    }
    if (best > 0) {
      const double a = mDiff[static_cast<std::size_t>(best) - 1];
      const double b = mDiff[static_cast<std::size_t>(best)];
      const double c = mDiff[static_cast<std::size_t>(best) + 1];
      const double curve = a + c - 2.0 * b;
      const double shift = curve > 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
      f0 = streamRate / (best + shift);
    }
  }
  // A search counts when the one before it found about the same f0: noise does not.
  if (f0 > 0.0 && mLast > 0.0 && std::fabs(f0 / mLast - 1.0) <= kStep) {
    const int bin = static_cast<int>(std::log(f0 / kLowest) / std::log(kBinRatio));
    if (bin >= 0 && bin < kBins) {
      if (mFirst < 0.0) mFirst = time;
      ++mCounts[static_cast<std::size_t>(bin)];
    }
  }
  mLast = f0;
}

double LowPitchTracker::lowest(double limit, double& since) const {
  // The searches below the limit, when they add up to 0.2 s: the tenth lowest of them, so that a
  // stray search does not set it (to the resolution of the counts).
  long below = 0;
  for (int b = 0; b < kBins && kLowest * std::pow(kBinRatio, b + 1) <= limit; ++b)
    below += mCounts[static_cast<std::size_t>(b)];
  if (below == 0 || kCheckEvery * static_cast<double>(below) < kHeld) return 0.0;
  long seen = 0;
  for (int b = 0; b < kBins; ++b) {
    seen += mCounts[static_cast<std::size_t>(b)];
    if (seen > below / 10) {
      since = mFirst;
      return kLowest * std::pow(kBinRatio, b + 0.5);
    }
  }
  return 0.0;
}

}  // namespace trv_2_99_115
