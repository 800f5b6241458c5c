/*
 * Resamples and transposes one channel by reading its input at a varying step through low-pass
 * kernels. connect comes before run: it works out the range of output rates, designs the kernels
 * and sizes the buffers. Each run turns the input frame's time map into queued segments, appends
 * its samples to a history, and renders output as long as a segment is queued and the history
 * reaches far enough ahead. Output past the last finished segment waits for the next run, so an
 * output frame ends where a segment ends. Segment positions count input samples, while mPos counts
 * from mStartPos, which moves along as old history is dropped.
 */
#include "engine/io/resampler.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <new>
#include <string>

#include "engine/core/abort_count.h"
#include "engine/core/break_point_set.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/bpf_pair_extrema.h"
#include "engine/util/numeric_constants.h"

namespace trv_2_99_115 {

namespace {

constexpr double kCentsToOctaves = 0.0008333333333333334;
// Output samples by which a sample's place past a segment's end may be off through the rounding of
// the segment lengths summed before it.
constexpr double kHalfSampleTolerance = 1e-9;
// Whether the process said once that a design lowered the asked attenuation.
std::atomic<bool> sLoweredWarned{false};

void warn(const char* key) {
  printMessage("\n*** WARNING: %s\n", getMessage(key));
}

// Samples of the held last sample that the end of the input adds for a read step `step`.
double endPad(double step, int halfLength) {
  // A step of 2 with a half length of 20 gives 40 samples. A step below 1 counts as 1, so slow
  // reading gets the full ten samples as well.
  return std::trunc(std::max(step, 1.0) * 10.0 + halfLength);
}

// Samples of the held last sample that the end of the input may add to a frame, at most, for
// output rates down to `lowRate`: up to 10 read steps and the kernel's half length.
double endFlush(double oldRate, double lowRate, int halfLength) {
  // The lowest output rate means the largest read step: from 48000 Hz down to 24000 Hz with a half
  // length of 20, the bound is 20 + 10 * 2 = 40 samples.
  return halfLength + 10.0 * std::max(1.0, oldRate / lowRate);
}

// Relies on fatalMessage not returning: run calls this just before it would write past mOutBuf or
// past the output frame's limit.
[[noreturn]] void bufferFull() {
  fatalMessage("\n*** ERROR: %s\n", getMessage("resampler:bufsize"));
}

// A single-precision dot product of n taps, in the order the processor's path takes: one sum in
// increasing t, or four lanes of t mod 4 combined as (0 + 2) + (1 + 3), then the rest one by one.
float dot(const float* x, const float* k, int n, bool fourLanes) {
  if (!fourLanes) {
    float s = 0.0f;
    for (int t = 0; t < n; ++t) s += x[t] * k[t];
    return s;
  }
  float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // With n = 10, whole is 8: two rounds fill the lanes and taps 8 and 9 are added singly below.
  const int whole = 4 * (n / 4);
  for (int t = 0; t < whole; t += 4) {
    for (int j = 0; j < 4; ++j) lane[j] += x[t + j] * k[t + j];
  }
  // Single-precision sums depend on their order, so regrouping these additions changes the low
  // bits of the output.
  float s = (lane[0] + lane[2]) + (lane[1] + lane[3]);
  for (int t = whole; t < n; ++t) s += x[t] * k[t];
  return s;
}

}  // namespace

// Takes its settings from the handle when there is one. mParams points into the handle rather than
// copying, so design reads the breakpoint functions as they stand at each connect, and the handle
// must outlive the module.
Module_Resampler::Module_Resampler(P_handle* handle, int channel)
    : Module(handle, kResamplerKind, channel, 0) {
  mName = "temporal resampling module";
  mSex = eBi;
  mFormat = kModuleFormat;
  std::int64_t start = 0;
  if (handle != nullptr) {
    mParams = &handle->bpfSet;
    const InputPositionRecord* record = handle->inputPosition[0];
    // Without a position record the start stays open, and run derives it from the first frame that
    // carries times.
    start = record != nullptr ? record->start : kStartFromFrame;
    mTranspMode = handle->reader.transpositionGiven;
    mNewRate = handle->reader.newSampleRate;
    mStopAtt = static_cast<float>(handle->synthesis.resS);
    mTranspBound = static_cast<float>(handle->synthesis.resM);
    mTransposeModeSetting = handle->reader.mTransposeMode;
    const HandleVector<double>& p = handle->synthesis.trmdlp;
    // The depth widens the transposition range in design on both sides, so it is taken over only
    // when the modulation is on, that is, when p[0] is positive.
    if (p.size() >= 4 && p[0] > 0.0) mPitchModDepth = p[3];
  }
  mStartPos = mOutCount = start;
  mInPos = mQueuePos = static_cast<double>(start);
}

Module_Resampler::~Module_Resampler() = default;

// Changes the settings and restarts the position counters. The kernels and the range of rates
// follow at the next connect, which calls design again.
void Module_Resampler::setParameters(double newRate, bool transpMode, float stopAtt,
                                     float transpBound, std::int64_t startPos) {
  mNeedInit = true;
  mFlushing = false;
  mNewRate = newRate;
  mTranspMode = transpMode;
  mStopAtt = stopAtt;
  mTranspBound = transpBound;
  mPos = 0.0;
  mStartPos = mOutCount = startPos;
  mInPos = mQueuePos = static_cast<double>(startPos);
  mSegIndex = 0.0;
}

// Works out the lowest and highest output rates the run may meet, then designs a kernel for the
// lowest one. The lowest rate needs the lowest cut-off and the largest read step, while the
// highest needs the most room in the output.
void Module_Resampler::design() {
  if (!mTranspMode) {
    mRate = mKernelRate = mLowRate = mHighRate = mNewRate;
  } else {
    // A transposition without a new rate keeps the input's rate as its base.
    mRate = mNewRate > 0.0 ? mNewRate : mOldRate;
    double c0 = 0.0;
    double cmax = 0.0;
    double cmin = 0.0;
    if (mParams != nullptr && mParams->table) {
      BPF& tr = (*mParams->table)[eTranspose];
      BPF& trnc = (*mParams->table)[eTransposeNc];
      c0 = tr.getValue(0.0, true) + trnc.getValue(0.0, true);
      cmax = readBPmaxval(*mParams, eTranspose, eTransposeNc, &centsSum);
      cmin = readBPminval(*mParams, eTranspose, eTransposeNc, &centsSum);
    }
    // Transposing up reads the input faster, which acts like a lower output rate, hence the minus
    // sign: at 48000 Hz, +1200 cents give 24000 Hz and -1200 cents give 96000 Hz.
    mKernelRate = mRate * std::pow(2.0, -c0 * kCentsToOctaves);
    cmax += mPitchModDepth;
    // mTranspBound can only widen the range: it raises a lower maximum here and lowers a higher
    // minimum below. With a bound of 0, a curve that stays between 300 and 500 cents is designed
    // for 0 to 500.
    if (cmax <= mTranspBound) cmax = mTranspBound;
    mLowRate = mRate * std::pow(2.0, cmax * -kCentsToOctaves);
    cmin -= mPitchModDepth;
    if (mTranspBound <= cmin) cmin = mTranspBound;
    mHighRate = mRate * std::pow(2.0, cmin * -kCentsToOctaves);
  }
  // The comparisons are negated so that a rate that is not a number is refused too.
  if (!(mOldRate > 0.0) || !std::isfinite(mOldRate) || !(mRate > 0.0) || !std::isfinite(mRate) ||
      !(mHighRate > 0.0) || !std::isfinite(mHighRate)) {
    mErrorText = formatString(
        "cannot resample from %g Hz to %g Hz (range %g to %g Hz): the rates must be positive\n",
        mOldRate, mRate, mLowRate, mHighRate);
    throw ParameterError("Module_Resampler::connect::", mErrorText, -1);
  }
  // A fixed ratio uses kernel 0 alone; a transposition any kernel up to the top cut-off.
  const double rho = mLowRate / mOldRate;
  const ResamplerDesign d = designResampler(mStopAtt, rho, mTranspMode ? 1.0 : std::min(rho, 1.0));
  // A kernel of the asked attenuation would be too long for the ratio: the one designed is
  // weaker, and the run says so once.
  if (d.stopAtt < mStopAtt && !sLoweredWarned.exchange(true)) {
    // The text names what the run does: a change of rate alone, or transpositions that read
    // the sound faster.
    const std::string text =
        mTranspMode ? formatString(getMessage("resampler:stopattloweredtransposing"), mOldRate,
                                   mRate, 1200.0 * std::log2(mRate / mLowRate), mLowRate,
                                   static_cast<double>(mStopAtt), d.stopAtt)
                    : formatString(getMessage("resampler:stopattlowered"), mOldRate, mLowRate,
                                   static_cast<double>(mStopAtt), 0.5 * mLowRate, d.stopAtt);
    printMessage("\n*** WARNING: %s\n", text.c_str());
  }
  // Keeps what the design gave, not what was asked. printInfo shows these values, and a later
  // connect starts from this attenuation unless setParameters sets another.
  mStopAtt = d.stopAtt;
  mFilterOver = d.filterOver;
  mKaiserBeta = d.kaiserBeta;
  mTransWidth = d.transWidth;
  mHalfLength = d.halfLength;
  mCutoffs = resamplerCutoffs(rho);
}

// Prepares everything run relies on: the input rate, the design, the output frame, the history and
// the kernels. The order matters, since the buffer sizes need the half length and the rate range
// that design leaves behind.
DataFrame* Module_Resampler::connect(DataFrame* in) {
  if (in == nullptr) {
    throw InternalError("Module::connect::",
                        std::string("no input frame for the module <") + displayName() + ">\n", -1);
  }
  if (in->mCode != eSAMPLES_REP) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("resampler:connectformaterror"));
  }
  // design divides by the input rate, so the rate has to be taken from the frame first.
  mOldRate = in->fhead.sampleRate;
  design();
  const int h = mHalfLength;
  const double limit = std::max(0, in->mLimit);
  const double outSize = resamplerOutputSize(mOldRate, mLowRate, mHighRate, limit, h);
  // The negated test also refuses a size that is not a number, before the conversion to int below.
  if (!(outSize <= kMaxResamplerOutputSize)) {
    mErrorText = formatString(
        "resampling from %g Hz up to %g Hz (a kernel of %d taps a side, -resS %g dB) takes input "
        "frames of %.0f samples to output frames of %.0f samples, more than the %.0f allowed: "
        "input frames of at most %d samples fit\n",
        mOldRate, mHighRate, h, mStopAtt, limit, outSize, kMaxResamplerOutputSize,
        largestResamplerFrame(mOldRate, mLowRate, mHighRate, h));
    throw ParameterError("Module_Resampler::connect::", mErrorText, -1);
  }
  mOutSize = static_cast<int>(outSize);
  // The module owns its output frame. A new one is made before the old one is deleted, and a
  // pointer kept to the old frame is invalid after a second connect.
  DataFrame* out = new_dataframe(mOutSize, eSAMPLES_REP, false);
  delete mOutput;
  mOutput = out;
  mOutPending = 0;
  mOutBuf.assign(static_cast<std::size_t>(mOutSize), 0.0f);
  // The history holds two frames and the kernel's context, and, at the end of the input, the
  // held last sample for up to 10 read steps and the kernel's half length past what it holds.
  const std::size_t historySize = 2 * (static_cast<std::size_t>(limit) + 1 + 2 * h) +
                                  static_cast<std::size_t>(endPad(mOldRate / mLowRate, h));
  if (mHistory.size() != historySize) mHistory.resize(historySize, 0.0f);
  mFill = h;
  mOutput->mWriter = this;
  mSex = eBi;
  Module::connect(in);

  ResamplerDesign d;
  d.stopAtt = mStopAtt;
  d.filterOver = mFilterOver;
  d.kaiserBeta = mKaiserBeta;
  d.transWidth = mTransWidth;
  d.halfLength = mHalfLength;
  mKernelLength = d.kernelLength();
  try {
    // A signal that stops this handle ends a long computation of the kernels.
    const AbortScope abortScope(mHandle != nullptr ? mHandle->abortBehind : 0);
    resamplerKernelSet(d, mCutoffs, !mTranspMode, mStoreKernels, mKernelSet, mWindow);
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"),
                 "the resampler (its kernels grow with -resS and the transposition)");
  }
  mOutput->fhead.sampleRate = mRate;
  return in;
}

