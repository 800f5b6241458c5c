#include "common/read_resampled.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/resampler.h"

namespace oscorcommon {

namespace {

constexpr int kBlock = 16384;

void report(ProgressSegment* progress, double units) {
  if (progress != nullptr) reportProgress(*progress, units);
}

// The mean of the C channels of each of the b frames, in place: value k of the buffer becomes
// frame k's sum divided by C.
void mixInPlace(double* buffer, int b, int C) {
  for (int k = 0; k < b; ++k) {
    const double* frame = buffer + static_cast<std::size_t>(k) * static_cast<std::size_t>(C);
    double sum = 0.0;
    for (int c = 0; c < C; ++c) sum += frame[c];
    buffer[k] = sum / C;
  }
}

// Reads b frames from `first` on as mono samples into dest.
void fetchMono(AbstractReader& reader, double* buffer, int C, int first, int b, double* dest) {
  if (C == 1) {
    reader.read(dest, first, b);
    return;
  }
  reader.read(buffer, first, b);
  mixInPlace(buffer, b, C);
  std::copy(buffer, buffer + b, dest);
}

double peakOf(const double* x, std::size_t n, double peak) {
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

}  // namespace

void readResampled(AbstractReader& reader, double targetRate, bool clip, bool normalize,
                   kelvo::engine::KelvoVector<double>* out, ProgressSegment* progress) {
  const int rate = reader.sampleRate();
  const int C = reader.channels();
  const int frames = reader.frames();
  if (rate <= 0) {
    throw std::runtime_error("invalid sampling rate " + std::to_string(rate) + " of the sound");
  }
  if (C <= 0) {
    throw std::runtime_error("invalid channel count " + std::to_string(C) + " of the sound");
  }
  if (frames < 0) {
    throw std::runtime_error("invalid frame count " + std::to_string(frames) + " of the sound");
  }
  if (!(targetRate > 0.0) || !(targetRate <= static_cast<double>(INT_MAX))) {
    throw std::invalid_argument("invalid target sampling rate " + std::to_string(targetRate));
  }
  if (static_cast<long long>(C) * kBlock > INT_MAX) {
    throw std::length_error("readResampled: too many channels");
  }
  const std::uint32_t F = static_cast<std::uint32_t>(frames);
  if (F == 0) {
    out->clear();
    out->setchar(false);
    if (progress != nullptr) progress->scale = progress->span;
    report(progress, 1.0);
    return;
  }
  if (progress != nullptr) progress->scale = progress->span / static_cast<double>(F);
  int b = static_cast<int>(std::min<std::uint32_t>(F, kBlock));
  kelvo::engine::KelvoVector<double> buffer;
  buffer.resize(C * kBlock);

  const bool resampling = targetRate != static_cast<double>(rate);
  kelvo::Resampler rs;
  std::uint32_t L = F;
  if (resampling) {
    rs.setRates(rate, static_cast<int>(std::trunc(targetRate)));
    if (rs.active) {
      L = kelvo::saturateCount(std::ceil(static_cast<double>(F) * static_cast<double>(rs.up) /
                                         static_cast<double>(rs.down)));
    }
  }
  if (L > static_cast<std::uint32_t>(INT_MAX))
    throw std::length_error("readResampled: output too long");
  const bool filtering = rs.active;
  double peak = 0.0;
  std::size_t outPos = 0;

  if (!filtering || L > rs.delay) {
    out->resize(static_cast<int>(L));
    std::uint32_t readPos = 0;
    while (b > 0) {
      double* dest = filtering ? rs.blockInput() : out->data() + outPos;
      fetchMono(reader, buffer.data(), C, static_cast<int>(readPos), b, dest);
      // A file that ends before its header says delivers zeros for the missing frames: the
      // block counts as read, so the loop always ends after F frames.
      readPos += static_cast<std::uint32_t>(b);
      if (!filtering) {
        peak = peakOf(dest, static_cast<std::size_t>(b), peak);
        outPos += static_cast<std::size_t>(b);
      } else {
        const std::uint32_t count = rs.outputLength(static_cast<std::uint32_t>(b));
        const std::size_t room = static_cast<std::size_t>(out->size()) - outPos;
        rs.processBlock(static_cast<std::uint32_t>(b), out->data() + outPos, room);
        peak = peakOf(out->data() + outPos, count, peak);
        outPos += count;
      }
      b = static_cast<int>(std::min<std::uint32_t>(F - readPos, kBlock));
      report(progress, static_cast<double>(readPos));
    }
  } else {
    // Too short to cover the filter delay: padded with zeros to one full block, resampled and
    // cut back to L at the end. outputLength refuses a ratio at which a full block is too short,
    // which is always so when F exceeds one block.
    const std::uint32_t count = rs.outputLength(kBlock);
    if (F > static_cast<std::uint32_t>(kBlock)) {
      throw std::logic_error("readResampled: short input longer than one block");
    }
    const std::uint32_t full = kelvo::saturateCount(
        std::ceil(static_cast<double>(kBlock) * rs.up / static_cast<double>(rs.down)));
    if (full > static_cast<std::uint32_t>(INT_MAX))
      throw std::length_error("readResampled: output too long");
    out->resize(static_cast<int>(full));
    double* buf = buffer.data();
    reader.read(buf, 0, static_cast<int>(F));
    if (static_cast<long long>(F) * C != 1) mixInPlace(buf, static_cast<int>(F), C);
    std::fill(buf + F, buf + static_cast<std::size_t>(C) * kBlock, 0.0);
    std::copy(buf, buf + kBlock, rs.blockInput());
    rs.processBlock(kBlock, out->data(), static_cast<std::size_t>(out->size()));
    peak = peakOf(out->data(), count, peak);
    outPos = count;
    report(progress, static_cast<double>(F));
  }

  if (filtering) {
    const std::size_t room = static_cast<std::size_t>(out->size()) - outPos;
    rs.flushTail(out->data() + outPos, room);
    peak = peakOf(out->data() + outPos, rs.delay, peak);
  }
  out->resize(static_cast<int>(L));

  double* y = out->data();
  const int n = out->size();
  if (clip && peak > 1.0) {
    for (int i = 0; i < n; ++i) y[i] = std::max(-1.0, std::min(1.0, y[i]));
  } else if (normalize && peak > 0.0 && peak != 1.0) {
    const double gain = 1.0 / peak;
    for (int i = 0; i < n; ++i) y[i] *= gain;
  }
}

}  // namespace oscorcommon
