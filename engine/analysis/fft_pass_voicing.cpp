// The sinusoid classification and voicing passes of the analysis pipeline: classification of
// every queued frame's peaks with its raw voiced/unvoiced frequency, and the smoothing that makes
// the frequency final.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {

namespace {

// Shared by all Fft objects of the process. The atomic exchange in finalizeVUF lets one caller
// print the message and keeps the others silent, whatever thread they run on.
std::atomic<bool> sVufInconsistencyReported{false};

}  // namespace

// The estimate comes from mDemodFrame only if the re-analysis succeeds and both frames hold energy
// above eps; otherwise it falls back to f itself. The peak index must match the frame it is used
// with: firstDemod for the demodulated one, first for f.
float Fft::rawVufOfFrame(AnaFrame& f, int first, float energy) {
  ExtendedHeaderInfo& ext = f.fhead.extInfo;
  const float eps = 1.1920928955078125e-07f;
  bool tryDemod = false;
  bool gate = false;
  float E0 = 0.0f;
  if (mResamplerFrame != nullptr && mResamplerFrame->fhead.frameSize > 0 && mVuDemod != 0) {
    for (int k = 0; k < f.mAmp.size(); ++k) E0 += f.mAmp[k] * f.mAmp[k];
    if (energy > eps && ext.mF0 > 0.0) {
      const auto& sub = ext.mvF0_Sub;
      if ((mVuDemod & 1) != 0 && sub.size() != 0) {
        const auto mm = std::minmax_element(sub.elbegin(), sub.elend());
        const P_handle& h = *module->mHandle;
        // mMainLobeBins is expressed for the smallest window, so the quotient rescales it to this
        // frame's window. With 16 bins at a smallest window of 512, a frame window of 1024 gives 8
        // bins, which mSpecDef turns into a frequency.
        const float lobes = mSpecDef * (static_cast<float>(h.minWindowSize[module->mTrack]) *
                                        mMainLobeBins / static_cast<float>(ext.windowSize));
        // The sub-values must differ by more than rounding, yet by less than four lobe widths.
        // With lobes = 40, the pair 100 and 220 opens the gate; 100 and 260 does not, as the
        // comparison is strict.
        gate = *mm.second > *mm.first * 1.0000001192092896 &&
               *mm.second < *mm.first + 4.0 * static_cast<double>(lobes);
      }
      // Bit 2 of mVuDemod asks for the attempt unconditionally, bit 1 only when the gate is open.
      tryDemod = (mVuDemod & 2) != 0 || gate;
    }
  }
  if (tryDemod) {
    int firstDemod = -1;
    if (demodulatedReanalysis(f, gate, &firstDemod)) {
      float E1 = 0.0f;
      for (int k = 0; k < mDemodFrame.mAmp.size(); ++k) {
        E1 += mDemodFrame.mAmp[k] * mDemodFrame.mAmp[k];
      }
      if (E0 > eps && E1 > eps) {
        return estimateFrameVUF(mDemodFrame, firstDemod, ext.mVU_SinLimFreq, f.mVUFreqMin);
      }
    }
  }
  return estimateFrameVUF(f, first, ext.mVU_SinLimFreq, f.mVUFreqMin);
}

