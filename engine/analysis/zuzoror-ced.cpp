// The discrete-cepstrum envelope analysis and the cepstral formant analysis.
#include "engine/analysis/zuzoror-ced.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "engine/analysis/cepdis_param.h"
#include "engine/analysis/envelope_processor.h"
#include "engine/analysis/zuzoror-formant.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/util/util.h"
#include "fft/plans/fft_plans.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

namespace {

// The weight of a point of amplitude x over the reference s.
float cedWeight(float x, float s) {
  // The weight grows linearly with the excess and levels off at 1 once the excess reaches ten
  // times s. For s = 1, x = 3 gives 0.2, x = 6 gives 0.5, and x = 11 or more gives 1.
  const float excess = x - s;
  const double numerator = static_cast<double>(excess) * 0.1;
  const float candidate = excess * 0.1f;
  const float denominator = s > candidate ? s : candidate;
  return static_cast<float>(numerator / denominator);
}

// Shared by both factories, which differ in kind, names and the method that make builds. The host
// is complete, with its method attached, before init runs; if init throws, the host is deleted and
// the exception passes on to the caller.
template <class Make>
Module* cedFactory(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex,
                   int kind, const char* name, const char* runName, Make&& make) {
  Module_Zuzororur* host = new_analyseur(*settings, handle, channel, inputIndex, kind);
  Cepdis* method = nullptr;
  try {
    method = make(host);
  } catch (const std::bad_alloc& e) {
    delete host;
    fatalMessage("%s", getMessage("zuzoror:modallocerror"));
  }
  host->mName = name;
  host->runName = runName;
  host->method = method;
  if (kind == kFormantCedModuleKind) host->mSex = eHetero;
  try {
    method->init(*settings);
  } catch (...) {
    delete host;
    throw;
  }
  return host;
}

}  // namespace

Cepdis::~Cepdis() {
  delete mPeakFrame;
  mPeakFrame = nullptr;
}

void Cepdis::init(AnalysisSettings& settings) {
  TrackPic::init(settings);
  mWithPhase = false;
  const P_handle& h = *module->mHandle;
  const int input = module->mTrack;
  // Coefficients are offered for input 0 only; the second input gets just the envelope whatever
  // the option says.
  mOutputCoefs = input == 0 && h.reader.envelopeOutput;
  const std::string& word = input == 0 ? h.reader.analysisMethod : h.reader.analysisMethod2;
  mInverse = parseModuleKind(word) == kCedInverseKind ? 1 : 0;
  // The order as given: the analysis has already cut it to the FFT size.
  const int given =
      std::max(mTEnvOrder, input == 0 ? h.reader.envelopeOrder : h.reader.envelopeOrder2);
  // The check uses the larger of the working order and the requested one, so a request that was
  // already cut down is still reported. An FFT size of 1024 allows orders up to 512.
  if (given > mFftSize / 2) {
    fatalMessage(getMessage("zuzoror-ced:ordertolarge"), given, mFftSize / 2);
  }
}

void Cepdis::print_params(Module_Zuzororur* host) {
  TrackPic::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-ced:moduletype"));
  printParameter(getMessage("zuzoror-ced:order"), mTEnvOrder);
}

void Cepdis::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  TrackPic::fct_connect(host, in);
  const int N = mFftSize;
  DataFrame* out = takeOverFrame(host, mPeakFrame, N + 2);
  out->mFre.setcol(false);
  out->mFre.setchar(false);
  out->mFre.resize(N / 2 + 1);
  const float w = static_cast<float>(in->fhead.sampleRate / N);
  // The frequency grid is filled once here, since run_analysis writes only amplitudes and phases.
  // At 44100 Hz and N = 1024 the bins are 43.07 Hz apart and the last is 22050 Hz.
  for (int k = 0; k <= N / 2; ++k) out->mFre[k] = static_cast<float>(k) * w;
  mSmoothSpec.resize(N / 2 + 1);
  if (!out->fhead.hasExt) out->fhead.throwError("Cepdis::fct_connect", kNoExtendedHeaderInfo);
  out->fhead.extInfo.mInfo = 3;
}

