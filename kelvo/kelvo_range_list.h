// A float buffer cut into slots by a list of index ranges, with compaction of the slots.
#ifndef KELVO_KELVO_RANGE_LIST_H
#define KELVO_KELVO_RANGE_LIST_H

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_error.h"
#include "kelvo/kelvo_indices.h"
#include "kelvo/kelvo_views.h"

namespace kelvo {

// Entry i names the buffer elements start..end (inclusive) of slot i; end < start is an empty
// slot. Entries are expected not to overlap.
class RangeList {
 public:
  using range_type = kelvo_indices::Range<int, kelvo_tag>;
  using buffer_type = KelvoVectorDC<float>;
  using entry_list = KelvoVectorDC<range_type>;

  RangeList() = default;

  buffer_type& buffer() { return buffer_; }
  const buffer_type& buffer() const { return buffer_; }
  entry_list& entries() { return entries_; }
  const entry_list& entries() const { return entries_; }
  int size() const { return entries_.size(); }

  // Sets slot i to start..end (a row entry).
  void set(int i, int start, int end) {
    check_index(i, "RangeList::set");
    entries_[i] = range_type(start, end, false);
  }

  // The view of slot i: buffer elements start..end with the buffer's flags; an empty slot gives
  // an empty view at the start of the buffer. An index outside the list, or a slot that does
  // not lie inside the buffer, is refused with kelvo::error.
  Container::VectorRange<float> range(int i) {
    check_index(i, "RangeList::range");
    const range_type& r = entries_[i];
    if (r.cend() < r.cstart()) {
      return Container::VectorRange<float>(buffer_.data(), 0, buffer_.iscol(), buffer_.ischar());
    }
    if (r.cstart() < 0 || r.cend() >= buffer_.size()) {
      KelvoError("RangeList::range:: slot " + std::to_string(i) + " (" +
                 std::to_string(r.cstart()) + ".." + std::to_string(r.cend()) +
                 ") lies outside the buffer of " + std::to_string(buffer_.size()) + " elements\n");
    }
    return Container::VectorRange<float>(buffer_.data() + r.cstart(), r.cend() - r.cstart() + 1,
                                         buffer_.iscol(), buffer_.ischar());
  }

  // n entries: the first min(n, count) kept, new ones empty (0..-1, row). Nothing happens when
  // n equals the count. std::length_error "vector::_M_fill_insert" for a negative n or one
  // beyond the largest size; the entries then stay as they were.
  void resize(int n) {
    if (n == entries_.size()) return;
    entries_.resize(n, range_type(0, -1, false));
  }

  // Moves the non-empty slots to the front of the buffer and returns the packed length. From
  // pos = 0: a non-empty slot starting at pos (the first in entry order) is passed over; else
  // the non-empty slot with the smallest start in (pos, buffer size) (lowest index on equal
  // starts) is moved down to pos and its entry rewritten. Overlapping slots and slots starting
  // at or beyond the buffer's end stay where they are. A slot that would be moved but runs past
  // the buffer's end is refused with kelvo::error (the slots moved before it keep their new
  // places).
  int compact() {
    long long pos = 0;
    const int count = entries_.size();
    const long long nbuf = buffer_.size();
    while (count > 0) {
      int chained = -1;
      for (int i = 0; i < count; ++i) {
        const range_type& r = entries_[i];
        if (r.cend() >= r.cstart() && r.cstart() == pos) {
          chained = i;
          break;
        }
      }
      if (chained >= 0) {
        pos = static_cast<long long>(entries_[chained].cend()) + 1;
        continue;
      }
      int next = -1;
      for (int i = 0; i < count; ++i) {
        const range_type& r = entries_[i];
        if (r.cend() < r.cstart() || r.cstart() <= pos || r.cstart() >= nbuf) continue;
        if (next < 0 || r.cstart() < entries_[next].cstart()) next = i;
      }
      if (next < 0) break;
      const range_type r = entries_[next];
      if (r.cend() >= nbuf) {
        KelvoError("RangeList::compact:: slot " + std::to_string(next) + " (" +
                   std::to_string(r.cstart()) + ".." + std::to_string(r.cend()) +
                   ") runs past the buffer of " + std::to_string(nbuf) + " elements\n");
      }
      const int len = r.cend() - r.cstart() + 1;
      float* data = buffer_.data();
      std::memmove(data + pos, data + r.cstart(), static_cast<std::size_t>(len) * sizeof(float));
      entries_[next] = range_type(static_cast<int>(pos), static_cast<int>(pos) + len - 1, false);
      pos += len;
    }
    return static_cast<int>(std::min<long long>(pos, INT_MAX));
  }

 private:
  void check_index(int i, const char* where) const {
    if (i < 0 || i >= entries_.size()) {
      KelvoError(std::string(where) + ":: slot " + std::to_string(i) + " of a list of " +
                 std::to_string(entries_.size()) + " slots\n");
    }
  }

  buffer_type buffer_;
  entry_list entries_;
};

}  // namespace kelvo

#endif  // KELVO_KELVO_RANGE_LIST_H
