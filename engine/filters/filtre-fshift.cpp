/*
 * Shifts the spectrum of each frame by an offset in Hz that may vary from sample to sample. run_ad
 * turns the spectrum into a one-sided complex time signal, multiplies it by a rotating oscillator
 * and transforms the real part back. The oscillator values sit in a sliding table that begins at
 * the frame's first sample, so overlapping frames reuse them and frames must move forward in time.
 * fct_init, fct_read and fct_copy keep the two shift points around the current sample, in radians
 * per sample; connect and reset prime them before frames are run.
 */
#include "engine/filters/filtre-fshift.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/filter_request.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/filters/filter_factories.h"
#include "engine/graph/connexion.h"
#include "engine/util/cut_continuation.h"
#include "engine/util/util.h"
#include "fft/plans/fft_plans.h"

namespace trv_2_99_115 {

namespace {

constexpr double kFshiftBefore = -100000.0;

}  // namespace

FShift::FShift(const char* paramText, bool extra, bool goBack, P_handle* handle, int channel,
               int inputIndex)
    : Module_Filtre(nullptr, goBack, handle, extra, false, channel, inputIndex, 523) {
  useParamFrames = false;
  phaseOptional = false;
  shift.mParamString = paramText != nullptr ? paramText : "";
  if (handle != nullptr) {
    shift.init(handle->rtParams, channel, 0.0f);
  } else {
    std::vector<double> none;
    shift.init(none, channel, 0.0f);
  }
  mName = "fshift filter module";
}

void FShift::printInfo() {
  printMessage("\n%s\n", getMessage("filtre-fshift:moduletype"));
  Module_Filtre::printInfo();
  if (!shift.isValid()) {
    printParameter(getMessage("filtre-fshift:shiftparam"), "off");
  } else if (shift.numBreakPoints() >= 2) {
    const float* y = shift.breakPointValues();
    const int n = shift.numBreakPoints();
    printParameter(getMessage("filtre-fshift:shiftparam_bpf"),
                   static_cast<double>(*std::min_element(y, y + n)),
                   static_cast<double>(*std::max_element(y, y + n)));
  } else if (shift.rtSlot() >= 0) {
    printParameter(getMessage("filtre-fshift:shiftparam"), "real time control");
  } else {
    printParameter(getMessage("filtre-fshift:shiftparam"), shift.mParamString.c_str());
  }
  printParameter(getMessage("filtre-para:extrapolate"), extrapolate ? "yes" : "no");
}

DataFrame* FShift::connect(DataFrame* in) {
  DataFrame* result = Module_Filtre::connect(in);
  fct_init();
  return result;
}

void FShift::reset() {
  Module_Filtre::reset();
  // With a capacity of 0 the next run_ad takes the branch that allocates the table and accepts any
  // start sample. If the old capacity stayed, a stream starting again at sample 0 would end the
  // run as going backwards.
  tableCapacity = 0;
  tableStart = 0;
  tableLength = 0;
  phase = 0.0;
  paramEof = false;
  fct_init();
}

int FShift::fct_copy() {
  y0 = y1;
  curParamTime = nextParamTime;
  return 1;
}

float FShift::valueAtFrame() {
  const DataFrame* in = mInput;
  if (in != nullptr && shift.rtSlot() >= 0) {
    const auto& aux = in->fhead.mvAuxValues;
    return shift.getValue(curTime, aux.data(), aux.size());
  }
  return shift.getValue(curTime, nullptr, 0);
}

// Loads the next shift point into nextParamTime and y1. A result of -1 means the points are used
// up; y1 then keeps the last point's value, already scaled. A constant is given as a point 100 s
// ahead and read again when the samples pass it, so it never runs out.
int FShift::fct_read() {
  const int points = shift.isValid() ? shift.numBreakPoints() : 0;
  if (points >= 2) {
    if (cursor >= points) return -1;
    const double t = shift.breakPointTimes()[cursor];
    if (t < curParamTime) {
      fatalMessage(getMessage("general:badtimeorder"), shift.mParamString.c_str());
    }
    nextParamTime = t;
    y1 = shift.breakPointValues()[cursor];
    ++cursor;
  } else if (shift.isValid() && shift.rtSlot() >= 0) {
    nextParamTime = curTime;
    y1 = valueAtFrame();
  } else {
    nextParamTime = curTime + 100.0;
    // A parameter without a value (an empty text) shifts by 0 Hz.
    y1 = shift.isValid() ? valueAtFrame() : 0.0;
  }
  // From Hz to radians per sample: with a Nyquist frequency of 22050 Hz, a shift of 100 Hz becomes
  // 100 * pi / 22050 = 0.01425.
  y1 = (M_PI / nyquist) * y1;
  return 1;
}

int FShift::fct_init() {
  cursor = 0;
  curParamTime = kFshiftBefore;
  y0 = 0.0;
  fct_read();
  firstParamTime = nextParamTime;
  // Having the first point in y0 as well as y1 holds the shift constant up to that point. The
  // early time is then put back, which keeps the first interpolation span positive.
  if (nextParamTime >= 0.0) {
    fct_copy();
    curParamTime = kFshiftBefore;
  }
  return 1;
}

void FShift::passThrough() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  std::copy(in.mBD.elbegin(), in.mBD.elend(), out.mBD.elbegin());
}

