#include "engine/analysis/low_pitch_tracker.h"

#include <algorithm>
#include <cmath>

#include "fft/plans/fft_plans.h"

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
constexpr int kSplineOrder = 4;  // moving averages in the decimating low-pass (its four sums)
// A search counts only within a note held kSustainSearches searches before it (0.1 s) at about
// the same f0, whose power over that time stays at least kSustainPower of its highest: a bass
// note or a voice holds its level, a drum's body (a kick's low boom) dies away faster or is
// struck again, and its periods are no pitch a longer window would serve.
constexpr double kSustainPower = 0.5;
// A period counts only where the sound has it: its power beats at the f0 at least this deeply
// (partials an f0 apart: two neighbouring harmonics, or the notes of a close chord), or its
// fundamental holds at least this share of the segment's power, or its neighbouring multiples of
// the f0 hold together at least kNeighbourShare of it (the share of the weaker of each pair
// k f0, (k + 1) f0, summed): the harmonics of a vowel whose formants hold more than its
// fundamental, with phases that flatten the beat (0.57, against 0.08 and less for a gong's
// partials at the periods its coincidences line up).
constexpr double kBeatDepth = 0.8;
constexpr double kFundamentalShare = 0.5;
constexpr double kNeighbourShare = 0.4;
constexpr double kHarmonicsReach = 0.45;  // of the stream's rate: the multiples measured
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

void LowPitchTracker::start(double sampleRate, int largestWindow) {
  mRate = sampleRate;
  mFactor = std::max(1, static_cast<int>(sampleRate / kStreamRate));
  const double streamRate = sampleRate / mFactor;
  // Everything is sized here: a frame allocates nothing.
  mKeep = static_cast<std::size_t>(std::ceil(kSegment * streamRate)) + 2;
  mStream.reserve(2 * mKeep + 1);
  const int length = static_cast<int>(std::ceil(kSegment * streamRate));
  const int maxLag = static_cast<int>(std::ceil(streamRate / kLowest));
  mTransformSize = 2;
  while (mTransformSize < length + maxLag + 2) mTransformSize *= 2;
  mWhole.assign(static_cast<std::size_t>(mTransformSize), 0.0f);
  mHead.assign(static_cast<std::size_t>(mTransformSize), 0.0f);
  // The transforms' set-up, made now rather than at the first search.
  libfft::realfft(mWhole.data(), mWhole.data(), mTransformSize, 1, nullptr);
  libfft::realfft(mWhole.data(), mWhole.data(), mTransformSize, -1, nullptr);
  mDiff.assign(static_cast<std::size_t>(maxLag) + 2, 1.0);
  mTaper.resize(static_cast<std::size_t>(length));
  for (int j = 0; j < length; ++j)
    mTaper[static_cast<std::size_t>(j)] = 0.5 - 0.5 * std::cos(2.0 * M_PI * (j + 0.5) / length);
  mInverse.reserve(static_cast<std::size_t>(std::max(0, largestWindow)));
  mCounts.assign(kBins, 0);
  // The decimating low-pass: kSplineOrder moving averages of mFactor samples in a row, whose
  // response (a sinc to that power, zeros at the stream's rate and its multiples) keeps what
  // would fold onto the pitch range 40 dB and more down, in phases of the block of mFactor
  // samples each stream sample sums.
  std::vector<double> spline(1, 1.0);
  for (int o = 0; o < kSplineOrder; ++o) {
    std::vector<double> next(spline.size() + static_cast<std::size_t>(mFactor) - 1, 0.0);
    for (std::size_t i = 0; i < spline.size(); ++i)
      for (int j = 0; j < mFactor; ++j) next[i + static_cast<std::size_t>(j)] += spline[i];
    spline.swap(next);
  }
  double sum = 0.0;
  for (const double c : spline) sum += c;
  spline.resize(static_cast<std::size_t>(kSplineOrder * mFactor), 0.0);
  mKernel.assign(spline.size(), 0.0);
  for (int p = 0; p < mFactor; ++p)
    for (int i = 0; i < kSplineOrder; ++i)
      mKernel[static_cast<std::size_t>(kSplineOrder * p + i)] =
          spline[static_cast<std::size_t>(p + i * mFactor)] / sum;
  // Then a fourth-order Butterworth low-pass at a quarter of the stream's rate (two sections),
  // so that the stream holds what a lag of whole stream samples follows.
  const double w = std::tan(M_PI * 0.25);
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
  mWindow = nullptr;
  mWindowSize = 0;
  interrupt();
  mFirst = -1.0;
}

