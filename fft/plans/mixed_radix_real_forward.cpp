/*
 * Turns real samples into a packed half-complex spectrum by running the factor list from last to
 * first, the reverse of the backward transform. Each pass turns its input columns by conjugated
 * twiddles, combines them and stores half of the conjugate-symmetric result, with the upper part
 * mirrored. The driver at the end alternates between the caller's data and the scratch half of the
 * work array, and walks the twiddle offset down to 0. It then copies the result home if needed and
 * moves the last element to index 1. No scaling is applied.
 */
#include "fft/plans/mixed_radix_real_forward.h"

#include <algorithm>
#include <cmath>

#include "fft/plans/mixed_radix_constants.h"
#include "fft/plans/mixed_radix_real_views.h"

namespace libfft_implementation {

namespace {

using Index = MixedRadixIndex;

// Column c of the input turned by the conjugate of pair q of its twiddle block w:
// dr = wr * re + wi * im, di = wr * im - wi * re, with re and im at positions 2q - 1 and 2q.
template <typename T>
struct Turned {
  // Real and imaginary part of one turned input element, returned by value so that a pass can
  // combine several columns before it writes.
  T dr, di;
};

// Valid for q >= 1 only, because position 0 of a column is purely real and has no twiddle. The
// conjugate turn is the inverse of the one the backward passes apply with the same table entries.
template <typename T>
inline Turned<T> turnInput(const ColumnGroupedView<T>& in, const T* w, Index q, Index k, Index c) {
  const T wr = w[2 * q - 2];
  const T wi = w[2 * q - 1];
  const T re = in(2 * q - 1, k, c);
  const T im = in(2 * q, k, c);
  return {wr * re + wi * im, wr * im - wi * re};
}

// Radix-2 stage: sums go to output column 1, differences to column 2 in mirrored order. Reads cc
// in column shape and writes all of ch, for odd and even ido.
template <typename T>
void forwardPass2(Index ido, Index l1, T* cc, T* ch, const T* wa1) {
  const ColumnGroupedView<T> in{cc, ido, l1};
  const GroupInterleavedView<T> out{ch, ido, 2};
  for (Index k = 0; k < l1; ++k) {
    out(0, k, 1) = in(0, k, 1) + in(0, k, 2);
    out(ido - 1, k, 2) = in(0, k, 1) - in(0, k, 2);
  }
  if (ido >= 3) {
    for (Index k = 0; k < l1; ++k) {
      for (Index q = 1; q <= (ido - 1) / 2; ++q) {
        const Index i = 2 * q;
        const Turned<T> d2 = turnInput(in, wa1, q, k, 2);
        out(i, k, 1) = in(i, k, 1) + d2.di;
        // The difference is stored as its conjugate, hence the reversed subtraction for the
        // imaginary part. With ido = 5, i = 2 lands on positions 2 and 3 of column 2, and i = 4 on
        // positions 0 and 1.
        out(ido - i, k, 2) = d2.di - in(i, k, 1);
        out(i - 1, k, 1) = in(i - 1, k, 1) + d2.dr;
        out(ido - i - 1, k, 2) = in(i - 1, k, 1) - d2.dr;
      }
    }
  }
  // The unpaired last position of an even ido has a quarter turn as its twiddle, that is a factor
  // -i. Column 2 therefore gives only an imaginary part, negated, and column 1 only a real part.
  if (ido % 2 == 0) {
    for (Index k = 0; k < l1; ++k) {
      out(0, k, 2) = -in(ido - 1, k, 2);
      out(ido - 1, k, 1) = in(ido - 1, k, 1);
    }
  }
}

// Radix-3 stage. It has no branch for an unpaired last position, so ido must be odd; as ido is the
// product of the factors already processed, those must all be odd.
template <typename T>
void forwardPass3(Index ido, Index l1, T* cc, T* ch, const T* wa1, const T* wa2) {
  using C = MixedRadixConstants<T>;
  const T tr = C::kMinusHalf;
  const T ti = C::kHalfSqrt3;
  const ColumnGroupedView<T> in{cc, ido, l1};
  const GroupInterleavedView<T> out{ch, ido, 3};
  // For n = 3 the samples 1, 2, 3 give cr2 = 5 and the outputs 6 (sum), 1 - 2.5 = -1.5 (real part)
  // and 0.866 (imaginary part).
  for (Index k = 0; k < l1; ++k) {
    const T cr2 = in(0, k, 2) + in(0, k, 3);
    out(0, k, 1) = in(0, k, 1) + cr2;
    out(0, k, 3) = ti * (in(0, k, 3) - in(0, k, 2));
    out(ido - 1, k, 2) = in(0, k, 1) + tr * cr2;
  }
  if (ido == 1) return;
  for (Index k = 0; k < l1; ++k) {
    for (Index q = 1; q <= (ido - 1) / 2; ++q) {
      const Index i = 2 * q;
      const Turned<T> d2 = turnInput(in, wa1, q, k, 2);
      const Turned<T> d3 = turnInput(in, wa2, q, k, 3);
      const T cr2 = d2.dr + d3.dr;
      const T ci2 = d2.di + d3.di;
      out(i - 1, k, 1) = in(i - 1, k, 1) + cr2;
      out(i, k, 1) = in(i, k, 1) + ci2;
      const T tr2 = in(i - 1, k, 1) + tr * cr2;
      const T ti2 = in(i, k, 1) + tr * ci2;
      // The sine part carries a factor -i, so the real term tr3 comes from the imaginary
      // differences and the imaginary term ti3 from the real ones, with the order reversed.
      const T tr3 = ti * (d2.di - d3.di);
      const T ti3 = ti * (d3.dr - d2.dr);
      out(i - 1, k, 3) = tr2 + tr3;
      out(ido - i - 1, k, 2) = tr2 - tr3;
      out(i, k, 3) = ti2 + ti3;
      out(ido - i, k, 2) = ti3 - ti2;
    }
  }
}

// Radix-4 stage: tr1 and ti1 add columns 2 and 4, tr2 and ti2 add columns 1 and 3, and the
// differences give the two odd outputs. It accepts even ido, which the last block completes.
template <typename T>
void forwardPass4(Index ido, Index l1, T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3) {
  const T g = MixedRadixConstants<T>::kHalfSqrt2;
  const ColumnGroupedView<T> in{cc, ido, l1};
  const GroupInterleavedView<T> out{ch, ido, 4};
  // For n = 4 the samples 1, 2, 3, 4 give tr1 = 6 and tr2 = 4, hence the outputs 10, -2, 2, -2 in
  // columns 1 to 4.
  for (Index k = 0; k < l1; ++k) {
    const T tr1 = in(0, k, 2) + in(0, k, 4);
    const T tr2 = in(0, k, 1) + in(0, k, 3);
    out(0, k, 1) = tr1 + tr2;
    out(ido - 1, k, 4) = tr2 - tr1;
    out(ido - 1, k, 2) = in(0, k, 1) - in(0, k, 3);
    out(0, k, 3) = in(0, k, 4) - in(0, k, 2);
  }
  if (ido >= 3) {
    for (Index k = 0; k < l1; ++k) {
      for (Index q = 1; q <= (ido - 1) / 2; ++q) {
        const Index i = 2 * q;
        const Turned<T> c2 = turnInput(in, wa1, q, k, 2);
        const Turned<T> c3 = turnInput(in, wa2, q, k, 3);
        const Turned<T> c4 = turnInput(in, wa3, q, k, 4);
        const T tr1 = c2.dr + c4.dr;
        const T tr4 = c4.dr - c2.dr;
        const T ti1 = c2.di + c4.di;
        const T ti4 = c2.di - c4.di;
        const T ti2 = in(i, k, 1) + c3.di;
        const T ti3 = in(i, k, 1) - c3.di;
        const T tr2 = in(i - 1, k, 1) + c3.dr;
        const T tr3 = in(i - 1, k, 1) - c3.dr;
        out(i - 1, k, 1) = tr1 + tr2;
        out(ido - i - 1, k, 4) = tr2 - tr1;
        out(i, k, 1) = ti1 + ti2;
        out(ido - i, k, 4) = ti1 - ti2;
        out(i - 1, k, 3) = ti4 + tr3;
        out(ido - i - 1, k, 2) = tr3 - ti4;
        out(i, k, 3) = tr4 + ti3;
        out(ido - i, k, 2) = tr4 - ti3;
      }
    }
  }
  // At the unpaired position the twiddles are turns of one, two and three eighths. Columns 2 and 4
  // thus share the factor g in both parts, and column 3 enters only the imaginary results.
  if (ido % 2 == 0) {
    for (Index k = 0; k < l1; ++k) {
      const T ti1 = -g * (in(ido - 1, k, 2) + in(ido - 1, k, 4));
      const T tr1 = g * (in(ido - 1, k, 2) - in(ido - 1, k, 4));
      out(ido - 1, k, 1) = tr1 + in(ido - 1, k, 1);
      out(ido - 1, k, 3) = in(ido - 1, k, 1) - tr1;
      out(0, k, 2) = ti1 - in(ido - 1, k, 3);
      out(0, k, 4) = ti1 + in(ido - 1, k, 3);
    }
  }
}

// Every three-term sum with a column-1 input adds that input last.
template <typename T>
void forwardPass5(Index ido, Index l1, T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3,
                  const T* wa4) {
  using C = MixedRadixConstants<T>;
  // c1 + c2 = -0.5, so equal inputs cancel in every output but the sum: five ones give cr2 = cr3 =
  // 2, a sum of 5, and 2 * (-0.5) + 1 = 0, up to rounding. Like radix 3, this stage needs an odd
  // ido.
  const T c1 = C::kCos72;
  const T s1 = C::kSin72;
  const T c2 = C::kCos144;
  const T s2 = C::kSin144;
  const ColumnGroupedView<T> in{cc, ido, l1};
  const GroupInterleavedView<T> out{ch, ido, 5};
  for (Index k = 0; k < l1; ++k) {
    const T cr2 = in(0, k, 5) + in(0, k, 2);
    const T ci5 = in(0, k, 5) - in(0, k, 2);
    const T cr3 = in(0, k, 4) + in(0, k, 3);
    const T ci4 = in(0, k, 4) - in(0, k, 3);
    out(0, k, 1) = (cr2 + cr3) + in(0, k, 1);
    out(ido - 1, k, 2) = (c1 * cr2 + c2 * cr3) + in(0, k, 1);
    out(0, k, 3) = s1 * ci5 + s2 * ci4;
    out(ido - 1, k, 4) = (c2 * cr2 + c1 * cr3) + in(0, k, 1);
    out(0, k, 5) = s2 * ci5 - s1 * ci4;
  }
  if (ido == 1) return;
  for (Index k = 0; k < l1; ++k) {
    for (Index q = 1; q <= (ido - 1) / 2; ++q) {
      const Index i = 2 * q;
      const T r = in(i - 1, k, 1);
      const T u = in(i, k, 1);
      const Turned<T> d2 = turnInput(in, wa1, q, k, 2);
      const Turned<T> d3 = turnInput(in, wa2, q, k, 3);
      const Turned<T> d4 = turnInput(in, wa3, q, k, 4);
      const Turned<T> d5 = turnInput(in, wa4, q, k, 5);
      const T cr2 = d2.dr + d5.dr;
      const T ci5 = d5.dr - d2.dr;
      const T cr5 = d2.di - d5.di;
      const T ci2 = d2.di + d5.di;
      const T cr3 = d3.dr + d4.dr;
      const T ci4 = d4.dr - d3.dr;
      const T cr4 = d3.di - d4.di;
      const T ci3 = d3.di + d4.di;
      out(i - 1, k, 1) = (cr2 + cr3) + r;
      out(i, k, 1) = (ci2 + ci3) + u;
      const T tr2 = (c1 * cr2 + c2 * cr3) + r;
      const T ti2 = (c1 * ci2 + c2 * ci3) + u;
      const T tr3 = (c2 * cr2 + c1 * cr3) + r;
      const T ti3 = (c2 * ci2 + c1 * ci3) + u;
      const T tr5 = s1 * cr5 + s2 * cr4;
      const T ti5 = s1 * ci5 + s2 * ci4;
      const T tr4 = s2 * cr5 - s1 * cr4;
      const T ti4 = s2 * ci5 - s1 * ci4;
      // Each pair of sums serves two outputs: the sum goes to the odd column in direct order, the
      // difference, conjugated, to the even column before it in mirrored order.
      out(i - 1, k, 3) = tr2 + tr5;
      out(ido - i - 1, k, 2) = tr2 - tr5;
      out(i, k, 3) = ti2 + ti5;
      out(ido - i, k, 2) = ti5 - ti2;
      out(i - 1, k, 5) = tr3 + tr4;
      out(ido - i - 1, k, 4) = tr3 - tr4;
      out(i, k, 5) = ti3 + ti4;
      out(ido - i, k, 4) = ti4 - ti3;
    }
  }
}

// Stage of an odd prime factor p (ido is odd). The input is in the main array `a` when ido > 1
// and in the scratch `b` when ido = 1; the result is left in `a` in the output shape. The p-point
// transform's rotations come from a recurrence on (cos, sin) of 2 pi / p.
template <typename T>
void forwardPassGeneral(Index ido, Index p, Index l1, T* aArray, T* bArray, const T* wa) {
  const T arg = MixedRadixConstants<T>::kTwoPi / static_cast<T>(p);
  const T dcp = std::cos(arg);
  const T dsp = std::sin(arg);
  // t splits the columns into pairs c and cp = p + 2 - c: for p = 7, t is 4 and column 2 pairs
  // with 7, 3 with 6, 4 with 5.
  const Index t = (p + 1) / 2;
  const Index idl1 = ido * l1;
  const Index pairs = (ido - 1) / 2;
  const ColumnGroupedView<T> a{aArray, ido, l1};
  const ColumnGroupedView<T> b{bArray, ido, l1};
  // out lies over the same memory as a in another shape, so it may be written only once no value
  // of a is needed.
  const GroupInterleavedView<T> out{aArray, ido, p};

  // Turned copies of the columns go to b, which frees columns 2 .. p of a for the pair sums and
  // differences. Column 1 of a keeps the input.
  if (ido > 1) {
    for (Index r = 0; r < idl1; ++r) b.column(1, r) = a.column(1, r);
    for (Index c = 2; c <= p; ++c) {
      for (Index k = 0; k < l1; ++k) b(0, k, c) = a(0, k, c);
    }
    for (Index c = 2; c <= p; ++c) {
      const T* w = wa + (c - 2) * ido;
      for (Index k = 0; k < l1; ++k) {
        for (Index q = 1; q <= pairs; ++q) {
          const Turned<T> d = turnInput(a, w, q, k, c);
          b(2 * q - 1, k, c) = d.dr;
          b(2 * q, k, c) = d.di;
        }
      }
    }
    for (Index c = 2; c <= t; ++c) {
      const Index cp = p + 2 - c;
      for (Index k = 0; k < l1; ++k) {
        for (Index q = 1; q <= pairs; ++q) {
          const Index i = 2 * q;
          a(i - 1, k, c) = b(i - 1, k, c) + b(i - 1, k, cp);
          // The difference is stored already multiplied by -i: its real part is the imaginary
          // difference, its imaginary part the negated real one. The sine sums can then be added
          // later without crossing real and imaginary parts.
          a(i - 1, k, cp) = b(i, k, c) - b(i, k, cp);
          a(i, k, c) = b(i, k, c) + b(i, k, cp);
          a(i, k, cp) = b(i - 1, k, cp) - b(i - 1, k, c);
        }
      }
    }
  } else {
    // With ido = 1 there is nothing to turn, but the cosine sums below read column 1 from a, so it
    // has to be brought over from b.
    for (Index r = 0; r < idl1; ++r) a.column(1, r) = b.column(1, r);
  }
  // Position 0 is real, so only the imaginary part of the -i difference remains and goes to column
  // cp. This runs for every ido, and before the sums below overwrite columns 2 .. p of b.
  for (Index c = 2; c <= t; ++c) {
    const Index cp = p + 2 - c;
    for (Index k = 0; k < l1; ++k) {
      a(0, k, c) = b(0, k, c) + b(0, k, cp);
      a(0, k, cp) = b(0, k, cp) - b(0, k, c);
    }
  }

  T ar1 = 1;
  T ai1 = 0;
  for (Index l = 2; l <= t; ++l) {
    const Index lp = p + 2 - l;
    // Steps the angle to (l - 1) * arg; ar1h holds the new cosine until the sine has used the old
    // one. The inner loop steps (ar2, ai2) by this same angle for each further column.
    const T ar1h = dcp * ar1 - dsp * ai1;
    ai1 = dcp * ai1 + dsp * ar1;
    ar1 = ar1h;
    for (Index r = 0; r < idl1; ++r) {
      // Column l collects the cosine sum and column lp the sine sum. Both start with the terms of
      // the pair (2, p), so the inner loop begins at c = 3.
      b.column(l, r) = a.column(1, r) + ar1 * a.column(2, r);
      b.column(lp, r) = ai1 * a.column(p, r);
    }
    T ar2 = ar1;
    T ai2 = ai1;
    for (Index c = 3; c <= t; ++c) {
      const Index cp = p + 2 - c;
      const T ar2h = ar1 * ar2 - ai1 * ai2;
      ai2 = ar1 * ai2 + ai1 * ar2;
      ar2 = ar2h;
      for (Index r = 0; r < idl1; ++r) {
        b.column(l, r) = b.column(l, r) + ar2 * a.column(c, r);
        b.column(lp, r) = b.column(lp, r) + ai2 * a.column(cp, r);
      }
    }
  }
  // Column 1 of b still holds the first input column, since the sums above wrote only columns 2 ..
  // p. Adding the pair sums makes it the zero-frequency output.
  for (Index c = 2; c <= t; ++c) {
    for (Index r = 0; r < idl1; ++r) b.column(1, r) = b.column(1, r) + a.column(c, r);
  }

  // From here on only b is read, so a can take the output shape.
  for (Index k = 0; k < l1; ++k) {
    for (Index i = 0; i < ido; ++i) out(i, k, 1) = b(i, k, 1);
  }
  // Position 0 of each pair splits in two: the real part closes column 2c - 2 at ido - 1, the
  // imaginary part opens column 2c - 1 at 0.
  for (Index c = 2; c <= t; ++c) {
    const Index cp = p + 2 - c;
    for (Index k = 0; k < l1; ++k) {
      out(ido - 1, k, 2 * c - 2) = b(0, k, c);
      out(0, k, 2 * c - 1) = b(0, k, cp);
    }
  }
  if (ido == 1) return;
  for (Index c = 2; c <= t; ++c) {
    const Index cp = p + 2 - c;
    for (Index k = 0; k < l1; ++k) {
      for (Index q = 1; q <= pairs; ++q) {
        const Index i = 2 * q;
        out(i - 1, k, 2 * c - 1) = b(i - 1, k, c) + b(i - 1, k, cp);
        out(ido - i - 1, k, 2 * c - 2) = b(i - 1, k, c) - b(i - 1, k, cp);
        out(i, k, 2 * c - 1) = b(i, k, c) + b(i, k, cp);
        out(ido - i, k, 2 * c - 2) = b(i, k, cp) - b(i, k, c);
      }
    }
  }
}

}  // namespace

// The factors are read from factors[nf + 1] down to factors[2], and their product must be n. The
// scratch half is only written by the passes, while the twiddles behind it stay constant.
template <typename T>
void realForwardMixedRadix(int n, T* data, T* workAndTwiddles, const int* factors) {
  if (n < 1) return;
  const Index nn = n;
  const T* wa = workAndTwiddles + nn;
  const int nf = factors[1];
  T* current = data;
  T* other = workAndTwiddles;
  Index l2 = nn;
  // The sections, (p - 1) * ido elements each, add up to n - 1. For n = 12 with factors 4, 3, the
  // 3 runs first with ido = 1 at offset 11 - 2 = 9, then the 4 with ido = 3 at offset 9 - 9 = 0.
  Index cursor = nn - 1;  // twiddle offset, lowered to the start of each stage's section
  for (int s = nf; s >= 1; --s) {
    const Index p = factors[s + 1];
    const Index l1 = l2 / p;
    const Index ido = nn / l2;
    cursor -= (p - 1) * ido;
    const T* w = wa + cursor;
    switch (p) {
      case 4:
        forwardPass4(ido, l1, current, other, w, w + ido, w + 2 * ido);
        std::swap(current, other);
        break;
      case 2:
        forwardPass2(ido, l1, current, other, w);
        std::swap(current, other);
        break;
      case 3:
        forwardPass3(ido, l1, current, other, w, w + ido);
        std::swap(current, other);
        break;
      case 5:
        forwardPass5(ido, l1, current, other, w, w + ido, w + 2 * ido, w + 3 * ido);
        std::swap(current, other);
        break;
      default:
        // The general pass leaves its result in its first array argument. With ido > 1 that is
        // also its input, so no swap follows; with ido = 1 the input goes in as the second
        // argument and the arrays trade places.
        if (ido > 1) {
          forwardPassGeneral(ido, p, l1, current, other, w);
        } else {
          forwardPassGeneral(ido, p, l1, other, current, w);
          std::swap(current, other);
        }
        break;
    }
    // The next stage works on transforms shorter by the factor p, and its ido = nn / l2 grows by
    // that factor.
    l2 = l1;
  }
  if (current != data) std::copy(current, current + nn, data);
  // Packed layout: the last element of the half-complex sequence moves to index 1.
  if (nn >= 2) {
    // For n = 6, X0, Re1, Im1, Re2, Im2, X3 becomes X0, X3, Re1, Im1, Re2, Im2. The shift goes to
    // the right over overlapping ranges, so it must copy from the end; a front-to-back copy could
    // overwrite elements not yet moved.
    const T v = data[nn - 1];
    std::copy_backward(data + 1, data + nn - 1, data + nn);
    data[1] = v;
  }
}

// These match the extern template declarations, so float and double are the element types that
// callers can link against.
template void realForwardMixedRadix<float>(int, float*, float*, const int*);
template void realForwardMixedRadix<double>(int, double*, double*, const int*);

}  // namespace libfft_implementation
