/*
 * Narrows the latest magnitude spectrum to the analysed range and reduces it to centroid, spread,
 * decrease and rolloff. Work comes in three stages: requestInputs marks the variations needed from
 * the inputs, setup fixes sizes, tables and slot pointers, and run handles one frame. A slot of -1
 * means not requested and 0 is the request mark; after assignVariationIndices the slot serves as a
 * column number. A consumer therefore has to place its marks before the input numbers its own
 * slots. The limited spectrum feeds all four shapes, and spread also reads the latest centroid,
 * which must be computed first.
 */
#include "descriptor/algorithms/spectral_shape.h"

#include <cmath>

#include "descriptor/api/lld_exception.h"
#include "descriptor/framework/modeling_space.h"

namespace oscordescriptor {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;

template <class T>
T& descriptorOf(ModelingSpace* space) {
  // The static_cast checks nothing at run time, so the descriptor stored under T's type must
  // really be a T and must already be in the space.
  return static_cast<T&>(*space->find<T>().descriptor);
}

// Limited-spectrum slot of each weighting: amplitude, power, level.
constexpr int kWeightSlot[3] = {0, 2, 3};
// Limited-spectrum slot of each frequency scale: Hz, octaves.
constexpr int kScaleSlot[2] = {1, 4};

// Records which weightings and scales the requested own slots need and requests them in the
// limited spectrum.
void connectMoments(MomentFlags& flags, int* ownSlots, int* spectrumSlots) {
  flags.ownSlots = ownSlots;
  flags.needHz = flags.needOctaves = flags.needAmplitude = flags.needPower = flags.needLevel = 0;
  // Splits v into scale and weighting: v = 4 is at least 3, so it needs octaves, and 4 % 3 = 1
  // selects power.
  for (int v = 0; v < 6; ++v) {
    if (ownSlots[v] < 0) continue;
    (v < 3 ? flags.needHz : flags.needOctaves) = 1;
    const int w = v % 3;
    (w == 0 ? flags.needAmplitude : (w == 1 ? flags.needPower : flags.needLevel)) = 1;
  }
  // Marks are only set here, never cleared, so the requests of centroid and spread add up in the
  // shared spectrum.
  if (flags.needHz) spectrumSlots[1] = 0;
  if (flags.needOctaves) spectrumSlots[4] = 0;
  if (flags.needAmplitude) spectrumSlots[0] = 0;
  if (flags.needPower) spectrumSlots[2] = 0;
  if (flags.needLevel) spectrumSlots[3] = 0;
}

// True when weighting w is used on either scale; w is 0 amplitude, 1 power, 2 level.
bool needsWeighting(const MomentFlags& flags, int w) {
  return w == 0 ? flags.needAmplitude != 0 : (w == 1 ? flags.needPower != 0 : flags.needLevel != 0);
}

}  // namespace

// All five slots start unrequested; the shape descriptors switch on what they need.
LimitedMultiSpectrum::LimitedMultiSpectrum(ModelingSpace* space, double maxFrequency_)
    : AbstractDescriptor(space, typeid(LimitedMultiSpectrum),
                         resolveDimension(-1, -1, typeid(LimitedMultiSpectrum)), 5,
                         {typeid(MagnitudeSpectrumAlt)}, 0),
      AbstractSpectrum(1),
      maxFrequency(maxFrequency_) {
  fillVariations(variationSlots, 5, -1);
}

// SpectrumConversionAlgorithm::connect
void LimitedMultiSpectrum::requestInputs() {
  // Numbers the slots from the marks made so far, so the consumers' requestInputs must have run by
  // now.
  variations = assignVariationIndices(variationSlots, 5);
  MagnitudeSpectrumAlt& magnitude = descriptorOf<MagnitudeSpectrumAlt>(space);
  record.slots = variationSlots;
  // Power and level are derived from the amplitudes, so any one of the three requires the
  // magnitude column.
  if (variationSlots[0] >= 0 || variationSlots[2] >= 0 || variationSlots[3] >= 0) {
    record.needAmplitudes = 1;
    magnitude.variationSlots[0] = 0;
  }
  if (variationSlots[1] >= 0) magnitude.variationSlots[1] = 0;
  // Octaves need only the fixed frequency axis, not a frequency column in each frame.
  if (variationSlots[4] >= 0) magnitude.record.axisRequested = 1;
}

