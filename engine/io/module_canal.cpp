/*
 * Supplies what the inputs share: per-handle registration, the choice of window size, the
 * oversampling settings and the planning of each step through the sound. resetInput places the
 * read position, asks get_depl for the first hop and lets advance carry it out.
 * adapt_segdisplacement plans a segment by laying boundaries that keep the overlap under the
 * stretch and transposition curves, while update_segment_factors reads the curves at boundaries
 * already set. Both fill parallel vectors of times and factors, which finishSegment reduces to a
 * mean stretch.
 */
#include "engine/io/module_canal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "engine/core/break_point_set.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/mix_list.h"
#include "engine/util/horloge.h"
#include "engine/util/numeric_constants.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

constexpr double kMinNormal = 2.2250738585072014e-308;

// The once-per-process warning of extreme transpositions, shared by every input.
std::atomic<bool> sExtremeWarned{false};

// State shared by the inputs of one handle, with siblings and mix lists indexed by track; the
// entry is created on first lookup.
struct HandleInputs {
  std::vector<Module_Canal*> siblings[2];
  int running = 0;
  std::unique_ptr<MixList> mix[2];
};

// Guards the table's lookup and counts. inputSiblings and inputMixList return references that
// outlive the lock; std::map does not move its entries, so they hold until the entry is erased.
std::mutex sInputsMutex;
std::map<const P_handle*, HandleInputs>& inputTable() {
  static std::map<const P_handle*, HandleInputs> table;
  return table;
}

void push(kelvo::KelvoVectorDC<double>& v, double x) {
  v.push_back(x);
}

// n elements, every one x (resize with a value keeps the elements already there).
void fill(kelvo::KelvoVectorDC<double>& v, int n, double x) {
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = x;
}

double last(const kelvo::KelvoVectorDC<double>& v) {
  return v[v.size() - 1];
}

}  // namespace

double roundEven(double x) {
  return std::nearbyint(x);
}

std::vector<Module_Canal*>& inputSiblings(P_handle* handle, int track) {
  std::lock_guard<std::mutex> lock(sInputsMutex);
  return inputTable()[handle].siblings[track == 0 ? 0 : 1];
}

std::unique_ptr<MixList>& inputMixList(P_handle* handle, int track) {
  std::lock_guard<std::mutex> lock(sInputsMutex);
  return inputTable()[handle].mix[track == 0 ? 0 : 1];
}

void countRunningInput(P_handle* handle) {
  std::lock_guard<std::mutex> lock(sInputsMutex);
  ++inputTable()[handle].running;
}

// Returns how many inputs still run, so the caller that gets 0 was the last; extra calls leave the
// count at 0.
int endRunningInput(P_handle* handle) {
  std::lock_guard<std::mutex> lock(sInputsMutex);
  int& running = inputTable()[handle].running;
  if (running > 0) --running;
  return running;
}

// Averages 1/y over the positions x, taking the reciprocal of each interval's mean factor and
// weighting it by the interval's length. For x = 0, 100, 200 and y = 1, 1, 3 the terms are 100 and
// 50, so the result is 0.75. Falling positions work as well, since the signs of sum and span
// cancel.
double meanInverseFactor(const kelvo::KelvoVectorDC<double>& x,
                         const kelvo::KelvoVectorDC<double>& y) {
  const int n = std::min(x.size(), y.size());
  if (n == 0) return 0.0;
  if (n == 1) return 1.0 / y[0];
  double sum = 0.0;
  double lo = y[0];
  double hi = y[0];
  for (int i = 0; i + 1 < n; ++i) {
    const double r = 2.0 / (y[i] + y[i + 1]);
    if (r >= kMinNormal) {
      sum += (x[i + 1] - x[i]) * r;
    } else {
      warnExtremeTransposition(sExtremeWarned);
      sum += (x[i + 1] - x[i]) * y[i + 1];
    }
    lo = std::min(lo, y[i + 1]);
    hi = std::max(hi, y[i + 1]);
  }
  if (lo == hi) return 1.0 / y[0];
  const double span = x[n - 1] - x[0];
  if (std::fabs(span) > kEps52) return sum / span;
  return 1.0;
}

