#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
      while (done < got && !abortRequested()) {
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

void Ocanal_Son::copy_in_place(float outputPeak) {
  if (sndFiles.size() != 1) {
    throw ParameterError("Ocanal_Son::copy_in_place::",
                         "Inplace processing zith split files currently not supported", -1);
  }
  SNDFILE* sound = sndFiles[0];
  const std::size_t channels = static_cast<std::size_t>(numChannels);
  const std::size_t frameBytes = kFloat * channels;
  std::vector<float> block;
  try {
    block.resize(static_cast<std::size_t>(kBlockFrames) * channels);
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the in-place copy of the sound output");
  }
  // The moved part of the file keeps its values: integer samples travel as integers, float
  // samples as floats, with no conversion in between.
  const bool integer = packing == 1;
  std::vector<int> moved(integer ? static_cast<std::size_t>(kBlockFrames) * channels : 0);

  FilePtr processed(tempFile);
  tempFile = nullptr;
  int error = 0;
  FilePtr save1(openNamelessTempFile(tempNames, &error));
  FilePtr save2(openNamelessTempFile(tempNames, &error));
  if (!save1 || !save2) {
    fatalMessage("\n*** ERROR: %s\n", getMessage("ocanal-son:tempopenerror"));
  }
  const long bytes = std::ftell(processed.get());
  const std::int64_t outFrames =
      bytes > 0 ? static_cast<std::int64_t>(bytes) / static_cast<std::int64_t>(frameBytes) : 0;
  const std::int64_t readAhead = outFrames < 10001 ? 10000 : outFrames;
  const float gain = normalize ? normalisationGain(outputPeak, normLevel) : 1.0f;

  // Reads ahead up to readAhead frames of the file into `save`; returns the frames saved and
  // whether the end of the file was reached.
  const auto readAheadInto = [&](std::FILE* save, bool* endOfFile) {
    std::fseek(save, 0, SEEK_SET);
    std::int64_t remaining = readAhead, saved = 0;
    *endOfFile = false;
    while (remaining > 0 && !*endOfFile) {
      const sf_count_t k = std::min<std::int64_t>(remaining, kBlockFrames);
      void* data = integer ? static_cast<void*>(moved.data()) : static_cast<void*>(block.data());
      const sf_count_t got =
          integer ? sf_readf_int(sound, moved.data(), k) : sf_readf_float(sound, block.data(), k);
      *endOfFile = got != k;
      saved += got;
      remaining -= got;
      errno = 0;
      if (std::fwrite(data, frameBytes, static_cast<std::size_t>(got), save) !=
          static_cast<std::size_t>(got)) {
        throwWriteError(fileName, errno);
      }
    }
    return saved;
  };
  // Writes the frames of `source` to the file; the processed frames are scaled and limited.
  const auto writeFrom = [&](std::FILE* source, bool processedFrames, std::int64_t limit) {
    std::fseek(source, 0, SEEK_SET);
    while (limit > 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(limit, kBlockFrames));
      if (processedFrames) {
        const std::size_t got = std::fread(block.data(), frameBytes, want, source);
        if (got == 0) break;
        const std::size_t values = got * channels;
        for (std::size_t i = 0; i < values; ++i) {
          float g = 1.0f;
          if (normalize) {
            g = (refChannel < 0 || static_cast<int>(i % channels) == refChannel) ? gain : intScale;
          }
          float x = block[i] * g;
          if (integer || normalize) x = std::min(1.0f, std::max(-1.0f, x));
          block[i] = x;
        }
        errno = 0;
        if (sf_writef_float(sound, block.data(), static_cast<sf_count_t>(got)) !=
            static_cast<sf_count_t>(got)) {
          throwWriteError(fileName, errno);
        }
        limit -= static_cast<std::int64_t>(got);
      } else {
        void* data = integer ? static_cast<void*>(moved.data()) : static_cast<void*>(block.data());
        const std::size_t got = std::fread(data, frameBytes, want, source);
        if (got == 0) break;
        errno = 0;
        const sf_count_t written =
            integer ? sf_writef_int(sound, moved.data(), static_cast<sf_count_t>(got))
                    : sf_writef_float(sound, block.data(), static_cast<sf_count_t>(got));
        if (written != static_cast<sf_count_t>(got)) throwWriteError(fileName, errno);
        limit -= static_cast<std::int64_t>(got);
      }
    }
  };

  // Each cycle saves the next readAhead frames (never fewer than the frames it then writes)
  // before it writes over them, so no frame is overwritten before it has been saved.
  // An interrupted run has read its input beyond what it put out (the frames still inside the
  // analysis): the rest of the file then follows from the input time of the last frame put out,
  // so that no part of the sound between the two goes missing.
  std::int64_t before = -1;  // the last frame end at or before the output's end
  for (std::size_t i = 0; i < inputTimes.size(); ++i) {
    if (inputTimes[i].first <= outFrames) before = static_cast<std::int64_t>(i);
  }
  if (abortRequested() && before >= 0) {
    SF_INFO info{};
    sf_command(sound, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    // Between two frame ends the input time runs at the pace of the two.
    const auto& [position, time] = inputTimes[static_cast<std::size_t>(before)];
    double inputTime = time;
    if (static_cast<std::size_t>(before) + 1 < inputTimes.size()) {
      const auto& [nextPosition, nextTime] = inputTimes[static_cast<std::size_t>(before) + 1];
      if (nextPosition > position) {
        inputTime += (nextTime - time) * static_cast<double>(outFrames - position) /
                     static_cast<double>(nextPosition - position);
      }
    }
    const sf_count_t from = std::llround(inputTime * info.samplerate);
    const sf_count_t at = sf_seek(sound, 0, SEEK_CUR | SFM_READ);
    if (from >= 0 && at > from) sf_seek(sound, from, SEEK_SET | SFM_READ);
  }
  bool endOfFile = false;
  std::FILE* save = save1.get();
  std::FILE* other = save2.get();
  std::int64_t saved = readAheadInto(save, &endOfFile);
  writeFrom(processed.get(), true, outFrames);
  while (!endOfFile) {
    std::swap(save, other);  // `other` now holds the frames saved in the previous cycle
    const std::int64_t toWrite = saved;
    saved = readAheadInto(save, &endOfFile);
    writeFrom(other, false, toWrite);
  }
  writeFrom(save, false, saved);

  // A shorter output leaves the old end of the file behind: cut it off.
  const sf_count_t end = sf_seek(sound, 0, SEEK_CUR | SFM_WRITE);
  SF_INFO current{};
  sf_command(sound, SFC_GET_CURRENT_SF_INFO, &current, sizeof current);
  if (end >= 0 && end < current.frames) {
    sf_count_t frames = end;
    sf_command(sound, SFC_FILE_TRUNCATE, &frames, sizeof frames);
  }
}

void Ocanal_Son::forcedProgressReport(std::int64_t position) {
  TRVQueue<TimeRelation>& q = mHandle->soundOutput.timeRelations;
  while (!q.empty() && q.front().position < position) q.pop_front();
  if (!q.empty()) horlogeSetTime(clock, static_cast<float>(q.front().time));
  clock->mLastReported = kUnsetTime;
  horlogeUpdate(mHandle->progressContext(), clock);
}

void Ocanal_Son::closeSoundFiles() noexcept {
  while (!sndFiles.empty()) {
    sf_close(sndFiles.back());
    sndFiles.pop_back();
  }
}

// Puts every complete file in place of its name. A file that cannot take its name ends the run
// with the system's reason; the name keeps what it held.
void Ocanal_Son::commitOutputFiles() {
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
  for (const auto& fork : resourceForks) {
    if (access(fork.first.c_str(), F_OK) == 0 &&
        rename(fork.first.c_str(), fork.second.c_str()) != 0) {
      mErrorText = formatString(getMessage("ocanal-son:writeerror"), fork.second.c_str()) +
                   formatString(getMessage("lib-sf:systemreason"), std::strerror(errno));
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
  }
  resourceForks.clear();
}

void Ocanal_Son::finish() {
  if (finished) return;
  finished = true;
  const bool last = isLastChannel();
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
    if (clock != nullptr) forcedProgressReport(mHandle->outBuffer.readPos());
    // sf_close writes the final header; a failure there is a failed write.
    std::string failed;
    while (!sndFiles.empty()) {
      if (sf_close(sndFiles.back()) != 0 && failed.empty()) failed = fileName;
      sndFiles.pop_back();
    }
    if (!failed.empty()) throwWriteError(failed, errno);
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
