// The f0 estimation set-up end to end: a harmonic sound streamed through initF0Estimate gives
// f0 records of its f0, each with a confidence between 0 and 1, and silence gives f0 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/api/setup/analysis_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/core/message_table.h"
#include "engine/io/output_records.h"

namespace {

using namespace trv_2_99_115;

void loadF0SetupMessages() {
  static bool loaded = false;
  if (!loaded) {
    std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
    loadMessageFiles(directory, "english");
    loaded = true;
  }
}

// Streams `samples` (44.1 kHz, mono) in blocks of 1000 frames and collects the f0 records.
std::vector<F0Info> streamF0(TRV_handleS* h, const std::vector<float>& samples) {
  std::vector<F0Info> records;
  F0Info buffer[64];
  auto take = [&] {
    for (;;) {
      const int got = getOutput(h, buffer, 64);
      if (got <= 0) break;
      records.insert(records.end(), buffer, buffer + got);
    }
  };
  for (std::size_t done = 0; done < samples.size(); done += 1000) {
    const int n = static_cast<int>(std::min<std::size_t>(1000, samples.size() - done));
    EXPECT_GE(process(h, samples.data() + done, n), 0) << errorMessageText();
    take();
  }
  while (finish(h, 0) > 0) take();
  take();
  return records;
}

TEST(F0SetupStream, HarmonicSoundGivesItsF0WithAConfidence) {
  loadF0SetupMessages();
  setquiet(1);
  // f0 range 80 .. 800 Hz, highest frequency 4000 Hz, threshold 50 dB, the default weights.
  TRV_handleS* h =
      initF0Estimate(1, 2048, 1, 44100, 4.0, 2, 80.0, 800.0, 4000.0, 50.0, 0.26, 0.14, 40.0);
  ASSERT_NE(h, nullptr) << errorMessageText();
  std::vector<float> sound(44100);
  for (std::size_t i = 0; i < sound.size(); ++i) {
    double v = 0.0;
    for (int k = 1; k <= 5; ++k) v += 0.2 / k * std::sin(2.0 * M_PI * k * 233.0 * i / 44100.0);
    sound[i] = static_cast<float>(v);
  }
  const std::vector<F0Info> records = streamF0(h, sound);
  ASSERT_GE(records.size(), 10u);
  int rated = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const F0Info& r = records[i];
    EXPECT_EQ(r.channel, 0);
    if (i > 0) {
      EXPECT_GT(r.time, records[i - 1].time);
    }
    EXPECT_GE(r.coefficient, 0.0f);
    EXPECT_LE(r.coefficient, 1.0f);
    // Frames whose window lies inside the sound.
    if (r.time > 0.05 && r.time < 0.95) {
      EXPECT_NEAR(r.f0, 233.0, 233.0 * 0.01) << r.time;
      EXPECT_GT(r.coefficient, 0.8f) << r.time;
      ++rated;
    }
  }
  EXPECT_GE(rated, 5);
  deinit(h);

  h = initF0Estimate(1, 2048, 1, 44100, 4.0, 2, 80.0, 800.0, 4000.0, 50.0, 0.26, 0.14, 40.0);
  ASSERT_NE(h, nullptr) << errorMessageText();
  const std::vector<F0Info> silent = streamF0(h, std::vector<float>(22050, 0.0f));
  ASSERT_GE(silent.size(), 3u);
  for (const F0Info& r : silent) {
    EXPECT_EQ(r.f0, 0.0f);
    EXPECT_EQ(r.coefficient, 0.0f);
  }
  deinit(h);
  setquiet(0);
}

}  // namespace
