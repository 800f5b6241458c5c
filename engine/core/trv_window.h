#pragma once

#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// The short name of a module kind code for messages ("BADTYPE" for a code without one). Not the
// inverse of parseModuleKind: some parsed kinds have no printed name, and 1536 and 1538 print as
// "envlop" and "iir".
const char* moduleKindName(int code);

// The name of a spectral-mask type code: 1 "amp", 2 "freq", 4 "weight", any other code "all".
const char* maskTypeName(int code);

}  // namespace trv_2_99_115

// ---- Analysis and synthesis windows ----------------------------------------------------------

namespace trv_2_99_115 {

// The window type code of a window name (whole text, exact case): "hanning" 2, "hamming" 3,
// "blackman" 6, "rectangle", "rect" and "rectangular" 0, "triangle" and "triangular" 1,
// "exactblackman" 7, "kaiser" 5; -1 for any other text. The name must not be null.
int windowTypeFromName(const char* name);
// The canonical name of a window type code; null for 4, negative codes and codes above 7.
const char* windowTypeName(int code);

// An n-point window of one type with its derivative, its time-weighted form and the two
// normalisation factors (1 / sum of the values, 1 / sum of their squares; -1 until an init has
// succeeded). Copies are deep.
struct SWindow {
  double center = 0.0;           // (n - 1) / 2
  const char* name = "hanning";  // canonical table text of the type
  kelvo::KelvoVectorDC<float> win;
  kelvo::KelvoVectorDC<float> winDeriv;         // derivative with respect to the sample index
  kelvo::KelvoVectorDC<float> winTimeWeighted;  // (k - center) * w[k]
  float normfact = -1.0f;
  float normfactEnergy = -1.0f;
  int type = 2;
  float param = 0.0f;  // Kaiser beta
  // The largest value (0 until an init), and where the window holds at least half of it: the
  // samples [halfPeakBegin, halfPeakEnd) when they are one run (halfPeakRun), which a window
  // that rises and then falls gives; otherwise halfPeakRun is false and a reader tests each
  // sample against half the peak.
  float peak = 0.0f;
  int halfPeakBegin = 0;
  int halfPeakEnd = 0;
  bool halfPeakRun = false;

  // Chooses the type by name (aliases become the canonical name) and resets param to 0. A null
  // or unknown name ends the run ("window:string_zero", "window:unknown"; type -1 for the latter).
  void setType(const char* text);
  // Computes n >= 2 points of the current type with parameter p. InternalError when the values
  // or their squares sum to zero or NaN.
  void init(int n, float p);
  void initByName(const char* text, int n, float p) {
    setType(text);
    init(n, p);
  }
  // buffer[i] *= w[i] for the n points.
  void apply(float* buffer) const;
  void applyWithSquares(float* buffer, float* squares) const;
  void squares(float* out) const;

  static const char* revision();
};

// The window code recorded by the full-frame analysis output, and its parameter in `parameter`.
int windowTypeCode(const SWindow& window, float& parameter);

}  // namespace trv_2_99_115