void LimitedMultiSpectrum::setup(lf_FFTPlan*) {
  // The bin count follows from the FFT dimension, so the transform must have its dimension before
  // this runs.
  const int n = space->find<ForwardFourierTransform>().descriptor->dimension;
  const int k = limitedBinCount(space->parameters.samplingRate, maxFrequency, n, firstBin);
  MagnitudeSpectrumAlt& magnitude = descriptorOf<MagnitudeSpectrumAlt>(space);
  // SpectrumConversionAlgorithm::initOctaveAxis
  record.sourceSlots = magnitude.variationSlots;
  record.binCount = k;
  record.octaveAxis.clear();
  // The octave axis is the same for every frame, so it is computed once here and copied by run. It
  // reads the magnitude spectrum's frequencies, which must be filled beforehand.
  if (variationSlots[4] >= 0) {
    record.octaveAxis.assign(static_cast<std::size_t>(k > 0 ? k : 0), 0.0);
    for (int i = 0; i < k; ++i) {
      const double f =
          magnitude.record.frequencies[static_cast<std::size_t>(i + record.firstSourceBin)];
      // 2000 Hz gives 1, 500 Hz gives -1; a frequency of 0 gets 0 because its logarithm is not
      // finite.
      record.octaveAxis[i] = f > 0.0 ? std::log2(f / 1000.0) : 0.0;
    }
  }
  setDimension(k);
}

// SpectrumConversionAlgorithm::compute
void LimitedMultiSpectrum::run() {
  DescriptorData& source = space->find<MagnitudeSpectrumAlt>();
  const FrameRef in = source.latest();
  const FrameRef out = space->nextOutput(typeid(LimitedMultiSpectrum));
  // The loops run over the output's rows; the source is read from firstSourceBin on, which leaves
  // out bin 0.
  const int k = out.rows;
  const int first = record.firstSourceBin;
  const int* slots = variationSlots;
  if (record.needAmplitudes) {
    const double* m = in.column(0) + first;
    double sum = 0.0;
    for (int i = 0; i < k; ++i) sum += m[i];
    if (sum != 0.0) {
      // The floor is relative to this frame's amplitude sum, so levels do not depend on the
      // overall gain. A bin holding the whole sum gets 20 * log10(2147483647), about 186.6 dB; one
      // below the floor gets 0, so no level is negative.
      const double floor = sum * dbFloorFactor;
      const double r = 1.0 / floor;
      for (int i = 0; i < k; ++i) {
        if (slots[0] >= 0) out.column(0)[i] = m[i];
        if (slots[2] >= 0) out.column(slots[2])[i] = m[i] * m[i];
        if (slots[3] >= 0)
          out.column(slots[3])[i] = m[i] >= floor ? 20.0 * std::log10(m[i] * r) : 0.0;
      }
    } else {
      // A silent frame has no floor to divide by, so the requested columns are written as zeros.
      for (int s : {0, 2, 3}) {
        if (slots[s] < 0) continue;
        double* c = out.column(slots[s]);
        for (int i = 0; i < k; ++i) c[i] = 0.0;
      }
    }
  }
  if (slots[1] >= 0) {
    const double* f = in.column(record.sourceSlots[1]) + first;
    double* c = out.column(slots[1]);
    for (int i = 0; i < k; ++i) c[i] = f[i];
  }
  if (slots[4] >= 0) {
    double* c = out.column(slots[4]);
    for (int i = 0; i < k; ++i) c[i] = record.octaveAxis[i];
  }
}

SpectralCentroidAlt::SpectralCentroidAlt(ModelingSpace* space, int isOutput_)
    : AbstractDescriptor(space, typeid(SpectralCentroidAlt),
                         resolveDimension(1, 1, typeid(SpectralCentroidAlt)), 6,
                         {typeid(LimitedMultiSpectrum)}, isOutput_) {
  fillVariations(variationSlots, 6, -1);
}

// Runs after spread has marked its variations here, so that those are numbered and passed on to
// the spectrum too.
void SpectralCentroidAlt::requestInputs() {
  variations = assignVariationIndices(variationSlots, 6);
  connectMoments(record, variationSlots, descriptorOf<LimitedMultiSpectrum>(space).variationSlots);
}

void SpectralCentroidAlt::setup(lf_FFTPlan*) {
  // Keeps a pointer to the spectrum's slots rather than a copy, so run sees the column numbers
  // current at that time; the spectrum must outlive this descriptor's use.
  record.spectrumSlots = descriptorOf<LimitedMultiSpectrum>(space).variationSlots;
}

