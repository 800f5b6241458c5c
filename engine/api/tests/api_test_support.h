// Shared helpers of the handle API tests: engines built from command lines, test signals and a
// host loop that streams a signal through an engine instance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/core/message_table.h"
#include "engine/driver/module_factories.h"

namespace api_test {

using trv_2_99_115::P_handle;

inline void loadMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
    trv_2_99_115::loadMessageFiles(directory, "english");
  });
}

// An engine command line as an argument vector that stays valid while the object lives.
class Words {
 public:
  Words(std::initializer_list<std::string> words) : words_(words) {
    for (const std::string& w : words_) argv_.push_back(w.c_str());
  }
  int argc() const { return static_cast<int>(argv_.size()); }
  const char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> argv_;
};

// Memory input to memory output, nothing in between.
inline Words passThroughWords(int channels) {
  return Words{"trv",     "-Imem", "-numC",  std::to_string(channels),
               "-R44100", "-nmt",  "-quiet", "--"};
}

// Memory input resampled from 44.1 kHz to 22.05 kHz into the memory output.
inline Words resamplerWords(int channels) {
  return Words{"trv",     "-M1024",  "-nmt",
               "-H22050", "-resS",   "50",
               "-Imem",   "-numC",   std::to_string(channels),
               "-quiet",  "-R44100", "--"};
}

// Analysis and resynthesis of the memory input.
inline Words analysisWords(int channels) {
  return Words{"trv",     "-A",     "-Z",    "-N2048", "-M2048",
               "-nmt",    "-quiet", "-Imem", "-numC",  std::to_string(channels),
               "-R44100", "--"};
}

// Analysis and resynthesis that can transpose (the resampler of -trans) and stretch.
inline Words transformWords(int channels) {
  return Words{"trv",   "-A",     "-Z",    "-N1024", "-M1024", "-trans",
               "0",     "-nmt",   "-quiet", "-Imem", "-numC",  std::to_string(channels),
               "-R44100", "--"};
}

inline P_handle* startEngine(const Words& w, int blockFrames = 1024, int preroll = 0,
                             int* latency = nullptr) {
  loadMessages();
  P_handle* h = nullptr;
  const bool failed = trv_2_99_115::trvinit(w.argc(), w.argv(), &h, blockFrames, preroll, latency);
  EXPECT_FALSE(failed) << trv_2_99_115::errorMessageText();
  return failed ? nullptr : h;
}

// Interleaved sine frames: channel c at (c + 1) * 441 Hz of a 44.1 kHz rate, amplitude 0.5.
inline std::vector<float> sineFrames(int frames, int channels) {
  std::vector<float> v(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      v[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(
          0.5 * std::sin(2.0 * 3.141592653589793 * 441.0 * (c + 1) * i / 44100.0));
    }
  }
  return v;
}

// Streams `input` through the engine in blocks whose sizes `nextBlock` gives, reads the output
// after every block, then drains the end. Returns every output sample, interleaved.
inline std::vector<float> streamThrough(P_handle* h, const std::vector<float>& input, int channels,
                                        const std::function<int()>& nextBlock) {
  std::vector<float> out;
  std::vector<float> chunk(4096 * static_cast<std::size_t>(channels));
  auto take = [&] {
    for (;;) {
      const int got = trv_2_99_115::getOutput<float>(h, chunk.data(), 4096, nullptr);
      if (got <= 0) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + got * channels);
    }
  };
  const int frames = static_cast<int>(input.size() / channels);
  for (int done = 0; done < frames;) {
    const int n = std::min(nextBlock(), frames - done);
    const int level = trv_2_99_115::process<const float, const float>(
        h, input.data() + static_cast<std::size_t>(done) * channels, n, nullptr, 0);
    EXPECT_GE(level, 0) << trv_2_99_115::errorMessageText();
    if (level < 0) return out;
    done += n;
    take();
  }
  for (;;) {
    const int level = trv_2_99_115::processToEOF(h, 4096);
    EXPECT_GE(level, 0) << trv_2_99_115::errorMessageText();
    if (level <= 0) break;
    take();
  }
  return out;
}

}  // namespace api_test
