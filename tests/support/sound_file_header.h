// A reader of sound-file headers and samples written from the public descriptions of the formats,
// independent of libsndfile and of the engine: the type of a file (wav, aiff and aiff-c, au, caf,
// flac, bicsf), its sample coding (integer or floating point and the bits a sample), channels
// and rate, and the samples of the uncompressed types as doubles in [-1, 1] (floating-point
// samples as they are).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test_support {

struct SoundFileHeader {
  std::string type;  // "wav", "aiff", "au", "caf", "flac", "bicsf"; empty when unknown
  bool floating = false;
  int bits = 0;
  int channels = 0;
  double sampleRate = 0.0;
  std::vector<double> samples;  // interleaved; empty for FLAC
  std::string problem;          // empty when the file reads right
};

namespace sound_header_detail {

inline std::uint64_t bigEndian(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

inline std::uint64_t littleEndian(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// An 80-bit IEEE extended number (AIFF's sample rate).
inline double extended(const std::string& b, std::size_t at) {
  const int exponent = static_cast<int>(bigEndian(b, at, 2) & 0x7fff);
  const std::uint64_t mantissa = bigEndian(b, at + 2, 8);
  if (exponent == 0 && mantissa == 0) return 0.0;
  return std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
}

// The samples of `bytes` bytes at `at`: integers (signed, or unsigned for 8-bit WAV) scaled by
// 2^(bits-1), or IEEE floats.
inline void decodeSamples(const std::string& b, std::size_t at, std::size_t bytes,
                          SoundFileHeader& h, bool little, bool unsigned8) {
  const int size = h.bits / 8;
  if (size <= 0 || h.channels <= 0) {
    h.problem = "no sample size";
    return;
  }
  if (at + bytes > b.size()) bytes = b.size() - at;
  const std::size_t count = bytes / static_cast<std::size_t>(size);
  h.samples.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t p = at + i * static_cast<std::size_t>(size);
    const std::uint64_t raw = little ? littleEndian(b, p, size) : bigEndian(b, p, size);
    double v = 0.0;
    if (h.floating && size == 4) {
      const auto bits = static_cast<std::uint32_t>(raw);
      float f = 0.0f;
      std::memcpy(&f, &bits, sizeof f);
      v = f;
    } else if (h.floating && size == 8) {
      double d = 0.0;
      std::memcpy(&d, &raw, sizeof d);
      v = d;
    } else if (unsigned8 && size == 1) {
      v = (static_cast<double>(raw) - 128.0) / 128.0;
    } else {
      const std::uint64_t sign = std::uint64_t{1} << (h.bits - 1);
      const auto value = static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign);
      v = std::ldexp(static_cast<double>(value), -(h.bits - 1));
    }
    h.samples[i] = v;
  }
}

inline void readWav(const std::string& b, SoundFileHeader& h) {
  h.type = "wav";
  std::size_t at = 12;
  bool haveFormat = false;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = littleEndian(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= b.size()) {
      int tag = static_cast<int>(littleEndian(b, body, 2));
      h.channels = static_cast<int>(littleEndian(b, body + 2, 2));
      h.sampleRate = static_cast<double>(littleEndian(b, body + 4, 4));
      h.bits = static_cast<int>(littleEndian(b, body + 14, 2));
      if (tag == 0xfffe && body + 26 <= b.size())
        tag = static_cast<int>(littleEndian(b, body + 24, 2));
      if (tag != 1 && tag != 3) h.problem = "WAVE coding " + std::to_string(tag);
      h.floating = tag == 3;
      haveFormat = true;
    } else if (id == "data" && haveFormat) {
      decodeSamples(b, body, size, h, true, true);
      return;
    }
    at = body + size + (size & 1);
  }
  h.problem = "no WAVE data";
}

inline void readAiff(const std::string& b, SoundFileHeader& h) {
  h.type = "aiff";
  const bool compressed = b.compare(8, 4, "AIFC") == 0;
  bool little = false;
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const std::size_t size = bigEndian(b, at + 4, 4);
    const std::size_t body = at + 8;
    if (id == "COMM" && body + 18 <= b.size()) {
      h.channels = static_cast<int>(bigEndian(b, body, 2));
      h.bits = static_cast<int>(bigEndian(b, body + 6, 2));
      h.sampleRate = extended(b, body + 8);
      if (compressed && body + 22 <= b.size()) {
        const std::string coding = b.substr(body + 18, 4);
        if (coding == "fl32" || coding == "FL32") {
          h.floating = true;
          h.bits = 32;
        } else if (coding == "fl64" || coding == "FL64") {
          h.floating = true;
          h.bits = 64;
        } else if (coding == "sowt") {
          little = true;
        } else if (coding != "NONE" && coding != "twos") {
          h.problem = "AIFF-C coding " + coding;
        }
      }
      haveFormat = true;
    } else if (id == "SSND" && haveFormat && body + 8 <= b.size()) {
      const std::size_t offset = bigEndian(b, body, 4);
      decodeSamples(b, body + 8 + offset, size - 8 - offset, h, little, false);
      return;
    }
    at = body + size + (size & 1);
  }
  h.problem = "no AIFF sound data";
}

