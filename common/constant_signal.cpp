#include "common/constant_signal.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace oscorcommon {

int ConstantSignalWatch::read(double* dst, int first, int count) {
  const int result = source_.read(dst, first, count);
  const int C = source_.channels();
  if (C <= 0 || count <= 0) return result;
  // Only the frames of the range that lie inside the sound, each once.
  const long long begin = std::max<long long>({first, 0, watched_ ? next_ : 0});
  const long long end = std::min<long long>(static_cast<long long>(first) + count, frames());
  for (long long f = begin; f < end; ++f) {
    const double* frame = dst + static_cast<std::size_t>(f - first) * static_cast<std::size_t>(C);
    double sum = 0.0;
    for (int c = 0; c < C; ++c) {
      sum += frame[c];
      if (frame[c] != 0.0) nonZero_ = true;
    }
    if (!watched_) {
      watched_ = true;
      first_ = sum;
      last_ = sum;
      lastRunStart_ = f;
      continue;
    }
    if (!varied_ && !(sum == first_)) {
      varied_ = true;
      soundBegin_ = f;
    }
    if (!(sum == last_)) {
      last_ = sum;
      lastRunStart_ = f;
    }
  }
  next_ = std::max(next_, end);
  return result;
}

void watchConstantRange(AbstractReader& reader, int first, int last, bool& constant, bool& silent) {
  ConstantSignalWatch watch(reader);
  constexpr int kBlock = 16384;
  const int C = std::max(reader.channels(), 1);
  std::vector<double> buffer(static_cast<std::size_t>(kBlock) * static_cast<std::size_t>(C));
  for (long long f = first; f <= last; f += kBlock) {
    if (f > first && !watch.constant()) break;  // it varies: nothing more to learn
    const int n = static_cast<int>(std::min<long long>(kBlock, last - f + 1));
    watch.read(buffer.data(), static_cast<int>(f), n);
  }
  constant = watch.constant();
  silent = watch.silent();
}

}  // namespace oscorcommon
