/*
 * A windowed frame is transformed once, and two descriptors read the packed result: one turns it
 * into scaled amplitudes with a frequency axis, the other keeps its lowest bins as complex values.
 * Both take the transform's dimension in setup to fix their own, so that dimension must be settled
 * first. In each run, a descriptor fetches the latest input frame and fills the next output frame.
 */
#include "descriptor/algorithms/fourier_transforms.h"

#include <algorithm>
#include <cmath>

#include "descriptor/framework/modeling_space.h"
#include "descriptor/framework/preprocessed_audio_signal.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace oscordescriptor {

ForwardFourierTransform::ForwardFourierTransform(ModelingSpace* space)
    : AbstractDescriptor(
          space, typeid(ForwardFourierTransform),
          resolveDimension(space->parameters.fftSize, -1, typeid(ForwardFourierTransform)), 1,
          {typeid(PreprocessedAudioSignal)}, 0) {}

void ForwardFourierTransform::setup(lf_FFTPlan* plan) {
  if (plan != nullptr) libfft::addplansize<double>(plan, dimension);
}

// ForwardFFTAlgorithm: the zero-padded frame transformed in place in the output frame.
void ForwardFourierTransform::run() {
  const FrameRef in = space->find<PreprocessedAudioSignal>().latest();
  const FrameRef out = space->nextOutput(typeid(ForwardFourierTransform));
  const int n = out.rows;
  // A frame longer than the transform is cut, a shorter one padded: 1000 samples in a transform of
  // 1024 points leave 24 zeros.
  const int copied = std::min(in.rows, n);
  std::copy(in.data, in.data + copied, out.data);
  std::fill(out.data + copied, out.data + n, 0.0);
  if (!libfft::realfft(out.data, out.data, n, 1, space->fftPlan())) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
}

MagnitudeSpectrumAlt::MagnitudeSpectrumAlt(ModelingSpace* space)
    : AbstractDescriptor(space, typeid(MagnitudeSpectrumAlt),
                         resolveDimension(-1, -1, typeid(MagnitudeSpectrumAlt)), 2,
                         {typeid(ForwardFourierTransform)}, 0),
      AbstractSpectrum(0) {
  // A slot of -1 means that the variation is not wanted; run skips the work for negative slots.
  fillVariations(variationSlots, 2, -1);
}

void MagnitudeSpectrumAlt::setup(lf_FFTPlan*) {
  variations = assignVariationIndices(variationSlots, 2);
  const int n = space->find<ForwardFourierTransform>().descriptor->dimension;
  const double fs = space->parameters.samplingRate;
  // SpectrumEstimationAlgorithm::initFrequencyAxis
  record.scale = space->parameters.windowValue;
  record.slots = variationSlots;
  // With n = 1024 at 44100 Hz there are 513 bins about 43.07 Hz apart, the last at 22050 Hz.
  const int m = n / 2 + 1;
  record.frequencies.assign(static_cast<std::size_t>(m), 0.0);
  for (int k = 1; k < m; ++k) record.frequencies[k] = k * fs / n;
  // A one-point transform has its 0 Hz term alone: no term at half the rate.
  if (m > 1) record.frequencies[m - 1] = fs / 2.0;
  setDimension(m);
}

// SpectrumEstimationAlgorithm::compute
void MagnitudeSpectrumAlt::run() {
  const FrameRef out = space->nextOutput(typeid(MagnitudeSpectrumAlt));
  const int m = out.rows;
  if (variationSlots[0] >= 0) {
    const double* x = space->find<ForwardFourierTransform>().latest().data;
    double* a = out.column(0);
    const double g = record.scale;
    // For k = 0 this pair holds two separate real terms, not a real and an imaginary part, so the
    // mixed result is replaced below by the 0 Hz term alone.
    for (int k = 0; k < m - 1; ++k) a[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    for (int k = 0; k < m - 1; ++k) a[k] = g * std::sqrt(a[k]);
    a[0] = g * std::fabs(x[0]);
    // The packed layout keeps the term at half the rate in value 1, which a one-point
    // transform (m = 1) does not have.
    if (m > 1) a[m - 1] = g * std::fabs(x[1]);
  }
  if (variationSlots[1] >= 0) {
    std::copy(record.frequencies.begin(), record.frequencies.end(), out.column(variationSlots[1]));
  }
}

ReducedFourierTransform::ReducedFourierTransform(ModelingSpace* space, double maxFrequency_)
    : AbstractDescriptor(space, typeid(ReducedFourierTransform),
                         resolveDimension(-1, -1, typeid(ReducedFourierTransform)), 1,
                         {typeid(ForwardFourierTransform)}, 0),
      AbstractSpectrum(0),
      maxFrequency(maxFrequency_) {}

void ReducedFourierTransform::setup(lf_FFTPlan*) {
  const int n = space->find<ForwardFourierTransform>().descriptor->dimension;
  reducedBinCount = limitedBinCount(space->parameters.samplingRate, maxFrequency, n, 0);
  // Each bin takes two values, real and imaginary: 200 bins make a frame of 400.
  setDimension(2 * reducedBinCount);
}

// FFTReductionAlgorithm::compute. A one-point transform holds fewer values than the reduced
// frame: the rest of the frame is zero.
void ReducedFourierTransform::run() {
  const FrameRef in = space->find<ForwardFourierTransform>().latest();
  const FrameRef out = space->nextOutput(typeid(ReducedFourierTransform));
  const int copied = std::min(in.rows, out.rows);
  std::copy(in.data, in.data + copied, out.data);
  std::fill(out.data + copied, out.data + out.rows, 0.0);
  // Code that reads the values in pairs would take the half-rate term for the imaginary part of
  // bin 0.
  if (out.rows > 1) out.data[1] = 0.0;
}

}  // namespace oscordescriptor
