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
  checkTemplate();
  return result;
}

// The whole file is read once before the first frame: a template holds whole frames of run
// lengths of 0 or more, each covering the analysis' bins exactly. Anything else (an empty file,
// a text, a template for another window size, one cut short) would mask the sound with bytes
// that are no mask, so it is refused naming the file and the frame.
void COMGab_Filtre::checkTemplate() {
  if (paramFile == nullptr) return;
  const char* name = paramName();
  const long start = std::ftell(paramFile);
  // Small run lengths hold zero bytes, larger ones control bytes: bytes that are all printable
  // characters, blanks and line ends are a text.
  unsigned char head[100];
  const std::size_t headBytes = std::fread(head, 1, sizeof head, paramFile);
  if (headBytes > 0 && std::all_of(head, head + headBytes, [](unsigned char c) {
        return (c >= 32 && c < 127) || c == '\t' || c == '\n' || c == '\r';
      })) {
    fatalMessage(getMessage("filtre-compressed-gab:text"), name);
  }
  std::fseek(paramFile, start, SEEK_SET);
  long long frame = 1;
  long long covered = 0;
  long long runs = 0;
  long long bytes = 0;
  for (;;) {
    std::int16_t n = 0;
    const std::size_t got = std::fread(&n, 1, sizeof n, paramFile);
    bytes += static_cast<long long>(got);
    if (got != sizeof n) break;
    if (n < 0) fatalMessage(getMessage("filtre-compressed-gab:negative"), name, frame, n);
    covered += n;
    ++runs;
    if (covered > nBins) {
      fatalMessage(getMessage("filtre-compressed-gab:pastbins"), name, frame, covered, nBins);
    }
    if (covered == nBins) {
      ++frame;
      covered = 0;
      runs = 0;
    }
  }
  if (bytes % 2 != 0) fatalMessage(getMessage("filtre-compressed-gab:oddsize"), name, bytes);
  if (runs > 0) {
    fatalMessage(getMessage("filtre-compressed-gab:cutframe"), name, frame, covered, nBins);
  }
  if (frame == 1) fatalMessage(getMessage("filtre-compressed-gab:empty"), name);
  std::clearerr(paramFile);
  std::fseek(paramFile, start, SEEK_SET);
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
  // The file is read through before its frames are taken, which a pipe or a device cannot give.
  if (const char* key = notRegularFileKey(request->parameter)) {
    fatalMessage(getMessage(key), request->parameter.c_str());
  }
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
