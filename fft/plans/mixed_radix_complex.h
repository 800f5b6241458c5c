// Complex mixed-radix transforms of any size, in place, on a set-up made by cffti<T>.
//
//   c      2n elements: n complex values, real part first; input and output.
//   wsave  the 4n-element work array of cffti<T>(n): elements 0 .. 2n-1 are scratch that every
//          call overwrites (its content on entry does not matter), 2n .. 4n-1 the twiddle table,
//          only read.
//   ifac   the factor array of cffti<T>(n); only read.
//
// cfftf1: X(k) = sum over j of x(j) * exp(-2 pi i j k / n), not scaled.
// cfftb1: x(j) = (1/n) * sum over k of X(k) * exp(+2 pi i j k / n).
// The two undo each other. A size of 1 is left as it is; a size below 1 does nothing. The
// routines allocate nothing, take no lock and keep no state: one wsave serves one call at a time.
#pragma once

namespace libfft_implementation {

template <typename T>
void cfftf1(int n, T* c, T* wsave, const int* ifac);

template <typename T>
void cfftb1(int n, T* c, T* wsave, const int* ifac);

extern template void cfftf1<float>(int, float*, float*, const int*);
extern template void cfftf1<double>(int, double*, double*, const int*);
extern template void cfftb1<float>(int, float*, float*, const int*);
extern template void cfftb1<double>(int, double*, double*, const int*);

}  // namespace libfft_implementation
