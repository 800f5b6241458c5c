#pragma once

#include "engine/core/brkpoint.h"

namespace trv_2_99_115 {

struct BreakPointSet;

// How two curve values combine into the value whose extremum is sought.
using BPFPairOp = double (*)(double first, double second);

// The sum of two transpositions in cents.
double centsSum(double first, double second);
// A dilation s times the frequency ratio of a transposition c in cents: s * 2^(c / 1200).
double stretchTranspProduct(double stretch, double cents);

// The largest (smallest) value of op(B1(t), B2(t)) over the set's time span [s0, s1], with B1 and
// B2 the set's curves of type1 and type2: the values at both ends and at every point of either
// curve from s0 on and before s1; where a curve jumps at such a point, the larger (smaller) of
// its two values there counts. An empty curve throws InternalError ("called for empty BPF type1"
// or "... type2").
double readBPmaxval(const BreakPointSet& set, BPTypeE type1, BPTypeE type2, BPFPairOp op);
double readBPminval(const BreakPointSet& set, BPTypeE type1, BPTypeE type2, BPFPairOp op);

// The value of a curve at t where several points share t: the last of them (the first is
// valueAtLeft). Linear between points, held outside them; 0 for an empty curve.
double valueAtRight(const BPF& bpf, double t);

}  // namespace trv_2_99_115