void LowPitchTracker::interrupt() {
  mLast = 0.0;
  mNext = -1;
  mSums.fill(0.0);
  mPhase = 0;
  mUnfinished = kSplineOrder - 1;
  for (Biquad& b : mLowPass) b.clear();
  mStream.clear();
  mSinceCheck = 0;
  mChain = 0;
  mPending = 0;
}

void LowPitchTracker::useWindow(const float* window, int size) {
  mWindow = window;
  mWindowSize = size;
  mLo = mHi = 0;
  mInverse.clear();
  float peak = 0.0f;
  for (int n = 0; n < size; ++n) peak = std::max(peak, window[n]);
  if (!(peak > 0.0f) || static_cast<std::size_t>(size) > mInverse.capacity()) return;
  const float floor = static_cast<float>(kWindowShare) * peak;
  int lo = 0;
  while (lo < size && window[lo] < floor) ++lo;
  int hi = size;
  while (hi > lo && window[hi - 1] < floor) --hi;
  mInverse.resize(static_cast<std::size_t>(size), 0.0f);
  for (int n = lo; n < hi; ++n) mInverse[static_cast<std::size_t>(n)] = 1.0f / window[n];
  mLo = lo;
  mHi = hi;
}

void LowPitchTracker::add(const float* windowed, const float* window, int size, long long first,
                          double highest) {
  if (!(mRate > 0.0) || size <= 0) return;
  if (!(highest > kLowest)) {
    interrupt();  // the window reaches every f0 searched
    return;
  }
  mHighest = std::min(highest, kHighest);
  if (window != mWindow || size != mWindowSize) useWindow(window, size);
  const int lo = mLo, hi = mHi;
  if (lo >= hi) return;
  if (mNext >= 0 && first + lo > mNext) interrupt();  // a gap
  if (mNext < 0) mNext = first + lo;
  const std::size_t keep = mKeep;
  const std::size_t every = static_cast<std::size_t>(std::ceil(kCheckEvery * mRate / mFactor));
  const float* inverse = mInverse.data();
  const int factor = mFactor;
  const long long end = first + hi;
  long long a = std::max(mNext, first + lo);
  // The sums in registers within a block: s[i] gathers the stream sample i blocks back, whose
  // sum is whole at the block's end.
  double s0 = mSums[0], s1 = mSums[1], s2 = mSums[2], s3 = mSums[3];
  while (a < end) {
    const int n0 = static_cast<int>(a - first);
    const int count = static_cast<int>(std::min<long long>(factor - mPhase, end - a));
    const double* c = mKernel.data() + kSplineOrder * mPhase;
    for (int n = n0; n < n0 + count; ++n, c += kSplineOrder) {
      const double v = static_cast<double>(windowed[n] * inverse[n]);
      s0 += c[0] * v;
      s1 += c[1] * v;
      s2 += c[2] * v;
      s3 += c[3] * v;
    }
    a += count;
    mPhase += count;
    if (mPhase < factor) break;
    mPhase = 0;
    double y = s3;
    s3 = s2;
    s2 = s1;
    s1 = s0;
    s0 = 0.0;
    if (mUnfinished > 0) {
      --mUnfinished;
      continue;
    }
    for (Biquad& b : mLowPass) y = b.run(y);
    if (mStream.empty()) mStreamStart = a - 1 - kSplineOrder * factor / 2;
    mStream.push_back(static_cast<float>(y));
    if (mStream.size() > 2 * keep) {
      const std::size_t drop = mStream.size() - keep;
      mStream.erase(mStream.begin(), mStream.begin() + static_cast<std::ptrdiff_t>(drop));
      mStreamStart += static_cast<long long>(drop) * factor;
    }
    if (++mSinceCheck >= every && mStream.size() >= keep) {
      mSinceCheck = 0;
      detect();
    }
  }
  mSums = {s0, s1, s2, s3};
  mNext = std::max(mNext, first + hi);
}

