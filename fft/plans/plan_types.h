// The two forms of lf_FFTPlan (internal; the tests inspect them). A plan begins with ownsSetups,
// which tells its form:
//   - shared-cache plan (ownsSetups false): holds at most one work record of the shared caches,
//     its binding, given by kind, size and entry;
//   - private plan (ownsSetups true): six lists of set-ups of its own, used without any lock.
#pragma once

#include <list>

#include "fft/plans/fftpack_entries.h"
#include "fft/setup_entries.h"

struct lf_FFTPlan {
  bool ownsSetups = false;
};

namespace libfft_implementation {

// Which cache (or private list) a call needs. The real and the complex FFT of one precision share
// a kind: one entry and one work record of size n serve both.
enum PlanKind : int {
  kPow2Float = 0,    // power-of-two FFTs, float: MacInfo
  kPow2Double = 1,   // power-of-two FFTs, double: MacInfo
  kMixedFloat = 2,   // FFTs of every other size, float: FftpackInfo
  kMixedDouble = 3,  // FFTs of every other size, double: FftpackInfo
  kDctFloat = 4,     // DCT, float: OuInfo
  kDctDouble = 5,    // DCT, double: OuInfo
};

struct SharedCachePlan : lf_FFTPlan {
  SharedCachePlan() { ownsSetups = false; }
  int kind = kDctFloat;  // the kind of the binding (the last one once released)
  int size = 0;          // the size of the binding; 0 when the plan holds nothing
  // Null when the plan holds nothing. Kinds 0 to 3: the reserved work record (FftWorkBuffer or
  // FftpackWork), whose first field is its entry. Kinds 4 and 5: the `self` field of the OuInfo.
  void* entry = nullptr;
};

// A private plan's entries are the shared caches' entry types; their mutexes are never used, since
// a private plan is used by one thread at a time and takes no lock.
template <class T>
using PlanOuInfo = OuInfo<T>;
template <class T>
using PlanMacInfo = MacInfo<T>;
template <class T>
using PlanFftpackInfo = FftpackInfo<T>;

struct PrivatePlan : lf_FFTPlan {
  PrivatePlan() { ownsSetups = true; }
  // Newest first.
  std::list<PlanOuInfo<float>*> ouinfo_f;
  std::list<PlanOuInfo<double>*> ouinfo_d;
  std::list<PlanMacInfo<float>*> macinfo_f;
  std::list<PlanMacInfo<double>*> macinfo_d;
  std::list<PlanFftpackInfo<float>*> fftpackinfo_f;
  std::list<PlanFftpackInfo<double>*> fftpackinfo_d;
};

// The private lists of each path by element type.
inline std::list<PlanOuInfo<float>*>& ouinfoList(PrivatePlan& plan, float*) {
  return plan.ouinfo_f;
}
inline std::list<PlanOuInfo<double>*>& ouinfoList(PrivatePlan& plan, double*) {
  return plan.ouinfo_d;
}
inline std::list<PlanMacInfo<float>*>& macinfoList(PrivatePlan& plan, float*) {
  return plan.macinfo_f;
}
inline std::list<PlanMacInfo<double>*>& macinfoList(PrivatePlan& plan, double*) {
  return plan.macinfo_d;
}
inline std::list<PlanFftpackInfo<float>*>& fftpackinfoList(PrivatePlan& plan, float*) {
  return plan.fftpackinfo_f;
}
inline std::list<PlanFftpackInfo<double>*>& fftpackinfoList(PrivatePlan& plan, double*) {
  return plan.fftpackinfo_d;
}

// n = 2^k for some k >= 0 (1 counts); the test the entry points choose their path by.
inline bool isPowerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

}  // namespace libfft_implementation
