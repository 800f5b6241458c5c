#pragma once

#include "engine/filters/filtre-gabarit.h"

namespace trv_2_99_115 {

// The harmony filter (kind 514, "harmony"): a binary file of frames (time, format, f0, then per
// harmonic up to the Nyquist frequency an amplitude, a phase or both, all float32) whose
// harmonic series the template filter resamples onto its bins, interpolates and applies.
class Harm_Filtre : public Gabarit_Filtre {
 public:
  using Gabarit_Filtre::Gabarit_Filtre;
  void printInfo() override;
  int fct_read() override;
};

}  // namespace trv_2_99_115
