/*
 * Turns each windowed input frame into the spectra that later modules of the track have requested,
 * so that an FFT is computed once and shared. Creation fixes the FFT size, connect prepares
 * windows, phase memory and the output frame, and run then handles one frame per call. run checks
 * the frame and picks its window, then hands over to one of three paths: zeros for a silent frame,
 * a transform for a signal, or a copy for a frame that already holds spectra. The request bits of
 * the track decide which output buffers are filled; the others are emptied. The phases of the
 * previous frame are carried from call to call for the frequency estimate, so frames must arrive
 * in order, with reset before a new stream.
 */
#include "engine/analysis/fft_module.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/analysis/frame_views.h"
#include "engine/analysis/zuzoror-cartofreq.h"
#include "engine/core/analysis_settings.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"
#include "engine/graph/fft_frame.h"
#include "engine/util/numeric_constants.h"
#include "engine/util/window_tables.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

using frame_views::floats;
using frame_views::viewAmpPhase;
using frame_views::viewComplex;

namespace {

const char* onOff(bool on) {
  return getMessage(on ? "general:on" : "general:off");
}

// Ends the analysis with a message that names the wanted data and the data it would have to come
// from. Callers rely on it not returning and use the data right after their test.
[[noreturn]] void partialMissing(const char* what, const char* where) {
  fatalMessage(getMessage("zuzoror-pre-fft:partialcomplmissing"), what, where);
}

template <class T>
void copyValues(const kelvo::KelvoVectorDC<T>& source, kelvo::KelvoVectorDC<T>& target) {
  target.resize(source.size());
  std::copy(source.data(), source.data() + source.size(), target.data());
}

}  // namespace

// Gives the smallest power of two that is not below the request: 1000 becomes 1024, and 0 or a
// negative number becomes 2. The limit of 2^30 stops the doubling before the int overflows.
int fftSizeFor(int requested) {
  int n = 2;
  while (n < requested && n < (1 << 30)) n *= 2;
  return n;
}

// Partial input makes the module eBi, since it then reads the format that it also writes;
// otherwise the two formats differ and it is eHetero.
Fft_Module::Fft_Module(P_handle* handle, int channel, int inputIndex, int fftSize,
                       bool partialInput)
    : Module(handle, kFftModuleKind, channel, inputIndex),
      mFftSize(fftSize),
      mPartialInput(partialInput) {
  mName = "fft preprocessing module";
  mFormat = kFftModuleFormat;
  mSex = partialInput ? eBi : eHetero;
}

Fft_Module::~Fft_Module() = default;

// Checks its arguments, settles the FFT size and returns a new module that the caller has to take
// over.
Module* new_fft_preprocessor(P_handle* handle, int channel, int inputIndex,
                             AnalysisSettings* settings, bool partialInput) {
  if (handle == nullptr || settings == nullptr || (inputIndex != 0 && inputIndex != 1)) {
    throw InternalError("new_fft_preprocessor::",
                        "no engine handle, no settings or an input index other than 0 or 1\n", -1);
  }
  const int requested = settings->fftSizeArg;
  const int n = fftSizeFor(requested);
  // The exchange marks the notice as given in one atomic step, so modules created for several
  // channels of the same input print it once between them.
  if (n != requested && !handle->fftSizeRounded[inputIndex].exchange(true)) {
    printMessage(getMessage("zuzoror-fft:notpower"), requested, n);
  }
  try {
    auto* module = new Fft_Module(handle, channel, inputIndex, n, partialInput);
    // The size is entered in the handle after the module exists, so a failed allocation leaves the
    // old entry in place.
    handle->fftSize[inputIndex] = n;
    return module;
  } catch (const std::bad_alloc& e) {
    fatalMessage("%s", getMessage("zuzoror:modallocerror"));
  }
}

