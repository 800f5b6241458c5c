/*
 * Checks sound playback at three depths: the ring between the engine and the device callback, the
 * set-up read from an @PLAY@ destination, and whole runs through an output rig against a fake
 * audio device. In a run the rig's passes feed the output modules, playbackCallback moves waiting
 * frames from the ring into device buffers, and FakeAudio keeps what was played with counts of
 * starts, completions and closes. The handle's output settings are filled in before build() makes
 * the modules. The stream tests share playRamps, which ends, finishes and releases the rig before
 * anything is compared.
 */
#include <chrono>
#include <string>
#include <vector>

#include "engine/core/message_printers.h"
#include "engine/driver/tests/watchdog.h"
#include "engine/io/ocanal_son.h"
#include "engine/io/tests/fake_audio_backend.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using namespace trv_2_99_115;
using io_test::FakeAudio;
using io_test::OutputRig;

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping occurrences count too: "aa"
  // occurs twice in "aaa".
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++n;
  }
  return n;
}

TEST(PlaybackRing, HoldsTwiceTheDeviceBufferRoundedToAPowerOfTwo) {
  struct Case {
    long frames;
    // The smallest exponent whose power of two holds the frames: 4410 lies between 4096 and 8192,
    // so 13, and the ring holds 2 << 13 = 16384 frames.
    int k;
  } cases[] = {{4410, 13}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {512, 9}};
  for (const Case& c : cases) {
    PlaybackRing ring;
    ring.setup(c.frames, 1, 2);
    EXPECT_EQ(ring.log2Half, c.k) << c.frames;
    EXPECT_EQ(ring.capacity, 2 << c.k);
    // The low-water mark is a running minimum, so it starts at the full capacity.
    EXPECT_EQ(ring.lowWater.load(), ring.capacity);
  }
}

TEST(PlaybackRing, CallbackPlaysWhatWaitsAndPadsWithSilence) {
  PlaybackRing ring;
  ring.setup(512, 1, 1);
  // The value -9 is never queued, so finding it after a call means the callback left that sample
  // unwritten.
  std::vector<float> out(512, -9.0f);
  // The first call only plays silence.
  EXPECT_EQ(playbackCallback(out.data(), 512, 0, &ring), platform::kPlaybackContinue);
  EXPECT_EQ(out[0], 0.0f);
  std::vector<float> in(100);
  for (int i = 0; i < 100; ++i) in[i] = static_cast<float>(i + 1);
  ASSERT_EQ(ring.put(in.data(), 100), 100);
  std::fill(out.begin(), out.end(), -9.0f);
  // An output overflow leaves the buffer alone.
  EXPECT_EQ(playbackCallback(out.data(), 512, platform::kPlaybackOutputOverflow, &ring), 0);
  EXPECT_EQ(out[0], -9.0f);
  EXPECT_EQ(playbackCallback(out.data(), 512, 0, &ring), platform::kPlaybackContinue);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[99], 100.0f);
  EXPECT_EQ(out[100], 0.0f);
  EXPECT_EQ(out[511], 0.0f);
  EXPECT_EQ(ring.lowWater.load(), 0);
  // The position is 100 and not more: neither the silent first call nor the overflow call consumed
  // frames, and padding does not advance it.
  EXPECT_EQ(ring.readPos.load(), 100);
  // After the end: frames left continue the stream, an empty ring completes it.
  ASSERT_EQ(ring.put(in.data(), 10), 10);
  ring.ended.store(true);
  // Of the 10 frames waiting, this call takes 4. The next asks for 8, gets the last 6 and two of
  // silence, and must still continue; only the call after it finds the ring empty and completes.
  EXPECT_EQ(playbackCallback(out.data(), 4, 0, &ring), platform::kPlaybackContinue);
  EXPECT_EQ(playbackCallback(out.data(), 8, 0, &ring), platform::kPlaybackContinue);
  EXPECT_EQ(playbackCallback(out.data(), 8, 0, &ring), platform::kPlaybackComplete);
  EXPECT_EQ(out[0], 0.0f);
}