int FShift::run_ad() {
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  const int B = nBins;
  const int N = 2 * B - 2;
  const long S = frameStartSample;
  if (N < 2) {
    passThrough();
    return 1;
  }
  if (!extrapolate && curTime < firstParamTime) {
    passThrough();
    return 1;
  }
  if (N > tableCapacity) {
    oscillator.assign(static_cast<std::size_t>(N), {});
    shiftTable.assign(static_cast<std::size_t>(N) + 4, 0.0f);
    workBuffer.assign(static_cast<std::size_t>(N), {});
    tableCapacity = N;
    tableStart = S;
    tableLength = 0;
    phase = 0.0;
  } else if (S < tableStart) {
    fatalMessage(getMessage("filtre-fshift:forwardonly"), static_cast<int>(S),
                 static_cast<int>(tableStart));
  } else {
    // Values before the new start are dropped and the rest move to the front. With N = 1024 and a
    // step of 256 samples, 768 values are kept and the loop below computes 256 more.
    const long drop = S - tableStart;
    if (drop >= tableLength) {
      tableLength = 0;
    } else {
      const int d = static_cast<int>(drop);
      std::copy(oscillator.begin() + d, oscillator.begin() + tableLength, oscillator.begin());
      std::copy(shiftTable.begin() + d, shiftTable.begin() + tableLength, shiftTable.begin());
      tableLength -= d;
    }
    tableStart = S;
  }

  // Under real-time control the value read at the frame's time holds for its new samples.
  const bool realTime = shift.isValid() && shift.numBreakPoints() < 2 && shift.rtSlot() >= 0;
  if (realTime) {
    fct_read();
    fct_copy();
  }
  while (tableLength < N) {
    const long i = tableStart + tableLength;
    const float t = static_cast<float>(static_cast<double>(i) / sampleRate);
    float w;
    if (realTime) {
      w = static_cast<float>(y1);
    } else {
      while (!paramEof && t > nextParamTime) {
        fct_copy();
        if (fct_read() == -1) {
          paramEof = true;
          nextParamTime = curTime;
        }
      }
      if (!paramEof) {
        const double span = nextParamTime - curParamTime;
        if (span > 0.0) {
          const float f = static_cast<float>((t - curParamTime) / span);
          w = static_cast<float>(y0 + f * (y1 - y0));
        } else {
          w = static_cast<float>(y1);
        }
      } else if (extrapolate) {
        w = static_cast<float>(y1);
      } else {
        // Without extrapolation a frame that reaches past the last point goes through unchanged as
        // a whole, even if its first samples lie before that point.
        passThrough();
        return 1;
      }
    }
    phase += w;
    if (phase >= 2.0 * M_PI || phase <= -2.0 * M_PI) phase = std::fmod(phase, 2.0 * M_PI);
    shiftTable[static_cast<std::size_t>(tableLength)] = w;
    oscillator[static_cast<std::size_t>(tableLength)] = {static_cast<float>(std::cos(phase)),
                                                         static_cast<float>(std::sin(phase))};
    ++tableLength;
  }

  if (!in.fhead.hasExt) in.fhead.throwError("FShift::run_ad", kNoExtendedHeaderInfo);
  const int W = in.fhead.extInfo.windowSize;
  // This is the input frame's own data, rewritten in place below, so the pass-through exits have
  // to come before it. Referring the phases to the window's start lines up sample j with
  // oscillator[j]; the last call of the method undoes it.
  float* spec = in.mBD.elbegin();
  libfft::phdetrendc(spec, spec + N, spec, W, N, -1);

  continueAcrossCuts(spec, N, W, S < 0 ? static_cast<int>(std::min<long>(-S, W)) : 0,
                     in.fhead.frameSize > 0 && in.fhead.frameSize < W ? in.fhead.frameSize : W);

  const float smax = *std::max_element(shiftTable.begin(), shiftTable.begin() + tableLength);
  const float smin = *std::min_element(shiftTable.begin(), shiftTable.begin() + tableLength);
  // Radians per sample times c gives bins. At 44100 Hz with N = 4096 a shift of 100 Hz is 9.29
  // bins, so hi falls from 2049 to 2040 and the bins that would cross the Nyquist frequency are
  // left out. A shift of -100 Hz sets lo to 9, for those that would fall below 0 Hz. The clamps
  // keep the conversions to int in range.
  const float c = static_cast<float>(N) * 0.15915494f;
  const int hi = std::min(B, B - static_cast<int>(std::clamp(smax * c, -1e9f, 1e9f)));
  const int lo = std::max(0, -static_cast<int>(std::clamp(smin * c, -1e9f, 1e9f)));
  std::fill(workBuffer.begin(), workBuffer.end(), std::complex<float>());
  // Positive frequencies alone, doubled, make the analytic signal, whose real part is the signal
  // itself. Bin 0 and the Nyquist bin are left out.
  for (int k = lo + 1; k <= hi - 2 && k < N; ++k) {
    workBuffer[static_cast<std::size_t>(k)] = {2.0f * spec[2 * k], 2.0f * spec[2 * k + 1]};
  }
  libfft::complexfft(workBuffer.data(), workBuffer.data(), N, -1, nullptr);
  for (int j = 0; j < tableLength; ++j) workBuffer[j] *= oscillator[j];

  if (out.mBD.size() != in.mBD.size()) out.resize(in.mBD.size(), true);
  float* o = out.mBD.elbegin();
  for (int j = 0; j < N; ++j) o[j] = workBuffer[static_cast<std::size_t>(j)].real();
  for (int j = N; j < out.mBD.size(); ++j) o[j] = 0.0f;
  libfft::realfft(o, o, N, 1, nullptr);
  libfft::phdetrendc(o, o + N, o, W, N, 1);
  return 1;
}

void FShift::continueAcrossCuts(float* spec, int N, int W, int first, int last) {
  if ((first == 0 && last >= W) || first >= last || W > N) return;
  edgeBuffer.assign(spec, spec + N);
  libfft::realfft(edgeBuffer.data(), edgeBuffer.data(), N, -1, nullptr);
  // The spectrum is replaced only when the helper reports a change; otherwise the rounding of the
  // round trip through the time domain stays out of it.
  if (!trv_2_99_115::continueAcrossCuts(edgeBuffer, W, first, last)) return;
  libfft::realfft(edgeBuffer.data(), spec, N, 1, nullptr);
}

Module* new_filtre_fshift(FilterRequest* request, bool mayGoBack, P_handle* handle, int channel,
                          int inputIndex) {
  try {
    std::string kind = request->kind;
    bool noex = false;
    removeKeyword(kind, "-noex", noex);
    return new FShift(request->parameter.c_str(), !noex, mayGoBack, handle, channel, inputIndex);
  } catch (const std::bad_alloc&) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("filtre-fshift:allocerror"));
  }
}

}  // namespace trv_2_99_115
