// Transposition of a frame peak by peak: each peak region moves by a whole number of bins (kept
// in the frame's bin offsets for the synthesis) and the fractional rest is realised inside the
// region, by re-synthesising a sinusoid from the window's chirp kernels, by interpolating a
// restart peak, or not at all for the other peaks.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/analysis/peak_processor.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"

namespace trv_2_99_115 {

namespace {

constexpr double kPeakShiftDoubleEps = 2.220446049250313e-16;

// Bin k of the packed one-sided spectrum X (N/2 entries, entry 0 holding DC and Nyquist),
// continued beyond both ends by conjugate symmetry.
ComplexFloat peakShiftSymmetricBin(const kelvo::KelvoVectorDC<ComplexFloat>& X, int N, int k) {
  const int half = N / 2;
  if (X.size() == 0) return ComplexFloat(0.0f, 0.0f);
  if (k == 0) return ComplexFloat(X[0].re, 0.0f);
  if (k == half) return ComplexFloat(X[0].im, 0.0f);
  if (k < 0) {
    const int j = -k;
    return j < X.size() ? ComplexFloat(X[j].re, -X[j].im) : ComplexFloat(0.0f, 0.0f);
  }
  if (k > half) {
    const int j = N - k;
    return j > 0 && j < X.size() ? ComplexFloat(X[j].re, -X[j].im) : ComplexFloat(0.0f, 0.0f);
  }
  return k < X.size() ? X[k] : ComplexFloat(0.0f, 0.0f);
}

// Bin k of a region as the sinusoidal and other paths read it: the stored entry, with the
// Nyquist bin taken as (Nyquist, 0).
ComplexFloat peakShiftRegionBin(const kelvo::KelvoVectorDC<ComplexFloat>& X, int N, int k) {
  if (k >= 0 && k < X.size()) return X[k];
  if (k == N / 2 && X.size() > 0) return ComplexFloat(X[0].im, 0.0f);
  return ComplexFloat(0.0f, 0.0f);
}

float peakShiftNorm2(ComplexFloat v) {
  return v.re * v.re + v.im * v.im;
}

}  // namespace

void PeakProcessor::shiftPeaksAS(DataFrameAna& frame, const PeakSLInfo2& table, float transpMean,
                                 float transpEnd, float noiseGain, float sinGain, bool useResidual,
                                 const kelvo::KelvoVectorDC<std::uint8_t>& transientFlags) {
  FrameHeaderExt& head = frame.fhead;
  if (head.eof) return;
  if (!head.hasExt) head.throwError("PeakProcessor::shiftPeaksAS", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = head.extInfo;
  const int N = mFftSize;
  const int half = N / 2;
  const double sr = mSampleRate;
  const int nb = frame.mAmp.size();

  // Every bin that no region claims goes to bin N/2; bin 0 stays.
  auto& binOffset = ext.mvBinOffset;
  binOffset.resize(std::max(nb, 0));
  for (int k = 0; k < nb; ++k) binOffset[k] = (nb - 1) - k;
  if (nb > 0) binOffset[0] = 0;

  const auto& restartFlags = frame.mvPhRestart;
  if (restartFlags.size() > 0 && (ext.mInfo != 1 || ext.mSpecInfo.size() <= 3)) {
    throw InternalError("a frame's restart marks do not agree with its peaks\n", -1);
  }

  const auto& X = frame.mvOriCplx;
  const auto& bounds = peakRegionBounds(frame);
  const int P = peakRegionCount(frame);
  const int M = frame.mvSinParFre.size();
  const auto& W = mvRestartWeight;
  const bool weights = W.size() > 0;
  const float Pf = mTrAmpFacVal;
  const float R = mTrRelaxToVal;
  auto& out = mvOutSpectrum;
  auto& outSin = mvOutSinCplx;
  const auto& sinCplx = ext.mSinCplx;
  auto& binFreq = frame.mFre;
  const double step = head.inframeStep;
  const int windowSize = ext.windowSize;
  const double slopeScale = static_cast<double>(windowSize);
  const bool residualStored = frame.mvOriCplx_Sin.size() > 0;

  auto weightAt = [&](int k) { return k < W.size() ? W[k] : 0.0f; };
  auto blend = [&](float g, int k) {
    const float w = weightAt(k);
    return (1.0f - w) * R * g + Pf * w;
  };
  auto writeOut = [&](int k, ComplexFloat v) {
    if (k >= 0 && k < out.size()) out[k] = v;
  };
  auto writeSin = [&](int k, ComplexFloat v) {
    if (k >= 0 && k < outSin.size()) outSin[k] = v;
  };
  auto raiseFreq = [&](int k, double hz) {
    if (k >= 0 && k < binFreq.size()) binFreq[k] = static_cast<float>(binFreq[k] + hz);
  };
  // The energy of the frame's sinusoidal spectrum at the peak bin (0 without one).
  auto sinEnergyAt = [&](int k0) {
    return k0 >= 0 && k0 < sinCplx.size() ? peakShiftNorm2(sinCplx[k0]) : 0.0f;
  };

  for (int i = 0; i < P; ++i) {
    const int k0 = frame.mvMaxPos[i];
    int s = std::max(bounds[i], 0);
    int e = std::min(bounds[i + 1] - 1, nb - 1);
    if (k0 < 0 || k0 >= nb) continue;  // a peak outside the spectrum is left alone
    const bool restart =
        restartFlags.size() > 0 && k0 < restartFlags.size() && restartFlags[k0] != 0;
    const int isSin = k0 < frame.mvIsSin.size() ? frame.mvIsSin[k0] : 0;
    const bool candidate =
        isSin != 0 && !restart &&
        (transientFlags.size() == 0 || (k0 < transientFlags.size() && transientFlags[k0] == 0));
    double f = -1.0;
    double a = 0.0;
    double phi = 0.0;
    double sigma = 0.0;
    bool good = false;
    if (candidate && i < M) {
      f = frame.mvSinParFre[i];
      a = i < frame.mvSinParAmp.size() ? frame.mvSinParAmp[i] : 0.0;
      phi = i < frame.mvSinParPha.size() ? frame.mvSinParPha[i] : 0.0;
      sigma = i < frame.mvSinParSlo.size() ? frame.mvSinParSlo[i] : 0.0;
      good = a > 0.0;
    } else {
      if (candidate) estimatePeakParameters(frame, table, i, f, a, phi, sigma);
      good = lookupPeakFreqPhase(*this, frame, candidate, i, f, phi, sigma);
    }
    const double t = good ? transpEnd : transpMean;
    if (t * f > 0.5) {
      if (static_cast<float>(k0) * static_cast<float>(t) > static_cast<float>(X.size())) break;
      continue;
    }
    const double pos = N * f;
    const double shiftD = std::nearbyint(t * pos - pos);
    if (!(std::fabs(shiftD) <= N)) continue;  // not a finite move inside the spectrum
    const int shift = static_cast<int>(shiftD);
    const double dst = t * pos - shiftD;
    const double delta = dst - pos;
    if (std::fabs(delta) > 0.5001) {
      throw InternalError("a shifted peak moves more than half a bin from its place", -1);
    }
    const double df = f * (t - 1.0);
    const float w = static_cast<float>(isSin & 63) * 0.015873017f;
    const float gS = (1.0f - w) * noiseGain + w * sinGain;
    const float gR = (1.0f - w) * noiseGain + w * (useResidual ? noiseGain : sinGain);

    if (restart) {
      const int dp = delta > 0.0 ? 1 : 0;
      const int dn = delta < 0.0 ? 1 : 0;
      if (shift + e + dn > half) e = half - shift - dn;
      if (shift + s - dp < 0) s = dp - shift;
      if (s > e) continue;
      for (int k = s; k <= e; ++k) binOffset[k] = shift;
      const int n = e - s + 1;
      mvScratchCplx.resize(n + 2);
      for (int k = s - dp; k <= e + dn; ++k) {
        mvScratchCplx[k - (s - dp)] = peakShiftSymmetricBin(X, N, k);
      }
      auto Y = [&](int k) { return mvScratchCplx[k - (s - dp)]; };
      mvScratchShift.resize(n);
      const float ad = static_cast<float>(std::fabs(delta));
      for (int j = 0; j < n; ++j) {
        const ComplexFloat y = Y(s + j);
        if (delta > 0.0) {
          const ComplexFloat yl = Y(s + j - 1);
          mvScratchShift[j] =
              ComplexFloat(ad * yl.re + (1.0f - ad) * y.re, ad * yl.im + (1.0f - ad) * y.im);
        } else if (delta < 0.0) {
          const ComplexFloat yr = Y(s + j + 1);
          mvScratchShift[j] =
              ComplexFloat((1.0f - ad) * y.re + ad * yr.re, (1.0f - ad) * y.im + ad * yr.im);
        } else {
          mvScratchShift[j] = y;
        }
      }
      const float theta = static_cast<float>(2.0 * M_PI * ext.mSpecInfo[1] * df);
      const float ct = std::cos(theta);
      const float st = std::sin(theta);
      for (int j = 0; j < n; ++j) {
        const ComplexFloat z = mvScratchShift[j];
        mvScratchShift[j] = ComplexFloat(z.re * ct - z.im * st, z.re * st + z.im * ct);
      }
      for (int j = 0; j < n; ++j) {
        const float G = weights ? blend(gS, s + j) : Pf;
        writeOut(s + j, mvScratchShift[j] * G);
      }
      if (sinEnergyAt(k0) > 0.0f) {
        for (int j = 0; j < n; ++j) writeSin(s + j, mvScratchShift[j]);
      }
      for (int k = s; k <= e; ++k) raiseFreq(k, static_cast<float>(sr * df));
      continue;
    }

    // Sinusoidal and other regions: targets clipped to the spectrum.
    if (s + shift > half || e + shift < 0 || s > e) continue;
    const int s2 = s + shift < 0 ? -shift : s;
    const int e2 = e + shift > half ? half - shift : e;
    for (int k = s2; k <= e2; ++k) binOffset[k] = shift;

    if (good) {
      const int n2 = e2 - s2 + 1;
      mvScratchRes.resize(n2);
      if (!residualStored) {
        synthesizePeakSpectrum(frame, table, phi, sigma, pos, static_cast<float>(a), s, e,
                               mvScratchCplx, slopeScale, ext.mNormFact);
        for (int k = s2; k <= e2; ++k) {
          const ComplexFloat x = peakShiftRegionBin(X, N, k);
          const ComplexFloat y = mvScratchCplx[k - s];
          mvScratchRes[k - s2] = ComplexFloat(x.re - y.re, x.im - y.im);
        }
      } else {
        for (int k = s2; k <= e2; ++k) {
          mvScratchRes[k - s2] =
              k < frame.mvOriCplx_Res.size() ? frame.mvOriCplx_Res[k] : ComplexFloat(0.0f, 0.0f);
        }
      }
      float sigmaNew;
      if (std::fabs(step) <= kPeakShiftDoubleEps) {
        sigmaNew = static_cast<float>(sigma);
      } else {
        const float dt = static_cast<float>(t) - transpMean;
        sigmaNew = static_cast<float>((dt * f / (step * 0.5)) * windowSize + transpMean * sigma);
      }
      synthesizePeakSpectrum(frame, table, phi, sigmaNew, dst, static_cast<float>(a), s, e,
                             mvScratchCplx, slopeScale, ext.mNormFact);
      for (int k = s2; k <= e2; ++k) {
        const ComplexFloat sn = mvScratchCplx[k - s];
        const ComplexFloat rs = mvScratchRes[k - s2];
        const float A = weights ? blend(gS, k) : gS;
        const float B = weights ? blend(gR, k) : gR;
        writeOut(k, ComplexFloat(A * sn.re + B * rs.re, A * sn.im + B * rs.im));
      }
      const float es = sinEnergyAt(k0);
      if (es > 0.0f) {
        const float ex = peakShiftNorm2(peakShiftRegionBin(X, N, k0));
        // A silent peak bin gives no scale: the sinusoidal part is written unscaled.
        const float scale = ex > 0.0f ? std::sqrt(es / ex) : 1.0f;
        for (int k = s2; k <= e2; ++k) {
          const ComplexFloat sn = mvScratchCplx[k - s];
          const ComplexFloat rs = mvScratchRes[k - s2];
          writeSin(k, ComplexFloat((sn.re + rs.re) * scale, (sn.im + rs.im) * scale));
        }
      }
      // The bins keep the frequencies the analysis measured from their phases, and the
      // synthesis advances their phases from those. The change of frequency therefore starts
      // from the peak's measured bin frequency when its region has one: the fitted frequency
      // carries the window's interpolation bias (a few hundredths of a bin), which the
      // transposition would otherwise add to the moved tone.
      double dfBins = df;
      double fBin = -1.0;
      double phiBin = 0.0;
      double sigmaBin = 0.0;
      if (lookupPeakFreqPhase(*this, frame, true, i, fBin, phiBin, sigmaBin)) {
        dfBins = fBin * (t - 1.0);
      }
      const float c =
          windowSize != 0 ? static_cast<float>(step * 0.5 * (sigmaNew - sigma) / windowSize) : 0.0f;
      for (int k = s2; k <= e2; ++k) raiseFreq(k, static_cast<float>(sr * (dfBins - c)));
      continue;
    }

    // Other region: the bins keep their values; only the whole-bin move and the gain apply.
    for (int k = s2; k <= e2; ++k) {
      const float C = weights ? (1.0f - weightAt(k) + Pf * weightAt(k)) * R * noiseGain : noiseGain;
      writeOut(k, peakShiftRegionBin(X, N, k) * C);
    }
    if (sinEnergyAt(k0) > 0.0f) {
      for (int k = s2; k <= e2; ++k) writeSin(k, peakShiftRegionBin(X, N, k));
    }
    const float sigmaF = static_cast<float>(sigma);
    const float c =
        windowSize != 0 ? static_cast<float>(step * 0.5 * (sigmaF - sigma) / windowSize) : 0.0f;
    for (int k = s2; k <= e2; ++k) raiseFreq(k, static_cast<float>(sr * (df - c)));
  }

  // Phase-lock limit: a quiet sinusoidal part keeps only short locks.
  long L = N;
  const float as = std::fabs(sinGain);
  const float an = std::fabs(noiseGain);
  if (as < an && static_cast<double>(as / an) < 0.7) {
    L = static_cast<long>(3.0f * static_cast<float>(N) * as /
                          (static_cast<float>(windowSize) * an));
  }
  auto& locks = frame.mvPhSyncOffset;
  for (int k = 0; k < locks.size(); ++k) {
    if (std::labs(static_cast<long>(locks[k])) > L) locks[k] = 0;
  }
}

}  // namespace trv_2_99_115