bool LowPitchTracker::correlate(const float* x, int length, int span) {
  const int N = mTransformSize;
  float* whole = mWhole.data();
  float* head = mHead.data();
  std::copy(x, x + length, whole);
  std::fill(whole + length, whole + N, 0.0f);
  std::copy(x, x + span, head);
  std::fill(head + span, head + N, 0.0f);
  if (!libfft::realfft(whole, whole, N, 1, nullptr) || !libfft::realfft(head, head, N, 1, nullptr))
    return false;
  // conj(head) times whole, in the packed layout (slots 0 and 1 are real).
  whole[0] *= head[0];
  whole[1] *= head[1];
  for (int k = 2; k < N; k += 2) {
    const float ar = head[k], ai = head[k + 1], br = whole[k], bi = whole[k + 1];
    whole[k] = ar * br + ai * bi;
    whole[k + 1] = ar * bi - ai * br;
  }
  return libfft::realfft(whole, whole, N, -1, nullptr);
}

void LowPitchTracker::detect() {
  const double streamRate = mRate / mFactor;
  const int length = static_cast<int>(std::ceil(kSegment * streamRate));
  const float* x = mStream.data() + (mStream.size() - static_cast<std::size_t>(length));
  const double time = (static_cast<double>(mStreamStart) +
                       (static_cast<double>(mStream.size()) - 0.5 * length) * mFactor) /
                      mRate;
  const int maxLag = static_cast<int>(std::ceil(streamRate / kLowest));
  const int minLag = std::max(2, static_cast<int>(streamRate / kHighest));
  const int span = length - maxLag - 1;
  double power = 0.0;
  for (int j = 0; j < length; ++j) power += static_cast<double>(x[j]) * x[j];
  double f0 = 0.0;
  if (span > 0 && std::sqrt(power / length) > kSilence && correlate(x, length, span)) {
    // The difference d(t) = e(0) + e(t) - 2 r(t) of the first `span` samples against those t
    // later: e(t) the energy of samples t .. t + span - 1, r(t) the correlation, all lags at once
    // through the transforms of the segment and of its first `span` samples.
    const float* whole = mWhole.data();
    double e0 = 0.0;
    for (int j = 0; j < span; ++j) e0 += static_cast<double>(x[j]) * x[j];
    double et = e0;
    // The cumulative-mean normalised difference d'(t) = d(t) t / sum of d(1 .. t).
    double* diff = mDiff.data();
    diff[0] = 1.0;
    double cumulative = 0.0;
    for (int t = 1; t <= maxLag + 1; ++t) {
      et += static_cast<double>(x[t + span - 1]) * x[t + span - 1] -
            static_cast<double>(x[t - 1]) * x[t - 1];
      const double d = std::max(0.0, e0 + et - 2.0 * static_cast<double>(whole[t]));
      cumulative += d;
      diff[t] = cumulative > 0.0 ? d * t / cumulative : 1.0;
    }
    int best = -1;
    for (int t = minLag; t <= maxLag; ++t) {
      if (diff[t] < kThreshold) {
        while (t < maxLag && diff[t + 1] < diff[t]) ++t;
        best = t;
        break;
      }
    }
    if (best < 0) {
      // No clear dip: the deepest one, when it is deep enough for a rough voice.
      int deepest = minLag;
      for (int t = minLag; t <= maxLag; ++t)
        if (diff[t] < diff[deepest]) deepest = t;
      if (diff[deepest] < kRoughThreshold) best = deepest;
    }
    if (best > 0) {
      const double a = diff[best - 1];
      const double b = diff[best];
      const double c = diff[best + 1];
      const double curve = a + c - 2.0 * b;
      const double shift = curve > 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
      f0 = streamRate / (best + shift);
    }
  }
  // Only the f0s below the window's reach are counted; a search counts when the one before it
  // found about the same f0 (noise does not) and the sound has that f0 (a period that only lines
  // up partials far apart, a bell's, a gong's, leaves the window nothing to part), within a note
  // held: a row of such searches counts once it has lasted 0.1 s at about its power (a drum's
  // body fades first), from its start.
  if (f0 >= mHighest) f0 = 0.0;
  const double last = mLast;
  mLast = f0;
  if (f0 > 0.0 && last > 0.0 && std::fabs(f0 / last - 1.0) <= kStep) {
    ++mChain;
  } else {
    mChain = f0 > 0.0 ? 1 : 0;
    mChainStart = time;
    mPending = 0;
  }
  // The chain's powers of the last kSustainSearches + 1 searches, the held note's reach.
  mChainPower[static_cast<std::size_t>(mChain) % mChainPower.size()] = power;
  const int bin = f0 > 0.0 ? static_cast<int>(std::log(f0 / kLowest) / std::log(kBinRatio)) : -1;
  if (mChain < 2 || bin < 0 || bin >= kBins || !soundHasF0(x, length, f0 / streamRate)) return;
  if (mChain <= kSustainSearches) {
    if (mPending < kSustainSearches) mPendingBins[static_cast<std::size_t>(mPending++)] = bin;
    return;
  }
  const auto [lowest, highest] = std::minmax_element(mChainPower.begin(), mChainPower.end());
  if (*lowest < kSustainPower * *highest) return;
  if (mFirst < 0.0) mFirst = mChainStart;
  for (int i = 0; i < mPending; ++i) ++mCounts[static_cast<std::size_t>(mPendingBins[i])];
  mPending = 0;
  ++mCounts[static_cast<std::size_t>(bin)];
}

