/*
 * Parses a text file of time-frequency surfaces and, for each frame, merges the gains of the
 * surfaces open at that time into the chain's shared template. Connecting runs fct_init, which
 * fills the surface list and firstParamTime. run_ad then picks the surfaces that have begun, and
 * processSurface cuts each one at the frame time and sweeps bins and curve crossings upward
 * together. combineGain is the one place where the template is written. The sweep relies on
 * frameCrossings being in ascending frequency.
 */
#include "engine/filters/filtre-surface.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

Surf_Filtre::Surf_Filtre(const char* name, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool applies, int combineMode, bool goBack,
                         P_handle* handle, int channel, int inputIndex)
    : Module_Filtre_Mode(name, sharedTemplate, sharedPhaseFlag, applies, combineMode, goBack,
                         handle, false, false, channel, inputIndex, 517) {
  useParamFrames = false;
  mName = "surface filter module";
  extrapolate = false;
}

Surf_Filtre::~Surf_Filtre() = default;

void Surf_Filtre::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-surface:moduletype"));
  Module_Filtre_Mode::printInfo();
}

void Surf_Filtre::dump() const {
  std::fprintf(stderr, "Filtre %p de type surface :\n", static_cast<const void*>(this));
  std::fprintf(stderr, "Nombre de surface : %ld\n", static_cast<long>(surfaces.size()));
  for (const Surface& s : surfaces) {
    if (s.hasRampUnits) std::fprintf(stderr, "Ramp units : %fs %fHz\n", s.rampTime, s.rampFreq);
    s.dumpRegion("Surface: Begin %f End %f   Jordan Curves %d\n", "Attenuation %f\n");
  }
}

// The file is parsed here so that the surfaces and firstParamTime are set before run_ad reads
// them. The result of fct_init is dropped, so both ways of ending the file are accepted.
DataFrame* Surf_Filtre::connect(DataFrame* in) {
  DataFrame* result = Module_Filtre_Mode::connect(in);
  fct_init();
  return result;
}

// A non-empty word selects the bad-word message, and key then plays no part.
void Surf_Filtre::badFile(const char* key, const std::string& word) {
  const std::string text =
      word.empty() ? formatString(getMessage(key), paramName(), lineOfLastRead(paramFile))
                   : formatString(getMessage("filtre-surface:badword"), paramName(),
                                  lineOfLastRead(paramFile), word.c_str());
  throw ParameterFileError("Surf_Filtre::fct_init", text, -1);
}

namespace {

// Appends the attenuation of `db` decibels to the surface: the linear gain and its logarithm.
void surfaceAddAttenuation(Surface& s, double db) {
  const float g = regionLevel(db);
  s.attenuation.push_back(g);
  // The logarithm lets a ramp scale the attenuation evenly in decibels: half of a gain of 0.01 is
  // exp(0.5 * ln 0.01) = 0.1.
  s.logAttenuation.push_back(std::log(g));
}

}  // namespace

