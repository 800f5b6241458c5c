#pragma once

#include <cstdint>
#include <string>

#include "engine/graph/ampli.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

// A recursive filter in single precision whose coefficients sit at multiples of two delay steps:
//   y[i] = sum(k = 0 .. Nb-1) b'k x[i - k numStep] - sum(k = 1 .. Na-1) a'k y[i - k denStep]
// with the coefficients normalised by a0, run in transposed direct form II. The state carries
// the past of the signal from frame to frame, until a new stream starts (restart: zeros).
//
// The coefficients come from a text "numStep,b0,b1...;denStep,a0,a1..." (the separator between
// the lists may also be "/") or from a file holding the same numbers separated by white space or
// other characters. Delay steps of at least 1, at least one coefficient in each list, a0 other
// than 0, finite coefficients and a state of at most kAmpliMaxTableLength samples are required;
// anything else ends the run at construction.
class AmpliIIR : public AmpliModel {
 public:
  // Reads the coefficients from `source` and sizes the state (zeros).
  explicit AmpliIIR(const char* source);

  int fct_run(Module_Amplifier& module, AmpliSamples& in, AmpliSamples& out) override;
  void print_params(Module_Amplifier& module) override;
  void restart(Module_Amplifier& module) override;

  // Filters `in` into `out` (the first in.size() samples), carrying the state. `out` may be
  // `in`. An output smaller than the input raises kelvo::error.
  void filter(AmpliSamples& in, AmpliSamples& out);

  std::int32_t numStep = 0;
  std::int32_t denStep = 0;
  kelvo::KelvoVectorDC<float> numCoeffs;
  kelvo::KelvoVectorDC<float> denCoeffs;
  kelvo::KelvoVectorDC<float> state;  // length max(numStep (Nb-1), denStep (Na-1))

 private:
  void readCoefficients();
  void readInlineCoefficients(const std::string& source);
  void readCoefficientFile(const std::string& source);
  // Refuses steps below 1, empty lists, a0 = 0, non-finite coefficients and a state too long.
  void checkCoefficients() const;

  // The normalised coefficients, rebuilt by every filter call.
  kelvo::KelvoVectorDC<float> numScratch_;
  kelvo::KelvoVectorDC<float> denScratch_;
};

}  // namespace trv_2_99_115
