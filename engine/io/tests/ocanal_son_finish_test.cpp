#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/trv_error.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/io/ocanal_son.h"
#include "engine/io/tests/output_test_support.h"

namespace {

using namespace trv_2_99_115;
using io_test::OutputRig;
using io_test::readSound;

std::vector<float> constant(int n, float v) {
  return std::vector<float>(static_cast<std::size_t>(n), v);
}

int filesIn(const std::string& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++n;
  }
  return n;
}

// Sets TRVTMPDIR for the life of the object.
class TempDirVariable {
 public:
  explicit TempDirVariable(const std::string& dir) { setenv("TRVTMPDIR", dir.c_str(), 1); }
  ~TempDirVariable() { unsetenv("TRVTMPDIR"); }
};

// A normalised float output of two channels; returns the file read back.
io_test::ReadBack normalised(const std::string& path, float level, int refChannel,
                             const std::vector<float>& left, const std::vector<float>& right,
                             int packing = 0) {
  OutputRig rig(2, 8000.0);
  rig.handle->output[0].name = path;
  rig.handle->output[0].formatExtra = packing;
  rig.handle->output[0].sampleBytes = packing == 0 ? 4 : 2;
  rig.handle->output[0].normalise[0] = 1;
  rig.handle->reader.normLevel = level;
  if (refChannel >= 0) {
    rig.handle->reader.keepOtherChannels = true;
    rig.handle->reader.keptChannel = refChannel;
  }
  rig.build();
  for (std::size_t at = 0; at < left.size(); at += 200) {
    const std::size_t n = std::min<std::size_t>(200, left.size() - at);
    rig.pass({std::vector<float>(left.begin() + at, left.begin() + at + n),
              std::vector<float>(right.begin() + at, right.begin() + at + n)});
  }
  rig.end();
  rig.finish();
  rig.release();
  return readSound(path);
}

float largest(const std::vector<float>& v) {
  float m = 0.0f;
  for (float x : v) m = std::max(m, std::fabs(x));
  return m;
}

TEST(NormalisedOutput, PeakLandsAtTheLevelBelowFullScale) {
  const trv_test::TempDirectory dir;
  const TempDirVariable tmp(dir.path());
  std::vector<float> left(1000), right(1000);
  for (int i = 0; i < 1000; ++i) {
    left[i] = 0.37f * static_cast<float>(std::sin(0.05 * i));
    right[i] = 0.5f * left[i];
  }
  for (const float level : {0.0f, 3.0f}) {
    const io_test::ReadBack r = normalised(dir.path() + "/n.wav", level, -1, left, right);
    ASSERT_EQ(r.info.frames, 1000);
    const double target = std::pow(10.0, -level / 20.0);
    EXPECT_NEAR(largest(r.samples), target, 1e-6 * target) << level;
    // One gain for the whole output: the channels keep their ratio.
    EXPECT_NEAR(r.samples[2 * 100 + 1], 0.5f * r.samples[2 * 100], 1e-6);
    // No temporary file is left (and none ever had a name there).
    EXPECT_EQ(filesIn(dir.path()), 1);
  }
}

TEST(NormalisedOutput, SilenceKeepsGainOneAndOnlyTheReferenceChannelIsScaled) {
  const trv_test::TempDirectory dir;
  const TempDirVariable tmp(dir.path());
  const io_test::ReadBack r =
      normalised(dir.path() + "/s.wav", 0.0f, 0, constant(500, 0.0f), constant(500, 0.3f));
  ASSERT_EQ(r.info.frames, 500);
  EXPECT_EQ(r.samples[0], 0.0f);
  EXPECT_EQ(r.samples[2 * 499 + 1], 0.3f);
}

TEST(NormalisedOutput, IntegerSamplesAreClippedAlsoOnUnscaledChannels) {
  const trv_test::TempDirectory dir;
  const TempDirVariable tmp(dir.path());
  // -6 dB below full scale with a negative level: the gain pushes past full scale.
  std::vector<float> left = constant(400, 0.25f);
  left[7] = -0.5f;
  const io_test::ReadBack r =
      normalised(dir.path() + "/c.wav", -6.0f, 0, left, constant(400, 1.5f), 1);
  ASSERT_EQ(r.info.frames, 400);
  EXPECT_EQ(r.shorts[2 * 7], -32767);
  EXPECT_GT(r.shorts[0], 32000);
  EXPECT_EQ(r.shorts[1], 32767);  // the channel -Ck leaves unscaled is clipped too
}

TEST(NormalisedOutput, TheTemporaryFileNeverHasANameInItsDirectory) {
  const trv_test::TempDirectory dir;
  const TempDirVariable tmp(dir.path());
  OutputRig rig(1, 8000.0);
  rig.handle->output[0].name = dir.path() + "/out.wav";
  rig.handle->output[0].normalise[0] = 1;
  rig.build();
  rig.pass({constant(300, 0.1f)});
  EXPECT_EQ(filesIn(dir.path()), 0);  // the output takes its name once complete
  rig.end();
  rig.finish();
  rig.release();
  EXPECT_EQ(filesIn(dir.path()), 1);
  setenv("TRVTMPDIR", (dir.path() + "/missing").c_str(), 1);
  OutputRig failing(1, 8000.0);
  failing.handle->output[0].name = dir.path() + "/out2.wav";
  failing.handle->output[0].normalise[0] = 1;
  try {
    failing.build();
    FAIL() << "no error";
  } catch (const RunTimeError& e) {
    EXPECT_NE(std::string(e.what()).find("temporary file"), std::string::npos) << e.what();
  }
}

