// The engine instance as a host drives it: life cycle, feeding, output retrieval and real-time
// parameters, on graphs built from engine command lines.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "engine/api/tests/api_test_support.h"
#include "engine/core/p_handle.h"
#include "engine/io/output_items.h"

namespace {

using namespace trv_2_99_115;
using api_test::Words;

// Streams a stereo sine through the engine in random blocks of 1 to 4096 frames and in blocks of
// 4096; both hosts must get the same samples, bit for bit.
void expectBlockSizeIndependent(const Words& words, const char* name) {
  const std::vector<float> input = api_test::sineFrames(30000, 2);
  P_handle* fixed = api_test::startEngine(words);
  P_handle* random = api_test::startEngine(words);
  ASSERT_TRUE(fixed != nullptr && random != nullptr) << name;
  const std::vector<float> a = api_test::streamThrough(fixed, input, 2, [] { return 4096; });
  std::mt19937 rng(20);
  std::uniform_int_distribution<int> size(1, 4096);
  const std::vector<float> b = api_test::streamThrough(random, input, 2, [&] { return size(rng); });
  EXPECT_GT(a.size(), 0u) << name;
  EXPECT_TRUE(a == b) << name;
  shutdown(fixed);
  shutdown(random);
}

TEST(EngineInstanceStreaming, RandomBlockSizesGiveTheSameOutputAsBlocksOf4096) {
  expectBlockSizeIndependent(api_test::passThroughWords(2), "memory in, memory out");
  expectBlockSizeIndependent(api_test::resamplerWords(2), "resampler");
}

TEST(EngineInstanceStreaming, PassThroughDeliversTheInputDelayedAndTheResamplerHalfAsMany) {
  const std::vector<float> input = api_test::sineFrames(20000, 1);
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  const std::vector<float> out = api_test::streamThrough(h, input, 1, [] { return 777; });
  // The first nonzero output sample is the input's second one (the first is sin 0).
  auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
  ASSERT_NE(first, out.end());
  const std::size_t delay = static_cast<std::size_t>(first - out.begin()) - 1;
  ASSERT_GE(out.size(), delay + input.size());
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(out[delay + i], input[i]) << i;
  shutdown(h);

  P_handle* r = api_test::startEngine(api_test::resamplerWords(1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(api_test::streamThrough(r, input, 1, [] { return 1000; }).size(), 10000u);
  shutdown(r);
}

TEST(EngineInstanceStreaming, ShortSamplesAreScaledBy1Over32767) {
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  std::vector<short> input(3000, 0);
  input[100] = 32767;
  input[101] = -16384;
  std::vector<float> out;
  float chunk[4096];
  ASSERT_GE((process<const short, const short>(h, input.data(), 3000, nullptr, 0)), 0);
  while (processToEOF(h, 1) > 0) {
    const int n = getOutput<float>(h, chunk, 4096, nullptr);
    out.insert(out.end(), chunk, chunk + n);
  }
  auto first = std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; });
  ASSERT_NE(first, out.end());
  EXPECT_EQ(first[0], 1.0f);
  EXPECT_EQ(first[1], static_cast<float>(-16384) * (1.0f / 32767.0f));
  shutdown(h);
}

TEST(EngineInstanceStreaming, PrerollFillsTheOutputAndReportsTheLatency) {
  for (const Words& words : {api_test::passThroughWords(1), api_test::resamplerWords(1)}) {
    int latency = 12345;
    P_handle* h = api_test::startEngine(words, 256, 10, &latency);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(getOBufLevel(h), 10);
    EXPECT_EQ(latency, getCurrDelay(h));
    EXPECT_EQ(latency, static_cast<int>(h->inputFrameCount - h->outputPosition.load()));
    shutdown(h);
    P_handle* plain = api_test::startEngine(words, 256, 0, &latency);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(latency, 0);
    EXPECT_EQ(getOBufLevel(plain), 0);
    shutdown(plain);
  }
  // Without a latency pointer the handle is built all the same.
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1), 256, 10, nullptr);
  ASSERT_NE(h, nullptr);
  shutdown(h);
}

