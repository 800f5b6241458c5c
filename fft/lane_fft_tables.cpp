// Building the tables of the four-lane FFTs. Every twiddle is taken in long double from its exact
// angle index and rounded once to T, so the tables are as accurate as T allows.
#include "fft/lane_fft_tables.h"

#include <cmath>
#include <new>

namespace libfft_implementation {

namespace {

// Writes exp(-2 pi i m / p) for the four lanes' m: real parts at out[0..3], imaginary at out[4..7].
template <class T>
void rootLanes(const UnitRoots& roots, const long long m[4], long long p, T* out) {
  for (int lane = 0; lane < 4; lane++) {
    long double c;
    long double s;
    roots.get(m[lane], p, c, s);
    out[lane] = static_cast<T>(c);
    out[4 + lane] = static_cast<T>(-s);
  }
}

int log2Of(int n) {
  int bits = 0;
  while ((1 << bits) < n) {
    bits++;
  }
  return bits;
}

}  // namespace

UnitRoots::UnitRoots(int n) noexcept : period_(n < 8 ? 8 : n) {
  const long long eighth = period_ / 8;
  octant_.reset(new (std::nothrow) long double[2 * (eighth + 1)]);
  if (octant_ == nullptr) {
    return;
  }
  const long double quarterPi = 0.785398163397448309615660845819875721L;
  for (long long r = 0; r <= eighth; r++) {
    const long double phi =
        quarterPi * static_cast<long double>(r) / static_cast<long double>(eighth);
    octant_[2 * r] = std::cos(phi);
    octant_[2 * r + 1] = std::sin(phi);
  }
}

void UnitRoots::get(long long m, long long p, long double& c, long double& s) const {
  // Powers of two: divisions are shifts.
  const int periodBits = __builtin_ctzll(static_cast<unsigned long long>(period_));
  const int pBits = __builtin_ctzll(static_cast<unsigned long long>(p));
  const long long eighth = period_ >> 3;
  // The angle as a multiple of 2 pi / period_, reduced to its quadrant and, past the quadrant's
  // middle, to the complement.
  const long long a = (m << (periodBits - pBits)) & (period_ - 1);
  const long long quadrant = a >> (periodBits - 2);
  const long long r = a - (quadrant << (periodBits - 2));
  long double cr;
  long double sr;
  if (r <= eighth) {
    cr = octant_[2 * r];
    sr = octant_[2 * r + 1];
  } else {
    cr = octant_[2 * (2 * eighth - r) + 1];
    sr = octant_[2 * (2 * eighth - r)];
  }
  switch (quadrant) {
    case 0:
      c = cr;
      s = sr;
      break;
    case 1:
      c = -sr;
      s = cr;
      break;
    case 2:
      c = -cr;
      s = -sr;
      break;
    default:
      c = sr;
      s = -cr;
      break;
  }
}

std::size_t laneFftTableSize(int points) {
  if (points < 16) {
    return 0;
  }
  const int m = points / 4;
  std::size_t size = 24 * static_cast<std::size_t>(m / 4);  // the combining stage
  for (int span = (log2Of(m) % 2 != 0) ? 8 : 4; span < m; span *= 4) {
    size += 24 * static_cast<std::size_t>(span);
  }
  return size;
}

template <class T>
void makeLaneFftTables(int points, const UnitRoots& roots, T* storage, LaneFftTables<T>& tables) {
  tables = LaneFftTables<T>();
  tables.points = points;
  if (points < 16) {
    return;
  }
  const int m = points / 4;
  tables.firstRadix = (log2Of(m) % 2 != 0) ? 8 : 4;
  tables.stageCount = 1;
  T* next = storage;
  for (int span = tables.firstRadix; span < m; span *= 4) {
    const int s = tables.stageCount++;
    tables.span[s] = span;
    tables.twiddles[s] = next;
    for (int j = 0; j < span; j++) {
      for (int q = 1; q <= 3; q++) {
        long double c;
        long double s;
        roots.get(static_cast<long long>(q) * j, 4LL * span, c, s);
        T* out = next + 24 * static_cast<std::size_t>(j) + 8 * (q - 1);
        for (int lane = 0; lane < 4; lane++) {
          out[lane] = static_cast<T>(c);
          out[4 + lane] = static_cast<T>(-s);
        }
      }
    }
    next += 24 * static_cast<std::size_t>(span);
  }
  tables.combine = next;
  for (int g = 0; g < m / 4; g++) {
    for (int l = 1; l <= 3; l++) {
      const long long k = 4LL * g;
      const long long index[4] = {l * k, l * (k + 1), l * (k + 2), l * (k + 3)};
      rootLanes(roots, index, points, next + 24 * static_cast<std::size_t>(g) + 8 * (l - 1));
    }
  }
}

std::size_t realFactorTableSize(int n) {
  const int quarter = n / 4;  // the factors g(1 .. n/4)
  const int groups = quarter > 4 ? quarter / 4 : 1;
  return 8 * static_cast<std::size_t>(groups);
}

template <class T>
void makeRealFactors(int n, const UnitRoots& roots, T* storage) {
  const std::size_t groups = realFactorTableSize(n) / 8;
  for (std::size_t b = 0; b < groups; b++) {
    for (int lane = 0; lane < 4; lane++) {
      const long long k = 4 * static_cast<long long>(b) + lane + 1;
      long double c;
      long double s;
      roots.get(k, n, c, s);
      // exp(-2 pi i k/n) = c - i s, so i exp(...) = s + i c.
      storage[8 * b + lane] = static_cast<T>((1 + s) / 2);
      storage[8 * b + 4 + lane] = static_cast<T>(c / 2);
    }
  }
}

template void makeLaneFftTables<double>(int, const UnitRoots&, double*, LaneFftTables<double>&);
template void makeLaneFftTables<float>(int, const UnitRoots&, float*, LaneFftTables<float>&);
template void makeRealFactors<double>(int, const UnitRoots&, double*);
template void makeRealFactors<float>(int, const UnitRoots&, float*);

}  // namespace libfft_implementation
