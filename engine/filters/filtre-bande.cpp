/*
 * Turns a text file of frequency bands into a gain of 0 or 1 per bin, changing over time. fct_read
 * parses one line into `next`, and fct_copy or fct_interpol derives from it the `interpolated`
 * bands that run_ad uses for the current frame. In the Mul and Max modes run_ad draws the bands
 * into bandMask and merges that into the shared template; in Direct mode it writes the output
 * frame itself. connect must come before run_ad, since it sizes the mask and calls fct_init.
 */
#include "engine/filters/filtre-bande.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// The fault of the band file `name` that `key` describes ends the run, naming the file.
[[noreturn]] void bandeFatal(const char* name, const char* key) {
  fatalMessage("\n*** ERROR: the band file <%s>: %s\n", name, getMessage(key));
}

}  // namespace

void Bande_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-bande:moduletype"));
  Module_Filtre_Mode::printInfo();
  printParameter(getMessage("filtre-para:extrapolate"), extrapolate ? "yes" : "no");
  printParameter(getMessage("filtre-para:transparent"), transparent ? "yes" : "no");
}

DataFrame* Bande_Filtre::connect(DataFrame* in) {
  DataFrame* result = Module_Filtre_Mode::connect(in);
  // The base class connects first because the mask takes its length from the output frame's bins.
  // Direct mode needs no mask. The zeros are only a filler: run_ad refills the mask on each call.
  if (combine != eCombineDirect) {
    const int bins = mOutput->mAmp.size();
    if (static_cast<int>(bandMask.size()) != bins) bandMask.resize(bins, 0.0f);
  }
  fct_init();
  return result;
}

// Returns 1 for a line read and -1 when there is no file or no further line. Only `next` receives
// the values, so the frame in force stays intact until fct_copy. A time equal to the current one
// is accepted; an earlier one ends the run.
int Bande_Filtre::fct_read() {
  if (paramFile == nullptr) return -1;
  const char* text = readParamLineString(paramFile, line_);
  if (text == nullptr) return -1;
  double time = 0.0;
  int n = 0;
  int start = 0;
  scanParam(&text, &time, kScanDouble, true);
  scanParam(&text, &n, kScanInt, true);
  scanParam(&text, &start, kScanInt, true);
  if (time < curParamTime) fatalMessage(getMessage("general:badtimeorder"), paramName());
  if (lineRead && n != static_cast<int>(next.edges.size()))
    bandeFatal(paramName(), "filtre-bande:bandnumchanged");
  if (n < 1) bandeFatal(paramName(), "filtre-bande:nonpositive");
  // Edges come in pairs: n = 4 describes two bands, while n = 3 would leave a band without its
  // upper edge.
  if (n % 2 != 0) bandeFatal(paramName(), "filtre-bande:noneven");
  if (n >= nBins) bandeFatal(paramName(), "filtre-bande:nbbtoobig");
  if (start != 0 && start != 1) bandeFatal(paramName(), "filtre-bande:badstartval");
  // `next` is resized here because the loop below writes its edges by index; the three sets are
  // kept at one length.
  if (n != static_cast<int>(interpolated.edges.size())) {
    next.edges.resize(n);
    current.edges.resize(n);
    interpolated.edges.resize(n);
  }
  for (int k = 0; k < n; ++k) scanParam(&text, &next.edges[k], kScanFloat, true);
  scanLineEnd(text);
  next.start = start;
  nextParamTime = time;
  lineRead = true;
  return 1;
}

// Makes the line last read the frame in force without interpolation, and moves curParamTime up to
// it so that the next line is checked against this time.
int Bande_Filtre::fct_copy() {
  current.edges = next.edges;
  interpolated.edges = next.edges;
  current.start = next.start;
  interpolated.start = next.start;
  curParamTime = nextParamTime;
  return 1;
}

// Blends each edge linearly: with lines at 1 s and 3 s and an edge going from 100 to 200 Hz, time
// 2 s gives f = 0.5 and 150 Hz. f is not clamped, so 4 s would give 250 Hz. Pass and suppress have
// no halfway state, hence the demand for equal start values.
int Bande_Filtre::fct_interpol() {
  if (next.edges.size() != current.edges.size()) bandeFatal(paramName(), "filtre:nbands");
  if (next.start != current.start) bandeFatal(paramName(), "filtre-bande:begin");
  const double f = (curTime - curParamTime) / (nextParamTime - curParamTime);
  // Equal times (or the first frame's -2^62) leave no span to interpolate over: the next
  // frame's edges hold.
  const bool span = std::isfinite(f);
  interpolated.edges.resize(next.edges.size());
  for (std::size_t k = 0; k < next.edges.size(); ++k) {
    const float d = next.edges[k] - current.edges[k];
    interpolated.edges[k] =
        span ? static_cast<float>(current.edges[k] + f * static_cast<double>(d)) : next.edges[k];
  }
  interpolated.start = next.start;
  return 1;
}

