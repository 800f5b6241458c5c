// The inputs and the resampler in a module graph that the engine driver builds and runs: a
// stereo file read in blocks, resampled from 44.1 to 22.05 kHz, gathered by a fake output.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/graph_construction.h"
#include "engine/core/message_table.h"
#include "engine/driver/module_factories.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/graph/patch.h"

namespace trv_2_99_115 {
namespace {

constexpr double kPi = 3.141592653589793;

// One list per channel, at file scope because the factory makes the Gatherer modules and the test
// reads their samples after the run.
std::vector<float> gathered[2];

// The output of the test: keeps every sample that reaches it.
class Gatherer : public Module {
 public:
  Gatherer(P_handle* h, int channel) : Module(h, 3072, channel, 0) {
    mSex = eFemale;
    mName = "gatherer";
  }
  int run(bool) override {
    const DataFrame& in = *mInput;
    // The end-of-data frame is answered with -1 before its samples are looked at, so none of them
    // is gathered.
    if (in.fhead.eof) return -1;
    for (int i = 0; i < in.fhead.frameSize; ++i) gathered[mChannel].push_back(in.mBD[i]);
    return 0;
  }
};

// The position counts samples at 44.1 kHz. Both tones lie below 11025 Hz, half the output rate, so
// they survive the resampling.
double sineAt(double position, int channel) {
  const double w = 2.0 * kPi * (channel == 0 ? 1000.0 : 3000.0) / 44100.0;
  return 0.5 * std::sin(w * position);
}

TEST(InputGraph, AStereoFileReadInBlocksAndResampledToHalfTheRate) {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
  char pattern[] = "/tmp/trv_io_graphXXXXXX";
  const int fd = mkstemp(pattern);
  if (fd >= 0) close(fd);
  // Only the unique name is wanted: the file mkstemp created goes, and the name gets a .wav
  // ending.
  std::remove(pattern);
  const std::string path = std::string(pattern) + ".wav";
  const int frames = 20000;
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> data(2 * frames);
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) data[2 * i + c] = static_cast<float>(sineAt(i, c));
    }
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
  }
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-num";
  h->input[0].name = path;
  h->input[0].flag2 = false;  // consecutive blocks
  h->reader.mlUnlock = false;
  h->reader.stepSamples = 441.0;
  h->reader.windowSamples[0] = 1024;
  h->reader.transpositionOn = true;  // the chain ends with the resampler
  h->reader.newSampleRate = 22050.0;
  h->synthesis.outputArg = "out.wav";
  h->synthesis.threadLimit = 1;
  ModuleFactories f = engineModuleFactories();
  // A Gatherer takes the place of the module this factory would make; the other factories stay the
  // engine's own.
  f.ocanalSon.make = [](P_handle* handle, int ch) -> Module* { return new Gatherer(handle, ch); };
  // Gatherer only appends, so samples from an earlier run in the same process would stay in front.
  gathered[0].clear();
  gathered[1].clear();
  buildGraph(*h, f);
  ASSERT_EQ(h->numChannels, 2);
  ASSERT_TRUE(h->prepareThreads());
  h->parts[0].run(-1);
  ASSERT_EQ(h->parts[0].error, nullptr);
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& out = gathered[c];
    EXPECT_NEAR(static_cast<double>(out.size()), frames / 2.0, 2.0) << c;
    double worst = 0.0;
    // The first and last hundred samples are left out, where a resampling filter reaches past the
    // signal. Adding 100 to j, instead of subtracting it from the unsigned size, avoids a wrap
    // when few samples arrive.
    for (std::size_t j = 100; j + 100 < out.size(); ++j) {
      // At half the rate, output sample j stands at input position 2j: sample 100 is compared with
      // the sine at 200.
      worst = std::max(worst, std::fabs(out[j] - sineAt(2.0 * j, c)));
    }
    // Measured against the amplitude of 0.5, -60 dB allows a largest error of 0.0005.
    EXPECT_LT(20.0 * std::log10(worst / 0.5), -60.0) << c;
  }
  h->releasePatches();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace trv_2_99_115