// This is the look-ahead of the loop in run less the H + 1 samples of left context, plus one read
// step rounded up. With H = 20, P = 10 and a step of 1.5, it is 22 + 0 + 2 = 24 samples.
double Module_Resampler::readReach() const {
  // The kernel reads up to 2H + 3 + trunc(5 / P) history samples past the read position, H + 1
  // of them the left context; the read step is largest at the lowest output rate.
  const double kernel = mHalfLength + 2.0 + std::trunc(5.0 / std::max(1, mFilterOver));
  const double step = mLowRate > 0.0 ? mOldRate / mLowRate : 1.0;
  return kernel + std::ceil(std::max(step, 1.0));
}

double resamplerOutputSize(double oldRate, double lowRate, double highRate, double limit,
                           int halfLength) {
  const double flush = endFlush(oldRate, lowRate, halfLength);
  // At equal rates, a limit of 100 and a half length of 20, flush is 30 and the size is 2 * (2 *
  // 130 + 20) = 560 samples.
  return 2.0 * (std::ceil(2.0 * (highRate / oldRate) * (limit + flush)) + halfLength);
}

// Solves the formula of resamplerOutputSize for the frame limit, so a change to one must be made
// in the other. Returns 0 when not even a frame of one sample fits.
int largestResamplerFrame(double oldRate, double lowRate, double highRate, int halfLength) {
  const double flush = endFlush(oldRate, lowRate, halfLength);
  const double most = std::floor(
      (0.5 * kMaxResamplerOutputSize - halfLength) / (2.0 * (highRate / oldRate)) - flush);
  return most >= 1.0 ? static_cast<int>(std::min(most, 2147483647.0)) : 0;
}

