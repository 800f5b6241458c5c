#include "engine/filters/filtre-compressed-gab.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/filters/filter_factories.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

void COMGab_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-compressed-gab:moduletype"));
  Module_Filtre_Mode::printInfo();
}

DataFrame* COMGab_Filtre::connect(DataFrame* in) {
  DataFrame* result = Gabarit_Filtre::connect(in);
  templateMask.resize(static_cast<std::size_t>(nBins), 1.0f);
  return result;
}

int COMGab_Filtre::run_ad() {
  const int B = nBins;
  int a = 0;
  float v = 0.0f;
  while (paramFile != nullptr) {
    std::int16_t n = 0;
    if (std::fread(&n, sizeof n, 1, paramFile) != 1) break;
    int run = n;
    if (a + run > B) run = B - a;
    if (run > 0) {
      std::fill(templateMask.begin() + a, templateMask.begin() + a + run, v);
      a += run;
    }
    v = 1.0f - v;
    if (a >= B) break;
  }
  const int pairs = std::min(templateAmp.count, static_cast<int>(templateMask.size()));
  for (int k = 0; k < pairs; ++k) {
    const float c = templateMask[k];
    if (combine == eCombineMax) {
      templateAmp[k] = std::max(c, templateAmp[k]);
    } else if (templateAmp[k] >= 0.0f) {
      templateAmp[k] *= c;
    } else {
      templateAmp[k] = c;
      templatePhase[k] = 0.0f;
    }
  }
  return 1;
}

Module* new_filtre_comgab(FilterRequest* request, std::vector<float>* sharedTemplate,
                          std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                          bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  if (mayGoBack) fatalMessage("%s", getMessage("filtre-compressed-gab:only-forward"));
  try {
    auto* f =
        new COMGab_Filtre(request->parameter.c_str(), sharedTemplate, sharedPhaseFlag, apply,
                          combine, false, false, handle, true, false, channel, inputIndex, 520);
    f->useParamFrames = false;
    f->mName = "compressed gabarit filter module";
    long position = 0;
    if (f->paramFile != nullptr) {
      position = std::max(0L, std::ftell(f->paramFile));
      std::fclose(f->paramFile);
      f->paramFile = nullptr;
    }
    f->paramFile = openParamFile(request->parameter.c_str(), true);
    if (f->paramFile != nullptr) std::fseek(f->paramFile, position, SEEK_SET);
    return f;
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-compressed-gab:allocerror"));
  }
}

}  // namespace trv_2_99_115
