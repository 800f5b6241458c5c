// The file reader and its three-block cache, against ramp files written through libsndfile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "common/basic_sound_reader.h"
#include "common/file_obj.h"
#include "common/tests/sound_files.h"

namespace {

using soundtest::rampValue;

// The values a read of `count` frames from `first` must deliver from a ramp of `frames` frames.
std::vector<double> expectedRead(long long first, int count, int channels, long long frames) {
  // Interleaved by frame, the layout a read delivers. Frames before 0 or from `frames` on are
  // zeros, so callers can pass a shortened length to describe a truncated file.
  std::vector<double> v;
  for (long long f = first; f < first + count; ++f) {
    for (int c = 0; c < channels; ++c)
      v.push_back(f >= 0 && f < frames ? rampValue(f, c, channels) : 0.0);
  }
  return v;
}

// Gives each test its own directory, so the files of one test cannot be mistaken for those of
// another.
class FileReader : public ::testing::Test {
 protected:
  std::string writeRamp(const std::string& name, int frames, int channels, int rate = 44100) {
    const std::string path = dir.file(name);
    soundtest::writeWav(path, rate, channels, soundtest::ramp(frames, channels));
    return path;
  }
  soundtest::TempDir dir;
};

// Ten times the request is rounded up to a power of two, with 512 as the floor: 51 frames need 510
// and stay at 512, 52 need 520 and get 1024, 16384 need 163840 and get 262144. The storage holds
// three such blocks for both channels, 3 * 512 * 2 = 3072 values in the first case.
TEST_F(FileReader, BlockSizeIsTheSmallestPowerOfTwoFromTenTimesTheRequest) {
  const std::string path = writeRamp("blocks.wav", 3000, 2);
  const struct {
    int count;
    int block;
  } cases[] = {{1, 512}, {51, 512}, {52, 1024}, {16384, 262144}};
  for (const auto& c : cases) {
    // A new object per case, so the block size comes from this request alone.
    readsnd::FileObj file;
    ASSERT_TRUE(file.open(path.c_str(), 0, -1));
    std::vector<double> dst(static_cast<std::size_t>(c.count) * 2);
    file.read(dst.data(), 0, c.count);
    EXPECT_EQ(file.blockFrames, c.block) << c.count;
    EXPECT_EQ(file.blockStorage.size(), static_cast<std::size_t>(3 * c.block * 2)) << c.count;
    EXPECT_EQ(dst, expectedRead(0, c.count, 2, 3000)) << c.count;
  }
}

TEST_F(FileReader, ZerosOutsideTheSoundAndCountsOnlyFramesBeforeTheEnd) {
  const std::string path = writeRamp("short.wav", 1000, 2);
  readsnd::FileObj file;
  ASSERT_TRUE(file.open(path.c_str(), 0, -1));
  std::vector<double> dst(60, -7.0);
  EXPECT_EQ(file.read(dst.data(), 5, 0), 0);  // nothing written, file untouched
  EXPECT_EQ(dst, std::vector<double>(60, -7.0));
  EXPECT_EQ(file.blockFrames, 0);

  // All 30 frames count although ten lie before the sound: only frames past the end reduce the
  // result. Blocks of 512 starting one block before the request reach frame -10 - 512 + 1536 =
  // 1014, beyond the end at 1000.
  EXPECT_EQ(file.read(dst.data(), -10, 30), 30);  // the first read learns the end
  EXPECT_EQ(file.eofFrame, 1000);
  EXPECT_EQ(dst, expectedRead(-10, 30, 2, 1000));
  EXPECT_EQ(file.read(dst.data(), 990, 30), 10);
  EXPECT_EQ(dst, expectedRead(990, 30, 2, 1000));
  const long long pos = file.filePos;
  EXPECT_EQ(file.read(dst.data(), 5000, 30), 0);  // wholly past the end: no file access
  EXPECT_EQ(dst, std::vector<double>(60, 0.0));
  EXPECT_EQ(file.filePos, pos);
}

TEST_F(FileReader, AccessorsAreMinusOneWithoutAnOpenFile) {
  const std::string path = writeRamp("acc.wav", 100, 3, 22050);
  oscorcommon::BasicSoundReader reader;
  EXPECT_EQ(reader.sampleRate(), -1);
  EXPECT_EQ(reader.channels(), -1);
  EXPECT_EQ(reader.frames(), -1);
  // A failed open must leave the reader as if none had been tried.
  EXPECT_FALSE(reader.open(dir.file("missing.wav").c_str(), 0, -1));
  EXPECT_EQ(reader.frames(), -1);
  ASSERT_TRUE(reader.open(path.c_str(), 0, -1));
  EXPECT_EQ(reader.sampleRate(), 22050);
  EXPECT_EQ(reader.channels(), 3);
  EXPECT_EQ(reader.frames(), 100);
  reader.close(false);
  EXPECT_EQ(reader.sampleRate(), -1);
  EXPECT_EQ(reader.channels(), -1);
  EXPECT_EQ(reader.frames(), -1);
}

// A request of 100 frames gives blocks of 1024, with the middle one starting at the request: 3976,
// 5000 and 6024, ending at 7048. The later reads all fall inside that span. An unchanged filePos
// shows that the file was not read, and unchanged blockStart values show that the cached window
// did not move.
TEST_F(FileReader, CacheServesRepeatsAndShortStepsWithoutTheFile) {
  const std::string path = writeRamp("cache.wav", 20000, 1);
  readsnd::FileObj file;
  ASSERT_TRUE(file.open(path.c_str(), 0, -1));
  std::vector<double> dst(100);
  file.read(dst.data(), 5000, 100);
  const long long pos = file.filePos;
  const long long starts[3] = {file.blockStart[0], file.blockStart[1], file.blockStart[2]};
  // The last start is 5974, so 50 frames come from the middle block and 50 from the one at 6024.
  for (long long first : {5000LL, 5050LL, 5010LL, 5000LL + 1024 - 50 /* straddles two blocks */}) {
    EXPECT_EQ(file.read(dst.data(), first, 100), 100);
    EXPECT_EQ(dst, expectedRead(first, 100, 1, 20000)) << first;
    EXPECT_EQ(file.filePos, pos) << first;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(file.blockStart[j], starts[j]) << first;
  }
}

TEST_F(FileReader, RandomReadsMatchTheFile) {
  const std::string path = writeRamp("random.wav", 23456, 2);
  oscorcommon::BasicSoundReader reader;
  ASSERT_TRUE(reader.open(path.c_str(), 0, -1));
  // The fixed seed repeats the same reads on each run, so a failure can be reproduced.
  std::mt19937 rng(22);
  std::uniform_int_distribution<int> firstDist(-3000, 27000);
  std::uniform_int_distribution<int> countDist(0, 700);
  std::vector<double> dst;
  bool endKnown = false;
  for (int i = 0; i < 400; ++i) {
    // Every third read follows a run that advances 180 frames at a time and ends at 23940, past
    // the end of the sound; the others jump anywhere from before the start to beyond the end.
    const int first = i % 3 == 0 ? i * 60 : firstDist(rng);  // forward runs and jumps
    const int count = countDist(rng);
    dst.assign(static_cast<std::size_t>(count) * 2, -1.0);
    const int got = reader.read(dst.data(), first, count);
    ASSERT_EQ(dst, expectedRead(first, count, 2, 23456)) << first << " " << count;
    // The returned count is compared only once a read has come up short, because until then the
    // reader may not know the end. The samples themselves are checked from the first read on. Once
    // the end is known, a read of 100 from 23400 must return 56, and one from 24000 must return 0.
    if (got != count) endKnown = true;
    if (endKnown && count > 0) {
      EXPECT_EQ(got, std::max(0, std::min(count, 23456 - first))) << first << " " << count;
    }
  }
}

TEST_F(FileReader, FileShorterThanItsHeaderGivesZerosAfterItsTrueEnd) {
  const int frames = 10000;
  const std::string path = writeRamp("trunc.wav", frames, 1);
  oscorcommon::BasicSoundReader reader;
  ASSERT_TRUE(reader.open(path.c_str(), 0, -1));
  const auto size = std::filesystem::file_size(path);
  // What remains after removing 10000 frames of 8 bytes is the size of everything but the samples,
  // so the resize below leaves exactly 4000 whole frames.
  const auto header = size - static_cast<std::uintmax_t>(frames) * sizeof(double);
  std::filesystem::resize_file(path, header + 4000 * sizeof(double));  // cut after the open
  EXPECT_EQ(reader.frames(), frames);                                  // the header's length
  std::vector<double> dst(3000);
  EXPECT_EQ(reader.read(dst.data(), 0, 3000), 3000);
  EXPECT_EQ(dst, expectedRead(0, 3000, 1, 4000));
  // Frames 3000 to 3999 still exist, hence 1000; the other 2000 values must be zeros even though
  // the header promises sound there.
  EXPECT_EQ(reader.read(dst.data(), 3000, 3000), 1000);
  EXPECT_EQ(dst, expectedRead(3000, 3000, 1, 4000));
  EXPECT_EQ(reader.read(dst.data(), 8000, 3000), 0);
  EXPECT_EQ(dst, std::vector<double>(3000, 0.0));
}

// A header that declares more frames than an int holds: 8-bit mono with 4294967040 bytes of data
// (a sparse file, so no disk space is used). The length saturates; reads still work.
TEST_F(FileReader, FrameCountsBeyondTheIntRangeSaturate) {
  const std::string path = dir.file("huge.wav");
  const std::uint32_t dataBytes = 0xFFFFFF00u;
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // WAV fields are little-endian, so the bytes are written lowest first whatever the byte order
    // of the host.
    auto put32 = [out](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFFu), out);
    };
    auto put16 = [out](std::uint16_t v) {
      std::fputc(v & 0xFF, out);
      std::fputc(v >> 8, out);
    };
    std::fputs("RIFF", out);
    // The RIFF size counts what follows it: 36 bytes of header plus the data. The sum, 4294967076,
    // still fits in 32 bits.
    put32(36 + dataBytes);
    std::fputs("WAVEfmt ", out);
    put32(16);
    put16(1);     // PCM
    put16(1);     // mono
    put32(8000);  // frames per second
    put32(8000);  // bytes per second
    put16(1);     // bytes per frame
    put16(8);     // bits per sample
    std::fputs("data", out);
    put32(dataBytes);
    std::fclose(out);
  }
  // Extends the file past its 44 header bytes to the declared length; the added bytes read as
  // zero.
  std::filesystem::resize_file(path, 44 + static_cast<std::uintmax_t>(dataBytes));
  oscorcommon::BasicSoundReader reader;
  ASSERT_TRUE(reader.open(path.c_str(), 0, -1));
  EXPECT_EQ(reader.frames(), 2147483647);
  // Filled with 1.0 so that a read that wrote nothing could not pass the check for -1.0.
  std::vector<double> dst(100, 1.0);
  EXPECT_EQ(reader.read(dst.data(), 2000000000, 100), 100);
  EXPECT_EQ(dst, std::vector<double>(100, -1.0));  // unsigned 8-bit zero bytes are -1.0
}

