// The two rules the modelling types share: the frames a modelling step covers, and one progress
// report per step.
#ifndef STRUCTURE_MODELLING_MODELLING_WINDOW_H
#define STRUCTURE_MODELLING_MODELLING_WINDOW_H

#include <algorithm>

namespace oscorstructure {

// Frames max(0, c - h) .. min(rows - 1, c + h) around centre c, h = L / 2: clipped at the ends of
// the sound, never shifted. A length below 1 is taken as 1.
struct ModellingWindow {
  int first;
  int last;
  int count() const { return last - first + 1; }
};

inline ModellingWindow modellingWindow(int centre, int length, int rows) {
  const int h = std::max(length, 1) >> 1;
  return ModellingWindow{std::max(0, centre - h), std::min(rows - 1, centre + h)};
}

}  // namespace oscorstructure

#endif  // STRUCTURE_MODELLING_MODELLING_WINDOW_H
