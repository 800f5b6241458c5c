// The demodulated re-analysis of the voicing estimate: the analysed window divided by its
// linear amplitude trend and/or resampled so that its f0 track becomes flat, then analysed and
// classified again, so that gliding or swelling partials still look like sinusoids.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/io/resampler.h"
#include "engine/util/spectral_extrema.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

std::atomic<bool> sDemodExtremeWarned{false};

}  // namespace

bool Fft::demodulatedReanalysis(const AnaFrame& frame, bool frequencyGate, int* first) {
  *first = -1;
  if (mResamplerFrame == nullptr || mResampler == nullptr) return false;
  DataFrame& in = *mResamplerFrame;
  const int nf = std::min(in.fhead.frameSize, in.mBD.size());
  const int W = frame.fhead.extInfo.windowSize;
  const int N = mFftSize;
  if (nf <= 0 || W <= 0 || W > N) return false;
  P_handle& handle = *module->mHandle;
  const double sr = module->sampleRate;
  int stage = 0;

  if (nf < in.fhead.extInfo.windowSize) {
    // 1. A short frame is extended with the taper of the analysis window.
    const int track = module->mTrack;
    const auto& sizes = handle.windowSizes[track];
    if (sizes.size() == 0) kelvo::KelvoError("min/max_elem called for empty expression \n");
    std::size_t best = 0;
    for (std::size_t i = 1; i < static_cast<std::size_t>(sizes.size()); ++i) {
      if (std::abs(sizes[i] - W) < std::abs(sizes[best] - W)) best = i;
    }
    const auto& window = handle.windows[track][best].win;
    const int Lw = window.size();
    if (in.mBD.size() < std::max(Lw, W)) in.resize(std::max(Lw, W), true);
    float* x = in.mBD.data();
    const float wLast = window[std::min(nf, Lw) - 1];
    const float r = wLast != 0.0f ? x[nf - 1] / wLast : 0.0f;
    for (int i = nf; i < Lw; ++i) x[i] = window[i] * r;
    for (int i = std::max(Lw - 1, nf); i < in.mBD.size(); ++i) x[i] = 0.0f;
  } else if ((mVuDemod & 2) != 0) {
    // 2. Amplitude demodulation by the linear trend of the magnitude. The slope is limited to
    // 0.9 a / c either way, so that the divisor stays at least a tenth of the mean.
    float* x = in.mBD.data();
    const double c = (nf - 1) / 2.0;
    double sumAbs = 0.0, num = 0.0, den = 0.0;
    for (int i = 0; i < nf; ++i) {
      const double v = std::fabs(x[i]);
      sumAbs += v;
      num += (i - c) * v;
      den += (i - c) * (i - c);
    }
    const double a = sumAbs / nf;
    if (a > 0.0) {
      double b = den > 0.0 ? num / den : 0.0;
      if (c > 0.0) b = std::clamp(b, -0.9 * a / c, 0.9 * a / c);
      for (int i = 0; i < nf; ++i) x[i] = static_cast<float>(x[i] / (a + b * (i - c)));
      stage = 2;
    }
  }

  const auto& f0 = frame.fhead.extInfo.mvF0_Sub;
  const int n = f0.size();
  auto* resampler =
      static_cast<Module_Resampler*>(mResampler->castTo(Module_Resampler::classTag()));
  if (frequencyGate && resampler != nullptr && n >= 2) {
    // 3. Frequency demodulation: the resampler reads the window along a time map whose
    // transposition factors flatten the f0 track.
    FrameHeader& h = in.fhead;
    h.eof = false;
    h.pc_stretch_factors.resize(n - 1);
    for (int i = 0; i < n - 1; ++i) h.pc_stretch_factors[i] = 1.0;
    // The resampler keeps the transposition bound it was built with.
    resampler->setParameters(sr, true, 50.0f, resampler->mTranspBound, 0);
    h.origTimes.resize(n);
    for (int i = 0; i < n; ++i) h.origTimes[i] = i * (W / double(n - 1)) * (1.0 / sr);
    h.vSegEndTime = h.origTimes[n - 1];
    const double span = h.origTimes[n - 1] - h.origTimes[0];
    double m;
    if (std::fabs(2.0 * span) > 2.220446049250313e-16) {
      double s = 0.0;
      for (int i = 0; i + 1 < n; ++i) {
        s += (h.origTimes[i + 1] - h.origTimes[i]) * (f0[i] + f0[i + 1]);
      }
      m = s / (2.0 * span);
    } else {
      double s = f0[0] + f0[n - 1];
      for (int i = 1; i < n - 1; ++i) s += 2.0 * f0[i];
      m = s / (2.0 * n - 2.0);
    }
    h.transp_factors.resize(n);
    for (int i = 0; i < n; ++i) h.transp_factors[i] = m / f0[i];
    // Normalisation: the mean read rate over the window becomes 1.
    double I = 0.0;
    for (int i = 1; i < n; ++i) {
      const double g0 = h.transp_factors[i - 1], g1 = h.transp_factors[i];
      double r = 2.0 / (g0 + g1);
      if (!(r >= 2.2250738585072014e-308)) {
        warnExtremeTransposition(sDemodExtremeWarned);
        r = g1;
      }
      I += r * (sr * h.origTimes[i] - sr * h.origTimes[i - 1]);
    }
    const auto mm = std::minmax_element(h.transp_factors.elbegin(), h.transp_factors.elend());
    double factor;
    if (*mm.first == *mm.second) {
      factor = 1.0 / *mm.first;
    } else {
      const double delta = sr * (h.origTimes[n - 1] - h.origTimes[0]);
      factor = std::fabs(delta) > 2.220446049250313e-16 ? I / delta : 1.0;
    }
    for (int i = 0; i < n; ++i) h.transp_factors[i] *= factor;
    // Two runs: the frame, then the end that flushes the rest.
    mvDemodSignal.resize(0);
    for (int run = 0; run < 2; ++run) {
      if (run == 1) h.eof = true;
      resampler->run(true);
      const DataFrame& o = *resampler->mOutput;
      const int got = std::min(o.fhead.frameSize, o.mBD.size());
      for (int i = 0; i < got; ++i) mvDemodSignal.push_back(o.mBD[i]);
    }
    mvDemodSignal.resize(W, 0.0f);
    ++stage;
  } else if (stage == 2) {
    // 4. The amplitude-demodulated samples as they are.
    mvDemodSignal.resize(std::max(nf, W), 0.0f);
    std::copy(in.mBD.data(), in.mBD.data() + nf, mvDemodSignal.data());
  }
  if (stage == 0) return false;

  // 6. Re-analysis of the demodulated window.
  AnaFrame& d = mDemodFrame;
  d.mCode = kLinAmpPhase;
  d.resize(N + 2, true);
  d.reserveAnalysisData(N);
  static_cast<FrameHeader&>(d.fhead) = frame.fhead;
  d.fhead.extInfo = frame.fhead.extInfo;
  d.fhead.extInfo.windowSize = W;
  d.mZeroFrame = false;
  float* buf = d.mBD.data();
  const int copied = std::min({W, N, mvDemodSignal.size()});
  std::copy(mvDemodSignal.data(), mvDemodSignal.data() + copied, buf);
  std::fill(buf + copied, buf + N + 2, 0.0f);
  if (!libfft::realfft(buf, buf, N, 1, nullptr)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  // Unpack the Nyquist bin, then amplitude and phase per bin in place.
  buf[N] = buf[1];
  buf[N + 1] = 0.0f;
  buf[1] = 0.0f;
  for (int k = 0; k <= N / 2; ++k) {
    const float re = buf[2 * k], im = buf[2 * k + 1];
    buf[2 * k] = std::hypot(re, im);
    buf[2 * k + 1] = std::atan2(im, re);
  }
  d.updateViews();
  updateMinMax(d.mAmp, d.mvMinPos, d.mvMaxPos);
  d.mvMinPosAdj.resize(0);
  float energy = 0.0f;
  classifyFramePeaks(d, d.mvIsSin, first, &energy, d.mvMinPos);
  return true;
}

}  // namespace trv_2_99_115
