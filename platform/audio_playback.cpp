#include "platform/audio_playback.h"

#include <atomic>

namespace platform {

AudioPlaybackBackend& portAudioBackend();

namespace {
std::atomic<AudioPlaybackBackend*> installed{nullptr};
}  // namespace

AudioPlaybackBackend& audioPlaybackBackend() {
  AudioPlaybackBackend* backend = installed.load();
  return backend != nullptr ? *backend : portAudioBackend();
}

void setAudioPlaybackBackend(AudioPlaybackBackend* backend) {
  installed.store(backend);
}

}  // namespace platform
