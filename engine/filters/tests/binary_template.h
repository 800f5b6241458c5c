#pragma once

// The binary template file layout, written byte by byte from its description.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace filter_test {

// Bytes of a binary template file: header (kind, rate, skipped byte count), then frames.
class BinaryTemplate {
 public:
  BinaryTemplate(std::int32_t kind, float rate, std::int32_t skip = 0) {
    put(kind);
    put(rate);
    put(skip);
    for (std::int32_t i = 0; i < skip; ++i) bytes_.push_back('x');
  }
  // A frame of `values` (one per point, or amplitude/phase pairs for kind 3) with `rows` points.
  BinaryTemplate& frame(float time, std::int32_t rows, const std::vector<float>& values) {
    put(time);
    put(rows);
    put(std::int32_t{0});
    put(std::int32_t{0});
    for (float v : values) put(v);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  template <class T>
  void put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    bytes_.append(b, sizeof(T));
  }
  std::string bytes_;
};

}  // namespace filter_test
