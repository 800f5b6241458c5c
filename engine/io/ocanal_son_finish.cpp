#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/core/abort_count.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/io/ocanal_son.h"
#include "engine/util/horloge.h"
#include "platform/audio_playback.h"

namespace trv_2_99_115 {

namespace {

constexpr std::size_t kFloat = sizeof(float);
constexpr double kPi = 3.141592653589793;
// How long the end of an in-place segment takes to fade into the rest of the input, and how far
// the input's sound may be moved at the fade's start to meet the processed sound in phase.
constexpr double kInPlaceJoinSeconds = 0.01;
constexpr double kInPlaceJoinReachSeconds = 0.0025;

// The fade of an in-place segment's last frames into the input's sound before the rest. Two
// sounds of one pitch at opposite phases would cancel in the middle of a plain fade (a stretch
// ends at any phase): the input's sound is taken moved by the lag, within the reach, at which
// it is most like the processed frames, and the lag shrinks to none along the fade, so that it
// meets the rest's first frame exactly. The input's sound is read between its samples there,
// linearly; a lag of the reach over the fade reads it a quarter faster or slower for 10 ms.
// Channels kept as they are (-Ck) hold the input's own frames, which meet the rest as they are:
// they are left out of the fade and of the choice of its lag.
class InPlaceJoin {
 public:
  InPlaceJoin() = default;
  // `source` holds the input; `processed` the raw processed frames (floats, `channels` a frame,
  // `processedFrames` of them); the rest of the input starts at frame `restFrom` of
  // `inputFrames`; `processedChannel` is the one channel processed, -1 when all are. A read that
  // fails leaves no fade.
  InPlaceJoin(SNDFILE* source, std::FILE* processed, std::int64_t processedFrames,
              sf_count_t restFrom, sf_count_t inputFrames, int rate, int channels,
              int processedChannel)
      : channels_(channels), processedChannel_(processedChannel) {
    const sf_count_t reach = std::llround(kInPlaceJoinReachSeconds * rate);
    sf_count_t length = std::min<sf_count_t>(std::llround(kInPlaceJoinSeconds * rate),
                                             static_cast<sf_count_t>(processedFrames));
    length = std::min(length, restFrom - std::min(restFrom, reach));
    if (length <= 1) return;
    const sf_count_t before = std::min(reach, restFrom - length);
    const sf_count_t after = std::min(reach, inputFrames - restFrom);
    first_ = restFrom - length - before;
    const sf_count_t span = length + before + after;
    const std::size_t c = static_cast<std::size_t>(channels);
    input_.resize(static_cast<std::size_t>(span) * c);
    std::vector<float> ending(static_cast<std::size_t>(length) * c);
    const long at = static_cast<long>((processedFrames - length) * static_cast<long>(c * kFloat));
    const bool read = sf_seek(source, first_, SEEK_SET) == first_ &&
                      sf_readf_float(source, input_.data(), span) == span &&
                      std::fseek(processed, at, SEEK_SET) == 0 &&
                      std::fread(ending.data(), c * kFloat, static_cast<std::size_t>(length),
                                 processed) == static_cast<std::size_t>(length);
    if (!read) return;
    // The lag whose input sound is most like the processed frames, by their correlation over
    // the fade, weighted as the fade weighs the processed frames.
    double best = -1.0;
    for (sf_count_t lag = -before; lag <= after; ++lag) {
      double product = 0.0;
      double energy = 1e-30;
      for (sf_count_t k = 0; k < length; ++k) {
        const double w = weight(k, length);
        const std::size_t from = static_cast<std::size_t>(restFrom - length + k + lag - first_) * c;
        for (std::size_t ch = 0; ch < c; ++ch) {
          if (!fades(static_cast<int>(ch))) continue;
          const double v = input_[from + ch];
          product += w * v * ending[static_cast<std::size_t>(k) * c + ch];
          energy += w * v * v;
        }
      }
      const double likeness = product / std::sqrt(energy);
      if (likeness > best) {
        best = likeness;
        lag_ = static_cast<double>(lag);
      }
    }
    start_ = static_cast<double>(restFrom - length - first_);
    frames = static_cast<std::int64_t>(length);
  }

