#pragma once

#include "engine/graph/complex_float.h"
#include "engine/graph/module.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

class DataFrame;
class FftFrame;
struct AnalysisSettings;
struct SWindow;

// Module kind and data format of the FFT pre-processing module.
constexpr int kFftModuleKind = 2560;
constexpr int kFftModuleFormat = 7936;

// Request bits of the input's pre-processing request word (AnalysisShared::preFftRequest).
enum PreFftRequestE : int {
  ePreFftSignal = 0x001,
  ePreFftComplex = 0x002,
  ePreFftAmp = 0x004,
  ePreFftPhase = 0x008,
  ePreFftFreq = 0x010,
  ePreFftTReass = 0x020,
  ePreFftTReassD = 0x040,
  ePreFftFReass = 0x080,
  ePreFftComplexTrend = 0x100,
  ePreFftSignalIfTransposed = 0x200,
  // Phases of the bins below the input's AnalysisShared::preFftPhaseBins only (those above
  // read 0), unless another analysis asks for ePreFftPhase.
  ePreFftLowPhase = 0x400,
};

// The module between a channel's input module and its analysis module: windows each input frame
// with the input's analysis window of the frame's length, takes its FFT and fills one FftFrame
// with what the analyses downstream asked for in the input's request word (windowed signal,
// complex spectra, amplitudes, phases, frequencies, reassignment terms). In partial-input mode
// the input frames are FftFrames already and the module completes them.
class Fft_Module : public Module {
 public:
  Fft_Module(P_handle* handle, int channel, int inputIndex, int fftSize, bool partialInput);
  ~Fft_Module() override;

  // Records the sample rate, builds the input's window table unless it exists, sizes the phase
  // memory and the scratch buffer, creates the output FftFrame, checks the partial-input mode
  // against the input frame's code ("zuzoror-pre-fft:partialmismatch") and attaches the module.
  DataFrame* connect(DataFrame* in) override;
  // One frame: 0 processed, -1 end of data. The argument is not used.
  int run(bool newInput) override;
  void printInfo() override;
  // The next frame is a first frame again and the phase memory is zero.
  void reset() override;

  // The transform step: the FFT of the windowed frame into the storage `mCplx` of `out` views
  // (its first N floats), the windowed frame itself into `out.mBD` when that holds the window's
  // length, and on request the time-reassignment terms (mTR), their squared magnitudes (mDD)
  // and the frequency-reassignment terms (mFR).
  void computeSpectra(const SWindow& window, const DataFrame& in, FftFrame& out, bool timeTerms,
                      bool freqTerms, bool squaredTimeTerms);

  double mSampleRate = 0.0;
  int mFftSize;
  kelvo::KelvoVectorDC<float> mPrevPhase;       // phase of each bin in the previous frame
  kelvo::KelvoVectorDC<ComplexFloat> mScratch;  // N/2 + 1 values for the reassignment FFTs
  bool mFirstFrame = true;
  bool mPartialInput;

 private:
  void runZeroFrame(FftFrame& out, int W, int request, bool copySignal);
  void runNormal(const SWindow& window, const DataFrame& in, FftFrame& out, int W, int request,
                 bool copySignal);
  void runPartial(const DataFrame& in, FftFrame& out, int W, int request, bool copySignal);
};

// The factory: a module for the input `inputIndex` (0 or 1) of `channel` with the FFT size of
// the settings raised to a power of two (warning "zuzoror-fft:notpower" when it was not one),
// which it also stores as the input's FFT size in the handle.
Module* new_fft_preprocessor(P_handle* handle, int channel, int inputIndex,
                             AnalysisSettings* settings, bool partialInput);

// out[m] = x[m] * v[m] for m < W (a frame under its window); four samples at a time where the
// processor has SSE (each sample takes the one product either way).
void multiplySamples(float* out, const float* x, const float* v, int W);

// The smallest power of two, at least 2, not below `requested`.
int fftSizeFor(int requested);

}  // namespace trv_2_99_115