int Module_Resampler::kernelIndex(double rate) const {
  return resamplerKernelIndex(rate, mOldRate, mCutoffs);
}

// Forgets the signal but keeps the design, the kernels and the buffers, so no new connect is
// needed. Queued segments go to the free list for reuse. mFill needs no change here, because
// mNeedInit makes run set it with the next samples.
void Module_Resampler::reset() {
  std::fill(mHistory.begin(), mHistory.end(), 0.0f);
  while (!mSegments.empty()) {
    mFreeSegments.push_back(std::move(mSegments.front()));
    mSegments.pop_front();
  }
  mNeedInit = true;
  mFlushing = false;
  mPos = 0.0;
  const std::int64_t start = mHandle != nullptr ? mHandle->inputFrameCount : 0;
  mStartPos = mOutCount = start;
  mInPos = mQueuePos = static_cast<double>(start);
  mSegIndex = 0.0;
  mOutPending = 0;
}

void Module_Resampler::printInfo() {
  printMessage("\n%s\n", getMessage("resampler:moduletype"));
  if (mTranspMode && mParams != nullptr && mParams->table) {
    printTranspositionMode(mTransposeModeSetting, *mParams);
  }
  // Rates are shown in kHz, 48000 Hz as 48, and left out when no new rate was given.
  if (mNewRate > 0.0) {
    printParameter(getMessage("resampler:oldrate"),
                   static_cast<double>(static_cast<float>(mOldRate)) * 0.001);
    printParameter(getMessage("resampler:newrate"),
                   static_cast<double>(static_cast<float>(mNewRate)) * 0.001);
  }
  printParameter(getMessage("window:windowtype"), mWindow.name);
  printParameter(getMessage("resampler:windowsize"), 2 * mHalfLength + 1);
  printParameter(getMessage("resampler:stopatt"), mStopAtt);
  printParameter(getMessage("resampler:filterover"), mFilterOver);
}

