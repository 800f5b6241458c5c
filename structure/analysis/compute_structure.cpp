/*
 * Turns a sound into a similarity matrix: the signal is resampled to 11025 Hz, feature models are
 * computed on a time grid, and their distances are converted to bytes. Cost estimates made
 * beforehand only decide how much of the progress range each stage gets. They do not alter the
 * result, though the reading estimate also refuses a sample rate of zero or less before anything
 * divides by it.
 */
#include "structure/analysis/compute_structure.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "common/finite_samples.h"
#include "common/read_resampled.h"
#include "structure/analysis/feature_models.h"
#include "structure/analysis/similarity.h"

namespace oscorstructure {

namespace {

constexpr double kAnalysisRate = 11025.0;
constexpr double kEpsilon = 2.220446049250313e-16;
}  // namespace

double estimateReadingCost(int rate) {
  if (rate <= 0) throw std::runtime_error("invalid sample rate of the input sound");
  const double rateD = static_cast<double>(rate);
  if (rateD == kAnalysisRate) return 10.0;
  // Rational approximation P / Q of the resampling ratio by continued fractions.
  const double r = kAnalysisRate / rateD;
  double c11 = 1.0, c12 = 0.0, c21 = 0.0, c22 = 1.0;
  double y = r;
  for (int guard = 0; guard < 64; ++guard) {
    // Rounding to nearest may overshoot y, which makes later terms negative; the sign is removed
    // after the loop. For 44100 Hz the ratio 0.25 gives terms 0 and 4, so P / Q = 1 / 4 and the
    // cost is 0.8 * 81 + 40 = 104.8.
    const double d = std::round(y);
    const double n11 = c11 * d + c12;
    const double n21 = c21 * d + c22;
    c12 = c11;
    c22 = c21;
    c11 = n11;
    c21 = n21;
    // Must come before the reciprocal, which would divide by zero once y is a whole number, as in
    // the second turn of that example.
    if (r == 0.0 || std::fabs(c11 / c21 - r) < std::max(1e-12, std::fabs(r) * kEpsilon)) break;
    y = 1.0 / (y - d);
  }
  const double sign = c21 < 0.0 ? -1.0 : 1.0;
  const double p = std::trunc(c11 / sign);
  const double q = std::trunc(std::fabs(c21));
  const double m = std::max(p, q);
  return 0.8 * (20.0 * m + 1.0) + 10.0 * rateD / kAnalysisRate;
}

double estimateFeatureCost(features_type features, modeling_type modeling, double window,
                           double step) {
  double b = 117.0, d = 37.0, a = 1.0, squares = 457.0;
  if (features == timbre) {
    b = 96.0, d = 25.0, a = 2.0, squares = 313.0;
  } else if (features == harmo) {
    b = 31.0, d = 12.0, a = 1.0, squares = 144.0;
  }
  // Set after the features branch because m is derived from its d or squares. Timbre with meanvar,
  // window 4 and step 0.5 gives 96 + 2.15 + 5.5 = 103.65.
  double k = 0.023, c = 0.12, m = d;
  if (modeling == meanvar) {
    k = 0.043, c = 0.11, m = 2.0 * d;
  } else if (modeling == fft) {
    k = 0.53, c = 0.11, m = 4.0 * d;
  } else if (modeling == mph) {
    k = 0.32, c = 0.16, m = squares;
  }
  return b + d * a * k * (0.5 / step) * (0.25 * window) + c * (0.5 / step) * m;
}

std::vector<double> gridTimes(double duration, double step) {
  std::vector<double> times;
  if (duration > 2.0 * step) {
    const double end = duration - step;
    // The tiny factor keeps a quotient that rounding left just under a whole number from losing
    // the last point. Duration 10 and step 0.5 give 18 + 1 = 19 times, from 0.5 to 9.5.
    const int n = static_cast<int>(std::trunc((end - step) / step *
                                              (1.0 + kEpsilon * std::max(std::fabs(end), step)))) +
                  1;
    const double last = step + step * (n - 1);
    times.resize(static_cast<std::size_t>(n));
    double t = step;
    for (int k = 0; k < n; ++k) {
      times[static_cast<std::size_t>(k)] = t;
      // Divides the remaining distance by the remaining steps, so rounding errors do not build up.
      // The condition avoids a zero divisor at the last point.
      if (k < n - 1) t = t + (last - t) / (n - 1 - k);
    }
  } else if (duration > step) {
    times.push_back(step);
  }
  return times;
}

void computeStructure(oscorcommon::AbstractReader& reader, features_type features,
                      modeling_type modeling, double window, double step,
                      KelvoMatrix<std::uint8_t>& similarity, KelvoVector<double>& times,
                      oscorcommon::ProgressCallback& progress) {
  const int rate = reader.sampleRate();
  const int frames = reader.frames();
  const double cr = estimateReadingCost(rate);
  const double cf = estimateFeatureCost(features, modeling, window, step);
  const double groups = features == harmo ? 1.0 : features == timbre ? 2.0 : 3.0;
  const double cs = (frames / (rate * 60.0)) * 1.5 * (0.5 / step) * groups;
  // Dividing by 0.99 makes the three spans add up to 0.99, leaving the last hundredth for the
  // conversion at the end.
  const double total = (cr + cf + cs) / 0.99;

  oscorcommon::ProgressSegment segment;
  segment.target = &progress;
  MatrixList models;
  {
    // The signal is released at the end of this block, before the distances are built; the models
    // outlive it.
    KelvoVector<double> signal;
    segment.offset = 0.0;
    segment.span = cr / total;
    segment.scale = 1.0;
    // The reader refuses an input sample beyond 1e12 with its place; the resampled signal may
    // ring a little above the input's peak (1.00069e12 for a tone at 1e12), which is no fault
    // of the sound.
    oscorcommon::readResampled(reader, kAnalysisRate, false, false, &signal, &segment);
    // Uses the input's own frame count and rate, not the resampled length.
    std::vector<double> grid = gridTimes(static_cast<double>(frames) / rate, step);
    segment.offset = cr / total;
    segment.span = cf / total;
    segment.scale = 1.0;
    computeFeatureModels(signal, kAnalysisRate, grid, features, modeling, window, times, models,
                         segment);
  }
  KelvoMatrix<double> distances;
  distances.resize(0, 0);
  segment.offset = 0.99 - cs / total;
  segment.span = cs / total;
  segment.scale = 1.0;
  computeSimilarity(models, distances, segment);
  models.clear();
  convertToSimilarity(distances, similarity, times.size());
}

}  // namespace oscorstructure
