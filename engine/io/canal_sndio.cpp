#include "engine/io/canal_sndio.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/core/break_point_set.h"
#include "engine/core/brkpoint.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/quiet_mode.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/auto_window.h"
#include "engine/io/rt_frame_values.h"
#include "engine/io/sound_output_io.h"
#include "engine/util/horloge.h"
#include "engine/util/lib-sf.h"
#include "engine/util/window_tables.h"

namespace trv_2_99_115 {

namespace {

constexpr std::int32_t kNoLimit = std::numeric_limits<std::int32_t>::max();

bool given(double t) {
  return t != kNoTime;
}
bool given(std::int64_t s) {
  return s != kNoSample;
}

// The sample position of a time, held within +-2^61 so that a time beyond any sound converts
// without overflow (and is then refused as lying beyond the sound).
std::int64_t samplePosition(double seconds, double rate) {
  constexpr double kLimit = 2305843009213693952.0;  // 2^61
  return std::llrint(std::clamp(seconds * rate, -kLimit, kLimit));
}

bool mbpfHoldsData(const MBPF* m) {
  return m != nullptr && !m->mTimes.empty() && !m->mTimes[0].empty();
}

int mbpfRow(const MBPF* m, int channel) {
  if (m == nullptr || channel < 0 || static_cast<std::size_t>(channel) >= m->mRowIndex.size()) {
    return 0;
  }
  return m->mRowIndex[static_cast<std::size_t>(channel)];
}

}  // namespace

SoundInputOptions soundInputOptions(P_handle& h, const InputSettings& in, int track) {
  SoundInputOptions o;
  const ReaderSettings& r = h.reader;
  const int t = track == 0 ? 0 : 1;
  o.soundName = in.name ? *in.name : std::string(t == 0 ? "stdin" : "");
  o.beginTime = r.startTime[t];
  o.beginSample = r.startSample[t];
  o.endTime = r.endTime[t];
  o.endSample = r.endSample[t];
  o.anaWindows = in.flag2;
  o.centerFirst = in.flag4;
  o.noCenterShift = in.flag0;
  o.stepSamples = t == 0 ? r.stepSamples : r.stepSamples2;
  o.stepSeconds = t == 0 ? r.stepSeconds : r.stepSeconds2;
  o.autoIncrement = t == 0 ? r.mlUnlock : r.mlUnlock2;
  o.windowSamples = r.windowSamples[t];
  o.rawRate = r.inputRateGiven[t] ? r.inputRate[t] : -1.0;
  o.autoWindow = r.autoWindow[t];
  o.autoWindowText = r.autoWindowSpec[t];
  o.processOneChannel = t == 0 ? r.channelGiven : r.channelGiven2;
  o.selectedChannel = t == 0 ? r.channel : r.channel2;
  o.keepMulti = t == 0 ? r.keepOtherChannels : r.keepOtherChannels2;
  o.syncPc = in.syncParamChange;
  o.subSegments = in.parOver;
  o.clockStep = t == 0 ? r.inputProgressStep : 0.0;
  o.mixFile = r.mixlist[t];
  o.filePattern = in.filePattern;
  o.filePatternValues = in.filePatterns;
  o.f0File = in.f0File;
  o.vufFile = in.vufFile;
  return o;
}

std::string replacePattern(const std::string& text, const std::string& pattern,
                           const std::string& value) {
  if (pattern.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(pattern, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    out += value;
    from = at + pattern.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

Module_Canal_sndio::Module_Canal_sndio(P_handle* handle, InputSettings* params, int channel,
                                       int track, int kindCode)
    : Module_Canal(handle, channel, track, kindCode) {
  P_handle& h = *handle;
  const SoundInputOptions o = soundInputOptions(h, *params, track);
  const int t = track == 0 ? 0 : 1;
  mAnaWindows = o.anaWindows;
  mProcessOneChannel = o.processOneChannel;
  mKeepMulti = o.keepMulti;
  mNoCenterShift = o.noCenterShift;
  mSubSegments = std::clamp(o.subSegments, 1, 128);

  const bool owner =
      channel == 0 ||
      (mKeepMulti && (channel == o.selectedChannel || (o.selectedChannel == 0 && channel == 1)));
  std::string workingName = o.soundName;
  if (!o.filePattern.empty() && !o.filePatternValues.empty()) {
    mSoundPattern = o.soundName;
    if (owner) workingName = replacePattern(workingName, o.filePattern, o.filePatternValues[0]);
  }

  countRunningInput(handle);
  mAfterReset = true;
  mSiblings = &inputSiblings(handle, track);
  mSiblings->push_back(this);

  mReadChannel =
      static_cast<std::int16_t>(mProcessOneChannel && !mKeepMulti ? o.selectedChannel : channel);
  mPassThrough = mProcessOneChannel && mReadChannel != o.selectedChannel;
  if (track != t) {
    fatalMessage(
        "internal error: the sound input was built for input %d, its module for input %d and its "
        "settings for input %d\n",
        track, mTrack, t);
  }
  mWinBpfType = t == 0 ? 4 : 5;
  mAutoIncrement = o.autoIncrement;
  mSyncPc = o.syncPc;
  if (!mAutoIncrement && mSyncPc) {
    throw ParameterError("Module_Canal_sndio::Module_Canal_sndio",
                         "Parameter change locking '-sync_pc' cannot be combined with a fixed "
                         "analysis step '-I'",
                         -1);
  }
  mCenterFirst = o.centerFirst;
  mSampleRate = o.rawRate;
  mDuration = kNoSample;

  openOrShare(o, workingName);
  setSegmentBounds(o);
  // A sound or a selection that holds no sample (it ends before it begins, or begins after the
  // sound) is refused: the run would otherwise end at once with an empty output.
  const std::int64_t last = given(mEndSample) ? mEndSample : mDuration;
  if (channel == 0 && given(last) && last <= mStartSample) {
    failEmpty(given(mDuration) ? static_cast<double>(mDuration) / mSampleRate : -1.0,
              static_cast<double>(last) / mSampleRate);
  }
  if (channel == 0) checkAddedSilence();
  if (channel == 0 && t == 0) checkNewRate(o);
  mPosition.start = mStartSample;
  mPosition.current = mStartSample;
  if (channel == 0) {
    h.inputPosition[t] = &mPosition;
    if (t == 0) {
      h.bpfSet.startTime = mStartTime;
      h.bpfSet.endTime = mEndTime;
      // The outputs' progress clocks run over the processed stretch.
      h.soundOutput.progressStart = mStartTime;
      h.soundOutput.progressEnd =
          given(mEffDuration) ? mStartTime + mEffDuration / mSampleRate : kNoTime;
    }
  }
  if (!o.f0File.empty()) {
    mF0File = params->f0File.c_str();
    if (mF0_bpf != nullptr) mF0_bpf->limitToF0Range(t == 0 ? "-F0" : "-f0");
    loadCurve(mF0_bpf, o.f0File, "icanal:f0filereaderror", o.autoWindow);
  }
  if (o.autoWindow) {
    setupAutoWindow(o);
  } else if (o.windowSamples >= 1) {
    BPF& w = (*h.bpfSet.table)[mWinBpfType];
    w.clear();
    w.push_back(BreakPoint{0.0, o.windowSamples / mSampleRate});
  }
  Globals::initWindows(h, t, mSampleRate);
  const int largest = h.maxWindowSize[t];
  double step = o.stepSamples;
  if (o.stepSeconds > 0.0) {
    step = o.stepSeconds * mSampleRate;
    (t == 0 ? h.reader.stepSamples : h.reader.stepSamples2) = step;
  }
  checkStep(step, largest);
  mWindowSize = window_size_at(mStartTime);
  mExactHop = step;
  adaptFftSize(largest);
  params->channels = mNumChannels;
  mVuDemWithF0 = mbpfHoldsData(mF0_bpf) && h.analysis[t].vuDemodulation != 0;
  if (!o.vufFile.empty()) {
    mVufFile = params->vufFile.c_str();
    if (mVuf_bpf != nullptr) mVuf_bpf->limitToVoicingRange(t == 0 ? "-Vuf" : "-vuf");
    loadCurve(mVuf_bpf, o.vufFile, "icanal:vuffilereaderror");
    // A voicing file of one constant value that is not positive or zero.
    const MBPF& v = *mVuf_bpf;
    const int row = mbpfRow(mVuf_bpf, mChannel);
    if (v.mTimes.size() == 1 && static_cast<std::size_t>(row) < v.mTimes.size() &&
        v.mTimes[static_cast<std::size_t>(row)].size() == 1 &&
        !(mVuf_bpf->getValue(row, mStartTime) >= 0.0)) {
      h.negativeInputParam = true;
    }
  }
  const int highest = mChannel == 0 ? buildMixList(o) : 0;
  const int m = std::max(mNumChannels, highest);
  std::unique_ptr<MixList>& mix = inputMixList(handle, t);
  if (t == 0) {
    if (m > h.numChannels && !(mProcessOneChannel && !mKeepMulti)) {
      h.numChannels = m;
      if (mChannel == 0 && mix) {
        for (MixFileEntry& e : *mix) e.channels.resize(static_cast<std::size_t>(m));
      }
    }
  } else if (mChannel == 0 && mix) {
    // The second input has the channels its list gives it, as a file of as many channels would:
    // one the first input lacks is refused as such a file is, unless -c chooses one to mix.
    params->channels = m;
    const int listed = std::max(m, h.numChannels);
    for (MixFileEntry& e : *mix) e.channels.resize(static_cast<std::size_t>(listed));
  }
  // A channel chosen beyond the sound's channels (-C, -c) is named before anything runs; for the
  // second input it would otherwise be read as silence.
  const int selectable = t == 0 ? std::max(h.numChannels, mNumChannels) : m;
  if (mProcessOneChannel && !(o.selectedChannel >= 0 && o.selectedChannel < selectable)) {
    // The channels counted are those the input has as read through its mix list.
    fatalMessage(getMessage("icanal:chanexceed"), o.selectedChannel + 1, selectable,
                 selectable == 1 ? "" : "s", mSoundName.c_str());
  }
  // The format the output takes where the command line left its own open.
  if (t == 0) h.output[1].format = mFormat;
  const int layoutChannels = mProcessOneChannel ? 1 : h.numChannels;
  h.output[1].channelLayout =
      layoutChannels == 1 || layoutChannels == 2 || layoutChannels == 4 ? layoutChannels : 5;
  h.output[1].sampleBytes = mBytesPerSample;
  h.output[1].formatExtra = mPackKind;
  // In place, the processed frames replace the segment: the frames before it are read again
  // when the result is written.
  if (mInPlace && mStartSample > 0 && !mSfInfo.seekable) {
    fatalMessage(getMessage("icanal:inplacenoseek"), mSoundName.c_str());
  }
  mReadPos = 0.0;
  DataFrame* out = new_dataframe(std::max(largest, 1), eSAMPLES_REP, true);
  delete mOutput;
  mOutput = out;
  mOutput->mWriter = this;
  mOutput->fhead.sampleRate = mSampleRate;
  mOutput->mZeroFrame = false;
  mSex = eMale;
  mConnected = 1;
  attachMixList();
  setListedDuration();
  const bool clockModule = mKeepMulti ? !mPassThrough : channel == std::max(h.numChannels, 1) - 1;
  if (o.clockStep != 0.0 && t == 0 && clockModule) {
    // An input of unknown length has no span: its progress goes by time alone.
    const double span = mEffDuration != kNoSample ? mEffDuration / mSampleRate : -1.0;
    mClock = horlogeNew(mStartTime, span, 0, o.clockStep);
  }
  if (mInPlace) {
    // The sound output writes the result beside this file, puts it in the file's place and
    // closes the file and its lock; the reader only reads. Handed over last, so that a
    // construction that fails leaves the file with its reader.
    mReader->mOwnsFile = false;
    h.output[0].name = mSoundName;
    h.soundOutput.inPlaceFile = mReader->mFile;
    h.soundOutput.inPlaceLock = mReader->mLockDescriptor;
    mReader->mLockDescriptor = -1;
    h.soundOutput.inPlacePath = mSoundName;
    h.soundOutput.inPlaceStart = mStartSample;
  }
}

Module_Canal_sndio::~Module_Canal_sndio() {
  // An in-place file belongs to the sound output once the output took it; before that (a set-up
  // that failed between the two) it is still this module's to close.
  SoundOutputState& output = mHandle->soundOutput;
  if (mInPlace && mReader != nullptr && mReader->mFile != nullptr &&
      output.inPlaceFile == mReader->mFile) {
    output.inPlaceFile = nullptr;
    sf_close(mReader->mFile);
    mReader->mFile = nullptr;
    if (output.inPlaceLock >= 0) close(output.inPlaceLock);
    output.inPlaceLock = -1;
  }
  if (mReader != nullptr && mClosesFile && mOwnedReader) mOwnedReader->close();
  mOwnedReader.reset();
  mReader = nullptr;
}

void Module_Canal_sndio::finish() {
  if (!mInPlace || mInPlaceFinished || mReader == nullptr || mReader->mFile == nullptr) return;
  mInPlaceFinished = true;
  // The sound output finishes after the inputs: its result holds the frames before the
  // segment, the processed frames and then the rest of the file, read from here.
  // The rest starts where the input stopped reading: the segment's end once the input ended,
  // the read position when the run stopped before.
  std::int64_t end = given(mEndSample) ? mEndSample : kNoSample;
  if (given(mDuration)) end = std::min(end, mDuration);
  if (!mInputEnded) end = std::min(end, static_cast<std::int64_t>(std::max(0.0, mReadPos)));
  end = std::max(end, mStartSample);
  if (given(mDuration)) end = std::min(end, mDuration);
  sf_seek(mReader->mFile, end, SEEK_SET | SFM_READ);
}

void Module_Canal_sndio::openOrShare(const SoundInputOptions& o, const std::string& workingName) {
  const bool owner =
      mChannel == 0 ||
      (mKeepMulti && (mChannel == o.selectedChannel || (o.selectedChannel == 0 && mChannel == 1)));
  if (owner) {
    P_handle& h = *mHandle;
    const bool inPlace = h.output[0].inPlace != 0 && h.soundOutput.inPlaceFile == nullptr;
    SoundFileEngineState engine;
    engine.mChannelCount =
        std::max(1, h.reader.rawChannels > 0 ? h.reader.rawChannels : mHandle->numChannels);
    // Without -S the first input is the standard input; a terminal there means nobody is
    // piping a sound in, and reading it would wait for ever on the keyboard.
    if (mTrack == 0 && workingName == "stdin" && !h.reader.firstInputGiven &&
        isatty(STDIN_FILENO) != 0) {
      fatalMessage("%s", getMessage("lib-sf:stdinterminal"));
    }
    SoundFileInput in;
    in.mEngine = &engine;
    in.mSampleRate = mSampleRate;
    openSoundFile(in, workingName.c_str(), inPlace);
    // Only a sound output whose format no -Os gives follows the input's coding; an in-place
    // result keeps the file's own type and coding.
    if (!in.mDecodedCoding.empty() && !h.dataOutputRequested && !h.reader.soundFormatGiven &&
        h.output[0].inPlace == 0) {
      printMessage("\n*** WARNING: %s\n", formatString(getMessage("lib-sf:decodedsamples"),
                                                       in.mPath.c_str(), in.mDecodedCoding.c_str())
                                              .c_str());
    }
    mSoundName = in.mPath;
    mSfInfo = in.mInfo;
    mFormat = in.mFormat;
    mOwnedReader = std::move(in.mFileObj);
    mReader = mOwnedReader.get();
    mSampleRate = in.mSampleRate;
    mNumChannels = in.mChannels;
    mPackKind = in.mIntegerSamples;
    mBytesPerSample = in.mBytesPerSample;
    mDuration = in.mFrameCount;
    mOwnsReader = true;
    mClosesFile = !inPlace;
    if (inPlace) {
      if (mSfInfo.channels >= 2 && mProcessOneChannel && !mKeepMulti) {
        fatalMessage("\n*** ERROR: %s\n", getMessage("icanal:inplacewithchannelselect"));
      }
      mInPlace = true;  // handed to the output at the end of the construction
    }
    if (h.output[0].meta && !h.soundOutput.inputMeta.read) readMetadata();
    return;
  }
  if (mSiblings->empty() || mSiblings->front() == this) {
    throw InternalError("Module_Canal_sndio::Module_Canal_sndio",
                        "a sound input channel has no channel-0 module to share its file with\n",
                        -1);
  }
  auto* first =
      static_cast<Module_Canal_sndio*>(mSiblings->front()->castTo(Module_Canal_sndio::classTag()));
  if (first == nullptr) {
    throw InternalError("Module_Canal_sndio::Module_Canal_sndio",
                        "the channel-0 module of the input is not a sound-file input\n", -1);
  }
  mSoundName = first->mSoundName;
  mSfInfo = first->mSfInfo;
  mFormat = first->mFormat;
  mNumChannels = first->mNumChannels;
  mBytesPerSample = first->mBytesPerSample;
  mPackKind = first->mPackKind;
  mDuration = first->mDuration;
  mSampleRate = first->mSampleRate;
  mReader = first->mReader;
  // With keep multichannel and channel 0 selected, the channel-1 module owns the reader of the
  // unselected channels; otherwise (and whenever it has none) the channel-0 module's is used.
  if (mProcessOneChannel && mKeepMulti && o.selectedChannel == 0 && mSiblings->size() >= 2) {
    auto* second =
        static_cast<Module_Canal_sndio*>((*mSiblings)[1]->castTo(Module_Canal_sndio::classTag()));
    if (second != nullptr && second != this && second->mReader != nullptr) {
      mReader = second->mReader;
    }
  }
}

// A new output rate (-H) goes for every channel and every frame of the file written: the
// channels that -Ck keeps and the frames an in-place result keeps around its segment are at the
// input's rate, so those runs are refused before anything is processed.
void Module_Canal_sndio::checkNewRate(const SoundInputOptions& o) {
  const ReaderSettings& r = mHandle->reader;
  if (!r.newSampleRateGiven || r.newSampleRate == static_cast<double>(mSampleRate)) return;
  const int rate = static_cast<int>(r.newSampleRate);
  if (mProcessOneChannel && mKeepMulti && mNumChannels >= 2) {
    fatalMessage(getMessage("icanal:keptchannelsrate"), o.selectedChannel + 1, rate,
                 static_cast<int>(mSampleRate), o.selectedChannel + 1);
  }
  if (!mInPlace) return;
  const bool wholeFile =
      mStartSample == 0 && (!given(mEndSample) || (given(mDuration) && mEndSample >= mDuration));
  if (!wholeFile) {
    fatalMessage(getMessage("icanal:inplacesegmentrate"), rate, static_cast<int>(mSampleRate));
  }
  SF_INFO written{};
  written.samplerate = rate;
  written.channels = mSfInfo.channels;
  written.format = mSfInfo.format;
  if (!soundOutputAccepts(written)) {
    fatalMessage(getMessage("icanal:inplacecannotwriterate"), mSoundName.c_str(), rate);
  }
}

void Module_Canal_sndio::setSegmentBounds(const SoundInputOptions& o) {
  Module_Canal_sndio* first = nullptr;
  if (mChannel != 0 && !mSiblings->empty() && mSiblings->front() != this) {
    first = static_cast<Module_Canal_sndio*>(
        mSiblings->front()->castTo(Module_Canal_sndio::classTag()));
  }
  const double bt = first ? first->mStartTime : o.beginTime;
  const std::int64_t bs = first ? first->mStartSample : o.beginSample;
  const double et = first ? first->mEndTime : o.endTime;
  const std::int64_t es = first ? first->mEndSample : o.endSample;
  mStartTime = 0.0;
  mStartSample = 0;
  if (given(bs)) {
    mStartSample = bs;
    mStartTime = given(bt) ? bt : static_cast<double>(bs) / mSampleRate;
  } else if (given(bt)) {
    mStartTime = bt;
    mStartSample = samplePosition(bt, mSampleRate);
  }
  if (given(et)) {
    mEndTime = et;
    mEndSample = given(es) ? es : samplePosition(et, mSampleRate);
  } else if (given(es)) {
    mEndSample = es;
    mEndTime = static_cast<double>(es) / mSampleRate;
  } else {
    mEndTime = kNoTime;
    mEndSample = kNoSample;
  }
  if (given(mEndSample)) {
    mEffDuration = mEndSample - mStartSample;
  } else if (given(mDuration)) {
    mEffDuration = mDuration - mStartSample;
  } else {
    mEffDuration = kNoSample;
  }
}

void Module_Canal_sndio::loadCurve(MBPF* bpf, const std::string& name, const char* errorKey,
                                   bool autoWindow) {
  if (bpf == nullptr) return;
  if (mChannel == 0) {
    bpf->init(name.c_str());
    if (!mbpfHoldsData(bpf)) fatalMessage(getMessage(errorKey), name.c_str(), -1);
    tellStreams(*bpf, name, autoWindow);
  }
  if (bpf->mRowIndex.size() < static_cast<std::size_t>(mChannel) + 1) {
    bpf->mRowIndex.resize(static_cast<std::size_t>(mChannel) + 1, 0);
  }
  const auto found = std::find(bpf->mStreamIds.begin(), bpf->mStreamIds.end(), mChannel);
  bpf->mRowIndex[static_cast<std::size_t>(mChannel)] =
      found == bpf->mStreamIds.end() ? 0 : static_cast<int>(found - bpf->mStreamIds.begin());
}

void Module_Canal_sndio::tellStreams(const MBPF& bpf, const std::string& name,
                                     bool autoWindow) const {
  // Each channel reads the SDIF stream of its own number, or the first stream when the file has
  // none of that number: said when the file holds several streams or a channel lacks its own,
  // so that a stream the run leaves unused or one read for two channels is no surprise.
  const int channels = mProcessOneChannel && !mKeepMulti ? 1 : mNumChannels;
  const std::vector<int>& ids = bpf.mStreamIds;
  if (!bpf.mEntity || ids.empty() || (ids.size() == 1 && channels == 1)) return;
  std::string map;
  bool lacking = false;
  for (int c = 0; c < channels; ++c) {
    const int channel = mProcessOneChannel && !mKeepMulti ? mReadChannel : c;
    const bool own = std::find(ids.begin(), ids.end(), channel) != ids.end();
    lacking = lacking || !own;
    if (!map.empty()) map += ", ";
    map += formatString("channel %d stream %d", channel + 1, own ? channel : ids.front());
  }
  if (ids.size() == 1 && !lacking) return;
  // The channels share one window size: under -Mauto one channel's f0 sets it for all.
  if (autoWindow && channels > 1) map += getMessage("icanal:curvestreamsauto");
  printMessage(getMessage("icanal:curvestreams"), name.c_str(), static_cast<int>(ids.size()),
               ids.size() == 1 ? "" : "s", map.c_str());
}

void Module_Canal_sndio::readMetadata() {
  InputSoundMetadata& m = mHandle->soundOutput.inputMeta;
  SNDFILE* f = mReader != nullptr ? mReader->mFile : nullptr;
  if (f == nullptr) return;
  // The broadcast record with the coding history that fits libsndfile's own record, else the
  // record with room for a long history.
  constexpr std::size_t kBroadcastSize = 864;
  constexpr std::size_t kLongBroadcastSize = 9824;
  constexpr std::uint32_t kLongestHistory = 9214;
  static_assert(sizeof(SF_BROADCAST_INFO) == kBroadcastSize, "libsndfile broadcast record");
  m.broadcast9216.clear();
  m.broadcast256.assign(kBroadcastSize, 0);
  if (sf_command(f, SFC_GET_BROADCAST_INFO, m.broadcast256.data(),
                 static_cast<int>(kBroadcastSize)) != SF_TRUE) {
    m.broadcast256.clear();
  } else {
    std::uint32_t history = 0;
    std::memcpy(&history, m.broadcast256.data() + offsetof(SF_BROADCAST_INFO, coding_history_size),
                sizeof history);
    if (history >= 255) {
      m.broadcast256.clear();
      if (history > kLongestHistory) {
        printMessage("BEXT coding history was too long (%u) to be preserved (max size is %u)\n",
                     history, kLongestHistory);
      } else {
        m.broadcast9216.assign(kLongBroadcastSize, 0);
        if (sf_command(f, SFC_GET_BROADCAST_INFO, m.broadcast9216.data(),
                       static_cast<int>(kLongBroadcastSize)) != SF_TRUE) {
          m.broadcast9216.clear();
        }
      }
    }
  }
  m.instrument.clear();
  if ((mFormat & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) {
    m.instrument.assign(sizeof(SF_INSTRUMENT), 0);
    if (sf_command(f, SFC_GET_INSTRUMENT, m.instrument.data(),
                   static_cast<int>(sizeof(SF_INSTRUMENT))) != SF_TRUE) {
      m.instrument.clear();
    }
  }
  const char* software = sf_get_string(f, SF_STR_SOFTWARE);
  m.software = software != nullptr ? software : "";
  double peak = 0.0;
  m.peakChunk = sf_command(f, SFC_GET_SIGNAL_MAX, &peak, sizeof peak) == SF_TRUE;
  m.read = true;
}

std::int64_t Module_Canal_sndio::frameStart() const {
  if (mAnaWindows && !mPassThrough) return std::llrint(mReadPos + (mWindowSize - 1) * -0.5);
  return std::llrint(mReadPos - mWindowSize);
}

int Module_Canal_sndio::readerChannels() const {
  return mReader != nullptr && mReader->mFile != nullptr ? mReader->mInfo.channels : -1;
}

std::int64_t Module_Canal_sndio::followedEnd() const {
  const std::vector<Module_Canal*>& first = inputSiblings(mHandle, 0);
  if (first.empty() || first.front() == nullptr) return kNoSample;
  const Module_Canal& master = *first.front();
  const std::int64_t length = master.wholeLength();
  if (length == kNoSample || mStartSample == kNoSample) return kNoSample;
  return mStartSample + length;
}

void Module_Canal_sndio::learnEnd(std::int64_t start, int count) {
  if (mEndSample != kNoSample || count >= mWindowSize) return;
  std::int64_t e = start + count;
  // A second input that follows the first and ends before it goes on in silence to the first
  // input's end, as the same sound padded with zeros to the first's length would: its frames
  // there are whole and their times go on. Where the first input's length is not known, it has
  // no end of its own.
  if (mTrack != 0 && !mCheckSegEnd && mHandle != nullptr &&
      !mulFamily(mHandle->synthesis.mixKind)) {
    const std::int64_t followed = followedEnd();
    if (followed == kNoSample) return;
    e = std::max(e, followed);
  }
  if (e == kNoSample) {
    mEndTime = kNoTime;
    return;
  }
  // An input that ends before the first frame to process (a stream of unknown length, or one
  // that delivers less than its header claims) delivered nothing.
  if (mChannel == 0 && e <= mStartSample) {
    failEmpty(static_cast<double>(e) / mSampleRate, static_cast<double>(e) / mSampleRate);
  }
  mEndSample = e;
  mEndTime = static_cast<double>(e) / mSampleRate;
}

void Module_Canal_sndio::checkAddedSilence() const {
  const char* options = mTrack == 0 ? "-B" : "-b";
  if (mStartSample < 0) {
    // Also a start given in samples: the time is the position over the rate.
    const double before = -static_cast<double>(mStartSample) / mSampleRate;
    if (!(before <= kMaxAddedSeconds)) {
      fatalMessage("\n*** ERROR: %s\n",
                   formatString(getMessage("icanal:startbound"), mSoundName.c_str(), options,
                                -before, before, kMaxAddedSeconds)
                       .c_str());
    }
    printMessage("\n*** WARNING: %s\n", formatString(getMessage("icanal:startbeforesound"),
                                                     mSoundName.c_str(), options, -before, before)
                                            .c_str());
  }
  // An end past the sound's own is kept (what follows is silence), but not without a word: the
  // output is longer than the sound by that much. A stream of unknown length ends where its
  // data end.
  if (given(mEndSample) && given(mDuration) && mDuration < kMaxSoundFrames &&
      mEndSample > mDuration) {
    const double seconds = static_cast<double>(mDuration) / mSampleRate;
    const double end = static_cast<double>(mEndSample) / mSampleRate;
    if (!(end - seconds <= kMaxAddedSeconds)) {
      fatalMessage("\n*** ERROR: %s\n",
                   formatString(getMessage("icanal:endbound"), mSoundName.c_str(),
                                mTrack == 0 ? "-E" : "-e", end, seconds, kMaxAddedSeconds)
                       .c_str());
    }
    printMessage("\n*** WARNING: %s\n",
                 formatString(getMessage("icanal:endbeyondsound"), mSoundName.c_str(),
                              selectionOptions(), mEndTime, seconds)
                     .c_str());
  }
}

const char* Module_Canal_sndio::selectionOptions() const {
  return mTrack == 0 ? "-B and -E" : "-b and -e";
}

void Module_Canal_sndio::failEmpty(double soundSeconds, double endSeconds) const {
  // Without -B or -E, or with a sound that holds no frame at all, the sound is what is empty.
  const bool selected = mStartSample > 0 || given(mEndSample);
  if (!selected || soundSeconds == 0.0) {
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("icanal:emptysound"), mSoundName.c_str()).c_str());
  }
  fatalMessage("\n*** ERROR: %s\n",
               formatString(getMessage("icanal:emptyselection"), mSoundName.c_str(),
                            selectionOptions(), mStartTime, endSeconds, soundSeconds)
                   .c_str());
}

void Module_Canal_sndio::virtualTime(FrameHeader& h) {
  if (h.vSegEndTime > mEndTime) {
    if (h.vSegEndTime == kNoTime) {
      mEndSample = kNoSample;
      mEndTime = kNoTime;
    } else {
      mEndTime = h.vSegEndTime;
      mEndSample = std::llrint(h.vSegEndTime * mSampleRate);
    }
  } else {
    h.vSegEndTime = std::min(mEndTime, h.vSegEndTime + h.frameStep / mSampleRate);
  }
}

void Module_Canal_sndio::fillPassThroughHeader(bool zeroFrame, std::int64_t start) {
  FrameHeaderExt& h = mOutput->fhead;
  mOutput->mZeroFrame = zeroFrame;
  h.inSegEndTime = mReadPos / mSampleRate;
  h.eof = false;
  const std::int64_t left = mEndSample - start;
  const int size =
      static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(mWindowSize, left)));
  h.frameSize = size;
  h.extInfo.windowSize = size;
  mMaxWinSize = kNoLimit;
  const double previous = h.origTimes.size() >= 2 ? h.origTimes[1] : 0.0;
  if (h.origTimes.size() != 2) h.origTimes.resize(2);
  h.origTimes[0] = mFirstFrame ? static_cast<double>(start) / mSampleRate : previous;
  h.origTimes[1] = std::min(mReadPos / mSampleRate, mEndTime);
  h.inframeStep = mLastHop;
  h.frameStep = std::fabs(mExactHop);
  if (mFirstFrame) {
    h.vSegEndTime = h.origTimes[1];
  } else {
    virtualTime(h);
  }
  if (mHandle != nullptr) copyRtParamValues(*mHandle, h);
}

void Module_Canal_sndio::fillMainHeader(bool zeroFrame, std::int64_t start) {
  FrameHeaderExt& h = mOutput->fhead;
  mOutput->mZeroFrame = zeroFrame;
  h.inSegEndTime = mReadPos / mSampleRate;
  h.pc_stretch_factors = mSegPcStretch;
  h.transp_factors = mSegTransp;
  h.transp_ke_factor = 1.0 / meanInverseFactor(mSegTimes, mSegTranspKe);
  const int n = mSegTimes.size();
  h.origTimes.resize(n);
  for (int i = 0; i < n; ++i) h.origTimes[i] = std::min(mSegTimes[i] / mSampleRate, mEndTime);
  if (!mNoCenterShift && mCheckSegEnd && n > 0) {
    const double lastTime = mSegTimes[n - 1];
    const double d = lastTime - mSegTimes[0];
    if ((d >= 0.0 && lastTime >= static_cast<double>(mEndSample)) ||
        (d < 0.0 && lastTime <= static_cast<double>(mStartSample))) {
      h.lastBeforeEof = true;
      mSegEndReached = true;
    }
  }
  if (mbpfHoldsData(mF0_bpf)) {
    const int row = mbpfRow(mF0_bpf, mChannel);
    h.extInfo.mF0 = mF0_bpf->getValue(row, h.inSegEndTime);
    if (mVuDemWithF0) {
      // The f0 across the window, when it is voiced all through it.
      const double a = static_cast<double>(start) / mSampleRate;
      const double b = static_cast<double>(start + mWindowSize) / mSampleRate;
      double lo = std::min({mF0_bpf->getValue(row, a), mF0_bpf->getValue(row, b),
                            std::numeric_limits<double>::max()});
      const std::size_t r = static_cast<std::size_t>(row);
      if (r < mF0_bpf->mTimes.size()) {
        const std::vector<double>& x = mF0_bpf->mTimes[r];
        const std::vector<double>& y = mF0_bpf->mValues[r];
        for (std::size_t i = 0; i < x.size() && x[i] <= b; ++i) {
          if (x[i] > a) lo = std::min(lo, y[i]);
        }
      }
      kelvo::KelvoVectorDC<double>& curve = h.extInfo.mvF0_Sub;
      if (lo > 0.0) {
        const int u = static_cast<int>(std::nearbyint(mSubSegments * analysisOversampling() + 1));
        if (curve.size() != u) curve.resize(u);
        for (int i = 0; i < u; ++i) {
          curve[i] = mF0_bpf->getValue(row, a + i * (b - a) / std::max(u - 1, 1));
        }
      } else {
        curve.resize(0);
      }
    }
  }
  if (mbpfHoldsData(mVuf_bpf)) {
    h.extInfo.mVUFreq = mVuf_bpf->getValue(mbpfRow(mVuf_bpf, mChannel), h.inSegEndTime);
  }
  h.extInfo.windowSize = mWindowSize;
  h.frameSize = mWindowSize;
  if (mWindowSize >= 1) {
    mMaxWinSize = mWindowSize;
  } else if (zeroFrame) {
    mMaxWinSize = kNoLimit;
  }
  if (!mNoCenterShift) {
    if (mLastHop < 0.0) fatalMessage("icanal:reading sound backward without -Ipos not supported");
    h.frameSize = static_cast<int>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(h.frameSize, mEndSample - start)));
  }
  if (mFirstFrame) {
    h.frameStep = h.inframeStep = mWindowSize * 0.125;
    h.vSegEndTime = h.origTimes.size() >= 2 ? h.origTimes[1] : h.inSegEndTime;
  } else {
    h.frameStep = std::fabs(mExactHop);
    h.inframeStep = mLastHop;
    virtualTime(h);
  }
  if (mPublishedHeader != nullptr) {
    if (h.eof) {
      mPublishedHeader->origTimes.resize(0);
    } else {
      *mPublishedHeader = h;
    }
  }
  if (positionDriven()) {
    if (mFirstFrame) {
      if (sourceDirection() == -1) h.inframeStep = -h.inframeStep;
      h.back = false;
    } else {
      h.back = sourceDirection() == -1;
    }
  } else {
    h.back = h.inframeStep < 0.0 && h.inframeStep > -(h.extInfo.windowSize / 3);
  }
  // After the published copy, which keeps the previous frame's values.
  if (mHandle != nullptr) copyRtParamValues(*mHandle, h);
}

