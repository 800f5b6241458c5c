#include "engine/api/frame/frame_api.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/core/engine_limits.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/ana_frame.h"
#include "platform/live_registry.h"

namespace trv_2_99_115 {

namespace {

constexpr int kUserDataCapacity = 5;
constexpr double kSmallestWeight = 2.2250738585072014e-308;
constexpr double kEps = 2.220446049250313e-16;
constexpr double kFloatEpsAbove1 = 1.0000001192092896;
constexpr float kMinAmp = 1.1754944e-36f;
const float kMinLogAmp = std::log(kMinAmp);

std::atomic<bool> sMeanWarned{false};
std::atomic<bool> sRampWarned{false};

// Data elements of one frame: eight per bin of the largest FFT.
constexpr int kMaxFrameContent = 8 * (kMaxFftSize + 2);

[[noreturn]] void fail(const char* location, const char* text) {
  throw TRVError(location, text, eUnspecified, -1);
}

// The frame a call was given; a null one is refused with "<call>: the frame is null".
const DataFrame& checked(const DataFrame* frame, const char* location) {
  if (frame == nullptr) fail(location, "the frame is null\n");
  return *frame;
}

DataFrame& checked(DataFrame* frame, const char* location) {
  if (frame == nullptr) fail(location, "the frame is null\n");
  return *frame;
}

// The analysis part of a frame of type 1 or 3, or null.
DataFrameAna* analysisPart(DataFrame& f) {
  return f.mFrameTag == eDataFrameAnaTag || f.mFrameTag == eAnaFrameTag
             ? static_cast<DataFrameAna*>(&f)
             : nullptr;
}
const DataFrameAna* analysisPart(const DataFrame& f) {
  return f.mFrameTag == eDataFrameAnaTag || f.mFrameTag == eAnaFrameTag
             ? static_cast<const DataFrameAna*>(&f)
             : nullptr;
}

// The frame's extended header; `refusal` is the whole text for a frame without one.
const ExtendedHeaderInfo& extended(const DataFrame& f, const char* refusal) {
  if (!f.fhead.hasExt) throw TRVError(refusal, nullptr, eUnspecified, -1);
  return f.fhead.extInfo;
}

void fillComplex(kelvo::KelvoVectorDC<ComplexFloat>& v) {
  for (int i = 0; i < v.size(); ++i) v[i] = ComplexFloat(0.0f, 0.0f);
}

}  // namespace

// ---- Frames and accessors

// The frames createDataFrame made and destroyDataFrame has not freed: a frame destroyed twice, or
// one the host did not get from createDataFrame, is refused instead of freed.
namespace {
platform::LiveRegistry& hostFrames() {
  return platform::liveRegistryOf<DataFrame>();
}
}  // namespace

DataFrame* createDataFrame() {
  DataFrame* frame = new DataFrameAna();
  hostFrames().add(frame);
  return frame;
}

DataFrame* createDataFrame(void*) {
  return createDataFrame();
}

void destroyDataFrame(DataFrame* frame) {
  if (frame == nullptr) return;
  if (!hostFrames().remove(frame)) {
    fail("destroyDataFrame: ",
         "the frame was not made by createDataFrame, or is destroyed already\n");
  }
  delete frame;
}

DataFrame* copyDataFrame(const DataFrame* src, DataFrame* dst) {
  checked(src, "copyDataFrame: ");
  checked(dst, "copyDataFrame: ");
  dst->assignTo(*src);
  return dst;
}

void allocateFrameContent(DataFrame* frame, int size) {
  DataFrame& f = checked(frame, "allocateFrameContent: ");
  const int n = std::max(size, 0);
  // The largest frame the engine makes holds a few values per bin of its largest FFT; a larger
  // size is refused before anything is allocated.
  if (n > kMaxFrameContent) {
    fail("allocateFrameContent: ",
         formatString("%d data elements requested; a frame holds at most %d\n", n, kMaxFrameContent)
             .c_str());
  }
  const std::int32_t oldCode = f.mCode;
  f.mCode = 0;
  try {
    f.resize(n, true);
  } catch (const std::bad_alloc&) {
    f.mCode = oldCode;
    fail("allocateFrameContent: ", formatString("no memory for %d data elements\n", n).c_str());
  } catch (...) {
    f.mCode = oldCode;
    throw;
  }
  if (DataFrameAna* a = analysisPart(f)) a->reserveAnalysisData(n);
}

void setToZero(DataFrame* frame) {
  DataFrame& f = checked(frame, "setToZero: ");
  if (f.mZeroFrame) return;
  std::fill(f.mBD.elbegin(), f.mBD.elbegin() + f.mBD.size(), 0.0f);
  if (DataFrameAna* a = analysisPart(f)) {
    a->mOriCplxRefPos = -1;
    fillComplex(a->mvOriCplx);
    fillComplex(a->mvOriCplx_Sin);
    fillComplex(a->mvOriCplx_Res);
    const float flat = a->mEnv.mLogRep ? 0.0f : 1.0f;
    for (int i = 0; i < a->mEnv.mvPart.size(); ++i) a->mEnv.mvPart[i] = flat;
    for (int i = 0; i < a->mEnvPha.mvPart.size(); ++i) a->mEnvPha.mvPart[i] = 0.0f;
  }
  f.mZeroFrame = true;
}

double getInTime(const DataFrame* frame) {
  return checked(frame, "getInTime: ").fhead.inSegEndTime;
}
double getFrameStep(const DataFrame* frame) {
  return checked(frame, "getFrameStep: ").fhead.frameStep;
}
double getInFrameStep(const DataFrame* frame) {
  return checked(frame, "getInFrameStep: ").fhead.inframeStep;
}
bool isZeroFrame(const DataFrame* frame) {
  return checked(frame, "isZeroFrame: ").mZeroFrame;
}

bool isTransientFrame(const DataFrame* frame) {
  const DataFrame& f = checked(frame, "isTransientFrame: ");
  // A frame carries transient data when its phases restart on marked bins: the analysis sets
  // the marks on the frame that holds a preserved transient, and they travel with the frame
  // through analysis-data files.
  return f.mvPhRestart.size() > 0;
}

int getWindowSize(const DataFrame* frame) {
  const DataFrame& f = checked(frame, "getWindowSize: ");
  return f.fhead.hasExt ? f.fhead.extInfo.windowSize : 0;
}

double getGCI(const DataFrame* frame) {
  return extended(checked(frame, "getGCI: "),
                  "getGCI: the frame has no extended header, and so no GCI analysis\n")
      .mGCI;
}
double getRd(const DataFrame* frame) {
  return extended(checked(frame, "getRd: "),
                  "getRd: the frame has no extended header, and so no Rd analysis\n")
      .mRd;
}
double getVUFreq(const DataFrame* frame) {
  return extended(
             checked(frame, "getVUFreq: "),
             "getVUFreq: the frame has no extended header, and so no voiced/unvoiced frequency\n")
      .mVUFreq;
}

double getPitchTransposition(const DataFrame* frame, double* first) {
  const kelvo::KelvoVectorDC<double>& f =
      checked(frame, "getPitchTransposition: ").fhead.transp_factors;
  const int n = f.size();
  if (n == 0) {
    if (first != nullptr) *first = 0.0;
    return 0.0;
  }
  if (first != nullptr) *first = 1200.0 * std::log2(f[0]);
  return 1200.0 * std::log2(f[n - 1]);
}

int getUserDataCapacity() {
  return kUserDataCapacity;
}

void setUserData(TRV_handleS* handle, const double* values, int count) {
  if (handle == nullptr) {
    fail("setUserData: ", "the handle is null\n");
  }
  const FpuStateGuard guard("setUserData");
  requireStream(handle, "setUserData");
  if (count > kUserDataCapacity)
    fail("setUserData: ",
         formatString("%d values are more than the %d a frame holds\n", count, kUserDataCapacity)
             .c_str());
  const int n = std::max(count, 0);
  if (n > 0 && values == nullptr) fail("setUserData: ", "the value array is null\n");
  auto& u = handle->mMainHandle->userData;
  u.resize(n);
  for (int i = 0; i < n; ++i) u[i] = values[i];
}

int getUserData(const DataFrame* frame, double* out, int count) {
  if (frame == nullptr) fail("getUserData: ", "the frame is null\n");
  if (!frame->fhead.hasExt)
    fail("getUserData: ", "the frame has no extended header to hold user data\n");
  const int m = std::min(std::max(count, 0), static_cast<int>(frame->fhead.mvUserData.size()));
  if (m > 0 && out == nullptr) fail("getUserData: ", "the output array is null\n");
  for (int i = 0; i < m; ++i) out[i] = frame->fhead.mvUserData[i];
  return m;
}

template <class T>
const kelvo::KelvoVectorDC<T>& getFre(const DataFrame* frame) {
  if (frame == nullptr) fail("getFre: ", "the frame is null\n");
  return frame->mFre;
}
template <class T>
const kelvo::Container::VectorSlice<T>& getAmp(const DataFrame* frame) {
  if (frame == nullptr) fail("getAmp: ", "the frame is null\n");
  return frame->mAmp;
}
template <class T>
const kelvo::Container::VectorSlice<T>& getPha(const DataFrame* frame) {
  if (frame == nullptr) fail("getPha: ", "the frame is null\n");
  return frame->mPha;
}
template <class T>
const EnvComponent<T, false>& getEnvAmp(const DataFrame* frame) {
  if (frame == nullptr) fail("getEnvAmp: ", "the frame is null\n");
  const DataFrameAna* a = analysisPart(*frame);
  if (a == nullptr) fail("getEnvAmp: ", "the frame holds no envelope (it is no analysis frame)\n");
  return a->mEnv;
}
template <class T>
const EnvComponent<T, true>& getEnvPha(const DataFrame* frame) {
  if (frame == nullptr) fail("getEnvPha: ", "the frame is null\n");
  const DataFrameAna* a = analysisPart(*frame);
  if (a == nullptr) fail("getEnvPha: ", "the frame holds no envelope (it is no analysis frame)\n");
  return a->mEnvPha;
}

template TRV_EXPORT const kelvo::KelvoVectorDC<float>& getFre<float>(const DataFrame*);
template TRV_EXPORT const kelvo::Container::VectorSlice<float>& getAmp<float>(const DataFrame*);
template TRV_EXPORT const kelvo::Container::VectorSlice<float>& getPha<float>(const DataFrame*);
template TRV_EXPORT const EnvComponent<float, false>& getEnvAmp<float>(const DataFrame*);
template TRV_EXPORT const EnvComponent<float, true>& getEnvPha<float>(const DataFrame*);

// ---- Analysis output and multi-analysis controls

namespace {

int queuedItems(P_handle& e) {
  return static_cast<int>(e.outItems.size());
}

// Items of whole groups of C frames, at most n groups.
int wanted(P_handle& x, int channels, int n) {
  if (n <= 0) return 0;
  const int q = queuedItems(x);
  const long long cap = static_cast<long long>(n) * channels;
  return static_cast<int>(std::min<long long>(q - q % channels, cap));
}

int frameOutput(TRV_handleS* h, DataFrame** frames, int n, int TRV_handleS::*indexField,
                int kindBit, const char* call) {
  if (h == nullptr) {
    fail((std::string(call) + ": ").c_str(), "the handle is null\n");
  }
  const FpuStateGuard guard(call);
  requireStream(h, call);
  if (n <= 0) return 0;
  if (frames == nullptr) fail((std::string(call) + ": ").c_str(), "the frame array is null\n");
  const int index = h->*indexField;
  P_handle& e = *h->mMainHandle;
  const int c = std::max(e.numChannels, 1);
  if (h->mCleanState != nullptr) {
    for (const TRV_handleEntry& entry : h->mHandles) {
      if (entry.handle == nullptr) continue;
      const int r = getOutput<DataFrame*>(entry.handle, frames, wanted(e, c, n), nullptr);
      if (r > 0) return r / c;
    }
    return 0;
  }
  if (!h->mHandles.empty()) {
    if (index < 0 || static_cast<std::size_t>(index) >= h->mHandles.size()) return 0;
    P_handle* a = h->mHandles[static_cast<std::size_t>(index)].handle;
    if (a == nullptr) return 0;
    const int r = getOutput<DataFrame*>(a, frames, wanted(*a, c, n), nullptr);
    return r / std::max(a->numChannels, 1);
  }
  if ((h->mKind & kindBit) == 0) return 0;
  return getOutput<DataFrame*>(&e, frames, wanted(e, c, n), nullptr) / c;
}

}  // namespace

int getSpectralOutput(TRV_handleS* handle, DataFrame** frames, int n) {
  return frameOutput(handle, frames, n, &TRV_handleS::mSpectrumIndex, eKindSpectrum,
                     "getSpectralOutput");
}

int getEnvelopeOutput(TRV_handleS* handle, DataFrame** frames, int n) {
  return frameOutput(handle, frames, n, &TRV_handleS::mEnvelopeIndex, eKindEnvelope,
                     "getEnvelopeOutput");
}

void setMVufNoiseErrorLevel(TRV_handleS* handle, double level) {
  const FpuStateGuard guard("setMVufNoiseErrorLevel");
  requireStream(handle, "setMVufNoiseErrorLevel");
  writeSlot(handle, handle->mMAVuErrLevSlot, clampErrorLevel(level));
}

// As set_tenv_filter_f0max and set_lpc_filter_order, which write the same slots.
void setMEnvF0Max(TRV_handleS* handle, double f0Max) {
  writeF0Limit(handle, "setMEnvF0Max", &TRV_handleS::mMAEnvF0MaxSlot, f0Max);
}

void setMEnvLPCOrder(TRV_handleS* handle, int order) {
  writeLpcOrder(handle, "setMEnvLPCOrder", &TRV_handleS::mMALpcOrderSlot, order);
}

// ---- Transposition of frames

double meanInverseTransposition(const DataFrame& frame) {
  const FrameHeader& h = frame.fhead;
  const kelvo::KelvoVectorDC<double>& t = h.origTimes;
  const kelvo::KelvoVectorDC<double>& f = h.transp_factors;
  const int n = t.size();
  if (n == 0) return 0.0;
  if (f.size() < n) {
    fail("getEnvTransposition: ",
         "the frame holds fewer transposition factors than original times\n");
  }
  if (n == 1) return 1.0 / f[0];
  const double s = h.sampleRate;
  double l = 0.0;
  for (int i = 1; i < n; ++i) {
    const double d = s * t[i] - s * t[i - 1];
    const double w = 2.0 / (f[i - 1] + f[i]);
    if (w >= kSmallestWeight) {
      l += w * d;
    } else {
      warnExtremeTransposition(sMeanWarned);
      l += d * f[i];
    }
  }
  double lo = f[0];
  double hi = f[0];
  for (int i = 1; i < n; ++i) {
    lo = std::min(lo, f[i]);
    hi = std::max(hi, f[i]);
  }
  if (lo == hi) return 1.0 / lo;
  const double span = s * t[n - 1] - s * t[0];
  return std::fabs(span) > kEps ? l / span : 1.0;
}

double getEnvTransposition(const DataFrame* frame) {
  const DataFrame& f = checked(frame, "getEnvTransposition: ");
  return -1200.0 * std::log2(f.fhead.transp_ke_factor * meanInverseTransposition(f));
}

void setPitchTransposition(TRV_handleS* handle, DataFrame* frame, double startCents,
                           double endCents) {
  if (handle == nullptr) {
    fail("setPitchTransposition: ", "the handle is null\n");
  }
  const FpuStateGuard guard("setPitchTransposition");
  requireStream(handle, "setPitchTransposition");
  DataFrame& fr = checked(frame, "setPitchTransposition: ");
  FrameHeader& h = fr.fhead;
  const kelvo::KelvoVectorDC<double>& t = h.origTimes;
  const int n = t.size();
  // Everything is checked before the frame changes.
  if (n == 0) fail("setPitchTransposition: ", "the frame holds no original times\n");
  if (h.transp_factors.size() < n) {
    throw kelvo::error(
        "interp1m: output container does not hold enough elements for the result!\n");
  }
  for (const double cents : {startCents, endCents}) {
    if (const char* why = frameTranspositionRefusal(*handle->mMainHandle, cents)) {
      fail("setPitchTransposition: ",
           formatString("this handle cannot transpose frames by %g cents: %s; the frame is "
                        "unchanged\n",
                        cents, why)
               .c_str());
    }
  }
  const int mode = handle->mMainHandle->reader.mTransposeMode;
  const double m = meanInverseTransposition(fr);
  const double y0 = std::pow(2.0, startCents * 0.0008333333333333334);
  const double y1 = std::pow(2.0, endCents * 0.0008333333333333334);
  const double x0 = t[0];
  const double x1 = t[n - 1];
  const double s = h.sampleRate;
  const double d = s * x1 - s * x0;
  double meanF;
  if (y0 == y1) {
    meanF = y0;
  } else {
    const double w = 2.0 / (y0 + y1);
    double l;
    if (w >= kSmallestWeight) {
      l = w * d;
    } else {
      warnExtremeTransposition(sRampWarned);
      l = d * y1;
    }
    meanF = std::fabs(d) > kEps ? 1.0 / (l / d) : 1.0;
  }
  h.transp_ke_factor = m * h.transp_ke_factor * meanF;
  kelvo::KelvoVectorDC<double>& f = h.transp_factors;
  for (int i = 0; i < n; ++i) {
    const double ti = t[i];
    double v;
    if (ti <= x0) {
      v = y0;
    } else if (ti > x1) {
      v = y1;
    } else if (x1 - x0 <= kEps) {
      v = y0;
    } else {
      v = ((x1 - ti) * y0 + (ti - x0) * y1) / (x1 - x0);
    }
    f[i] = v;
  }
  f.resize(n);
  f.setcol(t.iscol());
  double factor = 1.0;
  if (mode == 2) return;
  if (mode == 0) {
    factor = m * meanF;
  } else {
    const double fPrime = 1.0 / meanF >= kFloatEpsAbove1 ? meanF : 1.0;
    const double mPrime = m >= kFloatEpsAbove1 ? m : 1.0;
    factor = mPrime * fPrime;
  }
  kelvo::KelvoVectorDC<double>& sf = h.pc_stretch_factors;
  for (int i = 0; i < sf.size(); ++i) sf[i] *= factor;
}

// ---- Spectral filtering

template <class T>
void filterFrame(DataFrame* frame, T* gains, int size) {
  DataFrame& f = checked(frame, "filterFrame: ");
  const int n = f.mAmp.size();
  if (size != n) {
    throw TRVError(
        "filterFrame: ",
        formatString("%d gains for a frame of %d bins: one gain per bin\n", size, n).c_str(),
        eUnspecified, -1);
  }
  if (n > 0 && gains == nullptr) fail("filterFrame: ", "the gain array is null\n");
  // A gain is a linear factor: one that is negative or not a finite number has no log for the
  // envelope and would leave values that are not numbers in the frame.
  for (int i = 0; i < n; ++i) {
    const double g = static_cast<double>(gains[i]);
    if (!(g >= 0.0) || !std::isfinite(g)) {
      fail("filterFrame: ",
           formatString("gain %d is %g: gains are finite numbers of at least 0\n", i, g).c_str());
    }
  }
  DataFrameAna* a = analysisPart(f);
  // The envelope is resized first, so a failed growth leaves the frame as it was.
  if (a != nullptr && a->mEnv.mvPart.size() > 0 && a->mEnv.mvPart.size() != size) {
    kelvo::KelvoVectorDC<float> grown = a->mEnv.mvPart;
    grown.resize(size);
    grown.setcol(false);
    a->mEnv.mvPart.swap(grown);
  }
  for (int i = 0; i < n; ++i) f.mAmp[i] = static_cast<float>(f.mAmp[i] * gains[i]);
  if (a == nullptr || n == 0) return;
  kelvo::KelvoVectorDC<float>& env = a->mEnv.mvPart;
  if (env.size() > 0) {
    for (int i = 0; i < size; ++i) {
      if (a->mEnv.mLogRep) {
        env[i] = static_cast<float>(std::max<T>(std::log(gains[i]) + env[i], kMinLogAmp));
      } else {
        env[i] = static_cast<float>(std::max<T>(env[i] * gains[i], kMinAmp));
      }
    }
  }
  kelvo::KelvoVectorDC<double>& amp = a->mvSinParAmp;
  const kelvo::KelvoVectorDC<double>& fre = a->mvSinParFre;
  const int count = std::min(amp.size(), fre.size());
  int i = 0;
  for (; i < count && fre[i] < 0.0; ++i) amp[i] *= gains[0];
  for (; i < count && fre[i] < 0.5; ++i) {
    if (!(amp[i] > 0.0)) continue;
    // A negative frequency after the first band is clamped to bin 0.
    const float p = std::max(0.0f, static_cast<float>(fre[i]) * static_cast<float>(2 * size - 2));
    const int k = std::min(static_cast<int>(p), size - 1);
    const int k1 = std::min(k + 1, size - 1);
    const double g =
        static_cast<double>((p - static_cast<float>(k)) * static_cast<float>(gains[k1]) +
                            (static_cast<float>(k + 1) - p) * static_cast<float>(gains[k]));
    amp[i] *= g;
  }
  for (; i < count; ++i) amp[i] *= gains[size - 1];
  for (kelvo::KelvoVectorDC<ComplexFloat>* v :
       {&a->mvOriCplx, &a->mvOriCplx_Sin, &a->mvOriCplx_Res}) {
    if (v->size() == 0) continue;
    ComplexFloat& c0 = (*v)[0];
    c0 = ComplexFloat(static_cast<float>(c0.re * gains[0]),
                      static_cast<float>(c0.im * gains[size - 1]));
    for (int k = 1; k < v->size(); ++k) {
      // Elements beyond the gains take the last gain.
      const T g = gains[std::min(k, size - 1)];
      ComplexFloat& c = (*v)[k];
      c = ComplexFloat(static_cast<float>(c.re * g), static_cast<float>(c.im * g));
    }
  }
}

template <class T>
T* scalePhaEnv(T* env, int size, double factor) {
  if (env == nullptr && size > 0) fail("scalePhaEnv: ", "the envelope array is null\n");
  const float fac = static_cast<float>(factor);
  for (int i = 0; i < size; ++i) env[i] = env[i] * fac;
  return env;
}

template TRV_EXPORT void filterFrame<float>(DataFrame*, float*, int);
template TRV_EXPORT void filterFrame<double>(DataFrame*, double*, int);
template TRV_EXPORT float* scalePhaEnv<float>(float*, int, double);

}  // namespace trv_2_99_115
