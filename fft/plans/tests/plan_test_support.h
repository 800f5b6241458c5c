// Helpers of the entry-point and plan tests: the three ways a call can be planned, and an
// independent reading of the packed real spectrum written from its layout description.
#pragma once

#include <complex>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "fft/plans/fft_plans.h"
#include "fft/plans/tests/dft_oracle.h"

namespace fft_plans_test {

enum class PlanMode { kNone, kSharedCache, kPrivate };

inline std::string modeName(PlanMode mode) {
  switch (mode) {
    case PlanMode::kNone:
      return "null plan";
    case PlanMode::kSharedCache:
      return "shared-cache plan";
    case PlanMode::kPrivate:
      return "private plan";
  }
  return "?";
}

constexpr PlanMode kAllModes[] = {PlanMode::kNone, PlanMode::kSharedCache, PlanMode::kPrivate};

// Owns the plan of one mode; a private plan is given each size before it is used.
class TestPlan {
 public:
  explicit TestPlan(PlanMode mode) : mode_(mode) {
    if (mode == PlanMode::kSharedCache) plan_ = libfft::newplan();
    if (mode == PlanMode::kPrivate) plan_ = libfft::newprivateplan(0, 0);
  }
  ~TestPlan() { libfft::deleteplan(plan_); }
  TestPlan(const TestPlan&) = delete;
  TestPlan& operator=(const TestPlan&) = delete;

  template <typename T>
  lf_FFTPlan* forSize(int n) {
    if (mode_ == PlanMode::kPrivate) libfft::addplansize<T>(plan_, n);
    return plan_;
  }
  lf_FFTPlan* get() const { return plan_; }

 private:
  PlanMode mode_;
  lf_FFTPlan* plan_ = nullptr;
};

// Where bin k of a real spectrum of n samples sits in the packed layout: slot of its real part and
// of its imaginary part (-1 where the layout stores none because the value is zero).
struct PackedSlots {
  int re;
  int im;
};

inline PackedSlots packedSlots(int n, int k) {
  if (k == 0) return {0, -1};
  if (n % 2 == 0 && k == n / 2) return {1, -1};
  const int m = (n - 1) / 2;
  if (n % 2 == 1 && k == m) return {n - 1, 1};
  return {2 * k, 2 * k + 1};
}

// The packed layout of the spectrum X (bins 0 .. n/2 read).
inline std::vector<long double> packSpectrum(const std::vector<LongComplex>& X) {
  const int n = static_cast<int>(X.size());
  std::vector<long double> packed(X.size());
  for (int k = 0; k <= n / 2; ++k) {
    const PackedSlots slots = packedSlots(n, k);
    packed[static_cast<std::size_t>(slots.re)] = X[static_cast<std::size_t>(k)].real();
    if (slots.im >= 0)
      packed[static_cast<std::size_t>(slots.im)] = X[static_cast<std::size_t>(k)].imag();
  }
  return packed;
}

// The full spectrum of n bins that a packed array stands for (the upper bins conjugates).
template <typename T>
std::vector<LongComplex> unpackSpectrum(const std::vector<T>& packed) {
  const int n = static_cast<int>(packed.size());
  std::vector<LongComplex> X(packed.size());
  for (int k = 0; k <= n / 2; ++k) {
    const PackedSlots slots = packedSlots(n, k);
    const long double re = packed[static_cast<std::size_t>(slots.re)];
    const long double im = slots.im >= 0 ? packed[static_cast<std::size_t>(slots.im)] : 0.0L;
    X[static_cast<std::size_t>(k)] = {re, im};
    if (k != 0) X[static_cast<std::size_t>(n - k)] = {re, -im};
  }
  return X;
}

template <typename T>
std::vector<T> rounded(const std::vector<long double>& values) {
  return std::vector<T>(values.begin(), values.end());
}

template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(T) * a.size()) == 0;
}

}  // namespace fft_plans_test
