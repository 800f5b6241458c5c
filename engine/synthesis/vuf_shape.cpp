// The voiced/unvoiced shape post-processing of a decoded frame: the spectrum is cut into lobes,
// every lobe gets one random phase offset scaled by its degree of randomisation alpha (rising from
// the voiced/unvoiced frequency upwards), free lobes are pulled towards the phases predicted from
// the previous frame, and the amplitudes are multiplied by the gain that compensates the loss of
// level the randomisation causes after overlap-add.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/synthesis/synthese.h"

namespace trv_2_99_115 {

namespace {

// Shared by all modules of the process and atomic because channels may run on their own threads;
// the exchange lets only the first overflow print.
std::atomic<bool> sVufOverflowWarned{false};

constexpr float kVufFloatEps = 1.1920929e-07f;
constexpr float kVufSmallestFloat = 1.1754944e-38f;

}  // namespace

// Takes off the nearest whole number of turns, which leaves roughly -pi to pi. For 7 the quotient
// is 1.11, rounded to 1, so the result is 7 - 6.283 = 0.717.
float vufWrap(float x) {
  return x + std::nearbyint(x * 0.15915494f) * -6.2831855f;
}

// The pull towards the prediction is written back into inPhase, which the caller keeps as the
// reference for the next frame. The random offset goes into outPhase alone, so it does not build
// up from frame to frame. The amplitudes are scaled in place.
void vufCompensateRegions(Module_Synthese& m, kelvo::KelvoVectorDC<float>& inPhase,
                          kelvo::KelvoVectorDC<float>& aux,
                          kelvo::Container::VectorSlice<float>& amp,
                          kelvo::KelvoVectorDC<float>& outPhase, kelvo::KelvoVectorDC<float>& pred,
                          int b, float c, float aSin, float aVoi, int d,
                          const kelvo::KelvoVectorDC<float>& prev,
                          const kelvo::KelvoVectorDC<float>& freq,
                          const kelvo::KelvoVectorDC<float>& gain,
                          const kelvo::KelvoVectorDC<std::uint8_t>& mark, float hop, bool predict) {
  const int n = prev.size();
  // Every vector the regions read must cover the bins the previous phases give.
  if (inPhase.size() < n || amp.size() < n || (predict && freq.size() < n)) {
    throw InternalError("vufCompensateRegions",
                        "phase, amplitude or frequency vector shorter than the spectrum\n", -1);
  }
  if (outPhase.size() != n) outPhase.resize(n);
  if (predict) {
    if (pred.size() != n) pred.resize(n);
    const float k =
        static_cast<float>(static_cast<double>(hop) * 6.283185307179586 / m.mSampleRate);
    for (int j = 0; j < n; ++j) pred[j] = k * freq[j] + prev[j];
  }
  if (n == 0) return;
  const int marks = mark.size();
  // Used only for a centre strictly between b and d, so the infinite or undefined quotient for d
  // equal to b reaches no region.
  const float rise = (1.0f - c) * (1.0f / static_cast<float>(d - b));
  const float range = m.mRndPhaseRange;
  int s = 0;
  while (s < n) {
    // Starting one past s guarantees progress. Equal neighbours do not end a region, so a flat
    // spectrum is a single one, and the lowest bin between two peaks goes to the left one.
    int e = s + 1;
    while (e < n && amp[e] >= amp[e - 1]) ++e;
    while (e < n && amp[e] <= amp[e - 1]) ++e;
    float h = 0.0f;
    float g = 0.0f;
    float sum = 0.0f;
    for (int j = s; j < e; ++j) {
      h += amp[j];
      // Bins beyond the marks count as held.
      if (j < marks && mark[j] != 0) g += amp[j];
      if (predict) sum += vufWrap(pred[j] - inPhase[j]) * amp[j];
    }
    // The comparison is strict, so a region that is exactly half free, or silent, counts as held.
    const bool freeRegion = g > 0.5f * h;
    float alpha = aSin;
    if (freeRegion) {
      const int centre = s + (e - s) / 2;
      if (centre <= b) {
        alpha = aVoi;
      } else if (centre < d) {
        alpha = std::min(1.0f, static_cast<float>(centre - b) * rise + c);
      } else {
        alpha = 1.0f;
      }
    }
    // Written as a negation so that a degree that is not a number also passes through. Such a
    // region gets no pull, no gain and no draw.
    if (!(alpha > kVufFloatEps)) {
      for (int j = s; j < e; ++j) outPhase[j] = inPhase[j];
      s = e;
      continue;
    }
    const float mean = predict && std::fabs(h) > kVufSmallestFloat ? sum / h : 0.0f;
    int alind = static_cast<int>(std::nearbyint(alpha / m.mVUFCompAlphaStep));
    if (alind > m.mVUFCompAlphaIndexMax) {
      if (!sVufOverflowWarned.exchange(true)) {
        std::fprintf(stderr, "ampcompensation overflow alpha = %f alind %d \n",
                     static_cast<double>(alpha), alind);
      }
      alind = m.mVUFCompAlphaIndexMax;
    }
    // One draw per randomised region; another draw here would shift the offsets of all later
    // regions. With a range of pi, u = 0.75 and alpha = 0.5 the offset is 2 pi * 0.25 * 0.5 = pi /
    // 4.
    const float u = m.mRandGen.next();
    const float r = ((range + range) * (u - 0.5f)) * alpha;
    // Without a built model the amplitudes are left as they are.
    const float gainValue = alind >= 0 && alind < gain.size() ? gain[alind] : 1.0f;
    if (freeRegion) {
      const float delta = mean * alpha;
      // Aux is shifted only if it covers the whole lobe. Without prediction delta is zero, but the
      // phases of a free lobe are still wrapped.
      const bool withAux = aux.size() >= e;
      for (int j = s; j < e; ++j) {
        if (withAux) aux[j] = vufWrap(aux[j] + delta);
        inPhase[j] = vufWrap(inPhase[j] + delta);
        outPhase[j] = inPhase[j] + r;
        amp[j] = amp[j] * gainValue;
      }
    } else {
      for (int j = s; j < e; ++j) {
        outPhase[j] = r + inPhase[j];
        amp[j] = amp[j] * gainValue;
      }
    }
    s = e;
  }
}

int vufBin(float vuf, double binWidth, int ampBins) {
  double b = std::nearbyint(static_cast<double>(vuf) / binWidth);
  if (!(b > 0.0)) b = 1.0;
  b = std::min(b, static_cast<double>(ampBins - 1));
  return static_cast<int>(b);
}

int vufUpperBin(int b, int fftSize, int winSize, float endFreq, double binWidth) {
  const int spread = winSize > 0 ? (2 * fftSize) / winSize : 0;
  // The limits are applied in double, since converting a value outside the range of int is
  // undefined.
  const double end =
      std::nearbyint(std::min(static_cast<double>(endFreq) / binWidth, 2147483647.0));
  const double d = std::max(static_cast<double>(b) + spread, std::max(end, -2147483648.0));
  return static_cast<int>(std::min(d, 2147483647.0));
}

void Module_Synthese::deriveVUFCompGain(float overlap) {
  // The overlap of the last derivation serves as the cache key. This returns before the lock is
  // taken, so a rebuilt model has no effect on the gains until the overlap changes or the stored
  // state is reset.
  if (overlap == mVufPostState) return;
  VufCompensationModel& model = mHandle->vufCompModel;
  // The builder empties and refills the model under this mutex. The gains are copied into the
  // module's own vector while it is held, so the kernel can read them later without locking.
  std::lock_guard<std::mutex> lock(model.mutex);
  const auto& lengths = model.lengths;
  const auto& table = model.table;
  if (lengths.size() == 0 || table.ncols() == 0 || table.nrows() == 0) {
    // No model yet (channel 0 builds it): the compensation is skipped (unit gain) and the gains
    // are derived again at the next frame.
    mvVUFCompGain.resize(0);
    return;
  }
  mVufPostState = overlap;
  int i = lengths.size() - 1;
  // The margins of 5 percent accept a length close to the overlap as it is. Overlap 4 searches
  // above 3.8 and takes 4 unblended; overlap 3 searches above 2.85, finds 4, which exceeds 3.15,
  // and takes half of 2 and half of 4.
  const float limit = 0.95f * overlap;
  for (int k = 0; k < lengths.size(); ++k) {
    if (lengths[k] > limit) {
      i = k;
      break;
    }
  }
  const int rows = table.nrows();
  if (mvVUFCompGain.size() != rows) mvVUFCompGain.resize(rows);
  if (i < table.ncols()) {
    for (int a = 0; a < rows; ++a) mvVUFCompGain[a] = table(a, i);
    const float l1 = lengths[i];
    if (i > 0 && l1 > 1.05f * overlap) {
      const float l0 = lengths[i - 1];
      const float inv = 1.0f / (l1 - l0);
      for (int a = 0; a < rows; ++a) {
        mvVUFCompGain[a] = ((l1 - overlap) * table(a, i - 1) + (overlap - l0) * table(a, i)) * inv;
      }
    }
  } else {
    const int last = table.ncols() - 1;
    const float top = table(rows - 1, last);
    // A last column ending at zero cannot be scaled; it is used as it stands.
    const float scale = top != 0.0f ? model.fullGain[i] / top : 1.0f;
    for (int a = 0; a < rows; ++a) mvVUFCompGain[a] = table(a, last) * scale;
  }
}

void Module_Synthese::postProcessVUFShape(SynthFrame& f, const DataFrame& in,
                                          kelvo::KelvoVectorDC<float>& inPhase,
                                          kelvo::KelvoVectorDC<float>& aux,
                                          kelvo::KelvoVectorDC<float>& outPhase) {
  const bool active =
      in.mFre.size() > 0 && f.mVUFreq >= 0.0 && !mFirstCall && f.needsVUFShape(f.mEffStretch, in);
  if (!active) {
    // An inactive frame renews the reference too, so the next active frame predicts from its
    // direct predecessor.
    outPhase = inPhase;
    mvVufPha = inPhase;
    return;
  }
  if (!in.fhead.hasExt) {
    in.fhead.throwError("Module_Synthese::postProcessVUFShape", kNoExtendedHeaderInfo);
  }
  const ExtendedHeaderInfo& x = in.fhead.extInfo;
  float vf = static_cast<float>(f.mVUFreq);
  if (mRndVufKe) {
    const float scaled = vf / static_cast<float>(in.fhead.transp_ke_factor);
    const float bound = static_cast<float>(x.mVU_SinLimFreq);
    vf = scaled > bound ? scaled : bound;
  }
  const double binWidth = mBinWidth;
  const int b = vufBin(vf, binWidth, f.mAmp.size());

  const int n = in.mvIsSin.size();
  if (mvUnmappedBin.size() != n) mvUnmappedBin.resize(n);
  if (n > 0) {
    const int sinBins = x.mSinCplx.size();
    // The limit is exclusive: 2000 Hz with bins of 43.07 Hz gives 46.44 + 0.5, rounded to 47, so
    // bin 46 is the last that can be held as a sinusoid. An empty mSinCplx gives -1 and no such
    // bins.
    double cq = std::nearbyint(x.mVUFreq / binWidth + 0.5);
    cq = std::min(cq, static_cast<double>(sinBins - 1));
    int c = static_cast<int>(std::max(cq, -1.0));
    if (mShapeInv != 0 && mTransMode != 0 && c >= 1) {
      c = std::max(c, std::min(x.mLastSinBin, sinBins - 1));
    }
    const int m = std::min({b + 1, n, c});
    const auto& restart = in.mvPhRestart;
    // A restart flag of 1 turns into mark 0, held, and a flag of 0 into mark 1, free. Bins without
    // a flag are free.
    auto restartMark = [&](int i) -> std::uint8_t {
      if (restart.size() == 0) return 1;
      return i < restart.size() ? static_cast<std::uint8_t>(restart[i] ^ 1u) : 1;
    };
    mvUnmappedBin[0] = 0;
    for (int i = 1; i < m; ++i) mvUnmappedBin[i] = in.mvIsSin[i] != 0 ? 0 : restartMark(i);
    for (int i = std::max(m, 1); i < n; ++i) mvUnmappedBin[i] = restartMark(i);
  }

  const int w = f.mWinSize;
  const double hop = mCentreAdvance;
  // Rounding keeps small changes of the hop from causing a new derivation: 512 / 128 and 512 / 127
  // both give 4. The cap of twice the window keeps the value finite when the hop is zero.
  const float overlap =
      static_cast<float>(std::min(std::nearbyint(w / hop), 2.0 * static_cast<double>(w)));
  deriveVUFCompGain(overlap);
  // The previous phases are the prediction reference and set the number of bins processed; a
  // spectrum of another size starts the reference again from this frame's phases.
  if (mvVufPha.size() != inPhase.size()) mvVufPha = inPhase;

  if (&outPhase == &mvPredPhase) {
    throw InternalError("post_process_unmapped_phases",
                        "outPhase and tmp phhase vectors cannot be the same", -1);
  }
  const int d = vufUpperBin(b, mFftSize, w, mVufEnd, binWidth);
  vufCompensateRegions(*this, inPhase, aux, f.mAmp, outPhase, mvPredPhase, b, mVufC, mRndSin,
                       mRndVoi, d, mvVufPha, in.mFre, mvVUFCompGain, mvUnmappedBin,
                       static_cast<float>(hop), mShapeInv != 0);
  mvVufPha = inPhase;
}

}  // namespace trv_2_99_115
