#include "engine/filters/filtre-harmony.h"

#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/filters/filter_factories.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// The sample rates a harmony file is looked at for when its frames do not fit this run's.
constexpr int kHarmonyRates[] = {8000,  11025, 16000, 22050, 24000,  32000,
                                 44100, 48000, 88200, 96000, 176400, 192000};

// Whether the whole file `path` parses as harmony frames whose harmonics reach half of `rate`:
// every frame of format 1 to 3 and a fundamental from above 0 to half the rate, the last one
// ending where the file ends.
bool harmonyFileFits(const char* path, int rate) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const double nyquist = 0.5 * rate;
  bool fits = true;
  long frames = 0;
  for (;;) {
    float head[3];
    const std::size_t got = std::fread(head, sizeof(float), 3, file);
    if (got == 0 && std::feof(file)) break;
    const int format = static_cast<int>(head[1]);
    const double f0 = head[2];
    if (got != 3 || format < 1 || format > 3 || !(f0 > 0.0) || !(f0 <= nyquist)) {
      fits = false;
      break;
    }
    const long entries = static_cast<long>(std::floor(nyquist / f0)) * (format == 3 ? 2 : 1);
    if (std::fseek(file, entries * static_cast<long>(sizeof(float)), SEEK_CUR) != 0) {
      fits = false;
      break;
    }
    // A seek may pass the end: the next read then finds nothing, which is only an end when the
    // position is the file's size.
    const long at = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    if (at > size) {
      fits = false;
      break;
    }
    std::fseek(file, at, SEEK_SET);
    ++frames;
  }
  std::fclose(file);
  return fits && frames > 0;
}

}  // namespace

void Harm_Filtre::refuseFrame(const char* key) {
  refuseSoundFile(paramName(), "-Fharmony", "a template of harmonics");
  // A file whose frames fit another sample rate is named with that rate: its frames hold the
  // harmonics below half the rate it was written for.
  for (const int rate : kHarmonyRates) {
    if (rate == static_cast<int>(2.0 * nyquist)) continue;
    if (paramFile != nullptr && !isPipe(paramFile) && harmonyFileFits(paramName(), rate)) {
      fatalMessage(getMessage("filtre-harmony:otherrate"), paramName(), rate, 2.0 * nyquist);
    }
  }
  fatalMessage(getMessage(key), paramName());
}

void Harm_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-harmony:moduletype"));
  Module_Filtre_Mode::printInfo();
}

int Harm_Filtre::fct_read() {
  if (paramFile == nullptr) return -1;
  float head[3];
  if (std::fread(head, sizeof(float), 1, paramFile) != 1) return -1;
  nextParamTime = head[0];
  if (nextParamTime < curParamTime) fatalMessage(getMessage("general:badtimeorder"), paramName());
  // A frame cut short after its time is refused naming the file.
  if (std::fread(head + 1, sizeof(float), 2, paramFile) != 2) {
    refuseFrame("filtre-harmony:incompleteframe");
  }
  const int format = static_cast<int>(head[1]);
  const double f0 = head[2];
  if (format < 1 || format > 3) refuseFrame("filtre-harmony:badformat");
  // A fundamental of 0 or below, or above the Nyquist frequency, gives no harmonic to lay out.
  if (!(f0 > 0.0) || !std::isfinite(f0) || f0 > nyquist) refuseFrame("filtre-harmony:badformat");
  const double harmonics = std::floor(nyquist / f0);
  if (harmonics > std::numeric_limits<int>::max() - 1) refuseFrame("filtre-harmony:badformat");
  const int L = static_cast<int>(harmonics);
  gabMode = format;
  if (format != 1) phaseOptional = false;
  std::vector<GabaritPoint> points;
  try {
    // The points grow with the entries actually read, whatever L the frame announces.
    points.reserve(static_cast<std::size_t>(std::min(L, 65536)) + 1);
    points.push_back({});
    double freq = 0.0;
    const int perHarmonic = format == 3 ? 2 : 1;
    for (int k = 1; k <= L; ++k) {
      float v[2] = {1.0f, 0.0f};
      if (std::fread(v, sizeof(float), perHarmonic, paramFile) !=
          static_cast<std::size_t>(perHarmonic)) {
        refuseFrame("filtre-harmony:incompleteframe");
      }
      freq += f0;
      GabaritPoint p;
      p.freq = freq;
      if (format == 1) {
        p.amp = v[0];
        p.phase = 0.0f;
      } else if (format == 2) {
        p.amp = 1.0f;
        p.phase = v[0];
      } else {
        p.amp = v[0];
        p.phase = v[1];
      }
      points.push_back(p);
    }
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-harmony:allocerror"));
  }
  points[0] = {0.0, points[1].amp, points[1].phase};
  points[L].freq = nyquist + 0.00001;
  resampleTemplate(points.data(), L + 1, *next, static_cast<float>(nyquist), nBins);
  computePhaseStep();
  return 1;
}

Module* new_filtre_harmony(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  try {
    std::string kind = request->kind;
    bool noex = false;
    removeKeyword(kind, "-noex", noex);
    auto* f =
        new Harm_Filtre(request->parameter.c_str(), sharedTemplate, sharedPhaseFlag, apply, combine,
                        false, mayGoBack, handle, !noex, false, channel, inputIndex, 514);
    f->mName = "harmony filter module";
    return f;
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-harmony:allocerror"));
  }
}

}  // namespace trv_2_99_115
