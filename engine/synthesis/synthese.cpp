// The synthesis module: construction, connection and reset, the run loop, the first-frame priming
// and the settings report.

#include "engine/synthesis/synthese.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/analysis/shared_peak_tables.h"
#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/util/window_tables.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

std::atomic<bool> sWeakOverlapWarned{false};
std::atomic<bool> sNoSampleWarned{false};
std::atomic<bool> sExtremeTranspWarned{false};
std::atomic<bool> sLeadInTranspWarned{false};
std::atomic<bool> sExtremeMeanTranspWarned{false};

namespace {

constexpr int kSynthesisKind = 1024;
constexpr std::int64_t kDrainLimit = std::int64_t{1} << 62;
// The weight under which, as a share of the largest, the summed windows are thin: at the end of
// the sound the falling half of the last grain alone, and where no grain's window is at least half
// its peak.
constexpr float kLeastWeightShare = 0.25f;
// Where the summed windows are thin, the most a run of samples may hold over the largest sound the
// grains reaching it hold where their windows are at least half their peak (10 %), and over the
// root mean square of that sound (1 dB): a steady sound stays under both.
constexpr float kThinPeakHeadroom = 1.1f;
constexpr double kThinRmsHeadroom = 1.122;
// The seconds each side over which the gain that holds such a run to its most moves.
constexpr double kThinGainSeconds = 0.0005;
// Two segments share their original-to-virtual factor when the factors differ by no more than the
// rounding of the time differences they are computed from: a ratio of differences of times of a
// few seconds carries relative errors near 1e-13, which a tighter test took for a factor change
// and which then overflowed the block's three factor slots on a steady compression (-D0.5).
constexpr double kFactorEps = 1e-9;
// Restarts a frame waiting for the inter-channel step waits for a channel whose frame is still
// to come; past them the channels go on alone (a channel whose walk no longer reaches its
// synthesis would otherwise hold the others for ever).
constexpr int kIcpsMaxHeldPasses = 16;
constexpr double kTranspEps = 2.220446049250313e-16;
constexpr const char kRunLocation[] = "<<Module_Synthese::run()>>\n";

// sum[i] += add[i] for i < n: the overlap-add's inner loop, four lanes at a time where the
// processor has them. Each element takes the one single-precision addition either way, so both
// forms give the same bits.
void addInto(float* sum, const float* add, int n) {
  int i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_ps(sum + i, _mm_add_ps(_mm_loadu_ps(sum + i), _mm_loadu_ps(add + i)));
  }
#endif
  for (; i < n; ++i) sum[i] += add[i];
}

// out[i] = sum[i] / weight[i] for i < n, and the smallest and largest weights as std::min and
// std::max take them in order from the values given (a NaN weight never enters); four lanes at a
// time where the processor has them (each sample takes the one division either way, and the
// smallest and largest are the same in any order).
void normalise(float* out, const float* sum, const float* weight, std::int64_t n, float& smallest,
               float& largest) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  __m128 low = _mm_set1_ps(smallest);
  __m128 high = _mm_set1_ps(largest);
  for (; i + 4 <= n; i += 4) {
    const __m128 w = _mm_loadu_ps(weight + i);
    _mm_storeu_ps(out + i, _mm_div_ps(_mm_loadu_ps(sum + i), w));
    low = _mm_min_ps(w, low);    // w < low ? w : low
    high = _mm_max_ps(w, high);  // w > high ? w : high
  }
  alignas(16) float lanes[8];
  _mm_store_ps(lanes, low);
  _mm_store_ps(lanes + 4, high);
  for (int k = 0; k < 4; ++k) {
    smallest = std::min(smallest, lanes[k]);
    largest = std::max(largest, lanes[4 + k]);
  }
#endif
  for (; i < n; ++i) {
    out[i] = sum[i] / weight[i];
    smallest = std::min(smallest, weight[i]);
    largest = std::max(largest, weight[i]);
  }
}

// The largest of `top` and weight[i] for i < n, four lanes at a time where the processor has them
// (the weights are sums of squares, never NaN, so the order of the comparisons does not matter).
float largestWeight(const float* weight, std::int64_t n, float top) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  __m128 high = _mm_set1_ps(top);
  for (; i + 4 <= n; i += 4) high = _mm_max_ps(_mm_loadu_ps(weight + i), high);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, high);
  for (const float l : lanes) top = std::max(top, l);
#endif
  for (; i < n; ++i) top = std::max(top, weight[i]);
  return top;
}

// sum[i] += add[i] * q(at + i) for i < n, q the fade of a grain that fades out from output sample
// `from` over `length` samples: 1 before it, a raised cosine down to 0 over it, 0 after it; the
// plain sum where no sample reaches the fade.
void addFading(float* sum, const float* add, int n, std::int64_t at, std::int64_t from,
               std::int32_t length) {
  if (at + n <= from) {
    addInto(sum, add, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const std::int64_t t = at + i;
    if (t < from) {
      sum[i] += add[i];
    } else if (t < from + length) {
      const double x = (static_cast<double>(t - from) + 0.5) / length;
      sum[i] += static_cast<float>(add[i] * (0.5 + 0.5 * std::cos(M_PI * x)));
    }
  }
}

// The smallest of `least` and weight[i] for i < n as std::min takes them in order (a NaN weight
// never enters; the weights are sums of squares, never -0), four lanes at a time where the
// processor has them.
float smallestWeight(const float* weight, std::int64_t n, float least) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  __m128 low = _mm_set1_ps(least);
  for (; i + 4 <= n; i += 4) low = _mm_min_ps(_mm_loadu_ps(weight + i), low);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, low);
  for (const float l : lanes) least = std::min(least, l);
#endif
  for (; i < n; ++i) least = std::min(least, weight[i]);
  return least;
}

// A segment end as the run loop compares it: the nearest sample (ties to even), in double
// precision, so that an end past 2^24 samples (6 minutes at 44.1 kHz) is the one asked for. The
// end is first taken to the nearest 1/1024 of a sample, so that the rounding its sum of hops
// carries does not tip an end half-way between two samples to the odd one.
std::int64_t roundedEnd(double end) {
  constexpr double kGrid = 1024.0;
  const double f = std::nearbyint(std::nearbyint(end * kGrid) / kGrid);
  // Positions beyond the engine's range (or not numbers) stay outside every block.
  if (!(f < 4.6e18)) return f > 0 || std::isnan(f) ? kDrainLimit : kUnsetPosition;
  if (!(f > -4.6e18)) return kUnsetPosition;
  return static_cast<std::int64_t>(f);
}

