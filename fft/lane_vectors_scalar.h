// Four-lane vectors in portable code: the scalar twin of the SSE2 lane vectors. Every operation
// works lane by lane (or moves lanes without arithmetic) exactly as its SSE2 counterpart does, so
// a kernel written once over the lane-vector operations gives the same bits with either type.
#ifndef FFT_LANE_VECTORS_SCALAR_H
#define FFT_LANE_VECTORS_SCALAR_H

namespace libfft_implementation {

template <class T>
struct ScalarLanes {
  using Element = T;
  T v[4];

  // The SSE2 twins distinguish aligned from unaligned addresses; here both are the same.
  static ScalarLanes load(const T* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static ScalarLanes loadUnaligned(const T* p) { return load(p); }
  static ScalarLanes splat(T x) { return {{x, x, x, x}}; }
  void store(T* p) const {
    p[0] = v[0];
    p[1] = v[1];
    p[2] = v[2];
    p[3] = v[3];
  }
  void storeUnaligned(T* p) const { store(p); }
};

template <class T>
inline ScalarLanes<T> operator+(ScalarLanes<T> a, ScalarLanes<T> b) {
  return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
template <class T>
inline ScalarLanes<T> operator-(ScalarLanes<T> a, ScalarLanes<T> b) {
  return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
template <class T>
inline ScalarLanes<T> operator*(ScalarLanes<T> a, ScalarLanes<T> b) {
  return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}

// Two vectors of interleaved pairs (re0 im0 re1 im1) (re2 im2 re3 im3) into the vector of the
// first members and the vector of the second members, and back.
template <class T>
inline void deinterleave(ScalarLanes<T> a, ScalarLanes<T> b, ScalarLanes<T>& re,
                         ScalarLanes<T>& im) {
  re = {{a.v[0], a.v[2], b.v[0], b.v[2]}};
  im = {{a.v[1], a.v[3], b.v[1], b.v[3]}};
}
template <class T>
inline void interleave(ScalarLanes<T> re, ScalarLanes<T> im, ScalarLanes<T>& a, ScalarLanes<T>& b) {
  a = {{re.v[0], im.v[0], re.v[1], im.v[1]}};
  b = {{re.v[2], im.v[2], re.v[3], im.v[3]}};
}

// Rows r0..r3 become the columns.
template <class T>
inline void transpose4(ScalarLanes<T>& r0, ScalarLanes<T>& r1, ScalarLanes<T>& r2,
                       ScalarLanes<T>& r3) {
  const ScalarLanes<T> a = r0, b = r1, c = r2, d = r3;
  r0 = {{a.v[0], b.v[0], c.v[0], d.v[0]}};
  r1 = {{a.v[1], b.v[1], c.v[1], d.v[1]}};
  r2 = {{a.v[2], b.v[2], c.v[2], d.v[2]}};
  r3 = {{a.v[3], b.v[3], c.v[3], d.v[3]}};
}

// (x3 x2 x1 x0).
template <class T>
inline ScalarLanes<T> reverse(ScalarLanes<T> x) {
  return {{x.v[3], x.v[2], x.v[1], x.v[0]}};
}

// Lanes 1..4 of the eight lanes (a, b): (a1 a2 a3 b0).
template <class T>
inline ScalarLanes<T> lanesFrom1(ScalarLanes<T> a, ScalarLanes<T> b) {
  return {{a.v[1], a.v[2], a.v[3], b.v[0]}};
}

// Lanes 3..6 of the eight lanes (a, b): (a3 b0 b1 b2).
template <class T>
inline ScalarLanes<T> lanesFrom3(ScalarLanes<T> a, ScalarLanes<T> b) {
  return {{a.v[3], b.v[0], b.v[1], b.v[2]}};
}

}  // namespace libfft_implementation

#endif  // FFT_LANE_VECTORS_SCALAR_H
