#pragma once

#include <cmath>

#include "engine/analysis/zuzoror-lpc.h"

namespace trv_2_99_115 {

class DataFrame;

// Module kind of the LPC formant analysis ("formant_lpc").
constexpr int kFormantLpcModuleKind = 261;

// Prints the warning of a negative bandwidth estimate (`bothSides`: both sides reached the
// half-power level).
void warnNegativeBandwidth(bool bothSides, int stepsRight, double right, int stepsLeft,
                           double left);

// The bandwidths of `count` formants of the envelope (one value per bin, binWidth Hz apart),
// given their amplitudes and frequencies: the distance between the points where the envelope
// falls to amplitude / sqrt(2) on both sides, interpolated between bins. A side that does not
// reach that level (it meets a minimum above it, or the first or last bin) is mirrored from the
// other; when neither reaches it, both are extrapolated along their steepest step. Writes
// bandwidths[i] in Hz. Views are any types with size() and element access.
template <class Env, class Amp, class Freq, class Bw>
void get_bandwidth(const Env& e, const Amp& amplitudes, const Freq& frequencies, Bw& bandwidths,
                   float binWidth, int count) {
  const int K = e.size() - 1;
  if (K < 0) return;
  for (int i = 0; i < count; ++i) {
    const float G = amplitudes[i];
    const int I = static_cast<int>(std::nearbyint(frequencies[i] / binWidth));
    const float M = G * 0.70710677f;
    const auto above = [&](int j) { return e[j] * 1.4142135f > G; };
    const bool inside = I >= 0 && I <= K;

    // Right walk.
    int t = 0, r = 0, eR = I;
    float u = 0.0f;
    if (inside && above(I) && I < K) {
      int j = I;
      while (true) {
        if (e[j + 1] >= e[j]) break;
        const float d = e[j] - e[j + 1];
        if (d > u) {
          u = d;
          r = t;
        }
        ++t;
        ++j;
        if (!above(j) || j == K) break;
      }
      eR = j;
    }
    // Left walk.
    int w = 0, F = 0, L = I;
    float v = 0.0f;
    if (inside && above(I) && I > 0) {
      int j = I;
      while (true) {
        if (e[j - 1] >= e[j]) break;
        const float d = e[j] - e[j - 1];
        if (d > v) {
          v = d;
          F = w;
        }
        --w;
        --j;
        if (!above(j) || j == 0) break;
      }
      L = j;
    }
    const bool rightReached = inside && eR < K && !above(eR);
    const bool leftReached = inside && L >= 1 && !above(L);
    const auto clearlyBelow = [&](int j) {
      return static_cast<double>(e[j] * 1.4142135f) < static_cast<double>(G) - 0.00001;
    };
    float R = static_cast<float>(t);
    if (rightReached && t > 0 && clearlyBelow(eR)) {
      R = static_cast<float>(t) + (M - e[eR]) / (e[eR] - e[eR - 1]);
    }
    float P = static_cast<float>(w);
    if (leftReached && w < 0 && clearlyBelow(L)) {
      P = static_cast<float>(w) + (M - e[L]) / (e[L + 1] - e[L]);
    }
    double B = 0.0;
    double shownRight = 0.0, shownLeft = 0.0;
    if (rightReached && leftReached) {
      B = static_cast<double>(R) - P;
      shownRight = R;
      shownLeft = P;
    } else if (rightReached) {
      B = 2.0 * R;
      shownRight = R;
      shownLeft = -R;
    } else if (leftReached) {
      B = -2.0 * P;
      shownRight = -P;
      shownLeft = P;
    } else {
      // Along the steepest step of each side; a side without any step stays where it is.
      float Rx = static_cast<float>(t);
      float Px = static_cast<float>(w);
      if (inside && u > 0.0f) Rx = std::nearbyint(static_cast<float>(r) + (e[I + r] - M) / u);
      if (inside && v > 0.0f) Px = std::nearbyint(static_cast<float>(F) + (M - e[I + F]) / v);
      B = static_cast<double>(Rx - Px);
      shownRight = Rx;
      shownLeft = Px;
    }
    if (!(B >= 0.0)) {
      warnNegativeBandwidth(rightReached && leftReached, t, shownRight, w, shownLeft);
    }
    bandwidths[i] = static_cast<float>(B * binWidth);
  }
}

// The LPC formant analysis: the LPC envelope of each frame goes into a private frame; its
// lowest mNbFormant local maxima are the formants, written with their bandwidths as triples
// (frequency, amplitude, bandwidth) into the output frame's extended data (kind 5). The output
// frame carries no spectral data.
class Formant : public Lpc {
 public:
  Formant(Module_Zuzororur* host, int channel) : Lpc(host, channel) {}
  ~Formant() override;

  void init(AnalysisSettings& settings) override;
  int run_analysis(DataFrame* in, DataFrame* out) override;
  void fct_connect(Module_Zuzororur* host, DataFrame* in) override;
  void print_params(Module_Zuzororur* host) override;

  int mNbFormant = 5;
  DataFrame* mEnvFrame = nullptr;  // owned
};

// The output frame of a formant analysis: no data, extended header with kind 5, an empty
// frequency vector, the host as writer and the sample rate of `envelope`.
DataFrame* makeFormantOutput(Module_Zuzororur* host, const DataFrame& envelope,
                             const char* location);
// The formants of `envelope` (bins binWidth Hz apart) into the extended data of `out`: at most
// `count` triples of frequency, amplitude and bandwidth.
void writeFormants(const DataFrame& envelope, DataFrame& out, float binWidth, int count,
                   const char* location);

// The factory of the LPC formant analysis: the host (kind 261) with a Formant, named "Formant
// analysis module", run name "run_formant".
Module* new_formant_lpc(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex);

}  // namespace trv_2_99_115