bool LowPitchTracker::soundHasF0(const float* x, int length, double cycles) const {
  // Under the taper: the power's component at the f0 against the mean power, and the
  // fundamental's power against the segment's.
  const double* w = mTaper.data();
  double sum = 0.0, power = 0.0;
  double powerRe = 0.0, powerIm = 0.0, taperRe = 0.0, taperIm = 0.0, re = 0.0, im = 0.0;
  for (int j = 0; j < length; ++j) {
    const double v = x[j];
    const double c = std::cos(2.0 * M_PI * cycles * j);
    const double s = -std::sin(2.0 * M_PI * cycles * j);
    sum += w[j];
    power += w[j] * v * v;
    powerRe += w[j] * v * v * c;
    powerIm += w[j] * v * v * s;
    taperRe += w[j] * c;
    taperIm += w[j] * s;
    re += w[j] * v * c;
    im += w[j] * v * s;
  }
  if (!(power > 0.0) || !(sum > 0.0)) return false;
  const double mean = power / sum;
  const double depth = 2.0 * std::hypot(powerRe - mean * taperRe, powerIm - mean * taperIm) / power;
  const double share = 2.0 * (re * re + im * im) / (sum * power);
  if (depth >= kBeatDepth || share >= kFundamentalShare) return true;
  // The harmonics' shares, each by the taper's demodulation at k f0, and the weaker of each pair
  // of neighbours.
  double neighbours = 0.0, previous = share;
  for (int k = 2; k * cycles < kHarmonicsReach; ++k) {
    const double step = 2.0 * M_PI * cycles * k;
    const double stepRe = std::cos(step), stepIm = -std::sin(step);
    double rotRe = 1.0, rotIm = 0.0, hr = 0.0, hi = 0.0;
    for (int j = 0; j < length; ++j) {
      const double v = w[j] * x[j];
      hr += v * rotRe;
      hi += v * rotIm;
      const double nextRe = rotRe * stepRe - rotIm * stepIm;
      rotIm = rotRe * stepIm + rotIm * stepRe;
      rotRe = nextRe;
    }
    const double current = 2.0 * (hr * hr + hi * hi) / (sum * power);
    neighbours += std::min(previous, current);
    if (neighbours >= kNeighbourShare) return true;
    previous = current;
  }
  return false;
}

double LowPitchTracker::lowestF0() {
  return kLowest;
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