TEST(PlaybackRing, ChannelsAreRepeatedOrDroppedToFitTheDevice) {
  struct Case {
    int ringChannels, deviceChannels;
    // Two ring frames numbered from 1 upwards: with 4 channels they are 1 2 3 4 and 5 6 7 8, so a
    // stereo device gets 1 2 5 6. With 2 channels on 3, the last channel fills the extra place: 1
    // 2 2, then 3 4 4.
    std::vector<float> expected;
  } cases[] = {
      {1, 2, {1, 1, 2, 2}},
      {4, 2, {1, 2, 5, 6}},
      {2, 3, {1, 2, 2, 3, 4, 4}},
  };
  for (const Case& c : cases) {
    PlaybackRing ring;
    ring.setup(8, c.ringChannels, c.deviceChannels);
    std::vector<float> in(2 * static_cast<std::size_t>(c.ringChannels));
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i + 1);
    ring.put(in.data(), 2);
    std::vector<float> out(2 * static_cast<std::size_t>(c.deviceChannels));
    playbackCallback(out.data(), 2, 0, &ring);  // the first call: silence
    playbackCallback(out.data(), 2, 0, &ring);
    EXPECT_EQ(out, c.expected) << c.ringChannels << " to " << c.deviceChannels;
  }
}

TEST(PlaybackSetUp, ReadsBufferLengthAndDeviceFromTheDestination) {
  // Declared before the rigs, so it is destroyed after them and outlives the modules that use it.
  FakeAudio audio;
  // The two latencies differ so that the last case shows which one applies: 0.005 s is raised to
  // the 0.02 of device 2, the default.
  audio.devices[2] = FakeAudio::Device{8, 0.02};
  audio.devices[0].latency = 0.05;
  audio.defaultDevice = 2;
  struct Case {
    const char* destination;
    double bufSize;
    int device;  // after construction
    int opened;  // device the stream opens
    bool warned;
  } cases[] = {
      {"@PLAY@", 0.1, -1, 2, false},        // the default device
      {"@PLAY@0.25:0", 0.25, 0, 0, false},  // an explicit device 0 is honoured
      {"@PLAY@:2", 0.1, 2, 2, false},
      {"@PLAY@:7", 0.1, 2, 2, false},  // absent: the default device
      {"@PLAY@0.005", 0.02, 2, 2, true},
  };
  for (const Case& c : cases) {
    OutputRig rig(1, 44100.0);
    rig.handle->output[0].name = c.destination;
    // The capture starts before build() because the warning about a short length is printed during
    // set-up.
    trv_test::PrintCapture capture;
    rig.build();
    auto* son = static_cast<Ocanal_Son*>(rig.modules[0]);
    EXPECT_TRUE(son->playing);
    EXPECT_NEAR(son->playBufSize, c.bufSize, 1e-7) << c.destination;
    EXPECT_EQ(audio.request.device, c.opened) << c.destination;
    const std::string printed = capture.take();
    EXPECT_EQ(count(printed, "0.005 s is too short"), c.warned ? 1 : 0) << printed;
    (void)c.device;
  }
  // The marker alone at 44100 Hz with a low-latency device: 4410 frames per call, ring 16384.
  audio.devices[2].latency = 0.01;
  OutputRig rig(1, 44100.0);
  rig.handle->output[0].name = "@PLAY@";
  rig.build();
  auto* son = static_cast<Ocanal_Son*>(rig.modules[0]);
  EXPECT_EQ(audio.request.framesPerBuffer, 4410u);
  EXPECT_EQ(audio.request.channels, 2);  // a mono output opens two device channels
  EXPECT_EQ(son->ring.capacity, 16384);
}

