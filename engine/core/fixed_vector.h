#pragma once

#include <cstdint>
#include <stdexcept>

namespace trv_2_99_115 {

// A vector of at most N elements held inline (16-byte aligned), for the small per-frame arrays of
// a frame header: copying one never allocates. It carries the same two flags as the engine's
// dense vectors (column flag, char flag). The length never exceeds N: resize refuses a larger
// (or negative) length with std::length_error before anything changes.
template <class T, int N>
class FixedVector {
  static_assert(N > 0, "a fixed vector holds at least one element");

 public:
  using value_type = T;

  FixedVector() = default;

  // Copies the two flags, sets the length to the source's (new elements zero) and copies the
  // elements.
  FixedVector(const FixedVector& other) { *this = other; }
  FixedVector& operator=(const FixedVector& other) {
    if (this == &other) return *this;
    col_ = other.col_;
    chr_ = other.chr_;
    resize(other.size_);
    for (std::int32_t i = 0; i < size_; ++i) data_[i] = other.data_[i];
    return *this;
  }

  // n elements: the first min(n, size) kept, new ones zero.
  void resize(std::int32_t n) {
    if (n < 0 || n > N) throw std::length_error("FixedVector::resize: length beyond capacity");
    for (std::int32_t i = size_; i < n; ++i) data_[i] = T();
    size_ = n;
  }

  // Appends one element; refused with std::length_error when the vector is full.
  void push_back(const T& value) {
    if (size_ >= N) throw std::length_error("FixedVector::push_back: capacity exceeded");
    data_[size_++] = value;
  }

  void clear() { size_ = 0; }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::int32_t size() const { return size_; }
  static constexpr std::int32_t capacity() { return N; }
  bool iscol() const { return col_; }
  bool ischar() const { return chr_; }
  void setcol(bool col) { col_ = col; }
  void setchar(bool chr) { chr_ = chr; }

  T& operator[](std::int32_t i) { return data_[i]; }
  const T& operator[](std::int32_t i) const { return data_[i]; }

 private:
  alignas(16) T data_[N] = {};
  std::int32_t size_ = 0;
  bool col_ = false;
  bool chr_ = false;
};

}  // namespace trv_2_99_115