Module_Canal::Module_Canal(P_handle* handle, int channel, int track, int kindCode)
    : Module_Canal_Base(handle, kindCode, channel, track) {
  mFormat = kModuleFormat;
  const int t = track == 0 ? 0 : 1;
  if (handle != nullptr) {
    mF0_bpf = &handle->f0Bpf[t];
    mVuf_bpf = &handle->vufBpf[t];
    const HandleVector<double>& p = handle->synthesis.trmdlp;
    const HandleVector<double>& e = handle->synthesis.trmdle;
    if ((p.size() >= 5 && p[0] > 0.0) || (e.size() >= 5 && e[0] > 0.0)) {
      mModulation = std::make_unique<ModulationParams>();
      if (p.size() >= 5) mModulation->pitch = makeModulator(p[0], p[1], p[2], p[3], p[4], "pitch");
      if (e.size() >= 5) {
        mModulation->envelope = makeModulator(e[0], e[1], e[2], e[3], e[4], "envelope");
      }
    }
  }
  fill(mSegTransp, 2, 1.0);
  fill(mSegStretch, 2, 1.0);
  fill(mSegPcStretch, 1, 1.0);
  fill(mSegTranspKe, 2, 1.0);
  fill(mSegTranspNc, 2, 1.0);
  if (handle != nullptr && handle->bpfSet.table) {
    auto& table = *handle->bpfSet.table;
    mDilationCursor = table[eDilate].addCursor();
    mTranspCursor = table[eTranspose].addCursor();
    mTranspKeCursor = table[eTransposeKe].addCursor();
    mTranspNcCursor = table[eTransposeNc].addCursor();
  }
}

Module_Canal::~Module_Canal() {
  if (mHandle != nullptr) {
    // The handle may still point at this input's position record, which dies with the object.
    for (auto& record : mHandle->inputPosition) {
      if (record == &mPosition) record = nullptr;
    }
    std::lock_guard<std::mutex> lock(sInputsMutex);
    auto it = inputTable().find(mHandle);
    if (it != inputTable().end()) {
      HandleInputs& inputs = it->second;
      inputs.running = 0;
      for (auto& list : inputs.siblings) {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
      }
      // The mix lists go with the entry, so they last until neither track has an input left.
      if (inputs.siblings[0].empty() && inputs.siblings[1].empty()) inputTable().erase(it);
    }
  }
  if (mClock != nullptr) {
    horlogeFree(mClock);
    mClock = nullptr;
  }
}

BPF* Module_Canal::curve(int type) const {
  if (mHandle == nullptr || !mHandle->bpfSet.table) return nullptr;
  return &(*mHandle->bpfSet.table)[type];
}

namespace {

// The stream number an MBPF assigns to a channel, or -1 without streams or channel map.
int streamOf(const MBPF& m, int channel) {
  if (m.mStreamIds.empty() || m.mRowIndex.empty()) return -1;
  const std::size_t c = static_cast<std::size_t>(channel);
  const int row = c < m.mRowIndex.size() ? m.mRowIndex[c] : 0;
  if (row < 0 || static_cast<std::size_t>(row) >= m.mStreamIds.size()) return -1;
  return m.mStreamIds[static_cast<std::size_t>(row)];
}

}  // namespace

void Module_Canal::printInfo() {
  const int t = mTrack == 0 ? 0 : 1;
  printParameter(getMessage("ica:track"), mTrack + 1);
  if (mHandle != nullptr && mHandle->bpfSet.table) {
    const BPTypeE type = static_cast<BPTypeE>(4 + t);
    const double lo = readBPminval(mHandle->bpfSet, type);
    const double hi = readBPmaxval(mHandle->bpfSet, type);
    if (lo != hi) {
      printParameter(getMessage("ica:Mminmax"), static_cast<int>(std::rint(lo * mSampleRate)),
                     static_cast<int>(std::rint(hi * mSampleRate)));
      for (const SWindow& w : mHandle->windows[t])
        printParameter(getMessage("ica:M"), w.win.size());
    } else {
      printParameter(getMessage("ica:M"), static_cast<int>(std::rint(lo * mSampleRate)));
    }
  }
  const char* layout = mNumChannels == 1   ? "ocanal-son:mono"
                       : mNumChannels == 2 ? "ocanal-son:stereo"
                       : mNumChannels == 4 ? "ocanal-son:quad"
                                           : "ocanal-son:many";
  printParameter(getMessage("ocanal-son:nchans"), getMessage(layout));
  const std::string packing = formatString(
      getMessage(mPackKind == 0 ? "ocanal-son:float" : "ocanal-son:short"), mBytesPerSample * 8);
  printParameter(getMessage("ocanal-son:packingformat"), packing.c_str());
  printParameter(getMessage("icanal:samplerate"), mSampleRate * 0.001);
  if (mDuration != kNoSample) {
    const double sr = mSampleRate;
    printParameter(getMessage("icanal:duration"), mDuration / sr,
                   static_cast<long long>(mDuration));
    printParameter(getMessage("icanal:start"), mStartTime, static_cast<long long>(mStartSample));
    if (mEndSample != kNoSample) {
      printParameter(getMessage("icanal:end"), mEndTime, static_cast<long long>(mEndSample));
      printParameter(getMessage("icanal:eduration"), mEffDuration / sr,
                     static_cast<long long>(mEffDuration));
    } else {
      printParameter(getMessage("icanal:end"), mDuration / sr, static_cast<long long>(mDuration));
      printParameter(getMessage("icanal:eduration"), mDuration / sr - mStartTime,
                     static_cast<long long>(mDuration - mStartSample));
    }
  } else {
    printParameter(getMessage("icanal:duration_unknown"), "");
  }
  if (mProcessOneChannel) {
    printParameter(getMessage("icanal:processchan"), mReadChannel + 1);
    printParameter(getMessage(mKeepMulti ? "icanal:keepmultitrue" : "icanal:keepmultifalse"), "");
  } else {
    printParameter(getMessage("icanal:processall"), "");
  }
  printParameter(getMessage("icanal:f0file"),
                 mF0File != nullptr ? mF0File : getMessage("general:unset"));
  if (mF0_bpf != nullptr && mF0_bpf->mEntity) {
    printParameter(getMessage("icanal:f0_channel_to_stream"), streamOf(*mF0_bpf, mChannel));
  }
  printParameter(getMessage("icanal:vuffile"),
                 mVufFile != nullptr ? mVufFile : getMessage("general:unset"));
  if (mVuf_bpf != nullptr && mVuf_bpf->mEntity) {
    printParameter(getMessage("icanal:vuf_channel_to_stream"), streamOf(*mVuf_bpf, mChannel));
  }
  if (mModulation) printModulationParams(*mModulation);
}