void Module_Canal_sndio::tellChannelsAlike() {
  if (mHandle == nullptr || mReader == nullptr || mTrack != 0 || mReader->mInfo.channels != 2)
    return;
  P_handle& h = *mHandle;
  readsnd::FileObj::ChannelLikeness& l = mReader->mLikeness;
  if (l.told || mChannel != 1 || h.numChannels != 2 || h.reader.icps > 0.0) return;
  l.told = true;
  // Each channel's phases are made on their own where the frames are stretched or transposed; a
  // resynthesis that keeps them leaves the channels as they were.
  const auto moves = [&](BPTypeE type, double still) {
    return readBPminval(h.bpfSet, type) != still || readBPmaxval(h.bpfSet, type) != still;
  };
  if (!moves(eDilate, 1.0) && !moves(eTranspose, 0.0) && !moves(eTransposeNc, 0.0) &&
      !moves(eTransposeKe, 0.0)) {
    return;
  }
  // Channels the same throughout are processed alike and stay so.
  if (!l.apart || !(l.left > 0.0 && l.right > 0.0)) return;
  const double correlation = l.product / std::sqrt(l.left * l.right);
  if (correlation > 0.5) {
    printMessage(getMessage("icanal:channelsalike"), mReader->mName.c_str(), correlation);
  }
}

