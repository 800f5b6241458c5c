// Literal lists assigned to matrix columns and other vector views.
#include <gtest/gtest.h>

#include <string>

#include "kelvo/kelvo_literal_list.h"
#include "kelvo/kelvo_matrix.h"

namespace {

using kelvo::lit;

TEST(LiteralList, FillsAColumnInWrittenOrder) {
  double data[6] = {0, 0, 0, 0, 0, 0};
  kelvo::Container::VectorRange<double> column(data + 3, 3, 0, false, true);
  kelvo::assignList(column, (lit(1.0), 2.0, 3.0));
  EXPECT_EQ(data[3], 1.0);
  EXPECT_EQ(data[4], 2.0);
  EXPECT_EQ(data[5], 3.0);
  EXPECT_EQ(data[2], 0.0);  // nothing outside the view
  EXPECT_TRUE(column.iscol());
  EXPECT_FALSE(column.ischar());
}

TEST(LiteralList, TwoGroupsReadAsOneSequence) {
  double data[10] = {};
  kelvo::Container::VectorRange<double> v(data, 10, 0, true, false);
  const auto first = (lit(1.0), 2.0, 3.0, 4.0, 5.0);
  kelvo::assignList(v, (((((first, 6.0), 7.0), 8.0), 9.0), 10.0));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(data[i], i + 1.0) << i;
}

TEST(LiteralList, OrientationAndRefusals) {
  double data[3] = {7, 7, 7};
  {
    // A 1 x 1 list clears the character flag and keeps the row orientation.
    kelvo::Container::VectorRange<double> one(data, 1, 0, false, true);
    kelvo::assignList(one, lit(4.0));
    EXPECT_EQ(data[0], 4.0);
    EXPECT_FALSE(one.iscol());
    EXPECT_FALSE(one.ischar());
  }
  {
    // An empty target writes nothing.
    kelvo::Container::VectorRange<double> none(data, 0, 0, true, false);
    kelvo::assignList(none, (lit(1.0), 2.0));
    EXPECT_EQ(data[1], 7.0);
  }
  kelvo::Container::VectorRange<double> v(data, 3, 0, true, false);
  try {
    kelvo::assignList(v, (lit(1.0), 2.0, 3.0, 4.0).asBlock(2));
    FAIL() << "no error";
  } catch (const kelvo::error& e) {
    EXPECT_NE(
        std::string(e.what()).find(
            "adjustment of orientation failed for 2d argument object Vector<>::operator=(OBJS)"),
        std::string::npos);
  }
  // Too few values: refused before anything is written.
  EXPECT_THROW(kelvo::assignList(v, (lit(1.0), 2.0)), kelvo::error);
  EXPECT_EQ(data[1], 7.0);
}

}  // namespace