// Prepares everything that depends on the input frame before the base class makes the connection.
// The sample rate comes first, because the windows and the output header are set up with it.
DataFrame* Fft_Module::connect(DataFrame* in) {
  if (in == nullptr) {
    throw InternalError("Fft_Module::connect::", "no input frame\n", -1);
  }
  mSampleRate = in->fhead.sampleRate;
  // The acquire load makes window data written before the flag visible to this thread. The windows
  // are initialised here only if the flag is not yet set.
  if (!mHandle->windowsReady[mTrack].load(std::memory_order_acquire)) {
    Globals::initWindows(*mHandle, mTrack, mSampleRate);
  }
  try {
    mPrevPhase.resize(mFftSize / 2 + 1, 0.0f);
    mScratch.reserve(mFftSize / 2 + 1);
    // The output frame is created on the first connection and kept on later ones. N + 2 floats
    // hold the N / 2 + 1 complex bins.
    if (mOutput == nullptr) {
      auto* out = new FftFrame(mFftSize + 2);
      out->mWriter = this;
      out->mCode = kFftModuleFormat;
      out->fhead.sampleRate = mSampleRate;
      mOutput = out;
    }
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the analysis");
  }
  // A frame in this module's own format is expected exactly when partial input was announced.
  // Either mismatch ends here, before a frame is run.
  if ((in->mCode == kFftModuleFormat) != mPartialInput) {
    fatalMessage(getMessage("zuzoror-pre-fft:partialmismatch"), onOff(mPartialInput));
  }
  return Module::connect(in);
}

void Fft_Module::printInfo() {
  printMessage("\n%s\n", getMessage("zuzoror-pre-fft:moduletype"));
  const std::vector<SWindow>& windows = mHandle->windows[mTrack];
  printParameter(getMessage("window:windowtype"), windows.empty() ? "" : windows.front().name);
  printParameter(getMessage("zuzoror-fft:fftsize"), mFftSize);
  printParameter(getMessage("zuzoror-fft:specdef"), mSampleRate / mFftSize);
  const int r = mHandle->analysisShared.preFftRequest[mTrack];
  // The signal copy has three states: requested outright, requested for transposed frames alone,
  // and not requested. The outright request takes precedence.
  const char* copy = (r & ePreFftSignal) != 0 ? getMessage("general:on")
                                              : getMessage((r & ePreFftSignalIfTransposed) != 0
                                                               ? "zuzoror-pre-fft:frame-cond"
                                                               : "general:off");
  printParameter(getMessage("zuzoror-pre-fft:copy-signal"), copy);
  const struct {
    const char* key;
    int bit;
  } lines[] = {
      {"zuzoror-pre-fft:complex", ePreFftComplex},
      {"zuzoror-pre-fft:complex-trend", ePreFftComplexTrend},
      {"zuzoror-pre-fft:amp", ePreFftAmp},
      {"zuzoror-pre-fft:phase", ePreFftPhase},
      {"zuzoror-pre-fft:freq", ePreFftFreq},
      {"zuzoror-pre-fft:freass", ePreFftFReass},
      {"zuzoror-pre-fft:treass", ePreFftTReass},
      {"zuzoror-pre-fft:treass-d", ePreFftTReassD},
  };
  // Phases of the low bins only print as phases.
  const int shown = (r & ePreFftLowPhase) != 0 ? r | ePreFftPhase : r;
  for (const auto& line : lines)
    printParameter(getMessage(line.key), onOff((shown & line.bit) != 0));
}

// Puts the phase memory back to its starting state. Without this the first frame of the next
// stream would be measured against the last phases of the old one.
void Fft_Module::reset() {
  mFirstFrame = true;
  std::fill(mPrevPhase.data(), mPrevPhase.data() + mPrevPhase.size(), 0.0f);
}

