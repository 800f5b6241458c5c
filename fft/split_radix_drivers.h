// Drivers of the split-radix complex transforms, generic over the element type T and over the
// kernel set K that runs the radix-4 stages and the 16- and 8-point blocks (scalar or vector):
// K::cftf1st, K::cftb1st, K::cftmdl1, K::cftmdl2, K::cftf161, K::cftf162, K::cftf081, K::cftf082,
// and the 64-element groups of a 256-element leaf, K::group64First (cftmdl1 of 64, then cftf081,
// cftf082, cftf081, cftf081) and K::group64Second (cftmdl2 of 64, then cftf081, cftf082, cftf081,
// cftf082), which a kernel set may run in one pass.
#ifndef FFT_SPLIT_RADIX_DRIVERS_H
#define FFT_SPLIT_RADIX_DRIVERS_H

#include "fft/split_radix_reorder.h"

namespace libfft_implementation {
namespace split_radix_detail {

template <class T, class K>
int cfttree(int n, int j, int k, T* a, int nw, const T* w) {
  int isplt;
  if ((k & 3) != 0) {
    isplt = k & 1;
    if (isplt != 0) {
      K::cftmdl1(n, a + j - n, w + nw - (n >> 1));
    } else {
      K::cftmdl2(n, a + j - n, w + nw - n);
    }
  } else {
    int m = n;
    int i = k;
    while ((i & 3) == 0) {
      m <<= 2;
      i >>= 2;
    }
    isplt = i & 1;
    if (isplt != 0) {
      while (m > 128) {
        K::cftmdl1(m, a + j - m, w + nw - (m >> 1));
        m >>= 2;
      }
    } else {
      while (m > 128) {
        K::cftmdl2(m, a + j - m, w + nw - m);
        m >>= 2;
      }
    }
  }
  return isplt;
}

// One leaf of the recursion: 512 elements, or 256 for any other n.
template <class T, class K>
void cftleaf(int n, int isplt, T* a, int nw, const T* w) {
  const T* w8 = w + nw - 8;
  const T* w32 = w + nw - 32;
  if (n == 512) {
    K::cftmdl1(128, a, w + nw - 64);
    K::cftf161(a, w8);
    K::cftf162(a + 32, w32);
    K::cftf161(a + 64, w8);
    K::cftf161(a + 96, w8);
    K::cftmdl2(128, a + 128, w + nw - 128);
    K::cftf161(a + 128, w8);
    K::cftf162(a + 160, w32);
    K::cftf161(a + 192, w8);
    K::cftf162(a + 224, w32);
    K::cftmdl1(128, a + 256, w + nw - 64);
    K::cftf161(a + 256, w8);
    K::cftf162(a + 288, w32);
    K::cftf161(a + 320, w8);
    K::cftf161(a + 352, w8);
    if (isplt != 0) {
      K::cftmdl1(128, a + 384, w + nw - 64);
      K::cftf161(a + 480, w8);
    } else {
      K::cftmdl2(128, a + 384, w + nw - 128);
      K::cftf162(a + 480, w32);
    }
    K::cftf161(a + 384, w8);
    K::cftf162(a + 416, w32);
    K::cftf161(a + 448, w8);
  } else {
    const T* w64First = w + nw - 32;
    const T* w64Second = w + nw - 64;
    K::group64First(a, w64First, w8);
    K::group64Second(a + 64, w64Second, w8);
    K::group64First(a + 128, w64First, w8);
    if (isplt != 0) {
      K::group64First(a + 192, w64First, w8);
    } else {
      K::group64Second(a + 192, w64Second, w8);
    }
  }
}

// Depth-first recursion for n > 512, run as loops over leaves of 512 or 256 elements.
template <class T, class K>
void cftrec4(int n, T* a, int nw, const T* w) {
  int m = n;
  while (m > 512) {
    m >>= 2;
    K::cftmdl1(m, a + n - m, w + nw - (m >> 1));
  }
  cftleaf<T, K>(m, 1, a + n - m, nw, w);
  int k = 0;
  for (int j = n - m; j > 0; j -= m) {
    k++;
    const int isplt = cfttree<T, K>(m, j, k, a, nw, w);
    cftleaf<T, K>(m, isplt, a + j - m, nw, w);
  }
}

// The four blocks of a 128- or 64-element transform after its first stage.
template <class T, class K>
void cftfx41(int n, T* a, int nw, const T* w) {
  if (n == 128) {
    K::cftf161(a, w + nw - 8);
    K::cftf162(a + 32, w + nw - 32);
    K::cftf161(a + 64, w + nw - 8);
    K::cftf161(a + 96, w + nw - 8);
  } else {
    K::cftf081(a, w + nw - 8);
    K::cftf082(a + 16, w + nw - 8);
    K::cftf081(a + 32, w + nw - 8);
    K::cftf081(a + 48, w + nw - 8);
  }
}

// cftfsub (kBackward false, exp(+)) and cftbsub (kBackward true, exp(-)). The backward transform
// runs the forward stages on the conjugated input (its first stage conjugates as it reads) and
// conjugates the result in its final reordering, or reads the result at (N - k) mod N.
template <class T, class K, bool kBackward>
void cftsub(int n, T* a, const int* ip, int nw, const T* w) {
  if (n > 8) {
    if (n > 32) {
      if (kBackward) {
        K::cftb1st(n, a, w + nw - (n >> 2));
      } else {
        K::cftf1st(n, a, w + nw - (n >> 2));
      }
      if (n > 512) {
        cftrec4<T, K>(n, a, nw, w);
      } else if (n > 128) {
        cftleaf<T, K>(n, 1, a, nw, w);
      } else {
        cftfx41<T, K>(n, a, nw, w);
      }
      if (kBackward) {
        bitrv2conj(n, ip, a);
      } else {
        bitrv2(n, ip, a);
      }
    } else if (n == 32) {
      K::cftf161(a, w + nw - 8);
      if (kBackward) {
        bitrv216neg(a);
      } else {
        bitrv216(a);
      }
    } else {
      K::cftf081(a, w);
      if (kBackward) {
        bitrv208neg(a);
      } else {
        bitrv208(a);
      }
    }
  } else if (n == 8) {
    if (kBackward) {
      cftb040(a);
    } else {
      cftf040(a);
    }
  } else if (n == 4) {
    cftx020(a);
  }
}

}  // namespace split_radix_detail
}  // namespace libfft_implementation

#endif  // FFT_SPLIT_RADIX_DRIVERS_H
