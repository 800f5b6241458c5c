/*
 * The reduced complex spectrum becomes weighted magnitudes, then band values raised to a power,
 * and from these a total loudness and a sharpness. The bin count and maximum frequency of the
 * reduced transform fix both the ear weights and the mel filters, so it must be set up before
 * them. Loudness and sharpness first request the specific-loudness variation and look up its
 * column in setup. Sharpness also divides by the loudness already computed, so it runs after it.
 */
#include "descriptor/algorithms/perceptual.h"

#include <cmath>

#include "descriptor/framework/modeling_space.h"

namespace oscordescriptor {

namespace {

constexpr int kMiddleEarPoints = 23;
// Entry i pairs with attenuation i of the next table, and the frequencies must ascend because the
// segment search only moves forward.
constexpr double middleEarFrequenciesHz[kMiddleEarPoints] = {
    0.0001, 20,   30,   50,   70,   100,  200,  300,   500,   700,   1000, 1250,
    1650,   2000, 2500, 2900, 3650, 5000, 8000, 10000, 11025, 24000, 30000};
constexpr double middleEarAttenuationDb[kMiddleEarPoints] = {
    99,  39,  26,   18, 15, 12.5, 8,    6,  3.5, 2.75, 2.5, 2.75,
    3.5, 8.5, 10.5, 8,  6,  5.5,  11.5, 10, 13,  40,   120};

// The specific-loudness exponent, a single-precision constant.
const double kLoudnessExponent = static_cast<double>(0.46f);

// The static_cast makes no check at run time, so T must be the real type of the descriptor found.
template <class T>
T& descriptorOf(ModelingSpace* space) {
  return static_cast<T&>(*space->find<T>().descriptor);
}

}  // namespace

MiddleEarSpectrumAlt::MiddleEarSpectrumAlt(ModelingSpace* space)
    : AbstractDescriptor(space, typeid(MiddleEarSpectrumAlt),
                         resolveDimension(-1, -1, typeid(MiddleEarSpectrumAlt)), 1,
                         {typeid(ReducedFourierTransform)}, 0),
      AbstractSpectrum(0) {}

void MiddleEarSpectrumAlt::setup(lf_FFTPlan*) {
  const ReducedFourierTransform& reduced = descriptorOf<ReducedFourierTransform>(space);
  space->find<ForwardFourierTransform>();
  buildMiddleEarWeights(weights, reduced.reducedBinCount, reduced.maxFrequency,
                        space->parameters.windowValue);
  setDimension(reduced.reducedBinCount);
}

// MiddleEarFilteringAlgorithm::compute
void MiddleEarSpectrumAlt::run() {
  const FrameRef in = space->find<ReducedFourierTransform>().latest();
  const FrameRef out = space->nextOutput(typeid(MiddleEarSpectrumAlt));
  for (int k = 0; k < out.rows; ++k) {
    const double re = in.data[2 * k];
    const double im = in.data[2 * k + 1];
    // The weight already includes the window scale, so no further scaling follows.
    out.data[k] = std::sqrt(re * re + im * im) * weights[static_cast<std::size_t>(k)];
  }
}

void buildMiddleEarWeights(std::vector<double>& w, int binCount, double maxFrequency, double g) {
  const int k = binCount < 0 ? 0 : binCount;
  w.resize(static_cast<std::size_t>(k));
  // Linear interpolation of the gain table (the negated attenuations) at ascending frequencies,
  // the segment search continuing from the previous point.
  int j = 1;
  for (int i = 0; i < k; ++i) {
    // The points run from 0 Hz to just below the maximum. With 100 bins up to 10000 Hz, bin 4 lies
    // at 400 Hz, midway between -6 dB at 300 Hz and -3.5 dB at 500 Hz: -4.75 dB, a factor of about
    // 0.579 before g.
    const double x = (static_cast<double>(i) / k) * maxFrequency;
    double gain;
    if (x <= middleEarFrequenciesHz[0]) {
      gain = -middleEarAttenuationDb[0];
    } else if (x > middleEarFrequenciesHz[kMiddleEarPoints - 1]) {
      gain = -middleEarAttenuationDb[kMiddleEarPoints - 1];
    } else {
      while (middleEarFrequenciesHz[j] < x) ++j;
      // Here x is at most the last table frequency, so the search has stopped inside the table,
      // and j starts at 1, so j - 1 is valid.
      const double x0 = middleEarFrequenciesHz[j - 1];
      const double x1 = middleEarFrequenciesHz[j];
      const double y0 = -middleEarAttenuationDb[j - 1];
      const double y1 = -middleEarAttenuationDb[j];
      gain = (x1 - x0) > 2.220446049250313e-16 ? ((x1 - x) * y0 + (x - x0) * y1) / (x1 - x0) : y0;
    }
    w[static_cast<std::size_t>(i)] = gain;
  }
  for (double& v : w) v = std::pow(10.0, v / 20.0);
  // The 0 Hz bin is silenced only after the conversion from decibels; a zero set earlier would
  // have become a factor of 1.
  if (k > 0) w[0] = 0.0;
  for (double& v : w) v *= g;
}

MelFilterBank::MelFilterBank(int bands, int fftSize, double sampleRate)
    : binWidth(sampleRate / static_cast<double>(fftSize)) {
  buildMelFilters(bands, fftSize, sampleRate, primaryBand, primaryWeight, secondaryBand,
                  secondaryWeight);
}

// Spreads each bin over two neighbouring triangular bands that overlap by half. Band z peaks at p
// = (z + 1) / 2 with weight 2, and between the edge bands a bin's two weights add up to 2. For p =
// 3.7, b is 3 and r is 0.7: band 6 gets 1.2 and band 7 gets 0.8. For p = 3.1, band 6 gets 0.4 and
// band 5 gets 1.6.
void buildMelFilters(int bands, int fftSize, double sampleRate, std::vector<int>& primaryBand,
                     std::vector<double>& primaryWeight, std::vector<int>& secondaryBand,
                     std::vector<double>& secondaryWeight) {
  // The 0 Hz and half-rate bins have no entry: 1024 points give 511 entries, and sizes too small
  // for one give none.
  const int entries = fftSize / 2 - 1 < 0 ? 0 : fftSize / 2 - 1;
  const auto size = static_cast<std::size_t>(entries);
  primaryBand.assign(size, 0);
  primaryWeight.assign(size, 0.0);
  secondaryBand.assign(size, 0);
  secondaryWeight.assign(size, 0.0);
  const double binWidth = sampleRate / static_cast<double>(fftSize);
  // The mel range up to half the rate is divided into (bands + 1) / 2 steps, since bands start
  // every half step.
  const double step = (2.0 * std::log(sampleRate / 1400.0 + 1.0)) / (bands + 1);
  for (int k = 0; k < entries; ++k) {
    const double f = (k + 1) * binWidth;
    const double p = std::log(f / 700.0 + 1.0) / step;
    const int b = static_cast<int>(std::lrint(std::floor(p)));
    const double r = p - b;
    primaryBand[k] = 2 * b;
    // Past the last band the index is still stored but the weight stays 0, so a user must test the
    // weight before using the index. With 24 bands, p = 12.2 stores primary band 24 with weight 0
    // and secondary band 23 with 1.2.
    if (2 * b < bands) primaryWeight[k] = 2.0 - 4.0 * std::fabs(0.5 - r);
    if (r < 0.5) {
      // In the lower half of the first step there is no band below, so the secondary weight stays
      // 0.
      if (b >= 1) {
        secondaryBand[k] = 2 * b - 1;
        secondaryWeight[k] = 2.0 - 4.0 * std::fabs(0.5 - (r + 0.5));
      }
    } else {
      secondaryBand[k] = 2 * b + 1;
      if (2 * b + 1 < bands) secondaryWeight[k] = 2.0 - 4.0 * std::fabs(0.5 - (r - 0.5));
    }
  }
}

void PerceptualBandMap::setUpMelBands(int bands, int binCount, double maxFrequency,
                                      int* variationSlots) {
  melFilters.reset();
  variations = variationSlots;
  // Doubling both arguments gives a bin width of maxFrequency / binCount, the same spacing as the
  // ear weights: 200 bins up to 10000 Hz are 50 Hz apart, with 199 entries for all bins but 0.
  melFilters = std::make_unique<MelFilterBank>(bands, 2 * binCount, 2.0 * maxFrequency);
}

PerceptualModel::PerceptualModel(ModelingSpace* space, int bands)
    : AbstractDescriptor(space, typeid(PerceptualModel),
                         resolveDimension(bands, -1, typeid(PerceptualModel)), 3,
                         {typeid(MiddleEarSpectrumAlt)}, 0) {
  fillVariations(variationSlots, 3, -1);
}

void PerceptualModel::setup(lf_FFTPlan*) {
  variations = assignVariationIndices(variationSlots, 3);
  const ReducedFourierTransform& reduced = descriptorOf<ReducedFourierTransform>(space);
  bandMap.setUpMelBands(dimension, reduced.reducedBinCount, reduced.maxFrequency, variationSlots);
}

// PerceptualMappingAlgorithm::compute
void PerceptualModel::run() {
  const FrameRef out = space->nextOutput(typeid(PerceptualModel));
  // Without a request for the specific loudness, the output frame has been fetched but is left
  // unfilled.
  if (variationSlots[2] < 0) return;
  const FrameRef in = space->find<MiddleEarSpectrumAlt>().latest();
  double* band = out.column(variationSlots[2]);
  const int bands = out.rows;
  for (int z = 0; z < bands; ++z) band[z] = 0.0;
  const MelFilterBank& mel = *bandMap.melFilters;
  // Entry k reads bin k + 1; a bank larger than the frame is cut to the frame.
  int entries = static_cast<int>(mel.secondaryBand.size());
  if (entries > in.rows - 1) entries = in.rows - 1 < 0 ? 0 : in.rows - 1;
  for (int k = 0; k < entries; ++k) {
    const double x = in.data[k + 1];
    // The weight test also guards the index, which may lie past the last band when the weight is
    // 0.
    if (mel.primaryWeight[k] != 0.0) band[mel.primaryBand[k]] += x * mel.primaryWeight[k];
    if (mel.secondaryWeight[k] != 0.0) band[mel.secondaryBand[k]] += x * mel.secondaryWeight[k];
  }
  // The power comes after the whole sum, so it acts on a band's total and not on single bins; an
  // empty band stays 0.
  for (int z = 0; z < bands; ++z) band[z] = std::pow(band[z], kLoudnessExponent);
}

LoudnessAlt::LoudnessAlt(ModelingSpace* space, int isOutput_)
    : AbstractDescriptor(space, typeid(LoudnessAlt), resolveDimension(1, 1, typeid(LoudnessAlt)), 1,
                         {typeid(PerceptualModel)}, isOutput_) {}

void LoudnessAlt::requestInputs() {
  // Any value of 0 or more marks the variation as wanted. This has to happen before
  // PerceptualModel's setup passes the slots to assignVariationIndices.
  descriptorOf<PerceptualModel>(space).variationSlots[2] = 0;
}

void LoudnessAlt::setup(lf_FFTPlan*) {
  // The column is read back here instead of assuming the 0 of the request, so PerceptualModel must
  // be set up first.
  specificLoudnessColumn = descriptorOf<PerceptualModel>(space).variationSlots[2];
}

// LoudnessAlgorithm::compute
void LoudnessAlt::run() {
  const FrameRef in = space->find<PerceptualModel>().latest();
  const FrameRef out = space->nextOutput(typeid(LoudnessAlt));
  out.data[0] = loudnessOf(in.column(specificLoudnessColumn), in.rows);
}

SharpnessAlt::SharpnessAlt(ModelingSpace* space)
    : AbstractDescriptor(space, typeid(SharpnessAlt), resolveDimension(1, 1, typeid(SharpnessAlt)),
                         1, {typeid(LoudnessAlt), typeid(PerceptualModel)}, 1) {}

void SharpnessAlt::requestInputs() {
  descriptorOf<PerceptualModel>(space).variationSlots[2] = 0;
}

void SharpnessAlt::setup(lf_FFTPlan*) {
  specificLoudnessColumn = descriptorOf<PerceptualModel>(space).variationSlots[2];
}

// SharpnessAlgorithm::compute
void SharpnessAlt::run() {
  const double loudness = space->find<LoudnessAlt>().latest().data[0];
  const FrameRef in = space->find<PerceptualModel>().latest();
  const FrameRef out = space->nextOutput(typeid(SharpnessAlt));
  out.data[0] = sharpnessOf(in.column(specificLoudnessColumn), in.rows, loudness);
}

double loudnessOf(const double* specificLoudness, int bands) {
  double sum = 0.0;
  for (int z = 0; z < bands; ++z) sum += specificLoudness[z];
  return sum;
}

double sharpnessOf(const double* specificLoudness, int bands, double loudness) {
  // A loudness of 0 is replaced by 1, so a silent frame gives a sharpness of 0 instead of 0 / 0.
  const double l = loudness == 0.0 ? 1.0 : loudness;
  if (bands <= 0) return 0.0 / l;
  double sum = 0.0;
  for (int z = 1; z <= bands; ++z) {
    // Bands count from 1 here, and those above 14 get an exponential weight, about 4 at z = 24.
    // Two bands of 1.0 with loudness 2 give (1 + 2) * 0.11 / 2 = 0.165.
    const double g = z <= 14 ? 1.0 : std::exp(z * 0.171) * 0.066;
    sum = (g * z) * specificLoudness[z - 1] + sum;
  }
  return (sum * 0.11) / l;
}

}  // namespace oscordescriptor