// Processes the connected input frame into the output frame. Returns 0 for a processed frame and
// -1 at the end of the stream.
int Fft_Module::run(bool /*newInput*/) {
  if (mInput == nullptr || mOutput == nullptr) {
    throw InternalError("Fft_Module::run::", "the module is not connected\n", -1);
  }
  const DataFrame& in = *mInput;
  FftFrame& out = *static_cast<FftFrame*>(mOutput);

  static_cast<FrameHeader&>(out.fhead) = in.fhead;
  if (out.fhead.hasExt) out.fhead.extInfo = in.fhead.extInfo;
  out.fhead.extInfo.mNormFact = 1.0f;
  out.mWriterKind = kFftModuleKind;
  out.mZeroFrame = in.mZeroFrame;

  // The end frame carries no data to transform, so it returns before the window checks. The
  // published header has its original times cleared instead of being overwritten.
  if (out.fhead.eof) {
    out.mCode = kFftModuleFormat;
    if (mPublishedHeader != nullptr) mPublishedHeader->origTimes.resize(0);
    mFirstFrame = false;
    return -1;
  }

  const int W = in.fhead.extInfo.windowSize;
  // A signal frame must hold exactly W samples. Partial input is exempt, since its signal may be
  // absent.
  if (!mPartialInput && W != in.mBD.size()) {
    fatalMessage("\n*** ERROR: %s\n",
                 "internal error: a frame's window size is none of the input's window sizes\n");
  }
  const HandleVector<std::int32_t>& lengths = mHandle->windowSizes[mTrack];
  if (lengths.empty()) kelvo::KelvoError("min/max_elem called for empty expression \n");
  // Looks for the window length nearest to W; of two equally near ones the earlier wins. The index
  // is then used for the window list too, so both lists must be in the same order. The subtraction
  // is done in long long to avoid overflow.
  std::size_t chosen = 0;
  for (std::size_t i = 1; i < lengths.size(); ++i) {
    if (std::llabs(static_cast<long long>(lengths[i]) - W) <
        std::llabs(static_cast<long long>(lengths[chosen]) - W)) {
      chosen = i;
    }
  }
  const SWindow& window = mHandle->windows[mTrack][chosen];
  if (W > mFftSize) fatalMessage(getMessage("zuzoror-fft:windowtoobig"), W, mFftSize);
  out.fhead.extInfo.windowSize = W;
  // Nearest is not enough: the multiplication reads W values of the window, so the lengths must
  // agree. With lengths 1000 and 2000, a frame of 1600 selects 2000 and is refused here.
  if (W != window.win.size()) {
    fatalMessage("\n*** ERROR: %s\n",
                 "internal error: a frame's window size does not match the input's window steps\n");
  }
  // Written as a negation so that NaN is refused as well as zero and negative factors.
  if (!(window.normfact > 0.0f)) {
    throw InternalError("SWindow::normfact::", "window normalization factor is not initialized\n",
                        -1);
  }
  out.fhead.extInfo.mNormFact = 2.0f * window.normfact;
  if (!(window.normfactEnergy > 0.0f)) {
    throw InternalError(
        "SWindow::normfactEnergy::", "window normalization factor is not initialized\n", -1);
  }
  // The amplitude factor above is doubled, and the energy goes with its square, hence four.
  out.mNormFactEnergy = 4.0f * window.normfactEnergy;

  const int request = mHandle->analysisShared.preFftRequest[mTrack];
  bool copySignal = (request & ePreFftSignal) != 0;
  if (!copySignal && (request & ePreFftSignalIfTransposed) != 0) {
    // The conditional copy is made when the transposition factor differs from 1 by more than the
    // rounding of a float.
    copySignal = std::fabs(in.fhead.transp_ke_factor - 1.0) > static_cast<double>(kFloatEpsilon);
  }
  out.mCode = kFftModuleFormat;

  // The zero flag is tested first, so a silent partial frame needs none of the spectra that
  // runPartial would demand.
  if (out.mZeroFrame) {
    runZeroFrame(out, W, request, copySignal);
  } else if (mPartialInput) {
    runPartial(in, out, W, request, copySignal);
  } else {
    runNormal(window, in, out, W, request, copySignal);
  }
  // Published after the processing, so the copy includes the header fields set on the way, such as
  // the flag for the frequency method.
  if (mPublishedHeader != nullptr) *mPublishedHeader = out.fhead;
  mFirstFrame = false;
  return 0;
}

// Gives a silent frame the requested outputs, filled with zeros, and empties the others, so that
// later modules find the usual buffers without a transform having been run.
void Fft_Module::runZeroFrame(FftFrame& out, int W, int request, bool copySignal) {
  const int N = mFftSize;
  const int bins = N / 2 + 1;
  out.mBD.resize(copySignal ? W : 0);
  std::fill(out.mBD.data(), out.mBD.data() + out.mBD.size(), 0.0f);
  const ComplexFloat zero(0.0f, 0.0f);
  if ((request & ePreFftComplex) != 0) {
    out.mComplex.resize(N / 2);
    std::fill(out.mComplex.data(), out.mComplex.data() + N / 2, zero);
    viewComplex(out, out.mComplex, N / 2);
  } else {
    out.mComplex.resize(0);
    viewComplex(out, out.mComplex, 0);
  }
  out.mComplexTrend.resize((request & ePreFftComplexTrend) != 0 ? N / 2 : 0);
  std::fill(out.mComplexTrend.data(), out.mComplexTrend.data() + out.mComplexTrend.size(), zero);
  const bool amp = (request & ePreFftAmp) != 0;
  const bool pha = (request & (ePreFftPhase | ePreFftLowPhase)) != 0;
  out.mAmpPha.resize(amp || pha ? N + 2 : 0);
  std::fill(out.mAmpPha.data(), out.mAmpPha.data() + out.mAmpPha.size(), 0.0f);
  viewAmpPhase(out, out.mAmpPha, amp, pha);
  const bool freq = (request & ePreFftFreq) != 0;
  out.mFre.resize(freq ? bins : 0);
  std::fill(out.mFre.data(), out.mFre.data() + out.mFre.size(), 0.0f);
  out.mFreInUse = freq;
  // The three reassignment terms have one value per bin, or none if not wanted.
  const auto zeros = [bins](kelvo::KelvoVectorDC<float>& v, bool wanted) {
    v.resize(wanted ? bins : 0);
    std::fill(v.data(), v.data() + v.size(), 0.0f);
  };
  zeros(out.mFR, (request & ePreFftFReass) != 0);
  zeros(out.mTR, (request & ePreFftTReass) != 0);
  zeros(out.mDD, (request & ePreFftTReassD) != 0);
  // The phases of this frame are all zero, and the synthesis starts its running phases from zero
  // after a zero frame: the frequencies of the next frame are measured from zero phases too, as
  // on the first frame of a stream, so that the phases synthesised from them are the analysed
  // ones again once the sound resumes after digital silence.
  std::fill(mPrevPhase.data(), mPrevPhase.data() + mPrevPhase.size(), 0.0f);
}

