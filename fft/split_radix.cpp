// Complex split-radix transforms and the DCT driver: the scalar kernels and the choice of path.
//
// The transforms run radix-4 stages of two kinds on blocks of the array and leave the result in
// bit-reversed order, which the final reordering turns into natural order. A block of the first
// kind holds a plain DFT of its points; a block of the second kind holds the DFT of its points
// each multiplied by exp(+i pi c / N) (the odd-frequency half of a DFT twice its size). A stage
// splits a block into quarters holding, in this order, the outputs of residue 0, 2, 1 and 3
// modulo 4; quarter 1 of a first-kind stage and quarters 1 and 3 of a second-kind stage are
// second-kind blocks, the others first-kind blocks.
#include "fft/split_radix.h"

#include <type_traits>

#include "fft/split_radix_butterflies.h"
#include "fft/split_radix_drivers.h"
#include "fft/split_radix_paths.h"

namespace libfft_implementation {

namespace {

// ---------------------------------------------------------------------------------------------
// Small blocks. Each leaves its DFT in bit-reversed order.

// 2-point blocks on 4 elements.
template <class T>
inline void dft2First(T* a) {
  const T x0r = a[0] + a[2];
  const T x0i = a[1] + a[3];
  const T x1r = a[0] - a[2];
  const T x1i = a[1] - a[3];
  a[0] = x0r;
  a[1] = x0i;
  a[2] = x1r;
  a[3] = x1i;
}

// The second point is multiplied by i before the sum and difference: i * (a[2] + i a[3]) = -a[3] +
// i a[2]. This is the factor exp(+i pi c / N) of a second-kind block for c = 1, N = 2.
template <class T>
inline void dft2Second(T* a) {
  const T x0r = a[0] - a[3];
  const T x0i = a[1] + a[2];
  const T x1r = a[0] + a[3];
  const T x1i = a[1] - a[2];
  a[0] = x0r;
  a[1] = x0i;
  a[2] = x1r;
  a[3] = x1i;
}

// 4-point blocks on 8 elements: one radix-4 stage whose quarters hold one point each.
template <class T>
inline void dft4First(T* a) {
  // The distance of 2 elements between quarters is one complex point.
  bfly1Plain<T, false>(a, 0, 2);
}

template <class T>
inline void dft4Second(T* a, T wn4r) {
  bfly2Plain(a, 0, 2, wn4r);
}

// ---------------------------------------------------------------------------------------------
// First stage over the whole array (first kind). The twiddles at the odd half steps are the
// scaled means of their two stored neighbours. kConj conjugates the input as it is read (cftb1st).

template <class T, bool kConj>
void cft1st(int n, T* a, const T* w) {
  // n counts elements, two per point; m is the length of a quarter and mh its middle. n must be a
  // multiple of 32: at n = 16 the closing calls would start at mh - 2 = 0 and transform offset 0 a
  // second time.
  const int mh = n >> 3;
  const int m = 2 * mh;
  bfly1<T, kConj>(a, 0, m, 1, 0, 1, 0);
  const T wn4r = w[1];
  const T csc1 = w[2];
  const T csc3 = w[3];
  T wd1r = 1;
  T wd1i = 0;
  T wd3r = 1;
  T wd3i = 0;
  int k = 0;
  // Each pass handles offsets j and j + 2 and their mirror images in the quarter. For n = 64 (mh =
  // 8, m = 16) the single pass covers 2, 4, 14 and 12; the calls outside the loop cover 0, 6, 8
  // and 10.
  for (int j = 2; j < mh - 2; j += 4) {
    k += 4;
    // For neighbours at angles t - d and t + d the cosines add up to 2 cos(d) cos(t), and the
    // sines to 2 cos(d) sin(t), so the scale has to be 1 / (2 cos d). The tripled angles need a
    // scale of their own, with 3d. The wd values must still be those of the previous entry here,
    // which is why they are updated afterwards.
    const T wk1r = csc1 * (wd1r + w[k]);
    const T wk1i = csc1 * (wd1i + w[k + 1]);
    const T wk3r = csc3 * (wd3r + w[k + 2]);
    const T wk3i = csc3 * (wd3i + w[k + 3]);
    wd1r = w[k];
    wd1i = w[k + 1];
    wd3r = w[k + 2];
    wd3i = w[k + 3];
    bfly1<T, kConj>(a, j, m, wk1r, wk1i, wk3r, wk3i);
    bfly1<T, kConj>(a, j + 2, m, wd1r, wd1i, wd3r, wd3i);
    // Offset m - j has the angle pi/2 - t, whose cosine and sine are those of t exchanged. The
    // second pair holds cos 3t and -sin 3t, and with that sign it too is mirrored by a plain
    // exchange.
    bfly1<T, kConj>(a, m - j, m, wk1i, wk1r, wk3i, wk3r);
    bfly1<T, kConj>(a, m - j - 2, m, wd1i, wd1r, wd3i, wd3r);
  }
  // The last half step lies between the last stored twiddle and the one at pi/4, whose pairs are
  // (wn4r, wn4r) and (-wn4r, -wn4r); hence the minus signs in the wk3 lines.
  const T wk1r = csc1 * (wd1r + wn4r);
  const T wk1i = csc1 * (wd1i + wn4r);
  const T wk3r = csc3 * (wd3r - wn4r);
  const T wk3i = csc3 * (wd3i - wn4r);
  bfly1<T, kConj>(a, mh - 2, m, wk1r, wk1i, wk3r, wk3i);
  bfly1<T, kConj>(a, mh, m, wn4r, wn4r, -wn4r, -wn4r);
  bfly1<T, kConj>(a, mh + 2, m, wk1i, wk1r, wk3i, wk3r);
}

// Works on pairs of bins j/2 and (n - j)/2: y = w * (a_j - conj(a_k)) is subtracted from the first
// and its conjugate added to the second; backward uses the conjugate of w. Elements 0, 1, m and m
// + 1 are left alone. With n = 16 and nc = 16, ks is 4 and the pairs (2, 14), (4, 12), (6, 10) use
// kk = 4, 8, 12.
template <class T>
void rftsub(int n, T* a, int nc, const T* c, bool backward) {
  const int m = n >> 1;
  const int ks = 2 * nc / m;
  int kk = 0;
  for (int j = 2; j < m; j += 2) {
    const int k = n - j;
    kk += ks;
    const T wkr = static_cast<T>(0.5) - c[nc - kk];
    const T wki = c[kk];
    const T xr = a[j] - a[k];
    const T xi = a[j + 1] + a[k + 1];
    T yr;
    T yi;
    if (backward) {
      yr = wkr * xr + wki * xi;
      yi = wkr * xi - wki * xr;
    } else {
      yr = wkr * xr - wki * xi;
      yi = wkr * xi + wki * xr;
    }
    a[j] -= yr;
    a[j + 1] -= yi;
    a[k] += yr;
    a[k + 1] -= yi;
  }
}

// Mixes a[j] with a[n - j] using two cosine table values; a[0] is unchanged and a[m] has no
// partner, so it is just scaled. nc must be a multiple of n for the stride ks to be exact.
template <class T>
void dctsub(int n, T* a, int nc, const T* c) {
  const int m = n >> 1;
  const int ks = nc / n;
  int kk = 0;
  for (int j = 1; j < m; j++) {
    const int k = n - j;
    kk += ks;
    const T wkr = c[kk] - c[nc - kk];
    const T wki = c[kk] + c[nc - kk];
    // Both results need both old values, so the new a[k] waits in xr until a[j] has been written.
    const T xr = wki * a[j] - wkr * a[k];
    a[j] = wkr * a[j] + wki * a[k];
    a[k] = xr;
  }
  a[m] *= c[0];
}

}  // namespace

// -----------------------------------------------------------------------------------------------

template <class T>
void cftmdl1(int n, T* a, const T* w) {
  // Unlike cft1st, this stage reads a stored twiddle for every offset up to the middle, four
  // numbers each from w[4] on. For n = 64 the loop takes j = 2, 4, 6 with k = 4, 8, 12 and the
  // mirrored offsets 14, 12, 10.
  const int mh = n >> 3;
  const int m = 2 * mh;
  bfly1<T, false>(a, 0, m, 1, 0, 1, 0);
  const T wn4r = w[1];
  int k = 0;
  for (int j = 2; j < mh; j += 2) {
    k += 4;
    const T wk1r = w[k];
    const T wk1i = w[k + 1];
    const T wk3r = w[k + 2];
    const T wk3i = w[k + 3];
    bfly1<T, false>(a, j, m, wk1r, wk1i, wk3r, wk3i);
    bfly1<T, false>(a, m - j, m, wk1i, wk1r, wk3i, wk3r);
  }
  bfly1<T, false>(a, mh, m, wn4r, wn4r, -wn4r, -wn4r);
}

// Second-kind stage: each butterfly needs a twiddle at angle t and another at t + pi/4, and the
// same for the tripled angles. At offset 0 these are 1 and (wn4r, wn4r), then 1 and (-wn4r, wn4r).
template <class T>
void cftmdl2(int n, T* a, const T* w) {
  const int mh = n >> 3;
  const int m = 2 * mh;
  const T wn4r = w[1];
  bfly2(a, 0, m, T(1), T(0), wn4r, wn4r, T(1), T(0), -wn4r, wn4r);
  int k = 0;
  // The table is read from both ends. For n = 64, k goes 4, 8, 12 while kr goes 28, 24, 20, and
  // the middle offset uses w[16].
  int kr = 2 * m;
  for (int j = 2; j < mh; j += 2) {
    k += 4;
    const T wk1r = w[k];
    const T wk1i = w[k + 1];
    const T wk3r = w[k + 2];
    const T wk3i = w[k + 3];
    kr -= 4;
    // The entry at kr belongs to the angle pi/4 - t; reading its pairs in exchanged order turns it
    // into t + pi/4.
    const T wd1i = w[kr];
    const T wd1r = w[kr + 1];
    const T wd3i = w[kr + 2];
    const T wd3r = w[kr + 3];
    // The fourth number of an entry is -sin 3t; bfly2 takes the sine itself, so it is negated
    // here, whereas bfly1 gets it as stored.
    bfly2(a, j, m, wk1r, wk1i, wd1r, wd1i, wk3r, -wk3i, wd3r, -wd3i);
    bfly2(a, m - j, m, wd1i, wd1r, wk1i, wk1r, wd3i, -wd3r, wk3i, -wk3r);
  }
  const T wk1r = w[m];
  const T wk1i = w[m + 1];
  // In the middle t = pi/8, and the angles 3 pi/8, 3 pi/8 and 9 pi/8 differ from it only by
  // exchange and sign, so one stored pair serves all four twiddles.
  bfly2(a, mh, m, wk1r, wk1i, wk1i, wk1r, wk1i, wk1r, -wk1r, -wk1i);
}

// 16 points in 32 elements: one stage over quarters of 8 elements, then a 4-point block on each.
// Just the second quarter is of the second kind.
template <class T>
void cftf161(T* a, const T* w) {
  const T wn4r = w[1];
  const T c2 = w[2];
  const T s2 = w[3];
  bfly1<T, false>(a, 0, 8, 1, 0, 1, 0);
  bfly1<T, false>(a, 2, 8, c2, s2, s2, -c2);
  bfly1<T, false>(a, 4, 8, wn4r, wn4r, -wn4r, -wn4r);
  bfly1<T, false>(a, 6, 8, s2, c2, -c2, s2);
  dft4First(a);
  dft4Second(a + 8, wn4r);
  dft4First(a + 16);
  dft4First(a + 24);
}

template <class T>
void cftf162(T* a, const T* w) {
  const T wn4r = w[1];
  const T c1 = w[4];
  const T s1 = w[5];
  const T c3 = w[6];
  // The table keeps this sine negated; s3 is the plain sine of 3 pi/16, so that the calls below
  // can show the true signs.
  const T s3 = -w[7];
  const T c2 = w[8];
  const T s2 = w[9];
  bfly2(a, 0, 8, T(1), T(0), wn4r, wn4r, T(1), T(0), -wn4r, wn4r);
  bfly2(a, 2, 8, c1, s1, s3, c3, c3, s3, -c1, s1);
  bfly2(a, 4, 8, c2, s2, s2, c2, s2, c2, -c2, -s2);
  bfly2(a, 6, 8, c3, s3, s1, c1, -s1, c1, -s3, -c3);
  dft4First(a);
  dft4Second(a + 8, wn4r);
  dft4First(a + 16);
  dft4Second(a + 24, wn4r);
}

// 8 points in 16 elements; the quarters hold two points each, so a single twiddle besides 1 is
// needed, the one at pi/4.
template <class T>
void cftf081(T* a, const T* w) {
  const T wn4r = w[1];
  bfly1<T, false>(a, 0, 4, 1, 0, 1, 0);
  bfly1<T, false>(a, 2, 4, wn4r, wn4r, -wn4r, -wn4r);
  dft2First(a);
  dft2Second(a + 4);
  dft2First(a + 8);
  dft2First(a + 12);
}

// The second-kind counterpart of cftf081: its odd quarters are both finished by dft2Second, and
// its offset 2 starts at the angle pi/8 (c2, s2).
template <class T>
void cftf082(T* a, const T* w) {
  const T wn4r = w[1];
  const T c2 = w[2];
  const T s2 = w[3];
  bfly2(a, 0, 4, T(1), T(0), wn4r, wn4r, T(1), T(0), -wn4r, wn4r);
  bfly2(a, 2, 4, c2, s2, s2, c2, s2, c2, -c2, -s2);
  dft2First(a);
  dft2Second(a + 4);
  dft2First(a + 8);
  dft2Second(a + 12);
}

namespace {

// The scalar kernel set of the drivers.
template <class T>
struct ScalarKernels {
  static void cftf1st(int n, T* a, const T* w) { cft1st<T, false>(n, a, w); }
  static void cftb1st(int n, T* a, const T* w) { cft1st<T, true>(n, a, w); }
  static void cftmdl1(int n, T* a, const T* w) { libfft_implementation::cftmdl1(n, a, w); }
  static void cftmdl2(int n, T* a, const T* w) { libfft_implementation::cftmdl2(n, a, w); }
  static void cftf161(T* a, const T* w) { libfft_implementation::cftf161(a, w); }
  static void cftf162(T* a, const T* w) { libfft_implementation::cftf162(a, w); }
  static void cftf081(T* a, const T* w) { libfft_implementation::cftf081(a, w); }
  static void cftf082(T* a, const T* w) { libfft_implementation::cftf082(a, w); }
  // 64 elements are 32 points: one stage, then four 8-point leaves of 16 elements. The leaf kinds
  // must follow the kinds of the quarters the stage leaves, here first, second, first, first.
  static void group64First(T* a, const T* wmdl, const T* w8) {
    libfft_implementation::cftmdl1(64, a, wmdl);
    libfft_implementation::cftf081(a, w8);
    libfft_implementation::cftf082(a + 16, w8);
    libfft_implementation::cftf081(a + 32, w8);
    libfft_implementation::cftf081(a + 48, w8);
  }
  // After a second-kind stage quarters 1 and 3 are both second-kind, so the last leaf differs from
  // group64First.
  static void group64Second(T* a, const T* wmdl, const T* w8) {
    libfft_implementation::cftmdl2(64, a, wmdl);
    libfft_implementation::cftf081(a, w8);
    libfft_implementation::cftf082(a + 16, w8);
    libfft_implementation::cftf081(a + 32, w8);
    libfft_implementation::cftf082(a + 48, w8);
  }
};

}  // namespace

template <class T>
void cftleaf(int n, int isplt, T* a, int nw, const T* w) {
  split_radix_detail::cftleaf<T, ScalarKernels<T>>(n, isplt, a, nw, w);
}

template <class T>
void cftfsubOn(KernelPath path, int n, T* a, const int* ip, int nw, const T* w) {
  // For float every path other than scalar goes to the SSE2 kernels; double runs the scalar set
  // whatever the path. The compile-time test keeps the float-only call out of the double instance.
  if constexpr (std::is_same_v<T, float>) {
    if (path != KernelPath::scalar) {
      cftfsubSse2(n, a, ip, nw, w);
      return;
    }
  }
  split_radix_detail::cftsub<T, ScalarKernels<T>, false>(n, a, ip, nw, w);
}

template <class T>
void cftbsubOn(KernelPath path, int n, T* a, const int* ip, int nw, const T* w) {
  if constexpr (std::is_same_v<T, float>) {
    if (path != KernelPath::scalar) {
      cftbsubSse2(n, a, ip, nw, w);
      return;
    }
  }
  split_radix_detail::cftsub<T, ScalarKernels<T>, true>(n, a, ip, nw, w);
}

// Same choice of path as cftfsubOn, so the real pass and the complex FFT of one transform agree
// when given the same path.
template <class T>
void rftfsubOn(KernelPath path, int n, T* a, int nc, const T* c) {
  if constexpr (std::is_same_v<T, float>) {
    if (path != KernelPath::scalar) {
      rftfsubSse2(n, a, nc, c);
      return;
    }
  }
  rftsub(n, a, nc, c, false);
}

template <class T>
void rftbsubOn(KernelPath path, int n, T* a, int nc, const T* c) {
  if constexpr (std::is_same_v<T, float>) {
    if (path != KernelPath::scalar) {
      rftbsubSse2(n, a, nc, c);
      return;
    }
  }
  rftsub(n, a, nc, c, true);
}

template <class T>
void cftfsub(int n, T* a, const int* ip, int nw, const T* w) {
  cftfsubOn(selectedKernelPath(), n, a, ip, nw, w);
}

template <class T>
void cftbsub(int n, T* a, const int* ip, int nw, const T* w) {
  cftbsubOn(selectedKernelPath(), n, a, ip, nw, w);
}

template <class T>
void rftfsub(int n, T* a, int nc, const T* c) {
  rftfsubOn(selectedKernelPath(), n, a, nc, c);
}

template <class T>
void rftbsub(int n, T* a, int nc, const T* c) {
  rftbsubOn(selectedKernelPath(), n, a, nc, c);
}

template <class T>
void ddct(int n, int isgn, T* a, const int* ip, const T* w) {
  const int nw = ip[0];
  const int nc = ip[1];
  // The cosine table follows the twiddles directly, so ip[0] is also its offset in w.
  const T* c = w + nw;
  if (isgn >= 0) {
    // The loop overwrites a[n - 1] in its first step, so it is saved. Going down, each step reads
    // a[j - 1] before the next one overwrites it. For n = 4, (1, 2, 3, 4) becomes (5, -3, 5, 1).
    const T xr = a[n - 1];
    for (int j = n - 2; j >= 2; j -= 2) {
      a[j + 1] = a[j] - a[j - 1];
      a[j] += a[j - 1];
    }
    a[1] = a[0] - xr;
    a[0] += xr;
    // For n = 4 the real pass would have no pair to work on and is left out; for n = 2 the sum and
    // difference above already do the transform.
    if (n > 4) {
      rftbsub(n, a, nc, c);
      cftbsub(n, a, ip, nw, w);
    } else if (n == 4) {
      cftbsub(n, a, ip, nw, w);
    }
  }
  // Shared by both directions: the last step for isgn >= 0, the first for isgn < 0.
  dctsub(n, a, nc, c);
  if (isgn < 0) {
    if (n > 4) {
      // The reverse of the order above: here the complex FFT comes first and the real pass works
      // on its output.
      cftfsub(n, a, ip, nw, w);
      rftfsub(n, a, nc, c);
    } else if (n == 4) {
      cftfsub(n, a, ip, nw, w);
    }
    // Mirrors the opening loop, now upwards: a[1] is used up before j = 2 overwrites it, and xr
    // waits until a[n - 1] has been read. On the example above, (5, -3, 5, 1) gives (2, 4, 6, 8),
    // twice the starting values.
    const T xr = a[0] - a[1];
    a[0] += a[1];
    for (int j = 2; j < n; j += 2) {
      a[j - 1] = a[j] - a[j + 1];
      a[j] += a[j + 1];
    }
    a[n - 1] = xr;
  }
}

#define LIBFFT_SPLIT_RADIX_INSTANCES(T)                                       \
  template void cftfsub<T>(int, T*, const int*, int, const T*);               \
  template void cftbsub<T>(int, T*, const int*, int, const T*);               \
  template void cftleaf<T>(int, int, T*, int, const T*);                      \
  template void cftmdl1<T>(int, T*, const T*);                                \
  template void cftmdl2<T>(int, T*, const T*);                                \
  template void cftf161<T>(T*, const T*);                                     \
  template void cftf162<T>(T*, const T*);                                     \
  template void cftf081<T>(T*, const T*);                                     \
  template void cftf082<T>(T*, const T*);                                     \
  template void rftfsub<T>(int, T*, int, const T*);                           \
  template void rftbsub<T>(int, T*, int, const T*);                           \
  template void ddct<T>(int, int, T*, const int*, const T*);                  \
  template void cftfsubOn<T>(KernelPath, int, T*, const int*, int, const T*); \
  template void cftbsubOn<T>(KernelPath, int, T*, const int*, int, const T*); \
  template void rftfsubOn<T>(KernelPath, int, T*, int, const T*);             \
  template void rftbsubOn<T>(KernelPath, int, T*, int, const T*);

LIBFFT_SPLIT_RADIX_INSTANCES(double)
LIBFFT_SPLIT_RADIX_INSTANCES(float)

#undef LIBFFT_SPLIT_RADIX_INSTANCES

}  // namespace libfft_implementation