double parityOf(int w) {
  return 0.5 * static_cast<double>((w + 1) % 2);
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

Module_Synthese::Module_Synthese(P_handle* handle, int channel)
    : Module(handle, kSynthesisKind, channel, 0), mFrame() {
  P_handle& h = *handle;
  mFormat = 4096;
  mSex = eHetero;
  mFrame.mSynth = this;
  mFrame.fhead.hasExt = false;
  mFrame.mLimit = 2;
  mFrame.mBD.resize(2);
  mFrame.updateViews();
  mFrame.mWriterKind = kSynthesisKind;
  if (!h.windowSizes[0].empty()) mFrame.mWinIndex = nearestWindowIndex(0);

  const InputPositionRecord* start = h.inputPosition[0];
  mStartOffset = start != nullptr ? static_cast<std::int32_t>(start->start) : 0;
  mlUnlock = h.reader.mlUnlock;
  mPlacesAttacks = h.reader.mlPreserveTransients[0] || h.reader.mlPreserveTransients[1];
  mTransMode = h.reader.mTransposeMode;
  mSynTrans = h.analysis[0].synthesisOfTransients;
  mVuPeakSlMaxSlope = h.analysis[0].vuPeakStatLevel;
  mVuPeakSlNumSlopes = h.analysis[0].vuPeakStatCount;
  mVuPeakSlOverSamp = h.analysis[0].vuPeakStatMode;
  if (mSynTrans) {
    // The -vu_remix text: sinusoid mix, noise mix, then a switch.
    const std::string& text = h.analysis[0].vuRemixParams;
    const std::size_t c1 = text.find(',');
    mVuSinMix.mParamString = text.substr(0, c1);
    mVuSinMix.init(h.rtParams, channel, 1.0f);
    if (mVuSinMix.isValid()) {
      if (c1 == std::string::npos) {
        mVuNoiMix.mParamString.clear();
        mVuNoiMix.initOrDefault(h.rtParams, channel, 1.0f);
      } else {
        const std::size_t c2 = text.find(',', c1 + 1);
        mVuNoiMix.mParamString =
            text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        mVuNoiMix.initOrDefault(h.rtParams, channel, 1.0f);
        if (c2 != std::string::npos && c2 + 1 < text.size()) {
          const char mode = text[c2 + 1];
          if (mode == 'V') mVuMixBelowVuf = true;
          if (mode == 'F') {
            // The number after the 'F', read independently of the process locale.
            double value = 0.0;
            const char* first = text.data() + c2 + 2;
            if (first < text.data() + text.size() && *first == '+') ++first;
            std::from_chars(first, text.data() + text.size(), value);
            mVuMixBelowNf0 = static_cast<float>(value);
          }
        }
      }
    }
    mVuUseResidual = h.analysis[0].vuResidual;
    initPeakProcessing();
  }
  mSynPos = 0.0;
  mVufC = h.synthesis.rndStartValue;
  mRndVoi = h.reader.rndVoi;
  mRndSin = h.reader.rndSin;
  mVufEnd = h.synthesis.rndMaxFreq;
  mStartAtFirstFrame = h.reader.stdpvInput[0] ? 1 : 0;
  mIcpsFreq = h.reader.icps;
  const auto& channels = h.synthesis.icpsChannels;
  mvIcpsChannels.resize(static_cast<int>(channels.size()));
  for (int i = 0; i < mvIcpsChannels.size(); ++i) mvIcpsChannels[i] = channels[i];
  const int numChannels = h.numChannels;
  if (mvIcpsChannels.size() == 0) {
    if (mIcpsFreq > 0.0 && numChannels > 1) {
      mvIcpsChannels.resize(numChannels);
      for (int i = 0; i < numChannels; ++i) mvIcpsChannels[i] = i;
    } else if (mIcpsFreq > 0.0 && mChannel == 0) {
      // One channel has no other to be synchronised with.
      printMessage("\n*** WARNING: %s\n", getMessage("synthese:icpsonechannel"));
    }
  } else {
    const int largest = *std::max_element(mvIcpsChannels.elbegin(), mvIcpsChannels.elend());
    if (largest >= numChannels) {
      throw ParameterError("leccmd::\n",
                           formatString(getMessage("leccmd:parameterrangei"), 1, numChannels,
                                        "-icps channel list", largest + 1),
                           -1);
    }
  }
  mShapeInv = h.synthesis.shape;
  mShapeOverlapMet = h.synthesis.shOverlapMode;
  mShapeInterpCorrTh = h.synthesis.shIntThreshold;
  mShapeAmpSumTh = h.synthesis.shAmpSumThreshold;
  mShRand.mParamString = h.reader.shRand;
  mShRand.init(h.rtParams, channel, 0.0f);
  mRamp = h.reader.ramp;
  mRndVufKe = h.synthesis.rndVufke[0];
  mRndForce = h.synthesis.rndForce;
  mForceOrigPhases = h.synthesis.forceOrigPhases;
  mSynSub = h.synthesis.synSub;
  mvDupA.resize(static_cast<int>(h.reader.dup.size()));
  for (int i = 0; i < mvDupA.size(); ++i) mvDupA[i] = h.reader.dup[i];
  mvDupB.resize(static_cast<int>(h.reader.dupGain.size()));
  for (int i = 0; i < mvDupB.size(); ++i) mvDupB[i] = h.reader.dupGain[i];
  mvDupC.resize(static_cast<int>(h.reader.dupValue3.size()));
  for (int i = 0; i < mvDupC.size(); ++i) mvDupC[i] = h.reader.dupValue3[i];
  // Registered last, once nothing can fail any more: the list never names a module that was not
  // completed.
  h.synthModules.push_back(this);
}

Module_Synthese::~Module_Synthese() {
  auto& list = mHandle->synthModules;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

Module* new_synthetiseur(P_handle* handle, int channel) {
  Module_Synthese* m = nullptr;
  try {
    m = new Module_Synthese(handle, channel);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(formatString(getMessage("general:bad_alloc"), "the synthesis").c_str());
  }
  m->mName = "module de synthese";
  m->mSex = eHetero;
  return m;
}

int Module_Synthese::nearestWindowIndex(int size) const {
  const auto& table = mHandle->windowSizes[mTrack];
  if (table.empty()) kelvo::KelvoError("min/max_elem called for empty expression \n");
  int best = 0;
  long long bestDistance = std::llabs(static_cast<long long>(table[0]) - size);
  for (int i = 1; i < static_cast<int>(table.size()); ++i) {
    const long long d = std::llabs(static_cast<long long>(table[i]) - size);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

const SWindow& Module_Synthese::synthesisWindow(int index) const {
  const auto& windows = mHandle->windows[mTrack];
  if (index < 0 || index >= static_cast<int>(windows.size())) {
    throw InternalError("Module_Synthese", "window index outside the window table\n", -1);
  }
  return windows[static_cast<std::size_t>(index)];
}

bool Module_Synthese::useSse() const {
  return mHandle->sseSimple;
}

// ---- connection and reset ----------------------------------------------------------------------

DataFrame* Module_Synthese::connect(DataFrame* in) {
  if (in == nullptr)
    throw InternalError("<<Module_Synthese::connect()>>\n", "no input frame\n", -1);
  P_handle& h = *mHandle;
  mSampleRate = in->fhead.sampleRate;
  Globals::initWindows(h, mTrack, mSampleRate);
  const auto& windows = h.windows[mTrack];
  const int numWindows = static_cast<int>(windows.size());
  {
    // The squared windows are made once per table and shared through the handle.
    std::lock_guard<std::mutex> lock(h.windowMutex[mTrack]);
    auto& data = h.windowData[mTrack];
    if (static_cast<int>(data.size()) != numWindows) data.resize(windows.size());
    for (int i = 0; i < numWindows; ++i) {
      if (data[i] != nullptr) continue;
      auto record = std::make_unique<WindowData>();
      const auto& w = windows[static_cast<std::size_t>(i)].win;
      record->squaredWindow.resize(static_cast<std::size_t>(w.size()));
      for (int k = 0; k < w.size(); ++k) record->squaredWindow[k] = w[k] * w[k];
      data[i] = std::move(record);
    }
  }
  if (mvWinSquare.size() != numWindows) mvWinSquare.resize(numWindows);
  for (int i = 0; i < numWindows; ++i) {
    const auto& sq = h.windowData[mTrack][i]->squaredWindow;
    auto& target = mvWinSquare[i];
    target.resize(static_cast<int>(sq.size()));
    std::copy(sq.begin(), sq.end(), target.elbegin());
  }
  if (in->mCode == 4096) {
    throw ParameterError("<<Module_Synthese::connect()>>\n",
                         getMessage("synthese:connectformaterror"), -1);
  }
  const int n = in->mLimit - 2;
  if (n < 2 || (n % 2) != 0) {
    throw InternalError("<<Module_Synthese::connect()>>\n",
                        formatString("the input spectrum size %d is no even FFT size\n", n), -1);
  }
  mFftSize = n;
  mBinWidth = mSampleRate / n;
  connectPeakProcessing();
  // The amplitude restart a placed attack's grain takes back (restartGain) is read from the table
  // the analysis scaled the restart by: an engine that synthesises frames it did not analyse
  // (frames read from a file) builds it here, or its attacks keep the analysis's gain.
  if (mPlacesAttacks) buildAmpRestartTable(h, mTrack);
  if (mvOlaSum.size() != n) mvOlaSum.resize(n);
  if (mvOlaWinSum.size() != n) mvOlaWinSum.resize(n);
  delete mOutput;
  mOutput = nullptr;
  mOutput = new_dataframe(n + 2, 4096, false);
  mOutput->mWriter = this;
  mOutput->mWriterKind = kSynthesisKind;
  const int parover = h.input[0].parOver;
  mMaxBlockSegments = std::max(mMaxBlockSegments, 2 * parover + 5);
  mOutput->fhead.origTimes.reserve(mMaxBlockSegments + 1);
  mOutput->fhead.pc_stretch_factors.reserve(mMaxBlockSegments);
  mOutput->fhead.transp_factors.reserve(mMaxBlockSegments + 1);
  Module::connect(in);
  mvPolarSpec.reserve(n + 2);
  mvDecPha.reserve(n + 2);
  mvSynPha.reserve(n + 2);
  mvWrapScratch.reserve(n + 2);
  if (mShapeInv != 0) {
    mFrame.mLimit = mShapeInv * n + 2;
    mFrame.fhead.sampleRate = mSampleRate;
    initFreqInterpol();
  }
  mvBinSum.reserve(n + 2);
  const bool singleChannel = h.reader.channelGiven;
  if (mIcpsFreq > 0.0 && h.numChannels >= 2 && !singleChannel) {
    const double bins = std::nearbyint(n * (mIcpsFreq / mSampleRate));
    mIcpsNumBins = static_cast<std::int32_t>(std::min(bins, static_cast<double>(n / 2))) + 1;
  } else {
    mIcpsNumBins = 0;
  }
  std::fill(mOutput->mBD.elbegin(), mOutput->mBD.elend(), 0.0f);
  return mInput;
}

void Module_Synthese::reset() {
  mHeaderQueue.clear();
  mFrameQueue.clear();
  mStartOffset = mHandle->outputStartPosition;
  mFirstCall = true;
  mEofSeen = false;
  mIcpsWaiting = false;
  mIcpsSteps = 0;
  mIcpsHeldPasses = 0;
  mIcpsApart = false;
  mIcpsCopiesOwed = false;
  mWinCentre = static_cast<double>(kUnsetPosition);
  mLastVSegEndTime = 0.0;
  mPhaseRefPos = static_cast<double>(kUnsetPosition);
  mAttackMoved = 0;
  mLastGrainStart = 0;
  mLastGrainWindow = 0;
  mAttackOnset = -1.0;
  mvSynPha.resize(0);
  mFullFrameHeld = false;
  mFullFrameWhole = false;
  mvEndAttackBins.resize(0);
  mvShapeInvPha.resize(0);
  mvSinAmp.resize(0);
  mvVufPha.resize(0);
  mvDecPha.resize(0);
  mvShapeTargetPha.resize(0);
  // What the shape-invariant delay estimation and the synthesis-side peak processing keep of the
  // frame before: a new stream has none, as after connect.
  mvLastSinCplx.resize(0);
  mvShapePrevMag.resize(0);
  mvShapeCurMag.resize(0);
  mMappedSinCplx.resize(0);
  mMappedSinCplxTime = 0.0;
  mMappedSinCplxFirst = 0;
  mMappedSinCplxFirstValue = ComplexFloat(0.0f, 0.0f);
  mPrevLastSinBin = 0;
  mShapeDelayInfo = ShapeDelayInfo();
  mvApfPha.resize(0);
  mvApfPhaDiff.resize(0);
  mVufPostState = -1.0f;
  mLastSinBinState = 0;
  mRandGen.reseed();
  resetPeakProcessing();
}

// ---- run loop ----------------------------------------------------------------------------------

void Module_Synthese::throwWindowError(const char* lockedKey, const char* unlockedKey,
                                       const char* location, const std::string& text) const {
  (void)lockedKey;
  (void)unlockedKey;
  if (mlUnlock) throw InternalError(location, text, -1);
  throw ParameterError(location, text, -1);
}

float Module_Synthese::limitPeaks(float* out, std::int64_t n, std::int64_t a, std::int64_t b,
                                  float top) {
  bool over = false;
  for (std::int64_t i = a; i < b && !over; ++i) over = std::fabs(out[i]) > top;
  if (!over) return 1.0f;
  // A gain that stays under the one each sample of [a, b) needs within `reach` samples each side
  // of it, averaged over as many: it moves smoothly from 1 to what the samples need and back,
  // over two `reach` each side of them.
  const std::int64_t reach = std::max<std::int64_t>(1, std::llrint(kThinGainSeconds * mSampleRate));
  // need[j] and least[j] stand for sample a - 3 reach + j.
  const std::int64_t first = a - 3 * reach;
  const std::int64_t len = b - a + 6 * reach;
  if (mvThinGain.size() < 2 * len) mvThinGain.resize(static_cast<int>(2 * len));
  float* need = mvThinGain.elbegin();
  float* least = need + len;
  for (std::int64_t j = 0; j < len; ++j) {
    const std::int64_t i = first + j;
    const float v = i >= a && i < b ? std::fabs(out[i]) : 0.0f;
    need[j] = v > top ? top / v : 1.0f;
  }
  for (std::int64_t j = 0; j < len; ++j) {
    float m = 1.0f;
    for (std::int64_t k = std::max<std::int64_t>(0, j - reach); k <= std::min(len - 1, j + reach);
         ++k) {
      m = std::min(m, need[k]);
    }
    least[j] = m;
  }
  const auto gainAt = [&](std::int64_t i) {
    const std::int64_t j = i - first;
    double sum = 0.0;
    for (std::int64_t k = j - reach; k <= j + reach; ++k) sum += least[k];
    return sum / static_cast<double>(2 * reach + 1);
  };
  // The gain on the block's last sample, where the samples' gain reaches it.
  const float last = b + 2 * reach > n ? static_cast<float>(gainAt(n - 1)) : 1.0f;
  const std::int64_t from = std::max<std::int64_t>(0, a - 2 * reach);
  const std::int64_t to = std::min(n, b + 2 * reach);
  for (std::int64_t i = from; i < to; ++i) out[i] = static_cast<float>(out[i] * gainAt(i));
  // The samples within `reach` of the ends of the block, whose gain does not see the samples
  // beyond it, are held to the most where it does not bring them under it. (A sample that is not
  // a number stays so, for the output to refuse.)
  for (std::int64_t i = a; i < b; ++i) {
    if (std::fabs(out[i]) > top) out[i] = std::copysign(top, out[i]);
  }
  return last;
}

void Module_Synthese::holdThinRuns(float* out, const float* weight, std::int64_t n, float thin) {
  for (std::int64_t a = 0; a < n;) {
    if (!(weight[a] < thin)) {
      ++a;
      continue;
    }
    std::int64_t b = a;
    while (b < n && weight[b] < thin) ++b;
    // The sound the grains reaching the run hold, plus what their copies add: the most of it and
    // its root mean square.
    float peak = 0.0f;
    float peakCopies = 0.0f;
    float held = 0.0f;
    float copies = 0.0f;
    for (const BlockGrain& g : mvBlockGrains) {
      if (g.offset >= b || g.offset + g.samples <= a) continue;
      if (g.frame->mlNoWinSum) {
        peakCopies += grainLevel(*g.frame);
        copies += grainRunLevel(*g.frame);
      } else {
        peak = std::max(peak, grainLevel(*g.frame));
        held = std::max(held, grainRunLevel(*g.frame));
      }
    }
    // No sample goes beyond the most.
    limitPeaks(out, n, a, b, kThinPeakHeadroom * (peak + peakCopies));
    const double most = kThinRmsHeadroom * (static_cast<double>(held) + copies);
    const double limit = most * most * static_cast<double>(b - a);
    // The run's energy under the gain k + (1 - k) r, r the weight over the thin one (1 where the
    // run meets weights that are not thin): C k^2 + 2 B k + A.
    double A = 0.0;
    double B = 0.0;
    double C = 0.0;
    for (std::int64_t i = a; i < b; ++i) {
      const double r = weight[i] / thin;
      const double e = static_cast<double>(out[i]) * out[i];
      A += r * r * e;
      B += r * (1.0 - r) * e;
      C += (1.0 - r) * (1.0 - r) * e;
    }
    if (A + 2.0 * B + C > limit && C > 0.0) {
      const double d = B * B - C * (A - limit);
      const double k = d >= 0.0 ? std::min(std::max((std::sqrt(d) - B) / C, 0.0), 1.0) : 0.0;
      for (std::int64_t i = a; i < b; ++i) {
        const double r = weight[i] / thin;
        out[i] = static_cast<float>(out[i] * (k + (1.0 - k) * r));
      }
    }
    a = b;
  }
}

int Module_Synthese::run(bool newInput) {
  mInFrame = mInput;
  DataFrame* in = mInput;
  if (newInput && mShapeInv != 0) mShapeDelayInfo.clearFlags();
  // In step, the last channel completes every waiting frame within the pass, or, where a
  // channel's frame came a pass later, the pass that brings it. A channel whose input ends (the
  // channels of a mix list may end apart), or a frame still waiting from the pass before that no
  // channel's frame is to complete (the channels' analyses deliver apart), ends the step for all
  // channels.
  if (mIcpsNumBins > 0 && !mIcpsApart && newInput && in->fhead.eof) {
    leaveIcpsStep();
  } else if (mIcpsNumBins > 0 && !mIcpsApart && mIcpsWaiting) {
    const bool behind = icpsChannelBehind();
    if (behind && ++mIcpsHeldPasses <= kIcpsMaxHeldPasses) return 4;
    if (mChannel == mHandle->numChannels - 1 && !behind) {
      syncMCPhaseDecode(*this);
    } else {
      leaveIcpsStep();
    }
  }
  bool drain = false;
  if (newInput && in->fhead.eof) {
    mEofSeen = true;
    if (mFirstCall) {
      mOutput->fhead.eof = true;
      return -1;
    }
    drain = true;
  } else if (mFirstCall) {
    return prime(newInput);
  } else if (mEofSeen) {
    drain = true;
  } else if (!newInput && !mShapeDelayInfo.delayPending()) {
    // a restart call without new input: write what is complete
  } else {
    // Only a frame this call inserts can wait for the step: a completed frame that adds nothing
    // to the output keeps the code 512 as well. The insertion never removes a frame.
    const int queued = mFrameQueue.size();
    if (insert(in->mZeroFrame, newInput) == 4) return 4;
    if (icpsInStep() && mFrameQueue.size() > queued && mFrameQueue.back()->mCode == 512) {
      enterIcpsStep();
      return 4;
    }
  }

  const int W = mHandle->maxWindowSize[mTrack];
  const double H = std::trunc(1.0 + (W - 1) / 2.0);

  // Completion limit: the last output sample no grain still to be decoded can reach.
  std::int64_t limit = kUnsetPosition;
  if (drain) {
    limit = kDrainLimit;
  } else {
    for (auto it = mFrameQueue.end(); it != mFrameQueue.begin();) {
      --it;
      const SynthFrame* f = *it;
      if ((f->mCode == 4096 || !f->mlUse) && !f->mlNoWinSum) {
        // The grains still to come stand at least a hop after this one's place on the time
        // map, each moved by at most the attack hold: the place, not where a move put this
        // grain, bounds them, so that the output is ready as early whatever attacks it holds.
        limit = f->mStartPos - f->mAttackMove - 1 - attackHold() +
                static_cast<std::int64_t>(std::trunc((f->mWinSize - 1) / 2.0 - (W - 1) / 2.0));
        break;
      }
    }
  }

  // Block length and the header segments it covers.
  std::int64_t n = -1;
  int taken = 0;
  int changes = 0;
  if (!mHeaderQueue.empty() && mMaxBlockSegments >= 1) {
    auto it = mHeaderQueue.begin();
    double factor = (*it)->mOriToVSegFactor;
    const bool back = (*it)->fhead.back;
    while (true) {
      const HeaderSegment* s = *it;
      const std::int64_t es = roundedEnd(s->mEnd);
      if (!drain && es > limit) break;
      std::int64_t e = es - mOutPos;
      if (drain && e < 0) e = 0;
      const bool same = std::fabs(factor - s->mOriToVSegFactor) < kFactorEps * s->mOriToVSegFactor;
      if (same) factor = s->mOriToVSegFactor;
      if (taken > 0 && (e > H || (changes >= 2 && !same))) break;
      if (!same) ++changes;
      n = e;
      ++taken;
      auto next = std::next(it);
      if (next == mHeaderQueue.end() || taken == mMaxBlockSegments) break;
      const HeaderSegment* ns = *next;
      if (ns->fhead.back != back) break;
      if (ns->fhead.origTimes.size() == 0 || s->fhead.origTimes.size() == 0 ||
          ns->fhead.origTimes[0] != s->fhead.origTimes[s->fhead.origTimes.size() - 1]) {
        break;
      }
      it = next;
    }
    if (n >= W) {
      throwWindowError(
          "synthese:synwinoverflow", "synthese:synwinoverflow_unlock", kRunLocation,
          getMessage(mlUnlock ? "synthese:synwinoverflow_unlock" : "synthese:synwinoverflow"));
    }
  }

  FrameHeaderExt& oh = mOutput->fhead;
  if (n < 1) {
    if (n == 0) {
      oh.sampleRate = mSampleRate;
      mOutput->resize(0, false);
    } else if (!mHeaderQueue.empty() || !drain) {
      return 1;
    } else {
      oh.inSegEndTime = 0.0;
      oh.vSegEndTime = 0.0;
      oh.pc_stretch_factors.resize(0);
      oh.transp_factors.resize(0);
      oh.origTimes.resize(0);
      oh.mvOriToVSegFactors.clear();
      oh.mvNumOriToVSegFactors.clear();
      oh.eof = true;
      // A stretch so strong a shortening that the sound lasts less than a sample ends without
      // one: the user is told, rather than finding an empty sound. The stretch is named only
      // where one shortens the sound: data that gives a channel no frame ends so too.
      if (mOutPos == mStartOffset && !sNoSampleWarned.exchange(true)) {
        const bool shortened = readBPminval(mHandle->bpfSet, eDilate) < 1.0;
        printMessage("\n*** WARNING: %s\n",
                     getMessage(shortened ? "synthese:nosample" : "synthese:nosampleinput"));
      }
      return -1;
    }
  } else {
    // Overlap-add of every grain the block reaches: their squared windows first, which tell where
    // the weights are thin, then their samples.
    if (mvOlaSum.size() < n) mvOlaSum.resize(static_cast<int>(n));
    if (mvOlaWinSum.size() < n) mvOlaWinSum.resize(static_cast<int>(n));
    float* ola = mvOlaSum.elbegin();
    float* olaw = mvOlaWinSum.elbegin();
    std::fill(ola, ola + n, 0.0f);
    std::fill(olaw, olaw + n, 0.0f);
    float level = 0.0f;
    float added = 0.0f;
    bool bounded = false;
    bool fading = false;
    mvBlockGrains.clear();
    for (auto it = mFrameQueue.begin(); it != mFrameQueue.end();) {
      SynthFrame* f = *it;
      if (f->mlUse && f->mCode != 4096) break;
      if (f->mReadPos < 0) {
        it = mFrameQueue.recycle(it);
        continue;
      }
      const std::int64_t off = std::max<std::int64_t>(f->mStartPos - mOutPos, 0);
      if (off >= n) {
        ++it;
        continue;
      }
      const int len = f->mWinSize - f->mReadPos;
      const int m = static_cast<int>(std::min<std::int64_t>(len, n - off));
      if (f->mlUse) {
        mvBlockGrains.push_back({f, off, f->mReadPos, m});
        if (!f->mlNoWinSum) {
          // Squares beyond the grain's window add nothing.
          const auto& sq = mvWinSquare[f->mWinIndex];
          const int weights = std::max(0, std::min(m, sq.size() - f->mReadPos));
          addFading(olaw + off, sq.elbegin() + f->mReadPos, weights, mOutPos + off, f->mFadeFrom,
                    f->mFadeLength);
          fading = fading || f->mFadeFrom < mOutPos + off + weights;
          bounded = bounded || f->mDataLevel < std::numeric_limits<float>::infinity();
        }
      }
      if (m < len && f->mlUse) {
        f->mReadPos += m;
      } else {
        f->mReadPos = -1;
      }
      ++it;
    }

    // Divided by the summed squared windows, each sample is the mean of what the grains that
    // reach it hold there, weighed by their squared windows: a steady sound comes back whole
    // however thinly the windows overlap. At the end, what no grain reaches is silence.
    // The weights of the sound's last samples, which only the falling half of the last grain
    // reaches, vanish towards the end: they decide neither the warning nor the refusal.
    // The grains that fade out before a placed attack (placeAttack) thin the weights there on
    // purpose: how thinly the windows overlap is read from the weights without their fades.
    const float* overlap = olaw;
    if (fading) {
      if (mvOlaRawWinSum.size() < n) mvOlaRawWinSum.resize(static_cast<int>(n));
      float* raw = mvOlaRawWinSum.elbegin();
      std::fill(raw, raw + n, 0.0f);
      for (const BlockGrain& g : mvBlockGrains) {
        if (g.frame->mlNoWinSum) continue;
        const auto& sq = mvWinSquare[g.frame->mWinIndex];
        const int weights = std::max(0, std::min(g.samples, sq.size() - g.readPos));
        addInto(raw + g.offset, sq.elbegin() + g.readPos, weights);
      }
      overlap = raw;
    }
    const float top = largestWeight(overlap, n, mLargestWeight);
    std::int64_t reached = n;
    if (drain) {
      while (reached > 0 && !(overlap[reached - 1] >= kLeastWeightShare * top)) --reached;
      for (std::int64_t i = reached; i < n; ++i) {
        if (!(olaw[i] > 0.0f)) olaw[i] = top > 0.0f ? top : 1.0f;
      }
    }
    const float thinnest = smallestWeight(overlap, reached, std::numeric_limits<float>::infinity());
    // Where the windows overlap only weakly (a long synthesis step: a strong transposition by
    // resampling or a strong stretch of a short analysis step), and towards the ends of the sound,
    // the summed weights nearly vanish. A grain whose sound does not follow its window (noise,
    // whose phases the processing scattered over the grain, the cut at the start of a sound)
    // would rise there without bound, divided by them: each run of samples whose weights fall
    // under a quarter of the largest is held to the sound the grains reaching it hold, its peaks
    // and its energy (holdThinRuns). A steady sound, which follows its windows, is left whole.
    const float thin = kLeastWeightShare * top;
    const bool anyThin = smallestWeight(olaw, n, std::numeric_limits<float>::infinity()) < thin;
    for (const BlockGrain& g : mvBlockGrains) {
      // Samples beyond the grain's data add nothing.
      const int samples = std::max(0, std::min(g.samples, g.frame->mBD.size() - g.readPos));
      addFading(ola + g.offset, g.frame->mBD.elbegin() + g.readPos, samples, mOutPos + g.offset,
                g.frame->mFadeFrom, g.frame->mFadeLength);
    }
    oh.sampleRate = mSampleRate;
    mOutput->resize(static_cast<std::int32_t>(n), false);
    float* out = mOutput->mBD.elbegin();
    float smallest = std::numeric_limits<float>::infinity();
    float largest = -std::numeric_limits<float>::infinity();
    const bool ramp =
        mRamp && static_cast<double>(mRampGain) < 1.0 - static_cast<double>(mRampStep);
    if (ramp) {
      for (std::int64_t i = 0; i < n; ++i) {
        out[i] = ola[i] * mRampGain / olaw[i];
        mRampGain = std::max(std::min(mRampGain + mRampStep, 1.0f), 0.0f);
        smallest = std::min(smallest, olaw[i]);
        largest = std::max(largest, olaw[i]);
      }
    } else {
      normalise(out, ola, olaw, n, smallest, largest);
    }
    if (fading) largest = largestWeight(overlap, n, -std::numeric_limits<float>::infinity());
    if (anyThin) holdThinRuns(out, olaw, n, thin);
    // A block that grains held to their data reach (the first windows of the sound, a sound that
    // rose lately: see SynthFrame::decode) is held to the largest sound the grains reaching it
    // hold, plus what their copies add: the samples that go beyond it, and no others, are brought
    // under it by a gain that moves smoothly (limitPeaks), so that the rest of the sound keeps its
    // level. Every other block keeps the sound its grains make.
    if (bounded) {
      for (const BlockGrain& g : mvBlockGrains) {
        if (g.frame->mlNoWinSum) {
          added += grainLevel(*g.frame);
        } else {
          level = std::max(level, grainLevel(*g.frame));
        }
      }
    }
    // The gain the last block's bound ended on goes back to 1 over this block's first samples.
    if (mBoundScale != 1.0f) {
      const std::int64_t ramp =
          std::min(n, std::max<std::int64_t>(1, std::llrint(2.0 * kThinGainSeconds * mSampleRate)));
      for (std::int64_t i = 0; i < ramp; ++i) {
        const float f = static_cast<float>(i + 1) / static_cast<float>(ramp);
        out[i] *= mBoundScale + f * (1.0f - mBoundScale);
      }
    }
    mBoundScale = bounded ? limitPeaks(out, n, 0, n, level + added) : 1.0f;
    smallest = thinnest;
    mLargestWeight = std::max(mLargestWeight, largest);
    if (!(smallest > 0.0f)) {
      throwWindowError(
          "synthese:nosynwinoverlap", "synthese:nosynwinoverlap_unlocked", kRunLocation,
          getMessage(mlUnlock ? "synthese:nosynwinoverlap_unlocked" : "synthese:nosynwinoverlap"));
    }
    if (largest / smallest > 20.0f && !sWeakOverlapWarned.exchange(true)) {
      printMessage("\n*** WARNING: %s\n", getMessage("synthese:weaksynwinoverlap"));
    }
    mOutPos += n;
  }

  // The block's header: the segments it covers, joined.
  {
    auto it = mHeaderQueue.begin();
    const HeaderSegment* s0 = *it;
    static_cast<FrameHeader&>(oh) = s0->fhead;
    oh.mvOriToVSegFactors.clear();
    oh.mvOriToVSegFactors.push_back(s0->mOriToVSegFactor);
    oh.mvNumOriToVSegFactors.clear();
    oh.mvNumOriToVSegFactors.push_back(1);
    for (int k = 1; k < taken; ++k) {
      ++it;
      const HeaderSegment* s = *it;
      oh.vSegEndTime = s->fhead.vSegEndTime;
      oh.inSegEndTime = s->fhead.inSegEndTime;
      oh.frameStep += s->fhead.frameStep;
      oh.inframeStep += s->fhead.inframeStep;
      const int last = oh.mvOriToVSegFactors.size() - 1;
      if (std::fabs(oh.mvOriToVSegFactors[last] - s->mOriToVSegFactor) <
          kFactorEps * s->mOriToVSegFactor) {
        oh.mvNumOriToVSegFactors[last] += 1;
      } else if (oh.mvNumOriToVSegFactors.size() >= TRV_ORI_TO_VSEC_CAPACITY) {
        throw InternalError("synthese::run::",
                            formatString("out->fhead.mvNumOriToVSegFactors capacity exceeded\n"
                                         "TRV_ORI_TO_VSEC_CAPACITY %d\nnumOriToVSegDiffs %d\n",
                                         TRV_ORI_TO_VSEC_CAPACITY, changes),
                            -1);
      } else {
        oh.mvOriToVSegFactors.push_back(s->mOriToVSegFactor);
        oh.mvNumOriToVSegFactors.push_back(1);
      }
      const auto& pc = s->fhead.pc_stretch_factors;
      const auto& tf = s->fhead.transp_factors;
      const auto& ot = s->fhead.origTimes;
      for (int i = 0; i < pc.size() && i + 1 < tf.size() && i + 1 < ot.size(); ++i) {
        const bool differs = oh.transp_factors.size() == 0 ||
                             !(std::fabs(oh.transp_factors[oh.transp_factors.size() - 1] - tf[i]) <
                               kTranspEps * tf[i]);
        if (differs) {
          oh.pc_stretch_factors.push_back(pc[i]);
          oh.transp_factors.push_back(tf[i]);
          oh.origTimes.push_back(ot[i]);
        }
        oh.pc_stretch_factors.push_back(pc[i]);
        oh.transp_factors.push_back(tf[i + 1]);
        oh.origTimes.push_back(ot[i + 1]);
      }
      oh.lastBeforeEof = s->fhead.lastBeforeEof;
    }
    oh.frameSize = static_cast<std::int32_t>(n);
    for (int k = 0; k < taken; ++k) mHeaderQueue.pop_front();
  }

  // The fade-out, once the end of the input is known.
  if (mRamp && mEofSeen && mRampStep > 0.0f && !mHeaderQueue.empty()) {
    double t = 1.0;
    for (const HeaderSegment* s : mHeaderQueue) {
      const auto& tf = s->fhead.transp_factors;
      for (int i = 0; i < tf.size(); ++i) t = std::min(t, tf[i]);
    }
    const double d = std::max(1.0 / t, 1.01);
    const std::int64_t eLast = roundedEnd(mHeaderQueue.back()->mEnd);
    if (static_cast<double>(eLast - limit) / d < (W - 1) / 2.0) {
      mRampStep = static_cast<float>(-1.01 / static_cast<double>(eLast - mOutPos));
    }
  }

  if (oh.eof) return -1;
  if (!mHeaderQueue.empty() && roundedEnd(mHeaderQueue.front()->mEnd) <= limit) return 2;
  return 0;
}

// ---- first frame -------------------------------------------------------------------------------

int Module_Synthese::prime(bool newInput) {
  DataFrame& in = *mInput;
  if (!in.fhead.hasExt) in.fhead.throwError("Module_Synthese::run", kNoExtendedHeaderInfo);
  const int winSize = in.fhead.extInfo.windowSize;
  const int index = newInput ? nearestWindowIndex(winSize) : 0;
  const SWindow& firstWindow = synthesisWindow(index);
  if (mSynTrans) {
    if (in.mFrameTag != eDataFrameAnaTag && in.mFrameTag != eAnaFrameTag) {
      throw InternalError(displayName(),
                          formatString("the synthesis needs analysis frames; the input frame is of "
                                       "kind %d\n",
                                       in.mFrameTag),
                          in.mFrameTag);
    }
    sfpProcessPeaks(in);
  }
  if (winSize < 1 || winSize > mFftSize) {
    throw InternalError(
        "Module_Synthese::run",
        formatString("window of %d samples does not fit the FFT size %d\n", winSize, mFftSize), -1);
  }
  mOutPos = mStartOffset;
  mLargestWeight = 0.0f;
  mBoundScale = 1.0f;
  mQuietKnown = false;
  mRiseFromAttack = false;
  const std::int32_t encoding = in.mCode & kRepresentationMask;
  const int n = mFftSize;
  if (encoding == eAMPFREQ_REP || encoding == eAMPFREQPHASE_REP) {
    mvSynPha.resize(n / 2 + 1);
    std::fill(mvSynPha.elbegin(), mvSynPha.elend(), 0.0f);
  }
  const FrameHeader& ih = in.fhead;
  if (mRamp) {
    const double t0 = ih.transp_factors.size() > 0 ? ih.transp_factors[0] : 1.0;
    mRampStep = static_cast<float>(2.0 * t0 / winSize);
    mRampGain = 0.0f;
  }
  mLastVSegEndTime = ih.vSegEndTime;
  const double halfW = (winSize - 1) / 2.0;
  const double parity = parityOf(winSize);
  const double sr = mSampleRate;
  const bool phaseOnly =
      (encoding == eAMPFREQ_REP || encoding == eAMPFREQPHASE_REP) && icpsInStep();
  SynthFrame* first = nullptr;
  std::int64_t start = 0;
  if (mStartAtFirstFrame != 0) {
    first = takeFrame(winSize, ih.frameSize);
    mSynPos = mStartOffset;
    const double offset = static_cast<double>(std::llrint(static_cast<double>(mStartOffset)));
    mWinCentre = offset + parity;
    start = std::llrint(offset + parity - halfW);
  } else {
    const auto& o = ih.origTimes;
    const auto& pcs = ih.pc_stretch_factors;
    if (o.size() == 0) {
      throw InternalError("<<Module_Synthese::run()>>\n", "Empty time vector\n", -1);
    }
    const double ms = meanStretch(o, pcs);
    const double ovs = mHandle->oversampling;
    double hopIn = 0.0;
    double hopOut = 0.0;
    if (o.size() > 0 && pcs.size() > 0 && ms >= 1.0) {
      hopOut = winSize / ovs;
      hopIn = hopOut / ms;
    } else if (o.size() > 0 && pcs.size() > 0) {
      hopIn = winSize / ovs;
      hopOut = ms * hopIn;
    } else {
      hopIn = winSize / ovs;
      hopOut = 0.0;
    }
    if (!(hopIn > 0.0) || !std::isfinite(hopIn) || !std::isfinite(hopOut)) {
      throw InternalError("<<Module_Synthese::run()>>\n", "no lead-in step\n", -1);
    }
    double p = mStartOffset;
    double q = mStartOffset;
    const double tEnd = sr * o[o.size() - 1];
    while (p + 1.1 * hopIn < tEnd) {
      HeaderSegment* seg = takeHeaderSegment(ih);
      seg->mStart = q;
      seg->mEnd = q + hopOut;
      seg->mOriToVSegFactor = 1.0;
      FrameHeader& sh = seg->fhead;
      sh.origTimes.resize(2);
      sh.origTimes[0] = p / sr;
      sh.origTimes[1] = (p + hopIn) / sr;
      p += hopIn;
      sh.vSegEndTime = sh.origTimes[1];
      sh.pc_stretch_factors.resize(1);
      sh.pc_stretch_factors[0] = ms;
      const double v = 1.0 / meanInvTransposition(o, 1.0, ih.transp_factors, sLeadInTranspWarned);
      sh.transp_factors.resize(2);
      sh.transp_factors[0] = v;
      sh.transp_factors[1] = v;
      sh.inSegEndTime = (static_cast<double>(std::llrint(sh.origTimes[1] * sr)) + parity) / sr;
      SynthFrame* silent = takeFrame(winSize, winSize);
      static_cast<FrameHeader&>(silent->fhead) = ih;
      silent->mStartPos = std::llrint(q - halfW);
      silent->mReadPos = grainReadPosition(mOutPos, silent->mStartPos, silent->mWinSize);
      silent->mZeroFrame = true;
      silent->mLevel = 0.0f;
      silent->mFadeFrom = std::numeric_limits<std::int64_t>::max();
      silent->mRunLevel = 0.0f;
      silent->mDataLevel = std::numeric_limits<float>::infinity();
      silent->mCode = eSAMPLES_REP;
      std::fill(silent->mBD.elbegin(), silent->mBD.elend(), 0.0f);
      silent->fhead.inSegEndTime = p / sr;
      silent->fhead.vSegEndTime = p / sr;
      q += hopOut;
    }
    first = takeFrame(winSize, ih.frameSize);
    mSynPos = q + (tEnd - p) * ms;
    mWinCentre = static_cast<double>(std::llrint(mSynPos)) + parityOf(first->mWinSize);
    HeaderSegment* seg = takeHeaderSegment(ih);
    seg->mStart = q;
    seg->mEnd = mSynPos;
    seg->mOriToVSegFactor = 1.0;
    FrameHeader& sh = seg->fhead;
    const double v = 1.0 / meanInvTransposition(o, sr, ih.transp_factors, sExtremeTranspWarned);
    sh.transp_factors.resize(2);
    sh.transp_factors[0] = v;
    sh.transp_factors[1] = v;
    sh.origTimes.resize(2);
    sh.origTimes[0] = p / sr;
    sh.origTimes[1] = o[o.size() - 1];
    sh.pc_stretch_factors.resize(1);
    sh.pc_stretch_factors[0] = ms;
    start = std::llrint(mSynPos - halfW);
  }
  first->mRestartUndo = 1.0f;
  first->decode(*this, in, start, phaseOnly, true, ih.frameStep);
  first->mReadPos = grainReadPosition(mOutPos, start, first->mWinSize);

  if (mChannel == 0 && first->mVUFreq >= 0.0) initVUFCompensation(firstWindow.name, n);
  if (mRndForce && first->mVUFreq < 0.0) {
    throw InternalError("synthese::connect", "cannot force randomization without vuf\n", -1);
  }
  if (mShapeInv != 0 || mRndForce) mLastSinBinState = getLastSinBin(in);
  // The inter-channel step completes frames that decoding left in amplitude/phase form for it.
  // A complex or amplitude/phase input (no phase vocoder: no stretch, no spectral transposition)
  // is decoded completely at once with the analysis phases, which keep the channels' phase
  // relations as they are; there is nothing left to synchronise then.
  if (icpsInStep() && first->mCode == eAMPPHASE_REP) enterIcpsStep();

  FrameHeaderExt& oh = mOutput->fhead;
  oh.inSegEndTime = ih.inSegEndTime;
  oh.vSegEndTime = ih.vSegEndTime;
  oh.pc_stretch_factors.resize(0);
  oh.transp_factors.resize(0);
  oh.origTimes.resize(0);
  oh.frameSize = 0;
  oh.eof = false;
  mOutput->resize(0, false);
  oh.sampleRate = sr;
  mFirstCall = false;
  return 0;
}

// ---- queues ------------------------------------------------------------------------------------

SynthFrame* Module_Synthese::takeFrame(int winSize, int frameSize) {
  // Recycled nodes always hold the frame they were given (the queue never receives null).
  if (mFrameQueue.freeCount() > 0) {
    SynthFrame* f = mFrameQueue.lock();
    f->mWinSize = winSize;
    f->fhead.frameSize = frameSize;
    f->mWinIndex = nearestWindowIndex(winSize);
    f->mReadPos = 0;
    f->mlUse = true;
    f->mlNoWinSum = false;
    f->mZeroFrame = false;
    f->mRestarts = false;
    mFrameQueue.push_back(f);
    return f;
  }
  auto* f = new SynthFrame(this, winSize, frameSize, mFftSize, mSampleRate);
  try {
    // The queue is not locked here: with no recycled node it appends a new one.
    mFrameQueue.push_back(f);
  } catch (...) {
    delete f;
    throw;
  }
  return f;
}

HeaderSegment* Module_Synthese::takeHeaderSegment(const FrameHeader& from) {
  if (mHeaderQueue.freeCount() > 0) {
    HeaderSegment* s = mHeaderQueue.lock();
    s->fhead = from;
    mHeaderQueue.push_back(s);
    return s;
  }
  auto* s = new HeaderSegment();
  try {
    s->fhead = from;
    mHeaderQueue.push_back(s);
  } catch (...) {
    delete s;
    throw;
  }
  return s;
}

// ---- settings report ---------------------------------------------------------------------------

void Module_Synthese::printInfo() {
  printMessage("\n%s\n", getMessage("synthese:moduletype"));
  const auto& windows = mHandle->windows[mTrack];
  if (!windows.empty()) printParameter(getMessage("window:windowtype"), windows.back().name);
  const int smallest = mHandle->minWindowSize[mTrack];
  const int largest = mHandle->maxWindowSize[mTrack];
  if (smallest == largest) {
    printParameter(getMessage("synthese:windowsize"), largest);
  } else {
    printParameter(getMessage("synthese:windowsize2"), smallest, largest);
  }
  printParameter(getMessage("synthese:fftsize"), mFftSize);
  const BreakPointSet& bp = mHandle->bpfSet;
  printParameter(getMessage("synthese:dillimits"), readBPminval(bp, eDilate),
                 readBPmaxval(bp, eDilate));
  printParameter(getMessage("synthese:diltranlimits"),
                 std::pow(2.0, readBPminval(bp, eTranspose) / 1200.0),
                 std::pow(2.0, readBPmaxval(bp, eTranspose) / 1200.0));
  if (mShapeInv != 0 || mRndForce) {
    printParameter(getMessage("synthese:shapeinv"), mShapeInv);
    if (mShapeInv != 0) {
      printParameter(getMessage("synthese:shape_overlap_met"), mShapeOverlapMet);
      printParameter(getMessage("synthese:shape_amp_sum_th"), static_cast<double>(mShapeAmpSumTh));
      printParameter(getMessage("synthese:shape_interp_corr_th"),
                     static_cast<double>(mShapeInterpCorrTh));
    }
    printParameter(getMessage("synthese:vuf_c"), static_cast<double>(mVufC));
    printParameter(getMessage("synthese:vuf_end"), static_cast<double>(mVufEnd));
  }
  if (mHandle->numChannels > 1) {
    printParameter(getMessage("zuzoror-fft:icps_freq"), mIcpsFreq);
    if (mIcpsFreq > 0.0) {
      std::string list;
      for (int i = 0; i < mvIcpsChannels.size(); ++i) {
        list += formatString(i == 0 ? " %d" : ", %d", mvIcpsChannels[i]);
      }
      printParameter(getMessage("zuzoror-fft:icps_chan"), list.c_str());
    }
  }
  for (int i = 0; i < mvDupA.size() && i < mvDupB.size() && i < mvDupC.size(); ++i) {
    printParameter(getMessage("synthese:dup"), mvDupA[i], static_cast<double>(mvDupB[i]),
                   mvDupC[i]);
  }
}

}  // namespace trv_2_99_115
