#include "engine/core/equal_loudness_tables.h"

#include <limits>

namespace trv_2_99_115 {

namespace {

struct Iso226Row {
  double frequency;  // Hz
  double alphaF;
  double levelLU;      // dB
  double thresholdTF;  // dB
};

// ISO 226:2003, Table 1, in ascending frequency; the last row (18000 Hz, not in the standard)
// repeats the parameters of the 20 Hz row.
constexpr Iso226Row kRows[EqualLoudnessTables::kEntries] = {
    {20, 0.532, -31.6, 78.5},    {25, 0.506, -27.2, 68.7},   {31.5, 0.480, -23.0, 59.5},
    {40, 0.455, -19.1, 51.1},    {50, 0.432, -15.9, 44.0},   {63, 0.409, -13.0, 37.5},
    {80, 0.387, -10.3, 31.5},    {100, 0.367, -8.1, 26.5},   {125, 0.349, -6.2, 22.1},
    {160, 0.330, -4.5, 17.9},    {200, 0.315, -3.1, 14.4},   {250, 0.301, -2.0, 11.4},
    {315, 0.288, -1.1, 8.6},     {400, 0.276, -0.4, 6.2},    {500, 0.267, 0.0, 4.4},
    {630, 0.259, 0.3, 3.0},      {800, 0.253, 0.5, 2.2},     {1000, 0.250, 0.0, 2.4},
    {1250, 0.246, -2.7, 3.5},    {1600, 0.244, -4.1, 1.7},   {2000, 0.243, -1.0, -1.3},
    {2500, 0.243, 1.7, -4.2},    {3150, 0.243, 2.5, -6.0},   {4000, 0.242, 1.2, -5.4},
    {5000, 0.242, -2.1, -1.5},   {6300, 0.245, -7.1, 6.0},   {8000, 0.254, -11.2, 12.6},
    {10000, 0.271, -10.7, 13.9}, {12500, 0.301, -3.1, 12.3}, {18000, 0.532, -31.6, 78.5},
};

}  // namespace

EqualLoudnessTables::EqualLoudnessTables()
    : referenceLevel(std::numeric_limits<float>::quiet_NaN()) {
  frequency.reserve(kEntries);
  alphaF.reserve(kEntries);
  levelLU.reserve(kEntries);
  thresholdTF.reserve(kEntries);
  for (const Iso226Row& row : kRows) {
    frequency.push_back(static_cast<float>(row.frequency));
    alphaF.push_back(static_cast<float>(row.alphaF));
    levelLU.push_back(static_cast<float>(row.levelLU));
    thresholdTF.push_back(static_cast<float>(row.thresholdTF));
  }
}

}  // namespace trv_2_99_115