TEST(EngineInstanceLifeCycle, RefusedCommandLinesAndArgumentsFailWithATextAndNoHandle) {
  api_test::loadMessages();
  const Words bad{"trv", "-Imem", "-numC", "1", "-R44100", "-nmt", "-nosuchoption", "--"};
  P_handle* h = reinterpret_cast<P_handle*>(0x1);
  int latency = 7;
  EXPECT_TRUE(trvinit(bad.argc(), bad.argv(), &h, 1024, 0, &latency));
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(latency, 0);
  EXPECT_NE(errorMessageText().find("nosuchoption"), std::string::npos) << errorMessageText();

  const Words good = api_test::passThroughWords(1);
  EXPECT_TRUE(trvinit(good.argc(), good.argv(), nullptr, 1024, 0, &latency));
  EXPECT_NE(errorMessageText().find("null"), std::string::npos);
  // An output block of no frame is refused by the output buffer.
  h = reinterpret_cast<P_handle*>(0x1);
  EXPECT_TRUE(trvinit(good.argc(), good.argv(), &h, 0, 0, &latency));
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(errorMessageText().empty());
  shutdown(nullptr);
}

TEST(EngineInstanceLifeCycle, APrerollOfAnEngineThatReadsAFileOrFramesIsRefusedAndReleased) {
  char pattern[] = "/tmp/trv_api_prerollXXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  std::remove(pattern);
  const std::string path = std::string(pattern) + ".wav";
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> samples(300, 0.25f);
  sf_writef_float(file, samples.data(), 300);
  sf_close(file);
  // A preroll stands for the host's first frames: an engine that reads its sound from a file
  // (here of 300 frames) has no lag to fill, and the preroll is refused.
  api_test::loadMessages();
  const Words words{"trv", "-S", path, "-nmt", "-quiet", "--"};
  P_handle* h = reinterpret_cast<P_handle*>(0x1);
  int latency = 5;
  EXPECT_TRUE(trvinit(words.argc(), words.argv(), &h, 256, 100000, &latency));
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(latency, 0);
  EXPECT_NE(errorMessageText().find("trvinit: a preroll (100000 frames) needs the first input's "
                                    "samples from memory (-Imem): this engine reads its sound "
                                    "from a file"),
            std::string::npos)
      << errorMessageText();
  std::remove(path.c_str());
  // An engine that takes analysis frames from the host has no lag to fill either; the refusal
  // says what it reads.
  const Words frames{"trv", "-memana", "-R44100", "-quiet", "-Z", "--"};
  h = reinterpret_cast<P_handle*>(0x1);
  EXPECT_TRUE(trvinit(frames.argc(), frames.argv(), &h, 256, 3000, &latency));
  EXPECT_EQ(h, nullptr);
  EXPECT_NE(errorMessageText().find("this engine reads frames of analysis data that the host "
                                    "gives"),
            std::string::npos)
      << errorMessageText();
}

TEST(EngineInstanceLifeCycle, ErrorTextCopiesAreCutAndBadBuffersRefused) {
  setErrorMessage("abcdef");
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(getErrorMessage(buffer, 1));
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
  EXPECT_TRUE(getErrorMessage(buffer, 4));
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(getErrorMessage(buffer, 16));
  EXPECT_STREQ(buffer, "abcdef");
  std::memset(buffer, 'x', sizeof buffer);
  for (int length : {0, -1, -100}) EXPECT_FALSE(getErrorMessage(buffer, length)) << length;
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_FALSE(getErrorMessage(nullptr, 16));
}

