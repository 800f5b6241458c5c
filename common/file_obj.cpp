/*
 * Serves reads at any frame position from three equal blocks of decoded frames that form a ring,
 * so that nearby requests seldom touch the file. A read finds the block holding its first frame,
 * makes the blocks before and after it current, and copies from at most two of them; a jump
 * outside the ring reloads all three. The block loaders share the file position, so that
 * contiguous loads skip the seek, and an end-of-file mark that only moves down once set. Opening
 * resets this state and must come before a read, which throws when no file is open.
 */
#include "common/file_obj.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/sound_header.h"

namespace readsnd {

namespace {

// sf_seek's whence that moves the read pointer only.
constexpr int kSeekRead = SEEK_SET | SFM_READ;
// Frames discarded per chunk when an unseekable file has to move forward.
constexpr int kDiscardChunk = 100;

[[noreturn]] void throwStream(const std::string& name) {
  throw std::runtime_error("the sound file '" + name +
                           "' is a stream that cannot seek (a pipe), whose length cannot be "
                           "known before it is read: give a file");
}

}  // namespace

void FileObj::refuseStream(const char* path) {
  if (path == nullptr) return;
  struct stat status {};
  const bool known =
      std::strcmp(path, "-") == 0 ? fstat(STDIN_FILENO, &status) == 0 : stat(path, &status) == 0;
  // A path that cannot be examined is let through here, so that opening it reports the failure.
  if (known && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) throwStream(path);
}

FileObj::~FileObj() {
  if (openedHere && handle != nullptr) sf_close(handle);
}

bool FileObj::open(const char* path, int channels, int format) {
  // A handle this object did not open is dropped without being closed.
  if (openedHere && handle != nullptr) sf_close(handle);
  handle = nullptr;
  eofFrame = -1;
  blockFactor = 10;
  // Zero frames a block makes the next read choose a size and load all blocks, so nothing cached
  // from the previous file is served.
  blockFrames = 0;
  filePos = 0;
  frameCount = soundframes::FrameCount{};
  info = SF_INFO{};
  if (channels != 0) {
    info.channels = channels;
    info.format = format;
  } else {
    info.format = 0;
  }
  name = path != nullptr ? path : "";
  // The header is checked before the library opens the file; a throw here leaves `handle` null, as
  // set above.
  const std::string damage = soundframes::misreadHeaderProblem(name);
  if (!damage.empty()) {
    throw std::runtime_error("the sound file '" + name + "' is damaged: " + damage);
  }
  handle = sf_open(path, SFM_READ, &info);
  openedHere = true;
  if (handle == nullptr) return false;
  frameCount = soundframes::countFrames(handle, info);
  // Reading stops where the frames stop, whatever the header claimed.
  if (frameCount.known) eofFrame = frameCount.frames;
  return true;
}

void FileObj::close(bool force) {
  if ((openedHere || force) && handle != nullptr) sf_close(handle);
  // The handle is forgotten even when it was not closed; it then stays open for whoever opened it.
  handle = nullptr;
}

int FileObj::sampleRate() const {
  return handle == nullptr ? -1 : info.samplerate;
}

int FileObj::channels() const {
  return handle == nullptr ? -1 : info.channels;
}

int FileObj::frames() const {
  if (handle == nullptr) return -1;
  if (frameCount.frames > INT_MAX) return INT_MAX;
  return static_cast<int>(std::max<std::int64_t>(frameCount.frames, 0));
}

std::size_t FileObj::blockValues() const {
  return static_cast<std::size_t>(blockFrames) * static_cast<std::size_t>(info.channels);
}

std::string FileObj::readFailure(std::int64_t frame, const std::string& reason) const {
  std::string text =
      "reading the sound file '" + name + "' failed at frame " + std::to_string(frame);
  // Without a positive rate the time is left out, which also avoids a division by zero. Frame
  // 66150 at 44100 Hz gives " (1.500 s)".
  if (info.samplerate > 0) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " (%.3f s)",
                  static_cast<double>(frame) / info.samplerate);
    text += seconds;
  }
  return text + ": " + reason;
}