  // Frame `k` of the fade, channel `channel`: the processed value `x` faded into the input's.
  float mix(std::int64_t k, int channel, float x) const {
    if (!fades(channel)) return x;
    const double w = weight(k, frames);
    // Where the input is read: `lag` away at the start, the rest's first frame at the end.
    const double position = start_ + static_cast<double>(k) +
                            lag_ * static_cast<double>(frames - k) / static_cast<double>(frames);
    const double floor = std::floor(position);
    const std::size_t i = static_cast<std::size_t>(floor) * static_cast<std::size_t>(channels_) +
                          static_cast<std::size_t>(channel);
    const double fraction = position - floor;
    const double next = fraction > 0.0 ? input_[i + static_cast<std::size_t>(channels_)] : 0.0;
    const double kept = input_[i] + fraction * (next - input_[i]);
    return static_cast<float>(w * x + (1.0 - w) * kept);
  }

  std::int64_t frames = 0;  // the fade's length; 0: none

 private:
  // The processed frame's share at frame `k` of a fade of `length`: a raised cosine from 1 to 0.
  static double weight(std::int64_t k, std::int64_t length) {
    return 0.5 *
           (1.0 + std::cos(kPi * (static_cast<double>(k) + 0.5) / static_cast<double>(length)));
  }

  bool fades(int channel) const { return processedChannel_ < 0 || channel == processedChannel_; }

  int channels_ = 1;
  int processedChannel_ = -1;
  sf_count_t first_ = 0;      // the input frame input_ begins with
  std::vector<float> input_;  // the input's frames around the fade, as floats
  double start_ = 0.0;        // the fade's first frame less the lag, in input_'s frames
  double lag_ = 0.0;
};

float normalisationGain(float peak, float level) {
  if (!(peak > 0.0f)) return 1.0f;
  return static_cast<float>((1.0 / peak) * std::pow(10.0, -level * 0.05));
}

// Closes a C stream on every way out.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void Ocanal_Son::writeNormalised(float outputPeak) {
  const std::size_t channels = static_cast<std::size_t>(numChannels);
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * channels);
  splitBuffer.reserve(static_cast<std::size_t>(kBlockFrames) * channels);
  std::fseek(tempFile, 0, SEEK_SET);
  const float gain = normalisationGain(outputPeak, normLevel);
  // Integer samples are limited to full scale: libsndfile would wrap them.
  const bool clip = packing == 1;
  while (true) {
    const std::size_t got = std::fread(block.data(), kFloat * channels, kBlockFrames, tempFile);
    if (got == 0) break;
    const std::size_t values = got * channels;
    for (std::size_t i = 0; i < values; ++i) {
      const bool scaled = refChannel < 0 || static_cast<int>(i % channels) == refChannel;
      float x = scaled ? block[i] * gain : block[i];
      if (clip) x = std::min(1.0f, std::max(-1.0f, x));
      block[i] = x;
    }
    if (playing) {
      std::size_t done = static_cast<std::size_t>(ring.put(block.data(), static_cast<int>(got)));
      startPlaybackIfReady();
      while (done < got && !mHandle->interrupted()) {
        done += static_cast<std::size_t>(
            ring.put(block.data() + done * channels, static_cast<int>(got - done)));
        startPlaybackIfReady();
        if (done < got) {
          if (started && audio().isStreamActive(stream) != 1) break;  // the stream died
          audio().sleepMilliseconds(10);
        }
      }
    } else {
      errno = 0;
      if (writeFrames(block.data(), static_cast<sf_count_t>(got)) != static_cast<sf_count_t>(got)) {
        throwWriteError(fileName, errno);
      }
    }
  }
  std::fclose(tempFile);
  tempFile = nullptr;
  if (playing) {
    ring.ended.store(true);
    startPlaybackIfReady();
  }
}

