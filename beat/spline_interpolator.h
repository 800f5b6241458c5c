// Cubic spline with not-a-knot ends on fixed knots and fixed query points: the slope system is
// factorised and every query's interval found once, so an evaluation pays only for the slopes
// and the cubics.
#ifndef BEAT_SPLINE_INTERPOLATOR_H
#define BEAT_SPLINE_INTERPOLATOR_H

#include <vector>

namespace oscorbeat {

class SplineInterpolator {
 public:
  // knots: n >= 4 strictly ascending values; queries: any order. Both are referred to, not
  // copied, and must outlive the interpolator. Fewer than four knots, or knots that do not
  // ascend strictly, raise kelvo::error.
  SplineInterpolator(const std::vector<double>& knots, const std::vector<double>& queries);

  // y holds the n ordinates at the knots; on return it holds the values at the query points.
  // An ordinate count other than n raises kelvo::error.
  void evaluate(std::vector<double>& y);

  int knotCount() const { return static_cast<int>(knots_->size()); }
  const std::vector<int>& intervals() const { return intervals_; }

 private:
  void computeSlopes();

  const std::vector<double>* knots_;
  const std::vector<double>* queries_;
  std::vector<double> widths_;
  std::vector<double> inversePivots_;  // 1 / D(r)
  std::vector<double> couplings_;      // U(r)
  std::vector<double> multipliers_;
  std::vector<int> intervals_;
  std::vector<double> slopes_;
  std::vector<double> values_;
};

}  // namespace oscorbeat

#endif  // BEAT_SPLINE_INTERPOLATOR_H
