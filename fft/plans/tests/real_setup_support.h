// A real mixed-radix set-up owned by a test, with the scratch half poisoned before every call.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fft/plans/mixed_radix_real_backward.h"
#include "fft/plans/mixed_radix_real_forward.h"
#include "fft/plans/mixed_radix_setup.h"

namespace fft_plans_test {

// The bytes of `count` elements, for checking that an array was left as it was (also where it
// holds elements nobody initialised).
template <typename T>
std::vector<unsigned char> bytesOf(const T* first, std::size_t count) {
  std::vector<unsigned char> bytes(count * sizeof(T));
  std::memcpy(bytes.data(), first, bytes.size());
  return bytes;
}

template <typename T>
struct RealSetup {
  explicit RealSetup(int size) : n(size) {
    T* work = nullptr;
    int* factors = nullptr;
    ok = libfft_implementation::makeRealMixedRadixSetup<T>(n, &work, &factors);
    workAndTwiddles.reset(work);
    ifac.reset(factors);
  }
  // The work half may hold anything on entry: fill it with NaN before every call.
  void poisonWork() {
    std::fill(workAndTwiddles.get(), workAndTwiddles.get() + n,
              std::numeric_limits<T>::quiet_NaN());
  }
  void forward(std::vector<T>& data) {
    poisonWork();
    libfft_implementation::realForwardMixedRadix<T>(n, data.data(), workAndTwiddles.get(),
                                                    ifac.get());
  }
  void backward(std::vector<T>& data) {
    poisonWork();
    libfft_implementation::realBackwardMixedRadix<T>(n, data.data(), workAndTwiddles.get(),
                                                     ifac.get());
  }
  int n;
  bool ok = false;
  std::unique_ptr<T[]> workAndTwiddles;
  std::unique_ptr<int[]> ifac;
};

// Sizes that run every pass: radix 2 and 4 with odd and even ido, radix 3 and 5, the general
// pass with ido = 1 and ido > 1 and both loop orders, and powers of two.
inline const std::vector<int>& realSizes() {
  static const std::vector<int> sizes = {2,  3,  4,  5,  6,   7,   8,   12,  15,  24,   40,  48,
                                         49, 63, 67, 77, 113, 343, 360, 720, 924, 1001, 3000};
  return sizes;
}

}  // namespace fft_plans_test
