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

// The mean of the C channels of each of the b frames of `buffer`: out[k] becomes frame k's sum
// divided by C (out may be buffer). Dividing by two is multiplying by one half, exactly.
void mixFrames(const double* buffer, int b, int C, double* out) {
  if (C == 2) {
    for (int k = 0; k < b; ++k) out[k] = (0.0 + buffer[2 * k] + buffer[2 * k + 1]) * 0.5;
    return;
  }
  for (int k = 0; k < b; ++k) {
    const double* frame = buffer + static_cast<std::size_t>(k) * static_cast<std::size_t>(C);
    double sum = 0.0;
    for (int c = 0; c < C; ++c) sum += frame[c];
    out[k] = sum / C;
  }
}

void mixInPlace(double* buffer, int b, int C) {
  mixFrames(buffer, b, C, buffer);
}

// Reads b frames from `first` on as mono samples into dest.
void fetchMono(AbstractReader& reader, double* buffer, int C, int first, int b, double* dest) {
  if (C == 1) {
    reader.read(dest, first, b);
    return;
  }
  reader.read(buffer, first, b);
  mixFrames(buffer, b, C, dest);
}

double peakOf(const double* x, std::size_t n, double peak) {
  for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

}  // namespace

namespace {

// The sink of readResampled: the caller's vector, sized once.
class VectorSink : public SampleSink {
 public:
  explicit VectorSink(kelvo::engine::KelvoVector<double>* out) : out_(out) {}
  void reserve(std::size_t total) { out_->resize(static_cast<int>(total)); }
  double* room(std::size_t) override { return out_->data() + used_; }
  void commit(std::size_t count) override { used_ += count; }

 private:
  kelvo::engine::KelvoVector<double>* out_;
  std::size_t used_ = 0;
};

// Runs the reading; `sized` (when not null) learns the total before the first sample, and `peak`
// (when not null) receives the largest magnitude of every sample the resampler produced.
std::size_t readInto(AbstractReader& reader, double targetRate, SampleSink& sink,
                     ProgressSegment* progress, VectorSink* sized, double* peak) {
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
    if (sized != nullptr) sized->reserve(0);
    if (progress != nullptr) progress->scale = progress->span;
    report(progress, 1.0);
    return 0;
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
  std::size_t delivered = 0;
  // Hands over `count` samples written at `at`.
  auto deliver = [&](const double* at, std::size_t count) {
    if (peak != nullptr) *peak = peakOf(at, count, *peak);
    sink.commit(count);
    delivered += count;
  };

  if (!filtering || L > rs.delay) {
    if (sized != nullptr) sized->reserve(L);
    std::uint32_t readPos = 0;
    while (b > 0) {
      if (!filtering) {
        double* dest = sink.room(static_cast<std::size_t>(b));
        fetchMono(reader, buffer.data(), C, static_cast<int>(readPos), b, dest);
        deliver(dest, static_cast<std::size_t>(b));
      } else {
        fetchMono(reader, buffer.data(), C, static_cast<int>(readPos), b, rs.blockInput());
        const std::uint32_t count = rs.outputLength(static_cast<std::uint32_t>(b));
        // The room left of the L samples: a block that yields more is refused.
        const std::size_t left = L - delivered;
        double* dest = sink.room(std::min<std::size_t>(count, left));
        rs.processBlock(static_cast<std::uint32_t>(b), dest, left);
        deliver(dest, count);
      }
      // A file that ends before its header says delivers zeros for the missing frames: the
      // block counts as read, so the loop always ends after F frames.
      readPos += static_cast<std::uint32_t>(b);
      b = static_cast<int>(std::min<std::uint32_t>(F - readPos, kBlock));
      report(progress, static_cast<double>(readPos));
    }
    if (filtering) {
      const std::size_t left = L - delivered;
      double* dest = sink.room(std::min<std::size_t>(rs.delay, left));
      rs.flushTail(dest, left);
      deliver(dest, rs.delay);
    }
    return delivered;
  }

  // Too short to cover the filter delay: padded with zeros to one full block, resampled and cut
  // back to L. outputLength refuses a ratio at which a full block is too short, which is always
  // so when F exceeds one block.
  const std::uint32_t count = rs.outputLength(kBlock);
  if (F > static_cast<std::uint32_t>(kBlock)) {
    throw std::logic_error("readResampled: short input longer than one block");
  }
  const std::uint32_t full = kelvo::saturateCount(
      std::ceil(static_cast<double>(kBlock) * rs.up / static_cast<double>(rs.down)));
  if (full > static_cast<std::uint32_t>(INT_MAX))
    throw std::length_error("readResampled: output too long");
  if (sized != nullptr) sized->reserve(L);
  kelvo::engine::KelvoVector<double> padded;
  padded.resize(static_cast<int>(full));
  double* buf = buffer.data();
  reader.read(buf, 0, static_cast<int>(F));
  if (static_cast<long long>(F) * C != 1) mixInPlace(buf, static_cast<int>(F), C);
  std::fill(buf + F, buf + static_cast<std::size_t>(C) * kBlock, 0.0);
  std::copy(buf, buf + kBlock, rs.blockInput());
  rs.processBlock(kBlock, padded.data(), static_cast<std::size_t>(padded.size()));
  if (peak != nullptr) *peak = peakOf(padded.data(), count, *peak);
  report(progress, static_cast<double>(F));
  rs.flushTail(padded.data() + count, static_cast<std::size_t>(padded.size()) - count);
  if (peak != nullptr) *peak = peakOf(padded.data() + count, rs.delay, *peak);
  // Only the first L samples are the signal.
  double* dest = sink.room(L);
  std::copy(padded.data(), padded.data() + L, dest);
  sink.commit(L);
  return L;
}

}  // namespace

std::size_t streamResampled(AbstractReader& reader, double targetRate, SampleSink& sink,
                            ProgressSegment* progress) {
  return readInto(reader, targetRate, sink, progress, nullptr, nullptr);
}

void readResampled(AbstractReader& reader, double targetRate, bool clip, bool normalize,
                   kelvo::engine::KelvoVector<double>* out, ProgressSegment* progress) {
  VectorSink sink(out);
  double peak = 0.0;
  const std::size_t n = readInto(reader, targetRate, sink, progress, &sink, &peak);
  if (n == 0) {
    out->clear();
    out->setchar(false);
    return;
  }
  double* y = out->data();
  if (clip && peak > 1.0) {
    for (std::size_t i = 0; i < n; ++i) y[i] = std::max(-1.0, std::min(1.0, y[i]));
  } else if (normalize && peak > 0.0 && peak != 1.0) {
    const double gain = 1.0 / peak;
    for (std::size_t i = 0; i < n; ++i) y[i] *= gain;
  }
}

}  // namespace oscorcommon
