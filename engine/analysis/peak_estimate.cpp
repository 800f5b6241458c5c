// Sinusoidal parameters of one spectral peak, and the check of a frequency estimate against the
// peak's bins.
#include <algorithm>
#include <cmath>

#include "engine/analysis/peak_processor.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

namespace {

constexpr float kPeakEstFloatEps = 1.1920929e-07f;
constexpr double kPeakEstSmallestNormal = 2.2250738585072014e-308;

// Bin-level values: the bin's own frequency and phase, the amplitude from the energy of the
// peak's bins.
void peakEstimateFallback(const DataFrameAna& frame, int peakIndex, int k, double& frequency,
                          double& amplitude, double& phase, double& slope) {
  const int nbins = frame.mAmp.size();
  slope = 0.0;
  const double rate = frame.fhead.sampleRate;
  // Dividing by the sample rate gives cycles per sample, the unit lookupPeakFreqPhase expects when
  // it multiplies by the FFT size to get a bin position.
  frequency =
      (k < frame.mFre.size() && rate != 0.0) ? static_cast<double>(frame.mFre[k]) / rate : 0.0;
  phase = k < frame.mPha.size() ? frame.mPha[k] : 0.0f;
  float sum = 0.0f;
  if (peakIndex + 1 < frame.mvMinPos.size()) {
    const int lo = std::max(frame.mvMinPos[peakIndex], 0);
    const int hi = std::min(frame.mvMinPos[peakIndex + 1], nbins - 1);
    for (int j = lo; j <= hi; ++j) sum += frame.mAmp[j] * frame.mAmp[j];
  }
  // The FFT size that belongs to nbins half-spectrum bins, 2048 for 1025. A single bin gives 0,
  // and the amplitude is then 0 instead of a division by zero.
  const float divisor = static_cast<float>(2 * nbins - 2);
  amplitude = divisor > 0.0f ? std::sqrt(sum / divisor * frame.mEnergyNormFact) : 0.0f;
  if (std::isnan(amplitude)) amplitude = 0.0;
}

}  // namespace

// Fits one parabola to the log amplitudes and one to the unwrapped phases of the peak bin and its
// two neighbours, then derives all four results from the coefficients. Peaks that cannot carry
// such a fit get the bin-level values, with slope 0.
void estimatePeakParameters(const DataFrameAna& frame, const PeakSLInfo2& table, int peakIndex,
                            double& frequency, double& amplitude, double& phase, double& slope) {
  const int nbins = frame.mAmp.size();
  const int k = frame.mvMaxPos[peakIndex];
  // A peak at an edge of the spectrum has no neighbour on one side: bin-level values.
  if (k < 1 || k > nbins - 2 || k + 1 >= frame.mPha.size()) {
    peakEstimateFallback(frame, peakIndex, k, frequency, amplitude, phase, slope);
    return;
  }
  const float a = frame.mAmp[k];
  const float am = frame.mAmp[k - 1];
  const float ap = frame.mAmp[k + 1];
  // The fit needs a centre no lower than its neighbours and neighbours of at least a tenth of it.
  // Together with the lower limit on a, this also keeps the arguments of the three logarithms
  // above zero.
  if (am < 0.1f * a || a < kPeakEstFloatEps || ap < 0.1f * a || a < am || a < ap) {
    peakEstimateFallback(frame, peakIndex, k, frequency, amplitude, phase, slope);
    return;
  }
  const double h = table.mFacBin2Rad;
  const float phi0 = frame.mPha[k];
  const float lm = std::log(am);
  const float l0 = std::log(a);
  const float lp = std::log(ap);
  // Neighbour phases are taken within half a turn of the centre's, or a wrap between bins would
  // pass for curvature. With phi0 = 3.0 and a next phase of -3.0, the step -6.0 wraps to 0.283 and
  // phip is 3.283.
  const double phip = phi0 + static_cast<double>(wrapPhase(frame.mPha[k + 1] - phi0));
  const double phim = phi0 + static_cast<double>(wrapPhase(frame.mPha[k - 1] - phi0));
  const double alpha = static_cast<double>(lm + lp - 2.0f * l0) * 0.5 / (h * h);
  double deltaPrime = 0.0;
  double beta = 0.0;
  // A parabola this flat has no usable vertex, and delta below divides by alpha. The centre bin's
  // values are taken, and with beta and deltaPrime still 0 the frequency is the bin centre and the
  // slope 0.
  if (alpha >= -1.1920928955078125e-7) {
    amplitude = std::exp(static_cast<double>(l0));
    phase = phi0;
  } else {
    const double b = static_cast<double>(lp - lm) * 0.5 / h;
    const double gamma = (phip + phim - 2.0 * phi0) * 0.5 / (h * h);
    const double d = (phip - phim) * 0.5 / h;
    // alpha is negative in this branch, so D is negative and p positive, which the divisions by p
    // below rely on.
    const double D = -4.0 * (alpha * alpha + gamma * gamma);
    const double p = alpha / D;
    beta = gamma / D;
    // The vertex of the log-amplitude parabola, in radians from bin k. With h = 1 and logs -2, 0,
    // -1, alpha is -1.5, b is 0.5 and delta is 1/6; Lambda, the height there, is 0.042.
    const double delta = -0.5 * b / alpha;
    const double K = -2.0 * p * (2.0 * delta * gamma + d);
    const double Lambda = l0 + b * delta + alpha * delta * delta;
    const double Phi = phi0 + d * delta + gamma * delta * delta;
    const kelvo::KelvoVectorDC<double>& c = table.mvBCorAbe;
    // Nine coefficients replace the constants of this closed form. The set 1, 0, 1, 0, -1, -0.25,
    // 0.25, 0.25, -0.5 would give the same results as this branch, which shows what each entry
    // scales.
    if (c.size() < 9) {
      const double r = beta / p;
      amplitude = std::exp(Lambda + K * K / (-4.0 * p) + 0.25 * std::log(1.0 + r * r));
      deltaPrime = delta - K * beta / p;
      phase =
          wrapPhase(static_cast<float>(Phi + beta * K * K / (4.0 * p * p) - 0.5 * std::atan(r)));
    } else {
      const double Kp = (c[0] + c[1] * delta * delta) * K;
      const double betaP = c[2] * beta + c[3] * delta * K;
      const double r = betaP / p;
      amplitude = std::exp(Lambda + c[6] * std::log(1.0 + r * r) + c[5] * Kp * Kp / p);
      deltaPrime = delta + c[4] * Kp * betaP / p;
      phase = wrapPhase(
          static_cast<float>(Phi + c[8] * std::atan(r) + c[7] * Kp * Kp * betaP / (p * p)));
      beta = betaP;
    }
  }
  slope = table.mWinSize * beta * 0.3183098861837907;
  const int fftSize = table.getFFTSize();
  const int n = table.mOverSamp > 0 ? fftSize / table.mOverSamp : 0;
  // deltaPrime is in radians, so dividing by h turns it back into bins. For an FFT size of 4096,
  // mOverSamp 2, k = 100 and an offset of 0.25 bin the result is 100.25 / 2048 = 0.04895.
  frequency = n > 0 ? (k + deltaPrime / h) / n : 0.0;
}