TEST(EngineInstanceLifeCycle, AccessorsAnswerForEveryIndex) {
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(getCurrDelay(nullptr), 0);
  EXPECT_EQ(getWindowSize(h, 0), 1024);
  for (int input : {1, 2, -1}) {
    EXPECT_EQ(getWindowSize(h, input), -1) << input;
    EXPECT_EQ(getRequiredFrames(h, input), 0) << input;
  }
  for (int input : {2, -1, 1000}) EXPECT_EQ(getFFTSize(h, input), -1) << input;
  EXPECT_EQ(getFFTSize(h, 1), 0);
  EXPECT_EQ(getMaxPosition(h), 1.0);
  EXPECT_EQ(getPosition(h), 0.0);
  EXPECT_EQ(getRtParamsSize(h), 0);
  shutdown(h);
}

TEST(EngineInstanceInput, FeedingCountsEdgesAndEndedGraphs) {
  EXPECT_EQ((process<const float, const float>(nullptr, nullptr, 10, nullptr, 0)), -1);
  EXPECT_EQ(process(static_cast<P_handle*>(nullptr)), -1);
  EXPECT_EQ(processToEOF(nullptr, 10), 0);
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  std::vector<float> data(5000, 0.25f);
  // No frame: nothing runs, the input position stays.
  EXPECT_EQ((process<const float, const float>(h, data.data(), 0, nullptr, 0)), 0);
  EXPECT_EQ(h->inputFrameCount, 0);
  EXPECT_EQ((process<const float, const float>(h, data.data(), -5, nullptr, 0)), -1);
  EXPECT_NE(errorMessageText().find("negative"), std::string::npos);
  // Fewer frames than the input asks for are stored; the graph waits. (The input takes the sound
  // in consecutive blocks: its first, empty block asks for nothing, the next for a whole block.)
  EXPECT_EQ((process<const float, const float>(h, data.data(), 3, nullptr, 0)), 0);
  const int need = getRequiredFrames(h, 0);
  ASSERT_GT(need, 3);
  EXPECT_EQ((process<const float, const float>(h, data.data(), 3, nullptr, 0)), 0);
  EXPECT_EQ(getRequiredFrames(h, 0), need - 3);
  // A null input feeds silence and still moves the stream on.
  EXPECT_GE((process<const float, const float>(h, nullptr, 2000, nullptr, 0)), 0);
  EXPECT_EQ(h->inputFrameCount, 2006);
  // Drained to the end, the graph takes nothing more: frames given then are refused, not
  // dropped while the call reports success.
  while (processToEOF(h, 0) > 0) h->outBuffer.skipFrames(h->outBuffer.availableFrames());
  EXPECT_EQ(processToEOF(h, 0), 0);
  EXPECT_EQ((process<const float, const float>(h, data.data(), 5000, nullptr, 0)), -1);
  EXPECT_NE(errorMessageText().find("process: the input has ended"), std::string::npos)
      << errorMessageText();
  EXPECT_EQ((process<const float, const float>(h, data.data(), 0, nullptr, 0)), 0);
  EXPECT_EQ(process(h), -1);
  shutdown(h);
}

TEST(EngineInstanceInput, AFrameOfTheWrongSizeIsRefused) {
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  std::vector<float> frame(100, 0.0f);
  EXPECT_EQ(processFrame<const float>(h, frame.data(), 100, 0.0), -1);
  // The text tells both sizes: the window given and the one the input takes.
  const std::string window = std::to_string(getWindowSize(h, 0));
  EXPECT_EQ(errorMessageText(),
            "processFrame called with wrong frame size: a window of 100 frames "
            "was given; the input takes windows of " +
                window + " frames (getWindowSize)\n");
  EXPECT_EQ(processFrame<const float>(nullptr, frame.data(), 100, 0.0), -1);
  shutdown(h);
}

// ---- Output retrieval

