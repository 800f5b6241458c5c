// The frames a sound file opened with libsndfile really holds. The library's own count is a
// header's claim: a truncated Ogg Vorbis file reports a length it cannot know, a cut FLAC file
// the length its stream header promised. Here the claim is checked by reading its last frame,
// and where that fails the frames are counted by reading the file through, so that a count
// which drives allocation or a loop never exceeds the data present.
#ifndef COMMON_FRAME_COUNT_H
#define COMMON_FRAME_COUNT_H

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace soundframes {

// libsndfile's count for a stream whose length it cannot tell lies at or above this.
constexpr std::int64_t kUnknownLength = std::int64_t{1} << 62;

struct FrameCount {
  std::int64_t frames = 0;  // the frames the file delivers (the header's count when unknown)
  bool known = false;       // false: a stream whose length cannot be had before reading it
  bool counted = false;     // the header's count did not hold and the frames were counted
  std::string readError;    // not empty: reading failed at frame `frames` for this reason
};

// The frames of `file`, whose header `info` describes. A seekable file is left at frame 0 (its
// read pointer); a stream is not read. When the file must be counted but cannot be moved back
// to its start afterwards, readError says so.
FrameCount countFrames(SNDFILE* file, const SF_INFO& info);

// True for the containers libsndfile cannot read whole from a stream that cannot seek (a
// pipe): it opens them but delivers no frame, loses frames or misreads the header.
bool needsSeekableFile(int format);

// libsndfile's name of the format word's container ("CAF (Apple Core Audio File)") or of its
// sample coding ("U-Law"); the hexadecimal code when the library has none.
std::string containerName(int format);
std::string codingName(int format);

// libsndfile's reason of the last failure on `file`.
std::string readReason(SNDFILE* file);

}  // namespace soundframes

#endif  // COMMON_FRAME_COUNT_H