TEST(PlaybackSetUp, PrintsTheLengthInPlaceOfAFileName) {
  FakeAudio audio;
  OutputRig rig(1, 8000.0);
  rig.handle->output[0].name = "@PLAY@0.2";
  rig.build();
  // Starting the capture after build() leaves only the text of printInfo() to be searched.
  trv_test::PrintCapture capture;
  rig.modules[0]->printInfo();
  const std::string printed = capture.take();
  EXPECT_NE(printed.find("0.2"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("sound-file format"), std::string::npos);
  EXPECT_EQ(printed.find("sample format"), std::string::npos);
}

// Plays two channels of ramps through a device buffer of 10 frames (ring of 32).
std::vector<float> playRamps(FakeAudio& audio, int frames, bool normalise, std::string* printed) {
  OutputRig rig(2, 1000.0, 64);
  rig.handle->output[0].name = "@PLAY@0.01";
  rig.handle->output[0].normalise[0] = normalise ? 1 : 0;
  rig.handle->output[0].formatExtra = 0;  // float samples: played as computed
  rig.handle->output[0].sampleBytes = 4;
  trv_test::PrintCapture capture;
  rig.build();
  // Samples go in passes of 25, so a frame count that is no multiple of 25 is rounded up.
  for (int done = 0; done < frames; done += 25) {
    std::vector<float> left(25), right(25);
    for (int i = 0; i < 25; ++i) {
      // Dividing by a power of two keeps the ramp exact in float, and the right channel's opposite
      // sign exposes swapped channels.
      left[i] = static_cast<float>(done + i) / 1024.0f;
      right[i] = -left[i];
    }
    rig.pass({left, right});
  }
  rig.end();
  rig.finish();
  // Releasing here, not in the rig's destructor, lets the capture and the list of played samples
  // include whatever the modules do on deletion.
  rig.release();
  *printed = capture.take();
  return audio.playedCopy();
}

TEST(PlaybackStream, PlaysEveryFrameInOrderAndCompletesOnce) {
  for (const bool normalise : {false, true}) {
    FakeAudio audio;
    std::string printed;
    const std::vector<float> played = playRamps(audio, 250, normalise, &printed);
    EXPECT_EQ(audio.starts.load(), 1);
    EXPECT_EQ(audio.completions.load(), 1);
    EXPECT_EQ(audio.closed.load(), 1);
    EXPECT_EQ(audio.initialised.load(), 1);
    EXPECT_EQ(audio.terminated.load(), 1);
    EXPECT_EQ(audio.request.framesPerBuffer, 10u);
    // Every callback filled a whole device buffer; the first one is silence.
    ASSERT_EQ(played.size() % 20, 0u);
    ASSERT_GE(played.size(), 20u + 2 * 250);
    // The largest magnitude in the ramps is 249/1024, so normalising multiplies by 1024/249 to
    // bring the peak to 1.
    const float gain = normalise ? 1024.0f / 249.0f : 1.0f;
    for (int f = 0; f < 250; ++f) {
      const float expected = static_cast<float>(f) / 1024.0f * gain;
      // The offset 20 skips the silent first buffer of 10 stereo frames. Frame f must follow at
      // exactly 20 + 2f, so silence inserted in mid-stream fails here as well as a lost or
      // reordered frame.
      ASSERT_NEAR(played[20 + 2 * f], expected, 1e-6f) << f;
      ASSERT_NEAR(played[20 + 2 * f + 1], -expected, 1e-6f) << f;
    }
    for (std::size_t i = 20 + 2 * 250; i < played.size(); ++i) EXPECT_EQ(played[i], 0.0f);
    EXPECT_EQ(count(printed, "least playback buffer fill"), 1) << printed;
  }
}

TEST(PlaybackStream, AShortOutputStartsAtTheEnd) {
  FakeAudio audio;
  std::string printed;
  // These 25 frames cannot fill the ring of 32, so a start that waited for a full ring would never
  // come.
  const std::vector<float> played = playRamps(audio, 25, false, &printed);
  EXPECT_EQ(audio.starts.load(), 1);
  EXPECT_EQ(audio.completions.load(), 1);
  ASSERT_GE(played.size(), 20u + 50);
  EXPECT_NEAR(played[20 + 2 * 24], 24.0f / 1024.0f, 1e-7f);
}

TEST(PlaybackStream, ADeadStreamNeitherHangsTheRunNorTheEnd) {
  trv_test::runWithWatchdog(std::chrono::seconds(60), [] {
    FakeAudio audio(FakeAudio::Mode::kDies);
    std::string printed;
    // The 500 frames are far more than the ring's 32, so a module that waited for a dead device to
    // make room would block until the watchdog steps in. The second run takes the normalising
    // path.
    playRamps(audio, 500, false, &printed);
    playRamps(audio, 500, true, &printed);
    EXPECT_EQ(audio.completions.load(), 0);
    EXPECT_EQ(audio.closed.load(), 2);
  });
}

}  // namespace
