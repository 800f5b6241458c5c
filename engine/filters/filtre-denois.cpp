/*
 * Silences weak bins inside regions drawn in the time-frequency plane. On connection fct_init
 * parses the text file into the regions list, where each entry holds a closed curve, its time span
 * and its level. For a frame, run_ad copies the input, cuts the curves active at curTime with a
 * vertical line and walks the bins upwards from crossing to crossing. The crossings vector is
 * scratch space, refilled for each region. When time cannot go back, run_ad also drops regions
 * that have ended, so the list shrinks as the sound advances.
 */
#include "engine/filters/filtre-denois.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

Denoise_Filter::Denoise_Filter(const char* name, bool goBack, P_handle* handle, int channel,
                               int inputIndex)
    : Module_Filtre(name, goBack, handle, true, false, channel, inputIndex, 522) {
  extrapolate = false;
  useParamFrames = false;
  mName = "denois filter module";
}

Denoise_Filter::~Denoise_Filter() = default;

void Denoise_Filter::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-denois:moduletype"));
  dump();
  Module_Filtre::printInfo();
}

void Denoise_Filter::dump() const {
  std::fprintf(stderr, "Filtre %p de type denoise :\n", static_cast<const void*>(this));
  std::fprintf(stderr, "Nombre de surface : %ld\n", static_cast<long>(regions.size()));
  for (const Surface& s : regions) {
    s.dumpRegion("Denoise: Begin %f End %f rel. clip level %f points in jordan curve %d\n",
                 nullptr);
  }
}

DataFrame* Denoise_Filter::connect(DataFrame* in) {
  DataFrame* result = Module_Filtre::connect(in);
  fct_init();
  return result;
}

namespace {

// A record cut short or a word where a number is due: the word is named with its line.
[[noreturn]] void denoiseBadFile(const std::string& name, std::FILE* file,
                                 const RegionFileReader* reader = nullptr) {
  // Without a reader, or when it holds no offending word, the general message is used; both
  // messages give the line reached.
  if (reader != nullptr && !reader->badWord().empty()) {
    fatalMessage(getMessage("filtre-denois:badword"), name.c_str(), lineOfLastRead(file),
                 reader->badWord().c_str());
  }
  fatalMessage(getMessage("filtre-denois:badparameterfile"), name.c_str(), lineOfLastRead(file));
}

// Inside a record the end of the file is as fatal as a bad word: "J 3 -40 0.1" stops the run at
// the missing frequency, so a region is stored only when its record is complete.
double denoiseReal(RegionFileReader& reader, const std::string& name) {
  double v = 0.0;
  if (reader.real(v) != RegionFileReader::eNumber) denoiseBadFile(name, reader.file(), &reader);
  return v;
}

}  // namespace

