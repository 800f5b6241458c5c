// The split-radix routines (table makers, complex transforms, DCT driver), generic over the element
// type (double and float). The complex transforms work in place on n elements (n/2 interleaved
// complex values) and read the index table ip and the twiddle table w built by makewt and makect;
// they never build or check tables themselves. cftfsub computes sum z[j] exp(+2 pi i jk/N), cftbsub
// the same with exp(-2 pi i jk/N); both unscaled and in natural order.
#ifndef FFT_SPLIT_RADIX_H
#define FFT_SPLIT_RADIX_H

namespace libfft_implementation {

// Table makers. makeipt writes the bit-reversal base offsets ip[2 ...] for nw. makewt writes
// ip[0] = nw, ip[1] = 1, the twiddle part w[0 .. nw-1] and ip[2 ...]. makect writes ip[1] = nc and
// the cosine table c[0 .. nc-1] (callers pass c = w + nw).
void makeipt(int nw, int* ip);
template <class T>
void makewt(int nw, int* ip, T* w);
template <class T>
void makect(int nc, int* ip, T* c);

// Complex transforms of n elements (2 <= n <= 4 * nw, a power of two).
template <class T>
void cftfsub(int n, T* a, const int* ip, int nw, const T* w);
template <class T>
void cftbsub(int n, T* a, const int* ip, int nw, const T* w);

// Stages and blocks of the complex transforms (exposed for the tests of the kernels).
template <class T>
void cftleaf(int n, int isplt, T* a, int nw, const T* w);
template <class T>
void cftmdl1(int n, T* a, const T* w);
template <class T>
void cftmdl2(int n, T* a, const T* w);
template <class T>
void cftf161(T* a, const T* w);
template <class T>
void cftf162(T* a, const T* w);
template <class T>
void cftf081(T* a, const T* w);
template <class T>
void cftf082(T* a, const T* w);

// Real-spectrum post- and pre-processing of the real FFT built on the complex transforms, with
// the cosine table c of nc elements.
template <class T>
void rftfsub(int n, T* a, int nc, const T* c);
template <class T>
void rftbsub(int n, T* a, int nc, const T* c);

// DCT driver: DCT-II for isgn >= 0, unscaled DCT-III for isgn < 0, in place. nw and nc are read
// from ip[0] and ip[1]; the cosine table sits at w + ip[0].
template <class T>
void ddct(int n, int isgn, T* a, const int* ip, const T* w);

}  // namespace libfft_implementation

#endif  // FFT_SPLIT_RADIX_H
