// Small helpers shared by the kelvo tests.
#ifndef KELVO_TESTS_TEST_SUPPORT_H
#define KELVO_TESTS_TEST_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "kelvo/kelvo_dense_vector.h"

namespace kelvo_test {

// A vector holding `values` with the given orientation.
template <class T>
kelvo::KelvoVector<T> vector_of(std::initializer_list<T> values, bool col) {
  kelvo::KelvoVector<T> v(static_cast<int>(values.size()), T(), col, false);
  int i = 0;
  for (const T& x : values) v[i++] = x;
  return v;
}

inline kelvo::KelvoVector<double> vec(std::initializer_list<double> values, bool col = true) {
  return vector_of<double>(values, col);
}

inline kelvo::KelvoVector<int> ivec(std::initializer_list<int> values, bool col = true) {
  return vector_of<int>(values, col);
}

template <class V>
std::vector<typename V::value_type> values_of(const V& v) {
  std::vector<typename V::value_type> out;
  for (int i = 0; i < v.size(); ++i) out.push_back(v[i]);
  return out;
}

inline std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The message of the kelvo::error (or other exception) that `f` throws; empty when none.
template <class E, class F>
std::string thrown_text(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return std::string();
}

// A quiet NaN of the element type the tests use most.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace kelvo_test

#endif  // KELVO_TESTS_TEST_SUPPORT_H
