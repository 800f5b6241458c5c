// A minimal SDIF decoder for the end-to-end tests, written from the format's description:
// big-endian frames of matrices, matrix data padded to 8 bytes. It is independent of the sdif
// library the engine writes with.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace trv_test {

inline std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline double be64double(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

inline float be32float(const unsigned char* p) {
  const std::uint32_t v = be32(p);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

struct SdifMatrix {
  std::string signature;
  std::uint32_t type = 0;
  std::uint32_t rows = 0, cols = 0;
  std::vector<double> values;  // float and integer data, row by row
};

struct SdifFrame {
  std::string signature;
  double time = 0.0;
  std::uint32_t stream = 0;
  std::vector<SdifMatrix> matrices;
};

// The data frames of an SDIF file (the header and the text frames are skipped over by size).
// False when the file is not SDIF or is cut short.
inline bool readSdif(const std::string& path, std::vector<SdifFrame>& frames) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
  if (b.size() < 8 || std::memcmp(b.data(), "SDIF", 4) != 0) return false;
  std::size_t pos = 8 + be32(&b[4]);
  while (pos + 8 <= b.size()) {
    const std::string sig(reinterpret_cast<const char*>(&b[pos]), 4);
    const std::size_t size = be32(&b[pos + 4]);
    const std::size_t end = pos + 8 + size;
    if (end > b.size() || size < 16) return false;
    if (sig != "1NVT" && sig != "1TYP" && sig != "1IDS") {
      SdifFrame f;
      f.signature = sig;
      f.time = be64double(&b[pos + 8]);
      f.stream = be32(&b[pos + 16]);
      const std::uint32_t count = be32(&b[pos + 20]);
      std::size_t p = pos + 24;
      for (std::uint32_t m = 0; m < count; ++m) {
        if (p + 16 > end) return false;
        SdifMatrix mat;
        mat.signature.assign(reinterpret_cast<const char*>(&b[p]), 4);
        mat.type = be32(&b[p + 4]);
        mat.rows = be32(&b[p + 8]);
        mat.cols = be32(&b[p + 12]);
        p += 16;
        const std::size_t width = mat.type & 0xff;
        const std::size_t bytes = mat.rows * mat.cols * width;
        if (p + bytes > end) return false;
        for (std::size_t i = 0; i < mat.rows * mat.cols; ++i) {
          const unsigned char* v = &b[p + i * width];
          if (mat.type == 0x0004) mat.values.push_back(be32float(v));
          if (mat.type == 0x0008) mat.values.push_back(be64double(v));
          if (mat.type == 0x0104) mat.values.push_back(static_cast<std::int32_t>(be32(v)));
        }
        p += (bytes + 7) / 8 * 8;
        f.matrices.push_back(std::move(mat));
      }
      frames.push_back(std::move(f));
    }
    pos = end;
  }
  return pos == b.size();
}

}  // namespace trv_test
