#pragma once

#include <cstdint>
#include <vector>

#include "engine/filters/filtre.h"

namespace trv_2_99_115 {

struct FilterRequest;

// A strided view of floats: `count` elements `stride` floats apart from `data`.
struct TemplateStrideView {
  float* data = nullptr;
  int count = 0;
  int stride = 1;
  float& operator[](int k) { return data[static_cast<std::ptrdiff_t>(k) * stride]; }
  float operator[](int k) const { return data[static_cast<std::ptrdiff_t>(k) * stride]; }
};

// Combine modes of the mode filters of one chain.
enum FilterCombineE : std::int32_t { eCombineMul = 0, eCombineMax = 1, eCombineDirect = 2 };

// Base of the mode filters (kind codes 512 to 520, 525, 526). The mode filters of a chain share
// the handle's template: one (amplitude, phase) float pair per bin, interleaved. In Mul and Max
// each filter's run_ad merges its per-bin response into the template; the last mode filter of
// the chain (`apply`) owns an output frame, applies the merged template to the spectrum and
// resets every pair to (-1, 0). An amplitude below 0 marks a pair no filter has set this frame.
// In Direct the single mode filter writes its output frame itself.
//
// When `apply` is false the output frame is the input frame, which belongs upstream; the
// destructor forgets it so that it is not deleted twice.
class Module_Filtre_Mode : public Module_Filtre {
 public:
  Module_Filtre_Mode(const char* paramFileName, std::vector<float>* sharedTemplate,
                     std::uint8_t* sharedPhaseFlag, bool apply, int combine, bool mayGoBack,
                     P_handle* handle, bool extrapolate, bool transparent, int channel,
                     int inputIndex, int kindCode);
  ~Module_Filtre_Mode() override;

  int run(bool newInput) override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;

  // Applies the shared template to the input spectrum into the output frame, then resets it.
  void applyTemplate();

  std::vector<float>* sharedTemplate;
  std::uint8_t* sharedPhaseFlag;
  kelvo::KelvoVectorDC<float> prevTemplatePhase;
  TemplateStrideView templateAmp;
  TemplateStrideView templatePhase;
  bool apply;
  int combine;
  bool shapeInvariant;
  double frameStep = 0.0;

 protected:
  // Points templateAmp and templatePhase at the shared template's pairs.
  void pointAtTemplate();
  // In Direct mode: the output frame's data becomes a copy of the input's.
  void copyInputToOutput();
};

// The AR filter: no response of its own. In a chain it leaves the shared template as it finds
// it; as the applying filter it applies what the filters before it merged.
class AR_Filtre : public Module_Filtre_Mode {
 public:
  using Module_Filtre_Mode::Module_Filtre_Mode;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int run_ad() override { return 1; }
  int fct_init() override { return 1; }
  int fct_read() override { return 1; }
  int fct_copy() override { return 1; }
  int fct_interpol() override { return 1; }
};

}  // namespace trv_2_99_115