int Module_Canal_sndio::endPath(bool zeroFrame) {
  tellChannelsAlike();
  mInputEnded = true;
  FrameHeaderExt& h = mOutput->fhead;
  h.frameSize = 0;
  mOutput->mZeroFrame = zeroFrame;
  h.eof = true;
  h.inSegEndTime = mReadPos / mSampleRate;
  const int n = h.origTimes.size();
  if (n > 0) {
    const double lastTime = h.origTimes[n - 1];
    for (int i = 0; i < n; ++i) h.origTimes[i] = lastTime;
    h.origTimes.resize(2);
  } else {
    h.origTimes.resize(2);
    h.origTimes[0] = h.origTimes[1] = mReadPos / mSampleRate;
  }
  if (mAfterReset) {
    if (endRunningInput(mHandle) > 0) {
      mAfterReset = false;
    } else if (mClock != nullptr) {
      mClock->mLastReported = -kNoTime;
      horlogeUpdate(mHandle->progressContext(), mClock);
    }
  }
  if (mPublishedHeader != nullptr) mPublishedHeader->origTimes.resize(0);
  if (mHandle != nullptr) copyRtParamValues(*mHandle, h);
  return -1;
}

int Module_Canal_sndio::run(bool newInput) {
  mFollowedFrameHeld = !newInput;
  if (mFirstFrame) mOutput->fhead.sampleRate = mSampleRate;
  bool zf = false;
  double hop = 0.0;
  if (get_depl(&hop) == kNoNextPosition) return endPath(zf);
  DataFrame& out = *mOutput;
  if (mPassThrough) {
    if (static_cast<double>(mEndSample) <= mReadPos) return endPath(true);
    mExactHop *= mSegMeanStretch;
    const double passHop =
        static_cast<double>(std::llrint(mExactPos + mExactHop) - std::llrint(mExactPos));
    advance(passHop, std::fabs(mExactHop));
    out.resize(std::max(mWindowSize, 0), true);
    const std::int64_t start = frameStart();
    int count = 0;
    if (mReadChannel >= readerChannels()) {
      std::fill(out.mBD.data(), out.mBD.data() + out.mBD.size(), 0.0f);
      zf = true;
    } else {
      count = mReader->readchannel(out.mBD.data(), start, mWindowSize, mReadChannel);
    }
    learnEnd(start, count);
    fillPassThroughHeader(zf, start);
    mPosition.current = static_cast<std::int64_t>(mReadPos);
    mFirstFrame = false;
    return 0;
  }
  if (!mNoCenterShift && mSegEndReached) {
    out.resize(std::max(mWindowSize, 0), true);
    std::fill(out.mBD.data(), out.mBD.data() + out.mBD.size(), 0.0f);
    return endPath(true);
  }
  advance(hop, std::fabs(mExactHop));
  out.resize(std::max(mWindowSize, 0), true);
  const std::int64_t start = frameStart();
  bool skipRead = false;
  if (mAnaWindows && !mCenterFirst && start + mWindowSize > mEndSample) {
    std::fill(out.mBD.data(), out.mBD.data() + out.mBD.size(), 0.0f);
    zf = true;
    skipRead = true;
  }
  if (!skipRead) {
    int count = 0;
    if (mReadChannel < readerChannels()) {
      count = mReader->readchannel(out.mBD.data(), start, mWindowSize, mReadChannel);
      if (mMixList != nullptr) count = std::max(count, readMixFiles(out.mBD.data(), &zf));
    } else {
      std::fill(out.mBD.data(), out.mBD.data() + out.mBD.size(), 0.0f);
      if (mMixList != nullptr) {
        count = readMixFiles(out.mBD.data(), &zf);
      } else {
        zf = true;
      }
    }
    const bool wasOpen = mEndSample == kNoSample;
    if (mKind != 2) learnEnd(start, count);
    // A window that reaches past the end of the selection (-E) holds the selection's samples
    // alone, as one past the end of the sound does, so that its frame size tells what it holds:
    // the synthesis takes the frames it shortens for cut, and would otherwise raise the level of
    // the sound that goes on past the selection.
    if (!mNoCenterShift && mWindowSize > 0 && given(mEndSample) &&
        start + mWindowSize > mEndSample) {
      const std::int64_t held = std::max<std::int64_t>(0, mEndSample - start);
      std::fill(out.mBD.data() + held, out.mBD.data() + mWindowSize, 0.0f);
    }
    if (wasOpen && mEndSample != kNoSample && mAnaWindows && !mCenterFirst) {
      std::fill(out.mBD.data(), out.mBD.data() + out.mBD.size(), 0.0f);
      zf = true;
    } else if (!zf) {
      zf = std::none_of(out.mBD.data(), out.mBD.data() + out.mBD.size(),
                        [](float v) { return v != 0.0f; });
    }
  }
  fillMainHeader(zf, start);
  if (mClock != nullptr) {
    const double now = mReadPos / mSampleRate;
    const double limit = mClock->mStart + mClock->mSpan;
    horlogeSetTime(mClock, static_cast<float>(mClock->mSpan >= 0.0 ? std::min(now, limit) : now));
    horlogeUpdate(mHandle->progressContext(), mClock);
  }
  mPosition.current = static_cast<std::int64_t>(mReadPos);
  mFirstFrame = false;
  return 0;
}

