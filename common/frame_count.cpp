#include "common/frame_count.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace soundframes {

namespace {

constexpr int kSeekRead = SEEK_SET | SFM_READ;
// Samples read per step while counting (split over the channels).
constexpr sf_count_t kCountSamples = 65536;

std::string formatName(int code) {
  SF_FORMAT_INFO format{};
  format.format = code;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 &&
      format.name != nullptr) {
    return format.name;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(code));
  return hex;
}

// The frame at `frame` can be read.
bool readsAt(SNDFILE* file, const SF_INFO& info, sf_count_t frame) {
  if (sf_seek(file, frame, kSeekRead) != frame) return false;
  std::vector<double> one(static_cast<std::size_t>(info.channels));
  return sf_readf_double(file, one.data(), 1) == 1 && sf_error(file) == SF_ERR_NO_ERROR;
}

// Samples stored one by one, whose count the library derives from the data's size: its count
// holds once its last frame reads. Seeking in a compressed stream that is cut short can leave
// the library's decoder unable to seek again, so those are counted from the start instead.
bool storedPlain(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
      return false;
    default:
      break;
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string readReason(SNDFILE* file) {
  const char* text = sf_strerror(file);
  return text != nullptr ? text : "";
}

FrameCount countFrames(SNDFILE* file, const SF_INFO& info) {
  FrameCount count;
  count.frames = info.frames;
  if (file == nullptr || info.channels <= 0) return count;
  if (info.seekable == 0) {
    // Headerless samples on a stream have no length to tell: the library's count is only the
    // largest it can hold.
    count.known = info.frames >= 0 && info.frames < kUnknownLength &&
                  (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_RAW;
    return count;
  }
  count.known = true;
  const bool claimed = info.frames >= 0 && info.frames < kUnknownLength;
  const bool probed = claimed && storedPlain(info.format);
  if (probed && (info.frames == 0 || readsAt(file, info, info.frames - 1))) {
    if (sf_seek(file, 0, kSeekRead) == 0) return count;
  }
  // A compressed file, or a count that does not hold: count what the file delivers, from its
  // start (where a file just opened is, unless the probe moved it).
  count.counted = true;
  count.frames = 0;
  if (probed && sf_seek(file, 0, kSeekRead) != 0) {
    count.readError = "the file cannot be moved back to its start: " + readReason(file);
    return count;
  }
  const sf_count_t chunk = std::max<sf_count_t>(1, kCountSamples / info.channels);
  std::vector<double> scratch(static_cast<std::size_t>(chunk) *
                              static_cast<std::size_t>(info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_double(file, scratch.data(), chunk);
    if (got > 0) count.frames += got;
    if (got < chunk) break;
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) count.readError = readReason(file);
  // A file that delivered nothing has nothing to go back over (and a decoder without a frame
  // may not seek at all).
  if (count.frames > 0 && sf_seek(file, 0, kSeekRead) != 0 && count.readError.empty()) {
    count.readError = "the file cannot be moved back to its start: " + readReason(file);
  }
  return count;
}

bool needsSeekableFile(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_CAF:
    case SF_FORMAT_RF64:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_VOC:
    case SF_FORMAT_SDS:
    case SF_FORMAT_HTK:
    case SF_FORMAT_SD2:
      return true;
    default:
      return false;
  }
}

std::string containerName(int format) {
  return formatName(format & SF_FORMAT_TYPEMASK);
}

std::string codingName(int format) {
  return formatName(format & SF_FORMAT_SUBMASK);
}

}  // namespace soundframes
