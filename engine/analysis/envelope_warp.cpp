// Frequency warping of an envelope: the piecewise-linear remapping of its frequency axis, and the
// automatic map of a frame's envelope transposition, held fixed below the -envtr limit.
#include <algorithm>
#include <cmath>

#include "engine/analysis/envelope_processor.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/trv_error.h"
#include "engine/graph/frame_header.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr float kWarpEps = 1.1920929e-07f;

// in read at the position x: linear between neighbouring bins, held at both ends. A position
// that is not a number (a map whose transposition factor overflowed) reads the first bin.
float warpReadAt(const float* in, int n, float x) {
  if (n == 1 || !(x > 0.0f)) return in[0];
  if (x >= static_cast<float>(n - 1)) return in[n - 1];
  const int i = static_cast<int>(x);
  const float w = x - static_cast<float>(i);
  return (1.0f - w) * in[i] + w * in[i + 1];
}

template <class C>
void warpCopyFields(C& to, const C& from) {
  to.mCont = from.mCont;
}

void warpCopyAmpFields(AmpComponent& to, const AmpComponent& from) {
  to.mCont = from.mCont;
  to.mLogRep = from.mLogRep;
  to.mEnergyNormFact = from.mEnergyNormFact;
}

// A target frequency of the warping map in bins, as the warping computes it.
float warpTargetBin(float hz, double toBins) {
  return static_cast<float>(static_cast<double>(hz) * toBins);
}

}  // namespace

float parabolicPeakOffset(float a, float b, float c) {
  if (std::fabs(a - b) < kWarpEps * std::max(a, b) &&
      std::fabs(a - c) < kWarpEps * std::max(a, c)) {
    return 0.0f;
  }
  double a2 = a;
  double b2 = b;
  double c2 = c;
  const double tiny = 2.2250738585072014e-308;
  if (a2 > tiny && b2 > tiny && c2 > tiny) {
    a2 = std::log(a2);
    b2 = std::log(b2);
    c2 = std::log(c2);
  }
  const double h = 0.5 * (a2 + c2 - 2.0 * b2);
  if (std::fabs(h) < kWarpEps * (std::fabs(a) + std::fabs(c))) return 0.0f;
  return static_cast<float>(0.5 * (c2 - a2) / (-2.0 * h));
}

void freqDistort(const kelvo::KelvoVectorDC<float>& T, const kelvo::KelvoVectorDC<float>& O,
                 const kelvo::KelvoVectorDC<float>& in, kelvo::KelvoVectorDC<float>& out) {
  if (T.size() != O.size()) {
    throw InternalError(
        "the source and target frequencies of the envelope warping differ in number\n", -1);
  }
  const int m = T.size();
  const int n = in.size();
  if (m == 0) {
    out = in;
    return;
  }
  const float tmin = *std::min_element(T.data(), T.data() + m);
  const float tmax = *std::max_element(T.data(), T.data() + m);
  if (tmin > 0.0f || tmax < static_cast<float>(n - 1)) {
    throw InternalError(std::string(getMessage("envelope-warp:targfreq_coverage")) + "\n", -1);
  }
  if (n == 0)
    kelvo::KelvoError("interp1m: nothing to interpolate, input containers xin is empty!\n");
  // Reading `in` while writing `out` needs two vectors.
  const kelvo::KelvoVectorDC<float> source = &in == &out ? in : kelvo::KelvoVectorDC<float>();
  const float* src = &in == &out ? source.data() : in.data();
  out.resize(n);
  out.setcol(in.iscol());
  for (int i = 0; i + 1 < m; ++i) {
    if (T[i] == T[i + 1]) continue;
    if (T[i + 1] < T[i]) {
      throw ParameterFileError(getMessage("envelope-warp:targfreq_decreasing"), -1);
    }
    const int hi = std::clamp(static_cast<int>(std::floor(T[i + 1] * 1.0000001f)), 0, n - 1);
    const int lo = std::clamp(static_cast<int>(std::ceil(T[i] * 0.9999999f)), 0, n - 1);
    if (hi < lo) continue;
    if (T[i] == O[i] && T[i + 1] == O[i + 1]) {
      std::copy(src + lo, src + hi + 1, out.data() + lo);
      continue;
    }
    const float s = static_cast<float>(static_cast<double>(O[i + 1] - O[i]) /
                                       static_cast<double>(T[i + 1] - T[i]));
    const float off = std::max(0.0f, static_cast<float>(lo) - T[i]);
    for (int k = lo; k <= hi; ++k) {
      const float x = (static_cast<float>(k - lo) + off) * s + O[i];
      out[k] = warpReadAt(src, n, x);
    }
  }
}