inline void readAu(const std::string& b, SoundFileHeader& h) {
  h.type = "au";
  if (b.size() < 24) {
    h.problem = "short AU header";
    return;
  }
  const std::size_t offset = bigEndian(b, 4, 4);
  const int coding = static_cast<int>(bigEndian(b, 12, 4));
  h.sampleRate = static_cast<double>(bigEndian(b, 16, 4));
  h.channels = static_cast<int>(bigEndian(b, 20, 4));
  switch (coding) {
    case 2:
    case 3:
    case 4:
    case 5:
      h.bits = 8 * (coding - 1);
      break;
    case 6:
      h.floating = true;
      h.bits = 32;
      break;
    case 7:
      h.floating = true;
      h.bits = 64;
      break;
    default:
      h.problem = "AU coding " + std::to_string(coding);
      return;
  }
  decodeSamples(b, offset, b.size() - offset, h, false, false);
}

inline void readCaf(const std::string& b, SoundFileHeader& h) {
  h.type = "caf";
  bool little = false;
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const std::string id = b.substr(at, 4);
    const auto size = static_cast<std::int64_t>(bigEndian(b, at + 4, 8));
    const std::size_t body = at + 12;
    if (id == "desc" && body + 32 <= b.size()) {
      const std::uint64_t rate = bigEndian(b, body, 8);
      std::memcpy(&h.sampleRate, &rate, sizeof h.sampleRate);
      if (b.compare(body + 8, 4, "lpcm") != 0) h.problem = "CAF coding " + b.substr(body + 8, 4);
      const std::uint64_t flags = bigEndian(b, body + 12, 4);
      h.floating = (flags & 1) != 0;
      little = (flags & 2) != 0;
      h.channels = static_cast<int>(bigEndian(b, body + 24, 4));
      h.bits = static_cast<int>(bigEndian(b, body + 28, 4));
    } else if (id == "data") {
      const std::size_t bytes = size < 0 ? b.size() - body - 4 : static_cast<std::size_t>(size) - 4;
      decodeSamples(b, body + 4, bytes, h, little, false);
      return;
    }
    if (size < 0) break;
    at = body + static_cast<std::size_t>(size);
  }
  h.problem = "no CAF data";
}

inline void readFlac(const std::string& b, SoundFileHeader& h) {
  h.type = "flac";
  // The first metadata block is STREAMINFO: 2+2+3+3 bytes of block and frame sizes, then 20
  // bits of rate, 3 bits of channels - 1 and 5 bits of bits per sample - 1.
  if (b.size() < 8 + 18 || (b[4] & 0x7f) != 0) {
    h.problem = "no FLAC stream information";
    return;
  }
  const std::uint64_t packed = bigEndian(b, 8 + 10, 8);
  h.sampleRate = static_cast<double>(packed >> 44);
  h.channels = static_cast<int>((packed >> 41) & 7) + 1;
  h.bits = static_cast<int>((packed >> 36) & 31) + 1;
}

// bicsf files: a 1024-byte header whose magic number tells the byte order, then the rate as a
// float, the channels and the sample coding (2: 16-bit integers, 4: floats, 0x40004: 32-bit
// integers).
inline void readBicsf(const std::string& b, SoundFileHeader& h, bool little) {
  h.type = "bicsf";
  if (b.size() < 1024) {
    h.problem = "short bicsf header";
    return;
  }
  const auto word = [&](std::size_t at) {
    return little ? littleEndian(b, at, 4) : bigEndian(b, at, 4);
  };
  const auto rate = static_cast<std::uint32_t>(word(4));
  float f = 0.0f;
  std::memcpy(&f, &rate, sizeof f);
  h.sampleRate = f;
  h.channels = static_cast<int>(word(8));
  const std::uint64_t coding = word(12);
  if (coding == 2) {
    h.bits = 16;
  } else if (coding == 4) {
    h.floating = true;
    h.bits = 32;
  } else if (coding == 0x40004) {
    h.bits = 32;
  } else {
    h.problem = "bicsf coding " + std::to_string(coding);
    return;
  }
  decodeSamples(b, 1024, b.size() - 1024, h, little, false);
}

}  // namespace sound_header_detail

inline SoundFileHeader readSoundFileHeader(const std::string& bytes) {
  namespace d = sound_header_detail;
  SoundFileHeader h;
  if (bytes.size() < 12) {
    h.problem = "a file of " + std::to_string(bytes.size()) + " bytes";
    return h;
  }
  const std::string magic = bytes.substr(0, 4);
  if (magic == "RIFF" && bytes.compare(8, 4, "WAVE") == 0) {
    d::readWav(bytes, h);
  } else if (magic == "FORM") {
    d::readAiff(bytes, h);
  } else if (magic == ".snd") {
    d::readAu(bytes, h);
  } else if (magic == "caff") {
    d::readCaf(bytes, h);
  } else if (magic == "fLaC") {
    d::readFlac(bytes, h);
  } else if (d::bigEndian(bytes, 0, 2) == 0x64a3) {
    // 64 a3 03 00 on little-endian machines, 64 a3 02 00 or 64 a3 04 00 on big-endian ones.
    d::readBicsf(bytes, h, bytes[2] == 3);
  } else {
    h.problem = "an unknown sound-file type";
  }
  return h;
}

}  // namespace test_support
