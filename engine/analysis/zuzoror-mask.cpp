// The spectral mask analysis: excess levels, shifted (spectral) pitches and spectral weights of
// the peaks of each frame, after the spectral-pitch stage of Terhardt's virtual-pitch model.
#include "engine/analysis/zuzoror-mask.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

namespace {

// Critical-band rate in Bark of f kHz.
float maskBark(float f) {
  // q is f / 7.5. A frequency of 1 kHz gives 8.45 + 0.06 = 8.51 Bark.
  const double q = 0.13333333333333333 * f;
  return static_cast<float>(13.0 * std::atan(0.76 * f) + 3.5 * std::atan(q * q));
}

// Threshold in quiet in dB at f kHz.
double maskQuiet(float f) {
  // The exponential term makes the dip of the curve around 3.3 kHz. At 1 kHz the three terms are
  // 3.64, -0.27 and 0.001, a threshold of about 3.4 dB.
  const double d = f - 3.3;
  return 3.64 * std::pow(static_cast<double>(f), -0.8) - 6.5 * std::exp(-0.6 * d * d) +
         0.001 * std::pow(static_cast<double>(f), 4.0);
}

// The masking amplitude of masker j at maskee i.
double maskAmplitude(float fi, float zi, float fj, float zj, float Lj) {
  // Slopes are in dB per Bark. Towards higher frequencies masking falls off more gently the louder
  // the masker is: at 1 kHz a 60 dB masker gives -12.23 and an 80 dB one -8.23. Towards lower
  // frequencies it is a fixed 27, where zi - zj is negative, so the level drops there as well.
  const float slope = fi > fj ? static_cast<float>(0.2 * Lj - 24.0 - 0.23 / fj) : 27.0f;
  const float M = static_cast<float>(Lj + static_cast<double>(slope) * (zi - zj));
  // Back from dB to an amplitude, since the callers add up maskers as amplitudes.
  return std::pow(10.0, M * 0.05);
}

// The masked threshold in dB, 10 log10(10^(T / 10) + S^2), of the threshold in quiet T (dB) and
// the sum S of the maskers' amplitudes. The threshold in quiet grows as the fourth power of the
// frequency and passes the largest double as a power from 41.9 kHz on (the peaks of a sound at
// 86 kHz and above): there the sum is taken from the larger term's level, which stays finite.
double maskThresholdDb(double T, float S) {
  const double quiet = std::pow(10.0, 0.1 * T);
  // S is a sum of amplitudes and is squared to a power before it joins the quiet threshold: T = 0
  // and S = 3 give 1 + 9 = 10, thus 10 dB.
  const double maskers = static_cast<double>(S) * S;
  if (std::isfinite(quiet)) return 10.0 * std::log10(quiet + maskers);
  // Without maskers the level is minus infinity; its power below is then 0 and the result is T
  // itself.
  const double other = maskers > 0.0 ? 20.0 * std::log10(static_cast<double>(S)) : -HUGE_VAL;
  return T + 10.0 * std::log10(1.0 + std::pow(10.0, 0.1 * (other - T)));
}

const char* maskTypeKey(int type) {
  // Affects printing only: other combinations of bits, such as 3, get the unknown label.
  switch (type) {
    case 1:
      return "zuzoror-mask:maskamp";
    case 2:
      return "zuzoror-mask:maskfreq";
    case 4:
      return "zuzoror-mask:maskweight";
    case 6:
      return "zuzoror-mask:maskweightfreq";
    default:
      return "zuzoror-mask:unknown";
  }
}

}  // namespace

float picMaskLevel(float scaledAmplitude) {
  // 8.685889 is 20 / ln 10. An amplitude of 32767 gives about 90.3 dB, and the floor limits
  // silence to about -758.6 dB.
  return static_cast<float>(8.685889 * std::log(std::max(scaledAmplitude, 1.1754944e-38f)));
}