void FileObj::failRead(std::int64_t frame) const {
  throw std::runtime_error(readFailure(frame, soundframes::readReason(handle)));
}

void FileObj::requireWholeSound() const {
  if (handle == nullptr) throw std::logic_error("readsnd::FileObj: no file is open");
  if (info.seekable == 0) {
    // A file the library cannot seek in because of its coding (GSM 6.10) is no pipe.
    struct stat status {};
    if (stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      throw std::runtime_error("the sound file '" + name + "' holds " +
                               soundframes::codingName(info.format) +
                               " samples, in which the sound-file library cannot seek: the "
                               "analysis reads a sound at any place; give it in another coding "
                               "(16-bit PCM, say)");
    }
    throwStream(name);
  }
  if (!frameCount.readError.empty()) {
    throw std::runtime_error(readFailure(frameCount.frames, frameCount.readError));
  }
  if (frameCount.frames <= 0) {
    throw std::runtime_error("the sound file '" + name + "' holds no sample");
  }
}

// -1 stands for an unknown end, so it has to be replaced rather than compared: a plain minimum
// would keep it for good. With the end at 1000, 900 lowers it and 1200 leaves it.
void FileObj::lowerEof(std::int64_t frame) {
  eofFrame = eofFrame == -1 ? frame : std::min(eofFrame, frame);
}

// True means failure. A seekable file leaves `filePos` to the caller, which sets it after its
// read. Otherwise frames are read and thrown away: from 0 to 250 takes chunks of 100, 100 and 50,
// and going back is impossible.
bool FileObj::seek(std::int64_t pos) {
  if (pos == filePos) return false;
  if (info.seekable != 0) {
    return sf_seek(handle, pos, kSeekRead) == -1;
  }
  if (pos < filePos) return true;
  const int C = info.channels;
  std::vector<double> scratch(static_cast<std::size_t>(kDiscardChunk) *
                              static_cast<std::size_t>(C));
  std::int64_t remaining = pos - filePos;
  while (remaining > 0) {
    const sf_count_t want = std::min<std::int64_t>(remaining, kDiscardChunk);
    const sf_count_t got = sf_readf_double(handle, scratch.data(), want);
    filePos += got;
    remaining -= got;
    if (got < want) {
      // A short read is either an error, which throws, or the end of the file.
      if (sf_error(handle) != 0) failRead(filePos);
      return true;
    }
  }
  return false;
}

// Loads all three blocks with one file read, `first` opening the middle one. For first 0 and
// blocks of 4096 frames, S is -4096: the leading 4096 frames stay zero and 8192 are read from
// frame 0.
void FileObj::layout(std::int64_t first) {
  const std::int64_t B = blockFrames;
  const int C = info.channels;
  blockStorage.assign(3 * blockValues(), 0.0);
  // Assigning may move the storage, so the pointers are taken afresh after it.
  for (int j = 0; j < 4; ++j) blockPtr[j] = blockStorage.data() + j * blockValues();
  blockStart[0] = first - B;
  blockStart[1] = first;
  blockStart[2] = first + B;
  const std::int64_t S = first - B;
  const std::int64_t lead = std::min<std::int64_t>(3 * B, std::max<std::int64_t>(0, -S));
  const std::int64_t pos = std::max<std::int64_t>(0, S);
  // The storage is already zeroed, so returning early leaves valid silence.
  if (eofFrame >= 0 && S >= eofFrame) return;
  if (seek(pos)) {
    lowerEof(pos);
    return;
  }
  const sf_count_t want = 3 * B - lead;
  const sf_count_t got = sf_readf_double(handle, blockPtr[0] + lead * C, want);
  filePos = pos + got;
  if (got < want) {
    lowerEof(pos + got);
    if (sf_error(handle) != 0) failRead(pos + got);
  }
}