// Turns a segment into a linear ramp of the read step. After n output samples the position is n *
// mStep0 + n * n * mAccel past the segment's start, and at n = mSegLength it reaches the end. For
// 300 input samples with the step going from 1 to 2, mSegLength is 200 and mAccel is 0.0025: 200 +
// 40000 * 0.0025 = 300.
void Module_Resampler::setRamp(const ResamplerSegment& s) {
  const double length = s.end - s.start;
  const auto& tf = s.header.transp_factors;
  double step0 = 0.0;
  double step1 = 0.0;
  if (mTranspMode) {
    if (tf.size() == 0) {
      throw InternalError("Module_Resampler::run::",
                          "a segment of the time map carries no transposition factors\n", -1);
    }
    const double tf0 = tf[0];
    const double tf1 = tf[tf.size() - 1];
    // The largest factor of the segment means its lowest effective rate, and the kernel is chosen
    // for that rate. Factors 1 and 2 at a base of 48000 Hz select the kernel for 24000 Hz
    // throughout the segment.
    const double tfMax = *std::max_element(tf.data(), tf.data() + tf.size());
    if (mNewRate > 0.0) {
      // The step combines transposition and rate change: factor 2 from 44100 Hz to 48000 Hz reads
      // 2 * 44100 / 48000 = 1.8375 input samples per output sample.
      step0 = tf0 * mOldRate / mNewRate;
      step1 = (tf1 - tf0) * mOldRate / mNewRate + step0;
      mKernelRate = mNewRate / tfMax;
    } else {
      step0 = tf0;
      step1 = tf1;
      mKernelRate = mOldRate / tfMax;
    }
  } else {
    step0 = step1 = mOldRate / mRate;
  }
  // A read step that is not positive would never reach the segment's end.
  if (!(step0 > 0.0) || !(step1 > 0.0) || !std::isfinite(step0) || !std::isfinite(step1)) {
    mErrorText = formatString(
        "the read step of a segment must be positive and finite (from %g to %g)\n", step0, step1);
    throw ParameterError("Module_Resampler::run::", mErrorText, -1);
  }
  mSegStart = s.start;
  mStep0 = step0;
  if (length >= kEps52) {
    mAccel = mTranspMode ? (step1 * step1 - step0 * step0) * 0.25 / length : 0.0;
    mSegLength = 2.0 * length / (step1 + step0);
  } else {
    // A segment of (almost) no length keeps the step of its ramp, so the rate stays finite.
    mAccel = 0.0;
    mSegLength = length;
  }
}