void Fft::afpClassifySinusoids() {
  // A reference, so the advance persists and the next call resumes at the first frame not yet
  // classified.
  QueuePos& p = pos(ePosClassify);
  const QueuePos end = mFrameQueue.end();
  const int type = dataCode & 0x1f00;
  const bool freqs = type == kLinAmpFreq || type == kLinAmpFreqPhase;
  mClassifyStarted = true;
  if (!classificationWanted()) {
    // Only the peak frequencies are unwrapped, once the first run has set up the frequencies.
    const bool unwrap = freqs && !module->firstFrame;
    while (p != end) {
      AnaFrame& f = **p;
      ++p;
      if (unwrap && !f.mZeroFrame && !f.fhead.eof) f.unwrapPeakFrequencies(mFftSize);
    }
    return;
  }
  while (p != end) {
    AnaFrame& f = **p;
    if (!f.fhead.hasExt) {
      f.fhead.throwError("Fft::afpClassifySinusoids",
                         "internal error: an analysis frame lacks its extended header\n");
    }
    // Advancing before the end-of-stream test consumes the eof frame too. A frame without its
    // extended header throws above, with the position still on it.
    ++p;
    if (f.fhead.eof) return;
    int first = -1;
    float energy = 0.0f;
    auto& starts = f.mvMinPosAdj.size() != 0 ? f.mvMinPosAdj : f.mvMinPos;
    classifyFramePeaks(f, f.mvIsSin, &first, &energy, starts);
    checkClassificationWindow(f);
    if (!f.mZeroFrame && freqs && !module->firstFrame) f.unwrapPeakFrequencies(mFftSize);

    // The raw voiced/unvoiced frequency. The demodulated re-analysis is not part of this
    // build: the frame itself is always used.
    ExtendedHeaderInfo& ext = f.fhead.extInfo;
    // On entry the sign of mVUFreq is a request: negative asks for an estimate, zero or more gives
    // the frequency. What is left in the field here is read by finalizeVUF as the smoothing width.
    if (!vufWanted()) {
      f.mVUFreqRaw = static_cast<float>(std::max(ext.mVUFreq, 0.0));
      ext.mVUFreq = -4.0;
    } else if (ext.mVUFreq >= 0.0) {
      // Once a frame has asked for an estimate, given frequencies are replaced by estimates as
      // well.
      if (mVufEstimated) {
        f.mVUFreqRaw = estimateFrameVUF(f, first, ext.mVU_SinLimFreq, f.mVUFreqMin);
      } else {
        f.mVUFreqRaw = static_cast<float>(std::max(0.0, ext.mVUFreq));
        ext.mVU_SinLimFreq = 0.0;
      }
      // Zero gives a smoothing half-width of 0 in finalizeVUF, so the raw value enters the median
      // alone.
      ext.mVUFreq = 0.0;
    } else {
      mVufEstimated = true;
      f.mVUFreqRaw = rawVufOfFrame(f, first, energy);
    }

    // The sinusoidal complex spectrum and the last sinusoidal bin.
    const int bins = f.mvIsSin.size();
    if (f.mvOriCplx.size() != 0) {
      ext.mSinCplxRefPos = -1;
      ext.mSinCplx.resize(f.mAmp.size());
      for (int k = 0; k < ext.mSinCplx.size(); ++k) {
        const bool keep = k < bins && k < f.mvOriCplx.size() && f.mvIsSin[k] != 0;
        ext.mSinCplx[k] = keep ? f.mvOriCplx[k] : ComplexFloat();
      }
    }
    // Without a sinusoidal bin the loop leaves mLastSinBin as it was.
    for (int k = bins - 1; k >= 0; --k) {
      if (f.mvIsSin[k] != 0) {
        ext.mLastSinBin = k;
        break;
      }
    }
  }
}

