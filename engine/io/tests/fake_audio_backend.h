/*
 * Constructing the backend registers it with the platform layer and destroying it clears the
 * registration, so it has to outlive the playback that uses it. Opening a stream stores the
 * request, starting it raises the active flag, and pump then passes buffers to the stored callback
 * and appends the results to played. Pumping ends when the callback reports completion or the
 * stream is closed.
 */
#pragma once

// An audio library for the playback tests: devices the test describes, and a stream whose
// callback is called either on each sleep of the engine (one device buffer per sleep, on the
// engine's thread) or by a thread of its own, like a real device.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_playback.h"

namespace io_test {

class FakeAudio : public platform::AudioPlaybackBackend {
 public:
  struct Device {
    int channels = 2;
    double latency = 0.01;
  };
  // With kDies a stream starts without an error yet is never active, so pump returns before it
  // reaches the callback.
  enum class Mode { kPumpOnSleep, kOwnThread, kDies };

  explicit FakeAudio(Mode mode = Mode::kPumpOnSleep) : mode_(mode) {
    devices[0] = Device{2, 0.01};
    platform::setAudioPlaybackBackend(this);
  }
  ~FakeAudio() override {
    stopThread();
    platform::setAudioPlaybackBackend(nullptr);
  }

  int initialize() override { return ++initialised, 0; }
  int terminate() override { return ++terminated, 0; }
  std::string errorText(int code) override { return "fake error " + std::to_string(code); }
  int defaultOutputDevice() override { return defaultDevice; }
  bool deviceInfo(int device, platform::PlaybackDeviceInfo& info) override {
    auto it = devices.find(device);
    if (it == devices.end()) return false;
    info.maxOutputChannels = it->second.channels;
    info.defaultLowOutputLatency = it->second.latency;
    return true;
  }
  int openStream(const platform::PlaybackStreamRequest& r, platform::PlaybackStream** stream,
                 double& latency) override {
    request = r;
    latency = 0.005;
    *stream = &stream_;
    ++opened;
    return 0;
  }
  int startStream(platform::PlaybackStream*) override {
    ++starts;
    // The flag has to be set before the thread starts, or its loop could see false and end at
    // once.
    active_.store(mode_ != Mode::kDies);
    if (mode_ == Mode::kOwnThread) {
      thread_ = std::thread([this] {
        while (active_.load()) {
          pump();
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    }
    return 0;
  }
  int isStreamActive(platform::PlaybackStream*) override { return active_.load() ? 1 : 0; }
  int closeStream(platform::PlaybackStream*) override {
    stopThread();
    ++closed;
    return 0;
  }
  void sleepMilliseconds(long ms) override {
    ++sleeps;
    if (mode_ == Mode::kPumpOnSleep) pump();
    if (mode_ == Mode::kOwnThread) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }

  // One device buffer through the callback.
  void pump() {
    if (!active_.load()) return;
    const std::size_t n = request.framesPerBuffer;
    // The fill value lies outside the usual -1 to 1 sample range, so whatever the callback leaves
    // unwritten shows in played. 256 frames of 2 channels need 512 floats.
    std::vector<float> out(n * static_cast<std::size_t>(request.channels), -9.0f);
    const int r = request.callback(out.data(), n, 0, request.userData);
    std::lock_guard<std::mutex> lock(mutex_);
    played.insert(played.end(), out.begin(), out.end());
    ++callbacks;
    // The buffer that came with the completion code is already kept; in kOwnThread the cleared
    // flag also ends the loop.
    if (r == platform::kPlaybackComplete) {
      ++completions;
      active_.store(false);
    }
  }

  std::vector<float> playedCopy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return played;
  }

  std::map<int, Device> devices;
  int defaultDevice = 0;
  platform::PlaybackStreamRequest request;
  std::atomic<int> initialised{0}, terminated{0}, opened{0}, closed{0}, starts{0}, sleeps{0};
  std::atomic<int> callbacks{0}, completions{0};
  std::vector<float> played;

 private:
  // Further calls do nothing once the thread is joined. It must not run on the playback thread,
  // which cannot join itself, so the callback may not close the stream.
  void stopThread() {
    active_.store(false);
    if (thread_.joinable()) thread_.join();
  }

  Mode mode_;
  platform::PlaybackStream stream_;
  std::atomic<bool> active_{false};
  std::thread thread_;
  std::mutex mutex_;
};

}  // namespace io_test