// In-place processing of a 16-bit ramp file: frames [start, segEnd) are replaced by `out`
// processed frames of 0.25 and the rest of the file follows them, the last 10 ms of the processed
// frames fading into the file's sound, which reaches the rest's first frame at the fade's end. The
// result is written beside the file and replaces it once complete; without finish() (a failed
// run) the file stays as it was.
struct InPlaceCase {
  int length, start, segEnd, out;
  bool normalise;
};

short rampSample(int i) {
  return static_cast<short>((i * 7) % 65535 - 32767);
}

void runInPlace(const std::string& path, const InPlaceCase& c, bool finished = true) {
  {
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> ramp(static_cast<std::size_t>(c.length));
    for (int i = 0; i < c.length; ++i) ramp[i] = rampSample(i);
    sf_writef_short(f, ramp.data(), c.length);
    sf_close(f);
  }
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  // Where the sound input leaves the file: read up to the segment's end.
  sf_seek(f, c.segEnd, SEEK_SET);
  OutputRig rig(1, 8000.0, 4096);
  rig.handle->output[0].name = path;
  rig.handle->output[0].inPlace = 1;
  rig.handle->output[0].normalise[0] = c.normalise ? 1 : 0;
  rig.handle->soundOutput.inPlaceFile = f;
  rig.handle->soundOutput.inPlacePath = path;
  rig.handle->soundOutput.inPlaceStart = c.start;
  rig.build();
  for (int done = 0; done < c.out; done += 4096) {
    rig.pass({constant(std::min(4096, c.out - done), c.normalise ? 0.5f : 0.25f)});
  }
  rig.end();
  if (finished) rig.finish();
  rig.release();
}

TEST(InPlaceOutput, KeepsPrefixAndTailBitExactAndFitsTheFileToItsNewLength) {
  const trv_test::TempDirectory dir;
  const TempDirVariable tmp(dir.path());
  const InPlaceCase cases[] = {
      {30000, 1000, 30000, 29000, false},  // no tail
      {20000, 1000, 15000, 14000, false},  // tail under the read-ahead
      {60000, 500, 3000, 2500, false},     // tail of several read-ahead cycles
      {20000, 1000, 9000, 3000, false},    // shorter output: the file shrinks
      {12000, 1000, 2000, 5000, false},    // longer output: the file grows
      {30000, 2000, 12000, 10000, true},   // normalised: peak at full scale
  };
  for (const InPlaceCase& c : cases) {
    const std::string path = dir.path() + "/inplace.wav";
    runInPlace(path, c);
    const io_test::ReadBack r = readSound(path);
    const int tail = c.length - c.segEnd;
    ASSERT_EQ(r.info.frames, c.start + c.out + tail) << c.length << " " << c.out;
    bool same = true;
    for (int i = 0; i < c.start; ++i) same = same && r.shorts[i] == rampSample(i);
    EXPECT_TRUE(same) << "prefix";
    const short processed = c.normalise ? 32767 : 8192;
    // 10 ms at 8 kHz, where a rest follows.
    const int join = tail > 0 ? std::min(80, c.out) : 0;
    for (int i = c.start; i < c.start + c.out - join; ++i) {
      same = same && r.shorts[i] == processed;
    }
    EXPECT_TRUE(same) << "processed frames";
    // The fade goes from the processed value to the file's sound within 2.5 ms of the rest (20
    // frames): each value lies between the two, the first near the processed one, the last a
    // ramp step or two from the rest's first frame.
    const auto written = [](double x) { return std::min(x * 32767.0 / 32768.0, 32767.0); };
    const double top = c.normalise ? 32767.0 : 8192.0;
    for (int k = 0; k < join; ++k) {
      double low = top;
      double high = top;
      for (int i = c.segEnd - join - 20 + k; i <= c.segEnd + 20; ++i) {
        low = std::min(low, written(rampSample(i)));
        high = std::max(high, written(rampSample(i)));
      }
      const int got = r.shorts[c.start + c.out - join + k];
      same = same && got >= low - 1.0 && got <= high + 1.0;
    }
    if (join > 0) {
      same = same && std::abs(r.shorts[c.start + c.out - join] - top) <= 0.01 * 32768.0;
      same =
          same && std::abs(r.shorts[c.start + c.out - 1] - written(rampSample(c.segEnd))) <= 15.0;
    }
    EXPECT_TRUE(same) << "join";
    for (int i = 0; i < tail; ++i) {
      same = same && r.shorts[c.start + c.out + i] == rampSample(c.segEnd + i);
    }
    EXPECT_TRUE(same) << "tail of " << tail;
    EXPECT_EQ(filesIn(dir.path()), 1);
  }
  // Released without finish(): the file is the ramp it was, and nothing was left beside it.
  const std::string path = dir.path() + "/failed.wav";
  runInPlace(path, {20000, 1000, 9000, 3000, false}, false);
  const io_test::ReadBack r = readSound(path);
  ASSERT_EQ(r.info.frames, 20000);
  bool same = true;
  for (int i = 0; i < 20000; ++i) same = same && r.shorts[i] == rampSample(i);
  EXPECT_TRUE(same);
  EXPECT_EQ(filesIn(dir.path()), 2);
}

TEST(InPlaceOutput, SplitFilesAreRefusedAtConstruction) {
  OutputRig rig(2, 8000.0);
  rig.handle->output[0].inPlace = 1;
  rig.handle->reader.ofilepat = "%c";
  rig.handle->output[0].filePatterns = {"L", "R"};
  EXPECT_THROW(rig.build(), ParameterError);
}

}  // namespace