// Dilation is used as it stands, while the transposition curves hold cents and become frequency
// ratios through 2^(v * kCents). A missing curve gives 1 either way: directly for dilation, as 2^0
// for the others.
double Module_Canal::curveFactor(int type, double t, bool leftSide) const {
  BPF* c = curve(type);
  const double v = c != nullptr ? c->getValue(t, leftSide) : (type == eDilate ? 1.0 : 0.0);
  return type == eDilate ? v : std::pow(2.0, v * kCents);
}

// The startup value holds until memOutputFlags[0] is set, then the handle's own oversampling takes
// over; a startup value that is not positive is ignored.
double Module_Canal::analysisOversampling() const {
  if (mHandle == nullptr) return 8.0;
  const double os = mHandle->oversampling;
  const double startup = mHandle->reader.oversampStartup;
  return mHandle->memOutputFlags[0].load() || !(startup > 0.0) ? os : startup;
}

double Module_Canal::synthesisOversampling() const {
  if (mHandle == nullptr) return 8.0;
  const ReaderSettings& r = mHandle->reader;
  const double synth = r.oversampSynth > 0.0 ? r.oversampSynth : mHandle->oversampling;
  const double startup = r.oversampSynthStartup;
  return mHandle->memOutputFlags[1].load() || !(startup > 0.0) ? synth : startup;
}

double Module_Canal::standardOversampling() const {
  return mHandle != nullptr ? mHandle->oversampling : 8.0;
}

int Module_Canal::transpositionMode() const {
  return mHandle != nullptr ? mHandle->reader.mTransposeMode : 0;
}

// Refuses a fixed step so short that more than kMaxWindowOverlap windows of the largest size would
// overlap; a step exactly at the bound passes. Automatic increments and negative steps are not
// tested.
void Module_Canal::checkStep(double step, int largest) const {
  const double least = static_cast<double>(largest) / kMaxWindowOverlap;
  if (mAutoIncrement || step < 0.0 || step >= least) return;
  throw ParameterError("icanal::\n",
                       formatString(getMessage("icanal:smallstep"), mTrack == 0 ? "-I" : "-i", step,
                                    kMaxWindowOverlap, largest, least),
                       -1);
}

// Maps a wanted length onto the sizes the track has windows for. A tie keeps the earlier entry:
// with 512 before 1024, a wanted 768 gives 512. Without a handle the wanted length is merely
// truncated.
int Module_Canal::nearestWindow(int track, double wanted) const {
  if (mHandle == nullptr) return static_cast<int>(wanted);
  const HandleVector<std::int32_t>& table = mHandle->windowSizes[track == 0 ? 0 : 1];
  if (table.size() == 0) throw kelvo::error("min/max_elem called for empty expression \n");
  int best = table[0];
  double bestDistance = std::fabs(table[0] - wanted);
  for (std::size_t i = 1; i < table.size(); ++i) {
    const double d = std::fabs(table[i] - wanted);
    if (d < bestDistance) {
      bestDistance = d;
      best = table[i];
    }
  }
  return best;
}

