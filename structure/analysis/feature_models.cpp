/*
 * Turns a signal into one model matrix per feature group. The features of each frame are computed
 * and standardised, the grid times are snapped to frames, and the windows around those frames are
 * modelled, standardised again and cut to their principal components. All groups share one frame
 * grid, so a single list of centres and times serves them all. The progress range is divided
 * beforehand by estimated costs, and the progress object is rewritten before each stage.
 */
#include "structure/analysis/feature_models.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "structure/analysis/principal_components.h"
#include "structure/features/harmonic_features.h"
#include "structure/features/timbre_features.h"
#include "structure/modelling/mean_variance.h"
#include "structure/modelling/modulation_spectrum.h"
#include "structure/modelling/rank_transitions.h"

namespace oscorstructure {

namespace {

// In-place transposition.
void transpose(KelvoMatrix<double>& m) {
  KelvoMatrix<double> t;
  t.resize(m.ncols(), m.nrows());
  for (int j = 0; j < m.ncols(); ++j) {
    for (int i = 0; i < m.nrows(); ++i) t(j, i) = m(i, j);
  }
  m = t;
}

// Relative costs of one feature selection: f for the extraction, d the feature columns (13 + 12 =
// 25 for timbre), a0 a factor on the modelling, mph the reduction weight under mph modelling.
struct FeatureCosts {
  double f;
  double d;
  double a0;
  double mph;
};

FeatureCosts featureCosts(features_type features) {
  switch (features) {
    case timbre:
      return {96.0, 25.0, 2.0, 313.0};
    case harmo:
      return {31.0, 12.0, 1.0, 144.0};
    default:
      return {117.0, 37.0, 1.0, 457.0};
  }
}

}  // namespace

void standardizeColumns(MatrixList& matrices) {
  for (auto& m : matrices) {
    const int n = m.nrows();
    if (n == 0) continue;
    for (int j = 0; j < m.ncols(); ++j) {
      double* x = m.data() + static_cast<long long>(j) * m.ld();
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum += x[i];
      const double mean = (0.0 + sum) / n;
      double s1 = 0.0;
      double s2 = 0.0;
      for (int i = 0; i < n; ++i) {
        x[i] -= mean;
        s1 += x[i];
        s2 += x[i] * x[i];
      }
      // After centring, s1 is only a rounding remainder, which s1 * s1 / n takes out of the
      // variance. A single row divides by 1 instead of 0.
      double var = (s2 - s1 * s1 / n) / static_cast<double>(std::max(n - 1, 1));
      // The negated test also catches NaN: one NaN in a column makes its mean and so the whole
      // column NaN, and the division is then skipped.
      if (!(var > 0.0)) var = 0.0;
      const double sd = std::sqrt(var);
      if (sd != 0.0) {
        for (int i = 0; i < n; ++i) x[i] /= sd;
      }
    }
  }
}

// Expects ascending times. With 37.5 frames per second and t0 = 0.04, the time 0.5 gives 17.25 and
// so frame 17, and 1.0 gives frame 36. There can be fewer centres than grid times.
KelvoVector<int> windowCentres(const std::vector<double>& gridTimes, double frameRate, double t0,
                               int rows) {
  std::vector<int> centres;
  centres.reserve(gridTimes.size());
  long prev = -1;
  for (double t : gridTimes) {
    long f = std::lrint(std::round((t - t0) * frameRate));
    if (f < 0) f = 0;
    if (f <= prev) continue;
    if (f < rows - 1) {
      centres.push_back(static_cast<int>(f));
      prev = f;
    } else {
      if (f == rows - 1) centres.push_back(static_cast<int>(f));
      break;
    }
  }
  KelvoVector<int> out;
  out.resize(static_cast<int>(centres.size()), 0);
  std::copy(centres.begin(), centres.end(), out.data());
  return out;
}

double featureFrameRate(features_type features) {
  // The hops 147 and 294 must match those in computeFeatureModels, or the check of the mph window
  // would count other frames than the modelling does.
  return 11025.0 / (features == timbre ? 147 : 294);
}

double shortestTransitionWindow(features_type features) {
  // Three frames (the smallest odd count above one) from round(window * rate) = 3 on.
  return std::ceil(2.5 / featureFrameRate(features) * 1000.0) / 1000.0;
}

int modellingWindowLength(double window, double frameRate) {
  const int m = static_cast<int>(std::round(window * frameRate));
  const int w = (m % 2 != 0) ? m : m - 1;
  return std::max(w, 1);
}

void computeFeatureModels(const KelvoVector<double>& signal, double rate,
                          const std::vector<double>& gridTimes, features_type features,
                          modeling_type modeling, double window, KelvoVector<double>& times,
                          MatrixList& models, oscorcommon::ProgressSegment& progress) {
  MatrixList list;
  if (features != timbre && features != harmo && features != mixed) {
    throw std::logic_error("unexpected feature type");
  }
  list.resize(features == timbre ? 2 : features == harmo ? 1 : 3);

  // Cost weights of features, modelling and reduction; with no grid time there is no modelling.
  const FeatureCosts fc = featureCosts(features);
  double k = 0.023;
  double c = 0.12;
  double wm = fc.d;
  switch (modeling) {
    case meanvar:
      k = 0.043, c = 0.11, wm = 2.0 * fc.d;
      break;
    case fft:
      k = 0.53, c = 0.11, wm = 4.0 * fc.d;
      break;
    case mph:
      k = 0.32, c = 0.16, wm = fc.mph;
      break;
    default:
      break;
  }
  double mod = 0.0;
  double red = 0.0;
  if (!gridTimes.empty()) {
    // The first grid time equals the step, so perStep is 1 at a step of 0.5 s and 2 at 0.25 s,
    // where about twice as many windows are modelled.
    const double perStep = 0.5 / gridTimes.front();
    mod = perStep * fc.a0 * k * fc.d * (0.25 * window);
    red = perStep * c * wm;
  }
  const double entryOffset = progress.offset;
  const double entrySpan = progress.span;
  const double fs = progress.span * fc.f / (fc.f + mod + red);

  // With mixed, the timbre features use the harmonic length and hop, so that both kinds have the
  // same frame spacing and can share one set of centres.
  const int length = features == timbre ? 441 : 882;
  const int hop = features == timbre ? 147 : 294;
  FrameGrid grid;
  if (features != harmo) {
    grid = makeFrameGrid(signal.size(), (length - 1) / 2, hop);
    list[0].resize(grid.count, 13);
    list[1].resize(grid.count, 12);
    progress.offset = entryOffset;
    progress.span = features == timbre ? fs : 0.74 * fs;
    progress.scale = 1.0;
    computeTimbreFeatures(signal, rate, length, grid, list[0], &list[1], progress);
  }
  if (features != timbre) {
    progress.offset = features == harmo ? entryOffset : entryOffset + 0.74 * fs;
    progress.span = features == harmo ? fs : 0.26 * fs;
    progress.scale = 1.0;
    KelvoMatrix<double>& pitch = list[features == harmo ? 0 : 2];
    computeHarmonicFeatures(signal, rate, 882, 294, 77.0, 1500.0, 0.001, pitch, grid, nullptr,
                            progress);
    // From here on the rows are frames, as in the timbre matrices; the standardisation and the row
    // count passed to windowCentres depend on it.
    transpose(pitch);
  }
  standardizeColumns(list);
  // The modelling and reduction share the rest of the stage's range.
  const double restOffset = entryOffset + fs;
  const double restSpan = entrySpan - fs;
  progress.offset = restOffset;
  progress.span = restSpan;
  progress.scale = 1.0;

  const double frameRate = rate / hop;
  // Sample positions count from 1 here and in the times below: with first = 440 at 11025 Hz, frame
  // 0 lies at 441 / 11025 = 0.04 s and, with a step of 294, frame 36 at 1 s.
  const double t0 = (grid.first + 1) / rate;
  const KelvoVector<int> centres =
      windowCentres(gridTimes, frameRate, t0, list.empty() ? 0 : list[0].nrows());
  const int steps = centres.size();
  times.resize(steps, 0.0);
  for (int s = 0; s < steps; ++s) {
    times.data()[s] =
        (grid.first + 1 + static_cast<double>(grid.step) * centres.data()[s]) * (1.0 / rate);
  }
  models.resize(list.size());
  const int w = modellingWindowLength(window, frameRate);

  // Without grid times mod and red are both 0; the modelling then takes the whole rest instead of
  // a share of 0 / 0.
  const double ms = (mod + red) > 0.0 ? restSpan * mod / (mod + red) : restSpan;
  double columns = 0.0;
  for (const auto& m : list) columns += m.ncols();
  double offset = restOffset;
  for (std::size_t g = 0; g < list.size(); ++g) {
    progress.offset = offset;
    progress.scale = 1.0;
    progress.span = list[g].ncols() * ms / columns;
    switch (modeling) {
      case mean:
        modelMeanVariance(list[g], w, centres, 0, models[g], progress);
        break;
      case meanvar:
        modelMeanVariance(list[g], w, centres, 1, models[g], progress);
        break;
      case fft:
        modelModulationSpectrum(list[g], frameRate, w, centres, models[g], progress);
        break;
      case mph:
        modelRankTransitions(list[g], w, centres, models[g], progress);
        break;
      default:
        throw std::logic_error("invalid modeling specification");
    }
    offset += list[g].ncols() * ms / columns;
    list[g] = KelvoMatrix<double>();  // the features of a group are no longer needed
  }
  double modelColumns = 0.0;
  for (const auto& m : models) modelColumns += m.ncols();
  progress.span = restSpan - ms;
  progress.offset = restOffset + ms;
  progress.scale = progress.span / modelColumns;
  standardizeColumns(models);
  // Three windows or fewer stay unreduced. This also keeps reducePrincipalComponents from an empty
  // matrix and from its division by r - 1 with a single row.
  if (steps <= 3) {
    oscorcommon::reportProgress(progress, modelColumns);
    return;
  }
  double reduced = 0.0;
  for (auto& m : models) {
    reducePrincipalComponents(m);
    reduced += m.ncols();
    oscorcommon::reportProgress(progress, reduced);
  }
}

}  // namespace oscorstructure
