// Radix-4 butterflies of the split-radix transforms (scalar). a holds interleaved complex values;
// j is the element index of the point in quarter 0 and m the distance of the quarters in elements.
#ifndef FFT_SPLIT_RADIX_BUTTERFLIES_H
#define FFT_SPLIT_RADIX_BUTTERFLIES_H

namespace libfft_implementation {

// First kind: quarter 0 <- x0 + x2, quarter 1 <- x0 - x2, quarter 2 <- w1 * (x1 + i x3),
// quarter 3 <- w3 * (x1 - i x3), with x0/x1 the sum/difference of quarters 0 and 2 and x2/x3
// those of quarters 1 and 3. w1 = (w1r, w1i) is cos + i sin; w3 is stored as (cos, -sin).
// kConj conjugates the four inputs as they are read.
template <class T, bool kConj>
inline void bfly1(T* a, int j, int m, T w1r, T w1i, T w3r, T w3i) {
  const int j1 = j + m;
  const int j2 = j1 + m;
  const int j3 = j2 + m;
  T x0r = a[j] + a[j2];
  T x0i = kConj ? -a[j + 1] - a[j2 + 1] : a[j + 1] + a[j2 + 1];
  const T x1r = a[j] - a[j2];
  const T x1i = kConj ? -a[j + 1] + a[j2 + 1] : a[j + 1] - a[j2 + 1];
  const T x2r = a[j1] + a[j3];
  const T x2i = kConj ? -a[j1 + 1] - a[j3 + 1] : a[j1 + 1] + a[j3 + 1];
  const T x3r = a[j1] - a[j3];
  const T x3i = kConj ? -a[j1 + 1] + a[j3 + 1] : a[j1 + 1] - a[j3 + 1];
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  a[j1] = x0r - x2r;
  a[j1 + 1] = x0i - x2i;
  x0r = x1r - x3i;
  x0i = x1i + x3r;
  a[j2] = w1r * x0r - w1i * x0i;
  a[j2 + 1] = w1r * x0i + w1i * x0r;
  x0r = x1r + x3i;
  x0i = x1i - x3r;
  a[j3] = w3r * x0r + w3i * x0i;
  a[j3 + 1] = w3r * x0i - w3i * x0r;
}

// First kind without twiddles (the point at offset 0 of a block).
template <class T, bool kConj>
inline void bfly1Plain(T* a, int j, int m) {
  const int j1 = j + m;
  const int j2 = j1 + m;
  const int j3 = j2 + m;
  const T x0r = a[j] + a[j2];
  const T x0i = kConj ? -a[j + 1] - a[j2 + 1] : a[j + 1] + a[j2 + 1];
  const T x1r = a[j] - a[j2];
  const T x1i = kConj ? -a[j + 1] + a[j2 + 1] : a[j + 1] - a[j2 + 1];
  const T x2r = a[j1] + a[j3];
  const T x2i = kConj ? -a[j1 + 1] - a[j3 + 1] : a[j1 + 1] + a[j3 + 1];
  const T x3r = a[j1] - a[j3];
  const T x3i = kConj ? -a[j1 + 1] + a[j3 + 1] : a[j1 + 1] - a[j3 + 1];
  a[j] = x0r + x2r;
  a[j + 1] = x0i + x2i;
  a[j1] = x0r - x2r;
  a[j1 + 1] = x0i - x2i;
  a[j2] = x1r - x3i;
  a[j2 + 1] = x1i + x3r;
  a[j3] = x1r + x3i;
  a[j3 + 1] = x1i - x3r;
}

// Second kind: with x0 = q0 + i q2, x1 = q0 - i q2, x2 = q1 + i q3, x3 = q1 - i q3:
// quarter 0 <- u0 x0 + v0 x2, quarter 1 <- u0 x0 - v0 x2, quarter 2 <- u1 x1 + v1 x3,
// quarter 3 <- u1 x1 - v1 x3; every factor is cos + i sin.
template <class T>
inline void bfly2(T* a, int j, int m, T u0r, T u0i, T v0r, T v0i, T u1r, T u1i, T v1r, T v1i) {
  const int j1 = j + m;
  const int j2 = j1 + m;
  const int j3 = j2 + m;
  const T x0r = a[j] - a[j2 + 1];
  const T x0i = a[j + 1] + a[j2];
  const T x1r = a[j] + a[j2 + 1];
  const T x1i = a[j + 1] - a[j2];
  const T x2r = a[j1] - a[j3 + 1];
  const T x2i = a[j1 + 1] + a[j3];
  const T x3r = a[j1] + a[j3 + 1];
  const T x3i = a[j1 + 1] - a[j3];
  T y0r = u0r * x0r - u0i * x0i;
  T y0i = u0r * x0i + u0i * x0r;
  T y2r = v0r * x2r - v0i * x2i;
  T y2i = v0r * x2i + v0i * x2r;
  a[j] = y0r + y2r;
  a[j + 1] = y0i + y2i;
  a[j1] = y0r - y2r;
  a[j1 + 1] = y0i - y2i;
  y0r = u1r * x1r - u1i * x1i;
  y0i = u1r * x1i + u1i * x1r;
  y2r = v1r * x3r - v1i * x3i;
  y2i = v1r * x3i + v1i * x3r;
  a[j2] = y0r + y2r;
  a[j2 + 1] = y0i + y2i;
  a[j3] = y0r - y2r;
  a[j3 + 1] = y0i - y2i;
}

// Second kind at offset 0: u0 = u1 = 1, v0 = exp(i pi/4), v1 = exp(3i pi/4).
template <class T>
inline void bfly2Plain(T* a, int j, int m, T wn4r) {
  const int j1 = j + m;
  const int j2 = j1 + m;
  const int j3 = j2 + m;
  const T x0r = a[j] - a[j2 + 1];
  const T x0i = a[j + 1] + a[j2];
  const T x1r = a[j] + a[j2 + 1];
  const T x1i = a[j + 1] - a[j2];
  const T x2r = a[j1] - a[j3 + 1];
  const T x2i = a[j1 + 1] + a[j3];
  const T x3r = a[j1] + a[j3 + 1];
  const T x3i = a[j1 + 1] - a[j3];
  T yr = wn4r * (x2r - x2i);
  T yi = wn4r * (x2i + x2r);
  a[j] = x0r + yr;
  a[j + 1] = x0i + yi;
  a[j1] = x0r - yr;
  a[j1 + 1] = x0i - yi;
  yr = wn4r * (x3r - x3i);
  yi = wn4r * (x3i + x3r);
  a[j2] = x1r - yi;
  a[j2 + 1] = x1i + yr;
  a[j3] = x1r + yi;
  a[j3 + 1] = x1i - yr;
}

}  // namespace libfft_implementation

#endif  // FFT_SPLIT_RADIX_BUTTERFLIES_H