// Computes the spectra of a signal frame. One buffer receives the FFT and the other outputs are
// derived from it, partly in place, so the numbered steps must keep their order.
void Fft_Module::runNormal(const SWindow& window, const DataFrame& in, FftFrame& out, int W,
                           int request, bool copySignal) {
  const int N = mFftSize;
  const int bins = N / 2 + 1;
  const bool complex = (request & ePreFftComplex) != 0;
  const bool trend = (request & ePreFftComplexTrend) != 0;
  const bool amp = (request & ePreFftAmp) != 0;
  const bool pha = (request & (ePreFftPhase | ePreFftLowPhase)) != 0;
  const bool freq = (request & ePreFftFreq) != 0;
  const bool freass = (request & ePreFftFReass) != 0;
  const bool treass = (request & ePreFftTReass) != 0;
  const bool treassD = (request & ePreFftTReassD) != 0;
  const bool sse = useSseKernels(*mHandle);

  // 1. The windowed signal, which the transform step writes when there is one.
  out.mBD.resize(copySignal ? W : 0);

  // 2. Where the FFT is computed.
  float* S = nullptr;
  // S is the output buffer that can hold the raw FFT at no extra cost. If both complex forms are
  // wanted it is the trend buffer, which keeps the raw values. For the centred form alone, step 5
  // overwrites S in place, so the frequencies of step 4 have to be taken before it.
  if (complex) {
    if (trend) {
      out.mComplexTrend.resize(bins);
      out.mComplex.resize(bins);
      S = floats(out.mComplexTrend);
    } else {
      out.mComplex.resize(bins);
      S = floats(out.mComplex);
    }
  } else if (trend) {
    out.mComplexTrend.resize(bins);
    S = floats(out.mComplexTrend);
  } else if (amp || pha || freq || freass || treass || treassD) {
    // None of the complex forms is wanted here, so the amplitude and phase buffer serves as the
    // work area, even if just a reassignment term was requested. Step 8 empties it in that case.
    out.mAmpPha.resize(N + 2);
    S = out.mAmpPha.data();
  } else if (copySignal) {
    // With no spectrum requested, the windowed signal is all that is needed and the FFT is
    // skipped.
    multiplySamples(out.mBD.data(), in.mBD.data(), window.win.data(), W);
  }

  if (S != nullptr) {
    frame_views::repoint(out.mCplx, frame_views::ComplexRange(reinterpret_cast<ComplexFloat*>(S),
                                                              bins, false, false));
    // 3. Transform and the choice of the frequency estimate.
    bool byReassignment = false;
    if (freq && !mFirstFrame) {
      // A phase difference is used for steps above one sample and up to W / winStepRatio; outside
      // that range the frequencies come from reassignment. With W = 2048 and a ratio of 8 the
      // limit is 256. The first frame does not take this choice.
      const double h = std::fabs(in.fhead.inframeStep);
      byReassignment = h <= 1.0 || h > W / mHandle->analysisShared.winStepRatio;
    }
    out.fhead.extInfo.mBoolFlag1 = byReassignment;  // frequencies by reassignment
    // Reassigned frequencies are computed from mFR, so that term is produced for them even if no
    // one asked for it. Step 8 drops it again.
    computeSpectra(window, in, out, treass, freass || byReassignment, treassD);

    // 4. Frequencies.
    if (freq) {
      // If S lies in this buffer it already has N + 2 floats, so the raw spectrum is still there
      // for the conversion to read.
      out.mAmpPha.resize(N + 2);
      viewAmpPhase(out, out.mAmpPha, true, true);
      out.mFre.resize(bins);
      out.mFreInUse = true;
      if (byReassignment) {
        out.mZeroAmpBins = cart2ampphasefreq_deriv(W, N, mSampleRate, S, out.mAmpPha.data(),
                                                   out.mFre.data(), out.mFR.data());
        // The reassignment routine is not given the phase memory, so the phases are stored here by
        // hand for the next frame. They are the odd entries of the pairs: bin 3 is at index 7.
        const float* pairs = out.mAmpPha.data();
        float* memory = mPrevPhase.data();
        for (int k = 0; k < bins; ++k) memory[k] = pairs[2 * k + 1];
      } else if (sse) {
        out.mZeroAmpBins =
            cart2ampphasefreq_sse(W, N, mSampleRate, S, in.fhead.inframeStep, out.mAmpPha.data(),
                                  out.mFre.data(), mPrevPhase.data());
      } else {
        out.mZeroAmpBins =
            cart2ampphasefreq(W, N, mSampleRate, S, in.fhead.inframeStep, out.mAmpPha.data(),
                              out.mFre.data(), mPrevPhase.data());
      }
    }
    // 5. The window-centred complex spectrum.
    if (complex) libfft::phdetrendc(S, S + N, floats(out.mComplex), W, N, 1);
    // 6. Amplitudes and phases without frequencies.
    if ((amp || pha) && !freq) {
      out.mAmpPha.resize(N + 2);
      viewAmpPhase(out, out.mAmpPha, true, true);
      // Step 5 may have overwritten S, so the polar form is taken from the centred spectrum when
      // there is one. Otherwise the centring is done together with the conversion of S.
      if (complex) {
        if (sse) {
          cart2ampphase_sse(N, floats(out.mComplex), out.mAmpPha.data());
        } else {
          cart2ampphase(N, floats(out.mComplex), out.mAmpPha.data());
        }
      } else {
        // If just the low bins need phases, the number of phases is limited to the count set for
        // the track; a full request covers the N / 2 + 1 bins.
        const int phases = (request & ePreFftPhase) != 0
                               ? N / 2 + 1
                               : mHandle->analysisShared.preFftPhaseBins[mTrack];
        cart2ampphase_centred(W, N, S, out.mAmpPha.data(), phases);
      }
    }
  }
  // 7. The complex outputs.
  if (complex) {
    // The transform needs N / 2 + 1 bins, but the view shows N / 2, the same count as for a silent
    // frame. The trend buffer is cut to that length below.
    viewComplex(out, out.mComplex, N / 2);
  } else {
    out.mComplex.resize(0);
    viewComplex(out, out.mComplex, 0);
  }
  out.mComplexTrend.resize(trend ? N / 2 : 0);
  // 8. What was not requested goes.
  if (!amp && !pha) {
    // Must come after the steps above, since the buffer may have held the raw spectrum even though
    // neither amplitudes nor phases were requested.
    out.mAmpPha.resize(0);
    viewAmpPhase(out, out.mAmpPha, false, false);
  } else {
    viewAmpPhase(out, out.mAmpPha, amp, pha);
  }
  if (!freq) {
    out.mFre.resize(0);
    out.mFreInUse = false;
  }
  // mFR may have been filled for the frequencies alone; a term left in place would look like a
  // requested output.
  if (!freass) out.mFR.resize(0);
  if (!treass) out.mTR.resize(0);
  if (!treassD) out.mDD.resize(0);
}

