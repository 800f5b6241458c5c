// The engines' FFT build: the complex and real FFTs of every size and the real DCT, each also
// with an optional plan, and the plan functions. Compiled into the engines (static library
// fft_plans) and never exported: every function here has hidden visibility, so two libraries
// loaded in one host never mix their FFT builds.
//
// Transform contract (the library's, for every accepted size): the first array holds the
// time-domain side, the second the transform side. Direction 1 reads the first array and writes
// the second, X[k] = sum over j of x[j] exp(-2 pi i jk/n), unscaled; direction -1 reads the
// second and writes the first, scaled by 1/n (the DCT inverse by 2/n). The same array may be
// passed twice (in place); otherwise the arrays must not overlap and the one read is left as it
// was. Result: true when the transform ran; false, with nothing written, for another direction, a
// size outside the accepted range, a size that a private plan does not hold, or a failed
// allocation. No function of this header prints anything or lets an exception out, except that
// newplan, newprivateplan and addplansize let std::bad_alloc through.
//
// Sizes: the FFTs accept every n >= 1 (powers of two up to 2^29 complex points or 2^30 real
// samples on the split-radix kernels, every other size on the mixed-radix kernels). Size 1 is the
// identity (the real forward stores X[0] = x[0]) and needs no set-up. The real spectrum is packed
// in n numbers: slot 0 X[0]; for even n slot 1 X[n/2] and slots 2k, 2k+1 Re and Im X[k]; for odd
// n slot 1 Im X[(n-1)/2], slots 2k, 2k+1 Re and Im X[k] for k < (n-1)/2, slot n-1 Re X[(n-1)/2].
// The DCT accepts powers of two from 2 to 2^30, and 1 (the identity).
//
// Plans: null runs the call on the shared caches. A plan from newplan (shared-cache plan) keeps
// the set-up and work record of its last call bound between calls, so that repeated calls of one
// kind and size take no lock; one plan serves one thread at a time. A plan from newprivateplan
// owns set-ups of its own for the sizes it was made with or given by addplansize; a call of a
// size it does not hold fails. The four-argument forms (declared in fft/libfft.h) are the plan
// forms with a null plan.
#pragma once

#include <complex>

#include "fft/libfft.h"

#define LIBFFT_PLANS_API __attribute__((visibility("hidden")))

struct lf_FFTPlan;

namespace libfft {

LIBFFT_PLANS_API bool complexfft(std::complex<double>* first, std::complex<double>* second, int n,
                                 int direction, lf_FFTPlan* plan);
LIBFFT_PLANS_API bool complexfft(double* first, double* second, int n, int direction,
                                 lf_FFTPlan* plan);
LIBFFT_PLANS_API bool complexfft(std::complex<float>* first, std::complex<float>* second, int n,
                                 int direction, lf_FFTPlan* plan);
LIBFFT_PLANS_API bool complexfft(float* first, float* second, int n, int direction,
                                 lf_FFTPlan* plan);
LIBFFT_PLANS_API bool realfft(double* signal, double* spectrum, int n, int direction,
                              lf_FFTPlan* plan);
LIBFFT_PLANS_API bool realfft(float* signal, float* spectrum, int n, int direction,
                              lf_FFTPlan* plan);
LIBFFT_PLANS_API bool realdct(double* signal, double* coefficients, int n, int direction,
                              lf_FFTPlan* plan);
LIBFFT_PLANS_API bool realdct(float* signal, float* coefficients, int n, int direction,
                              lf_FFTPlan* plan);

// A new shared-cache plan that holds nothing yet.
LIBFFT_PLANS_API lf_FFTPlan* newplan();
// A new private plan with the DCT tables and FFT set-ups of every power of two q, 2 <= q <=
// maxFloatSize, for float and of every power of two q, 2 <= q <= maxDoubleSize, for double.
LIBFFT_PLANS_API lf_FFTPlan* newprivateplan(int maxFloatSize, int maxDoubleSize);
// Adds the set-ups of size n for T (float or double) to a private plan; what the plan holds for
// n already is not made twice. Nothing happens for a null or shared-cache plan or n < 2 (size 1
// needs no set-up).
template <class T>
LIBFFT_PLANS_API void addplansize(lf_FFTPlan* plan, int n);
// A shared-cache plan gives back what it holds; nothing happens for a null or private plan.
LIBFFT_PLANS_API void resetplan(lf_FFTPlan* plan);
// Gives back or frees what the plan holds, then frees the plan; nothing happens for null.
LIBFFT_PLANS_API void deleteplan(lf_FFTPlan* plan);

extern template void addplansize<float>(lf_FFTPlan* plan, int n);
extern template void addplansize<double>(lf_FFTPlan* plan, int n);

}  // namespace libfft