void Module_Canal::adaptFftSize(int largest) {
  if (mHandle == nullptr || !mAnaWindows) return;
  P_handle& h = *mHandle;
  const int t = mTrack == 0 ? 0 : 1;
  // The track's FFT size is the one -N asked for (0 when none): the analysis modules built after
  // the input read it from the track's analysis settings, so it is enlarged there.
  int& size = h.analysis[t].fftSizeArg;
  if (size >= largest) {
    h.fftSize[t] = size;
    return;
  }
  int p = 1;
  while (p < largest && p < (1 << 30)) p *= 2;
  // A positive entry asks for extra doublings, so 1500 samples with 2 give 2048 << 2 = 8192;
  // clearing it keeps a later enlargement from doubling again. A negative entry enlarges too, but
  // reports the change.
  int& e = h.reader.fftSizeFromWindow[t];
  const int old = size;
  if (e > 0) {
    size = p << std::min(e, 8);
    e = 0;
  } else if (e == 0) {
    size = p;
  } else {
    size = p;
    printMessage(getMessage("leccmd:Mtoobig"), mWindowSize, old, p);
  }
  // -Np doubles the FFT size of the largest window up to eight times: the result is bounded as
  // a size given with -N is.
  if (size > kMaxFftSize) {
    throw ParameterError("Module_Canal::adaptFftSize::\n",
                         formatString("FFT size of %d samples requested for a window of %d "
                                      "samples; FFT sizes range up to %d samples\n",
                                      size, largest, kMaxFftSize),
                         -1);
  }
  h.fftSize[t] = size;
}

int Module_Canal::f0Row(int channel) const {
  if (mF0_bpf == nullptr || channel < 0 ||
      static_cast<std::size_t>(channel) >= mF0_bpf->mRowIndex.size()) {
    return 0;
  }
  return mF0_bpf->mRowIndex[static_cast<std::size_t>(channel)];
}

// Gives the window length in samples at time t (seconds), from the F0 curve under automatic sizing
// and from the track's window curve otherwise. With mPeriodFac 4 and an F0 of 100 Hz the window
// lasts 0.04 s, 1764 samples at 44100 Hz, and the nearest size in the table is returned.
int Module_Canal::window_size_at(double t) {
  double seconds = 0.0;
  if (mAutoWinSize && mF0_bpf != nullptr) {
    double f0 = mF0_bpf->getValue(f0Row(mMasterChannel), t);
    f0 = std::max(f0, static_cast<double>(mF0AutoMinF0));
    f0 = std::min(f0, static_cast<double>(mF0AutoMaxF0));
    seconds = mPeriodFac / f0;
  } else {
    BPF* c = curve(4 + (mTrack == 0 ? 0 : 1));
    seconds = c != nullptr ? c->getValue(t, true) : 0.0;
  }
  return nearestWindow(mTrack, roundEven(seconds * mSampleRate));
}

// Moves the input by one hop. The window is chosen at the new position, so mReadPos must be
// updated first; without analysis windows the hop itself sets the length.
void Module_Canal::advance(double hop, double exactStep) {
  mReadPos += hop;
  mLastHop = hop;
  if (mAnaWindows && !mPassThrough) {
    mWindowSize = window_size_at(mReadPos / mSampleRate);
  } else {
    mWindowSize = static_cast<std::int32_t>(roundEven(hop));
  }
  mExactPos += exactStep;
}