void Module_Canal_sndio::setupAutoWindow(const SoundInputOptions& o) {
  if (!mbpfHoldsData(mF0_bpf)) {
    throw ParameterError("icanal::", "-Mauto needs the f0 of the sound: give an f0 file with -F0\n",
                         -1);
  }
  mAutoWinSize = true;
  AutoWindowSettings a;
  if (!o.autoWindowText.empty()) parseAutoWindowOptions(o.autoWindowText, a);
  const bool lowestGiven = a.minF0 > 0.0f;
  const bool highestGiven = a.maxF0 > 0.0f;
  // The channel counts from 0, as the streams of an f0 file do; a channel the sound does not have
  // would silently read the f0 of another.
  if (a.masterChannel >= mNumChannels) {
    const std::string range =
        mNumChannels == 1 ? std::string("mc0") : formatString("mc0 to mc%d", mNumChannels - 1);
    throw ParameterError("icanal::",
                         formatString("-Mauto: mc%d names no channel of the sound <%s>: mc counts "
                                      "from 0, and the sound has %d channel%s (%s)\n",
                                      a.masterChannel, mSoundName.c_str(), mNumChannels,
                                      mNumChannels == 1 ? "" : "s", range.c_str()),
                         -1);
  }
  if (a.masterChannel < 0) a.masterChannel = mProcessOneChannel && o.selectedChannel == 0 ? 1 : 0;
  MBPF& f0 = *mF0_bpf;
  const std::size_t mc = static_cast<std::size_t>(a.masterChannel);
  if (f0.mRowIndex.size() < mc + 1) f0.mRowIndex.resize(mc + 1, 0);
  const auto found = std::find(f0.mStreamIds.begin(), f0.mStreamIds.end(), a.masterChannel);
  f0.mRowIndex[mc] =
      found == f0.mStreamIds.end() ? 0 : static_cast<int>(found - f0.mStreamIds.begin());
  deriveAutoWindowLimits(f0, f0.mRowIndex[mc], mStartTime, mEndTime, a);
  // No sound has its f0 above half its sample rate: such a value in the file is no f0 of this
  // sound, and its windows would be too short for the steps of the others.
  if (!highestGiven && a.maxF0 > 0.5 * mSampleRate) {
    throw ParameterError(
        "icanal::",
        formatString(
            "-Mauto: the f0 file <%s> holds an f0 of %g Hz (at %g s), above half the "
            "sample rate of the sound (%g Hz), where no f0 lies; mend the file or give the "
            "highest f0 of the window (fM)\n",
            f0.mPath.c_str(), static_cast<double>(a.maxF0), a.maxF0Time, 0.5 * mSampleRate),
        -1);
  }
  mPeriodFac = a.periodFac;
  mF0AutoMinF0 = a.minF0;
  mF0AutoMaxF0 = a.maxF0;
  mMasterChannel = a.masterChannel;
  checkAutoWindowSizes(lowestGiven, highestGiven);
  // The windows and the f0 range they follow go straight to the error stream, past the message
  // sinks, in the user's words, once for all the channels (they share the master channel's f0);
  // -quiet silences them too.
  if (mChannel == 0 && !isQuiet()) {
    std::fprintf(stderr, "-Mauto: windows of %g periods of the f0, held between %.2f and %.2f Hz\n",
                 static_cast<double>(mPeriodFac), static_cast<double>(mF0AutoMinF0),
                 static_cast<double>(mF0AutoMaxF0));
  }
  if (mChannel == 0) {
    BPF& w = (*mHandle->bpfSet.table)[mWinBpfType];
    w.clear();
    const float longest = mPeriodFac / std::min(mF0AutoMinF0, mF0AutoMaxF0);
    const float shortest = mPeriodFac / std::max(mF0AutoMinF0, mF0AutoMaxF0);
    w.push_back(BreakPoint{mStartTime, longest});
    w.push_back(BreakPoint{std::min(mStartTime + 1.0, mEndTime), shortest});
  }
}

