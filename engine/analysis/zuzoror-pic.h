#pragma once

#include <cmath>
#include <limits>

#include "engine/analysis/fft_analysis.h"

namespace trv_2_99_115 {

class DataFrame;

// Module kind of the spectral peak analysis.
constexpr int kPicAnalysisModuleKind = 265;

// The peak search of the peak, cepstrum, mask and formant analyses over the amplitude spectrum
// `source` (one value per bin; any view with size() and element access). A peak is a strict
// local maximum at a bin from 1 to n - 3; with a threshold below 1 it must also stand out from
// the valleys on both sides (a valley below threshold x peak, or a slope running out at bin 1 or
// bin n - 1). Its amplitude and frequency come from a parabola through the three bins, fitted to
// log amplitudes when all three are normal positive numbers. Writes the j-th peak to
// amplitudes[j] and frequencies[j] (in bins x binWidth), stops after maxCount peaks and returns
// their number.
template <class Src, class Amp, class Freq>
int pickSpectralPeaks(const Src& source, Amp& amplitudes, Freq& frequencies, float binWidth,
                      float threshold, int maxCount) {
  const int n = source.size();
  if (n < 4 || maxCount <= 0) return 0;
  const bool prominence = threshold < 1.0f;
  int count = 0;
  for (int k = 1; k <= n - 3 && count < maxCount; ++k) {
    const float ak = source[k];
    if (!(source[k - 1] < ak && source[k + 1] < ak)) continue;
    if (prominence) {
      const float limit = threshold * ak;
      int l = k - 1;
      while (l >= 2 && source[l - 1] < source[l]) --l;
      int r = k + 1;
      while (r < n - 1 && source[r + 1] < source[r]) ++r;
      const bool rightOk = r == n - 1 || source[r] < limit;
      const bool leftOk = l == 1 || source[l] < limit;
      if (!rightOk || !leftOk) continue;
    }
    double y0 = source[k - 1];
    double y1 = ak;
    double y2 = source[k + 1];
    const double tiny = std::numeric_limits<double>::min();
    const bool logFit = y0 > tiny && y1 > tiny && y2 > tiny;
    if (logFit) {
      y0 = std::log(y0);
      y1 = std::log(y1);
      y2 = std::log(y2);
    }
    const double c2 = ((y2 + y0) + y1 * -2.0) * 0.5;
    float d = 0.0f;
    float amp = ak;
    if (c2 != 0.0 && !std::isnan(c2)) {
      const double c1 = (y2 - y0) * 0.5;
      d = static_cast<float>(c1 / (-2.0 * c2));
      if (std::fabs(d) > 0.5f) {
        d = 0.0f;
      } else {
        amp = static_cast<float>((c2 * d + c1) * d + y1);
        if (logFit) amp = std::exp(amp);
      }
    }
    amplitudes[count] = amp;
    frequencies[count] = (static_cast<float>(k) + d) * binWidth;
    ++count;
  }
  return count;
}

// The spectral peak analysis (kind 265, "pic"): the STFT analysis delivers amplitude/phase
// frames into a frame of its own (mAnaFrame); each pass turns the latest one into a list of
// peaks in the module's output frame: n amplitude/phase pairs in mBD and n frequencies in mFre,
// in increasing frequency. Base of the discrete-cepstrum and mask analyses.
class TrackPic : public Fft {
 public:
  TrackPic(Module_Zuzororur* host, int channel) : Fft(host, channel) {}
  ~TrackPic() override;

  // Amplitude/phase data, then the STFT settings, then the threshold of the input's settings.
  void init(AnalysisSettings& settings) override;
  // The peaks of the last delivered frame; always 1.
  int run_analysis(DataFrame* in, DataFrame* out) override;
  // The STFT's frame becomes mAnaFrame; the output is a new frame with room for mNMax peaks.
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;

  bool mWithPhase = true;          // copy each peak's phase into the output
  float mThreshold = 1.0f;         // prominence threshold (linear ratio); 1 or more: none
  DataFrame* mAnaFrame = nullptr;  // the STFT's frame; owned
  int mNMax = 0;                   // at most FFT size / 4 peaks per frame

 protected:
  // The STFT's output becomes mAnaFrame; returns the host's new output frame of `size` values
  // with a frequency vector, the host as writer and mAnaFrame's sample rate.
  DataFrame* takeOverFrame(Module_Zuzororur* host, DataFrame*& own, int size);
};

// The factory of the peak analysis: the host (kind 265) with a TrackPic, named "spectral peak
// analysis module", run name "run_pic".
Module* new_pic(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

// The peak-analysis threshold and formant count of the input's settings (the reader keeps them
// for the first input only; the second input has none).
float picThreshold(const P_handle& h, int input);

}  // namespace trv_2_99_115
