// The sound-file block reader on regular files and on a pipe, against the samples the tests
// wrote: zeros outside the file, the learnt end, the block sizes and forward skips on a stream.

#include "engine/util/sound_block_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace trv_2_99_115 {
namespace {

using readsnd::FileObj;

// Sample value of frame i, channel c in the test files: exact in single precision.
float sampleAt(std::int64_t i, int c) {
  return static_cast<float>(c == 0 ? i + 1 : -(i + 1));
}

class TempFile {
 public:
  explicit TempFile(const char* suffix) {
    char pattern[] = "/tmp/trv_io_readerXXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    std::remove(pattern);
    path_ = std::string(pattern) + suffix;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes a float WAV (or AU, whose header libsndfile reads from a pipe) of `frames` frames.
void writeFile(const std::string& path, int frames, int channels, int major) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = channels;
  info.format = major | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> data(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c)
      data[static_cast<std::size_t>(i) * channels + c] = sampleAt(i, c);
  }
  ASSERT_EQ(sf_writef_float(f, data.data(), frames), frames);
  sf_close(f);
}

std::unique_ptr<FileObj> openReader(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return nullptr;
  return std::make_unique<FileObj>(f, info);
}

// The samples a request must give: the file's where it has them, zeros elsewhere.
std::vector<float> expected(std::int64_t pos, int n, int channel, std::int64_t frames) {
  std::vector<float> v(n, 0.0f);
  for (int i = 0; i < n; ++i) {
    if (pos + i >= 0 && pos + i < frames) v[i] = sampleAt(pos + i, channel);
  }
  return v;
}

std::vector<float> request(FileObj& r, std::int64_t pos, int n, int channel, int* count) {
  std::vector<float> out(n, 123.0f);
  *count = r.readchannel(out.data(), pos, n, channel);
  return out;
}

TEST(SoundBlockReader, ZerosBeforeStartAndPastEndAndTheLearntEnd) {
  TempFile file(".wav");
  const int frames = 5000;
  writeFile(file.path(), frames, 2, SF_FORMAT_WAV);
  auto r = openReader(file.path());
  ASSERT_NE(r, nullptr);
  int count = 0;
  // Before frame 0: zeros, then the file; the end is not known yet, so the whole count.
  EXPECT_EQ(request(*r, -5, 10, 1, &count), expected(-5, 10, 1, frames));
  EXPECT_EQ(count, 10);
  EXPECT_EQ(r->mFileEnd, -1);
  // Across the end: the short read teaches the end.
  EXPECT_EQ(request(*r, 4990, 20, 0, &count), expected(4990, 20, 0, frames));
  EXPECT_EQ(r->mFileEnd, frames);
  EXPECT_EQ(count, 10);
  // Wholly past the end: zeros and 0.
  EXPECT_EQ(request(*r, 9000, 20, 0, &count), expected(9000, 20, 0, frames));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(r->mFileEnd, frames);
}

TEST(SoundBlockReader, BlockSizeIsTenRequestsRoundedToPowersOfTwoFrom512) {
  TempFile file(".wav");
  writeFile(file.path(), 100, 1, SF_FORMAT_WAV);
  struct Case {
    int n;
    int blockSize;
  } cases[] = {{1, 512}, {51, 512}, {52, 1024}, {60, 1024}, {103, 2048}, {1000, 16384}};
  for (const Case& c : cases) {
    auto r = openReader(file.path());
    ASSERT_NE(r, nullptr);
    std::vector<float> out(c.n);
    r->readchannel(out.data(), 0, c.n, 0);
    EXPECT_EQ(r->mBlockSize, c.blockSize) << "n " << c.n;
    EXPECT_EQ(r->mBuffer.size(), 3u * c.blockSize);
  }
}

TEST(SoundBlockReader, EmptyRequestsAndChannelRange) {
  TempFile file(".wav");
  writeFile(file.path(), 100, 2, SF_FORMAT_WAV);
  auto r = openReader(file.path());
  ASSERT_NE(r, nullptr);
  float out[4] = {};
  EXPECT_EQ(r->readchannel(out, 0, 0, 7), 0);  // n = 0: nothing checked, nothing read
  EXPECT_EQ(r->mBlockSize, 0);
  EXPECT_THROW(r->readchannel(out, 0, 4, 2), std::runtime_error);
  EXPECT_THROW(r->readchannel(out, 0, 4, -1), std::runtime_error);
  EXPECT_EQ(r->readchannel(out, 0, 4, 1), 4);
}

TEST(SoundBlockReader, RandomAndBackwardRequestsMatchTheFile) {
  TempFile file(".wav");
  const int frames = 5000;
  writeFile(file.path(), frames, 2, SF_FORMAT_WAV);
  auto r = openReader(file.path());
  ASSERT_NE(r, nullptr);
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> posDist(-800, frames + 800);
  std::uniform_int_distribution<int> nDist(1, 60);
  int count = 0;
  for (int t = 0; t < 2000; ++t) {
    const int pos = posDist(gen);
    const int n = nDist(gen);
    const int ch = t % 2;
    ASSERT_EQ(request(*r, pos, n, ch, &count), expected(pos, n, ch, frames))
        << "pos " << pos << " n " << n;
  }
  // Backward frame by frame through several blocks.
  for (int pos = frames + 10; pos >= -10; --pos) {
    ASSERT_EQ(request(*r, pos, 50, 0, &count), expected(pos, 50, 0, frames)) << pos;
  }
  EXPECT_EQ(r->mFileEnd, frames);
}

TEST(SoundBlockReader, PipeSkipsForwardAndNeverLowersTheEndBehindItsPosition) {
  TempFile file(".au");
  const int frames = 6000;  // 24 kB of samples: the pipe holds the whole file
  writeFile(file.path(), frames, 1, SF_FORMAT_AU);
  std::FILE* in = std::fopen(file.path().c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<char> bytes(1 << 16);
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], bytes.data(), size), static_cast<ssize_t>(size));
  close(fds[1]);
  SF_INFO info{};
  SNDFILE* f = sf_open_fd(fds[0], SFM_READ, &info, SF_TRUE);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(info.seekable, 0);
  FileObj r(f, info);

  int count = 0;
  EXPECT_EQ(request(r, -3, 8, 0, &count), expected(-3, 8, 0, frames));
  // A forward jump beyond the ring: skipped by reading, then the right samples.
  EXPECT_EQ(request(r, 4000, 40, 0, &count), expected(4000, 40, 0, frames));
  EXPECT_EQ(count, 40);
  const std::int64_t filePos = r.mFilePos;
  EXPECT_GT(filePos, 4000);
  // Behind the stream's position: zeros, and the end stays unknown.
  std::vector<float> zeros(30, 0.0f);
  EXPECT_EQ(request(r, 100, 30, 0, &count), zeros);
  EXPECT_EQ(count, 30);
  EXPECT_EQ(r.mFileEnd, -1);
  // Forward again to the end of the stream: the true end is learnt.
  EXPECT_EQ(request(r, 5990, 20, 0, &count), expected(5990, 20, 0, frames));
  EXPECT_EQ(r.mFileEnd, frames);
  EXPECT_EQ(count, 10);
  // A later reload behind the position leaves the learnt end alone.
  EXPECT_EQ(request(r, 200, 30, 0, &count), zeros);
  EXPECT_EQ(r.mFileEnd, frames);
}

}  // namespace
}  // namespace trv_2_99_115
