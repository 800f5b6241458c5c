// Set-ups owned by private plans: making them for a size, and freeing all of them.
#pragma once

#include <vector>

struct lf_FFTPlan;

namespace libfft_implementation {

// Makes the set-ups of size n for T in a private plan, in this order: the DCT tables, then the
// power-of-two FFT set-up (n a power of two) or the mixed-radix set-up (any other n), each a new
// entry at the front of its list with, for the FFTs, one idle work record. With reuse, a valid
// entry of size n already in a list is kept instead (and given one more idle record only when all
// of its records are busy). Size 1 and below need no set-up: nothing is made. Throws
// std::bad_alloc when an allocation fails; the entry under construction is freed first and the
// entries made before stay in the plan.
template <class T>
void makeplansetups(lf_FFTPlan* plan, int n, bool reuse);

// Frees every set-up of a private plan in one pass over its lists (fftpackinfo_d, fftpackinfo_f,
// macinfo_d, macinfo_f, ouinfo_d, ouinfo_f) and leaves the lists empty; the plan object is left
// for the caller. An entry that a transform still uses (only when a caller breaks the rule that
// a plan serves one thread at a time) is abandoned rather than freed under that transform.
void freeplansetups(lf_FFTPlan* plan) noexcept;

// The sizes a private plan made with maximum maxSize holds: 2, 4, 8, ... up to maxSize (none
// below 2). The count runs in 64 bits, so a maximum near the largest int ends the list at 2^30.
std::vector<int> privatePlanSizes(int maxSize);

extern template void makeplansetups<float>(lf_FFTPlan*, int, bool);
extern template void makeplansetups<double>(lf_FFTPlan*, int, bool);

}  // namespace libfft_implementation