bool lookupPeakFreqPhase(const PeakProcessor& pp, const DataFrameAna& frame, bool estimated, int i,
                         double& frequency, double& phase, double& slope) {
  const int N = pp.mFftSize;
  const auto& bounds = peakRegionBounds(frame);
  const int c = bounds[i];
  const int g = bounds[i + 1] - 1;
  double x = N * frequency;
  // The region's bins c to g are widened by half a bin on each side: bins 10 to 14 accept
  // positions from 9.5 to 14.5. A frequency inside is kept, with its phase and slope untouched.
  if (x + 0.5 >= c && x - 0.5 <= g) return estimated;

  const int M = frame.mAmp.size();
  const int s = frame.mvMaxPos[i];
  const auto& offsets = frame.mvPhSyncOffset;
  // A bin without a phase-sync offset (or a frame without offsets) is its own reference.
  auto isReference = [&](int b) { return b < 0 || b >= offsets.size() || offsets[b] == 0; };
  int u = s;
  // Walks up from the peak to the nearest reference bin; the block below does the same downwards.
  // If the peak bin is itself a reference inside the region, both searches stop on it.
  if (!(s > g || isReference(s))) {
    u = s + 1;
    while (u <= g && !isReference(u)) ++u;
  }
  int d = s;
  if (!(s < c || isReference(s))) {
    d = s - 1;
    while (d >= c && !isReference(d)) --d;
  }
  auto ampAt = [&](int b) { return b >= 0 && b < M ? frame.mAmp[b] : 0.0f; };
  int r = -1;
  if (u <= g) {
    // With a reference on both sides the louder one wins, and the upper one on a tie.
    r = (d >= c && ampAt(u) < ampAt(d)) ? d : u;
  } else if (d >= c) {
    r = d;
  }
  bool inRegion = false;
  if (r >= 0 && r < frame.mFre.size() && pp.mSampleRate != 0.0) {
    frequency = frame.mFre[r] / pp.mSampleRate;
    x = N * frequency;
    inRegion = x + 0.5 >= c && x - 0.5 <= g;
  }
  if (!inRegion) {
    // No reference gave a frequency inside the region, so it comes from the peak's own amplitudes.
    // The result is still reported as not accepted, because inRegion stays false.
    const double twoM = 2.0 * M - 2.0;
    if (s <= 0 || s >= M - 1) {
      frequency = twoM > 0.0 ? s / twoM : 0.0;
    } else {
      double a = frame.mAmp[s - 1];
      double b = frame.mAmp[s];
      double e = frame.mAmp[s + 1];
      if (a > kPeakEstSmallestNormal && b > kPeakEstSmallestNormal && e > kPeakEstSmallestNormal) {
        a = std::log(a);
        b = std::log(b);
        e = std::log(e);
      }
      const double E = (a + e - 2.0 * b) / 2.0;
      float F = static_cast<float>((e - a) / 2.0 / (-2.0 * E));
      // A flat parabola makes the quotient infinite or NaN, and an offset beyond half a bin would
      // point nearer to another bin; both fall back to the bin centre. Logs -2, 0, -1 give E =
      // -1.5 and F = 1/6.
      if (E == 0.0 || std::isnan(E) || std::isnan(F) || std::fabs(F) > 0.5f) F = 0.0f;
      frequency = static_cast<float>((F + s) / twoM);
    }
  }
  // Phase at the new frequency.
  slope = 0.0;
  x = N * frequency;
  const auto& P = frame.mPha;
  const int MP = P.size();
  const int lo = static_cast<int>(std::floor(x));
  const int hi = static_cast<int>(std::ceil(x));
  if (MP < 2) {
    phase = 0.0;
  } else if (lo <= 0) {
    phase = wrapPhase(P[std::min(std::max(hi, 1), MP - 1)]);
  } else if (hi < MP - 1) {
    // Interpolates along the shorter way round between the two bins. At x = 10.25, hi is 11 and
    // the weight of the step is 1 - 0.75 = 0.25; at a whole x the step is 0 and P[lo] comes out.
    phase = P[lo] + wrapPhase(P[hi] - P[lo]) * static_cast<float>(1.0 - (hi - x));
  } else {
    phase = wrapPhase(P[std::min(lo, MP - 2)]);
  }
  return estimated && inRegion;
}

}  // namespace trv_2_99_115
