/*
 * Places frame centres so that at least `first` samples remain on both sides of each one.
 */
#include "kelvo/kelvo_error.h"
#include "structure/analysis/structure_types.h"

namespace oscorstructure {

FrameGrid makeFrameGrid(int length, int first, int hop) {
  if (hop == 0) kelvo::KelvoError("Slice<INDEX>:: creating slice with offset 0 is not supported\n");
  FrameGrid grid;
  grid.first = first;
  grid.step = hop;
  const long long last = static_cast<long long>(length) - first - 1;
  if (hop > 0 && last >= first) {
    // Length 1000, first 220, hop 147: the limit is 779, so 559 / 147 + 1 = 4 frames and last =
    // 661.
    grid.count = static_cast<int>((last - first) / hop + 1);
    grid.last = first + (grid.count - 1) * hop;
  } else {
    grid.count = 0;
    grid.last = first - hop;
  }
  return grid;
}

}  // namespace oscorstructure
