#include "fft/plans/mixed_radix_complex.h"

#include <algorithm>
#include <cstddef>

#include "fft/plans/mixed_radix_constants.h"

namespace libfft_implementation {

namespace {

using Index = std::ptrdiff_t;

// Every pass below is written once for both directions: Forward = true is the forward pass
// (passf2 .. passf5, passf), Forward = false the backward one (passb2 .. passb5, passb). The
// forward passes use the sine constants negated and turn their outputs by the conjugate twiddle.
//
// A pass reads its input as (idot, ip, l1) and writes its output as (idot, l1, ip), first index
// fastest, with idot = 2 * ido interleaved real and imaginary parts.

template <typename T>
struct InputView {
  T* a;
  Index idot, ip;
  T& operator()(Index i, Index j, Index k) const { return a[i + idot * (j + ip * k)]; }
};

template <typename T>
struct OutputView {
  T* a;
  Index idot, l1;
  T& operator()(Index i, Index k, Index j) const { return a[i + idot * (k + l1 * j)]; }
};

// Stores output column j at (i - 1, i) of group k, turned by pair (i - 1, i) of the column's
// twiddle block. The last stage (idot = 2) has every twiddle equal to 1 and stores as it is.
template <bool Forward, typename T>
inline void storeTurned(const OutputView<T>& ch, Index i, Index k, Index j, const T* w, T dr,
                        T di) {
  if (ch.idot == 2) {
    ch(i - 1, k, j) = dr;
    ch(i, k, j) = di;
    return;
  }
  const T wr = w[i - 1];
  const T wi = w[i];
  if (Forward) {
    ch(i - 1, k, j) = wr * dr + wi * di;
    ch(i, k, j) = wr * di - wi * dr;
  } else {
    ch(i - 1, k, j) = wr * dr - wi * di;
    ch(i, k, j) = wr * di + wi * dr;
  }
}

template <bool Forward, typename T>
void pass2(Index idot, Index l1, T* ccp, T* chp, const T* wa1) {
  const InputView<T> cc{ccp, idot, 2};
  const OutputView<T> ch{chp, idot, l1};
  for (Index k = 0; k < l1; ++k) {
    for (Index i = 1; i < idot; i += 2) {
      ch(i - 1, k, 0) = cc(i - 1, 0, k) + cc(i - 1, 1, k);
      const T tr2 = cc(i - 1, 0, k) - cc(i - 1, 1, k);
      ch(i, k, 0) = cc(i, 0, k) + cc(i, 1, k);
      const T ti2 = cc(i, 0, k) - cc(i, 1, k);
      storeTurned<Forward>(ch, i, k, 1, wa1, tr2, ti2);
    }
  }
}

template <bool Forward, typename T>
void pass3(Index idot, Index l1, T* ccp, T* chp, const T* wa1, const T* wa2) {
  using C = MixedRadixConstants<T>;
  const T taur = C::kMinusHalf;
  const T taui = Forward ? -C::kHalfSqrt3 : C::kHalfSqrt3;
  const InputView<T> cc{ccp, idot, 3};
  const OutputView<T> ch{chp, idot, l1};
  for (Index k = 0; k < l1; ++k) {
    for (Index i = 1; i < idot; i += 2) {
      const T tr2 = cc(i - 1, 1, k) + cc(i - 1, 2, k);
      const T cr2 = cc(i - 1, 0, k) + taur * tr2;
      ch(i - 1, k, 0) = cc(i - 1, 0, k) + tr2;
      const T ti2 = cc(i, 1, k) + cc(i, 2, k);
      const T ci2 = cc(i, 0, k) + taur * ti2;
      ch(i, k, 0) = cc(i, 0, k) + ti2;
      const T cr3 = taui * (cc(i - 1, 1, k) - cc(i - 1, 2, k));
      const T ci3 = taui * (cc(i, 1, k) - cc(i, 2, k));
      storeTurned<Forward>(ch, i, k, 1, wa1, cr2 - ci3, ci2 + cr3);
      storeTurned<Forward>(ch, i, k, 2, wa2, cr2 + ci3, ci2 - cr3);
    }
  }
}

template <bool Forward, typename T>
void pass4(Index idot, Index l1, T* ccp, T* chp, const T* wa1, const T* wa2, const T* wa3) {
  const InputView<T> cc{ccp, idot, 4};
  const OutputView<T> ch{chp, idot, l1};
  for (Index k = 0; k < l1; ++k) {
    for (Index i = 1; i < idot; i += 2) {
      const T tr1 = cc(i - 1, 0, k) - cc(i - 1, 2, k);
      const T ti1 = cc(i, 0, k) - cc(i, 2, k);
      const T tr2 = cc(i - 1, 0, k) + cc(i - 1, 2, k);
      const T ti2 = cc(i, 0, k) + cc(i, 2, k);
      const T tr3 = cc(i - 1, 1, k) + cc(i - 1, 3, k);
      const T ti3 = cc(i, 1, k) + cc(i, 3, k);
      // (tr4, ti4) is the difference of columns 1 and 3 turned by -i (forward) or +i (backward).
      const T tr4 = Forward ? cc(i, 1, k) - cc(i, 3, k) : cc(i, 3, k) - cc(i, 1, k);
      const T ti4 = Forward ? cc(i - 1, 3, k) - cc(i - 1, 1, k) : cc(i - 1, 1, k) - cc(i - 1, 3, k);
      ch(i - 1, k, 0) = tr2 + tr3;
      ch(i, k, 0) = ti2 + ti3;
      storeTurned<Forward>(ch, i, k, 1, wa1, tr1 + tr4, ti1 + ti4);
      storeTurned<Forward>(ch, i, k, 2, wa2, tr2 - tr3, ti2 - ti3);
      storeTurned<Forward>(ch, i, k, 3, wa3, tr1 - tr4, ti1 - ti4);
    }
  }
}

template <bool Forward, typename T>
void pass5(Index idot, Index l1, T* ccp, T* chp, const T* wa1, const T* wa2, const T* wa3,
           const T* wa4) {
  using C = MixedRadixConstants<T>;
  const T tr11 = C::kCos72;
  const T tr12 = C::kCos144;
  const T ti11 = Forward ? -C::kSin72 : C::kSin72;
  const T ti12 = Forward ? -C::kSin144 : C::kSin144;
  const InputView<T> cc{ccp, idot, 5};
  const OutputView<T> ch{chp, idot, l1};
  for (Index k = 0; k < l1; ++k) {
    for (Index i = 1; i < idot; i += 2) {
      const T tr2 = cc(i - 1, 1, k) + cc(i - 1, 4, k);
      const T ti2 = cc(i, 1, k) + cc(i, 4, k);
      const T tr5 = cc(i - 1, 1, k) - cc(i - 1, 4, k);
      const T ti5 = cc(i, 1, k) - cc(i, 4, k);
      const T tr3 = cc(i - 1, 2, k) + cc(i - 1, 3, k);
      const T ti3 = cc(i, 2, k) + cc(i, 3, k);
      const T tr4 = cc(i - 1, 2, k) - cc(i - 1, 3, k);
      const T ti4 = cc(i, 2, k) - cc(i, 3, k);
      ch(i - 1, k, 0) = cc(i - 1, 0, k) + tr2 + tr3;
      ch(i, k, 0) = cc(i, 0, k) + ti2 + ti3;
      const T cr2 = cc(i - 1, 0, k) + tr11 * tr2 + tr12 * tr3;
      const T ci2 = cc(i, 0, k) + tr11 * ti2 + tr12 * ti3;
      const T cr3 = cc(i - 1, 0, k) + tr12 * tr2 + tr11 * tr3;
      const T ci3 = cc(i, 0, k) + tr12 * ti2 + tr11 * ti3;
      const T cr5 = ti11 * tr5 + ti12 * tr4;
      const T ci5 = ti11 * ti5 + ti12 * ti4;
      const T cr4 = ti12 * tr5 - ti11 * tr4;
      const T ci4 = ti12 * ti5 - ti11 * ti4;
      storeTurned<Forward>(ch, i, k, 1, wa1, cr2 - ci5, ci2 + cr5);
      storeTurned<Forward>(ch, i, k, 2, wa2, cr3 - ci4, ci3 + cr4);
      storeTurned<Forward>(ch, i, k, 3, wa3, cr3 + ci4, ci3 - cr4);
      storeTurned<Forward>(ch, i, k, 4, wa4, cr2 + ci5, ci2 - cr5);
    }
  }
}

// One stage of an odd prime factor ip. The ip-point transform is built from the sums a_j and
// differences b_j of the symmetric input columns j and ip - j: output l is the cosine sum of the
// a_j plus i times the sine sum of the b_j (the sine negated forward), and output ip - l the
// same with minus. Its coefficients cos and sin of 2 pi b / ip are the first pairs of the
// stage's twiddle blocks b = l * j mod ip. The result is in ch when idot = 2 (nac = 1);
// otherwise the twiddled result is written back over cc in the output shape (nac = 0).
template <bool Forward, typename T>
void passGeneral(int& nac, Index idot, Index ip, Index l1, Index idl1, T* cc, T* ch, const T* wa) {
  const Index ipph = (ip + 1) / 2;
  const T sineSign = Forward ? T(-1) : T(1);
  const InputView<T> in{cc, idot, ip};
  const OutputView<T> out{ch, idot, l1};
  const OutputView<T> c1{cc, idot, l1};
  auto c2 = [cc, idl1](Index ik, Index j) -> T& { return cc[ik + idl1 * j]; };
  auto ch2 = [ch, idl1](Index ik, Index j) -> T& { return ch[ik + idl1 * j]; };

  for (Index j = 1; j < ipph; ++j) {
    const Index jc = ip - j;
    for (Index k = 0; k < l1; ++k) {
      for (Index i = 0; i < idot; ++i) {
        out(i, k, j) = in(i, j, k) + in(i, jc, k);
        out(i, k, jc) = in(i, j, k) - in(i, jc, k);
      }
    }
  }
  for (Index k = 0; k < l1; ++k) {
    for (Index i = 0; i < idot; ++i) out(i, k, 0) = in(i, 0, k);
  }

  for (Index l = 1; l < ipph; ++l) {
    const Index lc = ip - l;
    T war = wa[(l - 1) * idot];
    T wai = sineSign * wa[(l - 1) * idot + 1];
    for (Index ik = 0; ik < idl1; ++ik) {
      c2(ik, l) = ch2(ik, 0) + war * ch2(ik, 1);
      c2(ik, lc) = wai * ch2(ik, ip - 1);
    }
    Index b = l;
    for (Index j = 2; j < ipph; ++j) {
      const Index jc = ip - j;
      b += l;
      if (b >= ip) b -= ip;
      war = wa[(b - 1) * idot];
      wai = sineSign * wa[(b - 1) * idot + 1];
      for (Index ik = 0; ik < idl1; ++ik) {
        c2(ik, l) = c2(ik, l) + war * ch2(ik, j);
        c2(ik, lc) = c2(ik, lc) + wai * ch2(ik, jc);
      }
    }
  }
  for (Index j = 1; j < ipph; ++j) {
    for (Index ik = 0; ik < idl1; ++ik) ch2(ik, 0) = ch2(ik, 0) + ch2(ik, j);
  }
  for (Index j = 1; j < ipph; ++j) {
    const Index jc = ip - j;
    for (Index ik = 0; ik < idl1; ik += 2) {
      ch2(ik, j) = c2(ik, j) - c2(ik + 1, jc);
      ch2(ik, jc) = c2(ik, j) + c2(ik + 1, jc);
      ch2(ik + 1, j) = c2(ik + 1, j) + c2(ik, jc);
      ch2(ik + 1, jc) = c2(ik + 1, j) - c2(ik, jc);
    }
  }
  if (idot == 2) {
    nac = 1;
    return;
  }
  nac = 0;
  for (Index ik = 0; ik < idl1; ++ik) c2(ik, 0) = ch2(ik, 0);
  for (Index j = 1; j < ip; ++j) {
    const T* w = wa + (j - 1) * idot;
    for (Index k = 0; k < l1; ++k) {
      c1(0, k, j) = out(0, k, j);
      c1(1, k, j) = out(1, k, j);
      for (Index i = 2; i < idot; i += 2) {
        const T wr = w[i];
        const T wi = w[i + 1];
        const T dr = out(i, k, j);
        const T di = out(i + 1, k, j);
        if (Forward) {
          c1(i, k, j) = wr * dr + wi * di;
          c1(i + 1, k, j) = wr * di - wi * dr;
        } else {
          c1(i, k, j) = wr * dr - wi * di;
          c1(i + 1, k, j) = wr * di + wi * dr;
        }
      }
    }
  }
}

// Runs the stages in factor order, alternating between c and the scratch ch, and brings the
// result back into c. The backward direction then scales by 1/n.
template <bool Forward, typename T>
void cfft1(int n, T* c, T* wsave, const int* ifac) {
  if (n < 1) return;
  const Index nn = n;
  T* ch = wsave;
  const T* wa = wsave + 2 * nn;
  const int nf = ifac[1];
  bool na = false;  // true while the current values lie in ch
  Index l1 = 1;
  Index iw = 0;
  for (int k1 = 1; k1 <= nf; ++k1) {
    const Index ip = ifac[k1 + 1];
    const Index l2 = ip * l1;
    const Index ido = nn / l2;
    const Index idot = 2 * ido;
    const Index idl1 = idot * l1;
    T* from = na ? ch : c;
    T* to = na ? c : ch;
    switch (ip) {
      case 4:
        pass4<Forward>(idot, l1, from, to, wa + iw, wa + iw + idot, wa + iw + 2 * idot);
        na = !na;
        break;
      case 2:
        pass2<Forward>(idot, l1, from, to, wa + iw);
        na = !na;
        break;
      case 3:
        pass3<Forward>(idot, l1, from, to, wa + iw, wa + iw + idot);
        na = !na;
        break;
      case 5:
        pass5<Forward>(idot, l1, from, to, wa + iw, wa + iw + idot, wa + iw + 2 * idot,
                       wa + iw + 3 * idot);
        na = !na;
        break;
      default: {
        int nac = 0;
        passGeneral<Forward>(nac, idot, ip, l1, idl1, from, to, wa + iw);
        if (nac != 0) na = !na;
        break;
      }
    }
    l1 = l2;
    iw += (ip - 1) * idot;
  }
  if (na) std::copy(ch, ch + 2 * nn, c);
  if (!Forward) {
    const T s = T(1) / static_cast<T>(n);
    for (Index i = 0; i < 2 * nn; ++i) c[i] *= s;
  }
}

}  // namespace

template <typename T>
void cfftf1(int n, T* c, T* wsave, const int* ifac) {
  cfft1<true>(n, c, wsave, ifac);
}

template <typename T>
void cfftb1(int n, T* c, T* wsave, const int* ifac) {
  cfft1<false>(n, c, wsave, ifac);
}

template void cfftf1<float>(int, float*, float*, const int*);
template void cfftf1<double>(int, double*, double*, const int*);
template void cfftb1<float>(int, float*, float*, const int*);
template void cfftb1<double>(int, double*, double*, const int*);

}  // namespace libfft_implementation