// Reloads one block whose `blockStart` the caller has already set. The block still holds other
// frames, so each path must overwrite it wholly. With the end at 10000, a block of 4096 starting
// at 8192 takes 1808 frames and 2288 zeros.
void FileObj::fillBlock(int j) {
  const std::int64_t B = blockFrames;
  const int C = info.channels;
  double* block = blockPtr[j];
  const std::int64_t S = blockStart[j];
  const std::int64_t lead = std::min<std::int64_t>(B, std::max<std::int64_t>(0, -S));
  const std::int64_t pos = std::max<std::int64_t>(0, S);
  if ((eofFrame >= 0 && S >= eofFrame)) {
    std::fill(block, block + blockValues(), 0.0);
    return;
  }
  if (seek(pos)) {
    std::fill(block, block + blockValues(), 0.0);
    lowerEof(pos);
    return;
  }
  std::fill(block, block + lead * C, 0.0);
  const sf_count_t want = B - lead;
  const sf_count_t got = sf_readf_double(handle, block + lead * C, want);
  filePos = pos + got;
  if (got < want) {
    // The end is recorded and the tail zeroed before the error is thrown, so no stale frames stay
    // in the block.
    lowerEof(pos + got);
    std::fill(block + (lead + got) * C, block + blockValues(), 0.0);
    if (sf_error(handle) != 0) failRead(pos + got);
  }
}

int FileObj::read(double* dst, std::int64_t first, int count) {
  if (count <= 0) return 0;
  if (handle == nullptr) throw std::logic_error("readsnd::FileObj::read: no file is open");
  const std::int64_t n = count;
  const int C = info.channels;
  bool rebuild = false;
  // Blocks grow only when a request exceeds a whole block; 300 frames on a fresh file give 4096,
  // the first doubling of 512 to reach 3000.
  if (n > blockFrames) {
    std::int64_t B = 512;
    while (B < 10 * n) B *= 2;
    if (B > INT_MAX) throw std::length_error("readsnd::FileObj::read: request too large");
    blockFrames = static_cast<int>(B);
    blockFactor = 10;
    blockStorage.clear();
    rebuild = true;
  } else {
    rebuild = blockStorage.size() != 3 * blockValues();
  }
  const std::int64_t B = blockFrames;
  int k = -1;
  if (rebuild) {
    layout(first);
    k = 1;
  } else {
    for (int j = 0; j < 3; ++j) {
      if (blockStart[j] <= first && first < blockStart[j] + B) {
        k = j;
        break;
      }
    }
    if (k < 0) {
      layout(first);
      k = 1;
    } else {
      // Only a neighbour with the wrong start is reloaded. With starts -4096, 0 and 4096, a read
      // at 5000 finds k = 2; block 1 already precedes it, and block 0 is refilled from 8192.
      const int p = (k + 2) % 3;
      if (blockStart[p] != blockStart[k] - B) {
        blockStart[p] = blockStart[k] - B;
        fillBlock(p);
      }
      const int q = (k + 1) % 3;
      if (blockStart[q] != blockStart[k] + B) {
        blockStart[q] = blockStart[k] + B;
        fillBlock(q);
      }
    }
  }
  const std::size_t total = static_cast<std::size_t>(n) * static_cast<std::size_t>(C);
  const std::size_t off =
      static_cast<std::size_t>(first - blockStart[k]) * static_cast<std::size_t>(C);
  // A request never exceeds one block, so it spills at most into the next. Starting 4000 frames
  // into a mono block of 4096, 300 frames split into 96 and 204.
  const std::size_t m = std::min(total, blockValues() - off);
  std::copy(blockPtr[k] + off, blockPtr[k] + off + m, dst);
  if (total > m) std::copy(blockPtr[(k + 1) % 3], blockPtr[(k + 1) % 3] + (total - m), dst + m);
  if (eofFrame == -1) return count;
  // With the end at 10000, 300 frames from 9900 return 100, though `dst` receives all 300, the
  // rest as zeros. A start beyond the end returns 0.
  return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(n, eofFrame - first)));
}

}  // namespace readsnd