// The windows -Mauto will make, from its periods and f0 limits, lie within the sizes a window
// takes: a period factor or an f0 (of the file or of fm and fM) out of proportion is refused
// naming them, before it reaches the window tables as a size no one asked for.
void Module_Canal_sndio::checkAutoWindowSizes(bool lowestGiven, bool highestGiven) const {
  const std::string file = mF0File != nullptr ? mF0File : "";
  // The window of one f0 limit, refused with `limit` ("highest", "lowest"), its key and `rule`.
  const auto refuse = [&](const char* limit, float f0, bool given, const char* key, double samples,
                          const std::string& rule) {
    const std::string source = given ? std::string(key) : "the f0 file <" + file + ">";
    throw ParameterError(
        "icanal::",
        formatString("-Mauto: %g periods (pf) of the %s f0, %g Hz (from %s), "
                     "last %.3g samples at %g Hz: %s\n",
                     static_cast<double>(mPeriodFac), limit, static_cast<double>(f0),
                     source.c_str(), samples, mSampleRate, rule.c_str()),
        -1);
  };
  const double shortest = mPeriodFac / std::max(mF0AutoMinF0, mF0AutoMaxF0) * mSampleRate;
  const double longest = mPeriodFac / std::min(mF0AutoMinF0, mF0AutoMaxF0) * mSampleRate;
  if (!(shortest >= 3.0)) {
    refuse("highest", mF0AutoMaxF0, highestGiven, "fM", shortest,
           "a window needs 3 or more; give fewer hertz (fM) or more periods");
  }
  if (!(longest <= kMaxWindowSamples)) {
    refuse("lowest", mF0AutoMinF0, lowestGiven, "fm", longest,
           formatString("a window holds at most %d; give more hertz (fm) or fewer periods",
                        kMaxWindowSamples));
  }
}

