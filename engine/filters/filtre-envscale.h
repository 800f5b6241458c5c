#pragma once

#include <string>
#include <vector>

#include "engine/core/equal_loudness_tables.h"
#include "engine/filters/filtre-gabarit.h"

struct bpf_Container;

namespace trv_2_99_115 {

// Level measures of the envelope-scaling filter.
enum EnvScaleLevelE : int { eLevelPerceptual = 0, eLevelPower = 1, eLevelMeanLog = 2 };

// The envelope-scaling filter (kind 525, "envscal"): a spectral-template filter whose templates
// are envelopes. Each template's level M is measured (perceptually weighted mean power, mean
// power or mean log amplitude) and the template applied as exp(es (ln A - M) + L M) per bin, the
// envelope-scaling factor es and the mean-level factor L being constants or break-point
// functions of time read at the template times and interpolated with the templates. The
// parameter text is "template file[,es[,L]]".
class EnvScale_Filtre : public Gabarit_Filtre {
 public:
  using Gabarit_Filtre::Gabarit_Filtre;
  ~EnvScale_Filtre() override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int fct_read() override;
  int fct_copy() override;
  int fct_interpol() override;

  // Makes a factor function from its text (a number, or a break-point file read with this
  // filter's channel as SDIF stream); "1" for an empty text.
  bpf_Container* makeFactor(std::string& text);
  // The ISO 226 contour at 50 phon, as per-bin power weights for the input's bins.
  void computeWeights(const DataFrame& in);

  std::string esText;
  std::string mlText;
  EqualLoudnessTables tables;
  bpf_Container* esFunction = nullptr;
  bpf_Container* mlFunction = nullptr;
  float es0 = 1.0f, L0 = 1.0f, M0 = 0.0f;
  float es1 = 1.0f, L1 = 1.0f, M1 = 0.0f;
  int levelMeasure = eLevelPerceptual;
};

}  // namespace trv_2_99_115
