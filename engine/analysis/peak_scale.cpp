// Sinusoid/noise remixing of a frame without shifting, with the transient restart compensation:
// bin by bin from the sinusoidality weights, or peak by peak from the split of each sinusoidal
// peak into its sinusoid and residual (residual mode).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/analysis/peak_processor.h"
#include "engine/analysis/peak_slope_tables.h"
#include "engine/core/p_handle.h"
#include "engine/graph/data_frame_ana.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Applies separate gains to the sinusoidal and noise parts of a frame and blends in the transient
// restart factor. Without the residual mode each bin's amplitude is multiplied by one factor; with
// it, sinusoidal peak regions are rebuilt as complex bins and turned back into amplitude, phase
// and frequency, while other regions are only scaled. The restart values and weights are members
// filled by getAmpRestartFac, which has to run on the frame first. The caller's prevPhases links
// successive frames, because new bin frequencies come from the phase advance since the preceding
// call.
float peakScaleMixGain(int w, float sinGain, float noiseGain) {
  return static_cast<float>(w) * (sinGain / 63.0f) +
         static_cast<float>(63 - w) * (noiseGain / 63.0f);
}

// Sizes and tables are matched by index, and the nearest size wins: 3000 among 1024, 2048 and 4096
// picks 2048. On a tie the earlier entry stays, since the comparison is strict.
const PeakSLInfo2& peakScaleTable(const P_handle& h, int track, int windowSize) {
  const auto& sizes = h.windowSizes[track];
  const auto& tables = h.analysisShared.peakSlInfo[track];
  if (sizes.empty()) kelvo::KelvoError("min/max_elem called for empty expression \n");
  std::size_t best = 0;
  for (std::size_t k = 1; k < sizes.size(); ++k) {
    if (std::labs(static_cast<long>(sizes[k]) - windowSize) <
        std::labs(static_cast<long>(sizes[best]) - windowSize)) {
      best = k;
    }
  }
  if (best >= tables.size() || tables[best] == nullptr) {
    kelvo::KelvoError("PeakProcessor::scalePeaks:: no peak-shape table for the frame's window\n");
  }
  return *tables[best];
}

// Dividing by the larger part avoids squaring large values, which could overflow: 3 and 4 give 4 *
// sqrt(1 + 0.5625) = 5. The early return also keeps 0/0 out when both parts are zero.
float peakScaleAbs(float re, float im) {
  if (im == 0.0f) return std::fabs(re);
  const float a = std::fabs(re);
  const float b = std::fabs(im);
  const float mx = std::max(a, b);
  const float mn = std::min(a, b);
  return mx * std::sqrt(1.0f + (mn / mx) * (mn / mx));
}

// The explicit branch makes the phase of a zero bin 0 whatever the signs of its zeros; atan2 alone
// could return pi.
float peakScaleArg(float re, float im) {
  if (re == 0.0f) {
    if (im > 0.0f) return static_cast<float>(M_PI / 2);
    if (im < 0.0f) return static_cast<float>(-M_PI / 2);
    return 0.0f;
  }
  return std::atan2(im, re);
}

}  // namespace

