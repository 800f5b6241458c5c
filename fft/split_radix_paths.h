// Choice between the scalar split-radix kernels and their SSE2 twins. Both give bit-identical
// results (the vector code performs the same operations in the same order, lane by lane); the
// twins exist for single precision. The path is chosen once, when the library is loaded, from the
// processor's features.
#ifndef FFT_SPLIT_RADIX_PATHS_H
#define FFT_SPLIT_RADIX_PATHS_H

namespace libfft_implementation {

enum class SplitRadixPath { scalar, sse2 };

// The path the transforms use.
SplitRadixPath selectedSplitRadixPath();

// The complex transforms and the real-spectrum steps on a given path (the tests compare them).
template <class T>
void cftfsubOn(SplitRadixPath path, int n, T* a, const int* ip, int nw, const T* w);
template <class T>
void cftbsubOn(SplitRadixPath path, int n, T* a, const int* ip, int nw, const T* w);
template <class T>
void rftfsubOn(SplitRadixPath path, int n, T* a, int nc, const T* c);
template <class T>
void rftbsubOn(SplitRadixPath path, int n, T* a, int nc, const T* c);

// The stages of cftfsub and cftbsub without their final reordering (n > 32): the result is left
// in bit-reversed order, that of cftbsub conjugated.
template <class T>
void cftfsubStagesOn(SplitRadixPath path, int n, T* a, const int* ip, int nw, const T* w);
template <class T>
void cftbsubStagesOn(SplitRadixPath path, int n, T* a, const int* ip, int nw, const T* w);

// The SSE2 kernels (single precision).
void cftfsubStagesSse2(int n, float* a, const int* ip, int nw, const float* w);
void cftbsubStagesSse2(int n, float* a, const int* ip, int nw, const float* w);
void cftfsubSse2(int n, float* a, const int* ip, int nw, const float* w);
void cftbsubSse2(int n, float* a, const int* ip, int nw, const float* w);
void rftfsubSse2(int n, float* a, int nc, const float* c);
void rftbsubSse2(int n, float* a, int nc, const float* c);
bool sse2Supported();
// out[i] = in[i] with every odd element negated; out[i] = in[i] * scale (n a multiple of 4).
void conjugateCopySse2(const float* in, float* out, int n);
void scaleCopySse2(const float* in, float* out, int n, float scale);
// out[k] = work[rev[k] >> shift] for count complex values (count even), the imaginary part
// negated when kConj, both parts multiplied by scale when kScale.
void gatherSse2(const float* work, const int* rev, int shift, int count, float* out, bool conj,
                bool scaled, float scale);
// The real forward FFT's last step on the bit-reversed result of cftfsub's stages (n real
// samples): reorders, applies rftfsub and writes the conjugate, packed, into out.
void realForwardFinishSse2(const float* work, const int* rev, int n, int nc, const float* c,
                           float* out);

}  // namespace libfft_implementation

#endif  // FFT_SPLIT_RADIX_PATHS_H
