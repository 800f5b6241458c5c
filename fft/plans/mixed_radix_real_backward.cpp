/*
 * Rebuilds real samples from a packed half-complex spectrum by running one pass per factor, in the
 * order the factor array lists them. The driver at the end first restores the plain half-complex
 * order, then moves the values between the caller's data and the scratch half of the work array.
 * The passes for 2, 3, 4 and 5 read one array and write the other, while the general pass changes
 * arrays only when ido is 1. In each stage l1 * p * ido = n, with l1 growing from 1 and ido
 * shrinking. The 1/n scaling is applied once, after the last pass.
 */
#include "fft/plans/mixed_radix_real_backward.h"

#include <algorithm>
#include <cmath>

#include "fft/plans/mixed_radix_constants.h"
#include "fft/plans/mixed_radix_real_views.h"

namespace libfft_implementation {

namespace {

using Index = MixedRadixIndex;

// Stores (x, y) turned by pair q of twiddle block w at positions 2q - 1, 2q of column c:
// wr * x - wi * y and wr * y + wi * x.
template <typename T>
inline void rotateInto(const ColumnGroupedView<T>& out, const T* w, Index q, Index k, Index c, T x,
                       T y) {
  // Pairs count from 1 because position 0 of a column takes no twiddle: pair 1 reads w[0] and w[1]
  // and fills positions 1 and 2.
  const T wr = w[2 * q - 2];
  const T wi = w[2 * q - 1];
  out(2 * q - 1, k, c) = wr * x - wi * y;
  out(2 * q, k, c) = wr * y + wi * x;
}

// Doublings are exact additions (x + x).
template <typename T>
inline T twice(T x) {
  return x + x;
}

// Radix-2 stage: column 1 gets the sum and column 2 the turned difference. The second input group
// is stored mirrored and conjugated, so the pair ending at i meets the pair ending at ido - i,
// whose imaginary part enters with its sign reversed. Odd and even ido are both covered, so every
// element of ch is written.
template <typename T>
void backwardPass2(Index ido, Index l1, T* cc, T* ch, const T* wa1) {
  const GroupInterleavedView<T> in{cc, ido, 2};
  const ColumnGroupedView<T> out{ch, ido, l1};
  for (Index k = 0; k < l1; ++k) {
    out(0, k, 1) = in(0, k, 1) + in(ido - 1, k, 2);
    out(0, k, 2) = in(0, k, 1) - in(ido - 1, k, 2);
  }
  // With ido = 5 the pairs i = 2 and 4 meet ic = 3 and 1. With ido = 1 or 2 there is no pair to
  // turn.
  if (ido >= 3) {
    for (Index k = 0; k < l1; ++k) {
      for (Index q = 1; q <= (ido - 1) / 2; ++q) {
        const Index i = 2 * q;
        const Index ic = ido - i;
        out(i - 1, k, 1) = in(i - 1, k, 1) + in(ic - 1, k, 2);
        out(i, k, 1) = in(i, k, 1) - in(ic, k, 2);
        rotateInto(out, wa1, q, k, 2, in(i - 1, k, 1) - in(ic - 1, k, 2),
                   in(i, k, 1) + in(ic, k, 2));
      }
    }
  }
  // An even ido leaves position ido - 1 without a partner. That term is its own mirror image, so
  // its sum doubles, and its quarter-turn twiddle reduces to the plain factor -2 on the value kept
  // at position 0.
  if (ido % 2 == 0) {
    const T minusTwo = -2;
    for (Index k = 0; k < l1; ++k) {
      out(ido - 1, k, 1) = twice(in(ido - 1, k, 1));
      out(ido - 1, k, 2) = minusTwo * in(0, k, 2);
    }
  }
}

// Radix-3 stage, for odd ido only: with an even ido nothing would write position ido - 1 of ch. As
// ido is the product of the factors still to come, no 2 or 4 may follow a 3 in the factor array.
// The same holds for the radix-5 and general stages.
template <typename T>
void backwardPass3(Index ido, Index l1, T* cc, T* ch, const T* wa1, const T* wa2) {
  using C = MixedRadixConstants<T>;
  const T tr = C::kMinusHalf;
  const T ti = C::kHalfSqrt3;
  // This is twice ti. At position 0 the conjugate half of the spectrum is not stored, so the
  // stored real and imaginary parts each count double.
  const T sqrt3 = C::kSqrt3;
  const GroupInterleavedView<T> in{cc, ido, 3};
  const ColumnGroupedView<T> out{ch, ido, l1};
  // For n = 3 the input 6, -1.5, 0.866 gives tr2 = -3, cr2 = 7.5 and ci3 = 1.5, so the outputs are
  // 3, 6, 9, which the final scaling turns into 1, 2, 3.
  for (Index k = 0; k < l1; ++k) {
    const T tr2 = twice(in(ido - 1, k, 2));
    out(0, k, 1) = in(0, k, 1) + tr2;
    const T cr2 = in(0, k, 1) + tr * tr2;
    const T ci3 = sqrt3 * in(0, k, 3);
    out(0, k, 2) = cr2 - ci3;
    out(0, k, 3) = cr2 + ci3;
  }
  if (ido == 1) return;
  for (Index k = 0; k < l1; ++k) {
    for (Index q = 1; q <= (ido - 1) / 2; ++q) {
      const Index i = 2 * q;
      const Index ic = ido - i;
      const T tr2 = in(i - 1, k, 3) + in(ic - 1, k, 2);
      const T cr2 = in(i - 1, k, 1) + tr * tr2;
      out(i - 1, k, 1) = in(i - 1, k, 1) + tr2;
      const T ti2 = in(i, k, 3) - in(ic, k, 2);
      const T ci2 = in(i, k, 1) + tr * ti2;
      out(i, k, 1) = in(i, k, 1) + ti2;
      // cr3 and ci3 are the sine parts. Multiplying by i swaps real and imaginary, so ci3 goes
      // into the real results and cr3 into the imaginary ones, with opposite signs for columns 2
      // and 3.
      const T cr3 = ti * (in(i - 1, k, 3) - in(ic - 1, k, 2));
      const T ci3 = ti * (in(i, k, 3) + in(ic, k, 2));
      rotateInto(out, wa1, q, k, 2, cr2 - ci3, ci2 + cr3);
      rotateInto(out, wa2, q, k, 3, cr2 + ci3, ci2 - cr3);
    }
  }
}

// Radix-4 stage, equal to two radix-2 steps in one. Quarter turns only swap parts and change
// signs, so outside the twiddles a multiplication is needed just for the unpaired term of an even
// ido.
template <typename T>
void backwardPass4(Index ido, Index l1, T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3) {
  const T sqrt2 = MixedRadixConstants<T>::kSqrt2;
  const T minusSqrt2 = -MixedRadixConstants<T>::kSqrt2;
  const GroupInterleavedView<T> in{cc, ido, 4};
  const ColumnGroupedView<T> out{ch, ido, l1};
  // For n = 4 the input 10, -2, 2, -2 gives tr1 = 12, tr2 = 8, tr3 = -4 and tr4 = 4, so the
  // outputs are 4, 8, 12, 16 before scaling.
  for (Index k = 0; k < l1; ++k) {
    const T tr1 = in(0, k, 1) - in(ido - 1, k, 4);
    const T tr2 = in(0, k, 1) + in(ido - 1, k, 4);
    const T tr3 = twice(in(ido - 1, k, 2));
    const T tr4 = twice(in(0, k, 3));
    out(0, k, 1) = tr2 + tr3;
    out(0, k, 2) = tr1 - tr4;
    out(0, k, 3) = tr2 - tr3;
    out(0, k, 4) = tr1 + tr4;
  }
  if (ido >= 3) {
    for (Index k = 0; k < l1; ++k) {
      for (Index q = 1; q <= (ido - 1) / 2; ++q) {
        const Index i = 2 * q;
        const Index ic = ido - i;
        const T ti1 = in(i, k, 1) + in(ic, k, 4);
        const T ti2 = in(i, k, 1) - in(ic, k, 4);
        const T ti3 = in(i, k, 3) - in(ic, k, 2);
        const T tr4 = in(i, k, 3) + in(ic, k, 2);
        const T tr1 = in(i - 1, k, 1) - in(ic - 1, k, 4);
        const T tr2 = in(i - 1, k, 1) + in(ic - 1, k, 4);
        const T ti4 = in(i - 1, k, 3) - in(ic - 1, k, 2);
        const T tr3 = in(i - 1, k, 3) + in(ic - 1, k, 2);
        out(i - 1, k, 1) = tr2 + tr3;
        out(i, k, 1) = ti2 + ti3;
        rotateInto(out, wa1, q, k, 2, tr1 - tr4, ti1 + ti4);
        rotateInto(out, wa2, q, k, 3, tr2 - tr3, ti2 - ti3);
        rotateInto(out, wa3, q, k, 4, tr1 + tr4, ti1 - ti4);
      }
    }
  }
  // The unpaired term has fixed twiddles: an eighth turn for column 2, a quarter for column 3 and
  // three eighths for column 4. Sine and cosine of an eighth turn are equal in size, which
  // together with the doubling leaves the single factor sqrt2.
  if (ido % 2 == 0) {
    for (Index k = 0; k < l1; ++k) {
      const T ti1 = in(0, k, 2) + in(0, k, 4);
      const T ti2 = in(0, k, 4) - in(0, k, 2);
      const T tr1 = in(ido - 1, k, 1) - in(ido - 1, k, 3);
      const T tr2 = in(ido - 1, k, 1) + in(ido - 1, k, 3);
      out(ido - 1, k, 1) = tr2 + tr2;
      out(ido - 1, k, 2) = sqrt2 * (tr1 - ti1);
      out(ido - 1, k, 3) = ti2 + ti2;
      out(ido - 1, k, 4) = minusSqrt2 * (tr1 + ti1);
    }
  }
}

// Every three-term sum with a column-1 input adds that input last.
template <typename T>
void backwardPass5(Index ido, Index l1, T* cc, T* ch, const T* wa1, const T* wa2, const T* wa3,
                   const T* wa4) {
  using C = MixedRadixConstants<T>;
  // Two angles are enough, since 2 * 144 = 288 degrees has the cosine of 72 and the negated sine
  // of 72. That is why c1 returns in cr3 and s1 enters ci4 with a minus.
  const T c1 = C::kCos72;
  const T s1 = C::kSin72;
  const T c2 = C::kCos144;
  const T s2 = C::kSin144;
  const GroupInterleavedView<T> in{cc, ido, 5};
  const ColumnGroupedView<T> out{ch, ido, l1};
  for (Index k = 0; k < l1; ++k) {
    const T ti5 = twice(in(0, k, 3));
    const T ti4 = twice(in(0, k, 5));
    const T tr2 = twice(in(ido - 1, k, 2));
    const T tr3 = twice(in(ido - 1, k, 4));
    out(0, k, 1) = (tr2 + tr3) + in(0, k, 1);
    const T cr2 = (c1 * tr2 + c2 * tr3) + in(0, k, 1);
    const T cr3 = (c2 * tr2 + c1 * tr3) + in(0, k, 1);
    const T ci5 = s1 * ti5 + s2 * ti4;
    const T ci4 = s2 * ti5 - s1 * ti4;
    out(0, k, 2) = cr2 - ci5;
    out(0, k, 3) = cr3 - ci4;
    out(0, k, 4) = cr3 + ci4;
    out(0, k, 5) = cr2 + ci5;
  }
  if (ido == 1) return;
  for (Index k = 0; k < l1; ++k) {
    for (Index q = 1; q <= (ido - 1) / 2; ++q) {
      const Index i = 2 * q;
      const Index ic = ido - i;
      const T r = in(i - 1, k, 1);
      const T u = in(i, k, 1);
      const T ti5 = in(i, k, 3) + in(ic, k, 2);
      const T ti2 = in(i, k, 3) - in(ic, k, 2);
      const T ti4 = in(i, k, 5) + in(ic, k, 4);
      const T ti3 = in(i, k, 5) - in(ic, k, 4);
      const T tr5 = in(i - 1, k, 3) - in(ic - 1, k, 2);
      const T tr2 = in(i - 1, k, 3) + in(ic - 1, k, 2);
      const T tr4 = in(i - 1, k, 5) - in(ic - 1, k, 4);
      const T tr3 = in(i - 1, k, 5) + in(ic - 1, k, 4);
      out(i - 1, k, 1) = (tr2 + tr3) + r;
      out(i, k, 1) = (ti2 + ti3) + u;
      const T cr2 = (c1 * tr2 + c2 * tr3) + r;
      const T ci2 = (c1 * ti2 + c2 * ti3) + u;
      const T cr3 = (c2 * tr2 + c1 * tr3) + r;
      const T ci3 = (c2 * ti2 + c1 * ti3) + u;
      const T cr5 = s1 * tr5 + s2 * tr4;
      const T ci5 = s1 * ti5 + s2 * ti4;
      const T cr4 = s2 * tr5 - s1 * tr4;
      const T ci4 = s2 * ti5 - s1 * ti4;
      // Columns 2 and 5 share the cosine sums cr2 and ci2 and differ only in the sign of the sine
      // parts; columns 3 and 4 do the same with cr3 and ci3.
      rotateInto(out, wa1, q, k, 2, cr2 - ci5, ci2 + cr5);
      rotateInto(out, wa2, q, k, 3, cr3 - ci4, ci3 + cr4);
      rotateInto(out, wa3, q, k, 4, cr3 + ci4, ci3 - cr4);
      rotateInto(out, wa4, q, k, 5, cr2 + ci5, ci2 - cr5);
    }
  }
}

// Stage of an odd prime factor p (ido is odd) on the main array `c`, which holds the input, and
// the second array `h`. With ido = 1 the result is left in h, otherwise it is written back into
// c. The p-point transform's rotations come from a recurrence on (cos, sin) of 2 pi / p.
template <typename T>
void backwardPassGeneral(Index ido, Index p, Index l1, T* cArray, T* hArray, const T* wa) {
  const T arg = MixedRadixConstants<T>::kTwoPi / static_cast<T>(p);
  const T dcp = std::cos(arg);
  const T dsp = std::sin(arg);
  // Columns 2 .. t pair with p .. t + 1 through jp = p + 2 - j. For p = 7, t is 4 and the pairs
  // are (2, 7), (3, 6) and (4, 5).
  const Index t = (p + 1) / 2;
  const Index idl1 = ido * l1;
  const Index pairs = (ido - 1) / 2;
  // cc and c are two shapes over the same array, so a write through c destroys input that cc has
  // yet to read.
  const GroupInterleavedView<T> cc{cArray, ido, p};
  const ColumnGroupedView<T> c{cArray, ido, l1};
  const ColumnGroupedView<T> h{hArray, ido, l1};

  for (Index k = 0; k < l1; ++k) {
    for (Index i = 0; i < ido; ++i) h(i, k, 1) = cc(i, k, 1);
  }
  for (Index j = 2; j <= t; ++j) {
    const Index jp = p + 2 - j;
    for (Index k = 0; k < l1; ++k) {
      h(0, k, j) = twice(cc(ido - 1, k, 2 * j - 2));
      h(0, k, jp) = twice(cc(0, k, 2 * j - 1));
    }
  }
  if (ido > 1) {
    for (Index j = 2; j <= t; ++j) {
      const Index jp = p + 2 - j;
      for (Index k = 0; k < l1; ++k) {
        for (Index q = 1; q <= pairs; ++q) {
          const Index i = 2 * q;
          const Index ic = ido - i;
          // Column j takes the sum of a term and its conjugated mirror, column jp their
          // difference, so the cosine sums need only the first kind and the sine sums only the
          // second.
          h(i - 1, k, j) = cc(i - 1, k, 2 * j - 1) + cc(ic - 1, k, 2 * j - 2);
          h(i - 1, k, jp) = cc(i - 1, k, 2 * j - 1) - cc(ic - 1, k, 2 * j - 2);
          h(i, k, j) = cc(i, k, 2 * j - 1) - cc(ic, k, 2 * j - 2);
          h(i, k, jp) = cc(i, k, 2 * j - 1) + cc(ic, k, 2 * j - 2);
        }
      }
    }
  }

  // Everything the pass needs from the input is in h now; c takes the cosine and sine sums.
  T ar1 = 1;
  T ai1 = 0;
  for (Index l = 2; l <= t; ++l) {
    const Index lp = p + 2 - l;
    // (ar1, ai1) advances to the cosine and sine of (l - 1) * arg. The new cosine waits in ar1h
    // because the sine update still needs the old one.
    const T ar1h = dcp * ar1 - dsp * ai1;
    ai1 = dcp * ai1 + dsp * ar1;
    ar1 = ar1h;
    for (Index r = 0; r < idl1; ++r) {
      c.column(l, r) = h.column(1, r) + ar1 * h.column(2, r);
      c.column(lp, r) = ai1 * h.column(p, r);
    }
    // (ar2, ai2) starts at the angle for j = 2 and gains (l - 1) * arg per step: for l = 3 and j =
    // 4 it stands at 6 * arg.
    T ar2 = ar1;
    T ai2 = ai1;
    for (Index j = 3; j <= t; ++j) {
      const Index jp = p + 2 - j;
      const T ar2h = ar1 * ar2 - ai1 * ai2;
      ai2 = ar1 * ai2 + ai1 * ar2;
      ar2 = ar2h;
      for (Index r = 0; r < idl1; ++r) {
        c.column(l, r) = c.column(l, r) + ar2 * h.column(j, r);
        c.column(lp, r) = c.column(lp, r) + ai2 * h.column(jp, r);
      }
    }
  }
  // This has to follow the cosine sums, which read column 1 unchanged, and precede the next loops,
  // which overwrite columns 2 .. p.
  for (Index j = 2; j <= t; ++j) {
    for (Index r = 0; r < idl1; ++r) h.column(1, r) = h.column(1, r) + h.column(j, r);
  }
  for (Index j = 2; j <= t; ++j) {
    const Index jp = p + 2 - j;
    for (Index k = 0; k < l1; ++k) {
      h(0, k, j) = c(0, k, j) - c(0, k, jp);
      h(0, k, jp) = c(0, k, j) + c(0, k, jp);
    }
  }
  if (ido > 1) {
    for (Index j = 2; j <= t; ++j) {
      const Index jp = p + 2 - j;
      for (Index k = 0; k < l1; ++k) {
        for (Index q = 1; q <= pairs; ++q) {
          const Index i = 2 * q;
          // The sine sums in column jp still lack their factor i, so the real result takes the
          // imaginary sum and the imaginary result the real one.
          h(i - 1, k, j) = c(i - 1, k, j) - c(i, k, jp);
          h(i - 1, k, jp) = c(i - 1, k, j) + c(i, k, jp);
          h(i, k, j) = c(i, k, j) + c(i - 1, k, jp);
          h(i, k, jp) = c(i, k, j) - c(i - 1, k, jp);
        }
      }
    }
  }
  if (ido == 1) return;

  for (Index r = 0; r < idl1; ++r) c.column(1, r) = h.column(1, r);
  for (Index j = 2; j <= p; ++j) {
    for (Index k = 0; k < l1; ++k) c(0, k, j) = h(0, k, j);
  }
  for (Index j = 2; j <= p; ++j) {
    // Column 1 has no twiddles, so the block of ido elements for column j starts at (j - 2) * ido.
    const T* w = wa + (j - 2) * ido;
    for (Index k = 0; k < l1; ++k) {
      for (Index q = 1; q <= pairs; ++q) {
        rotateInto(c, w, q, k, j, h(2 * q - 1, k, j), h(2 * q, k, j));
      }
    }
  }
}

}  // namespace

// Expects the number of factors in factors[1] and the factors from factors[2] on, with product n.
template <typename T>
void realBackwardMixedRadix(int n, T* data, T* workAndTwiddles, const int* factors) {
  if (n < 1) return;
  const Index nn = n;
  // Undo the packed layout: element 1 goes back to the end of the half-complex sequence.
  if (nn >= 2) {
    // For n = 6 the packed X0, X3, Re1, Im1, Re2, Im2 becomes X0, Re1, Im1, Re2, Im2, X3. The
    // shift goes to the left, which std::copy allows on overlapping ranges.
    const T v = data[1];
    std::copy(data + 2, data + nn, data + 1);
    data[nn - 1] = v;
  }
  const T* wa = workAndTwiddles + nn;
  const int nf = factors[1];
  T* current = data;
  T* other = workAndTwiddles;
  Index l1 = 1;
  Index cursor = 0;  // twiddle offset of the stage's section
  for (int s = 1; s <= nf; ++s) {
    const Index p = factors[s + 1];
    // For n = 12 with factors 4, 3, the stages have ido = 3, l1 = 1 at twiddle offset 0, then ido
    // = 1, l1 = 4 at offset 9.
    const Index ido = nn / (l1 * p);
    const T* w = wa + cursor;
    switch (p) {
      case 4:
        backwardPass4(ido, l1, current, other, w, w + ido, w + 2 * ido);
        std::swap(current, other);
        break;
      case 2:
        backwardPass2(ido, l1, current, other, w);
        std::swap(current, other);
        break;
      case 3:
        backwardPass3(ido, l1, current, other, w, w + ido);
        std::swap(current, other);
        break;
      case 5:
        backwardPass5(ido, l1, current, other, w, w + ido, w + 2 * ido, w + 3 * ido);
        std::swap(current, other);
        break;
      default:
        backwardPassGeneral(ido, p, l1, current, other, w);
        // With ido > 1 the general pass has written its result back into current, so a swap here
        // would feed scratch to the next stage.
        if (ido == 1) std::swap(current, other);
        break;
    }
    cursor += (p - 1) * ido;
    l1 *= p;
  }
  // The number of swaps decides where the result ends up; after an odd number it lies in the
  // scratch half and must be copied back.
  if (current != data) std::copy(current, current + nn, data);
  const T scale = T(1) / static_cast<T>(n);
  for (Index j = 0; j < nn; ++j) data[j] *= scale;
}

// The template bodies are visible only in this source file, so these instantiations supply the two
// types that the header declares extern.
template void realBackwardMixedRadix<float>(int, float*, float*, const int*);
template void realBackwardMixedRadix<double>(int, double*, double*, const int*);

}  // namespace libfft_implementation