// Appends one interval of the time map. Segments adjoin, each starting where the last one ended,
// and mQueuePos carries the running sum. The header is a copy of the input frame's, cut down to
// this interval's two times and two factors, because the frame itself may be long replaced when
// run gets to the segment.
void Module_Resampler::queueSegment(double length, double o2vs, const FrameHeader& in,
                                    double stretch, double t0, double t1, double tf0, double tf1) {
  std::unique_ptr<ResamplerSegment> s;
  if (!mFreeSegments.empty()) {
    s = std::move(mFreeSegments.back());
    mFreeSegments.pop_back();
  } else {
    s = std::make_unique<ResamplerSegment>();
  }
  s->start = mQueuePos;
  s->end = mQueuePos + length;
  s->o2vs = o2vs;
  s->header = in;
  s->header.frameSize = -1;
  s->header.transp_ke_factor = -1.0;
  // run reads only the first of these when it finishes the segment, so each is set to this
  // interval's own factor.
  for (int i = 0; i < s->header.pc_stretch_factors.size(); ++i) {
    s->header.pc_stretch_factors[i] = stretch;
  }
  s->header.origTimes.resize(2);
  s->header.origTimes[0] = t0;
  s->header.origTimes[1] = t1;
  s->header.transp_factors.resize(2);
  s->header.transp_factors[0] = tf0;
  s->header.transp_factors[1] = tf1;
  mSegments.push_back(std::move(s));
  mQueuePos += length;
}

// Grows to at least twice the size, so repeated overflows stay rare. Resizing may move the
// samples, so a pointer into the history must be taken after this call.
void Module_Resampler::growHistory(std::size_t needed, const char* warningKey) {
  if (mHistory.size() >= needed) return;
  warn(warningKey);
  mHistory.resize(std::max(2 * mHistory.size(), needed), 0.0f);
}