int Module_Canal_sndio::buildMixList(const SoundInputOptions& o) {
  const bool patterns = !o.filePattern.empty() && o.filePatternValues.size() >= 2;
  if (o.mixFile.empty() && !(!o.filePattern.empty() && !o.filePatternValues.empty())) return 0;
  std::unique_ptr<MixList>& mix = inputMixList(mHandle, mTrack);
  mix = std::make_unique<MixList>();
  if (patterns) {
    int channels = mNumChannels;
    expandFilePattern(*mix, o.soundName, o.filePattern, o.filePatternValues, channels);
    mNumChannels = channels;
  }
  if (o.mixFile.empty()) return 0;
  const int highest = readMixFile(*mix, o.mixFile, mSampleRate, mSfInfo.channels);
  // A source that cannot be opened is refused before any work, naming the line that names it.
  openMixSources(*mix, o.mixFile);
  return highest;
}

void Module_Canal_sndio::attachMixList() {
  std::unique_ptr<MixList>& mix = inputMixList(mHandle, mTrack);
  if (!mix || mix->empty()) return;
  for (MixFileEntry& e : *mix) {
    if (e.channels.size() <= static_cast<std::size_t>(mReadChannel)) {
      fatalMessage("\n*** ERROR: %s\n", getMessage("icanal:mixfile_init_error"));
    }
    for (const MixElement& el : e.channels[static_cast<std::size_t>(mReadChannel)]) {
      if (el.offset < kNoSample) {
        mMixList = mix.get();
        return;
      }
    }
  }
}

