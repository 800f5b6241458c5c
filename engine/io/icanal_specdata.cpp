// The frame inputs: analysis frames and FFT frames the caller hands over through the handle's
// frame table.
#include "engine/io/icanal_specdata.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>

#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/data_frame_ana.h"
#include "engine/graph/fft_frame.h"
#include "engine/io/rt_frame_values.h"
#include "engine/util/window_tables.h"

namespace trv_2_99_115 {

namespace {

// Converts cents to an exponent of 2: 1200 cents give 1 and so a factor of 2.
constexpr double kSpecCents = 1.0 / 1200.0;

// The window and FFT sizes of the input's track; returns the FFT size N.
int specFrameSizes(P_handle& h, int t) {
  const ReaderSettings& r = h.reader;
  const double rate = r.inputRateGiven[t] ? r.inputRate[t] : 44100.0;
  // The limit may come in samples or in seconds, and the larger wins: 0.05 s at 44100 gives 2205
  // samples.
  const int w = std::max(r.maxWindowSamples[t],
                         static_cast<int>(std::nearbyint(rate * r.maxWindowSeconds[t])));
  const int m = r.windowSamples[t];
  // A window of 0 or less leaves the curve as it is.
  if (m > 0) {
    BPF& curve = (*h.bpfSet.table)[eWindowSize + t];
    curve.clear();
    curve.push_back(BreakPoint{0.0, m / rate});
  }
  int& n = h.analysis[t].fftSizeArg;
  const int wanted = std::max(w, m);
  if (wanted > n) {
    // Rounds up to a power of two, so 2205 becomes 4096. The bound of 2^30 stops the doubling
    // before int overflows.
    int p = 1;
    while (p < wanted && p < (1 << 30)) p *= 2;
    // A negative value reports that the size was too small and then raises it, and 0 raises it
    // silently. A positive value also oversamples, so 2 turns 4096 into 16384, and is then set to
    // 0 so that a later call does not apply it again.
    int& k = h.reader.fftSizeFromWindow[t];
    if (k < 0) {
      printMessage(getMessage("leccmd:Mtoobig"), wanted, n, p);
      n = p;
    } else if (k == 0) {
      n = p;
    } else {
      n = p << std::min(k, 8);
      k = 0;
    }
  }
  if (n < 2) n = 2;
  h.fftSize[t] = n;
  return n;
}

// The voiced/unvoiced-frequency curve given with the input: loaded once (channel 0), the
// channel's stream found in the curve's stream selection, and the handle told when the curve is
// one negative value at time 0.
void specVoicingCurve(P_handle& h, int t, int channel) {
  MBPF& curve = h.vufBpf[t];
  const std::string& name = h.input[t].vufFile;
  // The other channels use the curve that channel 0 loaded, so channel 0 has to be built first.
  if (channel == 0) {
    curve.limitToVoicingRange(t == 0 ? "-Vuf" : "-vuf");
    curve.init(name.c_str());
    if (curve.mTimes.empty() || curve.mTimes[0].empty()) {
      fatalMessage("%s",
                   formatString(getMessage("icanal:vuffilereaderror"), name.c_str(), -1).c_str());
    }
  }
  const std::size_t c = static_cast<std::size_t>(channel);
  if (curve.mRowIndex.size() < c + 1) curve.mRowIndex.resize(c + 1, 0);
  int position = 0;
  int index = 0;
  // Finds the place of the channel in the selection, not its number: with the selection 3, 1,
  // channel 1 gets row 1. A channel that is not listed keeps row 0.
  for (unsigned id : curve.mStreamSelection) {
    if (static_cast<int>(id) == channel) {
      position = index;
      break;
    }
    ++index;
  }
  curve.mRowIndex[c] = position;
  if (curve.mTimes.size() == 1 && curve.mTimes[0].size() == 1) {
    // A lone negative value may be followed by further points, so reading goes on until the latest
    // value is not negative or no more can be read. Only then is the value at time 0 tested.
    while (curve.mTimes[0].back() < 0.0 && curve.ReadSdifBreakPoint()) {
    }
    const int row = curve.mRowIndex[c];
    if (static_cast<std::size_t>(row) < curve.mTimes.size() && curve.getValue(row, 0.0) < 0.0) {
      h.negativeInputParam = true;
    }
  }
}

// Shared by both factories, with M selecting the frame class and the extra setup. The sizes come
// first because the output frame is allocated from n.
template <class M>
Module* makeSpecInput(P_handle* handle, int channel, int track) {
  P_handle& h = *handle;
  const int t = track == 0 ? 0 : 1;
  try {
    const int n = specFrameSizes(h, t);
    auto m = std::make_unique<M>(handle, channel, t);
    const ReaderSettings& r = h.reader;
    m->mSampleRate = r.inputRateGiven[t] ? r.inputRate[t] : 44100.0;
    if (channel == 0) {
      h.inputSampleRate = m->mSampleRate;
      if (t == 0) {
        h.bpfSet.startTime = 0.0;
        h.bpfSet.endTime = m->mSegEndTime;
      }
    }
    const int layout = h.numChannels;
    // Layouts 1, 2 and 4 pass through, and other channel counts, such as 3 or 6, become 5.
    h.output[1].channelLayout = layout == 1 || layout == 2 || layout == 4 ? layout : 5;
    // The module owns its frame from the start, so that a failure below releases both.
    if constexpr (std::is_same_v<M, ICanalDataFrame>) {
      m->mOutput = new DataFrameAna(n + 2, 0);
    } else {
      m->mOutput = new FftFrame(n + 2);
    }
    DataFrame* out = m->mOutput;
    out->mWriter = m.get();
    out->mCode = m->mFormat;
    out->fhead.sampleRate = m->mSampleRate;
    if constexpr (std::is_same_v<M, ICanalDataFrame>) {
      if (!h.windowsReady[t].load()) Globals::initWindows(h, t, m->mSampleRate);
    }
    if constexpr (std::is_same_v<M, ICanalFftFrame>) {
      if (!h.input[t].vufFile.empty()) specVoicingCurve(h, t, channel);
    }
    return m.release();
  } catch (const std::bad_alloc& e) {
    fatalMessage("%s", formatString(getMessage("general:bad_alloc"), "the spectral input").c_str());
  }
}

}  // namespace

ICanalSpecData::ICanalSpecData(P_handle* handle, int kind, int channel, int track)
    : Module_Canal_Base(handle, kind, channel, track) {
  mSex = eMale;
  mConnected = 1;
}

// Returns a reference into the handle, so setting an entry to null there marks the frame as
// consumed.
std::vector<const DataFrame*>& ICanalSpecData::table() {
  return mHandle->inputFrameTable[mTrack == 0 ? 0 : 1];
}

// Returns 0 when a frame was taken, 1 when none is there yet and -1 at the end of the input. The
// table is looked at before endOfInput, so a frame still waiting is delivered even after the end
// was signalled.
int ICanalSpecData::run(bool) {
  std::vector<const DataFrame*>& t = table();
  const std::size_t c = static_cast<std::size_t>(mChannel);
  if (c < t.size() && t[c] != nullptr) {
    copyFrame();
    // With a single group, ICanalDataFrame::copyFrame leaves this entry set, and without the
    // clearing the next pass would deliver the same frame again.
    t[c] = nullptr;
    mOutput->fhead.eof = false;
    return 0;
  }
  if (!mHandle->endOfInput.load()) return 1;
  mOutput->fhead.eof = true;
  return -1;
}

// Input modules take their frames from the handle's table, so there is no upstream frame to
// connect.
DataFrame* ICanalSpecData::connect(DataFrame*) {
  throw InternalError("ICanalSpecData::connect",
                      " connect should never be called for an input module", -1);
}

void ICanalSpecData::reset() {
  mHandle->inputFrameCount = mHandle->outputPosition.load();
}

// ---- FFT frames

ICanalFftFrame::ICanalFftFrame(P_handle* handle, int channel, int track)
    : ICanalSpecData(handle, kKind, channel, track) {
  mName = "spectral data memory input module";
  mFormat = eMULTI_REP;
}

void ICanalFftFrame::printInfo() {
  printMessage("\n%s\n", getMessage("ica-dataspec:moduletype"));
}

void ICanalFftFrame::copyFrame() {
  std::vector<const DataFrame*>& t = table();
  const std::size_t c = static_cast<std::size_t>(mChannel);
  const DataFrame* f = c < t.size() ? t[c] : nullptr;
  if (f == nullptr) {
    throw InternalError("ICanalFftFrame::copyFrame", "input pointer is zero", -1);
  }
  // The tag is checked before anything is copied, so a refused frame leaves the output and the
  // table entry untouched.
  if (f->mFrameTag != eFftFrameTag) {
    throw InternalError(
        "ICanalFftFrame::copyFrame",
        formatString("input pointer with frame tag not supported %d\n", f->mFrameTag).c_str(), -1);
  }
  mOutput->assignTo(*f);
  t[c] = nullptr;
  // A negative memFrameStep means that the frame's own step stays in force.
  if (mHandle->memFrameStep >= 0.0) mOutput->fhead.frameStep = mHandle->memFrameStep;
}

// ---- Analysis frames

ICanalDataFrame::ICanalDataFrame(P_handle* handle, int channel, int track)
    : ICanalSpecData(handle, kKind, channel, track) {
  mName = "analysis data memory input module";
  mFormat = 0;
}

void ICanalDataFrame::printInfo() {
  printMessage("\n%s\n", getMessage("ica-dataframe:moduletype"));
}

// Setting mFirstFrame makes the next copyFrame() start at time 0 and, when several groups are
// waiting, restart the phases instead of merging.
void ICanalDataFrame::reset() {
  mRunningTime = 0.0;
  mFirstFrame = true;
  ICanalSpecData::reset();
}

// Marks each bin for a phase restart and makes sure that the header carries a matching record.
// Frames that are not in the amplitude, frequency and phase form are left alone.
void ICanalDataFrame::phaseRestart() {
  DataFrame& out = *mOutput;
  if (out.mCode != eAMPFREQPHASE_REP) return;
  const int n = static_cast<int>(out.mAmp.size());
  out.mvPhRestart.resize(n);
  for (int i = 0; i < n; ++i) out.mvPhRestart[i] = 1;
  if (!out.fhead.hasExt) out.fhead.throwError("ICanalDataFrame::copyFrame", kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& x = out.fhead.extInfo;
  // A record of this kind that came with the frame is kept. The check for an empty frame comes
  // later, so it applies only when the record has to be built from the amplitudes.
  if (x.mInfo == 1 && x.mSpecInfo.size() >= 4) return;
  if (n == 0) {
    throw InternalError("ICanalDataFrame::copyFrame", "min/max_elem called for empty vector \n",
                        -1);
  }
  float largest = out.mAmp[0];
  for (int i = 1; i < n; ++i) largest = std::max(largest, static_cast<float>(out.mAmp[i]));
  x.mInfo = 1;
  x.mSpecInfo.resize(4);
  // This is still the time held before copyFrame() replaces it with the running time.
  const float t = static_cast<float>(out.fhead.vSegEndTime);
  x.mSpecInfo[0] = t;
  x.mSpecInfo[1] = t;
  x.mSpecInfo[2] = 1.0f;
  x.mSpecInfo[3] = largest * x.mNormFact;
}

// Combines the channel's waiting frames into one that spans their total step. Each frequency is
// weighted by its step, summed and divided by the total: 430 Hz and 434 Hz over 128 samples each
// give 432 Hz over 256.
void ICanalDataFrame::mergeEarlierFrames(std::size_t last) {
  std::vector<const DataFrame*>& t = table();
  const std::size_t channels = static_cast<std::size_t>(std::max(mHandle->numChannels, 1));
  DataFrame& out = *mOutput;
  const int bins = static_cast<int>(out.mFre.size());
  const double rate = out.fhead.sampleRate;
  const double limit = rate * 0.5 - 0.001;
  // below flips for each frame whose top bin lies under half the sample rate, so it ends true for
  // an odd number of them. It decides the value of the top bin at the end.
  bool below = bins > 0 && static_cast<double>(out.mFre[bins - 1]) < limit;
  double s = out.fhead.inframeStep;
  float* f = out.mFre.data();
  for (int k = 0; k < bins; ++k) f[k] = static_cast<float>(f[k] * s);
  // Steps through the same channel in each earlier group. The entry at last is excluded because
  // the output already holds it.
  for (std::size_t e = mChannel; e < last; e += channels) {
    const DataFrame* earlier = t[e];
    t[e] = nullptr;
    if (earlier == nullptr) continue;
    const int eb = static_cast<int>(earlier->mFre.size());
    if (eb > 0 && static_cast<double>(earlier->mFre[eb - 1]) < limit) below = !below;
    const double d = earlier->fhead.inframeStep;
    if (d != 0.0) {
      s += d;
      // Only the bins both frames have are merged.
      for (int k = 0; k < std::min(bins, eb); ++k) {
        f[k] = f[k] + static_cast<float>(d) * earlier->mFre[k];
      }
    }
  }
  out.fhead.inframeStep = s;
  const DataFrame& source = *t[last];
  // Without a positive total step the division below has no meaning, so the newest frame's
  // frequencies are used unchanged.
  if (s <= 0.0) {
    out.mFre = source.mFre;
    return;
  }
  // Recovers the FFT size from the bin count: 513 bins give 1024.
  const int m = 2 * bins - 2;
  for (int k = 0; k < bins; ++k) {
    // The cycles that bin k's centre frequency makes in s samples: bin 10 with s = 256 and m =
    // 1024 gives 2.5.
    const double centre = k * (s / m);
    const float q = static_cast<float>(f[k] * (1.0 / rate) - centre);
    // Removing whole cycles keeps the deviation within half a cycle of the bin centre, so 0.7
    // becomes -0.3.
    const float r = q - std::round(q);
    f[k] = static_cast<float>((r + centre) * (rate / s));
  }
  if (bins > 0) f[bins - 1] = static_cast<float>(rate * 0.5 - (below ? 0.1 : 0.0));
  // The cast relies on makeSpecInput() having given this module a DataFrameAna as its output.
  if (source.mFrameTag == eDataFrameAnaTag || source.mFrameTag == eAnaFrameTag) {
    static_cast<DataFrameAna&>(out).unwrapPeakFrequencies(m);
  }
}

// Samples the curves at the start and the end of the frame. It has to run before copyFrame()
// advances mRunningTime, which serves as the start here.
void ICanalDataFrame::transformationParameters() {
  P_handle& h = *mHandle;
  FrameHeader& head = mOutput->fhead;
  if (h.memFrameStep >= 0.0) head.frameStep = h.memFrameStep;
  const double t0 = mRunningTime;
  const double t1 = t0 + head.frameStep / mSampleRate;
  BPF* curves = h.bpfSet.table->data();
  head.pc_stretch_factors.resize(1);
  head.pc_stretch_factors[0] =
      (curves[eDilate].getValue(t0, false) + curves[eDilate].getValue(t1, true)) / 2.0;
  head.transp_factors.resize(2);
  head.transp_factors[0] = std::pow(2.0, curves[eTranspose].getValue(t0, false) * kSpecCents);
  head.transp_factors[1] = std::pow(2.0, curves[eTranspose].getValue(t1, true) * kSpecCents);
  head.transp_ke_factor = (std::pow(2.0, curves[eTransposeKe].getValue(t0, false) * kSpecCents) +
                           std::pow(2.0, curves[eTransposeKe].getValue(t1, true) * kSpecCents)) /
                          2.0;
  // s is the inverse of the mean transposition. With both factors at 2, s is 0.5, and dividing by
  // it turns a stretch of 1 into 2. Mode 0 always applies this, mode 1 only when the mean
  // transposition is about 1 or lower.
  const double s = 2.0 / (head.transp_factors[0] + head.transp_factors[1]);
  const int mode = h.reader.mTransposeMode;
  const bool resampling = mode == 0 || (mode == 1 && static_cast<float>(s) > 1.0f - FLT_EPSILON);
  if (resampling) head.pc_stretch_factors[0] /= s;
}

void ICanalDataFrame::copyFrame() {
  P_handle& h = *mHandle;
  std::vector<const DataFrame*>& t = table();
  const std::size_t channels = static_cast<std::size_t>(std::max(h.numChannels, 1));
  const std::size_t c = static_cast<std::size_t>(mChannel);
  // The last group's frame of the channel.
  const std::size_t groups = t.size() / channels;
  // Groups lie one after another with one entry per channel: 6 entries for 2 channels make 3
  // groups, and channel 1 finds its newest frame at index 5.
  const std::size_t last = groups > 0 ? (groups - 1) * channels + c : c;
  const DataFrame* f = last < t.size() ? t[last] : nullptr;
  if (f == nullptr) {
    throw InternalError("ICanalDataFrame::copyFrame", "input pointer is zero", -1);
  }
  DataFrame& out = *mOutput;
  // Has to be read before assignTo() overwrites the output with the new frame.
  const bool previousZero = out.mZeroFrame;
  out.assignTo(*f);
  if (groups > 1) {
    bool earlierZero = false;
    for (std::size_t e = c; e < last; e += channels) {
      if (t[e] != nullptr && t[e]->mZeroFrame) earlierZero = true;
    }
    // A zero frame, or one without frequencies, has nothing to merge, so only the steps of the
    // earlier frames are added and the time they cover is kept.
    if (out.mFre.size() == 0 || out.mZeroFrame) {
      for (std::size_t e = c; e < last; e += channels) {
        if (t[e] != nullptr) out.fhead.inframeStep += t[e]->fhead.inframeStep;
        t[e] = nullptr;
      }
    } else if (earlierZero || mFirstFrame || previousZero) {
      // Merging needs usable frequencies in all the frames and a valid frame before them. After a
      // zero frame, or at the start, the phases begin anew instead.
      phaseRestart();
    } else {
      mergeEarlierFrames(last);
    }
  }
  if (h.analysis[0].synthesisOfTransients && !h.spectralInputActive) transformationParameters();
  copyRtParamValues(h, out.fhead);
  if (!out.fhead.hasExt) out.fhead.throwError("ICanalDataFrame::copyFrame", kNoExtendedHeaderInfo);
  copyRtBlocks(h, out.fhead);
  // The first frame sits at time 0 and each later one moves on by its own step, about 0.0116 s for
  // 512 samples at 44100.
  if (mFirstFrame) {
    mFirstFrame = false;
    mRunningTime = 0.0;
  } else {
    mRunningTime += out.fhead.frameStep / mSampleRate;
  }
  out.fhead.vSegEndTime = mRunningTime;
}

Module* new_canal_analysisdata(P_handle* handle, int channel, int track, InputSettings*) {
  return makeSpecInput<ICanalDataFrame>(handle, channel, track);
}

Module* new_canal_specdata(P_handle* handle, int channel, int track, InputSettings*) {
  return makeSpecInput<ICanalFftFrame>(handle, channel, track);
}

}  // namespace trv_2_99_115
