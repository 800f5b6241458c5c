// Set-up of the mixed-radix transforms for sizes that are not powers of two: the factorisation of
// the size and the twiddle tables, together with the scratch area that a transform overwrites.
//
// A set-up of size n is two arrays, both allocated with new[] and released by the owner with
// delete[]:
//   - the work array: scratch first, then the twiddle table. Real set-up: 2n elements of T, the
//     table from element n. Complex set-up: 4n elements of T, the table from element 2n. The
//     set-up never writes the scratch part and leaves it uninitialised.
//   - the factor array of kMixedRadixFactorSlots ints: slot 0 n, slot 1 the number of factors nf,
//     slots 2 .. nf+1 the factors in the order the passes apply them; later slots are unwritten.
//
// Sizes are refused (the makers return false and store null in both out-parameters) when n < 1,
// when an array's element count or byte size would not fit the address space, or when n has more
// factors than the factor array holds (no int size does with 32 slots, the check is a guard).
// A size of 1 is accepted: no factors, and the transforms leave the single value as it is.
// An allocation failure propagates as std::bad_alloc, with nothing stored and nothing leaked.
#pragma once

#include <cstddef>

namespace libfft_implementation {

// Largest number of factors a factor array holds, and the array's length in ints.
constexpr int kMixedRadixMaxFactors = 32;
constexpr int kMixedRadixFactorSlots = kMixedRadixMaxFactors + 2;

// Trial order of the factor search: real 4, 2, 3, 5; complex 3, 4, 2, 5; then 7, 9, 11, ...
enum class MixedRadixFactorOrder { kReal, kComplex };

// Factorises n into `ifac` (2 + maxFactors ints) in the given trial order: each trial divisor is
// divided out while it divides, and a factor 2 found after other factors moves to the front.
// Returns false when n < 1 or n has more than maxFactors factors; no slot past maxFactors + 1 is
// ever written. maxFactors is at most kMixedRadixMaxFactors.
bool factorizeMixedRadix(int n, MixedRadixFactorOrder order, int* ifac,
                         int maxFactors = kMixedRadixMaxFactors);

// Element count perSize * n of an array of elementSize-byte elements. Returns false when the
// count, or its size in bytes, would exceed what an array can be indexed with (PTRDIFF_MAX bytes).
bool mixedRadixArrayElements(std::size_t n, std::size_t perSize, std::size_t elementSize,
                             std::size_t* elements);

// Fills the real twiddle table `wa` (the n elements after the scratch) for the factors in `ifac`:
// for every factor but the last, blocks of ido elements holding (ido - 1) / 2 cosine/sine pairs.
// Elements no transform reads are left as they were.
template <typename T>
void rffti1(int n, T* wa, const int* ifac);

// Fills the complex twiddle table `wa` (the 2n elements after the scratch) for the factors in
// `ifac`: n cosine/sine pairs, all written when n >= 2.
template <typename T>
void cffti1(int n, T* wa, const int* ifac);

// Allocates and fills the set-up of the real transforms of size n: *workAndTwiddles gets 2n
// elements (scratch, then the real twiddle table), *factors the factor array in the real trial
// order. Returns false, with both pointers null, for a refused size (see above).
template <typename T>
bool makeRealMixedRadixSetup(int n, T** workAndTwiddles, int** factors);

// Allocates and fills the set-up of the complex transforms of size n: *wsave gets 4n elements
// (scratch, then the complex twiddle table), *ifac the factor array in the complex trial order.
// Returns false, with both pointers null, for a refused size (see above).
template <typename T>
bool cffti(int n, T** wsave, int** ifac);

extern template void rffti1<float>(int, float*, const int*);
extern template void rffti1<double>(int, double*, const int*);
extern template void cffti1<float>(int, float*, const int*);
extern template void cffti1<double>(int, double*, const int*);
extern template bool makeRealMixedRadixSetup<float>(int, float**, int**);
extern template bool makeRealMixedRadixSetup<double>(int, double**, int**);
extern template bool cffti<float>(int, float**, int**);
extern template bool cffti<double>(int, double**, int**);

}  // namespace libfft_implementation
