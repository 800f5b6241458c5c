/*
 * Plays sound through PortAudio behind the AudioPlaybackBackend interface. openStream() allocates
 * a PortAudioStream that pairs PortAudio's handle with the caller's callback and passes its
 * address as user data, so that forward() can reach that callback for each block. The caller holds
 * the same object as a PlaybackStream until closeStream() frees it. Failures come back as
 * PortAudio's own codes, which errorText() turns into text.
 */
#include <dlfcn.h>
#include <portaudio.h>

#include "platform/audio_playback.h"

namespace platform {

namespace {

struct PortAudioStream final : PlaybackStream {
  PaStream* stream = nullptr;
  PlaybackCallback callback = nullptr;
  void* userData = nullptr;
};

// Any answer other than kPlaybackComplete, whatever its value, keeps the stream running.
int forward(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
            PaStreamCallbackFlags flags, void* user) {
  auto* s = static_cast<PortAudioStream*>(user);
  const int r = s->callback(static_cast<float*>(output), frames, flags, s->userData);
  return r == kPlaybackComplete ? paComplete : paContinue;
}

extern "C" void silentAlsaError(const char*, int, const char*, int, const char*, ...) {}
extern "C" void silentJackError(const char*) {}

// The sound servers beneath PortAudio (ALSA, JACK) write their own lines on standard error as it
// looks for devices: on a machine without one, some sixty lines before the run says it has no
// device. Their error handlers, found where the libraries are loaded, are made silent; the run
// reports what PortAudio returns.
void silenceSoundServers() {
  using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetAlsaHandler = int (*)(AlsaHandler);
  using JackHandler = void (*)(const char*);
  using SetJackHandler = void (*)(JackHandler);
  // The lookup sees only libraries already loaded, so ALSA and JACK need not be linked here; a
  // name that is not found is skipped.
  if (void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler")) {
    reinterpret_cast<SetAlsaHandler>(set)(&silentAlsaError);
  }
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (void* set = dlsym(RTLD_DEFAULT, name))
      reinterpret_cast<SetJackHandler>(set)(&silentJackError);
  }
}

class PortAudioBackend final : public AudioPlaybackBackend {
 public:
  int initialize() override {
    // Comes first because Pa_Initialize() does the device search during which the servers write.
    silenceSoundServers();
    return Pa_Initialize();
  }
  int terminate() override { return Pa_Terminate(); }
  std::string errorText(int code) override {
    const char* text = Pa_GetErrorText(static_cast<PaError>(code));
    return text != nullptr ? text : "";
  }
  int defaultOutputDevice() override {
    const PaDeviceIndex d = Pa_GetDefaultOutputDevice();
    return d == paNoDevice ? -1 : d;
  }
  bool deviceInfo(int device, PlaybackDeviceInfo& info) override {
    // Before initialization the count is a negative error code, so even device 0 is refused then
    // (0 >= -10000).
    if (device < 0 || device >= Pa_GetDeviceCount()) return false;
    const PaDeviceInfo* d = Pa_GetDeviceInfo(device);
    if (d == nullptr) return false;
    info.maxOutputChannels = d->maxOutputChannels;
    info.defaultLowOutputLatency = d->defaultLowOutputLatency;
    return true;
  }
  int openStream(const PlaybackStreamRequest& r, PlaybackStream** out,
                 double& outputLatency) override {
    // Allocated before the open because PortAudio takes its address; it has to outlive the stream.
    auto* s = new PortAudioStream;
    s->callback = r.callback;
    s->userData = r.userData;
    PaStreamParameters p{};
    p.device = r.device;
    p.channelCount = r.channels;
    p.sampleFormat = paFloat32;
    p.suggestedLatency = 0.0;
    p.hostApiSpecificStreamInfo = nullptr;
    const PaError e = Pa_OpenStream(&s->stream, nullptr, &p, r.sampleRate, r.framesPerBuffer,
                                    paNoFlag, &forward, s);
    // A failed open leaves no stream to close, so the object is freed here and *out stays as it
    // was.
    if (e != paNoError) {
      delete s;
      return e;
    }
    const PaStreamInfo* info = Pa_GetStreamInfo(s->stream);
    outputLatency = info != nullptr ? info->outputLatency : 0.0;
    *out = s;
    return paNoError;
  }
  int startStream(PlaybackStream* s) override {
    return Pa_StartStream(static_cast<PortAudioStream*>(s)->stream);
  }
  int isStreamActive(PlaybackStream* s) override {
    return Pa_IsStreamActive(static_cast<PortAudioStream*>(s)->stream);
  }
  int closeStream(PlaybackStream* s) override {
    auto* p = static_cast<PortAudioStream*>(s);
    // Closed before the delete, since forward() may use the object until then. It is freed even
    // when closing fails, so the caller must not use the pointer again.
    const PaError e = Pa_CloseStream(p->stream);
    delete p;
    return e;
  }
  void sleepMilliseconds(long ms) override { Pa_Sleep(ms); }
};

}  // namespace

AudioPlaybackBackend& portAudioBackend() {
  static PortAudioBackend backend;
  return backend;
}

}  // namespace platform