TEST(EngineInstanceOutput, SampleReadsCountFramesAndLevels) {
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1), 1024, 10);
  ASSERT_NE(h, nullptr);
  const int buffered = getOBufLevel(h);
  ASSERT_GE(buffered, 10);
  float out[8192];
  int level = -123;
  EXPECT_EQ(getOutput<float>(h, out, -1, &level), 0);
  EXPECT_EQ(level, -123);  // a negative count touches nothing
  EXPECT_EQ(getOutput<float>(h, out, 0, &level), 0);
  EXPECT_EQ(level, buffered);
  EXPECT_EQ(getOutput<float>(h, out, 8192, &level), buffered);
  EXPECT_EQ(level, 0);
  // A record read on a sample handle takes nothing.
  F0Info f0[2];
  EXPECT_EQ(getOutput<F0Info>(h, f0, 2, &level), 0);
  EXPECT_EQ(level, 0);
  shutdown(h);
}

// A handle whose output is analysis data, with its queue filled by hand.
class RecordOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    h = api_test::startEngine(api_test::passThroughWords(1));
    ASSERT_NE(h, nullptr);
    h->itemOutput = true;
  }
  void TearDown() override { shutdown(h); }
  void queueF0(float f0) {
    auto* item = new F0InfoTagged();
    item->info.f0 = f0;
    h->outItems.push_back(item);
  }
  void queueTransient(int rows) {
    auto* item = new TransientInfoTagged();
    item->info.time = 1.5;
    for (int r = 0; r < rows; ++r) {
      item->regions.push_back(100.0f * r);
      item->regions.push_back(100.0f * r + 50.0f);
    }
    h->outItems.push_back(item);
  }
  P_handle* h = nullptr;
};

TEST_F(RecordOutput, ItemsAreTakenInQueueOrderWhileTheyAreOfTheAskedKind) {
  queueF0(100.0f);
  queueF0(200.0f);
  queueTransient(0);
  queueF0(300.0f);
  F0Info f0[10];
  int level = -1;
  EXPECT_EQ(getOutput<F0Info>(h, f0, 10, &level), 2);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(f0[0].f0, 100.0f);
  EXPECT_EQ(f0[1].f0, 200.0f);
  EXPECT_EQ(h->outItems.freeCount(), 2);  // taken items wait for reuse
  EXPECT_EQ(getOutput<F0Info>(h, f0, 10, &level), 0);
  TransientInfo t[1];
  EXPECT_EQ(getOutput<TransientInfo>(h, t, 1, &level), 1);
  EXPECT_EQ(t[0].time, 1.5);
  EXPECT_EQ(getOutput<F0Info>(h, f0, 10, &level), 1);
  EXPECT_EQ(f0[0].f0, 300.0f);
  EXPECT_EQ(level, 0);
  // A sample read on a data handle delivers nothing.
  float samples[16];
  queueF0(1.0f);
  EXPECT_EQ(getOutput<float>(h, samples, 16, &level), 0);
  EXPECT_EQ(getOBufLevel(h), 1);
}

TEST_F(RecordOutput, ExtendedTransientsCopyAtMostTheirCapacity) {
  queueTransient(10);
  queueTransient(3);
  float starts[4] = {-1, -1, -1, -1};
  float ends[4] = {-1, -1, -1, -1};
  ExtendedTransientInfo e{};
  e.startFreqs = starts;
  e.endFreqs = ends;
  e.capacity = 4;
  EXPECT_EQ(getOutput<ExtendedTransientInfo>(h, &e, 1, nullptr), 1);
  EXPECT_EQ(e.numRegions, 10);
  EXPECT_EQ(starts[3], 300.0f);
  EXPECT_EQ(ends[3], 350.0f);
  ExtendedTransientInfo bare{};
  bare.capacity = 4;
  EXPECT_EQ(getOutput<ExtendedTransientInfo>(h, &bare, 1, nullptr), 1);
  EXPECT_EQ(bare.numRegions, 3);
  EXPECT_EQ(bare.time, 1.5);
}

