#include <chrono>
#include <string>
#include <vector>

#include "engine/driver/tests/watchdog.h"
#include "engine/io/tests/fake_audio_backend.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using io_test::FakeAudio;
using io_test::OutputRig;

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

}  // namespace