// Makes the frequency final for frames from ePosVuf up to ePosSyncLimit, stopping early when a
// window needs later frames. The returned position tells how far back the queue is still needed;
// begin means nothing can be released yet.
Fft::QueuePos Fft::finalizeVUF() {
  QueuePos& v = pos(ePosVuf);
  const QueuePos upstream = pos(ePosSyncLimit);
  const QueuePos begin = mFrameQueue.begin();
  const QueuePos end = mFrameQueue.end();
  if (!vufWanted()) {
    v = upstream;
    return upstream;
  }
  if (v == upstream) return begin;
  // The last frame the smoothing windows may reach in this call.
  double lastTime = kUnknownTime;
  bool lastEof = false;
  for (QueuePos q = v; q != upstream && q != end; ++q) {
    lastTime = (*q)->fhead.vSegEndTime;
    if ((*q)->fhead.eof) {
      lastEof = true;
      break;
    }
  }
  const int N = mFftSize;
  const double df = mSpecDef;
  QueuePos recorded = begin;
  auto& values = mvTrFitA;
  while (v != upstream) {
    AnaFrame& f = **v;
    ExtendedHeaderInfo& ext = f.fhead.extInfo;
    // 1. End of stream: the rest passes on unchanged.
    if (f.fhead.eof) {
      v = upstream;
      return upstream;
    }
    // 2. The smoothing window the frame asks for, and the wait for it.
    const double t = f.fhead.vSegEndTime;
    // A negative request becomes a half-width in seconds: -4 with a window of 1024 samples at
    // 44100 Hz gives 0.5 * 1024 / 44100, about 11.6 ms. The field is overwritten with the final
    // frequency below, so it has to be read first.
    const double half = ext.mVUFreq * mInvSampleRate * -0.125 * ext.windowSize;
    // Returning before anything in the frame changes lets the next call repeat this step with the
    // same request. At end of stream no later frame can come, so the wait is dropped.
    if (!lastEof && t + half > lastTime) return recorded;
    // 3. No smoothing back across an attack.
    if (mVufEstimated && f.mTrAttack) {
      // The gathering below skips negative raw values, so later frames cannot reach back past the
      // attack either. The frames marked here already have their final frequency.
      for (QueuePos q = begin; q != v; ++q) (*q)->mVUFreqRaw = -1.0f;
    }
    // 4. Gather the raw values of the window.
    values.resize(0);
    // The frame's own value goes in unconditionally, so the median has at least one value.
    values.push_back(f.mVUFreqRaw);
    QueuePos oldest = v;
    if (half > 0.0) {
      QueuePos q = v;
      for (++q; q != end; ++q) {
        const AnaFrame& g = **q;
        if (g.fhead.eof || g.fhead.vSegEndTime - t > half) break;
        if (!g.mZeroFrame && g.mVUFreqRaw >= 0.0f) values.push_back(g.mVUFreqRaw);
      }
      if (v != begin) {
        if (!f.mZeroFrame && f.fhead.origTimes.size() == 0 &&
            !sVufInconsistencyReported.exchange(true)) {
          std::fprintf(stderr,
                       "internal inconsistency in finalizeVUF detected, please send your command "
                       "line and parameter files to the maintainers of this program\n");
        }
        q = v;
        do {
          --q;
          const AnaFrame& g = **q;
          if (t - g.fhead.vSegEndTime > half) break;
          // Set before the validity test, so a skipped frame inside the window still counts as
          // needed.
          oldest = q;
          if (!g.mZeroFrame && g.mVUFreqRaw >= 0.0f) values.push_back(g.mVUFreqRaw);
        } while (q != begin);
      }
    }
    // 5. An even count loses its last gathered 0.
    int n = values.size();
    // This leans the median towards voiced: 900, 0, 1000, 0 becomes 900, 0, 1000 with median 900
    // instead of 450. An even count without a 0 stays even and averages its middle pair.
    if (n % 2 == 0) {
      for (int i = n - 1; i >= 0; --i) {
        if (values[i] == 0.0f) {
          for (int j = i; j + 1 < n; ++j) values[j] = values[j + 1];
          values.resize(--n);
          break;
        }
      }
    }
    // 6. Median.
    float* data = values.data();
    // Sorting the n / 2 + 1 smallest values is enough, since the median reads no index above n /
    // 2.
    std::partial_sort(data, data + n / 2 + 1, data + n);
    const float median = n % 2 == 1 ? data[n / 2] : 0.5f * (data[n / 2 - 1] + data[n / 2]);
    // 7. Scaled, above the harmonic floor, and at most the Nyquist frequency: a frequency of
    // the spectrum (a large -vu_fac would otherwise carry it far beyond).
    ext.mVUFreq = static_cast<double>(median * mVuFac);
    ext.mVUFreq = std::max(ext.mVUFreq, static_cast<double>(f.mVUFreqMin * mVuFac));
    ext.mVUFreq = std::min(ext.mVUFreq, 0.5 / mInvSampleRate);
    // 8. The sinusoid limit: the centroid of the sinusoidal energy below the VUF.
    if (f.mvIsSin.size() == 0) {
      ext.mVU_SinLimFreq = 0.0;
    } else {
      const int kmax =
          std::min(std::max(static_cast<int>(std::nearbyint(ext.mVUFreq / df)), 0), N / 2);
      float E = 0.0f, C = 0.0f;
      for (int k = 0; k <= kmax && k < f.mvIsSin.size() && k < f.mAmp.size(); ++k) {
        const float a = f.mvIsSin[k] > 0 ? f.mAmp[k] : 0.0f;
        E += a * a;
        C += static_cast<float>(k) * (a * a);
      }
      // Weighted by squared amplitude: amplitude 2 at bin 10 and 1 at bin 20 give 60 / 5 = bin 12.
      // The next line lets the centroid raise an existing limit but not lower it, and caps the
      // result at the VUF.
      const double c = E > 0.0f ? static_cast<double>(C / E) * df : 0.0;
      ext.mVU_SinLimFreq = std::min(std::max(c, ext.mVU_SinLimFreq), ext.mVUFreq);
    }
    // 9. The sinusoidal spectrum around the VUF.
    auto& S = ext.mSinCplx;
    if (S.size() != 0) {
      const auto& X = f.mvMaxPos;
      const auto& R = f.mvMinPosAdj;
      const auto& Z = f.mvOriCplx;
      const int peaks = std::min(X.size(), R.size() - 1);
      int e = 0;
      int m = 0;
      // e becomes the first peak at or above the VUF, or peaks if there is none. With mVufOn unset
      // it stays 0, and the clearing below starts at the first region.
      if (mVufOn && peaks > 0) {
        e = peaks;
        for (int i = 0; i < peaks; ++i) {
          if (X[i] * df >= ext.mVUFreq) {
            e = i;
            break;
          }
        }
        float best = 0.0f;
        for (int i = 0; i < e; ++i) {
          const float a = f.mAmp[X[i]];
          if (a > best) {
            best = a;
            m = i;
          }
        }
      }
      auto modulus = [&](int k) { return std::hypot(Z[k].re, Z[k].im); };
      if (m > 0 && Z.size() != 0) {
        const int i0 = f.mvMinPos.size() > 0 && f.mvMinPos[0] == X[0] ? 1 : 0;
        // Only regions below the strongest peak m are rewritten. Non-sinusoidal ones get their
        // original bins back; the others are raised by the square root of the modulus ratio, so a
        // peak of 1 against 16 gets gain 4, halfway in decibels.
        for (int i = i0; i < m; ++i) {
          const int lo = std::max(static_cast<int>(R[i]), 0);
          // Ending one bin before the next boundary keeps neighbouring regions from overlapping.
          const int hi = std::min({static_cast<int>(R[i + 1]) - 1, S.size() - 1, Z.size() - 1});
          if (f.mvIsSin.size() > X[i] && f.mvIsSin[X[i]] == 0) {
            for (int k = lo; k <= hi; ++k) S[k] = Z[k];
          } else {
            const float ratio = static_cast<float>(modulus(X[m]) / modulus(X[i]));
            const float g = static_cast<float>(std::sqrt(static_cast<double>(ratio)));
            for (int k = lo; k <= hi; ++k) S[k] = ComplexFloat(Z[k].re * g, Z[k].im * g);
          }
        }
      }
      if (e < peaks) {
        for (int k = std::max(static_cast<int>(R[e]), 0); k < S.size(); ++k) S[k] = ComplexFloat();
      }
    }
    // 10. The oldest entry this frame still needed.
    if (half > 0.0) {
      // One entry before the oldest one in the window is kept as well, unless that is already the
      // queue's first.
      recorded = oldest;
      if (recorded != begin) --recorded;
    } else {
      recorded = v;
      if (recorded != begin) --recorded;
    }
    ++v;
  }
  return recorded;
}

}  // namespace trv_2_99_115