// Puts the input back at mStartSample and takes the first hop. The start window is measured first,
// because the read position, the ring size and the first request depend on it. The hop is asked
// for last, once position, modulators and window cap are set.
int Module_Canal::resetInput() {
  mFirstFrame = true;
  mAfterReset = true;
  const int w = window_size_at(mStartTime);
  if (mHandle != nullptr) {
    mHandle->inputFrameCount = 0;
    mHandle->inputSampleRate = mSampleRate;
  }
  mEndSample = kNoSample;
  mEndTime = kNoTime;
  const bool windows = mAnaWindows && !mPassThrough;
  mWindowSize = windows ? w : 0;
  const double s = static_cast<double>(mStartSample);
  const double wp = mWindowSize;
  // A window centred on the start: an even one has its middle between two samples, so start 0 with
  // 1024 samples gives a read position of 0.5 and an exact position of 0.
  if (!mNoCenterShift && ((mCenterFirst && mAnaWindows) || mPassThrough)) {
    mExactPos = s;
    mReadPos = roundEven(s) + (windows && mWindowSize % 2 == 0 ? 0.5 : 0.0);
  } else if (windows) {
    // The window begins at the start sample instead: start 0 gives a centre of 511.5 for 1024
    // samples, with the exact position at 511, and 511 for both with 1023 samples.
    mReadPos = s + (wp - 1.0) / 2.0;
    mExactPos = mWindowSize % 2 == 0 ? mReadPos - 0.5 : mReadPos;
  } else {
    mReadPos = mExactPos = s + wp;
  }
  if (mModulation) {
    for (Modulator* m : {&mModulation->envelope, &mModulation->pitch}) {
      m->phase = 0.0;
      m->factor = 1.0;
      // A countdown of 0 makes the next segment draw a new value at once; a period of 0 or less
      // starts at 1, so no draw is due.
      m->countdown = m->redrawPeriod <= 0.0 ? 1.0 : 0.0;
    }
  }
  // The ring is shared by the track's channels, so channel 0 alone sets it up.
  if (mChannel == 0 && mHandle != nullptr) {
    const int t = mTrack == 0 ? 0 : 1;
    const std::size_t ring = static_cast<std::size_t>(w) * std::max(1, mNumChannels);
    mHandle->inBuffer[t].resize(ring, 0.0f);
    mHandle->inWritePos[t] = 0;
    const double firstPos = windows ? mReadPos - (wp - 1.0) / 2.0 : mReadPos - wp;
    const long long first = std::llrint(firstPos);
    // Samples before 0 are zeros and need no input: a window of 1024 that starts at -511 requests
    // -511 + 1024 = 513 frames.
    mHandle->requiredFrames[t] = first < 0 ? static_cast<std::int32_t>(first + w) : 0;
  }
  mSegMeanStretch = 1.0;
  mMaxWinSize = std::numeric_limits<std::int32_t>::max();
  double hop = 0.0;
  if (get_depl(&hop) == kNoNextPosition) {
    // No position to go to: the input stays where it starts.
    hop = 0.0;
    mExactHop = 0.0;
  }
  advance(hop, mExactHop);
  if (mOutput != nullptr) mOutput->fhead.eof = false;
  return mWindowSize;
}

void Module_Canal::planFirstFrame(double t) {
  fill(mSegPcStretch, 1, curveFactor(eDilate, t, true));
  mSegTransp.resize(2);
  mSegTranspKe.resize(2);
  mSegTranspNc.resize(2);
  fill(mSegTransp, 2, 0.0);
  const double tr = curveFactor(eTranspose, t, true);
  const double ke = curveFactor(eTransposeKe, t, true);
  const double nc = curveFactor(eTransposeNc, t, true);
  for (int i = 0; i < 2; ++i) {
    mSegTransp[i] = tr;
    mSegTranspKe[i] = ke;
    mSegTranspNc[i] = nc;
  }
}

void Module_Canal::modulateSegment(double meanStretch) {
  if (!mModulation) return;
  if (mModulation->pitch.countdown <= 0.0) {
    updateRandomModulation(mModulation->pitch, mModulation->random);
  }
  if (mModulation->envelope.countdown <= 0.0) {
    updateRandomModulation(mModulation->envelope, mModulation->random);
  }
  applyModulation(*mModulation, mSegTimes, mSampleRate, meanStretch, mSegTransp.data(),
                  mSegTranspKe.data());
}

namespace {

// F3: the mean stretch over the boundaries, the time base of the modulators.
double boundaryMeanStretch(const kelvo::KelvoVectorDC<double>& p,
                           const kelvo::KelvoVectorDC<double>& s) {
  const int n = p.size();
  // Both span and sums are left doubled, so the halves of the trapezoid rule cancel: positions 0,
  // 100, 300 with stretch 1, 1, 2 give 800 / 600 = 1.33.
  const double d2 = 2.0 * (p[n - 1] - p[0]);
  if (std::fabs(d2) > kEps52) {
    double sum = 0.0;
    for (int i = 0; i + 1 < n; ++i) sum += (p[i + 1] - p[i]) * (s[i] + s[i + 1]);
    return sum / d2;
  }
  const int m = s.size();
  double sum = 0.0;
  for (int i = 0; i + 1 < m; ++i) sum += s[i] + s[i + 1];
  return m > 1 ? sum / (2.0 * (m - 1)) : (m == 1 ? s[0] : 1.0);
}

}  // namespace

void Module_Canal::finishSegment(bool resampling) {
  const int n = mSegTimes.size();
  const int k = std::max(n - 1, 0);
  mSegPcStretch.resize(k);
  for (int i = 0; i < k; ++i) {
    const double s = 0.5 * (mSegStretch[i] + mSegStretch[i + 1]);
    mSegPcStretch[i] = resampling ? s / (2.0 / (mSegTransp[i] + mSegTransp[i + 1])) : s;
  }
  // mSegTranspNc joins the transposition only after the pieces are computed, so it does not enter
  // their stretch; it enters the mean through meanInverseFactor below.
  for (int i = 0; i < mSegTransp.size() && i < mSegTranspNc.size(); ++i) {
    mSegTransp[i] *= mSegTranspNc[i];
  }
  double base = 0.0;
  const double d = n > 0 ? mSegTimes[n - 1] - mSegTimes[0] : 0.0;
  if (d >= kEps52) {
    for (int i = 0; i + 1 < n; ++i) base += (mSegTimes[i + 1] - mSegTimes[i]) * mSegPcStretch[i];
    base /= d;
  } else if (k > 0) {
    for (int i = 0; i < k; ++i) base += mSegPcStretch[i];
    base /= k;
  }
  mSegMeanStretch = base * meanInverseFactor(mSegTimes, mSegTranspNc);
}