void PeakProcessor::scalePeaks(DataFrameAna& frame, int track, bool mixOn, float sinGain,
                               float noiseGain, bool useResidual, double mixMaxFreq,
                               kelvo::KelvoVectorDC<float>& prevPhases,
                               kelvo::KelvoVectorDC<float>* phaseDelta) {
  if (frame.mZeroFrame || frame.fhead.eof) return;
  if (!frame.fhead.hasExt)
    frame.fhead.throwError("PeakProcessor::scalePeaks", kNoExtendedHeaderInfo);
  const int N = mFftSize;
  // 6000 Hz at rate 48000 and N = 4096 gives bin 512. From half the sample rate upwards the value
  // N/2 + 1 lies past the last bin and means no limit.
  const int limitBin = mixMaxFreq < 0.5 * mSampleRate
                           ? static_cast<int>(std::nearbyint(mixMaxFreq / mSampleRate * N))
                           : N / 2 + 1;
  if (!mixOn && !mTrAmpRestart) return;
  if (phaseDelta != nullptr)
    std::fill(phaseDelta->data(), phaseDelta->data() + phaseDelta->size(), 0.0f);

  const auto& isSin = frame.mvIsSin;
  const auto& restart = frame.mvPhRestart;
  const auto& W = mvRestartWeight;
  const bool weights = W.size() > 0;
  // The low six bits are the sinusoidality weight, 0 for pure noise gain and 63 for pure sinusoid
  // gain. Bins past the end of the array count as noise.
  auto wAt = [&](int k) { return k < isSin.size() ? (isSin[k] & 63) : 0; };
  auto rAt = [&](int k) { return k < restart.size() && restart[k] != 0 ? 1.0f : 0.0f; };
  auto weightAt = [&](int k) { return k < W.size() ? W[k] : 0.0f; };
  // With w = 0.25, mTrRelaxToVal = 1, g = 0.8 and mTrAmpFacVal = 2 this gives 0.6 + 0.5 = 1.1.
  auto blend = [&](float g, int k) {
    const float w = weightAt(k);
    return (1.0f - w) * mTrRelaxToVal * g + w * mTrAmpFacVal;
  };
  const auto& bounds = peakRegionBounds(frame);
  const int P = peakRegionCount(frame);
  const int nb = frame.mAmp.size();

  // Without mixing, restart weights or restarted bins every factor of the bin-by-bin rule is 1:
  // the amplitudes stay as they are.
  const bool unity = !mixOn && mTrAmpRestart && !weights && restart.size() == 0;
  if (unity) {
    // nothing to scale
  } else if (!(mixOn && useResidual)) {
    int last = nb - 1;
    // The range runs on to the bound after the first peak above the limit, so that peak's region
    // is not cut in the middle. If no peak lies above it, the whole spectrum is scaled.
    if (limitBin < N / 2 + 1) {
      for (int m = 0; m < P; ++m) {
        if (frame.mvMaxPos[m] > limitBin) {
          last = std::min(bounds[m + 1], nb - 1);
          break;
        }
      }
    }
    for (int k = 0; k <= last; ++k) {
      float factor = 1.0f;
      const float g = peakScaleMixGain(wAt(k), sinGain, noiseGain);
      if (!mTrAmpRestart) {
        factor = g;
      } else if (weights) {
        factor =
            mixOn ? blend(g, k) : (1.0f - weightAt(k)) * mTrRelaxToVal + weightAt(k) * mTrAmpFacVal;
      } else if (restart.size() > 0) {
        const float r = rAt(k);
        // r is either 0 or 1, so this selects between the two gains rather than fading.
        factor = mixOn ? g * (1.0f - r) + mTrAmpFacVal * r : (r != 0.0f ? mTrAmpFacVal : 1.0f);
      } else {
        factor = mixOn ? g : 1.0f;
      }
      frame.mAmp[k] *= factor;
    }
  } else {
    if (prevPhases.size() == 0 && frame.mPha.size() > 0) {
      prevPhases.resize(frame.mPha.size());
      std::fill(prevPhases.data(), prevPhases.data() + prevPhases.size(), 0.0f);
    }
    const int windowSize = frame.fhead.extInfo.windowSize;
    const PeakSLInfo2& table = peakScaleTable(*mHandle, track, windowSize);
    // Converts a phase difference over inframeStep samples to Hz: at rate 48000 and step 480 a
    // full turn is 100 Hz.
    const float phaseToFreq =
        static_cast<float>(mSampleRate / (2.0 * M_PI * frame.fhead.inframeStep));
    const float freqToPhase = 1.0f / phaseToFreq;
    long maxSyncOffset = N;
    const float as = std::fabs(sinGain);
    const float an = std::fabs(noiseGain);
    // Testing as >= an first also keeps a zero noise gain out of the division. With N = 8192, a
    // window of 4096 and a gain ratio of 0.5 the limit becomes 3 instead of N.
    if (!(as >= an || static_cast<double>(as / an) >= 0.7)) {
      maxSyncOffset =
          std::lrint(3.0f * static_cast<float>(N) * as / (static_cast<float>(windowSize) * an));
    }
    // When some peaks have no stored fit, their parameters are estimated from the frame inside the
    // loop. Working on a copy keeps the frame's mBD unscaled until all regions are done.
    const bool copyRule = restart.size() == 0 && frame.mvSinParFre.size() < P;
    float* pairs = frame.mBD.data();
    if (copyRule) {
      mvScratchFloat = frame.mBD;
      pairs = mvScratchFloat.data();
    }
    const bool noFreqFromPhase = frame.fhead.extInfo.mBoolFlag1;
    auto sinusoidal = [&](int j) {
      // A restarted peak does not count as sinusoidal, so its region is scaled and not rebuilt.
      const int p = frame.mvMaxPos[j];
      return p >= 0 && p < isSin.size() && isSin[p] != 0 && rAt(p) == 0.0f;
    };
    auto cplxAt = [&](const kelvo::KelvoVectorDC<ComplexFloat>& v, int k) {
      return k >= 0 && k < v.size() ? v[k] : ComplexFloat(0.0f, 0.0f);
    };
    if (nb > 0) pairs[0] *= noiseGain;
    int i = 0;
    while (i < P && frame.mvMaxPos[i] <= limitBin) {
      const int s = std::max(bounds[i], 0);
      const int e = std::min(bounds[i + 1] - 1, nb - 1);
      if (sinusoidal(i)) {
        const int p = frame.mvMaxPos[i];
        const float g =
            peakScaleMixGain(p < isSin.size() ? (isSin[p] & 63) : 0, sinGain, noiseGain);
        const int n = e - s + 1;
        if (n <= 0) {
          ++i;
          continue;
        }
        mvScratchRes.resize(n);
        bool rebuilt = false;
        if (i < frame.mvSinParFre.size() && i < frame.mvSinParAmp.size() &&
            frame.mvSinParAmp[i] > 0.0) {
          for (int k = s; k <= e; ++k) {
            const ComplexFloat r = cplxAt(frame.mvOriCplx_Res, k);
            const ComplexFloat sn = cplxAt(frame.mvOriCplx_Sin, k);
            ComplexFloat t(noiseGain * r.re + g * sn.re, noiseGain * r.im + g * sn.im);
            // The restart share uses the unmixed sum r + sn. With r = 1, sn = 2, noiseGain = 0.5,
            // g = 1, w = 0.5, mTrRelaxToVal = 1 and mTrAmpFacVal = 2 the result is 0.5 * 2.5 + 0.5
            // * 2 * 3 = 4.25.
            if (weights) {
              const float w = weightAt(k);
              t = ComplexFloat(
                  (1.0f - w) * mTrRelaxToVal * t.re + w * mTrAmpFacVal * (r.re + sn.re),
                  (1.0f - w) * mTrRelaxToVal * t.im + w * mTrAmpFacVal * (r.im + sn.im));
            }
            mvScratchRes[k - s] = t;
          }
          rebuilt = true;
        } else if (i >= frame.mvSinParFre.size()) {
          double nu = 0.0, A = 0.0, phi = 0.0, slope = 0.0;
          estimatePeakParameters(frame, table, i, nu, A, phi, slope);
          // The estimate must lie within half a bin of the region: s = 10 and e = 17 accept 9.5 to
          // 17.5. Otherwise the lookup may replace frequency, phase and slope, while the amplitude
          // A stays as estimated.
          bool usable = N * nu + 0.5 >= s && N * nu - 0.5 <= e;
          if (!usable) usable = lookupPeakFreqPhase(*this, frame, true, i, nu, phi, slope);
          if (usable) {
            synthesizePeakSpectrum(frame, table, phi, slope, N * nu, static_cast<float>(A), s, e,
                                   mvScratchCplx, static_cast<double>(windowSize),
                                   frame.fhead.extInfo.mNormFact);
            for (int k = s; k <= e; ++k) {
              const ComplexFloat x = cplxAt(frame.mvOriCplx, k);
              const ComplexFloat sn = mvScratchCplx[k - s];
              // No stored split exists for this peak, so the residual is whatever the synthesized
              // sinusoid leaves of the original bin.
              ComplexFloat t(noiseGain * (x.re - sn.re) + g * sn.re,
                             noiseGain * (x.im - sn.im) + g * sn.im);
              if (weights) {
                const float w = weightAt(k);
                t = ComplexFloat((1.0f - w) * mTrRelaxToVal * t.re + w * mTrAmpFacVal * x.re,
                                 (1.0f - w) * mTrRelaxToVal * t.im + w * mTrAmpFacVal * x.im);
              }
              mvScratchRes[k - s] = t;
            }
            rebuilt = true;
          }
        }
        // Reached when a stored fit has no positive amplitude or no usable frequency was found;
        // the whole region is then treated as noise.
        if (!rebuilt) {
          for (int k = s; k <= e; ++k) {
            const ComplexFloat x = cplxAt(frame.mvOriCplx, k);
            const float w = weightAt(k);
            const float G =
                weights ? (1.0f - w) * mTrRelaxToVal * noiseGain + w * mTrAmpFacVal : noiseGain;
            mvScratchRes[k - s] = x * G;
          }
        }
        float fk = static_cast<float>(s) * mBinSpacing;
        for (int k = s; k <= e; ++k, fk += mBinSpacing) {
          const ComplexFloat t = mvScratchRes[k - s];
          const float amp = peakScaleAbs(t.re, t.im);
          const float ph = peakScaleArg(t.re, t.im);
          if (!noFreqFromPhase) {
            // The old phase has to be read before pairs[2 * k + 1] is overwritten below.
            if (phaseDelta != nullptr && k < phaseDelta->size())
              (*phaseDelta)[k] = ph - pairs[2 * k + 1];
            const float prev = k < prevPhases.size() ? prevPhases[k] : 0.0f;
            // What remains after subtracting the advance expected at the bin's centre frequency is
            // the deviation from that centre. prevPhases still holds the preceding call's phases
            // here.
            const float d = wrapPhase(ph - prev - fk * freqToPhase);
            if (k < frame.mFre.size()) frame.mFre[k] = fk + phaseToFreq * d;
          }
          pairs[2 * k] = amp;
          pairs[2 * k + 1] = ph;
          if (k < frame.mvPhSyncOffset.size() &&
              std::labs(static_cast<long>(frame.mvPhSyncOffset[k])) > maxSyncOffset) {
            frame.mvPhSyncOffset[k] = 0;
          }
        }
        ++i;
      } else {
        // Neighbouring regions up to the next sinusoidal peak are handled in one run. The search
        // does not test limitBin, so a run begun below the limit can extend past it.
        int j = i + 1;
        while (j < P && !sinusoidal(j)) ++j;
        const int hi = std::min(bounds[j] - 1, nb - 1);
        for (int k = s; k <= hi; ++k) {
          float factor = 1.0f;
          const float gm = peakScaleMixGain(wAt(k), sinGain, noiseGain);
          if (!mTrAmpRestart) {
            // Without restart handling these regions take the plain noise gain, not the per-bin
            // mix, and a gain within 0.0001 of 1 leaves them unchanged.
            if (std::fabs(noiseGain - 1.0f) > 0.0001f) factor = noiseGain;
          } else if (weights) {
            factor = blend(gm, k);
          } else if (restart.size() > 0) {
            factor = gm * (1.0f - rAt(k)) + mTrAmpFacVal * rAt(k);
          } else {
            factor = gm;
          }
          pairs[2 * k] *= factor;
        }
        i = j;
      }
    }
    // The scaled copy replaces the frame's pairs only after the last estimate has been made, and
    // updateViews follows the possible resize.
    if (copyRule) {
      if (frame.mBD.size() != mvScratchFloat.size()) frame.mBD.resize(mvScratchFloat.size());
      std::copy(mvScratchFloat.data(), mvScratchFloat.data() + mvScratchFloat.size(),
                frame.mBD.data());
      frame.updateViews();
    }
  }
  // Stays last, since the loop above needs the old phases. It also runs when nothing was scaled,
  // but not after the early returns, which leave prevPhases as it was.
  prevPhases.resize(frame.mPha.size());
  for (int k = 0; k < frame.mPha.size(); ++k) prevPhases[k] = frame.mPha[k];
}

}  // namespace trv_2_99_115
