#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/lib-sf.h"
#include "engine/util/tests/test_support.h"
#include "tests/support/sound_writer.h"

namespace {

using namespace trv_2_99_115;
using util_test::fatalText;
using util_test::PrintCapture;
using util_test::ScopedEnv;
using util_test::ScopedWorkingDirectory;
using util_test::TempDir;

class LibSfTest : public ::testing::Test {
 protected:
  void SetUp() override { util_test::loadTestMessages(); }

  // A sine of `frames` frames in every channel, written through libsndfile in `format`.
  static std::vector<double> signal(int frames, int channels) {
    std::vector<double> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        samples[static_cast<size_t>(i) * channels + c] = 0.5 * std::sin(0.01 * i * (c + 1));
      }
    }
    return samples;
  }

  std::string writeSound(const std::string& name, int format, int rate, int channels, int frames) {
    const std::string path = dir_.file(name);
    try {
      sound_writer::writeSound(path, format, rate, channels, signal(frames, channels));
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    return path;
  }

  SoundFileInput input(double rawRate = -1.0) {
    SoundFileInput in;
    in.mEngine = &engine_;
    in.mSampleRate = rawRate;
    return in;
  }

  TempDir dir_;
  SoundFileEngineState engine_;
};

TEST_F(LibSfTest, SoundFilesOpenWithTheirRateChannelsSampleKindAndLength) {
  const struct {
    const char* name;
    int format;
    int rate;
    int channels;
    int frames;
    int integerSamples;
    int bytesPerSample;
    const char* decoded;  // the coding the warning names; null: no warning
  } cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000, 1, 2, nullptr},
      {"b.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, 777, 1, 3, nullptr},
      {"c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 3, 1500, 1, 2, nullptr},
      {"d.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 8000, 1, 10, 1, 4, nullptr},
      {"e.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 2, 333, 0, 4, nullptr},
      {"f.au", SF_FORMAT_AU | SF_FORMAT_DOUBLE, 11025, 1, 64, 0, 8, nullptr},
      {"g.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 16000, 1, 100, 1, 1, nullptr},
      // 8-bit unsigned and mu-law samples are described as 16-bit integers, with the coding
      // named for the caller's warning.
      {"h.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 16000, 2, 100, 1, 2, "Unsigned 8 bit PCM"},
      {"i.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, 100, 1, 2, "U-Law"},
  };
  for (const auto& c : cases) {
    const std::string path = writeSound(c.name, c.format, c.rate, c.channels, c.frames);
    SoundFileInput in = input();
    PrintCapture printed;
    openSoundFile(in, path.c_str(), false);
    EXPECT_EQ(in.mPath, path);
    EXPECT_EQ(in.mSampleRate, c.rate) << c.name;
    EXPECT_EQ(in.mChannels, c.channels) << c.name;
    EXPECT_EQ(in.mFormat, c.format) << c.name;
    EXPECT_EQ(in.mInfo.format, c.format) << c.name;
    EXPECT_EQ(in.mIntegerSamples, c.integerSamples) << c.name;
    EXPECT_EQ(in.mBytesPerSample, c.bytesPerSample) << c.name;
    EXPECT_EQ(in.mFrameCount, c.frames) << c.name;
    EXPECT_EQ(in.mDecodedCoding, c.decoded != nullptr ? c.decoded : "") << c.name;
    EXPECT_EQ(printed.take(), "") << c.name;
    // The reader starts empty, over an open file.
    ASSERT_NE(in.mFileObj, nullptr);
    EXPECT_EQ(in.mFileObj->mFileEnd, -1);
    EXPECT_EQ(in.mFileObj->mBlockSize, 0);
    EXPECT_EQ(in.mFileObj->mBlockFactor, 10);
    EXPECT_EQ(in.mFileObj->mFilePos, 0);
    EXPECT_TRUE(in.mFileObj->mBuffer.empty());
    EXPECT_EQ(in.mFileObj->mInfo.frames, c.frames);
    ASSERT_NE(in.mFileObj->mFile, nullptr);
  }
}

TEST_F(LibSfTest, HeaderlessInputIsReadAsRawFloats) {
  // 3 frames of 2 channels of 32-bit floats, written byte by byte.
  const float samples[6] = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f};
  const std::string path =
      dir_.write("raw.f32", std::string(reinterpret_cast<const char*>(samples), sizeof samples));
  engine_.mChannelCount = 2;
  const struct {
    double rate;
    int expectedRate;
  } cases[] = {{44100.7, 44100}, {8000.0, 8000}, {100.9, 100}};
  for (const auto& c : cases) {
    SoundFileInput in = input(c.rate);
    openSoundFile(in, path.c_str(), false);
    EXPECT_EQ(in.mSampleRate, c.expectedRate);
    EXPECT_EQ(in.mFormat, 0x40006);
    EXPECT_EQ(in.mChannels, 2);
    EXPECT_EQ(in.mFrameCount, 3);
    EXPECT_EQ(in.mIntegerSamples, 0);
    EXPECT_EQ(in.mBytesPerSample, 4);
    float read[6] = {0};
    ASSERT_EQ(sf_readf_float(in.mFileObj->mFile, read, 3), 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(read[i], samples[i]);
  }
  // Raw rates the sound-file library cannot take end the run naming the file and the library's
  // reason (the system would open the file).
  for (double bad : {0.0, -2.0, std::nan("")}) {
    SoundFileInput in = input(bad);
    const std::string text = fatalText([&] { openSoundFile(in, path.c_str(), false); });
    EXPECT_EQ(text.rfind("cannot open sound <" + path + ">, not a sound <", 0), 0u) << text;
    EXPECT_GT(text.size(), ("cannot open sound <" + path + ">, not a sound <>").size()) << bad;
  }
}

TEST_F(LibSfTest, ARateOfMinusOneReadsTheHeader) {
  const std::string path = writeSound("x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32000, 1, 50);
  for (double rate : {-1.0, -1.5, -1.999}) {
    SoundFileInput in = input(rate);
    openSoundFile(in, path.c_str(), false);
    EXPECT_EQ(in.mSampleRate, 32000) << rate;
    EXPECT_EQ(in.mFormat, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << rate;
  }
}

TEST_F(LibSfTest, ResolveSoundPathAgainstSfdir) {
  const struct {
    std::optional<std::string> sfdir;
    const char* name;
    const char* resolved;
  } cases[] = {
      {"/snd", "take.aiff", "/snd/take.aiff"},         {"/snd", "./take.aiff", "./take.aiff"},
      {"/snd", "../take.aiff", "../take.aiff"},        {"/snd", "/tmp/take.aiff", "/tmp/take.aiff"},
      {"/snd", "sub/take.aiff", "/snd/sub/take.aiff"}, {"/snd", ".hidden", "/snd/.hidden"},
      {"/snd/", "take.aiff", "/snd//take.aiff"},       {"", "take.aiff", "/take.aiff"},
      {std::nullopt, "take.aiff", "take.aiff"},        {std::nullopt, "./take.aiff", "./take.aiff"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("SFDIR", c.sfdir);
    std::string path = "old";
    resolveSoundPath(c.name, path);
    EXPECT_EQ(path, c.resolved) << c.name;
  }
  const std::pair<const char*, bool> explicitNames[] = {
      {"./a", true}, {"../a", true}, {"/a", true},   {".a", false},
      {"..", false}, {".", false},   {"a/b", false}, {"", false},
  };
  for (const auto& [name, isExplicit] : explicitNames) {
    EXPECT_EQ(isExplicitPath(name), isExplicit) << name;
  }
  EXPECT_TRUE(isAbsolutePath("/a"));
  EXPECT_FALSE(isAbsolutePath("./a"));
  EXPECT_FALSE(isAbsolutePath(""));
}

TEST_F(LibSfTest, MakeAbsoluteSoundPathFoldsOneLeadingDotDirectory) {
  ScopedEnv env("SFDIR", std::nullopt);
  dir_.write("home/u/work/keep", "");
  const std::string work = dir_.file("home/u/work");
  const std::string parent = dir_.file("home/u");
  const struct {
    std::string cwd;
    const char* name;
    std::string absolute;
  } cases[] = {
      {work, "x.wav", work + "/x.wav"},
      {work, "./x.wav", work + "/x.wav"},
      {work, "../x.wav", parent + "/x.wav"},
      {work, "././x.wav", work + "/./x.wav"},  // only one leading "./" is folded
      {work, "/abs/x.wav", "/abs/x.wav"},
      {"/", "../x.wav", "/x.wav"},
  };
  for (const auto& c : cases) {
    ScopedWorkingDirectory cwd(c.cwd);
    std::string path;
    makeAbsoluteSoundPath(c.name, path);
    EXPECT_EQ(path, c.absolute) << c.cwd << " " << c.name;
  }
  // With SFDIR set, the resolved name is made absolute.
  ScopedEnv sfdir("SFDIR", "snd");
  ScopedWorkingDirectory cwd(work);
  std::string path;
  makeAbsoluteSoundPath("x.wav", path);
  EXPECT_EQ(path, work + "/snd/x.wav");
}

TEST_F(LibSfTest, NamesResolveThroughSfdirAndTheFirstInputSetsTheEnginePath) {
  const std::string first = writeSound("first.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 10);
  writeSound("second.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 20);
  ScopedWorkingDirectory cwd("/");
  ScopedEnv env("SFDIR", dir_.path());
  SoundFileInput one = input();
  openSoundFile(one, "first.wav", false);
  EXPECT_EQ(one.mPath, first);
  EXPECT_EQ(engine_.mInputSoundPath, first);
  SoundFileInput two = input();
  openSoundFile(two, "second.wav", false);
  EXPECT_EQ(two.mFrameCount, 20);
  EXPECT_EQ(engine_.mInputSoundPath, first);

  // "stdin2" is an ordinary name, and the system says why it does not open.
  SoundFileInput three = input();
  EXPECT_EQ(fatalText([&] { openSoundFile(three, "stdin2", false); }),
            "cannot open sound <" + dir_.path() + "/stdin2>, system <No such file or directory>");
}

// In place, the file is read (its result is written beside it and replaces it at the end) and
// held for the run: a second in-place open of it is refused until the first reader is closed.
// What is not a regular file is refused.
TEST_F(LibSfTest, InPlaceOpensForReadingAndHoldsTheFileForTheRun) {
  const std::string path = writeSound("p.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 10);
  {
    SoundFileInput in = input();
    openSoundFile(in, path.c_str(), true);
    EXPECT_EQ(in.mFrameCount, 10);
    EXPECT_GE(in.mFileObj->mLockDescriptor, 0);
    const short frame[1] = {1234};
    EXPECT_EQ(sf_writef_short(in.mFileObj->mFile, frame, 1), 0);
    SoundFileInput second = input();
    EXPECT_EQ(fatalText([&] { openSoundFile(second, path.c_str(), true); }), "busy <" + path + ">");
    SoundFileInput reading = input();  // an input that only reads is not held off
    openSoundFile(reading, path.c_str(), false);
  }
  SoundFileInput again = input();
  openSoundFile(again, path.c_str(), true);
  again.mFileObj.reset();

  const std::string fifo = dir_.file("f.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SoundFileInput pipe = input();
  EXPECT_EQ(fatalText([&] { openSoundFile(pipe, fifo.c_str(), true); }),
            "not a file <" + fifo + ">");
}

// Puts a file descriptor in place of standard input for the lifetime of the object.
class ScopedStdin {
 public:
  explicit ScopedStdin(int fd) : saved_(dup(0)) {
    dup2(fd, 0);
    close(fd);
  }
  ~ScopedStdin() {
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  int saved_;
};

TEST_F(LibSfTest, StandardInput) {
  const float samples[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  engine_.mChannelCount = 1;
  {
    // A pipe of raw floats: its length cannot be told, so the count is the library's largest.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], samples, sizeof samples), static_cast<ssize_t>(sizeof samples));
    close(fds[1]);
    ScopedStdin redirected(fds[0]);
    SoundFileInput in = input(16000);
    PrintCapture printed;
    openSoundFile(in, "stdin", false);
    EXPECT_EQ(in.mPath, "stdin");
    EXPECT_GE(in.mFrameCount, 1LL << 60);
    EXPECT_LE(in.mFrameCount, kMaxSoundFrames);
    EXPECT_EQ(printed.take(), "");
    float read[4] = {0};
    EXPECT_EQ(sf_readf_float(in.mFileObj->mFile, read, 4), 4);
    EXPECT_EQ(read[3], 0.4f);
  }
  {
    // An AU stream of unknown size with one byte per frame: the library's count exceeds 2^62
    // and is cut to it, silently, since standard input cannot seek.
    std::string au = ".snd";
    for (uint32_t word : {24u, 0xffffffffu, 2u, 8000u, 1u}) {
      for (int shift = 24; shift >= 0; shift -= 8) au.push_back(static_cast<char>(word >> shift));
    }
    au += std::string(16, '\x10');
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], au.data(), au.size()), static_cast<ssize_t>(au.size()));
    close(fds[1]);
    ScopedStdin redirected(fds[0]);
    SoundFileInput in = input();
    PrintCapture printed;
    openSoundFile(in, "stdin", false);
    EXPECT_EQ(in.mSampleRate, 8000);
    EXPECT_EQ(in.mBytesPerSample, 1);
    EXPECT_EQ(in.mFrameCount, kMaxSoundFrames);
    EXPECT_EQ(printed.take(), "");
  }
  {
    // In-place work on a pipe is refused.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], samples, sizeof samples), static_cast<ssize_t>(sizeof samples));
    close(fds[1]);
    ScopedStdin redirected(fds[0]);
    SoundFileInput in = input(16000);
    EXPECT_EQ(fatalText([&] { openSoundFile(in, "stdin", true); }), "cannot seek <stdin>");
  }
  {
    // A sound file given as standard input is read by its header; "stdin" is never looked up
    // in SFDIR, and the engine path is made from the name.
    const std::string path = writeSound("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2, 40);
    ScopedEnv env("SFDIR", "/nowhere");
    ScopedWorkingDirectory cwd(dir_.path());
    ScopedStdin redirected(open(path.c_str(), O_RDONLY));
    engine_.mInputSoundPath.clear();
    SoundFileInput in = input();
    openSoundFile(in, "stdin", false);
    EXPECT_EQ(in.mPath, "stdin");
    EXPECT_EQ(in.mSampleRate, 22050);
    // In place it has no name that a result could replace.
    SoundFileInput inPlace = input();
    EXPECT_EQ(fatalText([&] { openSoundFile(inPlace, "stdin", true); }), "not a file <stdin>");
    EXPECT_EQ(in.mFrameCount, 40);
    EXPECT_EQ(engine_.mInputSoundPath, "/nowhere/stdin");
  }
}

}  // namespace