// Each record is built in work and stored only at the bottom of the loop, so a break drops a
// record that the end of the file cuts off at its first numbers. An end further inside a record is
// an error. The result is 0 when the end is seen between records, otherwise -1.
int Surf_Filtre::fct_init() {
  using R = RegionFileReader;
  firstParamTime = kRegionFar;
  if (paramFile == nullptr) badFile("filtre-surface:badparameterfile");
  R reader(paramFile, paramName());
  // A record that is cut short or holds a word where a number is due.
  const auto bad = [&] { badFile("filtre-surface:badparameterfile", reader.badWord()); };
  Surface work;
  int result = -1;
  auto needReal = [&](double& v) {
    if (reader.real(v) != R::eNumber) bad();
  };
  for (;;) {
    if (reader.atEof()) {
      result = 0;
      break;
    }
    const int c = reader.nextNonSpace();
    if (c == EOF) break;
    bool cut = false;  // the record was cut short by the end of the file
    if (c == 'J' || c == 'j') {
      int n = 0;
      const R::Result r = reader.integer(n);
      if (r == R::eEnd) break;
      if (r == R::eBad) bad();
      double db = 0.0;
      needReal(db);
      surfaceAddAttenuation(work, db);
      // The limits start reversed so that the first point sets both. A count of zero leaves begin
      // at kRegionFar, and run_ad then passes over the surface.
      double lo = kRegionFar;
      double hi = -kRegionFar;
      for (int i = 0; i < n; ++i) {
        double t = 0.0;
        double f = 0.0;
        needReal(t);
        needReal(f);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
        work.region.addPoint(CurvePoint{t, f, false, -1});
      }
      work.type = 1;
      work.begin = lo;
      work.end = hi;
      firstParamTime = std::min(firstParamTime, lo);
    } else if (c == 'L' || c == 'l' || c == 'R' || c == 'r') {
      const bool ramp = c == 'L' || c == 'l';
      double a = 0.0;
      double b = 0.0;
      R::Result r = reader.real(a);
      // The second value is read only after a good first one, so r keeps the first failure.
      if (r == R::eNumber) r = reader.real(b);
      if (r == R::eEnd) break;
      // A ramp value that is no number is reported where it stands.
      if (r == R::eBad) bad();
      if (ramp) {
        work.rampTime = a;
        work.rampFreq = b;
      } else {
        work.targetTime = a;
        work.targetFreq = b;
      }
      double lo = kRegionFar;
      double hi = -kRegionFar;
      for (;;) {
        int n = 0;
        double db = 0.0;
        r = reader.integer(n);
        if (r == R::eNumber) r = reader.real(db);
        if (r == R::eEnd) {
          cut = true;
          break;
        }
        // A curve needs a count of at least one point, so that curves and attenuations pair up.
        if (r == R::eBad || n < 1) bad();
        // One attenuation is added per curve, before its points, so the curve index is also the
        // index into attenuation.
        surfaceAddAttenuation(work, db);
        for (int i = 0; i < n; ++i) {
          double t = 0.0;
          double f = 0.0;
          if (reader.real(t) != R::eNumber || reader.real(f) != R::eNumber) bad();
          lo = std::min(lo, t);
          hi = std::max(hi, t);
          // The flag is true on the first point of each curve only, which separates the curves
          // held by one region.
          work.region.addPoint(CurvePoint{t, f, i == 0, -1});
        }
        const int next = reader.nextNonSpace();
        if (next != ',') {
          reader.putBack(next);
          break;
        }
      }
      // The break above left only the curve loop. This one leaves the record loop before the
      // surface is stored.
      if (cut) break;
      work.type = ramp ? 2 : 3;
      work.begin = lo;
      work.end = hi;
      firstParamTime = std::min(firstParamTime, lo);
      work.initGradientInfo();
    } else {
      // A band has no letter: the character just read belongs to its begin time.
      reader.putBack(c);
      double begin = 0.0;
      const R::Result r = reader.real(begin);
      if (r == R::eEnd) break;
      if (r == R::eBad) bad();
      int n = 0;
      double end = 0.0;
      double db = 0.0;
      if (reader.integer(n) != R::eNumber) bad();
      needReal(end);
      needReal(db);
      // A band needs at least one row: its closing point takes the last row's frequencies.
      if (n < 1) bad();
      if (begin > end) badFile("general:badtimeorder");
      firstParamTime = std::min(firstParamTime, begin);
      surfaceAddAttenuation(work, db);
      // The outline runs along the lower edge and back along the upper one. With begin 1, rows (2,
      // 100, 300) and (3, 200, 400) and end 4, the points are (1,200), (2,100), (3,200), (4,300),
      // (3,400), (2,300).
      std::vector<CurvePoint> upper;
      double prevTime = 0.0;
      double lo = 0.0;
      double hi = 0.0;
      for (int i = 0; i < n; ++i) {
        double t = 0.0;
        needReal(t);
        needReal(lo);
        needReal(hi);
        if (lo > hi) badFile("filtre:badfreqorder");
        if (i > 0 && prevTime > t) badFile("filtre:badtimeorder");
        if (i == 0) work.region.addPoint(CurvePoint{begin, (lo + hi) * 0.5, false, -1});
        work.region.addPoint(CurvePoint{t, lo, false, -1});
        upper.push_back(CurvePoint{t, hi, false, -1});
        prevTime = t;
      }
      work.region.addPoint(CurvePoint{end, (lo + hi) * 0.5, false, -1});
      for (auto it = upper.rbegin(); it != upper.rend(); ++it) work.region.addPoint(*it);
      work.type = 1;
      work.begin = begin;
      work.end = end;
    }
    surfaces.push_back(work);
    // A fresh surface is needed because points and attenuations are appended.
    work = Surface();
  }
  if (surfaces.empty()) badFile("filtre-surface:badparameterfile");
  return result;
}

void Surf_Filtre::combineGain(int k, float g) {
  float& G = templateAmp[k];
  if (combine == eCombineMul) {
    if (G >= 0.0f) {
      G = G * g;
    } else {
      // A negative entry is replaced, not multiplied. From -1, two gains of 0.5 give 0.5 and then
      // 0.25.
      G = g;
      templatePhase[k] = 0.0f;
    }
  } else if (combine == eCombineMax) {
    G = std::max(G, g);
  }
}