// Takes the log spectrum to the cepstrum, keeps its lowest N/32 terms and transforms back.
// mCepCoefs serves as the work buffer of N floats, so its contents from an earlier fit are lost.
void Cepdis::smoothSpectrum() {
  const int N = mFftSize;
  const int h = N / 2;
  const int L = N / 32;
  mCepCoefs.resize(N);
  float* work = mCepCoefs.data();
  const auto& a = mAnaFrame->mAmp;
  // The floor keeps the logarithm of a zero amplitude finite, at about -87.3.
  for (int i = 0; i < h; ++i) work[i] = std::log(std::max(1.1754944e-38f, a[i]));
  // Mirrors the half spectrum into an even sequence: for N = 8, entries 4 to 7 copy entries 3 to
  // 0. The amplitude at bin N/2 is not used.
  for (int i = 0; i < h; ++i) work[N - 1 - i] = work[i];
  if (!libfft::realfft(work, work, N, 1, nullptr)) {
    kelvo::KelvoError("realfft_vec:: Error in realfft");
  }
  // The packed layout keeps the highest term in float 1, among the low ones, so the fill below
  // would miss it. For N = 1024 that fill keeps floats 0 to 63.
  work[1] = 0.0f;
  if (2 * L <= N - 1) std::fill(work + 2 * L, work + N, 0.0f);
  if (!libfft::realfft(work, work, N, -1, nullptr)) {
    kelvo::KelvoError("realifft_vec:: Error in realfft");
  }
  for (int i = 0; i <= h; ++i) mSmoothSpec[i] = std::exp(work[i]);
}

// Compacts the kept peaks to the front of the peak frame's own arrays; c never passes i, so no
// unread peak is overwritten. The arrays are not grown, so the anchors must also fit in the n
// slots.
int Cepdis::selectPoints(int n) {
  const int N = mFftSize;
  const int h = N / 2;
  const float Nf = static_cast<float>(N);
  const float srf = static_cast<float>(mSampleRate);
  auto& f = mPeakFrame->mFre;
  auto& a = mPeakFrame->mAmp;
  mWeights.resize(n);
  int c = 0;
  for (int i = 0; i < n; ++i) {
    // The nearest bin, held within the spectrum: 1000 Hz at 44100 Hz with N = 1024 is 23.2, so bin
    // 23.
    const int b = std::clamp(static_cast<int>(std::nearbyint(Nf * f[i] / srf)), 0, h);
    const float s = mSmoothSpec[b];
    if (a[i] >= s) {
      const float fi = f[i];
      const float ai = a[i];
      f[c] = fi;
      a[c] = ai;
      mWeights[c] = cedWeight(ai, s);
      ++c;
    }
  }
  if (c == 0 || n <= 2) return c;

  // Anchor on the spectrum at 0 Hz.
  const auto& A = mAnaFrame->mAmp;
  const float s0 = mSmoothSpec[0];
  if (A[0] > A[1] && A[0] > s0) {
    // With no free slot the last peak is given up for the anchor: n = 5 and c = 5 overwrite slot 4
    // and leave the count at 5.
    const int at = c <= n - 1 ? c : n - 1;
    f[at] = 0.0f;
    a[at] = A[0];
    mWeights[at] = cedWeight(A[0], s0);
    c = c <= n - 1 ? c + 1 : n;
  }
  // Anchor on the reference at 0 Hz, with the weight the points below fc leave.
  const float fc = static_cast<float>(mSampleRate / (2.0 * mTEnvOrder));
  float S = 0.0f;
  int lowest = 0;
  for (int i = 0; i < c; ++i) {
    if (f[i] < fc) S += mWeights[i];
    if (f[i] < f[lowest]) lowest = i;
  }
  const double rest = 1.0 - static_cast<double>(S);
  // Tops the low points up to a total weight of 1: weights of 0.25 and 0.5 below fc leave 0.25,
  // and a sum of 1 or more leaves 0.
  const float weight = rest > 0.0 ? static_cast<float>(rest) : 0.0f;
  int at;
  if (c <= n - 1) {
    at = c;
    ++c;
  } else {
    // When full, the last slot is replaced unless it holds the lowest point, which may be the
    // anchor just placed; then its neighbour goes instead. The early return for n <= 2 keeps n - 2
    // a valid slot.
    at = lowest == n - 1 ? n - 2 : n - 1;
    c = n;
  }
  f[at] = 0.0f;
  a[at] = s0;
  mWeights[at] = weight;
  return c;
}

// All-zero coefficients describe the same curve as the amplitudes of 1, since the exponential of 0
// is 1.
void Cepdis::flatEnvelope(DataFrame& out) {
  out.mZeroFrame = true;
  for (int k = 0; k < out.mAmp.size(); ++k) out.mAmp[k] = 1.0f;
  if (mOutputCoefs) {
    ExtendedHeaderInfo& ext = out.fhead.extInfo;
    ext.mSpecInfo.resize(mTEnvOrder + 1);
    std::fill(ext.mSpecInfo.elbegin(), ext.mSpecInfo.elend(), 0.0f);
    ext.mInfo = 3;
  }
}

