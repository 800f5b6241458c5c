// Table makers of the split-radix routines: bit-reversal offsets, twiddle part and cosine table.
#include <cmath>

#include "fft/split_radix.h"

namespace libfft_implementation {

namespace {

// pi/4 as the double the tables are derived from; the angle step is (1/h) * (pi/4).
constexpr double kQuarterPi = 0.7853981633974483;

// The angle step is formed in double and rounded to T; everything after it is computed in T.
template <class T>
T angleStep(int h) {
  return static_cast<T>((1.0 / h) * kQuarterPi);
}

}  // namespace

void makeipt(int nw, int* ip) {
  ip[2] = 0;
  ip[3] = 16;
  int m = 2;
  for (int l = nw; l > 32; l >>= 2) {
    const int m2 = 2 * m;
    const int q = m2 << 3;
    for (int j = m; j < m2; j++) {
      const int p = ip[j] << 2;
      ip[m + j] = p;
      ip[m2 + j] = p + q;
    }
    m = m2;
  }
}

template <class T>
void makewt(int nw, int* ip, T* w) {
  ip[0] = nw;
  ip[1] = 1;
  if (nw <= 2) {
    return;
  }
  int nwh = nw >> 1;
  const T delta = angleStep<T>(nwh);
  const T wn4r = std::cos(delta * static_cast<T>(nwh));
  w[0] = 1;
  w[1] = wn4r;
  if (nwh == 4) {
    w[2] = std::cos(delta + delta);
    w[3] = std::sin(delta + delta);
  } else if (nwh > 4) {
    makeipt(nw, ip);
    w[2] = static_cast<T>(0.5) / std::cos(delta + delta);
    w[3] = static_cast<T>(0.5) / std::cos(static_cast<T>(6) * delta);
    for (int j = 4; j < nwh; j += 4) {
      const T theta = delta * static_cast<T>(j);
      const T theta3 = theta * static_cast<T>(3);
      w[j] = std::cos(theta);
      w[j + 1] = std::sin(theta);
      w[j + 2] = std::cos(theta3);
      w[j + 3] = -std::sin(theta3);
    }
  }
  // Each following table, for half the size, is taken from every other group of the previous.
  int nw0 = 0;
  while (nwh > 2) {
    const int nw1 = nw0 + nwh;
    nwh >>= 1;
    w[nw1] = 1;
    w[nw1 + 1] = wn4r;
    if (nwh == 4) {
      w[nw1 + 2] = w[nw0 + 4];
      w[nw1 + 3] = w[nw0 + 5];
    } else if (nwh > 4) {
      w[nw1 + 2] = static_cast<T>(0.5) / w[nw0 + 4];
      w[nw1 + 3] = static_cast<T>(0.5) / w[nw0 + 6];
      for (int j = 4; j < nwh; j += 4) {
        const int idx1 = nw0 + 2 * j;
        const int idx2 = nw1 + j;
        w[idx2] = w[idx1];
        w[idx2 + 1] = w[idx1 + 1];
        w[idx2 + 2] = w[idx1 + 2];
        w[idx2 + 3] = w[idx1 + 3];
      }
    }
    nw0 = nw1;
  }
}

template <class T>
void makect(int nc, int* ip, T* c) {
  ip[1] = nc;
  if (nc <= 1) {
    return;
  }
  const int nch = nc >> 1;
  const T delta = angleStep<T>(nch);
  c[0] = std::cos(delta * static_cast<T>(nch));
  c[nch] = static_cast<T>(0.5) * c[0];
  for (int j = 1; j < nch; j++) {
    const T theta = delta * static_cast<T>(j);
    c[j] = static_cast<T>(0.5) * std::cos(theta);
    c[nc - j] = static_cast<T>(0.5) * std::sin(theta);
  }
}

template void makewt<double>(int, int*, double*);
template void makewt<float>(int, int*, float*);
template void makect<double>(int, int*, double*);
template void makect<float>(int, int*, float*);

}  // namespace libfft_implementation
