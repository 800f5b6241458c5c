#pragma once

#include <array>
#include <memory>

#include "engine/core/brkpoint.h"

namespace trv_2_99_115 {

// The handle's time-varying transformation parameters: two scratch break-point functions, the
// time span of the input that the minimum and maximum queries cover, and the table of built-in
// break-point functions indexed by BPTypeE.
//
// A new set holds the widest time span and a table whose every function has one point at time 0
// (initDefaultBPFs) and recycled nodes for 19 more, so that the first points the command line
// adds allocate nothing.
struct BreakPointSet {
  BreakPointSet();

  BPF first;
  BPF second;
  double startTime = -4611686018427387904.0;  // -2^62 s until the input module sets its span
  double endTime = 4611686018427387904.0;     // 2^62 s
  std::unique_ptr<std::array<BPF, eNumBPTypes>> table;

  // Nodes each table function owns (points and recycled nodes) before its default point is set.
  static constexpr int kReservedNodes = 20;
};

// Empties every function of the set's table and gives it one point at time 0 with its default
// value: 0, 0, 0, 1, -1, -1, 4 in BPTypeE order.
void initDefaultBPFs(BreakPointSet& set);

}  // namespace trv_2_99_115
