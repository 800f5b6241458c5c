// The voiced/unvoiced compensation model shared by the channels: channel 0 builds it while
// another channel, on its own thread, derives its gains from it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/synthesis/tests/synth_rig.h"

namespace {

using namespace synth_test;

TEST(VufModelThreads, OtherChannelsReadWhileChannelZeroBuilds) {
  auto h = makeHandle(512, 44100.0, 2);
  P_handle& handle = *h;
  Rig rig(512, 1024, 44100.0, 2, 0, std::move(h));
  ModuleRef other(new_synthetiseur(&handle, 1));
  Module_Synthese& m0 = rig.synth();
  Module_Synthese& m1 = *static_cast<Module_Synthese*>(other.get());
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int round = 0;
    while (!done.load()) {
      m1.deriveVUFCompGain(static_cast<float>(1 + (round++ % 40)));
      // Gains are either not derived yet or complete.
      const int n = m1.mvVUFCompGain.size();
      ASSERT_TRUE(n == 0 || n == 101) << n;
    }
  });
  for (int i = 0; i < 200; ++i) m0.initVUFCompensation("hanning", 1024);
  done = true;
  reader.join();
  m1.mVufPostState = -1.0f;
  m1.deriveVUFCompGain(4.0f);
  ASSERT_EQ(m1.mvVUFCompGain.size(), 101);
  EXPECT_EQ(m1.mvVUFCompGain[100], handle.vufCompModel.table(100, 1));
  other.reset();
}

}  // namespace
