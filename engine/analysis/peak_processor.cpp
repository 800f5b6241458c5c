// The peak processor's life cycle, the phase wrap and the transposition means shared by the
// peak operations.
#include "engine/analysis/peak_processor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "engine/core/analysis_settings.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/reader_settings.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

namespace {

constexpr double kPeakProcSmallestNormal = 2.2250738585072014e-308;
constexpr double kPeakProcDoubleEps = 2.220446049250313e-16;

// Process-wide once-only flags of the extreme-transposition warning: one for the time-weighted
// means, one for the reciprocal means.
std::atomic<bool> sPeakProcMeanWarned{false};
std::atomic<bool> sPeakProcReciprocalWarned{false};

template <class V>
void zeroFill(V& v) {
  // Writes value-initialised elements of the vector's own type and keeps its size; an empty vector
  // is left as it is.
  std::fill(v.data(), v.data() + v.size(), typename std::remove_reference_t<decltype(v[0])>());
}

// The mean of the curve: pair weights from `pairWeight`, a single point from `single`.
template <class Pair, class Single>
double curveMean(const kelvo::KelvoVectorDC<double>& times,
                 const kelvo::KelvoVectorDC<double>& factors, double sampleRate,
                 std::atomic<bool>& flag, Pair pairWeight, Single single) {
  // A curve with fewer factors than times is averaged over the points both have.
  const int n = std::min(times.size(), factors.size());
  // An empty curve has the mean 0, not the neutral factor 1.
  if (n == 0) return 0.0;
  if (n == 1) return single(factors[0]);
  double lo = factors[0];
  double hi = factors[0];
  double sum = 0.0;
  for (int k = 0; k + 1 < n; ++k) {
    double w = pairWeight(factors[k], factors[k + 1]);
    // Catches zero, negative, subnormal and NaN weights. The factor at the segment's right end
    // then stands in for the weight, after a warning through the caller's flag.
    if (w < kPeakProcSmallestNormal || std::isnan(w)) {
      warnExtremeTransposition(flag);
      w = factors[k + 1];
    }
    // Each segment counts by its length in samples. Times 0, 1, 3 with factors 1, 2, 2 and the
    // weights of transpositionMean give 1.5 * 1 + 2 * 2 = 5.5 per unit of sample rate, and a mean
    // of 5.5 / 3 = 1.833.
    sum += w * (times[k + 1] * sampleRate - times[k] * sampleRate);
    lo = std::min(lo, factors[k + 1]);
    hi = std::max(hi, factors[k + 1]);
  }
  // A constant curve returns its exact value, free of the rounding of the sum and whatever the
  // time span.
  if (lo == hi) return single(lo);
  const double span = times[n - 1] * sampleRate - times[0] * sampleRate;
  if (std::fabs(span) > kPeakProcDoubleEps) return sum / span;
  // Points that all but coincide in time leave nothing to divide by, so the neutral factor is
  // returned.
  return 1.0;
}

}  // namespace

PeakProcessor::PeakProcessor(P_handle* handle, int inputIndex)
    : mHandle(handle), mInputIndex(inputIndex) {}

PeakProcessor::~PeakProcessor() = default;

// Has to run before setFftParams, which decides from mTrAmpRestart and mTrRelax whether the
// restart arrays are sized.
void PeakProcessor::initSettings(const AnalysisSettings& settings, int channel) {
  P_handle& h = *mHandle;
  const ReaderSettings& r = h.reader;
  auto init = [&](ParameterHandler& handler, const std::string& text, float value, bool orDefault) {
    handler.mParamString = text;
    if (orDefault) {
      handler.initOrDefault(h.rtParams, channel, value);
    } else {
      handler.init(h.rtParams, channel, value);
    }
  };
  mForceRelax = settings.tdForceRelax;
  mPreserveTransients = r.mlPreserveTransients[mInputIndex];
  mTrAmpRestart = mPreserveTransients;
  mvRepSetPartials.resize(static_cast<int>(settings.vuRepetitionPartials.size()));
  for (int k = 0; k < mvRepSetPartials.size(); ++k) {
    mvRepSetPartials[k] = settings.vuRepetitionPartials[static_cast<std::size_t>(k)];
  }
  mPeakReplaceLim = settings.vuRepetitionLimit;
  // A constant negative relaxation time counts as none; a curve or a real-time slot stays.
  init(mTrRelax, r.tdRelax, 0.0f, false);
  bool relaxTo = mTrRelax.isValid();
  if (relaxTo && mTrRelax.numBreakPoints() <= 1 && mTrRelax.rtSlot() < 0 &&
      mTrRelax.getValue(0.0, h.rtParams) < 0.0f) {
    // The handler itself is replaced, not just the local flag cleared, because setFftParams asks
    // mTrRelax again.
    mTrRelax = ParameterHandler();
    relaxTo = false;
  }
  if (relaxTo) init(mTrRelaxTo, r.tdRelaxTo, 1.0f, true);
  init(mTrAmpFac, r.tdAmpFac, 1.0f, true);
}

