// Four-lane vectors in portable code: the scalar twin of the SSE2 and AVX2 lane vectors. Every
// operation works lane by lane (or moves lanes without arithmetic) exactly as its vector
// counterparts do, so a kernel written once over the lane-vector operations gives the same bits
// with any of the types.
//
// A lane vector holds kColumns four-lane vectors side by side ("columns"), which a kernel fills
// from kColumns places of its arrays and runs through the same operations at once. Loads and
// stores take the address of column 0 and the distance in elements from one column to the next;
// every other operation works on each column apart. ScalarLanes<T, 1> is the portable path;
// ScalarLanes<T, 2> is the portable twin of the two-column AVX2 float type, which lets the tests
// check the two-column kernels on any processor.
#ifndef FFT_LANE_VECTORS_SCALAR_H
#define FFT_LANE_VECTORS_SCALAR_H

namespace libfft_implementation {

template <class T, int kColumnCount = 1>
struct ScalarLanes {
  using Element = T;
  static constexpr int kColumns = kColumnCount;
  static constexpr int kLanes = 4 * kColumnCount;
  T v[kLanes];

  // The vector twins distinguish aligned from unaligned addresses; here both are the same.
  static ScalarLanes load(const T* p, int step) {
    ScalarLanes x;
    for (int c = 0; c < kColumns; c++) {
      for (int l = 0; l < 4; l++) x.v[4 * c + l] = p[c * step + l];
    }
    return x;
  }
  static ScalarLanes loadUnaligned(const T* p, int step) { return load(p, step); }
  // The same four values in every column.
  static ScalarLanes loadShared(const T* p) { return load(p, 0); }
  static ScalarLanes splat(T x) {
    ScalarLanes r;
    for (T& lane : r.v) lane = x;
    return r;
  }
  void store(T* p, int step) const {
    for (int c = 0; c < kColumns; c++) {
      for (int l = 0; l < 4; l++) p[c * step + l] = v[4 * c + l];
    }
  }
  void storeUnaligned(T* p, int step) const { store(p, step); }
};

// Lane-by-lane arithmetic, and the lane moves below, through one helper each: f(column base).
template <class T, int C, class F>
inline ScalarLanes<T, C> eachColumn(F f) {
  ScalarLanes<T, C> r;
  for (int c = 0; c < C; c++) f(r.v + 4 * c, 4 * c);
  return r;
}

template <class T, int C>
inline ScalarLanes<T, C> operator+(ScalarLanes<T, C> a, ScalarLanes<T, C> b) {
  for (int i = 0; i < 4 * C; i++) a.v[i] = a.v[i] + b.v[i];
  return a;
}
template <class T, int C>
inline ScalarLanes<T, C> operator-(ScalarLanes<T, C> a, ScalarLanes<T, C> b) {
  for (int i = 0; i < 4 * C; i++) a.v[i] = a.v[i] - b.v[i];
  return a;
}
template <class T, int C>
inline ScalarLanes<T, C> operator*(ScalarLanes<T, C> a, ScalarLanes<T, C> b) {
  for (int i = 0; i < 4 * C; i++) a.v[i] = a.v[i] * b.v[i];
  return a;
}

// Two vectors of interleaved pairs (re0 im0 re1 im1) (re2 im2 re3 im3) into the vector of the
// first members and the vector of the second members, and back.
template <class T, int C>
inline void deinterleave(ScalarLanes<T, C> a, ScalarLanes<T, C> b, ScalarLanes<T, C>& re,
                         ScalarLanes<T, C>& im) {
  re = eachColumn<T, C>([&](T* r, int o) {
    const T x[4] = {a.v[o], a.v[o + 2], b.v[o], b.v[o + 2]};
    for (int l = 0; l < 4; l++) r[l] = x[l];
  });
  im = eachColumn<T, C>([&](T* r, int o) {
    const T x[4] = {a.v[o + 1], a.v[o + 3], b.v[o + 1], b.v[o + 3]};
    for (int l = 0; l < 4; l++) r[l] = x[l];
  });
}
template <class T, int C>
inline void interleave(ScalarLanes<T, C> re, ScalarLanes<T, C> im, ScalarLanes<T, C>& a,
                       ScalarLanes<T, C>& b) {
  a = eachColumn<T, C>([&](T* r, int o) {
    const T x[4] = {re.v[o], im.v[o], re.v[o + 1], im.v[o + 1]};
    for (int l = 0; l < 4; l++) r[l] = x[l];
  });
  b = eachColumn<T, C>([&](T* r, int o) {
    const T x[4] = {re.v[o + 2], im.v[o + 2], re.v[o + 3], im.v[o + 3]};
    for (int l = 0; l < 4; l++) r[l] = x[l];
  });
}

// Rows r0..r3 become the columns.
template <class T, int C>
inline void transpose4(ScalarLanes<T, C>& r0, ScalarLanes<T, C>& r1, ScalarLanes<T, C>& r2,
                       ScalarLanes<T, C>& r3) {
  ScalarLanes<T, C>* rows[4] = {&r0, &r1, &r2, &r3};
  const ScalarLanes<T, C> in[4] = {r0, r1, r2, r3};
  for (int c = 0; c < C; c++) {
    for (int i = 0; i < 4; i++) {
      for (int j = 0; j < 4; j++) rows[i]->v[4 * c + j] = in[j].v[4 * c + i];
    }
  }
}

// (x3 x2 x1 x0).
template <class T, int C>
inline ScalarLanes<T, C> reverse(ScalarLanes<T, C> x) {
  return eachColumn<T, C>([&](T* r, int o) {
    for (int l = 0; l < 4; l++) r[l] = x.v[o + 3 - l];
  });
}

// Lanes 1..4 of the eight lanes (a, b): (a1 a2 a3 b0).
template <class T, int C>
inline ScalarLanes<T, C> lanesFrom1(ScalarLanes<T, C> a, ScalarLanes<T, C> b) {
  return eachColumn<T, C>([&](T* r, int o) {
    const T x[4] = {a.v[o + 1], a.v[o + 2], a.v[o + 3], b.v[o]};
    for (int l = 0; l < 4; l++) r[l] = x[l];
  });
}

// Lanes 3..6 of the eight lanes (a, b): (a3 b0 b1 b2).
template <class T, int C>
inline ScalarLanes<T, C> lanesFrom3(ScalarLanes<T, C> a, ScalarLanes<T, C> b) {
  return eachColumn<T, C>([&](T* r, int o) {
    const T x[4] = {a.v[o + 3], b.v[o], b.v[o + 1], b.v[o + 2]};
    for (int l = 0; l < 4; l++) r[l] = x[l];
  });
}

// Column c of the result is column c - 1 of cur, column 0 the last column of prev: with one
// column, prev itself.
template <class T, int C>
inline ScalarLanes<T, C> columnsBefore(ScalarLanes<T, C> prev, ScalarLanes<T, C> cur) {
  return eachColumn<T, C>([&](T* r, int o) {
    const T* from = o == 0 ? prev.v + 4 * (C - 1) : cur.v + o - 4;
    for (int l = 0; l < 4; l++) r[l] = from[l];
  });
}

// Column 0 of first, the other columns of rest.
template <class T, int C>
inline ScalarLanes<T, C> firstColumnFrom(ScalarLanes<T, C> first, ScalarLanes<T, C> rest) {
  for (int l = 0; l < 4; l++) rest.v[l] = first.v[l];
  return rest;
}

}  // namespace libfft_implementation

#endif  // FFT_LANE_VECTORS_SCALAR_H
