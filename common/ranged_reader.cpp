/*
 * Converts times in seconds to a clamped frame range, then reads that range through a window over
 * the source reader. The resampling code sees the window as a complete sound starting at frame 0,
 * so it needs no knowledge of ranges. Callers pass inclusive bounds, while the window's end is
 * exclusive.
 */
#include "common/ranged_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "common/read_resampled.h"

namespace oscorcommon {

namespace {

// Rounds half away from zero and saturates to the int range (NaN gives 0).
int roundToFrame(double x) {
  const double r = std::round(x);
  if (!(r == r)) return 0;
  // Saturate before the cast, since converting an out-of-range double to int is undefined.
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

}  // namespace

bool RangedSoundReader::open(const char*, int, int) {
  throw std::logic_error("Attempt to open ranged reader");
}

void RangedSoundReader::close(bool) {
  throw std::logic_error("Attempt to close ranged reader");
}

int RangedSoundReader::read(double* dst, int pos, int n) {
  if (n <= 0) return 0;
  const long long C = std::max(channels(), 0);
  long long p64 = pos;
  long long left = n;
  // For window [100, 110), pos -2 and n 15, two zeros come first, then ten source frames from 100,
  // then three zeros; the result is 10.
  if (p64 < 0) {
    const long long lead = std::min(-p64, left);
    std::fill(dst, dst + lead * C, 0.0);
    if (p64 + left <= 0) return 0;
    dst += lead * C;
    left = p64 + left;
    p64 = 0;
  }
  const long long p = p64 + windowFirst;
  long long c = 0;
  if (p < windowEnd) {
    c = std::min<long long>(windowEnd - p, left);
    source->read(dst, static_cast<int>(p), static_cast<int>(c));
    dst += c * C;
    left -= c;
  }
  if (left > 0) std::fill(dst, dst + left * C, 0.0);
  return static_cast<int>(c);
}

void clampTimeRange(AbstractReader& reader, double& start, double& end, int& first, int& last) {
  const int len = reader.frames();
  const double sr = static_cast<double>(reader.sampleRate());
  if (start > 0) {
    first = roundToFrame(start * sr);
  } else {
    first = 0;
    start = 0.0;
  }
  // A start past the end gives an empty range at len, with both times rewritten to match.
  if (first > len) {
    first = len;
    last = len - 1;
    start = len / sr;
    end = (len - 1) / sr;
    return;
  }
  // An end of zero or less means up to the last frame.
  if (end <= 0) {
    last = len - 1;
  } else {
    last = roundToFrame(end * sr);
    if (last > len - 1) last = len - 1;
    // An end before the start becomes empty: first 1000 and last 500 give last 999.
    if (last < first) last = first - 1;
  }
  end = last / sr;
}

void readRangeResampled(AbstractReader& reader, double rate, ProgressSegment* progress, int first,
                        int last, kelvo::engine::KelvoVector<double>* out) {
  RangedSoundReader ranged(&reader, first, last + 1);
  readResampled(ranged, rate, false, false, out, progress);
  out->setcol(true);
}

std::size_t streamRangeResampled(AbstractReader& reader, double rate, ProgressSegment* progress,
                                 int first, int last, SampleSink& sink) {
  RangedSoundReader ranged(&reader, first, last + 1);
  return streamResampled(ranged, rate, sink, progress);
}

}  // namespace oscorcommon