void picMaskRatings(int n, const float* freqHz, const float* level, int maskType, float* rows) {
  // Frequencies in kHz and Bark rates are worked out once, as the loops below use them for each
  // pair of peaks.
  std::vector<float> f(static_cast<std::size_t>(n)), z(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    f[static_cast<std::size_t>(i)] = static_cast<float>(freqHz[i] * 0.001);
    z[static_cast<std::size_t>(i)] = maskBark(f[static_cast<std::size_t>(i)]);
  }
  // The first index is the peak being masked, the second the masker; the slopes differ by
  // direction, so the two cannot be swapped.
  const auto A = [&](int i, int j) {
    const auto si = static_cast<std::size_t>(i);
    const auto sj = static_cast<std::size_t>(j);
    return maskAmplitude(f[si], z[si], f[sj], z[sj], level[j]);
  };
  // The weight is derived from the excess level, so column 2 is also filled when only the weight
  // bit is set. This loop therefore has to run before the weight loop.
  const bool excess = (maskType & (kMaskTypeWeight | kMaskTypeAmp)) != 0;
  for (int i = 0; i < n; ++i) {
    float& lx = rows[5 * i + 2];
    if (!excess) {
      lx = -1.0f;
      continue;
    }
    float S = 0.0f;
    for (int j = 0; j < n; ++j) {
      // A peak does not mask itself. A lone peak keeps S = 0 and is measured against the threshold
      // in quiet alone.
      if (j != i) S = static_cast<float>(S + A(i, j));
    }
    const double T = maskQuiet(f[static_cast<std::size_t>(i)]);
    // Positive when the peak rises above its masked threshold: a lone 60 dB peak at 1 kHz has an
    // excess of about 56.6 dB.
    lx = static_cast<float>(level[i] - maskThresholdDb(T, S));
  }
  for (int i = 0; i < n; ++i) {
    float& w = rows[5 * i + 4];
    if ((maskType & kMaskTypeWeight) == 0) {
      w = -1.0f;
      continue;
    }
    const float lx = rows[5 * i + 2];
    const double fi = f[static_cast<std::size_t>(i)];
    // The term is zero at 0.7 kHz, where the factor peaks at 1; at 1.4 kHz it is 2 - 0.5 = 1.5 and
    // the factor about 0.93.
    const double term = fi * 1.4285714285714286 - 0.7 / fi;
    const double factor = std::pow(1.0 + 0.07 * term * term, -0.5);
    if (lx > 0.0f) {
      // The weight saturates with the excess: 15 dB reach 63 percent of the factor.
      w = static_cast<float>((1.0 - std::exp(-lx / 15.0)) * factor);
    } else if (lx == 0.0f) {
      w = static_cast<float>(factor);
    } else {
      // Peaks below their masked threshold have no weight.
      w = 0.0f;
    }
  }
  for (int i = 0; i < n; ++i) {
    float& shifted = rows[5 * i + 3];
    if ((maskType & kMaskTypeFreq) == 0) {
      shifted = -1.0f;
      continue;
    }
    // Maskers below and above the peak are summed apart, as each side shifts the pitch by its own
    // term. The split goes by index, which is why the peaks must come in increasing frequency.
    float SL = 0.0f, SU = 0.0f;
    for (int j = 0; j < i; ++j) SL = static_cast<float>(SL + A(i, j));
    for (int j = i + 1; j < n; ++j) SU = static_cast<float>(SU + A(i, j));
    const float L = level[i];
    // Without an effective masker on this side the level itself stands for the excess, so the
    // logarithm of 0 is never taken.
    const float lxi =
        i > 0 && SL != 0.0f && !std::isnan(SL) ? static_cast<float>(L - 20.0 * std::log10(SL)) : L;
    const float lxii = i < n - 1 && SU != 0.0f && !std::isnan(SU)
                           ? static_cast<float>(L - 20.0 * std::log10(SU))
                           : L;
    const double fi = f[static_cast<std::size_t>(i)];
    // v is the relative shift. A lone 80 dB peak at 1 kHz gets -0.0040 + 0.0008 + 0.0002 =
    // -0.0030, so it is heard at about 997 Hz.
    const float v = static_cast<float>(0.0002 * (L - 60.0) * (fi - 2.0) +
                                       0.015 * std::exp(-0.05 * lxi) * (3.0 - std::log(fi)) +
                                       0.03 * std::exp(-0.05 * lxii) * (0.36 + std::log(fi)));
    shifted = static_cast<float>(1000.0 * fi * (1.0 + v));
  }
}

