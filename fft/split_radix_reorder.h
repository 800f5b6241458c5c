// Reordering steps and the smallest transforms of the split-radix routines, shared by the scalar
// and the vector kernels.
#ifndef FFT_SPLIT_RADIX_REORDER_H
#define FFT_SPLIT_RADIX_REORDER_H

#include <cstring>

namespace libfft_implementation {
namespace split_radix_detail {

// Swaps complex values i and r (element offsets), moving each as one unit; kConj negates the
// imaginary parts as they are written.
template <class T, bool kConj>
inline void swapComplex(T* a, int i, int r) {
  T x[2];
  T y[2];
  std::memcpy(x, a + i, sizeof x);
  std::memcpy(y, a + r, sizeof y);
  if (kConj) {
    x[1] = -x[1];
    y[1] = -y[1];
  }
  std::memcpy(a + i, y, sizeof y);
  std::memcpy(a + r, x, sizeof x);
}

constexpr int reverseBits(int value, int bits) {
  int r = 0;
  for (int bit = 0; bit < bits; bit++) {
    r |= ((value >> bit) & 1) << (bits - 1 - bit);
  }
  return r;
}

// Reorders 16 or 8 complex values from bit-reversed into natural order (k taken from position
// (N - k) mod N as well when kNeg is set).
template <class T, int kBits, bool kNeg>
inline void bitrvSmall(T* a) {
  constexpr int kN = 1 << kBits;
  T b[2 * kN];
  std::memcpy(b, a, sizeof b);
  for (int k = 0; k < kN; k++) {
    const int src = reverseBits(kNeg ? ((kN - k) & (kN - 1)) : k, kBits);
    a[2 * k] = b[2 * src];
    a[2 * k + 1] = b[2 * src + 1];
  }
}

// Block bit reversal of n elements (n >= 64). The complex index splits into a high part and a low
// part of log2 m bits each around a middle part of 3 bits (final l of 4) or 4 bits (final l of 8);
// ip[m + x] holds x reversed and placed at the top of the index. The block of (high, low) trades
// places with the block of (reversed low, reversed high), middle parts reversed; a block that is
// its own partner reverses its middle part in place.
template <class T, int kMidBits, bool kConj>
void bitrvBlocks(int m, int s, const int* ipm, T* a) {
  constexpr int kMid = 1 << kMidBits;
  int revMid[kMid];
  for (int b = 0; b < kMid; b++) {
    revMid[b] = reverseBits(b, kMidBits) << s;
  }
  const int hiShift = s + kMidBits;
  const int ipScale = kMidBits == 4 ? 2 : 1;
  for (int hi = 0; hi < m; hi++) {
    const int revHi = ipm[hi] >> (s + 3);
    const int baseI = hi << hiShift;
    for (int lo = 0; lo < m; lo++) {
      const int iBase = baseI + lo;
      const int rBase = ipm[lo] * ipScale + revHi;
      if (iBase < rBase) {
        for (int b = 0; b < kMid; b++) {
          swapComplex<T, kConj>(a, 2 * (iBase + (b << s)), 2 * (rBase + revMid[b]));
        }
      } else if (iBase == rBase) {
        for (int b = 0; b < kMid; b++) {
          const int i = iBase + (b << s);
          const int r = rBase + revMid[b];
          if (i < r) {
            swapComplex<T, kConj>(a, 2 * i, 2 * r);
          } else if (kConj && i == r) {
            a[2 * i + 1] = -a[2 * i + 1];
          }
        }
      }
    }
  }
}

template <class T, bool kConj>
void bitrv2Blocks(int n, const int* ip, T* a) {
  int m = 1;
  int s = 0;
  int l = n >> 2;
  while (l > 8) {
    m <<= 1;
    s++;
    l >>= 2;
  }
  if (l == 8) {
    bitrvBlocks<T, 4, kConj>(m, s, ip + m, a);
  } else {
    bitrvBlocks<T, 3, kConj>(m, s, ip + m, a);
  }
}

// The published reordering steps.
template <class T>
inline void bitrv2(int n, const int* ip, T* a) {
  bitrv2Blocks<T, false>(n, ip, a);
}
template <class T>
inline void bitrv2conj(int n, const int* ip, T* a) {
  bitrv2Blocks<T, true>(n, ip, a);
}
template <class T>
inline void bitrv216(T* a) {
  bitrvSmall<T, 4, false>(a);
}
template <class T>
inline void bitrv216neg(T* a) {
  bitrvSmall<T, 4, true>(a);
}
template <class T>
inline void bitrv208(T* a) {
  bitrvSmall<T, 3, false>(a);
}
template <class T>
inline void bitrv208neg(T* a) {
  bitrvSmall<T, 3, true>(a);
}

// 4-point transforms in natural order, exp(+) and exp(-), and the 2-point transform.
template <class T, bool kBackward>
inline void cft040(T* a) {
  const T x0r = a[0] + a[4];
  const T x0i = a[1] + a[5];
  const T x1r = a[0] - a[4];
  const T x1i = a[1] - a[5];
  const T x2r = a[2] + a[6];
  const T x2i = a[3] + a[7];
  const T x3r = a[2] - a[6];
  const T x3i = a[3] - a[7];
  a[0] = x0r + x2r;
  a[1] = x0i + x2i;
  a[4] = x0r - x2r;
  a[5] = x0i - x2i;
  if (kBackward) {
    a[2] = x1r + x3i;
    a[3] = x1i - x3r;
    a[6] = x1r - x3i;
    a[7] = x1i + x3r;
  } else {
    a[2] = x1r - x3i;
    a[3] = x1i + x3r;
    a[6] = x1r + x3i;
    a[7] = x1i - x3r;
  }
}

template <class T>
inline void cftf040(T* a) {
  cft040<T, false>(a);
}
template <class T>
inline void cftb040(T* a) {
  cft040<T, true>(a);
}

template <class T>
inline void cftx020(T* a) {
  const T x0r = a[0] - a[2];
  const T x0i = a[1] - a[3];
  a[0] += a[2];
  a[1] += a[3];
  a[2] = x0r;
  a[3] = x0i;
}

}  // namespace split_radix_detail
}  // namespace libfft_implementation

#endif  // FFT_SPLIT_RADIX_REORDER_H
