#pragma once

#include <vector>

#include "engine/filters/filtre_mode.h"

namespace trv_2_99_115 {

// One parameter frame of the band filter: band edges in Hz (band i is edges 2i and 2i + 1) and
// whether the listed bands pass (start 1) or are suppressed (start 0).
struct BandSet {
  std::vector<float> edges;
  int start = 0;
  int bands() const { return static_cast<int>(edges.size() / 2); }
  float lower(int i) const { return edges[2 * static_cast<std::size_t>(i)]; }
  float upper(int i) const { return edges[2 * static_cast<std::size_t>(i) + 1]; }
};

// The band filter (kind 512, "bande"): a text file gives, per line, a time, the edge count n, the
// start value and n band edges in Hz. Edges move linearly between two lines; each frame the bands
// in force become a 0/1 gain per bin, merged into the shared template (Mul, Max) or applied to
// the frame (Direct).
class Bande_Filtre : public Module_Filtre_Mode {
 public:
  using Module_Filtre_Mode::Module_Filtre_Mode;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  int fct_read() override;
  int fct_copy() override;
  int fct_interpol() override;

  BandSet current;
  BandSet next;
  BandSet interpolated;
  std::vector<float> bandMask;  // one gain per bin; sized in Mul and Max only
  bool lineRead = false;        // a line has fixed the edge count

 private:
  std::string line_;
};

}  // namespace trv_2_99_115