namespace {

// Copies the metadata the input file holds (texts, broadcast, cart and instrument records, cue
// points) into the in-place result, so that replacing the file keeps them; a record the result's
// type cannot hold is left out.
void copyFileMetadata(SNDFILE* from, SNDFILE* to) {
  for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
    const char* text = sf_get_string(from, kind);
    if (text != nullptr) sf_set_string(to, kind, text);
  }
  // A record with a text of variable length goes to the library with the size its text takes,
  // at least that of its fixed form: the library refuses a larger one.
  const auto held = [](std::size_t whole, std::size_t fixed, std::size_t textStart,
                       std::size_t textSize) {
    return static_cast<int>(std::min(whole, std::max(fixed, textStart + textSize)));
  };
  SF_BROADCAST_INFO_VAR(16384) broadcast{};
  if (sf_command(from, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) {
    sf_command(to, SFC_SET_BROADCAST_INFO, &broadcast,
               held(sizeof broadcast, sizeof(SF_BROADCAST_INFO),
                    offsetof(SF_BROADCAST_INFO, coding_history), broadcast.coding_history_size));
  }
  SF_CART_INFO_VAR(16384) cart{};
  if (sf_command(from, SFC_GET_CART_INFO, &cart, sizeof cart) == SF_TRUE) {
    sf_command(to, SFC_SET_CART_INFO, &cart,
               held(sizeof cart, sizeof(SF_CART_INFO), offsetof(SF_CART_INFO, tag_text),
                    cart.tag_text_size));
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(from, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    sf_command(to, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
  }
  SF_CUES cues{};
  if (sf_command(from, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE) {
    sf_command(to, SFC_SET_CUE, &cues, sizeof cues);
  }
}

}  // namespace

SNDFILE* Ocanal_Son::openInPlaceResult(const SF_INFO& input) {
  SF_INFO info{};
  // The processed frames are at the output's rate (-H), and so is the whole result: a run that
  // would keep frames of the input at its own rate beside them is refused before it begins.
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = input.channels;
  info.format = input.format;
  SNDFILE* result = nullptr;
  try {
    result = openOutputSound(fileName, info);
  } catch (const std::runtime_error& e) {
    mErrorText = formatString(getMessage("ocanal-son:writeerror"), fileName.c_str()) +
                 formatString(getMessage("lib-sf:systemreason"), e.what());
    throw RunTimeError(mErrorText, eRunTime, -1);
  }
  if (result == nullptr) {
    const char* reason = sf_strerror(nullptr);
    mErrorText = formatString(getMessage("ocanal-son:writeerror"), fileName.c_str()) +
                 formatString(getMessage("lib-sf:cannotwrite"), reason != nullptr ? reason : "");
    throw RunTimeError(mErrorText, eRunTime, -1);
  }
  sndFiles.push_back(result);
  limitToFullScale(result, packing, sampleBytes);
  return result;
}

void Ocanal_Son::copy_in_place(float outputPeak) {
  SNDFILE* source = inPlaceSource;
  if (source == nullptr) {
    throw InternalError("Ocanal_Son::copy_in_place::", "no input file to replace\n", -1);
  }
  const std::size_t channels = static_cast<std::size_t>(numChannels);
  const std::size_t frameBytes = kFloat * channels;
  std::vector<float> block;
  // The frames kept from the input keep their values: integer samples travel as integers,
  // floating-point ones as doubles, with no conversion in between.
  const bool integer = packing == 1;
  std::vector<int> integers;
  std::vector<double> doubles;
  try {
    block.resize(static_cast<std::size_t>(kBlockFrames) * channels);
    if (integer) {
      integers.resize(block.size());
    } else {
      doubles.resize(block.size());
    }
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the in-place copy of the sound output");
  }

  FilePtr processed(tempFile);
  tempFile = nullptr;
  const long bytes = std::ftell(processed.get());
  const std::int64_t outFrames =
      bytes > 0 ? static_cast<std::int64_t>(bytes) / static_cast<std::int64_t>(frameBytes) : 0;
  const float gain = normalize ? normalisationGain(outputPeak, normLevel) : 1.0f;
  SF_INFO input{};
  sf_command(source, SFC_GET_CURRENT_SF_INFO, &input, sizeof input);

  // The rest of the file follows the processed frames from where the input stopped reading. A
  // run that a signal stopped has read its input beyond what it put out (the frames still
  // inside the analysis): the rest then starts at the input time of the last frame put out, so
  // that no part of the sound between the two goes missing. The signal also ends the output's
  // channels, so a stopped run is never taken for a complete one (one stopped before its first
  // frame replaced the file by its input less the frames the analysis had read, up to 43 ms).
  sf_count_t restFrom = sf_seek(source, 0, SEEK_CUR);
  const std::vector<int>& endedChannels = mHandle->outBuffer.channelEnded();
  const bool ended =
      std::all_of(endedChannels.begin(), endedChannels.end(), [](int e) { return e != 0; });
  const SoundOutputState& shared = mHandle->soundOutput;
  bool complete = shared.graphEnded || (ended && !mHandle->interrupted());
  if (!complete) {
    // The output begins where the processed segment does; between two frame ends the input
    // time runs at the pace of the two.
    const std::int64_t start = shared.inPlaceStart;
    std::pair<std::int64_t, double> last{0, static_cast<double>(start) / input.samplerate};
    std::pair<std::int64_t, double> next = last;
    for (const auto& point : shared.inPlaceTimes) {
      next = point;
      if (point.first > outFrames) break;
      last = point;
    }
    double inputTime = last.second;
    if (next.first > outFrames && next.first > last.first) {
      inputTime += (next.second - last.second) * static_cast<double>(outFrames - last.first) /
                   static_cast<double>(next.first - last.first);
    }
    sf_count_t from = std::max<sf_count_t>(start, std::llround(inputTime * input.samplerate));
    // A line that keeps the duration takes output frame j from input frame start + j. The
    // times the frames carry are rounded to about a sample (the transposition's resampling
    // moves them by one), so a time that lands within two frames of that rule is the rule:
    // the rest then follows the processed part without a frame doubled or lost.
    const sf_count_t kept = start + outFrames;
    const bool keepsTime = from >= kept - 2 && from <= kept + 2;
    if (keepsTime) from = kept;
    // A signal that came once the output had ended finds every frame read put out.
    if (ended && from >= restFrom) complete = true;
    // The channels -Ck keeps as they are take output frame j from input frame start + j
    // whatever the processed channel does: where that one's time runs otherwise (a stretch),
    // no place of the input follows all channels' frames, and the file is left as it was.
    if (!complete && !keepsTime && refChannel >= 0 && numChannels > 1) {
      mErrorText = formatString(getMessage("ocanal-son:inplacestoppedkept"), fileName.c_str(),
                                refChannel + 1);
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
    if (restFrom > from) restFrom = from;
  }

  // A run stopped at a new rate cannot put the rest of the input, at the old rate, behind its
  // frames: the file is left as it was.
  if (!complete && static_cast<int>(sampleRate) != input.samplerate) {
    mErrorText = formatString(getMessage("ocanal-son:inplacestoppedrate"), fileName.c_str(),
                              static_cast<int>(sampleRate), input.samplerate);
    throw RunTimeError(mErrorText, eRunTime, -1);
  }
  SNDFILE* result = openInPlaceResult(input);
  copyFileMetadata(source, result);
  // Copies the input's frames [from, to) (to < 0: to its end) unchanged. A read that fails
  // (not the end of the file) fails the run: the result would lack part of the sound.
  const auto keep = [&](sf_count_t from, sf_count_t to) {
    const auto failedRead = [&] {
      const char* reason = sf_strerror(source);
      fatalMessage(getMessage("lib-sf:readerror"), fileName.c_str(), static_cast<long long>(from),
                   static_cast<double>(from) / input.samplerate, reason != nullptr ? reason : "");
    };
    if (sf_seek(source, from, SEEK_SET) != from) failedRead();
    while (to < 0 || from < to) {
      const sf_count_t want = to < 0 ? kBlockFrames : std::min<sf_count_t>(to - from, kBlockFrames);
      const sf_count_t got = integer ? sf_readf_int(source, integers.data(), want)
                                     : sf_readf_double(source, doubles.data(), want);
      if (got < want && sf_error(source) != SF_ERR_NO_ERROR) failedRead();
      if (got <= 0) return;
      errno = 0;
      const sf_count_t written = integer ? sf_writef_int(result, integers.data(), got)
                                         : sf_writef_double(result, doubles.data(), got);
      if (written != got) throwWriteError(fileName, errno);
      framesWritten = true;
      from += got;
    }
  };
  keep(0, mHandle->soundOutput.inPlaceStart);
  // The processed part ends where the rest of the input goes on, at another phase (a
  // transposition, a stretch): its last frames fade into the input's sound, which reaches the
  // rest's first frame at the fade's end, so that the rest follows without a jump, as the
  // processed part's first frames follow the frames before the segment. Nothing follows a part
  // that reaches the end of the input.
  const InPlaceJoin join =
      restFrom < input.frames ? InPlaceJoin(source, processed.get(), outFrames, restFrom,
                                            input.frames, input.samplerate, numChannels, refChannel)
                              : InPlaceJoin();
  const std::int64_t joinFrom = outFrames - join.frames;
  // The processed frames, scaled and limited.
  std::fseek(processed.get(), 0, SEEK_SET);
  std::int64_t at = 0;  // the processed frame the block begins with
  for (std::int64_t left = outFrames; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kBlockFrames));
    const std::size_t got = std::fread(block.data(), frameBytes, want, processed.get());
    if (got == 0) break;
    const std::size_t values = got * channels;
    for (std::size_t i = 0; i < values; ++i) {
      float g = 1.0f;
      if (normalize) {
        g = (refChannel < 0 || static_cast<int>(i % channels) == refChannel) ? gain : intScale;
      }
      float x = block[i] * g;
      if (integer || normalize) x = std::min(1.0f, std::max(-1.0f, x));
      const std::int64_t frame = at + static_cast<std::int64_t>(i / channels);
      if (frame >= joinFrom) {
        x = join.mix(frame - joinFrom, static_cast<int>(i % channels), x);
      }
      block[i] = x;
    }
    errno = 0;
    if (sf_writef_float(result, block.data(), static_cast<sf_count_t>(got)) !=
        static_cast<sf_count_t>(got)) {
      throwWriteError(fileName, errno);
    }
    framesWritten = true;
    left -= static_cast<std::int64_t>(got);
    at += static_cast<std::int64_t>(got);
  }
  keep(restFrom, -1);
}

void Ocanal_Son::forcedProgressReport(std::int64_t position) {
  TRVQueue<TimeRelation>& q = mHandle->soundOutput.timeRelations;
  while (!q.empty() && q.front().position < position) q.pop_front();
  if (!q.empty()) horlogeSetTime(clock, static_cast<float>(q.front().time));
  clock->mLastReported = kUnsetTime;
  horlogeUpdate(mHandle->progressContext(), clock);
}

void Ocanal_Son::writeHeadersOfEmptyFiles() {
  if (framesWritten) return;
  // A FLAC file gets its header with its first frames: one that a run ended before any closes
  // with no byte, which no reader takes for a sound. Its header is written now instead.
  for (SNDFILE* f : sndFiles) {
    SF_INFO current{};
    sf_command(f, SFC_GET_CURRENT_SF_INFO, &current, sizeof current);
    if ((current.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
      sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
  }
}

void Ocanal_Son::closeSoundFiles() noexcept {
  while (!sndFiles.empty()) {
    sf_close(sndFiles.back());
    sndFiles.pop_back();
  }
}

// Puts every complete file in place of its name. A file that cannot take its name ends the run
// with the system's reason; the name keeps what it held. The files and the resource forks that
// belong to them take their names together: an end at once waits until they have.
void Ocanal_Son::commitOutputFiles() {
  const platform::HeldCommit together;
  for (const std::unique_ptr<platform::OutputFile>& file : outputFiles) {
    try {
      file->commit();
    } catch (const std::runtime_error& e) {
      mErrorText = formatString(getMessage("ocanal-son:writeerror"), fileName.c_str()) +
                   formatString(getMessage("lib-sf:systemreason"), e.what());
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
  }
  outputFiles.clear();
  if (inPlace) mHandle->soundOutput.inPlaceReplaced = true;
  for (const auto& fork : resourceForks) {
    if (access(fork.first.c_str(), F_OK) == 0 &&
        rename(fork.first.c_str(), fork.second.c_str()) != 0) {
      mErrorText = formatString(getMessage("ocanal-son:writeerror"), fork.second.c_str()) +
                   formatString(getMessage("lib-sf:systemreason"), std::strerror(errno));
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
  }
  resourceForks.clear();
  heldForks.clear();
}

void Ocanal_Son::warnOverflow() const {
  std::vector<int> channels;
  const SoundOutputState& state = mHandle->soundOutput;
  long long samples = 0;
  float largest = 0.0f;
  for (std::size_t c = 0; c < state.overflowCount.size(); ++c) {
    if (state.overflowCount[c] == 0) continue;
    channels.push_back(static_cast<int>(c) + 1);
    samples += state.overflowCount[c];
    if (c < state.overflowPeak.size()) largest = std::max(largest, state.overflowPeak[c]);
  }
  if (channels.empty()) return;
  std::string named = channels.size() == 1 ? "channel " : "channels ";
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i > 0) named += i + 1 == channels.size() ? " and " : ", ";
    named += std::to_string(channels[i]);
  }
  const std::string text =
      formatString(getMessage(packing == 1 ? "ocanal-son:overflow" : "ocanal-son:overflowfloat"),
                   samples, named.c_str(), static_cast<double>(largest));
  printMessage("\n*** WARNING: %s\n", text.c_str());
}

void Ocanal_Son::finish() {
  if (finished) return;
  finished = true;
  const bool last = isLastChannel();
  // Once for the run, naming every channel that exceeded full scale.
  if (last) warnOverflow();
  if ((normalize || inPlace) && last) {
    if (inPlace) {
      copy_in_place(mHandle->soundOutput.outputPeak);
    } else {
      writeNormalised(mHandle->soundOutput.outputPeak);
    }
    while (!tempNames.empty()) {
      unlink(tempNames.back().c_str());
      tempNames.pop_back();
    }
  }
  if (timeRelationFile != nullptr) {
    // A time relation file that could not be written whole keeps the name as it was, and the
    // run fails with the reason: the file the user asked for is not there.
    errno = 0;
    const bool closed = std::fclose(timeRelationFile) == 0;
    const int closeError = errno != 0 ? errno : EIO;
    timeRelationFile = nullptr;
    std::string reason;
    if (timeRelationError != 0) {
      reason = std::strerror(timeRelationError);
    } else if (!closed) {
      reason = std::strerror(closeError);
    } else if (timeRelationOutput) {
      try {
        timeRelationOutput->commit();
      } catch (const std::runtime_error& e) {
        reason = e.what();
      }
    }
    timeRelationOutput.reset();
    if (!reason.empty()) {
      mErrorText =
          formatString(getMessage("ocanal-son:tirelwrite"), mHandle->reader.tirel.c_str()) +
          formatString(getMessage("lib-sf:systemreason"), reason.c_str());
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
  }
  if (!last) return;
  if (!playing) {
    // A signal that came before any sample was written leaves no file in place of the name: it
    // keeps what it held (an empty FLAC file, for one, is a file several readers refuse).
    if (!framesWritten && mHandle->interrupted()) {
      releaseOwned();
      mHandle->soundOutput.droppedBySignal = true;
      return;
    }
    if (clock != nullptr) forcedProgressReport(mHandle->outBuffer.readPos());
    writeHeadersOfEmptyFiles();
    // sf_close writes the final header; a failure there is a failed write.
    std::string failed;
    while (!sndFiles.empty()) {
      if (sf_close(sndFiles.back()) != 0 && failed.empty()) failed = fileName;
      sndFiles.pop_back();
    }
    if (!failed.empty()) throwWriteError(failed, errno);
    for (const std::unique_ptr<SoundOutputIo>& io : outputIo) {
      if (io->error != 0) throwWriteError(io->name, io->error);
    }
    commitOutputFiles();
    return;
  }
  drainPlayback();
  if (clock != nullptr) forcedProgressReport(ring.readPos.load());
  printMessage(getMessage("ocanal-son:level"),
               static_cast<double>(static_cast<float>(ring.lowWater.load()) / sampleRate));
  if (stream != nullptr) {
    platform::PlaybackStream* s = stream;
    stream = nullptr;
    const int r = audio().closeStream(s);
    if (r != 0) {
      formatString(getMessage("ocanal-son:errorplay"), audio().errorText(r).c_str())
          .swap(mErrorText);
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
  }
  const int r = audio().terminate();
  if (r != 0) {
    formatString(getMessage("ocanal-son:errorplay"), audio().errorText(r).c_str()).swap(mErrorText);
    throw RunTimeError(mErrorText, eRunTime, -1);
  }
}

}  // namespace trv_2_99_115
