// Helpers shared by the tests of the engine's dense vectors and their algorithms.
#ifndef KELVO_TESTS_ENGINE_TEST_SUPPORT_H
#define KELVO_TESTS_ENGINE_TEST_SUPPORT_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "kelvo/kelvo_dense_vector_dc.h"

namespace engine_test {

// A vector of the given flavour holding `values` with the given orientation.
template <class V>
V make(std::initializer_list<typename V::value_type> values, bool col = false) {
  V v;
  v.resize(static_cast<int>(values.size()));
  int i = 0;
  for (const auto& x : values) v[i++] = x;
  v.setcol(col);
  return v;
}

inline kelvo::KelvoVectorDC<float> fvec(std::initializer_list<float> values, bool col = false) {
  return make<kelvo::KelvoVectorDC<float>>(values, col);
}

inline kelvo::KelvoVectorDC<double> dvec(std::initializer_list<double> values, bool col = false) {
  return make<kelvo::KelvoVectorDC<double>>(values, col);
}

template <class V>
std::vector<typename V::value_type> elements(const V& v) {
  std::vector<typename V::value_type> out;
  for (int i = 0; i < v.size(); ++i) out.push_back(v[i]);
  return out;
}

inline std::uint32_t fbits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline float from_bits(std::uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

inline bool aligned16(const void* p) {
  return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0;
}

// A quiet NaN in single precision, the engine vectors' usual element type.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace engine_test

#endif  // KELVO_TESTS_ENGINE_TEST_SUPPORT_H