void EnvelopeProcessor::checkWarpEntry(const FBpf_Distortion& entry, int line) const {
  const kelvo::KelvoVectorDC<float>& t = entry.target;
  const int m = t.size();
  if (m == 0) return;
  const char* name = mWarpParams.name().c_str();
  for (int i = 1; i < m; ++i) {
    if (t[i] < t[i - 1]) {
      throw ParameterFileError(
          formatString(getMessage("envelope-warp:entry_decreasing"), name, line,
                       static_cast<double>(t[i - 1]), static_cast<double>(t[i])),
          -1);
    }
  }
  // The envelope has a bin for every frequency from 0 Hz to the Nyquist frequency, N / 2.
  const double toBins = mFftSize / mSampleRate;
  if (warpTargetBin(t[0], toBins) > 0.0f ||
      warpTargetBin(t[m - 1], toBins) < static_cast<float>(mFftSize / 2)) {
    throw ParameterFileError(
        formatString(getMessage("envelope-warp:entry_coverage"), name, line,
                     static_cast<double>(t[0]), static_cast<double>(t[m - 1]), mSampleRate / 2.0),
        -1);
  }
}

bool EnvelopeProcessor::warpMovesEnvelope(const FrameHeaderExt& head) {
  if (!mWarpParams.present()) return false;
  mWarpParams.fct_interpol(head);
  const FBpf_Distortion& map = mWarpParams.value();
  // Maps of unequal lengths are refused where the envelope is warped.
  if (map.target.size() != map.original.size()) return true;
  for (int i = 0; i < map.target.size(); ++i) {
    if (map.target[i] != map.original[i]) return true;
  }
  return false;
}

