/*
 * Searches two break-point curves, combined by an operation, for their extreme value without
 * sampling: the pair is evaluated only at the span's ends and at the curves' own points. For
 * centsSum that is exact, since the sum of two straight pieces is straight. The maximum and
 * minimum searches share one routine and differ in the comparison they pass.
 */
#include "engine/io/bpf_pair_extrema.h"

#include <cmath>

#include "engine/core/break_point_set.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

double centsSum(double first, double second) {
  return first + second;
}

double stretchTranspProduct(double stretch, double cents) {
  return stretch * std::pow(2.0, cents * 0.0008333333333333334);
}

double valueAtRight(const BPF& bpf, double t) {
  auto c = bpf.begin();
  if (c == bpf.end()) return 0.0;
  if (t < c->x) return c->y;
  auto p = c;
  while (c != bpf.end() && c->x <= t) p = c++;
  // With points (1, 10), (1, 20), (3, 40), t = 1 gives 20 and t = 2 gives 30. Below, c->x > t >
  // p->x, so the divisor is never zero.
  if (c == bpf.end() || p->x == t) return p->y;
  return ((t - p->x) * c->y + (c->x - t) * p->y) / (c->x - p->x);
}

namespace {

template <class Better>
double pairExtremum(const BreakPointSet& set, BPTypeE type1, BPTypeE type2, BPFPairOp op,
                    const char* location, Better better) {
  const BPF& b1 = (*set.table)[type1];
  const BPF& b2 = (*set.table)[type2];
  if (b1.empty()) throw InternalError(location, "called for empty BPF type1", -1);
  if (b2.empty()) throw InternalError(location, "called for empty BPF type2", -1);
  const double s0 = set.startTime;
  const double s1 = set.endTime;
  auto pick = [&](double a, double b) { return better(a, b) ? a : b; };
  double r = op(valueAtLeft(b1, s0), valueAtLeft(b2, s0));
  for (const BreakPoint& p : b1) {
    if (p.x >= s0 && p.x < s1) {
      // Picking before op matches picking after it only where op rises with each argument, as
      // stretchTranspProduct does for positive stretches.
      r = pick(op(p.y, pick(valueAtLeft(b2, p.x), valueAtRight(b2, p.x))), r);
    }
  }
  for (const BreakPoint& p : b2) {
    if (p.x >= s0 && p.x < s1) {
      r = pick(op(pick(valueAtLeft(b1, p.x), valueAtRight(b1, p.x)), p.y), r);
    }
  }
  // The end is read from the left, so a jump exactly at s1 does not contribute its later value.
  return pick(op(valueAtLeft(b1, s1), valueAtLeft(b2, s1)), r);
}

}  // namespace

double readBPmaxval(const BreakPointSet& set, BPTypeE type1, BPTypeE type2, BPFPairOp op) {
  return pairExtremum(set, type1, type2, op,
                      "readBPmaxval(BPTypeE type1, BPTypeE type2, const OP& op)::",
                      [](double a, double b) { return a > b; });
}

double readBPminval(const BreakPointSet& set, BPTypeE type1, BPTypeE type2, BPFPairOp op) {
  return pairExtremum(set, type1, type2, op,
                      "readBPminval(BPTypeE type1, BPTypeE type2, const OP& op)::",
                      [](double a, double b) { return a < b; });
}

}  // namespace trv_2_99_115
