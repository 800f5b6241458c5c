// The text form of the engine's vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_vector_stream.h"
#include "kelvo/tests/engine_test_support.h"

namespace {

using engine_test::dvec;
using kelvo::KelvoVectorDC;

template <class V>
std::string text_of(const V& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

TEST(EngineVectorStream, NumbersWithShapeLine) {
  const struct {
    KelvoVectorDC<double> v;
    const char* text;
  } cases[] = {
      {dvec({1, 2.5, 3}), "1x3\n[1, 2.5, 3]\n"},
      {dvec({1, 2.5, 3}, true), "3x1\n[1;\n2.5;\n3]\n"},
      {dvec({}), "1x0\n[]\n"},
      {dvec({}, true), "0x1\n[]\n"},
      {dvec({-0.125}, true), "1x1\n[-0.125]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.v), c.text);
  KelvoVectorDC<signed char> bytes;
  bytes.resize(2, static_cast<signed char>(-3));
  EXPECT_EQ(text_of(bytes), "1x2\n[-3, -3]\n");
}

// One character per element: a blank for 0 and NaN, otherwise the low 8 bits of the truncated
// value (an infinite value gives the character 0); a column adds a line end after each.
TEST(EngineVectorStream, CharVectorsWriteCharacters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    KelvoVectorDC<double> v;
    std::string text;
  } cases[] = {
      {dvec({72, 0, 105}, true), "H\n \ni\n"},
      {dvec({72, 0, 105}), "H i"},
      {dvec({72.9, nan, 256 + 105, -256 + 72, -184}), "H iHH"},
      {dvec({1e20, inf, 0.5}), std::string("\0\0\0", 3)},
  };
  for (const auto& c : cases) {
    KelvoVectorDC<double> v = c.v;
    v.setchar(true);
    EXPECT_EQ(text_of(v), c.text);
  }
}

}  // namespace