int picMaskType(const P_handle& h, int input) {
  // Other inputs have a fixed type of 6, the shifted frequency and the weight.
  return input == 0 ? h.reader.maskType : 6;
}

PicMask::~PicMask() {
  delete mPeakFrame;
  mPeakFrame = nullptr;
}

void PicMask::init(AnalysisSettings& settings) {
  mMaskType = picMaskType(*module->mHandle, module->mTrack);
  // Brings an amplitude of 1.0 to about 90.3 dB, the range the level-dependent formulas work in.
  mLevelScale = 32767.0f;
  TrackPic::init(settings);
}

void PicMask::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  TrackPic::fct_connect(host, in);
  // The base class connects first, for its two-value peak frame; the size passed here allows five
  // floats for each of mNMax peaks.
  takeOverFrame(host, mPeakFrame, 5 * mNMax);
}

int PicMask::run_analysis(DataFrame* in, DataFrame* outFrame) {
  DataFrame& out = *outFrame;
  // The peaks go into the private frame, not the output, because their rows have two floats and
  // the output's five.
  TrackPic::run_analysis(in, mPeakFrame);
  const int n = mPeakFrame->mBD.size() / 2;
  out.resize(5 * n, false);
  if (!out.mFreInUse) {
    out.mFre.resize(out.mAmp.size());
    out.mFreInUse = true;
  }
  // Leaves only after the resize, so a frame without peaks gives an output of zero rows and not
  // the rows of the frame before.
  if (mPeakFrame->mBD.size() == 0) return 1;
  float* rows = out.mBD.data();
  // The linear amplitudes must be copied before the loop below turns those in the peak frame into
  // dB.
  for (int i = 0; i < n; ++i) {
    rows[5 * i] = mPeakFrame->mAmp[i];
    rows[5 * i + 1] = mPeakFrame->mPha[i];
  }
  out.mFre = mPeakFrame->mFre;
  for (int i = 0; i < n; ++i) {
    mPeakFrame->mAmp[i] = picMaskLevel(mPeakFrame->mAmp[i] * mLevelScale);
  }
  // picMaskRatings indexes the levels as a plain array, while mAmp is a view over amplitude/phase
  // pairs, hence the copy.
  std::vector<float> levels(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) levels[static_cast<std::size_t>(i)] = mPeakFrame->mAmp[i];
  picMaskRatings(n, mPeakFrame->mFre.data(), levels.data(), mMaskType, rows);
  return 1;
}

void PicMask::print_params(Module_Zuzororur* host) {
  TrackPic::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-mask:moduletype"));
  printParameter(getMessage("zuzoror-mask:masktype"), getMessage(maskTypeKey(mMaskType)));
}

Module* new_mask(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  Module_Zuzororur* host =
      new_analyseur(*settings, handle, channel, inputIndex, kMaskAnalysisModuleKind);
  PicMask* method = nullptr;
  try {
    method = new PicMask(host, channel);
  } catch (const std::bad_alloc& e) {
    // The method is not there yet, so the host is all there is to release before the fatal
    // message.
    delete host;
    fatalMessage("%s", getMessage("zuzoror:modallocerror"));
  }
  // Checked on the settings directly, since the method's own mask type is only set by init.
  // Without a handle the type counts as 6.
  const int type = handle != nullptr ? picMaskType(*handle, inputIndex) : 6;
  if ((type & (kMaskTypeAmp | kMaskTypeFreq | kMaskTypeWeight)) == 0) {
    delete method;
    delete host;
    fatalMessage("\n*** ERROR: %s\n", getMessage("zuzoror-mask:badmasktype"));
  }
  host->mName = "Mask analysis module";
  // Up to this point an error has to delete the method itself, as the check above does; afterwards
  // only the host is deleted.
  host->method = method;
  host->runName = "run_mask";
  try {
    method->init(*settings);
  } catch (...) {
    delete host;
    throw;
  }
  return host;
}

}  // namespace trv_2_99_115