TEST_F(RecordOutput, AComplexSpectrumKeepsTheCallersStorage) {
  auto* item = new ComplexSpecInfoTagged();
  item->info.spectrum.assign(10, std::complex<float>(1.0f, -1.0f));
  h->outItems.push_back(item);
  ComplexSpecInfo out{};
  out.spectrum.reserve(100);
  const std::complex<float>* storage = out.spectrum.data();
  EXPECT_EQ(getOutput<ComplexSpecInfo>(h, &out, 1, nullptr), 1);
  EXPECT_EQ(out.spectrum.size(), 10u);
  EXPECT_EQ(out.spectrum.data(), storage);
  EXPECT_EQ(out.spectrum[9], std::complex<float>(1.0f, -1.0f));
}

// ---- Real-time parameters

TEST(EngineInstanceRtParams, SlotsTakeTheLeadingValuesOnly) {
  P_handle* h = api_test::startEngine(api_test::passThroughWords(1));
  ASSERT_NE(h, nullptr);
  h->rtParams.assign(8, 0.5);  // as if the command line had bound slot 7
  EXPECT_EQ(getRtParamsSize(h), 8);
  setRtParams(h, {});
  EXPECT_EQ(h->rtParams, std::vector<double>(8, 0.5));
  setRtParams(h, {1, 2});
  EXPECT_EQ(h->rtParams[1], 2.0);
  EXPECT_EQ(h->rtParams[2], 0.5);
  setRtParams(h, std::vector<double>(20, 9.0));
  EXPECT_EQ(h->rtParams, std::vector<double>(8, 9.0));
  shutdown(h);
}

std::vector<BreakPoint> pointsOf(BPF& bpf) {
  return std::vector<BreakPoint>(bpf.begin(), bpf.end());
}

bool samePoints(const std::vector<BreakPoint>& a, const std::vector<BreakPoint>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const BreakPoint& p, const BreakPoint& q) {
           return p.x == q.x && p.y == q.y;
         });
}

TEST(EngineInstanceRtParams, ConstantTranspositionAndDilation) {
  P_handle* h = api_test::startEngine(api_test::transformWords(1));
  ASSERT_NE(h, nullptr);
  auto& table = *h->bpfSet.table;
  set_const_transpose(h, 100, 0);
  EXPECT_TRUE(samePoints(pointsOf(table[eTranspose]), {{0.0, 100.0}}));
  EXPECT_TRUE(samePoints(pointsOf(table[eTransposeKe]), {{0.0, 0.0}}));
  // Same sum: the total curve stays (a second point proves it), only the kept part changes.
  table[eTranspose].push_back({2.0, 500.0});
  set_const_transpose(h, 50, 50);
  EXPECT_EQ(table[eTranspose].size(), 2);
  EXPECT_TRUE(samePoints(pointsOf(table[eTransposeKe]), {{0.0, 50.0}}));

  BPF& dilate = table[eDilate];
  dilate.push_back({1.0, 2.0});  // (0, 1), (1, 2)
  set_const_dilate(h, 1.0);
  EXPECT_EQ(dilate.size(), 2);
  set_const_dilate(h, 3.0);
  EXPECT_TRUE(samePoints(pointsOf(dilate), {{0.0, 3.0}}));
  // A locked curve refuses the change and keeps its points.
  dilate.push_back({1.0, 4.0});
  const std::vector<BreakPoint> before = pointsOf(dilate);
  dilate.lock();
  EXPECT_THROW(set_const_dilate(h, 7.0), std::logic_error);
  EXPECT_TRUE(samePoints(pointsOf(dilate), before));
  shutdown(h);
}

TEST(EngineInstanceLifeCycle, ShutdownWithUnreadOutputReleasesEverything) {
  P_handle* h = api_test::startEngine(api_test::resamplerWords(2));
  ASSERT_NE(h, nullptr);
  const std::vector<float> input = api_test::sineFrames(50000, 2);
  EXPECT_GT((process<const float, const float>(h, input.data(), 50000, nullptr, 0)), 0);
  shutdown(h);  // LeakSanitizer checks that nothing stays behind
}

}  // namespace