// Returns 0 when it had a segment to work on, even if no sample came out, 1 when it needs more
// input first, and -1 when the input has ended and no segment is left.
int Module_Resampler::run(bool) {
  if (mInput == nullptr || mOutput == nullptr) {
    throw InternalError("Module_Resampler::run::", "the module is not connected\n", -1);
  }
  DataFrame& in = *mInput;
  DataFrame& out = *mOutput;
  const FrameHeader& ih = in.fhead;
  static_cast<FrameHeader&>(out.fhead) = ih;
  out.mCode = in.mCode;
  out.mWriterKind = in.mWriterKind;
  mOldRate = ih.sampleRate;
  const int h = mHalfLength;

  // Intake of the input frame: its time map as segments, its samples into the history.
  if (!ih.eof) {
    const int frameSize = ih.frameSize;
    if (frameSize > in.mBD.size()) {
      mErrorText = formatString("frame size %d exceeds the %d samples of the input frame\n",
                                frameSize, in.mBD.size());
      throw InternalError("Module_Resampler::run::", mErrorText, -1);
    }
    const int n = ih.origTimes.size();
    // Only a start left open is filled in here: the frame's end position in input samples less its
    // step.
    if (mNeedInit && n > 0 && mStartPos == kStartFromFrame) {
      mStartPos = mOutCount =
          static_cast<std::int64_t>(std::trunc(mOldRate * ih.vSegEndTime - ih.frameStep));
      mInPos = mQueuePos = static_cast<double>(mStartPos);
    }
    if (mNeedInit && frameSize > 0) {
      mNeedInit = false;
      // H + 1 copies of the first sample stand in as left context, so the kernel sees no jump from
      // zero. The first real sample lands at index H + 1, where the kernel is centred at read
      // position 0.
      mFill = h + 1;
      growHistory(static_cast<std::size_t>(h) + 1 + frameSize, "resampler:cacheoverflow");
      std::fill(mHistory.begin(), mHistory.begin() + h + 1, in.mBD[0]);
    }
    if (n >= 1) {
      if (ih.transp_factors.size() < n || ih.pc_stretch_factors.size() < std::max(n - 1, 1)) {
        mErrorText = formatString(
            "the frame's time map has %d times but %d transposition and %d stretch factors\n", n,
            ih.transp_factors.size(), ih.pc_stretch_factors.size());
        throw InternalError("Module_Resampler::run::", mErrorText, -1);
      }
      const double* t = ih.origTimes.data();
      const double T = mOldRate * ih.vSegEndTime;
      // The input samples this frame newly covers. A frame that ends no later than an earlier one
      // covers none, and mInPos never moves back.
      const double avail = std::max(T - mInPos, 0.0);
      mInPos = std::max(T, mInPos);
      const double span = t[n - 1] - t[0];
      if (std::fabs(span) > kFloatEpsilon) {
        const auto& multiples = ih.mvNumOriToVSegFactors;
        // The counts tell how many successive intervals share each factor. They are used only if
        // none is negative and they add up to the n - 1 intervals; otherwise the lengths come from
        // the share of the covered samples.
        bool consistent = multiples.size() > 0 && multiples.size() <= ih.mvOriToVSegFactors.size();
        long long sum = 0;
        for (int i = 0; consistent && i < multiples.size(); ++i) {
          if (multiples[i] < 0) consistent = false;
          sum += multiples[i];
        }
        consistent = consistent && sum == n - 1;
        std::vector<int> counter(multiples.data(), multiples.data() + multiples.size());
        int g = 0;
        for (int j = 0; j + 1 < n; ++j) {
          if (consistent) {
            // Counts of 2 and 1 give intervals 0 and 1 the first factor and interval 2 the second.
            if (counter[g] == 0) ++g;
            --counter[g];
          }
          // An interval of no duration makes no segment. The test follows the counting above,
          // because such an interval uses up its count all the same.
          if (t[j] == t[j + 1]) continue;
          const double sj = ih.pc_stretch_factors[j];
          double length = 0.0;
          double o2vs = 1.0;
          if (consistent) {
            o2vs = ih.mvOriToVSegFactors[g];
            length = (t[j + 1] - t[j]) * sj * mOldRate * o2vs;
          } else {
            // Shares the covered samples in proportion to time: times 0, 0.01 and 0.03 with 960
            // samples and a stretch of 1 give lengths of 320 and 640.
            length = sj * ((t[j + 1] - t[j]) * avail / span);
          }
          queueSegment(length, o2vs, ih, sj, t[j], t[j + 1], ih.transp_factors[j],
                       ih.transp_factors[j + 1]);
        }
      } else if (avail > 0.0) {
        // The original time stands still while the input moves on, so one segment with equal start
        // and end times covers the new samples.
        const double last = ih.pc_stretch_factors[ih.pc_stretch_factors.size() - 1];
        const double tfLast = ih.transp_factors[n - 1];
        queueSegment(avail * last, 1.0, ih, last, t[n - 1], t[n - 1], tfLast, tfLast);
      }
    }
    if (frameSize > 0) {
      growHistory(static_cast<std::size_t>(mFill) + frameSize, "resampler:cacheoverflowappend");
      std::copy(in.mBD.data(), in.mBD.data() + frameSize, mHistory.begin() + mFill);
      mFill += frameSize;
    }
  }

  out.fhead.frameSize = 0;
  out.fhead.origTimes.resize(0);
  out.fhead.transp_factors.resize(0);
  out.fhead.pc_stretch_factors.resize(0);
  // The input's end is not passed on while segments are still queued, or the rest of the sound
  // would be lost.
  out.fhead.eof = false;
  if (mSegments.empty()) {
    out.fhead.eof = ih.eof;
    return ih.eof ? -1 : 1;
  }

  ResamplerSegment* s = mSegments.front().get();
  out.fhead.inSegEndTime = s->header.inSegEndTime;
  setRamp(*s);
  mRate = mOldRate / mStep0;

  if (ih.eof && !mFlushing) {
    const int pad = static_cast<int>(endPad(mStep0, h));
    // The padding is added once. Later calls at the end of the input find the flag set and only
    // render what is left.
    mFlushing = true;
    const float held = mFill > 0 ? mHistory[mFill - 1] : 0.0f;
    const std::size_t needed = static_cast<std::size_t>(mFill) + pad;
    if (mHistory.size() < needed) {
      warn("resampler:cacheoverflowatend");
      mHistory.resize(needed, held);
    }
    std::fill(mHistory.begin() + mFill, mHistory.begin() + mFill + pad, held);
    mFill += pad;
  }

  const float* k = kernel(kernelIndex(mKernelRate));
  auto pushBack = [](kelvo::KelvoVectorDC<double>& v, double x) {
    const int size = v.size();
    v.resize(size + 1);
    v[size] = x;
  };
  // The opening time and factor go in first, and each finished segment then adds its end time, end
  // factor and stretch. Three segments give 4 times, 4 factors and 3 stretches, the shape that run
  // demands of its own input.
  pushBack(out.fhead.origTimes, s->header.origTimes[0]);
  pushBack(out.fhead.transp_factors, s->header.transp_factors[0]);

  const int p = mFilterOver;
  const int rowLength = 2 * h + 3;
  const int taps = 2 * h + 2;
  const bool fourLanes = mHandle != nullptr && mHandle->sseSupport;
  const long long needAfter = 2LL * h + 3 + static_cast<long long>(std::trunc(5.0 / p));
  // Starts behind the samples the last run computed but did not deliver, which lie at the front of
  // mOutBuf.
  int i = mOutPending;
  long long r = 0;
  int q = 0;
  bool stop = false;
  // Resumes the ramp at the index reached in this segment, which may have begun in an earlier run.
  double step = (1.0 + 2.0 * mSegIndex) * mAccel + mStep0;
  while (!mSegments.empty() && mFill > r + needAfter) {
    // The read position never lies before the history's first sample.
    const double pos = std::max(mPos, 0.0);
    const double f = pos - static_cast<double>(r);
    const float* x = mHistory.data() + r;
    float y = 0.0f;
    // A read position on a whole sample needs row 0 alone and no interpolation.
    if (f < kEps52) {
      y = dot(x, k, taps, fourLanes);
    } else {
      // Picks the two kernel rows around the fractional position. With p = 4 and f = 0.1, b is
      // 3.6: row 3 gets weight 0.4 and the following row 0.6.
      const double b = f >= 1.0 ? 0.0 : p * (1.0 - f);
      const int u = static_cast<int>(std::floor(b));
      const double phi = b - u;
      const float ya = dot(x + 1, k + static_cast<std::size_t>(u) * rowLength, taps, fourLanes);
      const int u1 = (u + 1) % p;
      // Past the last row comes row 0 again, one tap further on, which lines it up with x + 1 as
      // if it were read from x.
      const float* rowB = k + static_cast<std::size_t>(u1) * rowLength + (u + 1 == p ? 1 : 0);
      const float yb = dot(x + 1, rowB, taps, fourLanes);
      y = static_cast<float>(static_cast<double>(ya) * (1.0 - phi) + static_cast<double>(yb) * phi);
    }
    if (i >= mOutSize) bufferFull();
    mOutBuf[i++] = y;
    mPos += step;
    mSegIndex += 1.0;
    // Positions on the ramp are quadratic in the index, so successive steps differ by the constant
    // 2 * mAccel.
    step += 2.0 * mAccel;
    // A loop and not a single test, since one output sample may step over several short segments.
    while (mSegIndex >= mSegLength) {
      const double n = mSegIndex;
      const double d = mSegLength - n;
      // Takes the position back along the ramp from index n to the exact end of the segment. d is
      // zero or negative, and its size, the overshoot in output samples, becomes the index in the
      // next segment.
      mPos += d * mAccel * (2.0 * n + d) + d * mStep0;
      mSegIndex = -d;
      pushBack(out.fhead.origTimes, s->header.origTimes[s->header.origTimes.size() - 1]);
      out.fhead.inSegEndTime = s->header.inSegEndTime;
      out.fhead.vSegEndTime = s->header.vSegEndTime;
      pushBack(out.fhead.pc_stretch_factors,
               s->header.pc_stretch_factors.size() > 0 ? s->header.pc_stretch_factors[0] : 1.0);
      pushBack(out.fhead.transp_factors,
               s->header.transp_factors[s->header.transp_factors.size() - 1]);
      mFreeSegments.push_back(std::move(mSegments.front()));
      mSegments.pop_front();
      if (mSegments.empty()) {
        // The last sample computed belongs to this segment when it lies less than half a sample
        // past its end, else to the next one. A sample half a sample past it (the end of 12345
        // samples resampled by 1/6, at 2057.5) goes to the next: the test allows for the
        // rounding of the lengths the frames summed, so that where the frames end does not
        // decide it (nor the count of samples a stream ends with).
        if (mSegIndex < 0.5 - kHalfSampleTolerance) {
          q = i;
        } else {
          // Drops the sample just computed. A segment of 10.3 output samples entered at index 0
          // has samples 0 to 10 and the index stops at 11, 0.7 over, so 10 remain; with 10.7 the
          // excess is 0.3 and all 11 stay.
          --i;
          q = i;
        }
        break;
      }
      s = mSegments.front().get();
      setRamp(*s);
      // The position is computed anew from the segment's start, so rounding in the summed steps
      // does not carry over from one segment to the next.
      mPos = s->start - static_cast<double>(mStartPos) + (mSegIndex * mAccel + mStep0) * mSegIndex;
      step = mStep0 + mAccel * (1.0 + 2.0 * mSegIndex);
      q = i;
      const auto& tf = s->header.transp_factors;
      const double tfSum = tf[0] + tf[tf.size() - 1];
      // Estimates the next segment's output as its length over its mean factor. If that would pass
      // the end of the buffer, the frame closes here and the segment waits for the next run.
      if (mOutSize < std::ceil(2.0 * (s->end - s->start) / tfSum) + i) stop = true;
      k = kernel(kernelIndex(mKernelRate));
    }
    // Updated before the loop can stop, because the history dropped at the end of this run is
    // counted by r.
    r = static_cast<long long>(std::trunc(std::max(mPos, 0.0)));
    if (stop) break;
  }

  if (q > 0) {
    if (q > out.mLimit) bufferFull();
    out.resize(q, false);
    std::copy(mOutBuf.begin(), mOutBuf.begin() + q, out.mBD.data());
    // Moves the unfinished segment's samples to the front, which must wait until the finished ones
    // there have been copied out.
    std::copy(mOutBuf.begin() + q, mOutBuf.begin() + i, mOutBuf.begin());
    out.fhead.frameSize = q;
    mOutCount += q;
  } else {
    // A frame without samples carries no time map.
    out.fhead.origTimes.resize(0);
    out.fhead.transp_factors.resize(0);
    out.fhead.pc_stretch_factors.resize(0);
  }
  mOutPending = i - q;
  // Drop the history before the read position; never more than the history holds.
  r = std::min<long long>(r, mFill);
  // mStartPos, mPos and mFill shift together with the samples. Changing one alone would make the
  // read position point at the wrong sample.
  mStartPos += r;
  mPos = std::max(mPos - static_cast<double>(r), 0.0);
  std::copy(mHistory.begin() + r, mHistory.begin() + mFill, mHistory.begin());
  mFill -= static_cast<int>(r);
  return 0;
}

Module* new_resampler(P_handle* handle, int channel) {
  try {
    return new Module_Resampler(handle, channel);
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"),
                 "the resampler (its kernels grow with -resS and the transposition)");
  }
}

}  // namespace trv_2_99_115
