/*
 * Opens several sound files side by side and delivers them as one mono signal. The constructor
 * opens the parts in order and compares their rate and length with part 0, which is why the
 * accessors can answer from that part alone. It also derives the widest channel count, which sizes
 * the shared mix buffer, and the common scale. A read then sums the parts into dst one after
 * another and scales once at the end.
 */
#include "common/split_reader.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/finite_samples.h"

namespace oscorcommon {

SplitReader::SplitReader(int pathCount, const char* const* paths) {
  // Tested before the allocation, since a negative count cast to size_t would ask for an enormous
  // array.
  if (pathCount < 2) {
    throw std::logic_error("internal error: invalid path count for split file");
  }
  if (paths == nullptr) throw std::invalid_argument("invalid path at position 0");
  parts.reset(new readsnd::FileObj[static_cast<std::size_t>(pathCount)]);
  partCount = pathCount;
  long long total = 0;
  for (int i = 0; i < partCount; ++i) {
    openPart(paths[i], i);
    const readsnd::FileObj& part = parts[static_cast<std::size_t>(i)];
    const readsnd::FileObj& head = parts[0];
    if (i == 0) {
      maxChannels = part.channels();
      total = part.channels();
      continue;
    }
    if (part.sampleRate() != head.sampleRate()) {
      throw std::runtime_error("invalid split files: '" + std::string(paths[0]) + "' and '" +
                               paths[i] + "' have different sampling rates " +
                               std::to_string(head.sampleRate()) + " and " +
                               std::to_string(part.sampleRate()));
    }
    if (part.frames() != head.frames()) {
      throw std::runtime_error("invalid split files: '" + std::string(paths[0]) + "' and '" +
                               paths[i] + "' have different lengths " +
                               std::to_string(head.frames()) + " and " +
                               std::to_string(part.frames()));
    }
    maxChannels = std::max(maxChannels, part.channels());
    total += part.channels();
  }
  // Channels are weighted equally, not files: a stereo part and a mono part give a total of 3, so
  // each contributes its channels times 1/3.
  scale = 1.0 / static_cast<double>(total);
}

SplitReader::~SplitReader() = default;

void SplitReader::openPart(const char* path, int index) {
  if (path == nullptr) {
    throw std::invalid_argument("invalid path at position " + std::to_string(index));
  }
  readsnd::FileObj& part = parts[static_cast<std::size_t>(index)];
  // Appended once per part in opening order, so paths_[i] names parts[i] when read hands it to the
  // sample check.
  paths_.emplace_back(path);
  readsnd::FileObj::refuseStream(path);
  part.open(path, 0, 0);
  if (part.handle == nullptr) {
    throw std::runtime_error("error opening file '" + std::string(path) + "'");
  }
  part.requireWholeSound();
}

bool SplitReader::open(const char*, int, int) {
  throw std::logic_error("internal error: unexpected open");
}

void SplitReader::close(bool) {
  throw std::logic_error("internal error: unexpected close");
}

int SplitReader::read(double* dst, int first, int count) {
  if (count <= 0) return 0;
  const long long wanted = static_cast<long long>(count) * maxChannels;
  // Sized for the widest part, so one buffer fits each part in turn. The limit is tested in 64
  // bits before the cast to the int that resize takes.
  if (wanted != mixBuffer.size()) {
    if (wanted > INT32_MAX) throw std::length_error("SplitReader::read: request too large");
    mixBuffer.resize(static_cast<int>(wanted));
  }
  double* mix = mixBuffer.data();
  int result = 0;
  for (int i = 0; i < partCount; ++i) {
    readsnd::FileObj& part = parts[static_cast<std::size_t>(i)];
    const int C = part.info.channels;
    // A mono first part needs no summing and goes straight into dst. A later mono part must use
    // the mix buffer, because dst already holds the running sum.
    const bool direct = (i == 0 && C == 1);
    const int got = part.read(direct ? dst : mix, first, count);
    checkUsableSamples(direct ? dst : mix, count, C, first, part.sampleRate(),
                       paths_[static_cast<std::size_t>(i)]);
    if (i == 0) {
      result = got;
    } else if (got != result) {
      throw std::runtime_error("error reading split files: inconsistent eof");
    }
    if (direct) continue;
    // Covers count frames, not got, because frames past the end arrive as zeros. Part 0 assigns
    // instead of adding, so dst may hold anything on entry.
    for (int k = 0; k < count; ++k) {
      const double* frame = mix + static_cast<std::size_t>(k) * static_cast<std::size_t>(C);
      double sum = 0.0;
      for (int c = 0; c < C; ++c) sum += frame[c];
      dst[k] = (i == 0) ? sum : dst[k] + sum;
    }
  }
  for (int k = 0; k < count; ++k) dst[k] *= scale;
  return result;
}

int SplitReader::sampleRate() {
  return parts[0].sampleRate();
}

int SplitReader::channels() {
  return 1;
}

int SplitReader::frames() {
  return parts[0].frames();
}

}  // namespace oscorcommon
