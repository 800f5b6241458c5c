#pragma once

// F0: the histogram-based fundamental-frequency estimator that the f0 analysis module drives,
// one magnitude spectrum at a time. It owns one parameter and state record and forwards every
// call to the estimator's functions.
//
// Use: construct; set the parameters; setSampleRate, setFFTSize, prepare, allocate; then
// estimate per frame. A change of the sampling rate, spectrum size, frequency range,
// subdivision or histogram mode needs prepare and allocate again.

#include <memory>

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

class F0 {
 public:
  F0();
  ~F0();
  F0(const F0&) = delete;
  F0& operator=(const F0&) = delete;

  // Back to the default parameters; buffers are kept, so prepare and allocate must run again.
  void resetDefaults();

  void setHistoMode(bool on);
  bool getHistoMode() const;
  void setSalienceMode(bool on);
  bool getSalienceMode() const;
  void setDebug(bool on);
  void setVerbose(bool on);
  void setDeltaF0(float delta);
  void setSampleRate(double rate);
  // FFT size (0: four times half the bin count) and bins per spectrum.
  void setFFTSize(int fftsize, int bins);
  void setFreqRange(double freqMax, double f0Min, double f0Max, double freqMin);
  double getF0Min() const;
  double getF0Max() const;
  double getFreqMax() const;
  double getFreqMin() const;
  void setHarmoThreshold(double threshold);
  double getHarmoThreshold() const;
  void setSubdivision(double subdivision);
  void setNormThresholdDb(double db);
  double getNormThresholdDb() const;
  // Default candidate evaluation: harmonic-match and smoothness weights, centre-of-gravity
  // normalisation, candidate count (clamped to 1 .. 3) and amplitude exponent.
  void setEvalParams(double m, double e, double cgn, int n, double preProcessExp);
  // Exponent applied to the peak amplitudes before the candidate evaluation.
  void setPreProcessExp(double exponent);
  // Sequence evaluation.
  void setVI(double dfStd, double maxAbsFreqDif, double paramVi, double wfexp, unsigned n);
  // DIP evaluation; throws std::runtime_error when neither weight is above 0.
  void setDIPr(double iprimesWeight, double diffStatWeight, double preProcessExp,
               double antiHarmonicPeakWeight, double wfexp, double erbfreq, unsigned n);
  double getPoidsM() const;
  double getPoidsE() const;
  double getCgn() const;
  bool usesDIPWeights() const;
  double getIprimesWeight() const;
  double getDiffStatWeight() const;
  double getWfexp() const;
  double getErbFreq() const;
  int getNbF0() const;
  void printParams() const;

  // Derives the dependent sizes; std::invalid_argument for settings without a usable histogram.
  void prepare();
  // (Re)allocates the buffers; F0AllocationError (a std::bad_alloc) when memory runs out.
  void allocate();
  // One frame: spectrum holds the bins as pairs of floats (magnitude first) and is normalised in
  // place; res and res2 are arrays of kF0ResultRows records (res2 is filled only when the second
  // result set is on; it may be null).
  void estimate(double x, float* spectrum, F0Result* res, F0Result* res2);
  // The analysis window of the spectra to come, whose second floats are then read as phases
  // referred to the window's centre: the peaks are fitted through the window's response. Needs
  // the FFT size set first; a window of another size than the last one given is tabulated anew.
  void setWindow(const float* window, int size);
  int windowSize() const;
  // The samples [first, last) of the window that hold sound in the frames to come: a frame whose
  // window reaches before the sound or past its end (last < 0: the whole window).
  void setFrameSpan(int first, int last);
  // The time of the frames to come, in seconds: the octave check reads a frame's faint
  // components placed as partials as the frames within a window's length before it read the
  // sound.
  void setFrameTime(double seconds);
  // Forgets the frames read so far (a new run of frames begins).
  void forgetFrames();
  // Whether the f0 of result row `row` of the last frame was held at the highest f0 because the
  // frame's harmonic series lies at or above it.
  bool aboveRange(int row) const;
  // Whether it was held at the lowest f0 because the frame's harmonic series lies below it.
  bool belowRange(int row) const;

  // The record, for the analysis module's checks and for tests.
  const F0State& state() const { return *mState; }
  F0State& state() { return *mState; }

 private:
  std::unique_ptr<F0State> mState;
};

}  // namespace trv_2_99_115