int Denoise_Filter::fct_init() {
  firstParamTime = -1.0;
  if (paramFile == nullptr) denoiseBadFile(paramFileName, paramFile);
  RegionFileReader reader(paramFile, paramFileName.c_str());
  Surface work;
  for (;;) {
    const int c = reader.nextNonSpace();
    if (c == EOF) break;
    if (c == 'J' || c == 'j') {
      int n = 0;
      const RegionFileReader::Result r = reader.integer(n);
      // The file may end where the first number of a record is due; that closes the list normally,
      // even after a lone "J".
      if (r == RegionFileReader::eEnd) break;
      if (r == RegionFileReader::eBad) denoiseBadFile(paramFileName, paramFile, &reader);
      work.attenuation.push_back(regionLevel(denoiseReal(reader, paramFileName)));
      double lo = kRegionFar;
      double hi = -kRegionFar;
      for (int i = 0; i < n; ++i) {
        const double t = denoiseReal(reader, paramFileName);
        const double f = denoiseReal(reader, paramFileName);
        // The points of a closed curve may come in any time order, so its span is gathered from
        // them; run_ad uses that span to skip or drop the region.
        lo = std::min(lo, t);
        hi = std::max(hi, t);
        work.region.addPoint(CurvePoint{t, f, false, -1});
      }
      work.begin = lo;
      work.end = hi;
      if (lo < firstParamTime) firstParamTime = lo;
    } else {
      // The character read to look for "J" may be the first digit of the begin time: without
      // putting it back, "12.5" would be read as 2.5.
      reader.putBack(c);
      double begin = 0.0;
      const RegionFileReader::Result r = reader.real(begin);
      if (r == RegionFileReader::eEnd) break;
      if (r == RegionFileReader::eBad) denoiseBadFile(paramFileName, paramFile, &reader);
      int n = 0;
      if (reader.integer(n) != RegionFileReader::eNumber)
        denoiseBadFile(paramFileName, paramFile, &reader);
      const double end = denoiseReal(reader, paramFileName);
      const double level = denoiseReal(reader, paramFileName);
      if (begin > end) fatalMessage(getMessage("general:badtimeorder"), paramFileName.c_str());
      if (begin < firstParamTime) firstParamTime = begin;
      work.begin = begin;
      work.end = end;
      work.attenuation.push_back(regionLevel(level));
      // The upper edges wait here until the lower ones are in, so that the curve is one loop. For
      // begin 0, end 2 and rows (0.5, 100, 200) and (1.5, 100, 300) it runs (0, 150), (0.5, 100),
      // (1.5, 100), (2, 200), (1.5, 300), (0.5, 200).
      std::vector<CurvePoint> upper;
      double prevTime = 0.0;
      // Without rows the region is one point at the end time; it never acts.
      double lastLo = 0.0;
      double lastHi = 0.0;
      for (int i = 0; i < n; ++i) {
        const double t = denoiseReal(reader, paramFileName);
        const double lo = denoiseReal(reader, paramFileName);
        const double hi = denoiseReal(reader, paramFileName);
        if (lo > hi) fatalMessage("\n*** ERROR: %s\n", getMessage("filtre:badfreqorder"));
        // Rows may share a time, which gives a vertical step in the edge, but may not go back. The
        // first row has no predecessor to be compared with.
        if (i > 0 && t < prevTime) {
          fatalMessage("\n*** ERROR: %s\n", getMessage("filtre:badtimeorder"));
        }
        if (i == 0) work.region.addPoint(CurvePoint{begin, (lo + hi) * 0.5, false, -1});
        work.region.addPoint(CurvePoint{t, lo, false, -1});
        upper.push_back(CurvePoint{t, hi, false, -1});
        prevTime = t;
        lastLo = lo;
        lastHi = hi;
      }
      work.region.addPoint(CurvePoint{end, (lastLo + lastHi) * 0.5, false, -1});
      for (auto it = upper.rbegin(); it != upper.rend(); ++it) work.region.addPoint(*it);
    }
    regions.push_back(work);
    // The list holds its own copy, so the work region is emptied for reuse. Otherwise the next
    // record's points would extend this curve, and its level would land behind the old one, while
    // run_ad reads attenuation[0].
    work.region.clear();
    work.attenuation.clear();
  }
  if (regions.empty()) denoiseBadFile(paramFileName, paramFile);
  return 1;
}

int Denoise_Filter::run_ad() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  // The copy comes before the early return and the region loop, so a frame that no region touches
  // leaves as it came in.
  std::copy(in.mBD.elbegin(), in.mBD.elend(), out.mBD.elbegin());
  const double t = curTime;
  if (t < firstParamTime) return 1;
  const int bins = std::min(nBins, static_cast<int>(out.mAmp.size()));
  auto it = regions.begin();
  while (it != regions.end()) {
    // A region that has ended can act again only if time may go back; otherwise it is erased for
    // good. erase returns the next element, hence the continue without an increment.
    if (!mayGoBack && it->end < t) {
      it = regions.erase(it);
      continue;
    }
    Surface& s = *it;
    ++it;
    if (s.begin > t) continue;
    s.region.setProbe(t, 0.0, 0.0, 100.0);
    s.region.intersectLine(crossings, -1);
    // The level is given relative to normalised amplitudes; dividing it by ampNorm once brings it
    // to the frame's scale and spares a multiplication per bin.
    const float thr = (s.attenuation.empty() ? 0.0f : s.attenuation[0]) / ampNorm;
    std::size_t c = 0;
    bool inside = false;
    // Crossings below 0 Hz have no bin but still count for the parity: a curve from -50 to 200 Hz
    // has bin 0 inside.
    while (c < crossings.size() && crossings[c].freq < 0.0) {
      inside = !inside;
      ++c;
    }
    if (c >= crossings.size()) continue;
    float f = 0.0f;
    for (int j = 0; j < bins; ++j) {
      const double fd = f;
      // Both edges belong to the region, hence >= on entering and > on leaving. With crossings at
      // 100 and 200 Hz and bins 50 Hz apart, the bins at 100, 150 and 200 Hz are inside and the
      // one at 250 Hz is not. The loop can pass several crossings between two bins.
      while (c < crossings.size() &&
             ((!inside && fd >= crossings[c].freq) || (inside && fd > crossings[c].freq))) {
        inside = !inside;
        ++c;
      }
      if (c >= crossings.size()) break;
      // The comparison is strict, so a bin exactly at the threshold is kept.
      if (inside && thr > out.mAmp[j]) out.mAmp[j] = 0.0f;
      f += binWidth;
    }
  }
  return 1;
}

Module* new_filtre_denoise(FilterRequest* request, bool mayGoBack, P_handle* handle, int channel,
                           int inputIndex) {
  try {
    const char* name = request->parameter.empty() ? nullptr : request->parameter.c_str();
    return new Denoise_Filter(name, mayGoBack, handle, channel, inputIndex);
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-denois:allocerror"));
  }
}

}  // namespace trv_2_99_115