void Module_Canal_sndio::setListedDuration() {
  mListedDuration = mEffDuration;
  if (mChannel != 0) {
    if (!mSiblings->empty() && mSiblings->front() != this) {
      mListedDuration = mSiblings->front()->mListedDuration;
    }
    return;
  }
  const std::unique_ptr<MixList>& mix = inputMixList(mHandle, mTrack);
  if (!mix || given(mEndSample) || !given(mEffDuration)) return;
  std::int64_t end = mStartSample + mEffDuration;
  for (const MixFileEntry& e : *mix) {
    if (!e.isOpen()) continue;
    const std::int64_t frames = e.reader->mInfo.frames;
    for (const std::list<MixElement>& sources : e.channels) {
      for (const MixElement& el : sources) {
        if (el.sourceChannel < e.fileChannels() && el.offset < kNoSample) {
          end = std::max(end, el.offset + frames);
        }
      }
    }
  }
  mListedDuration = end - mStartSample;
}

int Module_Canal_sndio::readMixFiles(float* frame, bool* zeroFlag) {
  if (mMixList == nullptr) return 0;
  const int w = mWindowSize;
  const std::int64_t start = frameStart();
  const std::int64_t end = start + w;
  std::int64_t reach = start;
  for (MixFileEntry& e : *mMixList) {
    if (e.channels.size() <= static_cast<std::size_t>(mReadChannel)) continue;
    std::list<MixElement>& sources = e.channels[static_cast<std::size_t>(mReadChannel)];
    for (auto it = sources.begin(); it != sources.end();) {
      if (!e.isOpen() && !e.open()) {
        fatalMessage(getMessage("icanal:mixfileopenerror"), e.path.c_str());
      }
      // Sources are mixed sample for sample: one at another rate would play at the wrong speed
      // and pitch.
      if (const double rate = e.reader->mInfo.samplerate; rate != mSampleRate) {
        fatalMessage(getMessage("icanal:mixfilerate"), e.path.c_str(), rate, mSampleRate);
      }
      if (mReadBuf.size() != w) mReadBuf.resize(w);
      const std::int64_t d = end - it->offset;
      const std::int64_t m = std::min<std::int64_t>(w, d);
      if (m <= 0) {
        reach = std::max(reach, end);
        ++it;
        continue;
      }
      int got = 0;
      if (it->sourceChannel < e.fileChannels()) {
        got = e.reader->readchannel(mReadBuf.data(), d - m, static_cast<int>(m), it->sourceChannel);
      } else {
        printMessage("\n*** WARNING: %s\n", formatString(getMessage("icanal:mixsourcechannel"),
                                                         it->sourceChannel + 1, e.path.c_str())
                                                .c_str());
      }
      reach = std::max(reach, end - m + got);
      if (got > 0) {
        float* dest = frame + (w - m);
        for (int i = 0; i < got; ++i) dest[i] += it->gain * mReadBuf[i];
        *zeroFlag = false;
        ++it;
        continue;
      }
      it = sources.erase(it);
      if (sources.empty() && e.isOpen() && e.empty()) e.reader.reset();
    }
  }
  return static_cast<int>(reach - start);
}

