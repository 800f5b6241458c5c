#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/abort_count.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/ocanal_son.h"
#include "engine/util/horloge.h"
#include "platform/audio_playback.h"

namespace trv_2_99_115 {

namespace {

bool allEnded(const TRVIOBuffer& b) {
  for (int e : b.channelEnded()) {
    if (e == 0) return false;
  }
  return true;
}

}  // namespace

int Ocanal_Son::run(bool) {
  std::unique_lock<std::mutex> lock;
  if (mHandle->outMutexReady()) lock = std::unique_lock<std::mutex>(*mHandle->outMutex);
  TRVIOBuffer& buffer = mHandle->outBuffer;
  SoundOutputState& shared = mHandle->soundOutput;
  const FrameHeader& head = mInput->fhead;

  const auto padToLongest = [&] {
    const std::int64_t mine = buffer.writePos(mChannel);
    const std::int64_t most = buffer.maxWritePos();
    if (mine < most) buffer.storeChannelZeros(static_cast<int>(most - mine), mChannel);
  };

  if (head.eof) {
    padToLongest();
    buffer.channelEnded()[static_cast<std::size_t>(mChannel)] = 1;
    // The output is complete once every channel has been padded to the longest and the last
    // channel's module has handed all of it over. A channel that ended early pads itself at its
    // next call: where the channels' outputs run on different threads (-Ck cuts the processed
    // channel into parts the kept ones do not have), the last channel may drain the buffer to
    // the shorter channel's end first. Taken for complete then, it ended, and the frames the
    // padding added waited for a hand-over that no module would make: the channel still
    // padding went on for ever.
    if (allEnded(buffer) && buffer.minWritePos() == buffer.maxWritePos() &&
        buffer.minWritePos() == buffer.readPos()) {
      if (isLastChannel() && playing && !normalize) {
        ring.ended.store(true);
        startPlaybackIfReady();
      }
      return -1;
    }
  }
  const int n = head.frameSize;
  if (n < 1 && buffer.minWritePos() == buffer.readPos()) return 0;

  if (head.eof) {
    padToLongest();
  } else if (n >= 1) {
    // The time channel is the processed one (-Ck), whose time the kept channels do not follow,
    // else the last.
    const int timeChannel = refChannel >= 0 ? refChannel : mHandle->numChannels - 1;
    if (inPlace && mChannel == timeChannel) {
      const auto& times = head.origTimes;
      const double last =
          shared.positionTimes || times.size() == 0 ? head.inSegEndTime : times[times.size() - 1];
      std::deque<std::pair<std::int64_t, double>>& points = shared.inPlaceTimes;
      points.emplace_back(buffer.writePos(mChannel) + n, last);
      if (points.size() > 256) points.pop_front();
    }
    const bool progress = mHandle->reader.outputProgressStep != 0.0f;
    if ((progress && mChannel == timeChannel) || timeRelationFile != nullptr) {
      // A frame without original times takes its segment end time.
      const auto& times = head.origTimes;
      const bool noTimes = shared.positionTimes || times.size() == 0;
      const double first = noTimes ? head.inSegEndTime : times[0];
      const double last = noTimes ? head.inSegEndTime : times[times.size() - 1];
      const std::int64_t pos = buffer.writePos(mChannel);
      if (progress && mChannel == timeChannel) {
        if (shared.timeRelations.empty()) shared.timeRelations.push_back({pos, first});
        shared.timeRelations.push_back({pos + n, last});
      }
      if (timeRelationFile != nullptr && head.sampleRate > 0.0) {
        if (std::fprintf(timeRelationFile, "%e %e\n", last,
                         static_cast<double>(pos + n) / head.sampleRate) < 0 &&
            timeRelationError == 0) {
          timeRelationError = errno != 0 ? errno : EIO;
        }
      }
    }
    const float* samples = mInput->mBD.data();
    if (static_cast<int>(mInput->mBD.size()) < n) {
      throw InternalError("Ocanal_Son::run::", "the frame holds fewer samples than its size\n", -1);
    }
    // A sample that is not a number would be written as one into a float output and as silence
    // into an integer one, either way a wrong sound behind a run that ends well: the run fails.
    const float* bad =
        std::find_if(samples, samples + n, [](float v) { return !std::isfinite(v); });
    if (bad != samples + n) {
      mErrorText = formatString(getMessage("ocanal-son:nonfinite"), mChannel + 1,
                                static_cast<long long>(buffer.writePos(mChannel) + (bad - samples)),
                                nonFiniteCause(*mHandle).c_str());
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
    // The largest magnitude in the frame, which an output that is not normalised keeps.
    float framePeak = 0.0f;
    if (normalize) {
      if (refChannel < 0 || mChannel == refChannel) {
        const float p = buffer.storeChannelDataPeak(samples, n, mChannel, 0.0f);
        peak = std::max(peak, p);
        shared.outputPeak = std::max(shared.outputPeak, p);
      } else {
        buffer.storeChannelData(samples, n, mChannel, 0.0f);
      }
    } else if (packing == 1) {
      framePeak = buffer.storeChannelDataScaled(samples, n, mChannel, 0.0f, intScale);
    } else {
      framePeak = buffer.storeChannelDataPeak(samples, n, mChannel, 0.0f);
    }
    peak = std::max(peak, framePeak);
    // The channels that exceed full scale, with the samples beyond it and their peak, which one
    // warning names at the end of the output; only a frame with a sample beyond it is scanned.
    const auto channel = static_cast<std::size_t>(mChannel);
    if (shared.overflowCount.size() <= channel) {
      shared.overflowCount.resize(channel + 1, 0);
      shared.overflowPeak.resize(channel + 1, 0.0f);
    }
    if (framePeak > 1.0f) {
      for (int i = 0; i < n; ++i) {
        const float v = std::fabs(samples[i]);
        if (v > 1.0f) {
          ++shared.overflowCount[channel];
          shared.overflowPeak[channel] = std::max(shared.overflowPeak[channel], v);
        }
      }
    }
    // The input position the output has reached, as the memory output keeps it: the lag of a
    // host that feeds samples to an engine writing a file (getCurrDelay).
    if (isLastChannel() && head.origTimes.size() > 0) {
      const double reached = head.origTimes[head.origTimes.size() - 1] * mHandle->inputSampleRate;
      if (std::isfinite(reached)) mHandle->outputPosition.store(std::llrint(reached));
    }
  }
  if (isLastChannel()) process_IObuffer(buffer);
  if (clock != nullptr) {
    updateProgressClock(playing ? ring.readPos.load() - ring.halfCapacity : buffer.readPos());
  }
  return 0;
}

void Ocanal_Son::updateProgressClock(std::int64_t target) {
  TRVQueue<TimeRelation>& q = mHandle->soundOutput.timeRelations;
  while (!q.empty() && q.front().position < target) q.pop_front();
  if (!q.empty()) horlogeSetTime(clock, static_cast<float>(q.front().time));
  horlogeUpdate(mHandle->progressContext(), clock);
}

void Ocanal_Son::throwWriteError(const std::string& name, int savedErrno) {
  formatString(getMessage(savedErrno == ENOSPC ? "ocanal-son:diskfull" : "ocanal-son:writeerror"),
               name.c_str())
      .swap(mErrorText);
  // The system's reason, past a full disk, which the text already names.
  if (savedErrno != 0 && savedErrno != ENOSPC)
    mErrorText += formatString(getMessage("lib-sf:systemreason"), std::strerror(savedErrno));
  throw RunTimeError(mErrorText, eRunTime, -1);
}

void Ocanal_Son::throwTempWriteError(int savedErrno) {
  mErrorText = formatString(
      getMessage(savedErrno == ENOSPC ? "ocanal-son:tempdiskfull" : "ocanal-son:tempwriteerror"),
      fileName.c_str(), tempFolder.c_str(), tempFolderOrigin.c_str());
  if (savedErrno != 0 && savedErrno != ENOSPC)
    mErrorText += formatString(getMessage("lib-sf:systemreason"), std::strerror(savedErrno));
  throw RunTimeError(mErrorText, eRunTime, -1);
}

std::int64_t Ocanal_Son::process_IObuffer(TRVIOBuffer& buffer) {
  const std::int64_t available = buffer.minWritePos() - buffer.readPos();
  const bool ended = allEnded(buffer);
  const int blockFrames = buffer.bufferFrames();
  if (available <= 0) return 0;
  if (!ended && available < blockFrames) return 0;
  // Until every channel has ended, one block (half the ring for playback) stays behind.
  const std::int64_t keep = ended ? 0 : (playing ? (ring.capacity >> 1) : blockFrames);
  const std::int64_t stopAt = buffer.readPos() + available - keep;
  const auto nextPiece = [&](int* n) -> const float* {
    const std::int64_t left = stopAt - buffer.readPos();
    if (left <= 0) return nullptr;
    const float* p = buffer.peekFrames(left, n);
    if (*n == 0) {
      std::fprintf(stderr,
                   "no frames available in buffer but in store there should be still %d sample "
                   "frames\n",
                   static_cast<int>(left));
      throw InternalError("the sound output found no samples in its buffer\n", -1);
    }
    return p;
  };
  const std::size_t channels = static_cast<std::size_t>(buffer.numChannels());

  if (normalize || inPlace) {
    errno = 0;
    while (buffer.readPos() < stopAt) {
      int n = 0;
      const float* p = nextPiece(&n);
      if (std::fwrite(p, sizeof(float) * channels, static_cast<std::size_t>(n), tempFile) !=
          static_cast<std::size_t>(n)) {
        throwTempWriteError(errno);
      }
      buffer.consumeFrames(n);
    }
  } else if (playing) {
    while (buffer.readPos() < stopAt) {
      startPlaybackIfReady();
      int n = 0;
      const float* p = nextPiece(&n);
      const int m = ring.put(p, n);
      buffer.consumeFrames(m);
      if (clock != nullptr) updateProgressClock(ring.readPos.load() - ring.halfCapacity);
      if (m == 0) {
        // The ring is full: wait for the callback, unless the run was stopped or the stream
        // died, in which case the frames are dropped instead of waiting for ever.
        const bool dead = mHandle->interrupted() || mHandle->stopRequest.load() ||
                          (started && audio().isStreamActive(stream) != 1);
        if (dead) {
          buffer.consumeFrames(n);
        } else {
          audio().sleepMilliseconds(5);
        }
      }
    }
  } else {
    errno = 0;
    while (buffer.readPos() < stopAt) {
      int n = 0;
      const float* p = nextPiece(&n);
      if (writeFrames(p, n) != n) throwWriteError(fileName, errno);
      buffer.consumeFrames(n);
    }
    if (!notSeekable && headerUpdateInterval > 0.0) {
      const double written = static_cast<double>(buffer.readPos()) - sampleRate * lastHeaderUpdate;
      if (written > sampleRate * headerUpdateInterval) {
        for (SNDFILE* f : sndFiles) sf_command(f, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        lastHeaderUpdate = static_cast<double>(buffer.readPos()) / sampleRate;
      }
    }
  }
  return available;
}

sf_count_t Ocanal_Son::writeFrames(const float* block, sf_count_t frames) {
  if (sndFiles.empty()) return 0;
  framesWritten = framesWritten || frames > 0;
  if (sndFiles.size() == 1) return sf_writef_float(sndFiles[0], block, frames);
  // One mono file per channel; names beyond the channel count get no samples.
  const std::size_t channels = static_cast<std::size_t>(numChannels);
  const std::size_t files = std::min(sndFiles.size(), channels);
  if (splitBuffer.size() < static_cast<std::size_t>(frames)) {
    splitBuffer.resize(static_cast<std::size_t>(frames));
  }
  sf_count_t result = 0;
  for (std::size_t k = 0; k < files; ++k) {
    for (sf_count_t f = 0; f < frames; ++f) {
      splitBuffer[static_cast<std::size_t>(f)] = block[static_cast<std::size_t>(f) * channels + k];
    }
    result = sf_writef_float(sndFiles[k], splitBuffer.data(), frames);
    if (result < frames) return result;
  }
  return result;
}

}  // namespace trv_2_99_115