// Serves the requests from a frame that already contains spectra. Data is copied where present,
// and signal and polar form can be rebuilt from the complex spectrum; anything else that is
// missing ends the analysis with a message.
void Fft_Module::runPartial(const DataFrame& inFrame, FftFrame& out, int W, int request,
                            bool copySignal) {
  const auto* p = dynamic_cast<const FftFrame*>(&inFrame);
  if (p == nullptr) {
    throw InternalError("Fft_Module::run::", "partial input frame is not an FFT frame\n", -1);
  }
  const int N = mFftSize;
  // 1. Signal.
  if (copySignal) {
    if (p->mBD.size() > 0) {
      out.mBD = p->mBD;
    } else {
      // Without a stored signal it is rebuilt: the centring is undone with direction -1, then an
      // inverse FFT runs in place. out.mComplex is just the work area here, and step 2 sets its
      // final content.
      if (p->mComplex.size() == 0) partialMissing("signal", "complex");
      out.mBD.resize(N);
      out.mComplex.resize(N / 2 + 1);
      const int count = std::min(p->mComplex.size(), N / 2 + 1);
      const float* src = reinterpret_cast<const float*>(p->mComplex.data());
      libfft::phdetrendc(src, src + 2 * count, floats(out.mComplex), W, N, -1);
      std::copy(floats(out.mComplex), floats(out.mComplex) + N, out.mBD.data());
      if (!libfft::realfft(out.mBD.data(), out.mBD.data(), N, -1, nullptr)) {
        kelvo::KelvoError("realifft_vec:: Error in realfft");
      }
      // The inverse FFT yields N samples, of which the first W are the windowed frame: a window of
      // 2000 in an FFT of 4096 keeps 2000.
      out.mBD.resize(std::max(0, std::min(W, N)));
    }
  } else {
    out.mBD.resize(0);
  }
  // 2. Complex.
  if ((request & ePreFftComplex) != 0) {
    if (p->mCplx.size() == 0) partialMissing("complex", "complex");
    // The smaller of the view's count and the stored count is used, so the copy stays within the
    // source buffer.
    const int count = std::min(p->mCplx.size(), p->mComplex.size());
    out.mComplex.resize(count);
    std::copy(p->mComplex.data(), p->mComplex.data() + count, out.mComplex.data());
    viewComplex(out, out.mComplex, count);
  } else {
    out.mComplex.resize(0);
    viewComplex(out, out.mComplex, 0);
  }
  // 3. Complex with trend.
  if ((request & ePreFftComplexTrend) != 0) {
    if (p->mComplexTrend.size() == 0) partialMissing("trend", "trend");
    copyValues(p->mComplexTrend, out.mComplexTrend);
  } else {
    out.mComplexTrend.resize(0);
  }
  // 4. Amplitudes and phases.
  const bool amp = (request & ePreFftAmp) != 0;
  const bool pha = (request & (ePreFftPhase | ePreFftLowPhase)) != 0;
  if (amp || pha) {
    // Stored pairs are copied as they are. If there are none, they are converted from the complex
    // spectrum, which must then be present.
    if (p->mAmpPha.size() == 0) {
      if (p->mCplx.size() == 0) partialMissing("amp/phase", "complex");
      // carpactopol writes count + 1 pairs; keep them inside N + 2 floats.
      const int count = std::min({p->mCplx.size(), p->mComplex.size(), N / 2});
      out.mAmpPha.resize(std::max(N + 2, 2 * count + 2));
      const float* src = reinterpret_cast<const float*>(p->mComplex.data());
      libfft::carpactopol(src, src + 2 * count, out.mAmpPha.data());
      // Brings the buffer to the usual N + 2 floats, whatever number of bins the input had.
      out.mAmpPha.resize(N + 2);
    } else {
      copyValues(p->mAmpPha, out.mAmpPha);
    }
    viewAmpPhase(out, out.mAmpPha, amp, pha);
  } else {
    out.mAmpPha.resize(0);
    viewAmpPhase(out, out.mAmpPha, false, false);
  }
  // 5. Frequencies.
  if ((request & ePreFftFreq) != 0) {
    if (p->mFre.size() == 0) partialMissing("freq", "freq");
    copyValues(p->mFre, out.mFre);
    out.mFreInUse = true;
  } else {
    out.mFre.resize(0);
    out.mFreInUse = false;
  }
  // 6. Reassignment terms.
  const struct {
    int bit;
    // References, so the loop below reads the input's vectors and writes the output's directly.
    const kelvo::KelvoVectorDC<float>& from;
    kelvo::KelvoVectorDC<float>& to;
    const char* name;
  } terms[] = {{ePreFftFReass, p->mFR, out.mFR, "FR"},
               {ePreFftTReass, p->mTR, out.mTR, "TR"},
               {ePreFftTReassD, p->mDD, out.mDD, "DD"}};
  for (const auto& term : terms) {
    if ((request & term.bit) != 0) {
      // These terms cannot be derived from other data of the frame, so the message gives the same
      // name as wanted and as source.
      if (term.from.size() == 0) partialMissing(term.name, term.name);
      copyValues(term.from, term.to);
    } else {
      term.to.resize(0);
    }
  }
}

}  // namespace trv_2_99_115
