// A table of back pointers (a row of the previous step per row and step) of the dynamic
// programmes of the tempo path and the beat placement: two bytes a pointer while the rows fit,
// so that the only storage of these searches that grows with the sound stays small.
#ifndef BEAT_BACK_POINTERS_H
#define BEAT_BACK_POINTERS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oscorbeat {

class BackPointerTable {
 public:
  BackPointerTable() = default;
  // rows x steps pointers, all 0.
  BackPointerTable(int rows, int steps) { reset(rows, steps); }
  void reset(int rows, int steps) {
    rows_ = rows;
    narrow_ = rows <= 32767;
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(steps);
    small_.assign(narrow_ ? cells : 0, 0);
    large_.assign(narrow_ ? 0 : cells, 0);
  }
  void set(int row, int step, int from) {
    const std::size_t at = index(row, step);
    if (narrow_) {
      small_[at] = static_cast<std::int16_t>(from);
    } else {
      large_[at] = from;
    }
  }
  int get(int row, int step) const {
    const std::size_t at = index(row, step);
    return narrow_ ? small_[at] : large_[at];
  }

 private:
  std::size_t index(int row, int step) const {
    return static_cast<std::size_t>(row) + static_cast<std::size_t>(step) * rows_;
  }
  int rows_ = 0;
  bool narrow_ = true;
  std::vector<std::int16_t> small_;
  std::vector<int> large_;
};

}  // namespace oscorbeat

#endif  // BEAT_BACK_POINTERS_H
