// The spectrogram context of the onset function: analysis windows, spectra and work storage for
// one frame geometry, and the energy flux of one block of the analysis signal (a reassigned power
// spectrogram, smoothed across frequency, floored in dB, low-passed along time, differenced,
// half-wave rectified and summed over the bins).
#ifndef BEAT_ONSET_CONTEXT_H
#define BEAT_ONSET_CONTEXT_H

#include <vector>

#include "beat/onset_kernels.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_matrix.h"

struct lf_FFTPlan;

namespace oscorbeat {
namespace klvspecgram {

// Storage policy tag of the context's base class.
template <class T>
struct generic_stores {};

// A read-only run of samples (a block of the analysis signal).
struct SampleView {
  const double* data = nullptr;
  int size = 0;
};

// The abstract root: frame geometry only.
class Fklvenergyfftsub_context {
 public:
  Fklvenergyfftsub_context(int windowLength_, int hop_, int fftSize_, float sampleRate_)
      : fftSize(fftSize_), windowLength(windowLength_), hop(hop_), sampleRate(sampleRate_) {}
  virtual ~Fklvenergyfftsub_context() = default;
  Fklvenergyfftsub_context(const Fklvenergyfftsub_context&) = delete;
  Fklvenergyfftsub_context& operator=(const Fklvenergyfftsub_context&) = delete;

  // The energy flux of one block: sets `frames` to the frame grid of the block (centres
  // (windowLength - 1) / 2 + k * hop, every window wholly inside the block) and writes one value
  // per frame into `onset`. Returns 0 for a silent block (all values 0), 1 otherwise.
  virtual int compute(SampleView block, kelvo::Slice<int>& frames,
                      kelvo::KelvoVector<double>& onset) = 0;

  int fftSize;
  int windowLength;
  int hop;
  float sampleRate;
};

template <class Stores>
class Fklvenergyfftsub_context_base;

// The storage of the context. Spectra hold fftSize / 2 + 1 complex values as (re, im) pairs; the
// spectrum's buffer doubles as the transform's work area.
template <>
class Fklvenergyfftsub_context_base<generic_stores<double>> : public Fklvenergyfftsub_context {
 public:
  Fklvenergyfftsub_context_base(int windowLength_, int hop_, int fftSize_, float sampleRate_,
                                lf_FFTPlan* plan_);

  // Where the next block starts in the signal, and where the one after it will start (samples,
  // a multiple of the hop after it). The frames the two blocks share are transformed once: the
  // next compute() keeps their reassignment and the one after reuses it. Without a call (or with
  // a negative start) every frame is transformed.
  void placeNextBlock(long long start, long long followingStart);

  kelvo::KelvoVector<double> window;
  kelvo::KelvoVector<double> timeWeightedWindow;
  kelvo::KelvoVector<double> derivativeWindow;
  kelvo::KelvoVector<double> frameBuffer;
  std::vector<double> spectrum;
  std::vector<double> auxSpectrum;
  kelvo::KelvoVector<double> power;
  // The reassigned spectrogram of the block, one column per frame (fftSize / 2 + 1 bins each),
  // so that a frame's power moves within a few neighbouring columns.
  kelvo::KelvoMatrix<double> spectrogram;
  lf_FFTPlan* plan;

  // The spectrum under the derivative window (the time-weighted one goes to auxSpectrum).
  std::vector<double> derivativeSpectrum;
  // Per bin of the frame being analysed: where its power goes (see FrameSpectra).
  std::vector<int> offsets;
  // The offsets and powers of the frames shared with the next block, frame after frame, and the
  // first sample of the first of them in the signal (-1: none kept).
  std::vector<int> sharedOffsets;
  std::vector<double> sharedPower;
  long long sharedFirstStart = -1;
  int sharedFrames = 0;
  long long blockStart = -1;
  long long followingBlockStart = -1;
  // Per bin: the largest smoothed magnitude of the block, and the low-pass state while the block
  // is filtered frame by frame.
  std::vector<double> binMaxima;
  std::vector<double> filterState;
  std::vector<double> binScratch;
  // The bins of the frame being floored that are at or above the floor.
  std::vector<int> aboveFloor;
};

template <class T>
class Fklvenergyfftsub_context_impl;

template <>
class Fklvenergyfftsub_context_impl<double>
    : public Fklvenergyfftsub_context_base<generic_stores<double>> {
 public:
  using Fklvenergyfftsub_context_base<generic_stores<double>>::Fklvenergyfftsub_context_base;
  int compute(SampleView block, kelvo::Slice<int>& frames,
              kelvo::KelvoVector<double>& onset) override;
};

// Fills the context's spectrogram (fftSize / 2 + 1 rows, one column per frame) with the reassigned
// power spectrogram of the block and sets `frames`. Always returns 1.
int reassignedPowerSpectrogram(Fklvenergyfftsub_context_impl<double>& context, SampleView block,
                               kelvo::Slice<int>& frames);

// A new context: the Blackman window with its time-weighted form and derivative, scaled so that
// the window sums to 2; every work container at its size. The caller deletes it.
Fklvenergyfftsub_context* makeEnergyFluxContext(int windowLength, int hop, int fftSize,
                                                float sampleRate, lf_FFTPlan* plan);

}  // namespace klvspecgram
}  // namespace oscorbeat

#endif  // BEAT_ONSET_CONTEXT_H
