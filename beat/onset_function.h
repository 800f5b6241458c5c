// The onset function of the beat engine: the energy flux of the analysis signal, computed block
// by block, normalised, with the centre time of every frame.
#ifndef BEAT_ONSET_FUNCTION_H
#define BEAT_ONSET_FUNCTION_H

#include <memory>
#include <vector>

#include "beat/onset_context.h"
#include "beat/signal_stream.h"
#include "beat/stage_plan.h"
#include "common/progress.h"
#include "kelvo/kelvo_dense_vector.h"
#include "kelvo/kelvo_indices.h"

struct lf_FFTPlan;

namespace oscorbeat {

using klvspecgram::SampleView;

// Frame geometry at a sample rate (window, FFT size, hop) and the block geometry of the flux.
struct OnsetGeometry {
  int windowLength = 0;
  int fftSize = 0;
  int hop = 0;
  int halfWindow = 0;
};
struct FluxBlockGeometry {
  int blockLength = 0;
  int warmUp = 0;
  int advance = 0;
  int skipFrames = 0;
};
OnsetGeometry onsetGeometry(double sampleRate);
FluxBlockGeometry fluxBlockGeometry(float sampleRate, int windowLength, int hop);

// Working record of one computeEnergyFlux call.
struct FluxBlockRunner {
  klvspecgram::Fklvenergyfftsub_context* context = nullptr;
  kelvo::KelvoVector<double>* onset = nullptr;
  kelvo::KelvoVector<double>* frameTimes = nullptr;
  kelvo::KelvoVector<double> blockFlux;
  kelvo::Slice<int> frames{0, 1, -1, true};
  float sampleRate = 0.0f;
  int blockLength = 0;
  int position = 0;
  int framesWritten = 0;
  int advance = 0;
  int skipFrames = 0;
};

// The raw flux of a signal read as it arrives, block by block (blocks of blockLength + 1 samples
// every `advance` samples, then the rest), with the frame times. With a progress segment it
// reports after every block as computeEnergyFlux does, its scale set for `expectedSamples`;
// without, it keeps the values for replayProgress once the length is known.
class EnergyFluxStream : public SignalConsumer {
 public:
  EnergyFluxStream(int windowLength, int hop, int fftSize, float sampleRate,
                   long long expectedSamples, kelvo::KelvoVector<double>& onset,
                   kelvo::KelvoVector<double>& frameTimes, lf_FFTPlan* plan,
                   oscorcommon::ProgressSegment* progress);
  EnergyFluxStream(const EnergyFluxStream&) = delete;
  EnergyFluxStream& operator=(const EnergyFluxStream&) = delete;
  void advance(const SignalSource& signal) override;
  void finish(const SignalSource& signal) override;
  long long firstNeeded() const override { return runner_.position; }
  // The reports of a run without a segment, in order, as computeEnergyFlux would have made them
  // through `progress` on a signal of `samples` samples.
  void replayProgress(oscorcommon::ProgressSegment& progress, long long samples) const;

 private:
  void report(double value);
  StagePlan plan_;
  std::unique_ptr<klvspecgram::Fklvenergyfftsub_context> context_;
  FluxBlockRunner runner_;
  oscorcommon::ProgressSegment* progress_;
  std::vector<double> reports_;
};

// Normalises a raw flux curve as the onset function does: mean 0, unit standard deviation (when
// it is not 0), then minimum 0. An empty curve is refused.
void normaliseOnsetFunction(kelvo::KelvoVector<double>& onset);
// Raises every value below 0.0005 to 0.0005 (a NaN stays).
void raiseToOnsetFloor(kelvo::KelvoVector<double>& onset);

// The stage entry: the normalised onset curve (every value at least 0.0005) and its frame times;
// returns the frame rate (sampleRate / hop).
double computeOnsetFunction(SampleView signal, double sampleRate,
                            kelvo::KelvoVector<double>& frameTimes,
                            kelvo::KelvoVector<double>& onset, lf_FFTPlan* plan,
                            oscorcommon::ProgressSegment& progress);

// The same without the final floor (result vectors in the other order).
double computeOnsetFunctionCore(SampleView signal, double sampleRate,
                                kelvo::KelvoVector<double>& onset,
                                kelvo::KelvoVector<double>& frameTimes, lf_FFTPlan* plan,
                                oscorcommon::ProgressSegment& progress);

// The raw flux of the whole signal in overlapping blocks; returns 1.
int computeEnergyFlux(SampleView signal, int windowLength, int hop, int fftSize, float sampleRate,
                      kelvo::KelvoVector<double>& onset, kelvo::KelvoVector<double>& frameTimes,
                      lf_FFTPlan* plan, oscorcommon::ProgressSegment& progress);

// Runs the context on one block and appends its frames (the warm-up frames dropped for every
// block but the first).
void processFluxBlock(FluxBlockRunner& runner, SampleView block);

}  // namespace oscorbeat

#endif  // BEAT_ONSET_FUNCTION_H