void Module_Canal_sndio::printInfo() {
  if (!mSoundPattern.empty()) {
    printParameter(getMessage("icanal:soundpattern"), mSoundPattern.c_str());
  } else {
    printParameter(getMessage("icanal:soundname"), mSoundName.c_str());
  }
  const char* formatKey = nullptr;
  switch (mFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
      formatKey = "ocanal-son:wav";
      break;
    case SF_FORMAT_AIFF:
      formatKey = "ocanal-son:aiff";
      break;
    case SF_FORMAT_AU:
      formatKey = "ocanal-son:next";
      break;
    case SF_FORMAT_RAW:
      formatKey = "ocanal-son:raw";
      break;
    case 0xa0000:  // the major format of sound files with a 1024-byte header
      formatKey = "ocanal-son:carloscor";
      break;
    case SF_FORMAT_SD2:
      formatKey = "ocanal-son:sdii";
      break;
    case SF_FORMAT_FLAC:
      formatKey = "ocanal-son:flac";
      break;
    default:
      break;
  }
  printParameter(getMessage("ocanal-son:soundformat"),
                 formatKey != nullptr ? getMessage(formatKey) : "unknown");
  if (mReader != nullptr && readerChannels() > mChannel && !mSoundPattern.empty()) {
    printParameter(getMessage("icanal:mixfile"), mSoundName.c_str());
  }
  if (mMixList != nullptr) {
    for (const MixFileEntry& e : *mMixList) {
      if (e.channels.size() > static_cast<std::size_t>(mReadChannel) &&
          !e.channels[static_cast<std::size_t>(mReadChannel)].empty()) {
        printParameter(getMessage("icanal:mixfile"), e.path.c_str());
      }
    }
  }
  Module_Canal::printInfo();
}

}  // namespace trv_2_99_115