// Fills the factors at the boundaries, in samples, that mSegTimes already holds. Modulation must
// come before the test on the mean transposition and before finishSegment, as both read the
// modulated values.
void Module_Canal::update_segment_factors() {
  const int n = mSegTimes.size();
  mSegStretch.resize(n);
  mSegTransp.resize(n);
  mSegTranspKe.resize(n);
  mSegTranspNc.resize(n);
  const bool leftSide = n > 0 && mSegTimes[n - 1] >= mSegTimes[0];
  for (int i = 0; i < n; ++i) {
    const double t = mSegTimes[i] / mSampleRate;
    mSegStretch[i] = curveFactor(eDilate, t, leftSide);
    mSegTransp[i] = curveFactor(eTranspose, t, leftSide);
    mSegTranspKe[i] = curveFactor(eTransposeKe, t, leftSide);
    mSegTranspNc[i] = curveFactor(eTransposeNc, t, leftSide);
  }
  if (n == 0) return;
  modulateSegment(boundaryMeanStretch(mSegTimes, mSegStretch));
  const int mode = transpositionMode();
  bool resampling = mode == 0;
  // Mode 0 resamples and mode 2 does not; other modes follow the mean inverse transposition, which
  // rises as pitch falls: a factor of 0.5 gives 2, a factor of 2 gives 0.5.
  if (mode != 0 && mode != 2) resampling = meanInverseFactor(mSegTimes, mSegTransp) >= kNearOne;
  finishSegment(resampling);
}

// Finds the next boundary by trial: a step must fit the curves' mean over itself, which is known
// only once its end is chosen. Pushes time, transposition and stretch; buildBoundaries must add
// mSegTranspKe and mSegTranspNc to keep the vectors equally long.
void Module_Canal::appendSubsegment(int m, int n, int direction, double tEnd, bool transpAffectsHop,
                                    double fm) {
  const double sr = mSampleRate;
  const double sign = direction == 1 ? 1.0 : -1.0;
  const double osA = analysisOversampling();
  const double osS = synthesisOversampling();
  const double osStd = standardOversampling();
  const double tl = last(mSegTimes) / sr;
  const double sl = last(mSegStretch);
  const double trl = fm * last(mSegTransp);
  double room = (tEnd * sr - mSegTimes[0]) * sign;
  const double q = transpAffectsHop ? trl : 1.0;
  // The stricter oversampling decides: with m = 1024, n = 1, both oversamplings 4 and stretch 2,
  // the step is 1024 / 8 = 128, which the stretch turns into 256 = 1024 / 4.
  double h = m / (std::max(q * sl * osS, osA) * n);
  h = std::min(h, room);
  const bool side = direction != -1;
  double s = sl;
  double tr = last(mSegTransp);
  bool dup = false;
  // The bracketing converges; the bound only guards against values that are not numbers.
  for (int pass = 0; pass < 10000; ++pass) {
    const double t = direction == 1 ? std::min(tl + h / sr, tEnd) : std::max(tl - h / sr, tEnd);
    s = curveFactor(eDilate, t, side);
    tr = curveFactor(eTranspose, t, side);
    double sm = 0.5 * (s + sl);
    dup = false;
    if (transpAffectsHop) {
      double qq = 2.0 / (fm * tr + trl);
      if (qq < 0.0 || std::isnan(qq)) {
        qq = 2.0 / (2.0 * trl);
        dup = true;
      }
      sm = sm / qq;
    }
    const double hn = m / (std::max(osS * sm, osA) * n);
    const double tol = std::min(hn / (3.0 * osStd), 1.0);
    // Too short: move to a mean weighted slightly towards the new estimate. From h = 100 and hn =
    // 200 the next trial is 320 / 2.1, about 152.
    if (hn - h > tol && h < room) {
      h = std::min((1.1 * hn + h) * 0.47619047619047616, room);
    } else if (h - hn > tol) {
      // Too long: the upper bound comes down as well, so the search cannot return to this step.
      // From h = 200 and hn = 100 it drops to 175 at most and the next trial is about 148.
      room = std::min((3.0 * h + hn) * 0.25, room);
      h = std::max(0.0, std::min((1.1 * hn + h) * 0.47619047619047616, room));
    } else {
      break;
    }
  }
  double p = sign * h + last(mSegTimes);
  if (direction == 1) {
    if (tEnd < p / sr) p = std::min(tEnd * sr, p);
    // Dividing by the rate can round the clamped point just past tEnd, so it is nudged back by a
    // few units in the last place at most; the sign of tEnd decides which factor moves it the
    // right way.
    if (tEnd < p / sr) p = tEnd > 0.0 ? p * 0.9999999999999998 : p * 1.0000000000000002;
  } else {
    if (tEnd > p / sr) p = std::max(tEnd * sr, p);
    if (tEnd > p / sr) p = tEnd > 0.0 ? p * 1.0000000000000002 : p * 0.9999999999999998;
  }
  // Two boundaries at one position let the old transposition hold up to it and the new one start
  // there, instead of interpolating between them.
  if (dup) {
    push(mSegTimes, p);
    push(mSegTransp, last(mSegTransp));
    push(mSegStretch, s);
    push(mSegTranspKe, last(mSegTranspKe));
    push(mSegTranspNc, last(mSegTranspNc));
  }
  push(mSegTimes, p);
  push(mSegTransp, tr);
  push(mSegStretch, s);
}

