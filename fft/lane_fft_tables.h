// Tables of the four-lane power-of-two FFTs (fft/lane_fft_passes.h): the twiddles of every stage,
// stored as four-lane vectors so that the kernels only load them, and the factors of the real
// FFT's final step.
#ifndef FFT_LANE_FFT_TABLES_H
#define FFT_LANE_FFT_TABLES_H

#include <cstddef>
#include <memory>

namespace libfft_implementation {

// cos and sin of 2 pi m / p for every period p that divides a power of two n: one octant of
// period max(n, 8) computed in long double, the rest by the exact symmetries of the circle.
class UnitRoots {
 public:
  // valid() is false when the octant's memory is not available.
  explicit UnitRoots(int n) noexcept;
  bool valid() const { return octant_ != nullptr; }
  void get(long long m, long long p, long double& c, long double& s) const;

 private:
  long long period_;
  std::unique_ptr<long double[]> octant_;  // cos, sin of 2 pi r / period_, r = 0 .. period_/8
};

// A lane FFT of M vectors has at most 1 + (log2 M - 1) / 2 stages; M <= 2^27 here.
constexpr int kMaxLaneStages = 16;

// Twiddles of the complex FFT of `points` = 4M points (M >= 4). The first stage is a radix-8
// stage (log2 M odd) or a radix-4 stage (log2 M even) without twiddles; every later stage s is a
// radix-4 stage joining DFTs of span[s] points, with twiddles[s] holding, for j = 0 ..
// span[s] - 1, 24 elements: the real parts of exp(-2 pi i q j / (4 span)) in four lanes, then the
// imaginary parts in four lanes, for q = 1, 2, 3. combine holds, for each group of four
// frequencies k = 4g .. 4g + 3, the same 24 elements of exp(-2 pi i l k / points), l = 1, 2, 3,
// lane i for k = 4g + i.
template <class T>
struct LaneFftTables {
  int points = 0;
  int stageCount = 0;
  int firstRadix = 0;
  int span[kMaxLaneStages] = {};
  const T* twiddles[kMaxLaneStages] = {};
  const T* combine = nullptr;
};

// Number of elements the tables of a lane FFT of `points` points take (0 below 16 points).
std::size_t laneFftTableSize(int points);

// Fills the tables of a lane FFT of `points` points (a power of two, 16 or more) into storage of
// laneFftTableSize(points) elements; points below 16 leave the tables empty. roots serve a
// multiple of points.
template <class T>
void makeLaneFftTables(int points, const UnitRoots& roots, T* storage, LaneFftTables<T>& tables);

// Factors of the real FFT of n samples (n >= 2), on its complex FFT of h = n/2 points: for
// k = 1 .. h/2, g(k) = (1 + i exp(-2 pi i k / n)) / 2, in groups of four: group b holds the real
// parts of g(4b + 1 .. 4b + 4) in four lanes, then their imaginary parts.
std::size_t realFactorTableSize(int n);
template <class T>
void makeRealFactors(int n, const UnitRoots& roots, T* storage);

// g(k) of the table above, for the scalar code of the small sizes.
template <class T>
inline void realFactor(const T* factors, int k, T& re, T& im) {
  const int group = (k - 1) >> 2;
  const int lane = (k - 1) & 3;
  re = factors[8 * group + lane];
  im = factors[8 * group + 4 + lane];
}

}  // namespace libfft_implementation

#endif  // FFT_LANE_FFT_TABLES_H
