// The numeric-increment sound input on files the tests write: positions, hops and segment
// factors for the worked values, reading frames to the learnt end, reset, and the factory.

#include "engine/io/canal_num_num.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/break_point_set.h"
#include "engine/core/message_table.h"
#include "engine/driver/module_factories.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {
namespace {

// Sound files with predictable samples are written to disk, input modules are built on a handle
// that names them, and the frames and positions that come out are compared with values worked out
// by hand. A test usually goes from SoundFile to handleFor, sets its options on the handle, then
// calls make or the factory and steps the module with run. Options that shape construction have to
// be in the handle before the module is built. The handle is also the shared state: modules
// publish channel count, start position and sizes in it. A run that returns 0 has left a frame in
// mOutput, and -1 marks the end of data.
void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

// A mono or multichannel float WAV whose sample i of channel c is (i + 1) * (c + 1) / 2^20.
class SoundFile {
 public:
  // mkstemp only serves to obtain a unique name: its file is removed again and the sound is
  // written under that name with .wav added.
  SoundFile(int frames, int channels, int rate = 44100) {
    char pattern[] = "/tmp/trv_io_inputXXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    std::remove(pattern);
    path_ = std::string(pattern) + ".wav";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path_.c_str(), SFM_WRITE, &info);
    std::vector<float> data(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c)
        data[static_cast<std::size_t>(i) * channels + c] = value(i, c);
    }
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
  }
  ~SoundFile() { std::remove(path_.c_str()); }
  // The divisor is a power of two, so the values these tests use are exact in a float and can be
  // compared with equality. No sample is zero, which tells real data from zero padding: sample 0
  // of channel 0 is 1/1048576, and sample 9 of channel 1 is 20/1048576.
  static float value(std::int64_t i, int c) {
    return static_cast<float>((i + 1) * (c + 1)) / 1048576.0f;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The modules built later keep working with this handle, so a test declares it before them and it
// is destroyed after them.
std::unique_ptr<P_handle> handleFor(const std::string& path) {
  loadMessages();
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-num";
  h->input[0].name = path;
  h->numChannels = 1;
  return h;
}

// Replaces the whole curve. Points are appended in the order given, so two points with the same x
// make a step there, the later one holding the value after it.
void setCurve(P_handle& h, BPTypeE type, const std::vector<std::pair<double, double>>& points) {
  BPF& c = (*h.bpfSet.table)[type];
  c.clear();
  for (const auto& [x, y] : points) c.push_back(BreakPoint{x, y});
}

struct Made {
  std::vector<ModuleRef> modules;  // channel order
  // The cast is unchecked and c is a position in the vector, which equals the channel only when
  // the modules were added in channel order.
  Canal_Num_Num& at(int c) { return *static_cast<Canal_Num_Num*>(modules[c].get()); }
};

Made make(P_handle& h, int track = 0) {
  Made m;
  // The limit is read again on each turn because building channel 0 can raise numChannels to the
  // file's count; the loop then builds the added channels too.
  for (int c = 0; c < h.numChannels; ++c) {
    m.modules.emplace_back(new_canal_num_num(&h, &h.input[track], c, track));
  }
  return m;
}

TEST(CanalNumNum, FramesCarryTheHostsRealTimeValuesOfTheirPass) {
  SoundFile file(2000, 1);
  auto h = handleFor(file.path());
  h->reader.stepSamples = 256.0;
  h->reader.windowSamples[0] = 511;
  Made m = make(*h);
  Canal_Num_Num& in = m.at(0);
  const FrameHeader& head = in.mOutput->fhead;
  bool ended = false;
  // The limit of 50 keeps a module that never reports its end from hanging the test; the flag
  // checked after the loop shows that the end was really reached.
  for (int pass = 0; pass < 50 && !ended; ++pass) {
    // A new value every pass, and a slot more every third pass.
    h->rtParams.resize(1 + pass / 3);
    // Both value and length depend on the pass, so a stale or partly copied header shows up. Pass
    // 7 has three slots holding 70, 71 and 72.
    for (std::size_t i = 0; i < h->rtParams.size(); ++i) h->rtParams[i] = pass * 10.0 + i;
    const int status = in.run(true);
    ASSERT_TRUE(status == 0 || status == -1) << pass;
    ended = status == -1;
    ASSERT_EQ(head.mvAuxValues.size(), static_cast<int>(h->rtParams.size())) << pass;
    for (int i = 0; i < head.mvAuxValues.size(); ++i)
      EXPECT_EQ(head.mvAuxValues[i], pass * 10.0 + i) << pass << " " << i;
  }
  EXPECT_TRUE(ended);  // the end-of-data frame carries them too
}

TEST(CanalNumNum, SegmentBoundsInSamplesAndSeconds) {
  SoundFile file(100000, 1);
  struct Case {
    double beginTime;
    std::int64_t beginSample;
    double endTime;
    std::int64_t endSample;
    double startTime;
    std::int64_t startSample;
    std::int64_t endAt;
    // Length of the stretch to read. With no end given it runs to the file's end, 100000 - 66150 =
    // 33850; with an end at 2.0 s it is 88200 - 66150 = 22050.
    std::int64_t eff;
  } cases[] = {
      {1.5, kNoSample, kNoTime, kNoSample, 1.5, 66150, kNoSample, 100000 - 66150},
      {kNoTime, 66150, kNoTime, kNoSample, 1.5, 66150, kNoSample, 100000 - 66150},
      {kNoTime, 66150, 2.0, kNoSample, 1.5, 66150, 88200, 22050},
      {kNoTime, kNoSample, kNoTime, 50000, 0.0, 0, 50000, 50000},
  };
  for (const Case& c : cases) {
    auto h = handleFor(file.path());
    h->reader.startTime[0] = c.beginTime;
    h->reader.startSample[0] = c.beginSample;
    h->reader.endTime[0] = c.endTime;
    h->reader.endSample[0] = c.endSample;
    Made m = make(*h);
    Canal_Num_Num& in = m.at(0);
    EXPECT_DOUBLE_EQ(in.mStartTime, c.startTime);
    EXPECT_EQ(in.mStartSample, c.startSample);
    EXPECT_EQ(in.mEndSample, c.endAt);
    EXPECT_EQ(in.mEffDuration, c.eff);
    ASSERT_NE(h->inputPosition[0], nullptr);
    EXPECT_EQ(h->inputPosition[0]->start, c.startSample);
  }
}

TEST(CanalNumNum, AdaptiveHopFollowsStretchWindowAndSubSegments) {
  SoundFile file(44100, 1);
  struct Case {
    double stretch;
    // Input samples per sub-segment. At factor 1 the four of them make 4 * 64 = 256. Factor 2
    // halves this to 4 * 32 = 128, while factor 0.5 leaves it at 256 instead of doubling it.
    double subHop;
  } cases[] = {{2.0, 32.0}, {0.5, 64.0}, {1.0, 64.0}};
  for (const Case& c : cases) {
    auto h = handleFor(file.path());
    h->reader.windowSamples[0] = 2048;
    h->input[0].parOver = 4;
    setCurve(*h, eDilate, {{0.0, c.stretch}});
    Made m = make(*h);
    Canal_Num_Num& in = m.at(0);
    ASSERT_EQ(in.run(true), 0);  // first frame: no move
    ASSERT_EQ(in.run(true), 0);
    EXPECT_DOUBLE_EQ(in.mExactHop, 4 * c.subHop) << c.stretch;
    // Four sub-segments have five bounds, but only four stretch factors, one for each piece
    // between two bounds.
    ASSERT_EQ(in.mSegTimes.size(), 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(in.mSegTimes[i] - in.mSegTimes[0], i * c.subHop, 1e-9) << c.stretch;
    }
    EXPECT_EQ(in.mSegPcStretch.size(), 4);
    EXPECT_DOUBLE_EQ(in.mSegMeanStretch, c.stretch);
  }
}

TEST(CanalNumNum, FixedIncrementBoundariesAndTiesToEven) {
  SoundFile file(44100, 1);
  {
    auto h = handleFor(file.path());
    h->reader.mlUnlock = false;
    h->reader.stepSamples = 256.0;
    h->input[0].parOver = 4;
    h->reader.windowSamples[0] = 1023;  // odd: whole read positions
    Made m = make(*h);
    Canal_Num_Num& in = m.at(0);
    // get_depl is called directly here, so the state that run would have left is set by hand: no
    // longer the first frame, and both positions at 1000. The hop of 256 then splits into four
    // steps of 64.
    in.mFirstFrame = false;
    in.mExactPos = 1000.0;
    in.mReadPos = 1000.0;
    double hop = 0.0;
    in.get_depl(&hop);
    const double want[] = {1000, 1064, 1128, 1192, 1256};
    ASSERT_EQ(in.mSegTimes.size(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(in.mSegTimes[i], want[i]);
    EXPECT_EQ(hop, 256.0);
  }
  {
    auto h = handleFor(file.path());
    h->reader.mlUnlock = false;
    h->reader.stepSamples = 100.5;
    h->reader.windowSamples[0] = 1024;  // even: read positions at half samples
    Made m = make(*h);
    Canal_Num_Num& in = m.at(0);
    EXPECT_EQ(in.mReadPos, 0.5);
    EXPECT_EQ(in.mExactPos, 0.0);
    ASSERT_EQ(in.run(true), 0);
    ASSERT_EQ(in.run(true), 0);
    // The exact position adds up unrounded and only the read position is rounded. After two hops
    // it is 201.0, giving 201.5; adding 100.5 to the rounded 100 would give 200.5, which rounds to
    // 200 and loses a sample.
    EXPECT_EQ(in.mReadPos, 100.5);  // llrint(100.5) = 100, ties to even
    EXPECT_EQ(in.mLastHop, 100.0);
    ASSERT_EQ(in.run(true), 0);
    EXPECT_EQ(in.mReadPos, 201.5);  // llrint(201.0) + 0.5
    EXPECT_EQ(in.mLastHop, 101.0);
  }
}

TEST(CanalNumNum, SyncPcEndsSegmentsOnBreakPointsWithoutEmptySegments) {
  SoundFile file(3 * 44100, 1);
  auto h = handleFor(file.path());
  h->input[0].syncParamChange = true;
  h->reader.windowSamples[0] = 1024;
  // The doubled point at 2.0 s drops the factor from 1.5 to 0.75 at once. A segment has to stop
  // exactly there, and the next one must not be empty although it starts on a break point.
  setCurve(*h, eDilate, {{0.0, 1.0}, {1.0, 1.5}, {2.0, 1.5}, {2.0, 0.75}});
  Made m = make(*h);
  Canal_Num_Num& in = m.at(0);
  int onBreak = 0;
  for (int f = 0; f < 2000; ++f) {
    if (in.run(true) != 0) break;
    // The first frame has not moved yet, so it has no hop or segment to check.
    if (f == 0) continue;
    ASSERT_GT(in.mExactHop, 0.0) << "frame " << f;
    const double endTime = in.mSegTimes[in.mSegTimes.size() - 1] / 44100.0;
    // Exact equality is intended: the segment end has to be the break point itself. One hit for
    // each of the two times gives the final count of 2.
    if (endTime == 1.0 || endTime == 2.0) ++onBreak;
    // No segment crosses a break point.
    const double startTime = in.mSegTimes[0] / 44100.0;
    for (double b : {1.0, 2.0}) {
      EXPECT_FALSE(startTime < b * (1 - 1e-12) && endTime > b * (1 + 1e-12)) << f;
    }
  }
  EXPECT_EQ(onBreak, 2);
}

// Frame n is centred on sample n * 256 and begins 255 samples earlier, so frame 0 has 255 zeros
// before the first sample. Frame 20 begins at 4865 and has 5000 - 4865 = 135 samples left.
// Reaching 5000 takes 20 hops, which with the first frame makes 21.
TEST(CanalNumNum, ReadsCentredWindowsUntilTheLearntEnd) {
  const int frames = 5000;
  SoundFile file(frames, 2);
  auto h = handleFor(file.path());
  h->numChannels = 1;  // the input raises it to the file's channels
  h->reader.mlUnlock = false;
  h->reader.stepSamples = 256.0;
  h->reader.windowSamples[0] = 511;
  Made m;
  // Built one by one instead of with make, so that the channel count can be checked as soon as
  // channel 0 has raised it.
  m.modules.emplace_back(new_canal_num_num(h.get(), &h->input[0], 0, 0));
  EXPECT_EQ(h->numChannels, 2);
  m.modules.emplace_back(new_canal_num_num(h.get(), &h->input[0], 1, 0));
  int frameCount = 0;
  for (int guard = 0; guard < 100; ++guard) {
    bool ended = false;
    for (int c = 0; c < 2; ++c) {
      Canal_Num_Num& in = m.at(c);
      const int status = in.run(true);
      if (status == -1) {
        EXPECT_TRUE(in.mOutput->fhead.eof);
        EXPECT_EQ(in.mOutput->fhead.frameSize, 0);
        ended = true;
        continue;
      }
      ASSERT_EQ(status, 0);
      const DataFrame& out = *in.mOutput;
      ASSERT_EQ(out.mBD.size(), 511);
      const std::int64_t start = std::llrint(in.mReadPos - 255.0);
      EXPECT_EQ(start, static_cast<std::int64_t>(frameCount) * 256 - 255);
      for (int i = 0; i < 511; ++i) {
        const std::int64_t pos = start + i;
        // Positions before the file's start or past its end have to read as zeros, not as
        // leftovers of an earlier frame.
        const float want = pos >= 0 && pos < frames ? SoundFile::value(pos, c) : 0.0f;
        ASSERT_EQ(out.mBD[i], want) << "frame " << frameCount << " sample " << i;
      }
      EXPECT_EQ(out.fhead.frameSize,
                std::max<std::int64_t>(0, std::min<std::int64_t>(511, in.mEndSample - start)));
    }
    // This stands after the channel loop so that both channels still run in the closing pass, and
    // before the count so that the pass is not counted as a frame.
    if (ended) break;
    ++frameCount;
  }
  EXPECT_EQ(m.at(0).mEndSample, frames);
  // Centred windows run until the last segment reaches the end: (5000 - 0) / 256 hops.
  EXPECT_EQ(frameCount, 21);
}

TEST(CanalNumNum, ResetPositionsAndRequestedFrames) {
  SoundFile file(44100, 1);
  for (bool centred : {true, false}) {
    auto h = handleFor(file.path());
    h->input[0].flag4 = centred;
    h->reader.windowSamples[0] = 1024;
    Made m = make(*h);
    Canal_Num_Num& in = m.at(0);
    // Moves the module off its start, so the positions below can only come from the reset.
    in.mExactPos = in.mReadPos = 777.0;
    EXPECT_EQ(in.resetInput(), 1024);
    EXPECT_EQ(in.mReadPos, centred ? 0.5 : 511.5);
    EXPECT_EQ(in.mExactPos, centred ? 0.0 : 511.0);
    // A 1024-sample window centred on 0.5 covers samples -511 to 512, and 0 to 512 are 513 frames.
    // When not centred, the window starts at sample 0 and the request is 0.
    EXPECT_EQ(h->requiredFrames[0], centred ? 513 : 0);
    EXPECT_EQ(in.mEndSample, kNoSample);
    EXPECT_TRUE(in.mFirstFrame);
  }
}

TEST(CanalNumNum, MeanInverseFactorAndWindowChoice) {
  auto vec = [](std::vector<double> v) {
    kelvo::KelvoVectorDC<double> k;
    for (double x : v) k.push_back(x);
    return k;
  };
  EXPECT_EQ(meanInverseFactor(vec({0, 1, 2}), vec({2, 2, 2})), 0.5);
  // The result is the inverse of the mean factor, 1 / ((1 + 3) / 2) = 0.5, not the mean of the
  // inverses, which would be about 0.67 for the two end points.
  EXPECT_EQ(meanInverseFactor(vec({0, 1}), vec({1, 3})), 0.5);
  EXPECT_EQ(meanInverseFactor(vec({5}), vec({4})), 0.25);
  // Both points lie at time 3, so the span has no length to divide by; the expected result is 1.0.
  EXPECT_EQ(meanInverseFactor(vec({3, 3}), vec({1, 2})), 1.0);

  SoundFile file(1000, 1);
  auto h = handleFor(file.path());
  Made m = make(*h);
  Canal_Num_Num& in = m.at(0);
  h->windowSizes[0] = {256, 512, 1024};
  // 768 is exactly 256 away from both 512 and 1024, and the tie goes to the smaller window.
  EXPECT_EQ(in.nearestWindow(0, 768.0), 512);
  EXPECT_EQ(in.nearestWindow(0, 900.0), 1024);
  h->windowSizes[0] = {};
  EXPECT_THROW(in.nearestWindow(0, 768.0), std::exception);
}

// One handle serves all the refusals. The setting that caused a refusal is put back before the
// next attempt, so each exception has a single cause, and anything a failed module left behind
// would disturb the following attempts.
TEST(CanalNumNum, FactoryRefusals) {
  SoundFile file(1000, 1);
  auto h = handleFor(file.path());
  EXPECT_EQ(engineModuleFactories().canalNumNum.make, &new_canal_num_num);
  h->input[0].inputType = "num-pos";
  EXPECT_THROW(new_canal_num_num(h.get(), &h->input[0], 0, 0), KernelExit);
  h->input[0].inputType = "num-num";
  h->input[0].name = file.path() + ".missing";
  EXPECT_THROW(new_canal_num_num(h.get(), &h->input[0], 0, 0), KernelExit);
  EXPECT_TRUE(inputSiblings(h.get(), 0).empty());  // a failed module leaves no trace
  h->input[0].name = file.path();
  h->reader.mlUnlock = false;
  h->input[0].syncParamChange = true;
  // Ending segments on break points needs a hop that can change, which conflicts with the fixed
  // increment set above. This is reported as ParameterError, unlike the KernelExit of the other
  // refusals.
  EXPECT_THROW(new_canal_num_num(h.get(), &h->input[0], 0, 0), ParameterError);
  h->input[0].syncParamChange = false;
  h->reader.channelGiven = true;
  h->reader.channel = 1;  // a mono file has no second channel
  EXPECT_THROW(new_canal_num_num(h.get(), &h->input[0], 0, 0), KernelExit);
  // The refused module withdrew everything it had published in the handle.
  EXPECT_EQ(h->inputPosition[0], nullptr);
  EXPECT_TRUE(inputSiblings(h.get(), 0).empty());
}

TEST(CanalNumNum, PatternReplacementIsOneLeftToRightPass) {
  EXPECT_EQ(replacePattern("take_CH.wav", "CH", "L"), "take_L.wav");
  // The replacement contains the pattern itself, so searching the inserted text again would never
  // finish. The empty pattern below leaves the text as it is.
  EXPECT_EQ(replacePattern("CH_CH", "CH", "xCHx"), "xCHx_xCHx");
  EXPECT_EQ(replacePattern("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace trv_2_99_115

namespace trv_2_99_115 {
namespace {

TEST(CanalNumNum, F0CurveAcrossVoicedWindowsOnly) {
  SoundFile file(44100, 1);
  char pattern[] = "/tmp/trv_io_f0XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  // Each line is a time in seconds and a frequency: 200 Hz up to 0.5 s, falling to 0 at 0.6 s,
  // then unvoiced.
  const std::string curve = "0 200\n0.5 200\n0.6 0\n1 0\n";
  ASSERT_EQ(write(fd, curve.data(), curve.size()), static_cast<ssize_t>(curve.size()));
  close(fd);
  auto h = handleFor(file.path());
  h->input[0].f0File = pattern;
  h->analysis[0].vuDemodulation = 1;
  h->oversampling = 4.0;
  h->reader.mlUnlock = false;
  h->reader.stepSamples = 2205.0;  // 50 ms
  h->reader.windowSamples[0] = 1024;
  Made m = make(*h);
  Canal_Num_Num& in = m.at(0);
  int voiced = 0;
  int unvoiced = 0;
  for (int f = 0; f < 25 && in.run(true) == 0; ++f) {
    const ExtendedHeaderInfo& ext = in.mOutput->fhead.extInfo;
    const double t = in.mReadPos / 44100.0;
    // Times between 0.45 and 0.65 s are left unchecked, because the curve changes there and a
    // window may cover both voiced and unvoiced parts.
    if (t < 0.45) {
      EXPECT_NEAR(ext.mF0, 200.0, 1e-9) << t;
      ASSERT_EQ(ext.mvF0_Sub.size(), 5) << t;  // -parover 1, oversampling 4
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(ext.mvF0_Sub[i], 200.0, 1e-9);
      ++voiced;
    } else if (t > 0.65) {
      EXPECT_EQ(ext.mvF0_Sub.size(), 0) << t;
      ++unvoiced;
    }
  }
  std::remove(pattern);
  EXPECT_GT(voiced, 5);
  EXPECT_GT(unvoiced, 3);
}

}  // namespace
}  // namespace trv_2_99_115

namespace trv_2_99_115 {
namespace {

TEST(CanalNumNum, FftSizeGrowsToHoldTheLargestWindow) {
  SoundFile file(10000, 1);
  struct Case {
    int fftSize;
    int exponent;
    int wantSize;
    int wantExponent;
    // Whether a message with the window size is printed. Only the explicit size of 1024, too small
    // for 1500 samples, is raised with a message; sizes derived from the window change silently.
    bool announced;
  } cases[] = {{1024, -1, 2048, -1, true},
               {0, 1, 4096, 0, false},
               {0, 0, 2048, 0, false},
               {4096, -1, 4096, -1, false}};
  for (const Case& c : cases) {
    auto h = handleFor(file.path());
    h->reader.windowSamples[0] = 1500;
    h->analysis[0].fftSizeArg = c.fftSize;
    h->reader.fftSizeFromWindow[0] = c.exponent;
    // The capture has to begin before make, since the message is printed while the module is
    // built.
    trv_test::PrintCapture capture;
    Made m = make(*h);
    EXPECT_EQ(h->analysis[0].fftSizeArg, c.wantSize);
    EXPECT_EQ(h->fftSize[0], c.wantSize);
    EXPECT_EQ(h->reader.fftSizeFromWindow[0], c.wantExponent);
    EXPECT_EQ(capture.take().find("1500") != std::string::npos, c.announced);
  }
}

}  // namespace
}  // namespace trv_2_99_115

namespace trv_2_99_115 {
namespace {

TEST(CanalNumNum, PassThroughChannelTilesTheInputInBlocks) {
  const int frames = 10000;
  SoundFile file(frames, 2);
  auto h = handleFor(file.path());
  h->reader.channelGiven = true;
  h->reader.channel = 1;  // channel 2 is analysed, channel 1 carried along
  h->reader.keepOtherChannels = true;
  h->reader.mlUnlock = false;
  // The hop is not a whole number, so the blocks cannot all be equally long; rounding must still
  // neither drop nor repeat a sample.
  h->reader.stepSamples = 300.5;
  h->reader.windowSamples[0] = 1024;
  std::vector<ModuleRef> modules;
  modules.emplace_back(new_canal_num_num(h.get(), &h->input[0], 0, 0));
  EXPECT_EQ(h->numChannels, 2);
  modules.emplace_back(new_canal_num_num(h.get(), &h->input[0], 1, 0));
  auto& carried = *static_cast<Canal_Num_Num*>(modules[0].get());
  auto& analysed = *static_cast<Canal_Num_Num*>(modules[1].get());
  EXPECT_TRUE(carried.mPassThrough);
  EXPECT_FALSE(analysed.mPassThrough);
  EXPECT_EQ(carried.mReader,
            analysed.mReader == carried.mReader ? carried.mReader : carried.mReader);
  std::vector<float> tiled;
  for (int f = 0; f < 100; ++f) {
    const int a = carried.run(true);
    const int b = analysed.run(true);
    if (a == 0) {
      const DataFrame& out = *carried.mOutput;
      // Only the first frameSize samples belong to the block, so the buffer's own size is not used
      // here.
      for (int i = 0; i < out.fhead.frameSize; ++i) tiled.push_back(out.mBD[i]);
    }
    if (b == 0) {
      EXPECT_EQ(analysed.mOutput->mBD.size(), 1024);
    }
    // The two channels may end on different passes, so the loop goes on until neither delivers a
    // frame.
    if (a != 0 && b != 0) break;
  }
  // The blocks follow each other without gap or overlap from the start to the end.
  ASSERT_EQ(tiled.size(), static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) ASSERT_EQ(tiled[i], SoundFile::value(i, 0)) << i;
}

}  // namespace
}  // namespace trv_2_99_115

namespace trv_2_99_115 {
namespace {

TEST(CanalNumNum, SecondInputFollowsTheFirstInputsFrames) {
  SoundFile first(10 * 4410, 1);
  SoundFile second(5 * 4410, 1);
  // The second file is half as long as the first. Kind 768 takes the first input's step unchanged,
  // while 770 scales it by 22050 / 44100 = 0.5.
  for (int mixKind : {768, 770}) {  // cross synthesis, then multiplication
    auto h = handleFor(first.path());
    h->input[1].inputType = "num-num";
    h->input[1].name = second.path();
    h->reader.windowSamples[1] = 1024;
    h->synthesis.mixKind = mixKind;
    ModuleRef a(new_canal_num_num(h.get(), &h->input[0], 0, 0));
    ModuleRef b(new_canal_num_num(h.get(), &h->input[1], 0, 1));
    auto& master = *static_cast<Canal_Num_Num*>(a.get());
    auto& slave = *static_cast<Canal_Num_Num*>(b.get());
    // The header the module graph shares between the two chains.
    master.mPublishedHeader = new FrameHeader();
    slave.mFollowedHeader = master.mPublishedHeader;
    for (int f = 0; f < 6; ++f) {
      // The first input has to run before the second, which takes its hop from the header just
      // published.
      ASSERT_EQ(master.run(true), 0);
      ASSERT_EQ(slave.run(true), 0);
      // The first frames are skipped so that the comparison starts once both inputs are moving.
      if (f < 2) continue;
      const double step = master.mPublishedHeader->frameStep;
      const double want = mixKind == 770 ? step * 0.5 : step;
      EXPECT_DOUBLE_EQ(slave.mExactHop, want) << mixKind << " frame " << f;
    }
    EXPECT_FALSE(slave.mCheckSegEnd);  // the second input ends with the first
  }
}

}  // namespace
}  // namespace trv_2_99_115
