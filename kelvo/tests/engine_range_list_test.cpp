// A float buffer cut into slots: views of slots, resizing the slot list and compaction.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_range_list.h"
#include "kelvo/tests/engine_test_support.h"
#include "kelvo/tests/test_support.h"

namespace {

using engine_test::elements;
using kelvo::RangeList;
using kelvo_test::thrown_text;
using Floats = std::vector<float>;
using Entry = std::pair<int, int>;
using Entries = std::vector<Entry>;

RangeList list_of(int buffer_size, const Entries& entries) {
  RangeList list;
  list.buffer().resize(buffer_size);
  for (int i = 0; i < buffer_size; ++i) list.buffer()[i] = static_cast<float>(i);
  list.resize(static_cast<int>(entries.size()));
  for (int i = 0; i < list.size(); ++i) {
    list.set(i, entries[static_cast<std::size_t>(i)].first,
             entries[static_cast<std::size_t>(i)].second);
  }
  return list;
}

Entries entries_of(const RangeList& list) {
  Entries out;
  for (int i = 0; i < list.size(); ++i) {
    out.emplace_back(list.entries()[i].cstart(), list.entries()[i].cend());
  }
  return out;
}

// Each case: buffer size, entries before, entries after, returned length. The slot contents
// travel with their entries: a slot's view shows the numbers it started with.
TEST(RangeList, Compaction) {
  const struct {
    int buffer;
    Entries before, after;
    int length;
  } cases[] = {
      {10, {{4, 5}, {0, 1}, {0, -1}, {8, 9}}, {{2, 3}, {0, 1}, {0, -1}, {4, 5}}, 6},
      {10, {{0, 2}, {3, 4}}, {{0, 2}, {3, 4}}, 5},      // already packed
      {10, {{7, 9}, {2, 2}}, {{1, 3}, {0, 0}}, 4},      // smallest start first
      {10, {{5, 6}, {5, 7}}, {{0, 1}, {2, 4}}, 5},      // equal starts
      {10, {{0, 3}, {2, 5}}, {{0, 3}, {2, 5}}, 4},      // overlap stays
      {10, {{12, 13}, {3, 3}}, {{12, 13}, {0, 0}}, 1},  // beyond the buffer
      {10, {{0, -1}, {3, 2}}, {{0, -1}, {3, 2}}, 0},    // only empty slots
      {10, {}, {}, 0},
  };
  for (const auto& c : cases) {
    RangeList list = list_of(c.buffer, c.before);
    std::vector<Floats> contents;
    for (const Entry& e : c.before) {
      const bool inside = e.second >= e.first && e.first < c.buffer;
      contents.push_back(inside ? elements(list.range(static_cast<int>(contents.size())))
                                : Floats());
    }
    EXPECT_EQ(list.compact(), c.length);
    EXPECT_EQ(entries_of(list), c.after);
    for (int i = 0; i < list.size(); ++i) {
      const Entry& e = c.after[static_cast<std::size_t>(i)];
      if (e.second < e.first || e.first >= c.buffer) continue;
      EXPECT_EQ(elements(list.range(i)), contents[static_cast<std::size_t>(i)]) << i;
    }
  }
}

TEST(RangeList, SlotViews) {
  RangeList list = list_of(6, {{1, 3}, {0, -1}});
  list.buffer().setcol(true);
  const auto slot = list.range(0);
  EXPECT_EQ(slot.data(), list.buffer().data() + 1);
  EXPECT_EQ(slot.size(), 3);
  EXPECT_TRUE(slot.iscol());
  const auto empty = list.range(1);
  EXPECT_EQ(empty.size(), 0);
  EXPECT_EQ(empty.data(), list.buffer().data());

  // Index outside the list and slots outside the buffer are refused.
  EXPECT_EQ(thrown_text<kelvo::error>([&] { list.range(2); }),
            "kelvo error: RangeList::range:: slot 2 of a list of 2 slots\n");
  EXPECT_THROW(list.range(-1), kelvo::error);
  EXPECT_THROW(list.set(5, 0, 1), kelvo::error);
  list.set(1, 4, 6);
  EXPECT_EQ(thrown_text<kelvo::error>([&] { list.range(1); }),
            "kelvo error: RangeList::range:: slot 1 (4..6) lies outside the buffer of 6 "
            "elements\n");
}

TEST(RangeList, ResizeKeepsEntriesAndAddsEmptyOnes) {
  RangeList list = list_of(10, {{2, 4}});
  list.resize(3);
  EXPECT_EQ(entries_of(list), (Entries{{2, 4}, {0, -1}, {0, -1}}));
  EXPECT_FALSE(list.entries()[2].iscol());
  EXPECT_EQ(list.entries().capacity(), 3);  // 1 + max(1, 2)
  list.resize(1);
  EXPECT_EQ(entries_of(list), (Entries{{2, 4}}));
  list.resize(0);
  EXPECT_EQ(list.entries().data(), nullptr);
  list.resize(2);
  EXPECT_EQ(thrown_text<std::length_error>([&] { list.resize(-1); }), "vector::_M_fill_insert");
  EXPECT_EQ(list.size(), 2);
}

// A slot that would be moved but runs past the buffer's end is refused, never read beyond it.
TEST(RangeList, CompactionRefusesASlotRunningPastTheBuffer) {
  RangeList list = list_of(8, {{0, 1}, {5, 9}});
  EXPECT_EQ(thrown_text<kelvo::error>([&] { list.compact(); }),
            "kelvo error: RangeList::compact:: slot 1 (5..9) runs past the buffer of 8 "
            "elements\n");
  EXPECT_EQ(entries_of(list), (Entries{{0, 1}, {5, 9}}));
}

// Copies of a list own their buffer and entries.
TEST(RangeList, CopiesAreDeep) {
  const RangeList list = list_of(4, {{0, 1}});
  RangeList copy = list;
  copy.set(0, 2, 3);
  copy.buffer()[0] = 50.0f;
  EXPECT_EQ(entries_of(list), (Entries{{0, 1}}));
  EXPECT_EQ(list.buffer()[0], 0.0f);
}

}  // namespace