TEST_F(FileReader, UnseekableFifoReadsForwardAndTreatsStepsBackAsPastTheEnd) {
  const int frames = 6000;
  const std::string source = writeRamp("fifo_source.wav", frames, 1);
  const std::string fifo = dir.file("sound.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);  // the reader may stop before the writer is through
  const std::vector<char> bytes = soundtest::fileBytes(source);
  // Opening a FIFO for reading waits for a writer, so the writing side needs a thread of its own.
  std::thread writer([&] {
    std::FILE* out = std::fopen(fifo.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  });
  {
    // Scoped so that the reader is gone before the join; a writer blocked on a full pipe would
    // otherwise keep the join waiting.
    readsnd::FileObj file;
    ASSERT_TRUE(file.open(fifo.c_str(), 0, -1));
    EXPECT_EQ(file.info.seekable, 0);
    std::vector<double> dst(50);
    EXPECT_EQ(file.read(dst.data(), 0, 50), 50);  // blocks of 512: frames up to 1024 read
    EXPECT_EQ(dst, expectedRead(0, 50, 1, frames));
    EXPECT_EQ(file.read(dst.data(), 3000, 50), 50);  // forward: read and discarded up to 2488
    EXPECT_EQ(dst, expectedRead(3000, 50, 1, frames));
    // The window starts one block before the request, at 2488, and spans three blocks, which
    // leaves the position at 4024.
    EXPECT_EQ(file.filePos, 3000 - 512 + 3 * 512);
    // Frames 100 to 149 were in the first window, but the jump to 3000 replaced it and a pipe
    // cannot be read again.
    EXPECT_EQ(file.read(dst.data(), 100, 50), 0);  // behind the file position: past the end
    EXPECT_EQ(dst, std::vector<double>(50, 0.0));
    EXPECT_EQ(file.eofFrame, 0);
  }
  writer.join();
}

}  // namespace
