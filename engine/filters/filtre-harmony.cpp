#include "engine/filters/filtre-harmony.h"

#include <climits>
#include <cmath>
#include <cstdio>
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

// The first frame of the harmony file `path` as the file lays it out: its format, its f0 and the
// number of values after them, up to the next frame's head (a time not before the first frame's,
// the same format and f0) or to the end of the file. False when the file holds no whole head or
// its values cannot be told apart from a next frame (the file too large to look through).
struct FirstHarmonyFrame {
  int format = 0;
  double f0 = 0.0;
  long values = 0;
};
bool firstHarmonyFrame(const char* path, FirstHarmonyFrame& frame) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  // A frame of the harmonics of 1 Hz below 96 kHz holds 96000 values: a file is looked through
  // up to a few such frames.
  constexpr std::size_t kMostValues = 1 << 20;
  std::vector<float> v(kMostValues);
  const std::size_t got = std::fread(v.data(), sizeof(float), v.size(), file);
  const bool whole = std::feof(file) != 0;
  std::fclose(file);
  if (got < 3) return false;
  const float t0 = v[0];
  const float format = v[1];
  const float f0 = v[2];
  if (!(format == 1.0f || format == 2.0f || format == 3.0f) || !(f0 > 0.0f) || !std::isfinite(t0))
    return false;
  frame.format = static_cast<int>(format);
  frame.f0 = f0;
  for (std::size_t i = 4; i + 2 < got; ++i) {
    if (v[i + 1] == format && v[i + 2] == f0 && v[i] >= t0 && std::isfinite(v[i])) {
      frame.values = static_cast<long>(i) - 3;
      return true;
    }
  }
  if (!whole) return false;
  frame.values = static_cast<long>(got) - 3;
  return true;
}

}  // namespace

void Harm_Filtre::refuseFrame(const char* key) {
  refuseSoundFile(paramName(), "-Fharmony", "a template of harmonics");
  // A frame holds one entry for each harmonic of its f0 below half the sample rate: a file whose
  // first frame holds another count is named with the count it holds, and with the rate that
  // count fits where one does.
  FirstHarmonyFrame first;
  if (paramFile != nullptr && !isPipe(paramFile) && firstHarmonyFrame(paramName(), first)) {
    const int perHarmonic = first.format == 3 ? 2 : 1;
    const long wanted = static_cast<long>(std::floor(nyquist / first.f0)) * perHarmonic;
    if (first.values != wanted) {
      for (const int rate : kHarmonyRates) {
        if (static_cast<long>(std::floor(0.5 * rate / first.f0)) * perHarmonic == first.values) {
          fatalMessage(getMessage("filtre-harmony:otherrate"), paramName(), rate, 2.0 * nyquist);
        }
      }
      fatalMessage(getMessage("filtre-harmony:count"), paramName(), first.f0,
                   static_cast<int>(std::min<long>(first.values, INT_MAX)), 2.0 * nyquist,
                   static_cast<int>(std::min<long>(wanted, INT_MAX)));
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