void EnvelopeProcessor::warpEnvelope(const FrameHeaderExt& head, float f0,
                                     const AmpComponent& srcAmp, const PhaseComponent& srcPha,
                                     AmpComponent& dstAmp, PhaseComponent& dstPha) {
  if (srcAmp.mvPart.size() == 0) {
    throw LogicError("envelope warping was asked for, but the analysis has no envelope", eLogic,
                     -1);
  }
  const double factor = head.transp_ke_factor;
  const int N = mFftSize;
  const bool factorApplies = std::fabs(factor - 1.0) > kWarpEps;
  if (mWarpParams.present()) {
    // The map of the parameters at this frame, in bins, with the transposition folded in.
    mWarpParams.fct_interpol(head);
    const FBpf_Distortion& map = mWarpParams.value();
    const double toBins = N / mSampleRate;
    mWarpTarget.resize(map.target.size());
    mWarpOriginal.resize(map.original.size());
    for (int i = 0; i < map.target.size(); ++i)
      mWarpTarget[i] = warpTargetBin(map.target[i], toBins);
    // A map of the user's (a real-time control, a file read from a pipe) that does not cover
    // the axis is named; a file's entries were checked before the first frame.
    const int m = mWarpTarget.size();
    if (m > 0 && (*std::min_element(mWarpTarget.data(), mWarpTarget.data() + m) > 0.0f ||
                  *std::max_element(mWarpTarget.data(), mWarpTarget.data() + m) <
                      static_cast<float>(srcAmp.mvPart.size() - 1))) {
      throw ParameterFileError(
          formatString(getMessage("envelope-warp:map_coverage"), mWarpParams.name().c_str()), -1);
    }
    for (int i = 0; i < map.original.size(); ++i) {
      mWarpOriginal[i] = static_cast<float>(static_cast<double>(map.original[i]) * toBins);
    }
    if (factorApplies) {
      if (mWarpOriginal.size() == 0) {
        mWarpTarget.resize(0);
        mWarpTarget.push_back(0.0f);
        mWarpTarget.push_back(static_cast<float>(N / 2));
        mWarpOriginal.push_back(0.0f);
        mWarpOriginal.push_back(static_cast<float>((N / 2) * factor));
      } else {
        for (int i = 0; i < mWarpOriginal.size(); ++i) {
          mWarpOriginal[i] *= static_cast<float>(factor);
        }
      }
    }
    freqDistort(mWarpTarget, mWarpOriginal, srcAmp.mvPart, dstAmp.mvPart);
    warpCopyAmpFields(dstAmp, srcAmp);
    if (mTrueEnvPhase) {
      freqDistort(mWarpTarget, mWarpOriginal, srcPha.mvPart, dstPha.mvPart);
      warpCopyFields(dstPha, srcPha);
    }
    return;
  }
  if (!factorApplies) {
    dstAmp.mvPart = srcAmp.mvPart;
    warpCopyAmpFields(dstAmp, srcAmp);
    dstPha.mvPart = srcPha.mvPart;
    warpCopyFields(dstPha, srcPha);
    return;
  }
  const float top = static_cast<float>(N / 2);
  const float moved = static_cast<float>((N / 2) * factor);
  mWarpTarget.resize(0);
  mWarpOriginal.resize(0);
  float cut = 0.0f;
  if (mEnvTranspose > kWarpEps) {
    if (mEnvTransposeHz) {
      cut = static_cast<float>(N * (1.0 / mSampleRate) * mEnvTranspose);
    } else if (f0 >= 0.0f) {
      cut = static_cast<float>(N * (1.0 / mSampleRate) * (mEnvTranspose * f0));
    } else {
      // The first peak of the amplitude envelope, refined by its parabola.
      const kelvo::KelvoVectorDC<float>& e = srcAmp.mvPart;
      const int n = e.size();
      int p = n < 3 ? 1 : n - 1;
      for (int k = 1; k + 1 < n; ++k) {
        if (e[k] > e[k - 1] && e[k + 1] <= e[k]) {
          p = k;
          break;
        }
      }
      const float d = p < n - 1 && p >= 1 ? parabolicPeakOffset(e[p - 1], e[p], e[p + 1]) : 0.0f;
      cut = (static_cast<float>(p) + d) * mEnvTranspose;
    }
    // A cut beyond the axis leaves the whole envelope in place rather than a map that falls back.
    if (cut >= top && mHandle != nullptr && !mHandle->envtrHeldWarned.exchange(true)) {
      printMessage(getMessage(mEnvTransposeHz ? "zuzoror-fft:envtrheldhz"
                              : f0 >= 0.0f    ? "zuzoror-fft:envtrheldf0"
                                              : "zuzoror-fft:envtrheldpeak"),
                   static_cast<double>(mEnvTranspose), static_cast<double>(cut) * mSampleRate / N,
                   0.5 * mSampleRate, head.inSegEndTime);
    }
    cut = std::min(cut, top);
  }
  mWarpTarget.push_back(0.0f);
  mWarpOriginal.push_back(0.0f);
  if (cut > 0.0f) {
    mWarpTarget.push_back(cut);
    mWarpOriginal.push_back(cut);
  }
  mWarpTarget.push_back(top);
  mWarpOriginal.push_back(moved);
  freqDistort(mWarpTarget, mWarpOriginal, srcAmp.mvPart, dstAmp.mvPart);
  warpCopyAmpFields(dstAmp, srcAmp);
  if (mTrueEnvPhase) {
    freqDistort(mWarpTarget, mWarpOriginal, srcPha.mvPart, dstPha.mvPart);
    warpCopyFields(dstPha, srcPha);
  }
}

}  // namespace trv_2_99_115