int Surf_Filtre::run_ad() {
  // In Direct mode no template is applied after this filter: the frame passes unchanged.
  if (combine == eCombineDirect && mOutput != mInput) copyInputToOutput();
  const double t = curTime;
  if (t < firstParamTime) return 1;
  auto it = surfaces.begin();
  while (it != surfaces.end()) {
    // Finished surfaces are erased only when time cannot run backwards, since a later frame could
    // need them again.
    if (!mayGoBack && it->end < t) {
      it = surfaces.erase(it);
      continue;
    }
    Surface& s = *it;
    ++it;
    // The list is in file order, not sorted by begin, so the search goes on past a surface that
    // has not begun.
    if (s.begin > t) continue;
    processSurface(s, t);
  }
  return 1;
}

void Surf_Filtre::processSurface(Surface& s, double t) {
  s.region.setProbe(t, 0.0, 0.0, 100.0);
  s.region.intersectLine(frameCrossings, -1);
  if (combine == eCombineDirect) return;
  s.resetInside();
  int top = -1;
  std::size_t c = 0;
  const std::size_t nc = frameCrossings.size();
  // Curves entered or left below 0 Hz are toggled first, so that bin 0 starts with the right
  // nesting.
  while (c < nc && frameCrossings[c].freq < -kRegionEps) {
    top = s.toggleInside(frameCrossings[c].curve, top);
    ++c;
  }
  const int bins = std::min(nBins, templateAmp.count);
  const bool targetRamp = s.hasTimeTarget;
  const std::vector<double>& X = t < s.targetTime ? s.gradientLeft : s.gradientRight;
  const double dt = std::fabs(t - s.targetTime);
  const int rows = static_cast<int>(s.gradientFreq.size());
  int row = 0;
  float f = 0.0f;
  for (int k = 0; k < bins; ++k, f += binWidth) {
    const double fd = f;
    while (c < nc) {
      const double y = frameCrossings[c].freq;
      // Entry is taken slightly early and exit slightly late, so a bin lying on an edge counts as
      // inside. With crossings at 100 and 200 Hz, bins at exactly 100 and 200 are both attenuated.
      const bool take = top >= 0 ? fd - y > kRegionEps : fd - y > -kRegionEps;
      if (!take) break;
      top = s.toggleInside(frameCrossings[c].curve, top);
      ++c;
    }
    if (top >= 0) {
      if (top == 0 && s.hasRampUnits) {
        const double d = s.region.distance(t, fd, s.rampTime, s.rampFreq, 0);
        combineGain(k, static_cast<float>(
                           std::exp(std::min(d, 1.0) * static_cast<double>(s.logAttenuation[0]))));
      } else if (top == 0 && targetRamp) {
        while (row < rows && s.gradientFreq[row] < fd) ++row;
        if (row > 0 && row < rows) {
          const double f0 = s.gradientFreq[row - 1];
          const double f1 = s.gradientFreq[row];
          double b = std::fabs(X[row] - s.targetTime);
          // Rows almost equal in frequency would make the division unstable, so the upper row's
          // distance is used alone.
          if (f1 - f0 > 0.1) {
            b = (std::fabs(X[row] - s.targetTime) * (fd - f0) +
                 std::fabs(X[row - 1] - s.targetTime) * (f1 - fd)) /
                (f1 - f0);
          }
          // b is the time from target to edge at this bin. With 1 s at 100 Hz and 3 s at 200 Hz, a
          // bin at 150 Hz has b = 2, and a frame 0.5 s from the target gets r = 0.75 of the
          // decibels. A zero b means full attenuation and avoids dividing by zero.
          const double r = b <= 0.0 ? 1.0 : std::max((b - dt) / b, 0.0);
          const float rf = std::clamp(static_cast<float>(r), 0.0f, 1.0f);
          combineGain(k, std::exp(rf * s.logAttenuation[0]));
        }
      } else if (top < static_cast<int>(s.attenuation.size())) {
        combineGain(k, s.attenuation[top]);
      }
    }
    // Outside every curve with no crossing left, no higher bin can be affected.
    if (c >= nc && top < 0) break;
  }
}

Module* new_filtre_surface(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex) {
  // Only an allocation failure is handled here; other exceptions pass to the caller.
  try {
    const char* name = request->parameter.empty() ? nullptr : request->parameter.c_str();
    return new Surf_Filtre(name, sharedTemplate, sharedPhaseFlag, apply, combine, mayGoBack, handle,
                           channel, inputIndex);
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-surface:allocerror"));
  }
}

}  // namespace trv_2_99_115
