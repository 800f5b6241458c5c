// One sound file opened with libsndfile, read by frame ranges through a three-block cache.
#ifndef COMMON_FILE_OBJ_H
#define COMMON_FILE_OBJ_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/frame_count.h"

namespace readsnd {

// The cache holds three blocks of `blockFrames` frames each. After every read the block k that
// holds the read's first frame is flanked in ring order: block (k + 2) mod 3 holds the frames
// before it and block (k + 1) mod 3 the frames after it. Each block holds at least ten times the
// largest request, so forward reading costs one file read per block and short steps back are
// served from the cache. Values of frames before frame 0 or at or after the end are 0.0.
class FileObj {
 public:
  FileObj() = default;
  ~FileObj();
  FileObj(const FileObj&) = delete;
  FileObj& operator=(const FileObj&) = delete;

  // Closes a file this object opened, resets the cache (the storage is kept for reuse) and opens
  // `path` for reading. channels 0: the file's header describes the file. Otherwise channels and
  // format (a libsndfile format code) describe a file without a header. Returns whether a file
  // is open afterwards. The frames a seekable file holds are checked at once (frameCount):
  // where the header's count does not hold, they are counted by reading the file through.
  bool open(const char* path, int channels, int format);
  // Closes the file when this object opened it or when `force` is set.
  void close(bool force);
  // count frames from `first` on into dst (count * channels values, interleaved); 0.0 outside
  // the file. Returns count while no end has been found, otherwise the frames of the range that
  // lie before the end. Throws std::runtime_error when libsndfile reports a read error, naming
  // the file, the frame and the library's reason.
  int read(double* dst, std::int64_t first, int count);

  // Throws std::runtime_error, naming the file, unless the open file can be analysed whole: a
  // stream that cannot seek (a pipe, whose length is not known before it is read), a file whose
  // frames could not be read through at open, and a file that holds no frame are refused.
  void requireWholeSound() const;
  // Throws the refusal requireWholeSound gives a stream, before anything opens `path`, when it
  // names a pipe or a socket ("-", the standard input, included): opening a FIFO would wait for
  // its writer without end, and reading its header for the first bytes.
  static void refuseStream(const char* path);

  bool isOpen() const { return handle != nullptr; }
  // -1 when no file is open; the frame count is frameCount's, saturated to the int range.
  int sampleRate() const;
  int channels() const;
  int frames() const;

  SNDFILE* handle = nullptr;
  SF_INFO info{};
  std::int64_t eofFrame = -1;
  int blockFrames = 0;
  int blockFactor = 10;
  std::int64_t blockStart[3] = {0, 0, 0};
  std::int64_t filePos = 0;
  double* blockPtr[4] = {nullptr, nullptr, nullptr, nullptr};
  std::vector<double> blockStorage;
  bool openedHere = false;
  std::string name;                    // the path opened, for the messages
  soundframes::FrameCount frameCount;  // what the file holds, found at open

 private:
  // Positions the file's read pointer at frame pos; true when pos lies past the end.
  bool seek(std::int64_t pos);
  void layout(std::int64_t first);
  void fillBlock(int j);
  void lowerEof(std::int64_t frame);
  std::size_t blockValues() const;
  std::string readFailure(std::int64_t frame, const std::string& reason) const;
  [[noreturn]] void failRead(std::int64_t frame) const;
};

}  // namespace readsnd

#endif  // COMMON_FILE_OBJ_H
