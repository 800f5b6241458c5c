#pragma once

#include <vector>

namespace trv_2_99_115 {

// The parameters of the normal equal-loudness-level contours (ISO 226:2003, Table 1) at the 29
// preferred one-third-octave frequencies from 20 Hz to 12500 Hz, followed by an 18000 Hz row
// that repeats the 20 Hz parameters, with room for the values its users derive. It computes
// nothing itself; the users read and write the members directly.
struct EqualLoudnessTables {
  using Vector = std::vector<float>;

  EqualLoudnessTables();

  Vector frequency;        // Hz, ascending
  Vector alphaF;           // exponent of loudness perception
  Vector levelLU;          // magnitude of the linear transfer function normalised at 1 kHz, dB
  Vector thresholdTF;      // threshold of hearing, dB
  Vector contourAf;        // users: the quantity A_f at the reference level, one per table entry
  Vector contourLp;        // users: the sound pressure level of the contour, one per table entry
  float referenceLevel;    // users: loudness level of the contour, phon; NaN until set
  Vector binLevelWeights;  // users: per-bin hearing levels turned into amplitude weights
  Vector binWeights;       // users: per-bin power weights

  static constexpr int kEntries = 30;
};

}  // namespace trv_2_99_115
