#pragma once

// A minimal SDIF reader for the end-to-end tests, written from the format's description and
// independent of the SDIF layer under test: big-endian frames of matrices, matrix data padded
// to 8 bytes; the header and the text frames (name-value tables, type declarations) are skipped.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace test_support {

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

  double at(std::uint32_t row, std::uint32_t col) const { return values[row * cols + col]; }
};

struct SdifFrame {
  std::string signature;
  double time = 0.0;
  std::uint32_t stream = 0;
  std::vector<SdifMatrix> matrices;
};

// The data frames of an SDIF file. False when the file is not SDIF or is cut short.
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
        const std::size_t bytes = std::size_t{mat.rows} * mat.cols * width;
        if (p + bytes > end) return false;
        for (std::size_t i = 0; i < std::size_t{mat.rows} * mat.cols; ++i) {
          const unsigned char* v = &b[p + i * width];
          switch (mat.type) {
            case 0x0004:  // float4
              mat.values.push_back(be32float(v));
              break;
            case 0x0008:  // float8
              mat.values.push_back(be64double(v));
              break;
            case 0x0104:  // int4
              mat.values.push_back(static_cast<std::int32_t>(be32(v)));
              break;
            case 0x0204:  // uint4
              mat.values.push_back(be32(v));
              break;
            case 0x0101:  // int1
              mat.values.push_back(static_cast<signed char>(v[0]));
              break;
            case 0x0201:  // uint1
              mat.values.push_back(v[0]);
              break;
            default:
              break;
          }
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

}  // namespace test_support