int Bande_Filtre::run_ad() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  const int u = interpolated.start;
  const int N = nBins;
  const float w = binWidth;
  const bool direct = combine == eCombineDirect;
  if (!direct) {
    // The background is the opposite of what the bands write below: start 1 begins with everything
    // closed, start 0 with everything open.
    std::fill(bandMask.begin(), bandMask.end(), u == 1 ? 0.0f : 1.0f);
  } else if (u == 1) {
    if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
    for (int k = 0; k < out.mAmp.size(); ++k) out.mAmp[k] = 0.0f;
    // Phases are copied for the suppressed bins too; only amplitudes decide what passes.
    for (int k = 0; k < out.mPha.size() && k < in.mPha.size(); ++k) out.mPha[k] = in.mPha[k];
  } else {
    copyInputToOutput();
  }
  const int maskSize = direct ? std::min(N, out.mAmp.size()) : static_cast<int>(bandMask.size());
  for (int i = 0; i < interpolated.bands(); ++i) {
    // The file may give a pair's edges in either order.
    const float a = std::min(interpolated.lower(i), interpolated.upper(i));
    const float b = std::max(interpolated.lower(i), interpolated.upper(i));
    // Keeps the bins whose frequency k * w lies within the band, edges included. With w = 43 Hz,
    // 100 to 200 Hz gives lo = 3 and hi = 4, so bins 3 and 4; 100 to 120 Hz gives lo = 3 and hi =
    // 2, an empty loop.
    const float lo = std::ceil(a / w);
    const float hi = std::floor(b / w);
    // Clamp in floating point first, so that an edge far outside the bin range converts safely.
    int first = static_cast<int>(std::clamp(lo, -1.0f, static_cast<float>(N) + 1.0f));
    int end = static_cast<int>(std::clamp(hi, -2.0f, static_cast<float>(N) + 1.0f)) + 1;
    first = std::clamp(first, 0, N);
    end = std::clamp(end, 0, N);
    end = std::min(end, maskSize);
    for (int k = first; k < end; ++k) {
      if (!direct) {
        // Bands that overlap write the same value, so their order does not matter.
        bandMask[k] = static_cast<float>(u);
      } else if (u == 1) {
        out.mAmp[k] = in.mAmp[k];
      } else {
        out.mAmp[k] = 0.0f;
      }
    }
  }
  if (combine == eCombineMul) {
    const int n = std::min(templateAmp.count, static_cast<int>(bandMask.size()));
    for (int k = 0; k < n; ++k) templateAmp[k] *= bandMask[k];
  } else if (combine == eCombineMax) {
    // With "-transp" the template is left as the earlier filters made it.
    if (!transparent) {
      const int n = std::min(templateAmp.count, static_cast<int>(bandMask.size()));
      for (int k = 0; k < n; ++k) templateAmp[k] = std::max(templateAmp[k], bandMask[k]);
    }
  } else if (direct && in.mFreInUse) {
    if (!out.mFreInUse) {
      out.mFre.resize(out.mAmp.size());
      out.mFreInUse = true;
    }
    // Exchanges the buffers instead of copying: afterwards in.mFre holds the output's former
    // contents, no longer this frame's frequencies.
    out.mFre.swap(in.mFre);
  }
  return 1;
}

Module* new_filtre_bande(FilterRequest* request, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                         bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  try {
    // Works on a copy, so removing the keywords leaves the request itself unchanged.
    std::string kind = request->kind;
    bool noex = false;
    bool transp = false;
    removeKeyword(kind, "-noex", noex);
    removeKeyword(kind, "-transp", transp);
    auto* f = new Bande_Filtre(request->parameter.c_str(), sharedTemplate, sharedPhaseFlag, apply,
                               combine, mayGoBack, handle, !noex, transp, channel, inputIndex, 512);
    f->mName = "band filter module";
    return f;
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-bande:allocerror"));
  }
}

}  // namespace trv_2_99_115
