#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/driver/tests/temp_directory.h"
#include "engine/driver/tests/watchdog.h"
#include "engine/io/tests/fake_audio_backend.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using io_test::FakeAudio;
using io_test::OutputRig;
using trv_2_99_115::DataFrame;

// The device's callback runs on a thread of its own while the engine fills the ring.
TEST(PlaybackThreads, TheCallbackThreadPlaysEveryFrameInOrder) {
  trv_test::runWithWatchdog(std::chrono::seconds(120), [] {
    FakeAudio audio(FakeAudio::Mode::kOwnThread);
    OutputRig rig(1, 1000.0, 64);
    rig.handle->output[0].name = "@PLAY@0.01";
    rig.handle->output[0].formatExtra = 0;
    rig.handle->output[0].sampleBytes = 4;
    trv_test::PrintCapture capture;
    rig.build();
    const int frames = 3000;
    for (int done = 0; done < frames; done += 50) {
      std::vector<float> v(50);
      for (int i = 0; i < 50; ++i) v[i] = static_cast<float>(done + i + 1);
      rig.pass({v});
    }
    rig.end();
    rig.finish();
    rig.release();
    const std::vector<float> played = audio.playedCopy();
    EXPECT_EQ(audio.completions.load(), 1);
    // Mono on a stereo device: every frame twice. Underruns may insert silence, never reorder.
    float next = 1.0f;
    for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
      ASSERT_EQ(played[i], played[i + 1]);
      if (played[i] == 0.0f) continue;
      ASSERT_EQ(played[i], next);
      next += 1.0f;
    }
    EXPECT_EQ(next, static_cast<float>(frames + 1));
  });
}

// With one channel selected (-Ck) and the graph cut into thread parts, the channels' sound
// outputs run on different threads; the output mutex keeps their stores and hand-overs apart.
TEST(OutputThreads, ChannelsOnTwoThreadsShareTheBufferUnderTheOutputMutex) {
  const trv_test::TempDirectory dir;
  trv_test::runWithWatchdog(std::chrono::seconds(120), [&] {
    OutputRig rig(2, 8000.0, 64);
    const std::string path = dir.path() + "/two.wav";
    rig.handle->output[0].name = path;
    rig.handle->output[0].formatExtra = 0;
    rig.handle->output[0].sampleBytes = 4;
    rig.handle->makeOutMutex();
    rig.build();
    const int passes = 200;
    auto channel = [&](int c) {
      DataFrame& f = *rig.frames[c];
      for (int p = 0; p < passes; ++p) {
        f.fhead.frameSize = 50;
        for (int i = 0; i < 50; ++i) {
          f.mBD.data()[i] = static_cast<float>(p * 50 + i) * (c == 0 ? 1.0f : -1.0f);
        }
        rig.modules[c]->run(true);
      }
      f.fhead.eof = true;
      f.fhead.frameSize = 0;
      while (rig.modules[c]->run(true) != -1) std::this_thread::yield();
    };
    std::thread other(channel, 0);
    channel(1);
    other.join();
    rig.finish();
    rig.release();
    const io_test::ReadBack r = io_test::readSound(path);
    ASSERT_EQ(r.info.frames, passes * 50);
    for (int i = 0; i < passes * 50; ++i) {
      ASSERT_EQ(r.samples[2 * i], static_cast<float>(i));
      ASSERT_EQ(r.samples[2 * i + 1], -static_cast<float>(i));
    }
  });
}

}  // namespace