void Module_Canal::buildBoundaries(int m, int direction, double tEnd, bool transpAffectsHop,
                                   double fm) {
  const int n = std::max(1, mSubSegments);
  const double limit = tEnd * 0.9999999999999998;
  for (int k = 1; k <= n; ++k) {
    const double x = last(mSegTimes) / mSampleRate;
    const bool reached = direction == 1 ? x > limit : x < limit;
    // Once tEnd is reached no more steps are added, but the last pass adds one if only the start
    // exists, so a segment has at least two boundaries.
    if (!reached || (mSegTimes.size() == 1 && k == n)) {
      appendSubsegment(m, n, direction, tEnd, transpAffectsHop, fm);
      double tn = last(mSegTimes) / mSampleRate;
      tn = direction == 1 ? std::min(tn, tEnd) : std::max(tn, tEnd);
      const bool side = direction != -1;
      push(mSegTranspKe, curveFactor(eTransposeKe, tn, side));
      push(mSegTranspNc, curveFactor(eTransposeNc, tn, side));
    }
  }
}

// Plans the segment from t0 (seconds) towards tEnd: picks the window that limits the step, lays
// boundaries, applies modulation, then derives the piece stretches and mExactHop, which is
// negative when going backwards. With `other` the step suits both inputs' windows; automatic
// sizing refuses that.
void Module_Canal::adapt_segdisplacement(Module_Canal* other, double t0, int direction,
                                         double tEnd) {
  const double sr = mSampleRate;
  const double osStd = standardOversampling();
  const bool forward = direction == 1;
  int m = 0;
  BPF* own = curve(mWinBpfType);
  if (mAutoWinSize && mF0_bpf != nullptr && mHandle != nullptr) {
    if (other != nullptr) {
      throw InternalError("Module_Canal::adapt_segdisplacement", "needs fix for auto M", -1);
    }
    const int t = mTrack == 0 ? 0 : 1;
    double span = mHandle->maxWindowSize[t] / (sr * osStd);
    const int row = f0Row(mMasterChannel);
    const std::size_t r = static_cast<std::size_t>(row);
    double d = 0.0;
    // The highest F0 in the span gives the shortest window, and a shorter window shortens the span
    // to be searched. With osStd 8 and span 0.01 s, a window of 0.04 s is below 0.072 s, so the
    // span becomes 0.005 s and is searched again.
    for (int pass = 0; pass < 64; ++pass) {
      const double lo = forward ? t0 : t0 - span;
      const double hi = forward ? t0 + span : t0;
      double f = std::max(
          {mF0_bpf->getValue(row, lo), mF0_bpf->getValue(row, hi), -1.7976931348623157e308});
      if (r < mF0_bpf->mTimes.size()) {
        const std::vector<double>& x = mF0_bpf->mTimes[r];
        const std::vector<double>& y = mF0_bpf->mValues[r];
        for (std::size_t i = 0; i < x.size() && x[i] <= hi; ++i) {
          if (x[i] > lo) f = std::max(f, y[i]);
        }
      }
      if (!(f > 0.0)) f = mF0_bpf->getNonZeroValue(mMasterChannel, lo, hi);
      d = mPeriodFac / std::max(f, static_cast<double>(mF0AutoMinF0));
      if (!(d < 0.9 * osStd * span)) break;
      span = d / osStd;
    }
    m = nearestWindow(mTrack, roundEven(d * sr));
  } else if (own == nullptr || mHandle == nullptr) {
    m = mWindowSize;
  } else {
    // The smallest window within reach, not the one at t0, limits the step, so overlap still holds
    // when the window shrinks on the way.
    m = static_cast<int>(
        roundEven(sr * readBPminvalOverSpan(mHandle->bpfSet, static_cast<BPTypeE>(mWinBpfType), t0,
                                            osStd, forward)));
    if (other != nullptr) {
      const int mo = nearestWindow(
          other->mTrack,
          roundEven(sr * readBPminvalOverSpan(mHandle->bpfSet,
                                              static_cast<BPTypeE>(other->mWinBpfType), t0, osStd,
                                              forward)));
      m = std::min(mo, m);
    }
    m = nearestWindow(mTrack, m);
  }
  if (mMaxWinSize >= 1) m = std::min(m, static_cast<int>(mMaxWinSize));

  // At a jump in a curve the start is read from the side the segment lies on, and the later
  // boundaries from the opposite side.
  const bool side0 = direction == -1;
  auto restart = [&] {
    fill(mSegStretch, 1, curveFactor(eDilate, t0, side0));
    fill(mSegTransp, 1, curveFactor(eTranspose, t0, side0));
    fill(mSegTimes, 1, sr * t0);
    fill(mSegTranspNc, 1, curveFactor(eTransposeNc, t0, side0));
    fill(mSegTranspKe, 1, curveFactor(eTransposeKe, t0, side0));
  };
  restart();
  double fm = 1.0;
  if (mModulation) {
    if (mModulation->pitch.countdown <= 0.0) {
      updateRandomModulation(mModulation->pitch, mModulation->random);
    }
    if (mModulation->envelope.countdown <= 0.0) {
      updateRandomModulation(mModulation->envelope, mModulation->random);
    }
    // The step is planned before modulation is applied, so it allows for the larger of the deepest
    // upward swing and the current factor.
    fm = std::max(std::pow(2.0, mModulation->pitch.depth * kCents), mModulation->pitch.factor);
  }
  const int mode = transpositionMode();
  bool transpAffectsHop = mode == 0;
  buildBoundaries(m, direction, tEnd, transpAffectsHop, fm);
  if (mode != 0 && mode != 2) {
    // The first plan left transposition out of the step; if the sound turns out to be resampled,
    // everything restarts with it counted in.
    if (meanInverseFactor(mSegTimes, mSegTransp) > kNearOne) {
      restart();
      transpAffectsHop = true;
      buildBoundaries(m, direction, tEnd, transpAffectsHop, fm);
    }
  }
  if (mModulation) {
    applyModulation(*mModulation, mSegTimes, sr, boundaryMeanStretch(mSegTimes, mSegStretch),
                    mSegTransp.data(), mSegTranspKe.data());
  }
  finishSegment(transpAffectsHop);
  mExactHop = last(mSegTimes) - mSegTimes[0];
}

