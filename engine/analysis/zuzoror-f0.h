#pragma once

// The fundamental-frequency analyses of the engine that run on top of the short-time Fourier
// analysis: the f0 analysis (kind 258, `analyseurf0`, driving the histogram estimator F0, with
// optional median smoothing and periodicity confidence) and the f0-from-sinusoids method
// (`SinusoidalF0`, which passes on the f0 the analysis frames carry).

#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/f0/f0.h"
#include "engine/analysis/fft_analysis.h"
#include "engine/core/trv_queue.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class Module_Resampler;
class Module_Zuzororur;
struct SWindow;

// Module kind of the f0 analysis.
constexpr int kF0AnalysisModuleKind = 258;
// Extended-header data kind of a frame whose analysis vector holds f0 rows of four floats.
constexpr int kF0DataKind = 6;

// Refuses the f0 range [low, high] of the analysis `host` runs, which must lie below half the
// sample rate, with the maximum above the minimum: the message names the sound analysed and half
// its rate.
[[noreturn]] void refuseF0Range(const Module_Zuzororur& host, double low, double high);

// The tokens of an f0 option string: maximal runs of characters other than ",;/ ".
std::vector<std::string> splitF0Options(const std::string& text);
// The number in `key` after the longest prefix whose characters all occur in `charset`.
const char* skipF0OptionPrefix(const std::string& key, const char* charset);
// The number of the setting `word` of the settings text `settings`, from `value` (the text after
// its key) on: read whole, a finite decimal number (a whole one for f0SettingWhole); an empty
// value reads as 0, as the key alone does. Any other text (letters after the number, a comma
// as its decimal point, an infinity) refuses the word, naming it and the settings.
double f0SettingNumber(const std::string& settings, const std::string& word, const char* value);
int f0SettingWhole(const std::string& settings, const std::string& word, const char* value);

// One output row of the f0 analyses: f0 (Hz), score, amplitude and a fourth value (the
// estimator's pitch coefficient, or the confidence when rating is on).
struct F0Row {
  float f0 = 0.0f;
  float score = 0.0f;
  float amplitude = 0.0f;
  float fourth = 0.0f;
};

// One entry of the median smoothing's delay line: a row and the time of its analysed frame.
struct SmoothEntry {
  F0Row row;
  double time = 0.0;
};

class analyseurf0;

// The periodicity confidence of the f0 rows: keeps copies of the analysed input frames (their
// windowed signal and amplitude spectrum) and, when a row comes out of the analysis, rates the
// stored frame of the same time by the normalised autocorrelation of its signal at the period
// 1/f0, weighted by the share of the spectral energy above the valley below the fundamental.
class ConfidenceRater {
 public:
  // One stored input frame.
  struct RaterFrame {
    double halfWindow = 0.0;  // seconds
    float f0 = 0.0f, score = 0.0f, amplitude = 0.0f;
    float confidence = -1.0f;
    bool noF0 = false;  // silent, or passed over by the rows
    double time = 0.0;  // inSegEndTime of the input frame
    int windowSize = 0;
    double sampleRate = 0.0;
    kelvo::KelvoVectorDC<float> signal;    // the windowed signal of the frame
    kelvo::KelvoVectorDC<float> spectrum;  // the amplitude of bins 0 .. N/2
  };
  using FrameQueue = TRVQueue<RaterFrame*>;

  explicit ConfidenceRater(analyseurf0* owner);
  ~ConfidenceRater();
  ConfidenceRater(const ConfidenceRater&) = delete;
  ConfidenceRater& operator=(const ConfidenceRater&) = delete;

  // The four settings back to their defaults.
  void resetSettings();
  // "In" step: stores a copy of the input frame.
  void runIn(const DataFrame& in);
  // "Out" step: assigns the output row to its stored frame and rates at most one stored frame;
  // may rewrite the output's rows and time and returns the result code.
  int runOut(DataFrame& out, int r);
  // The confidence of a stored frame with its f0 assigned (-1 when it cannot be rated).
  float doRateF0(RaterFrame& frame);
  // Every stored frame to the free list; positions at the end.
  void clearFrames();

