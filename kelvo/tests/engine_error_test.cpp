// The library's exception as the engine builds it: the message and label constructors, the
// label returned by detail(), and the texts of the engine vector's checks.
#include <gtest/gtest.h>

#include <climits>
#include <exception>
#include <string>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_matrix.h"

namespace {

TEST(EngineError, ConstructorsAndDetail) {
  const kelvo::error message_only(std::string("abc"));
  EXPECT_STREQ(message_only.what(), "kelvo error: abc");
  EXPECT_STREQ(message_only.detail(), "");

  const kelvo::error labelled("kelvo::error", "out of range\n");
  EXPECT_STREQ(labelled.what(), "kelvo error: out of range\n");
  EXPECT_STREQ(labelled.detail(), "kelvo::error");

  // detail() is virtual: seen through a reference to the class, after a throw by value.
  try {
    throw kelvo::error("lbl", "x");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "kelvo error: x");
    EXPECT_STREQ(dynamic_cast<const kelvo::error&>(e).detail(), "lbl");
  }
}

TEST(EngineError, ThrowFunctionsLeaveTheLabelEmpty) {
  try {
    kelvo::KelvoError("abc");
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(), "kelvo error: abc");
    EXPECT_STREQ(e.detail(), "");
  }
  const struct {
    int value;
    const char* text;
  } cases[] = {{-42, "-42"}, {0, "0"}, {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    kelvo::error e(std::string("n="));
    e.addIntAsString(c.value);
    EXPECT_EQ(std::string(e.what()), std::string("kelvo error: n=") + c.text);
  }
}

// A two-dimensional value assigned to the sharing flavour: the flavour's prefix, the message
// and a newline; the target keeps its elements and flags.
TEST(EngineError, TwoDimensionalValueAssignedToAVector) {
  kelvo::engine::KelvoVector<double> target;
  target.resize(2);
  target[0] = 5.0;
  target.setcol(true);
  kelvo::KelvoMatrix<double> m(2, 3, 1.0);
  try {
    target = m * 2.0;
    FAIL() << "no exception";
  } catch (const kelvo::error& e) {
    EXPECT_STREQ(e.what(),
                 "kelvo error: KelvoVector:: adjustment of orientation failed for 2d argument "
                 "object Vector<>::operator=(OBJS)\n");
    EXPECT_STREQ(e.detail(), "");
  }
  EXPECT_EQ(target.size(), 2);
  EXPECT_EQ(target[0], 5.0);
  EXPECT_TRUE(target.iscol());

  kelvo::KelvoVectorDC<double> dc;
  try {
    dc = m;
    FAIL() << "no exception";
  } catch (const kelvo::error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("kelvo error: KelvoVectorDC:: adjustment", 0), 0u);
  }
}

}  // namespace
