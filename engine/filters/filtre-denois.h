#pragma once

#include <list>
#include <vector>

#include "engine/filters/filtre-region.h"
#include "engine/filters/filtre.h"

namespace trv_2_99_115 {

// The denoise filter (kind 522, "denoise"): inside the time-frequency regions of its region file,
// every bin whose amplitude lies below the region's relative clip level divided by the frame's
// amplitude normalisation factor becomes 0; all other bins and every phase pass unchanged.
//
// The region file is text, read whole when the filter is connected. A record starting with "J"
// (or "j") is one closed curve: point count, level in dB, then the points (time in s, frequency
// in Hz). Any other record is a band: begin, row count, end, level in dB, then rows of time,
// lower and upper frequency; its curve runs along the lower edges and back along the upper ones.
class Denoise_Filter : public Module_Filtre {
 public:
  Denoise_Filter(const char* paramFileName, bool mayGoBack, P_handle* handle, int channel,
                 int inputIndex);
  ~Denoise_Filter() override;

  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  // Reads every region of the file; a bad record or a file without region ends the run.
  int fct_init() override;
  // Diagnostic print of the regions to standard error.
  void dump() const;

  std::list<Surface> regions;
  std::vector<CurvePoint> crossings;
};

}  // namespace trv_2_99_115
