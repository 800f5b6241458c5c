#pragma once

#include <string>

namespace platform {

// What the sound output needs of an audio device: its channel count and the latency it offers.
struct PlaybackDeviceInfo {
  int maxOutputChannels = 0;
  double defaultLowOutputLatency = 0.0;  // seconds
};

// Status bit of a callback whose previous output overflowed (the device's own code).
constexpr unsigned long kPlaybackOutputOverflow = 0x8;

// Results of a playback callback.
enum PlaybackCallbackResult : int { kPlaybackContinue = 0, kPlaybackComplete = 1 };

// The callback that fills one device buffer: `frames` interleaved frames of float samples.
using PlaybackCallback = int (*)(float* output, unsigned long frames, unsigned long statusFlags,
                                 void* userData);

// One output stream as the backend opened it.
struct PlaybackStream {
  virtual ~PlaybackStream() = default;
};

// The request to open an output stream.
struct PlaybackStreamRequest {
  int device = 0;
  int channels = 2;
  double sampleRate = 44100.0;
  unsigned long framesPerBuffer = 0;
  PlaybackCallback callback = nullptr;
  void* userData = nullptr;
};

// The audio library behind live playback. The calls mirror the library's: results are its error
// codes (0 = no error), texts come from errorText. The engine uses one backend for the process:
// PortAudio, or the one a test installed.
class AudioPlaybackBackend {
 public:
  virtual ~AudioPlaybackBackend() = default;
  virtual int initialize() = 0;
  virtual int terminate() = 0;
  virtual std::string errorText(int code) = 0;
  // The default output device, or -1 when there is none.
  virtual int defaultOutputDevice() = 0;
  // False when the device does not exist.
  virtual bool deviceInfo(int device, PlaybackDeviceInfo& info) = 0;
  // Opens a stream of 32-bit float samples; on success *stream is the new stream, which the
  // caller releases with closeStream. `outputLatency` receives the latency of the opened stream.
  virtual int openStream(const PlaybackStreamRequest& request, PlaybackStream** stream,
                         double& outputLatency) = 0;
  virtual int startStream(PlaybackStream* stream) = 0;
  // 1 while the stream plays, 0 when it has stopped, negative on error.
  virtual int isStreamActive(PlaybackStream* stream) = 0;
  // Stops (if needed) and releases the stream; the pointer is invalid afterwards.
  virtual int closeStream(PlaybackStream* stream) = 0;
  virtual void sleepMilliseconds(long ms) = 0;
};

// The backend of the process: the installed one, else the PortAudio backend.
AudioPlaybackBackend& audioPlaybackBackend();
// Installs a backend for the process (a test's fake); null goes back to PortAudio. Not owned.
void setAudioPlaybackBackend(AudioPlaybackBackend* backend);

}  // namespace platform
