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

 private:
  // Ends the run on a frame that cannot be read: the message of `key` (with the file's name), or,
  // when the whole file reads as the frames of another sample rate, the words that name it.
  [[noreturn]] void refuseFrame(const char* key);
};

}  // namespace trv_2_99_115