void PeakProcessor::setFftParams(int fftSize, double sampleRate) {
  mFftSize = fftSize;
  mSampleRate = sampleRate;
  mInvSampleRate = sampleRate != 0.0 ? 1.0 / sampleRate : 0.0;
  mBinSpacing = fftSize > 0 ? static_cast<float>(sampleRate / fftSize) : 0.0f;
  mStateA = 0;
  mStateB = 0;
  // The bins from zero to half the sample rate, both included: 1025 for an FFT size of 2048.
  const int bins = fftSize > 0 ? fftSize / 2 + 1 : 0;
  if (mTrAmpRestart && mTrRelax.isValid()) {
    mvRestartWeight.resize(bins);
    mvTrDecay.resize(bins);
    zeroFill(mvRestartWeight);
    zeroFill(mvTrDecay);
  }
  // These calls only reserve room, so that later resizing up to this size need not allocate; the
  // contents are not set here.
  mvScratchCplx.reserve(bins);
  mvScratchRes.reserve(bins);
  mvScratchShift.reserve(bins);
  // Room for fftSize + 2 floats, as many as the real and imaginary parts of fftSize / 2 + 1 bins
  // take.
  mvScratchFloat.reserve(fftSize + 2);
  const int n = std::max(fftSize, 0);
  for (auto* v : {&mvPartialWeights, &mvPartialFreqs, &mvPhaseWork, &mvAlignedPhases,
                  &mvPartialPhases, &mvCandidateScores}) {
    v->reserve(n);
  }
  mvHarmLastPhase.resize(n);
  zeroFill(mvHarmLastPhase);
  mvHarmState.resize(n);
  zeroFill(mvHarmState);
}

// Clears the restart arrays at their present size and empties the output spectrum; settings and
// FFT parameters stay, so the processor can go on without another setup.
void PeakProcessor::reset() {
  zeroFill(mvRestartWeight);
  zeroFill(mvTrDecay);
  mFirstFrame = true;
  mvOutSpectrum.resize(0);
}

// Subtracts the nearest whole number of turns, which leaves a value within about half a turn of
// zero. For x = 4, 0.637 rounds to 1 and the result is 4 - 6.283 = -2.283.
float wrapPhase(float x) {
  return x + -6.2831855f * std::nearbyint(0.15915494f * x);
}

// Adjusted bounds take precedence as soon as there are any. The result refers into the frame, so
// it must not be used after the frame is gone or its bounds are resized.
const kelvo::KelvoVectorDC<std::int32_t>& peakRegionBounds(const DataFrameAna& frame) {
  return frame.mvMinPosAdj.size() > 0 ? frame.mvMinPosAdj : frame.mvMinPos;
}

// Region i needs bounds i and i + 1, so five peaks with five bounds make four regions. Without
// bounds the size less one is -1, which is raised to 0.
int peakRegionCount(const DataFrameAna& frame) {
  return std::max(std::min(frame.mvMaxPos.size(), peakRegionBounds(frame).size() - 1), 0);
}

double transpositionMean(const kelvo::KelvoVectorDC<double>& times,
                         const kelvo::KelvoVectorDC<double>& factors, double sampleRate) {
  return curveMean(
      times, factors, sampleRate, sPeakProcMeanWarned,
      [](double a, double b) { return (a + b) / 2.0; }, [](double f) { return f; });
}

// Averages the reciprocal of each segment's mean factor, which is not the reciprocal of
// transpositionMean. For times 0, 1, 3 and factors 1, 2, 2 it gives (0.667 + 0.5 * 2) / 3 = 0.556,
// against 1 / 1.833 = 0.545.
double reciprocalTranspositionMean(const kelvo::KelvoVectorDC<double>& times,
                                   const kelvo::KelvoVectorDC<double>& factors, double sampleRate) {
  return curveMean(
      times, factors, sampleRate, sPeakProcReciprocalWarned,
      [](double a, double b) { return 2.0 / (a + b); }, [](double f) { return 1.0 / f; });
}

}  // namespace trv_2_99_115
