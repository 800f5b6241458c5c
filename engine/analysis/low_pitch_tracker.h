#pragma once

// The f0 of a sound over stretches longer than an analysis window, for the low-pitch window
// warning: the window's samples (the windowed signal divided by the window where the window is
// high) are joined into one stream, low-passed and thinned to about 4 kHz, and every 20 ms the
// last 80 ms of it are searched for a period (the normalised difference function of YIN, its
// correlations through an FFT of the segment), which counts where the sound has that f0.

#include <array>
#include <vector>

namespace trv_2_99_115 {

class LowPitchTracker {
 public:
  // Set-up for a sound of `sampleRate` whose frames hold at most `largestWindow` samples: every
  // buffer is sized here, a frame allocates nothing.
  void start(double sampleRate, int largestWindow);
  // The samples of one frame: `windowed` holds the window's `size` samples times `window`, the
  // first at sample `first` of the sound. Samples already taken are skipped; a gap starts the
  // stream anew. The searches look for f0s below `highest` (the reach of the frame's window).
  void add(const float* windowed, const float* window, int size, long long first, double highest);
  // A stretch of silence or an interruption: the stream starts anew.
  void interrupt();
  // The lowest f0 below `limit` found over 0.2 s or more so far (0: none) and when such an f0
  // was first found.
  double lowest(double limit, double& since) const;
  // The lowest f0 searched: a window of two of its periods or more needs no search.
  static double lowestF0();

 private:
  void useWindow(const float* window, int size);
  void detect();
  // r(t) = the sum over j < span of x[j] x[j + t] into mWhole[t] for the `length` samples of x
  // (t up to length - span); false when a transform fails.
  bool correlate(const float* x, int length, int span);
  // Whether the `length` samples of x have the f0 of `cycles` per sample: their power beats at
  // it (partials that far apart), or their fundamental is a partial of its own.
  bool soundHasF0(const float* x, int length, double cycles) const;

  double mRate = 0.0;  // of the sound
  int mFactor = 1;     // sound samples per stream sample
  double mHighest = 0.0;
  long long mNext = -1;  // the next sample of the sound the stream takes
  // The window the division uses: its samples at or above half its peak, lo .. hi - 1, and their
  // inverses.
  const float* mWindow = nullptr;
  int mWindowSize = 0;
  int mLo = 0, mHi = 0;
  std::vector<float> mInverse;
  // The decimating low-pass: a cubic B-spline of 4 mFactor samples (four moving averages of
  // mFactor samples in a row), in phases: sample p of a block of mFactor enters the four stream
  // samples it reaches with mKernel[4 p .. 4 p + 3].
  std::vector<double> mKernel;
  std::array<double, 4> mSums{};
  int mPhase = 0;       // sample within the block
  int mUnfinished = 0;  // stream samples still to drop after a restart (partial sums)
  struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    void clear();
    double run(double x);
  };
  std::array<Biquad, 2> mLowPass;    // of the stream
  std::vector<float> mStream;        // the last ones at the end
  long long mStreamStart = 0;        // sample of the sound at the centre of mStream[0]
  std::size_t mSinceCheck = 0;       // stream samples since the last search
  int mTransformSize = 0;            // of the correlation's FFTs
  std::vector<float> mWhole, mHead;  // scratch: the segment's and its head's transforms
  std::vector<double> mDiff;         // scratch: the normalised difference per lag
  std::vector<double> mTaper;        // a Hann taper of a segment
  double mLast = 0.0;                // the f0 of the last search (0: none)
  // The searches in a row up to the last that found about the same f0 (0: the last found none),
  // the time of the first of them, the segment powers of the last ones, by their place in the row
  // modulo the array's size, and the bins of the searches of the row that count once it is held.
  static constexpr int kSustainSearches = 5;
  int mChain = 0;
  double mChainStart = 0.0;
  std::array<double, kSustainSearches + 1> mChainPower{};
  std::array<int, kSustainSearches> mPendingBins{};
  int mPending = 0;
  std::vector<long> mCounts;  // the f0s of the searches that held a note
  double mFirst = -1.0;       // the time the first such note began
  std::size_t mKeep = 0;      // stream samples a search needs
};

}  // namespace trv_2_99_115