// Returns the time of the first point after t on the four curves, or kNoTime without one. The
// cursors stay where the last call left them, so steady progress needs few steps. A point exactly
// at t is passed over: with points at 0, 1, 2 and t = 1 the answer is 2.
double Module_Canal::next_param_change(double t, bool dropPast) {
  double result = kNoTime;
  const std::pair<int, BPF::iterator*> cursors[] = {{eDilate, mDilationCursor},
                                                    {eTranspose, mTranspCursor},
                                                    {eTransposeKe, mTranspKeCursor},
                                                    {eTransposeNc, mTranspNcCursor}};
  for (const auto& [type, cursor] : cursors) {
    BPF* c = curve(type);
    if (c == nullptr || cursor == nullptr || c->empty()) continue;
    BPF::iterator& it = *cursor;
    if (it == c->end()) it = c->begin();
    while (it != c->begin() && t < it->x) --it;
    while (it != c->end() && it->x <= t) ++it;
    if (it != c->end()) result = std::min(result, it->x);
  }
  if (dropPast) {
    // The point in force at t (the last one before it) stays, for the values between it and t;
    // the points before it can no longer matter to a time at or after t.
    for (const auto& entry : cursors) {
      BPF* c = curve(entry.first);
      if (c == nullptr || c->empty()) continue;
      BPF::iterator k = c->end();
      for (BPF::iterator it = c->begin(); it != c->end() && it->x < t; ++it) k = it;
      // With points at 0, 1, 2, 3 and t = 2.5, k stands at 2 and the points 0 and 1 go.
      if (k != c->end() && k != c->begin()) c->dropBefore(k);
    }
  }
  return std::min(result, kNoTime);
}

}  // namespace trv_2_99_115
