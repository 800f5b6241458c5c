#pragma once

// The f0 of a sound over stretches longer than an analysis window, for the low-pitch window
// warning: the window's samples (the windowed signal divided by the window where the window is
// high) are joined into one stream, filtered and thinned to about 4 kHz, and every 20 ms the
// last 80 ms of it are searched for a period (the normalised difference function of YIN).

#include <array>
#include <vector>

namespace trv_2_99_115 {

class LowPitchTracker {
 public:
  // Set-up for a sound of `sampleRate`.
  void start(double sampleRate);
  // The samples of one frame: `windowed` holds the window's `size` samples times `window`, the
  // first at sample `first` of the sound. Samples already taken are skipped; a gap starts the
  // stream anew.
  void add(const float* windowed, const float* window, int size, long long first);
  // A stretch of silence or an interruption: the stream starts anew.
  void interrupt();
  // The lowest f0 below `limit` found over 0.2 s or more so far (0: none) and when such an f0
  // was first found.
  double lowest(double limit, double& since) const;

 private:
  void detect();

  double mRate = 0.0;    // of the sound
  int mFactor = 1;       // samples averaged into one of the stream
  long long mNext = -1;  // the next sample of the sound the stream takes
  struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    void clear();
    double run(double x);
  };
  std::array<Biquad, 2> mLowPass;  // before the stream keeps every mFactor-th sample
  int mSummed = 0;                 // samples since the stream's last one
  std::vector<float> mStream;      // averaged samples, the last ones at the end
  long long mStreamStart = 0;      // sample of the sound of mStream[0] times mFactor
  std::size_t mSinceCheck = 0;     // stream samples since the last search
  std::vector<double> mDiff;       // scratch of the difference function
  double mLast = 0.0;              // the f0 of the last search (0: none)
  std::vector<long> mCounts;       // the f0s of the searches that agreed with the one before
  double mFirst = -1.0;            // the time of the first of them
  std::size_t mKeep = 0;           // stream samples a search needs
};

}  // namespace trv_2_99_115