int Cepdis::run_analysis(DataFrame* in, DataFrame* outFrame) {
  DataFrame& out = *outFrame;
  TrackPic::run_analysis(in, mPeakFrame);
  const int n = std::min(mPeakFrame->mAmp.size(), 32767);
  if (!out.fhead.hasExt) out.fhead.throwError("Cepdis::run_analysis", kNoExtendedHeaderInfo);
  if (mOutputCoefs) {
    out.fhead.extInfo.mInfo = 3;
    // Drops the previous frame's coefficients before new ones are stored.
    out.fhead.extInfo.mSpecInfo.resize(0);
  }
  const int p = mTEnvOrder;
  const int N = mFftSize;
  if (n == 0) {
    flatEnvelope(out);
  } else {
    out.mZeroFrame = false;
    smoothSpectrum();
    const int c = selectPoints(n);
    mWeights.resize(c);
    if (c == 0) {
      // No peak stands above the reference: the flat envelope of a frame without peaks.
      flatEnvelope(out);
    } else {
      // smoothSpectrum left this vector at N floats, so it is cut to order + 1 only after the
      // smoothing is done with it.
      mCepCoefs.resize(p + 1);
      using Slice = kelvo::Container::VectorSlice<float>;
      const Slice freqs(mPeakFrame->mFre.data(), c, 1, false, false);
      // The amplitudes sit at every second float, so c points span 2(c - 1) + 1 floats: three
      // points read floats 0, 2 and 4.
      const Slice amps(mPeakFrame->mAmp.data(), 2 * (c - 1) + 1, 2, false, false);
      cepdis_param_weighted(freqs, amps, mWeights, out.mAmp, static_cast<float>(mSampleRate),
                            mCepCoefs);
      if (mOutputCoefs) {
        ExtendedHeaderInfo& ext = out.fhead.extInfo;
        ext.mSpecInfo = mCepCoefs;
        ext.mInfo = 3;
      }
    }
  }
  // Done before the inversion so that the last bin is inverted like the others.
  out.mAmp[N / 2] = out.mAmp[N / 2 - 1];
  if (!out.mZeroFrame && mInverse != 0) {
    for (int k = 0; k < out.mAmp.size(); ++k) {
      // The floor bounds the reciprocal near 8.5e36, which a float can still hold.
      out.mAmp[k] = 1.0f / std::max(out.mAmp[k], 1.1754944e-37f);
    }
  }
  for (int k = 0; k < out.mPha.size(); ++k) out.mPha[k] = 0.0f;
  return 1;
}

Formant_ced::~Formant_ced() {
  delete mEnvFrame;
  mEnvFrame = nullptr;
}

void Formant_ced::init(AnalysisSettings& settings) {
  const ReaderSettings& r = module->mHandle->reader;
  const float count = module->mTrack == 0 ? r.formantCount : 5.0f;
  // Rounds to a whole number and turns a negative count into 0.
  mNbFormant = std::max(static_cast<int>(std::nearbyint(count)), 0);
  Cepdis::init(settings);
}

void Formant_ced::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  Cepdis::fct_connect(host, in);
  delete mEnvFrame;
  // Takes the envelope frame the base class left as the host's output and clears the pointer
  // before the formant output is made. Deleting the old frame first lets the method be connected
  // again.
  mEnvFrame = host->mOutput;
  host->mOutput = nullptr;
  makeFormantOutput(host, *mEnvFrame, "Formant_ced::fct_connect");
}

int Formant_ced::run_analysis(DataFrame* in, DataFrame* out) {
  // The envelope goes to the private frame, and only the formants derived from it reach out.
  Cepdis::run_analysis(in, mEnvFrame);
  writeFormants(*mEnvFrame, *out, mSpecDef, mNbFormant, "Formant_ced::run_analysis");
  return 1;
}

void Formant_ced::print_params(Module_Zuzororur* host) {
  Cepdis::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-formant:moduletype"));
  printParameter(getMessage("zuzoror-formant:Nb_Formant"), mNbFormant);
}

Module* new_ced(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return cedFactory(settings, handle, channel, inputIndex, kCedAnalysisModuleKind,
                    "discrete cepstre analysis module", "run_ced",
                    [&](Module_Zuzororur* host) { return new Cepdis(host, channel); });
}

Module* new_formant_ced(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return cedFactory(settings, handle, channel, inputIndex, kFormantCedModuleKind,
                    "Formant analysis module", "run_formant_ced",
                    [&](Module_Zuzororur* host) { return new Formant_ced(host, channel); });
}

}  // namespace trv_2_99_115
