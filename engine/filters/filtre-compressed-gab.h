#pragma once

#include <vector>

#include "engine/filters/filtre-gabarit.h"

namespace trv_2_99_115 {

// The compressed-template filter (kind 520, "comgab"): a binary file of signed 16-bit run
// lengths gives, for every frame the channel processes in order, a 0/1 mask per bin (runs of 0
// and 1 alternating from bin 0 upwards). The file carries no times, so the filter refuses
// channels whose frame times may go back. The mask is merged into the shared template.
class COMGab_Filtre : public Gabarit_Filtre {
 public:
  using Gabarit_Filtre::Gabarit_Filtre;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  // The runs are read by run_ad, frame by frame: nothing is read at connection.
  int fct_init() override { return 1; }

  std::vector<float> templateMask;

 private:
  // Ends the run when the file is no template of whole frames of runs over the nBins bins.
  void checkTemplate();
};

}  // namespace trv_2_99_115
