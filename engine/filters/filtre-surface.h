#pragma once

#include <list>
#include <vector>

#include "engine/filters/filtre-region.h"
#include "engine/filters/filtre_mode.h"

namespace trv_2_99_115 {

// The surface filter (kind 517, "surface"): attenuates the spectrum inside surfaces of the
// time-frequency plane, each bounded by one or more closed curves with one attenuation per curve,
// by merging per-bin gains into the chain's shared template (Mul or Max; Direct contributes
// nothing). A bin inside several curves of one surface takes the gain of the highest-index one.
//
// The parameter file is text, read whole when the filter is connected. Records:
// - band: begin, row count, end, attenuation in dB, rows of time, lower and upper frequency;
// - "J": point count, attenuation in dB, points (time, frequency);
// - "L": ramp time (s) and ramp width (Hz), then curves (count, dB, points) separated by ",";
//   the first curve's attenuation grows in dB from 0 at its edge to full one ramp unit inside;
// - "R": target time and frequency, then curves as for "L"; the first curve's attenuation is full
//   at the target time and fades, linearly in dB with time, to none at the surface's edge.
class Surf_Filtre : public Module_Filtre_Mode {
 public:
  Surf_Filtre(const char* paramFileName, std::vector<float>* sharedTemplate,
              std::uint8_t* sharedPhaseFlag, bool apply, int combine, bool mayGoBack,
              P_handle* handle, int channel, int inputIndex);
  ~Surf_Filtre() override;

  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override;
  // Reads every surface of the file; errors raise ParameterFileError (points of "L" and "R"
  // records end the run). Returns 0 or -1 (how the reading ended).
  int fct_init() override;
  // Diagnostic print of the surfaces to standard error.
  void dump() const;

  std::list<Surface> surfaces;
  std::vector<CurvePoint> frameCrossings;

 private:
  void processSurface(Surface& s, double t);
  // Ends the run naming the file and its line read last, with `word` when a word was no number.
  [[noreturn]] void badFile(const char* key, const std::string& word = {});
  void combineGain(int k, float g);
};

}  // namespace trv_2_99_115