// CentroidAlgorithm::compute
void SpectralCentroidAlt::run() {
  const FrameRef in = space->find<LimitedMultiSpectrum>().latest();
  const FrameRef out = space->nextOutput(typeid(SpectralCentroidAlt));
  const int k = in.rows;
  const int* spectrum = record.spectrumSlots;
  const double* weight[3] = {nullptr, nullptr, nullptr};
  for (int w = 0; w < 3; ++w) {
    // Columns that were not requested must not be looked up, as their slot is -1; the pointer
    // stays null instead.
    if (needsWeighting(record, w)) weight[w] = in.column(spectrum[kWeightSlot[w]]);
  }
  const double* scale[2] = {record.needHz ? in.column(spectrum[kScaleSlot[0]]) : nullptr,
                            record.needOctaves ? in.column(spectrum[kScaleSlot[1]]) : nullptr};
  double weightSum[3] = {0.0, 0.0, 0.0};
  double momentSum[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  // One pass gathers all sums. A weight total is shared by the Hz and octave variations of that
  // weighting, and a scale pointer is read only where its slot is requested, which is when
  // connectMoments set the matching flag.
  for (int i = 0; i < k; ++i) {
    for (int w = 0; w < 3; ++w) {
      if (weight[w] == nullptr) continue;
      const double x = weight[w][i];
      weightSum[w] += x;
      if (variationSlots[w] >= 0) momentSum[w] += x * scale[0][i];
      if (variationSlots[w + 3] >= 0) momentSum[w + 3] += x * scale[1][i];
    }
  }
  for (int v = 0; v < 6; ++v) {
    if (variationSlots[v] < 0) continue;
    const double total = weightSum[v % 3];
    // A total at or below kEpsilon counts as silence and yields 0 instead of a meaningless
    // quotient. Amplitudes 1 and 3 at 100 and 200 Hz give 700 / 4 = 175 Hz.
    out.column(variationSlots[v])[0] = total <= kEpsilon ? 0.0 : momentSum[v] / total;
  }
}

SpectralSpreadAlt::SpectralSpreadAlt(ModelingSpace* space)
    : AbstractDescriptor(space, typeid(SpectralSpreadAlt),
                         resolveDimension(1, 1, typeid(SpectralSpreadAlt)), 6,
                         {typeid(LimitedMultiSpectrum), typeid(SpectralCentroidAlt)}, 1) {
  fillVariations(variationSlots, 6, -1);
}

// SpreadAlgorithm::connect: every requested variation needs the centroid of the same variation.
void SpectralSpreadAlt::requestInputs() {
  variations = assignVariationIndices(variationSlots, 6);
  SpectralCentroidAlt& centroid = descriptorOf<SpectralCentroidAlt>(space);
  // These marks have to be in place before the centroid numbers its slots, otherwise the column
  // read in run does not exist.
  for (int v = 0; v < 6; ++v) {
    if (variationSlots[v] >= 0) centroid.variationSlots[v] = 0;
  }
  connectMoments(record, variationSlots, descriptorOf<LimitedMultiSpectrum>(space).variationSlots);
}

void SpectralSpreadAlt::setup(lf_FFTPlan*) {
  record.spectrumSlots = descriptorOf<LimitedMultiSpectrum>(space).variationSlots;
  centroidSlots = descriptorOf<SpectralCentroidAlt>(space).variationSlots;
}

// SpreadAlgorithm::compute
void SpectralSpreadAlt::run() {
  const FrameRef in = space->find<LimitedMultiSpectrum>().latest();
  // The centroid of this frame must already be computed, since its latest entry is the centre of
  // the deviations.
  const FrameRef centre = space->find<SpectralCentroidAlt>().latest();
  const FrameRef out = space->nextOutput(typeid(SpectralSpreadAlt));
  const int k = in.rows;
  const int* spectrum = record.spectrumSlots;
  const double* hz = record.needHz ? in.column(spectrum[1]) : nullptr;
  const double* octaves = record.needOctaves ? in.column(spectrum[4]) : nullptr;
  // Each weighting takes its own pass, serving the Hz variation w and the octave variation w + 3
  // together.
  for (int w = 0; w < 3; ++w) {
    if (!needsWeighting(record, w)) continue;
    const double* weight = in.column(spectrum[kWeightSlot[w]]);
    const int vh = w;
    const int vo = w + 3;
    const bool wantHz = variationSlots[vh] >= 0;
    const bool wantOct = variationSlots[vo] >= 0;
    const double ch = wantHz ? centre.column(centroidSlots[vh])[0] : 0.0;
    const double co = wantOct ? centre.column(centroidSlots[vo])[0] : 0.0;
    double sumW = 0.0;
    double mh = 0.0;
    double mo = 0.0;
    for (int i = 0; i < k; ++i) {
      const double x = weight[i];
      sumW += x;
      if (wantHz) mh += x * (hz[i] - ch) * (hz[i] - ch);
      if (wantOct) mo += x * (octaves[i] - co) * (octaves[i] - co);
    }
    // Guards the division. Weights 1 and 3 at 100 and 200 Hz around 175 Hz give sqrt((5625 + 1875)
    // / 4), about 43.3 Hz.
    const bool empty = k == 0 || sumW == 0.0;
    if (wantHz) out.column(variationSlots[vh])[0] = empty ? 0.0 : std::sqrt(mh / sumW);
    if (wantOct) out.column(variationSlots[vo])[0] = empty ? 0.0 : std::sqrt(mo / sumW);
  }
}

SpectralDecreaseAlt::SpectralDecreaseAlt(ModelingSpace* space)
    : AbstractDescriptor(space, typeid(SpectralDecreaseAlt),
                         resolveDimension(1, 1, typeid(SpectralDecreaseAlt)), 1,
                         {typeid(LimitedMultiSpectrum)}, 1) {}

void SpectralDecreaseAlt::requestInputs() {
  // Amplitude is the spectrum's first slot, so once requested it is read as column 0 in run.
  descriptorOf<LimitedMultiSpectrum>(space).variationSlots[0] = 0;
}

void SpectralDecreaseAlt::setup(lf_FFTPlan*) {
  // The table is sized from the spectrum's dimension and must match the row count that run passes
  // to compute.
  DecreaseAlgorithm::initWeights(weights,
                                 space->find<LimitedMultiSpectrum>().descriptor->dimension);
}

void SpectralDecreaseAlt::run() {
  const FrameRef in = space->find<LimitedMultiSpectrum>().latest();
  const FrameRef out = space->nextOutput(typeid(SpectralDecreaseAlt));
  out.data[0] = DecreaseAlgorithm::compute(in.column(0), in.rows, weights);
}

SpectralRolloff::SpectralRolloff(ModelingSpace* space)
    : AbstractDescriptor(space, typeid(SpectralRolloff),
                         resolveDimension(1, 1, typeid(SpectralRolloff)), 1,
                         {typeid(LimitedMultiSpectrum)}, 1) {}

void SpectralRolloff::requestInputs() {
  int* slots = descriptorOf<LimitedMultiSpectrum>(space).variationSlots;
  // Rolloff accumulates power and answers with a frequency, so it needs both columns.
  slots[1] = 0;
  slots[2] = 0;
}

void SpectralRolloff::setup(lf_FFTPlan*) {
  spectrumSlots = descriptorOf<LimitedMultiSpectrum>(space).variationSlots;
}

void SpectralRolloff::run() {
  const FrameRef in = space->find<LimitedMultiSpectrum>().latest();
  const FrameRef out = space->nextOutput(typeid(SpectralRolloff));
  // With no bins there are no columns to read, and the result is 0.
  if (in.rows == 0) {
    out.data[0] = 0.0;
    return;
  }
  out.data[0] = RolloffAlgorithm::compute(in.column(spectrumSlots[2]), in.column(spectrumSlots[1]),
                                          in.rows, rolloffThreshold);
}

namespace DecreaseAlgorithm {

void initWeights(std::vector<double>& weights, int binCount) {
  // Bin 0 is the reference and has no weight, hence one entry fewer than bins; counts of 0 and 1
  // give an empty table.
  int n = binCount - 1;
  if (n < 1) n = 0;
  weights.resize(static_cast<std::size_t>(n));
  // Entry j belongs to bin j + 1 and holds 1 / (j + 1), so the influence of a bin falls with its
  // distance from bin 0.
  for (int j = 0; j < n; ++j) weights[j] = j == 0 ? 1.0 : 1.0 / static_cast<double>(j + 1);
}

// Weighted mean slope against bin 0, divided by the sum of the other bins. Amplitudes 4, 2, 1 give
// (-2 * 1 - 3 * 0.5) / 3, about -1.17. weights needs at least binCount - 1 entries.
double compute(const double* a, int binCount, const std::vector<double>& weights) {
  if (binCount < 2) return 0.0;
  double num = 0.0;
  double den = 0.0;
  for (int k = 1; k < binCount; ++k) {
    num += (a[k] - a[0]) * weights[static_cast<std::size_t>(k - 1)];
    den += a[k];
  }
  // When the other bins sum to 0 the numerator is returned undivided: 4, 0, 0 gives -4 - 2 = -6.
  return den != 0.0 ? num / den : num;
}

}  // namespace DecreaseAlgorithm

namespace RolloffAlgorithm {

// Returns the frequency of the first bin at which the running power reaches threshold times the
// total. Powers 1, 6, 2, 1 at 0.95 have the target 9.5; the sums 1, 7, 9, 10 reach it at the
// fourth bin.
double compute(const double* powers, const double* frequencies, int binCount, double threshold) {
  if (binCount == 0) return 0.0;
  double total = 0.0;
  for (int i = 0; i < binCount; ++i) total += powers[i];
  const double target = total * threshold;
  // A silent frame would otherwise report the first bin's frequency.
  if (target <= 0.0) return 0.0;
  double c = powers[0];
  int j = 1;
  // j counts the bins already summed, so the answer is at j - 1; the bound on j ends the search at
  // the last bin even if rounding keeps c below the target.
  while (c < target && j < binCount) {
    c += powers[j];
    ++j;
  }
  return frequencies[j - 1];
}

}  // namespace RolloffAlgorithm

}  // namespace oscordescriptor
