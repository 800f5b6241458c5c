#pragma once
// Sound files in memory for the fuzz targets and their seeds: libsndfile's virtual I/O over a
// byte string (read and write), and the sound an analysis target builds from its input.

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace trv_fuzz {

// A byte string as a libsndfile stream: reads past its end give nothing, writes grow it.
class MemoryStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  SNDFILE* open(int mode, SF_INFO* info) { return sf_open_virtual(&io_, mode, info, this); }
  const std::string& bytes() const { return bytes_; }

 private:
  static MemoryStream& self(void* data) { return *static_cast<MemoryStream*>(data); }
  static sf_count_t length(void* data) { return static_cast<sf_count_t>(self(data).bytes_.size()); }
  static sf_count_t seek(sf_count_t offset, int whence, void* data) {
    MemoryStream& s = self(data);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = s.position_;
    if (whence == SEEK_END) base = static_cast<sf_count_t>(s.bytes_.size());
    const sf_count_t to = base + offset;
    if (to < 0) return -1;
    s.position_ = to;
    return to;
  }
  static sf_count_t read(void* out, sf_count_t count, void* data) {
    MemoryStream& s = self(data);
    const sf_count_t size = static_cast<sf_count_t>(s.bytes_.size());
    if (count <= 0 || s.position_ >= size) return 0;
    const sf_count_t n = std::min(count, size - s.position_);
    std::memcpy(out, s.bytes_.data() + s.position_, static_cast<std::size_t>(n));
    s.position_ += n;
    return n;
  }
  static sf_count_t write(const void* in, sf_count_t count, void* data) {
    MemoryStream& s = self(data);
    if (count <= 0) return 0;
    const std::size_t end = static_cast<std::size_t>(s.position_ + count);
    if (end > s.bytes_.size()) s.bytes_.resize(end);
    std::memcpy(&s.bytes_[static_cast<std::size_t>(s.position_)], in,
                static_cast<std::size_t>(count));
    s.position_ += count;
    return count;
  }
  static sf_count_t tell(void* data) { return self(data).position_; }

  SF_VIRTUAL_IO io_{length, seek, read, write, tell};
  std::string bytes_;
  sf_count_t position_ = 0;
};

// A sound file made with libsndfile's writer: `format` (SF_FORMAT_*), interleaved samples.
inline std::string encodeSound(int format, int rate, int channels,
                               const std::vector<float>& samples) {
  MemoryStream stream;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = stream.open(SFM_WRITE, &info);
  if (file == nullptr) return {};
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(file);
  return stream.bytes();
}

// The sound an analysis target reads, made from its input: byte 0 picks the sample format and
// channel count, byte 1 the rate, the rest are the samples (16-bit or 32-bit float, little
// endian; floats may be NaN or infinite). At most `maxSeconds` of sound, so that one run stays
// short. Empty when the input is too short to say.
inline std::string analysisSound(const std::uint8_t* data, std::size_t size, double maxSeconds) {
  if (size < 2) return {};
  static const int kRates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 1000};
  const bool floats = (data[0] & 1) != 0;
  const int channels = 1 + ((data[0] >> 1) & 1);
  const int rate = kRates[data[1] & 7];
  const std::size_t width = floats ? 4 : 2;
  std::size_t frames = (size - 2) / (width * static_cast<std::size_t>(channels));
  frames = std::min(frames, static_cast<std::size_t>(maxSeconds * rate));
  std::vector<float> samples(frames * static_cast<std::size_t>(channels));
  const std::uint8_t* p = data + 2;
  for (float& s : samples) {
    if (floats) {
      std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
      std::memcpy(&s, &bits, 4);
    } else {
      s = static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    }
    p += width;
  }
  const int format = SF_FORMAT_WAV | (floats ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  return encodeSound(format, rate, channels, samples);
}

}  // namespace trv_fuzz
