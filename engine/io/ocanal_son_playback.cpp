/*
 * Plays sound on an audio device through a ring buffer shared by two sides: put() adds frames and
 * the device's callback takes them, with no lock between them. The destination text is first
 * parsed into a device and a buffer length, then the stream is opened and the ring sized to match.
 * The stream starts only when the ring is full or the sound has ended. Draining needs the stream
 * still open, so it comes before closing. Progress is shared through atomic frame counters that
 * grow without wrapping; their difference is the number of frames waiting.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/abort_count.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/io/ocanal_son.h"
#include "engine/util/horloge.h"
#include "platform/audio_playback.h"

namespace trv_2_99_115 {

void PlaybackRing::setup(long deviceFrames, int ringChannels, int deviceChannels) {
  // Half the ring is the smallest power of two that holds a device buffer, at least 4 frames: 4410
  // frames give k = 13, a half of 8192 and a capacity of 16384.
  int k = 2;
  if (deviceFrames > 4) {
    k = 3;
    while ((1L << k) < deviceFrames) ++k;
  }
  log2Half = k;
  log2Capacity = k + 1;
  halfCapacity = 1 << k;
  capacity = 1 << (k + 1);
  channels = ringChannels;
  streamChannels = deviceChannels;
  samples.assign(static_cast<std::size_t>(capacity) * ringChannels, 0.0f);
  readPos.store(0);
  writePos.store(0);
  // Starts at the highest possible fill, so that the callback can only lower it.
  lowWater.store(capacity);
  ended.store(false);
  firstCallback.store(true);
}

// Takes as many of the n frames as fit and returns that count, 0 when the ring is full; the caller
// keeps the rest. With capacity 16384, 16000 written and 8000 read, 1000 frames fit: 384 go at the
// end of the storage and 616 at its beginning.
int PlaybackRing::put(const float* frames, int n) {
  const std::int64_t w = writePos.load(std::memory_order_relaxed);
  const std::int64_t room = capacity - (w - readPos.load(std::memory_order_acquire));
  const int m = static_cast<int>(std::min<std::int64_t>(n, room));
  if (m <= 0) return 0;
  const std::int64_t start = index(w);
  const int first = static_cast<int>(std::min<std::int64_t>(m, capacity - start));
  const std::size_t c = static_cast<std::size_t>(channels);
  std::memcpy(samples.data() + start * c, frames, first * c * sizeof(float));
  if (m > first) std::memcpy(samples.data(), frames + first * c, (m - first) * c * sizeof(float));
  // Published after the copies: the callback's acquire load then sees complete samples.
  writePos.store(w + m, std::memory_order_release);
  return m;
}

int playbackCallback(float* output, unsigned long frames, unsigned long statusFlags, void* user) {
  auto& ring = *static_cast<PlaybackRing*>(user);
  if ((statusFlags & platform::kPlaybackOutputOverflow) != 0) return platform::kPlaybackContinue;
  const std::size_t out = static_cast<std::size_t>(ring.streamChannels);
  // The first call plays silence and takes nothing from the ring.
  if (ring.firstCallback.exchange(false)) {
    std::fill(output, output + frames * out, 0.0f);
    return platform::kPlaybackContinue;
  }
  // Read before writePos: if the flag is raised after the last put(), seeing it guarantees that
  // the count below includes every frame.
  const bool ended = ring.ended.load(std::memory_order_acquire);
  std::int64_t r = ring.readPos.load(std::memory_order_relaxed);
  const std::int64_t waiting = ring.writePos.load(std::memory_order_acquire) - r;
  const std::int64_t m = std::min<std::int64_t>(static_cast<std::int64_t>(frames), waiting);
  // The low-water mark ignores the final emptying, which is no sign of a late producer.
  if (!ended && waiting < ring.lowWater.load(std::memory_order_relaxed)) {
    ring.lowWater.store(waiting, std::memory_order_relaxed);
  }
  const int in = ring.channels;
  const int copied = std::min<int>(in, static_cast<int>(out));
  for (std::int64_t f = 0; f < m; ++f) {
    const float* src = ring.samples.data() + ring.index(r + f) * in;
    float* dst = output + f * out;
    for (int c = 0; c < copied; ++c) dst[c] = src[c];
    // Extra device channels repeat the ring's last one, so mono sounds on both sides of a stereo
    // device; extra ring channels are dropped.
    for (std::size_t c = copied; c < out; ++c) dst[c] = src[in - 1];
  }
  r += m;
  const std::int64_t left = waiting - m;
  if (!ended && left < ring.lowWater.load(std::memory_order_relaxed)) {
    ring.lowWater.store(left, std::memory_order_relaxed);
  }
  // Released only after the copy, since put() may overwrite these frames from here on.
  ring.readPos.store(r, std::memory_order_release);
  std::fill(output + m * out, output + frames * out, 0.0f);
  // Completion waits for a call that finds nothing left; the call that plays the last frames still
  // continues.
  return (ended && m == 0) ? platform::kPlaybackComplete : platform::kPlaybackContinue;
}

platform::AudioPlaybackBackend& Ocanal_Son::audio() {
  return platform::audioPlaybackBackend();
}

// Destination "@PLAY@[length][:device]": chooses the device and the buffer length.
void Ocanal_Son::setupPlayback() {
  playing = true;
  playBufSize = 0.1;
  if (mChannel == 0) {
    const int r = audio().initialize();
    if (r != 0) {
      formatString(getMessage("ocanal-son:errorplayinit"), audio().errorText(r).c_str())
          .swap(mErrorText);
      throw RunTimeError(mErrorText, eRunTime, -1);
    }
    audioInitialised = true;
  }
  fileName = fileName.substr(fileName.find(kPlayMarker) + 6);
  if (!fileName.empty()) {
    const std::size_t colon = fileName.find(':');
    if (colon != 0) {
      const float length = static_cast<float>(std::atof(fileName.substr(0, colon).c_str()));
      // Text that is no number parses as 0 and so also ends up at the 0.01 s minimum.
      if (length >= 0.01f) {
        playBufSize = length;
      } else {
        printMessage(getMessage("ocanal-son:userplaybufsizeign"), static_cast<double>(length));
        playBufSize = 0.01;
      }
    }
    if (colon != std::string::npos && colon + 1 < fileName.size()) {
      device = std::atoi(fileName.c_str() + colon + 1);
    }
  }
  platform::PlaybackDeviceInfo infoRecord;
  // Falls back from the requested device to the default one, then to device 0, and throws if none
  // can be described.
  if (device < 0 || !audio().deviceInfo(device, infoRecord)) {
    device = audio().defaultOutputDevice();
    if (device < 0 || !audio().deviceInfo(device, infoRecord)) {
      device = 0;
      if (!audio().deviceInfo(device, infoRecord)) {
        formatString("%s", getMessage("ocanal-son:errorplaynodev")).swap(mErrorText);
        throw RunTimeError(mErrorText, eRunTime, -1);
      }
    }
  }
  playBufSize = std::max(playBufSize, infoRecord.defaultLowOutputLatency);
}

// Opens the device stream (last channel); an explicit device, 0 included, is used as given.
void Ocanal_Son::openPlaybackStream() {
  int outDevice = device;
  if (outDevice < 0) outDevice = audio().defaultOutputDevice();
  if (outDevice < 0) outDevice = 0;
  platform::PlaybackDeviceInfo infoRecord;
  if (!audio().deviceInfo(outDevice, infoRecord)) {
    fatalMessage(getMessage("ocanal-son:errorplay"), "the playback device gives no description");
  }
  platform::PlaybackStreamRequest request;
  request.device = outDevice;
  // Asks for at least two channels, within the device's limit: 1 becomes 2, and 6 on a stereo
  // device becomes 2.
  request.channels = std::min(infoRecord.maxOutputChannels, std::max(2, numChannels));
  request.sampleRate = sampleRate;
  request.framesPerBuffer = static_cast<unsigned long>(std::lround(sampleRate * playBufSize));
  request.callback = &playbackCallback;
  request.userData = &ring;
  if (request.channels < 1) {
    fatalMessage(getMessage("ocanal-son:errorplay"), "the device has no output channel");
  }
  double latency = 0.0;
  const int r = audio().openStream(request, &stream, latency);
  if (r != 0) {
    stream = nullptr;
    fatalMessage(getMessage("ocanal-son:errorplay"), audio().errorText(r).c_str());
  }
  try {
    // The ring can be sized after the stream is opened because the callback does not run until the
    // stream is started.
    ring.setup(static_cast<long>(request.framesPerBuffer), numChannels, request.channels);
  } catch (const std::bad_alloc& e) {
    fatalMessage(getMessage("general:bad_alloc"), "the playback");
  }
  ring.outputLatency = latency;
  printMessage("\n%s\n", formatString("Requested latency %f obtained %f \n", playBufSize,
                                      playBufSize + latency)
                             .c_str());
}

void Ocanal_Son::startPlaybackIfReady() {
  if (started || stream == nullptr) return;
  // Nothing is read before the start, so writePos is the fill level here. A sound too short to
  // fill the ring starts through the ended flag.
  if (ring.writePos.load() >= ring.capacity || ring.ended.load()) {
    const int r = audio().startStream(stream);
    if (r != 0) fatalMessage(getMessage("ocanal-son:errorplay"), audio().errorText(r).c_str());
    started = true;
  }
}

// Waits until the callback has played everything, the stream stopped, an interrupt or stop came,
// or the time the ring's content needs (with a margin) has passed.
void Ocanal_Son::drainPlayback() {
  if (stream == nullptr) return;
  const std::int64_t pending = ring.writePos.load() - ring.readPos.load();
  // An upper limit in case the device stalls: 16384 frames pending in a ring of 16384 at 44100 Hz
  // with 0.1 s latency give about 3.21 s, or 161 sleeps.
  const double seconds =
      (static_cast<double>(pending) + 2.0 * ring.capacity) / std::max(1.0f, sampleRate) +
      ring.outputLatency + 2.0;
  const long maxSleeps = static_cast<long>(std::ceil(seconds * 1000.0 / 20.0));
  // Once the ring is drained the device still plays its last buffers: a short wait more.
  const long tailSleeps = static_cast<long>(std::ceil(
      (ring.outputLatency + 2.0 * ring.halfCapacity / std::max(1.0f, sampleRate)) * 1000.0 / 20.0));
  long drainedSleeps = 0;
  for (long i = 0; i < maxSleeps; ++i) {
    if (mHandle->interrupted() || mHandle->stopRequest.load()) break;
    // A stream that was never started would not empty the ring, so there is nothing to wait for.
    if (!started || audio().isStreamActive(stream) != 1) break;
    if (ring.readPos.load() >= ring.writePos.load() && ++drainedSleeps > tailSleeps) break;
    audio().sleepMilliseconds(20);
    if (clock != nullptr) updateProgressClock(ring.readPos.load() - ring.halfCapacity);
  }
}

void Ocanal_Son::closeStream() noexcept {
  // Clearing the pointer makes a second call harmless.
  if (stream != nullptr) {
    audio().closeStream(stream);
    stream = nullptr;
  }
}

}  // namespace trv_2_99_115
