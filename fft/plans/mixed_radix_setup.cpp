#include "fft/plans/mixed_radix_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "fft/plans/mixed_radix_constants.h"

namespace libfft_implementation {

namespace {

using Index = std::ptrdiff_t;

constexpr int kRealTrials[4] = {4, 2, 3, 5};
constexpr int kComplexTrials[4] = {3, 4, 2, 5};

}  // namespace

bool factorizeMixedRadix(int n, MixedRadixFactorOrder order, int* ifac, int maxFactors) {
  if (n < 1 || maxFactors < 0 || maxFactors > kMixedRadixMaxFactors) return false;
  const int* trials = order == MixedRadixFactorOrder::kReal ? kRealTrials : kComplexTrials;
  int nl = n;
  int nf = 0;
  long long trial = 0;
  for (int j = 0; nl != 1; ++j) {
    trial = j < 4 ? trials[j] : trial + 2;
    // From 7 on, the remainder has no factor below the trial divisor; once the divisor's square
    // exceeds it, the remainder is itself the last (prime) factor, which the search would reach
    // by trying every odd divisor up to it.
    if (trial >= 7 && trial * trial > nl) {
      if (nf == maxFactors) return false;
      ++nf;
      ifac[nf + 1] = nl;
      break;
    }
    while (nl % trial == 0) {
      if (nf == maxFactors) return false;
      nl = static_cast<int>(nl / trial);
      ++nf;
      ifac[nf + 1] = static_cast<int>(trial);
      if (trial == 2 && nf != 1) {
        // A factor 2 always runs first.
        for (int i = nf; i >= 2; --i) ifac[i + 1] = ifac[i];
        ifac[2] = 2;
      }
    }
  }
  ifac[0] = n;
  ifac[1] = nf;
  return true;
}

bool mixedRadixArrayElements(std::size_t n, std::size_t perSize, std::size_t elementSize,
                             std::size_t* elements) {
  const std::size_t maxBytes = static_cast<std::size_t>(PTRDIFF_MAX);
  if (perSize == 0 || elementSize == 0) {
    *elements = 0;
    return true;
  }
  if (n > maxBytes / elementSize / perSize) return false;
  *elements = n * perSize;
  return true;
}

template <typename T>
void rffti1(int n, T* wa, const int* ifac) {
  const T argh = MixedRadixConstants<T>::kTwoPi / static_cast<T>(n);
  const int nf = ifac[1];
  Index is = 0;
  int l1 = 1;
  for (int k1 = 1; k1 < nf; ++k1) {
    const int ip = ifac[k1 + 1];
    const int l2 = l1 * ip;
    const int ido = n / l2;
    int ld = 0;
    for (int j = 1; j < ip; ++j) {
      ld += l1;
      const T argld = static_cast<T>(ld) * argh;
      T fi = 0;
      Index i = is;
      for (int q = 1; q <= (ido - 1) / 2; ++q) {
        fi += 1;
        const T arg = fi * argld;
        wa[i] = std::cos(arg);
        wa[i + 1] = std::sin(arg);
        i += 2;
      }
      is += ido;
    }
    l1 = l2;
  }
}

template <typename T>
void cffti1(int n, T* wa, const int* ifac) {
  const T argh = MixedRadixConstants<T>::kTwoPi / static_cast<T>(n);
  const int nf = ifac[1];
  Index p = 0;  // pair index: elements 2p (cosine) and 2p + 1 (sine)
  int l1 = 1;
  for (int k1 = 1; k1 <= nf; ++k1) {
    const int ip = ifac[k1 + 1];
    const int l2 = l1 * ip;
    const int ido = n / l2;
    int ld = 0;
    for (int j = 1; j < ip; ++j) {
      // Each block starts on the last pair of the block before and overwrites it.
      const Index p1 = p;
      wa[2 * p] = 1;
      wa[2 * p + 1] = 0;
      ld += l1;
      const T argld = static_cast<T>(ld) * argh;
      T fi = 0;
      for (int i = 1; i <= ido; ++i) {
        ++p;
        fi += 1;
        const T arg = fi * argld;
        wa[2 * p] = std::cos(arg);
        wa[2 * p + 1] = std::sin(arg);
      }
      // The general pass reads the root of unity of its factor from the first pair of a block.
      if (ip > 5) {
        wa[2 * p1] = wa[2 * p];
        wa[2 * p1 + 1] = wa[2 * p + 1];
      }
    }
    l1 = l2;
  }
}

namespace {

// Shared body of the two set-up makers: checks the size, factorises, then allocates and fills.
template <typename T>
bool makeSetup(int n, MixedRadixFactorOrder order, std::size_t perSize, T** work, int** factors) {
  if (work == nullptr || factors == nullptr) return false;
  *work = nullptr;
  *factors = nullptr;
  if (n < 1) return false;
  std::size_t count = 0;
  if (!mixedRadixArrayElements(static_cast<std::size_t>(n), perSize, sizeof(T), &count)) {
    return false;
  }
  int local[kMixedRadixFactorSlots];
  if (!factorizeMixedRadix(n, order, local)) return false;

  std::unique_ptr<T[]> workArray(new T[count]);
  std::unique_ptr<int[]> factorArray(new int[kMixedRadixFactorSlots]);
  std::copy(local, local + 2 + local[1], factorArray.get());
  // The twiddle table follows the scratch part, which has half the array's length.
  T* table = workArray.get() + count / 2;
  if (order == MixedRadixFactorOrder::kReal) {
    rffti1(n, table, factorArray.get());
  } else {
    cffti1(n, table, factorArray.get());
  }
  *work = workArray.release();
  *factors = factorArray.release();
  return true;
}

}  // namespace

template <typename T>
bool makeRealMixedRadixSetup(int n, T** workAndTwiddles, int** factors) {
  return makeSetup(n, MixedRadixFactorOrder::kReal, 2, workAndTwiddles, factors);
}

template <typename T>
bool cffti(int n, T** wsave, int** ifac) {
  return makeSetup(n, MixedRadixFactorOrder::kComplex, 4, wsave, ifac);
}

template void rffti1<float>(int, float*, const int*);
template void rffti1<double>(int, double*, const int*);
template void cffti1<float>(int, float*, const int*);
template void cffti1<double>(int, double*, const int*);
template bool makeRealMixedRadixSetup<float>(int, float**, int**);
template bool makeRealMixedRadixSetup<double>(int, double**, int**);
template bool cffti<float>(int, float**, int**);
template bool cffti<double>(int, double**, int**);

}  // namespace libfft_implementation