  double lastAssignTime;
  analyseurf0* owner;
  FrameQueue frames;
  FrameQueue::iterator ratePos;
  FrameQueue::iterator assignPos;
  Module_Resampler* resampler = nullptr;              // owned; created when demodulate is on
  DataFrame* mResCon = nullptr;                       // owned
  std::vector<std::unique_ptr<SWindow>> windowCache;  // one per quantised rating length
  std::vector<std::vector<float>> reciprocalCache;    // per entry of the input's window table
  std::vector<double> ratingSignal;                   // scratch: the re-weighted signal
  // Demodulation: the f0 trajectory around the rated frame (times, f0) and the frame's signal
  // and analysis window warped along it.
  std::vector<double> trajectoryTimes, trajectoryF0, warpClock;
  std::vector<float> warpedSignal, warpedWindow;
  float quantstep = 1.2f;
  float logQuantstep = 0.0f;
  int windowfactor = 4;
  int partialnum = 10;
  bool demodulate = false;

  // The f0 trajectory over [time - halfWindow, time + halfWindow] of the stored frames; false
  // when the octave guard cut it short.
  bool buildTrajectory(const RaterFrame& frame);
  // Warps the frame's signal and its analysis window `a` along the trajectory so that its f0
  // becomes constant (warpedSignal, warpedWindow).
  void warpAlongTrajectory(const RaterFrame& frame, const float* a);

 private:
  RaterFrame* takeFrame();
  // The rating window for the f0 `F` (its length in `length`, at most W): from the window table
  // when a length there lies within quantstep of `desired`, else from the cache, else the
  // analysis window of the frame. Null when none fits.
  const float* ratingWindow(const RaterFrame& frame, int W, double F, int desired, int& length);
};

// The f0 analysis method of module kind 258.
class analyseurf0 : public Fft {
 public:
  analyseurf0(Module_Zuzororur* host, int channel);
  ~analyseurf0() override;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;
  // A warning when the window holds fewer than three periods of the lowest f0 asked.
  void warnShortF0Window(double sampleRate, double f0Min);
  void reset() override;

  // The number of rows a frame carries without smoothing: freqcount kept within the three
  // candidate sets the estimator delivers.
  int rowsPerFrame() const;
  // k of the amplitude conversion A = k * sqrt(a).
  float amplitudeFactor() const;
  // Tabulates the response of the window of the current frame for the estimator's peak fit.
  void useFrameWindow();

  AnaFrame* mFftOut = nullptr;  // owned: the frame the STFT pipeline writes
  kelvo::KelvoVectorDC<float> mSpectrum;
  TRVQueue<SmoothEntry> mSmoothQueue;
  TRVQueue<SmoothEntry>::iterator mSmoothCursor;
  bool mSmoothCursorSet = false;
  std::vector<float> mSmoothWindow;
  std::vector<int> mSmoothIndex;
  int smooth = 1;
  int mFramesIn = 0;
  int mFramesOut = 0;
  int freqcount = 1;
  double subdivision = 4.0;
  std::unique_ptr<F0> mEstimator;
  F0Result mCandidates[kF0ResultRows]{};
  F0Result mCandidates2[kF0ResultRows]{};
  std::unique_ptr<ConfidenceRater> mConfidence;
  bool mF0MinGiven = false;  // the lowest f0 was given (fm), not taken by default
  // The frames estimated, those whose harmonic series lay at or above the highest f0 searched
  // (read as that f0) and those whose series lay below the lowest (read as that f0), the first
  // one's time of each, and whether the end of the analysis has said so.
  int mEstimatedFrames = 0;
  int mAtTopFrames = 0;
  double mAtTopFirst = 0.0;
  int mAtBottomFrames = 0;
  double mAtBottomFirst = 0.0;
  bool mAtTopReported = false;

 private:
  void queueSmoothEntry(const F0Candidate& candidate, double time);
  // Counts a frame whose best-scored row `row` reads the top of the range because its harmonic
  // series lies at or above it, or the bottom because it lies below; at the end, says how many
  // there were.
  void noteRangeBounds(int row, double time);
  void reportRangeBounds();
  int outputSmoothed(DataFrame& out, int r);
};

// The f0-from-sinusoids method: passes on the f0 of each analysis frame.
class SinusoidalF0 : public Fft {
 public:
  SinusoidalF0(Module_Zuzororur* host, int channel);
  ~SinusoidalF0() override;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;
  void reset() override;

  AnaFrame* mFftOut = nullptr;  // owned
  double mF0Min = 50.0;
  double mF0Max = 1000.0;
  double mFMax = 3500.0;
};

// The factory of the f0 analysis module ("f0 analysis module", run name "run_f0").
Module* new_f0(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);
// The factory of the f0-from-sinusoids module; no graph builder of the engine calls it.
Module* new_SinF0(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
