#pragma once

// The LF (Liljencrants-Fant) model of the glottal flow derivative in time normalised to one
// fundamental period: the timing parameters te (open coefficient), ta (return phase) and asym
// (tp/te), the two constants alpha and epar that they determine, the shape parameter Rd that
// determines the timing parameters, and the closed-form spectrum of one period.

#include "engine/graph/complex_float.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

using GlottFloatVector = kelvo::KelvoVectorDC<float>;
using GlottComplexVector = kelvo::KelvoVectorDC<ComplexFloat>;

class LFGlottModel {
 public:
  // No solution yet: the cached triple and solution are all -1.
  LFGlottModel();

  // alpha of the LF model with these timing parameters; writes epar (epar = eps*ta, 1 without a
  // return phase). The last solved triple is cached: the same triple again returns the cached
  // solution without solving. ParameterError for a triple out of bounds, InternalError when an
  // equation of the solution does not converge; the cache is then unchanged.
  float getGlottPars(float asym, float te, float ta, float& epar);

  // The bounds getGlottPars takes: te in [2^-23, 1 - 2^-22), ta below 1 - te and asym in
  // (0.5 + 2^-22, 1 - 2^-22), each bound on its own and the whole triple.
  static constexpr float kTeMin = 1.1920929e-7f;
  static constexpr float kUpper = 0.99999976f;
  static constexpr double kAsymMin = 0.5000002384185791;
  static bool openInBounds(float te);
  static bool asymInBounds(float asym);
  static bool timingInBounds(float asym, float te, float ta);

  // Derives (asym, te, ta) from Rd > 0 by the Rd regressions, writes them and returns
  // getGlottPars of them (alpha, and epar through its argument).
  float getGlottParsRd(float rd, float& asym, float& te, float& ta, float& epar);

  // The Fourier transform of one period of the LF flow derivative (amplitude Ee of the main
  // excitation) at every angular frequency of `omega` (radians per period), or of the glottal
  // flow when `flow` is set. `out` takes the grid's length. `omega` must begin with 0 and
  // `omegaInv` hold 1/omega (+inf at 0). The cached solution is neither read nor written.
  void getGlottSpectrum(float te, float asym, float ta, float ee, float alpha, float epar,
                        bool flow, GlottComplexVector& out) const;

  // Frequency grid of the spectrum, filled by whoever asks for one.
  GlottFloatVector omega;
  GlottFloatVector omegaSq;
  GlottFloatVector omegaInv;

  // The cached triple and its solution.
  float asym = -1.0f;
  float te = -1.0f;
  float ta = -1.0f;
  float alpha = -1.0f;
  float epar = -1.0f;
};

// The LF timing parameters of a shape parameter Rd, in the precision the Rd regressions fix.
void lfTimingFromRd(float rd, float& asym, float& te, float& ta);

// Fills `model`'s grid with n angular frequencies 2*pi*k (k = 0 ... n-1), the reciprocals
// (+inf at 0) and the squares.
void fillHarmonicGrid(LFGlottModel& model, int n);

}  // namespace trv_2_99_115
