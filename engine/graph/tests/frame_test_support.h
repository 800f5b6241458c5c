#pragma once

// Small helpers of the frame tests: vectors filled with counting values, and the standard error
// stream captured while a check runs.

#include <iostream>
#include <sstream>
#include <string>

namespace graph_test {

// Resizes `v` to `n` values base, base + 1, ...
template <class V>
void fill(V& v, int n, double base) {
  v.resize(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<typename V::value_type>(base + i);
}

// Captures what is written to the standard error stream while it lives.
class ErrCapture {
 public:
  ErrCapture() : old_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  ~ErrCapture() { std::cerr.rdbuf(old_); }
  ErrCapture(const ErrCapture&) = delete;
  ErrCapture& operator=(const ErrCapture&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

}  // namespace graph_test
