// Rows of the refusal table: libfft's transforms, allocations, conversions, phase detrending and
// windows with null arrays, sizes that are no power of two, directions that are neither 1 nor -1,
// empty and reversed ranges: a false result (0) where the header names one, and every array
// left exactly as it was.
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "fft/libfft.h"
#include "tests/api_refusal_table.h"

namespace refusal_table {

namespace {

// 7.25 is exact in binary, so float and double hold the same value and the plain != in untouched()
// needs no tolerance.
constexpr double kSentinel = 7.25;

// Arrays of 64 sentinels each, compared after a call that must write nothing.
template <class T>
struct Arrays {
  // 128 scalars make room for 64 complex values, the largest valid size in the transform table,
  // because the complex overloads view this same storage as pairs.
  std::vector<T> a = std::vector<T>(128, static_cast<T>(kSentinel));
  std::vector<T> b = std::vector<T>(128, static_cast<T>(kSentinel));
  // A NaN written by a call is caught too, since NaN differs from the sentinel. Only a write of
  // 7.25 itself would pass unseen.
  bool untouched() const {
    for (const T v : a)
      if (v != static_cast<T>(kSentinel)) return false;
    for (const T v : b)
      if (v != static_cast<T>(kSentinel)) return false;
    return true;
  }
};

// A transform (first, second, n, direction) refuses every hostile call with false, writing
// nothing.
template <class T, class Call>
void refusesHostileTransforms(Verdict& v, const std::string& name, Call call) {
  // One hostile call: which arrays are replaced by null, and the size and direction handed on
  // unchanged.
  struct Case {
    bool nullFirst, nullSecond;
    int n, direction;
  };
  // Each row has one fault, so a refusal can be traced to it: null rows use the valid size 64 with
  // direction 1 or -1, size rows keep a valid direction, direction rows keep 64. Size 1 is a power
  // of two but below 2. -8 and INT_MIN catch tests that look at the bits without the sign: INT_MIN
  // has a single bit set, as a power of two has.
  const Case cases[] = {{true, false, 64, 1},  {false, true, 64, -1},      {false, false, 0, 1},
                        {false, false, 1, 1},  {false, false, 3, 1},       {false, false, 6, -1},
                        {false, false, -8, 1}, {false, false, INT_MIN, 1}, {false, false, 64, 0},
                        {false, false, 64, 2}, {false, false, 64, -2}};
  for (const Case& c : cases) {
    // New arrays for each case, so a write is blamed on the call that made it and does not spoil
    // the cases after it.
    Arrays<T> x;
    // When one pointer is null the other is still real, so a transform that starts before it has
    // checked both arrays leaves a trace in the other.
    const bool ran = call(c.nullFirst ? nullptr : x.a.data(), c.nullSecond ? nullptr : x.b.data(),
                          c.n, c.direction);
    // The label rebuilds the call, for instance "lf_realfft_d(n 64, direction 1, null first)", so
    // a failure names the row of the table without a debugger.
    const std::string what = name + "(n " + std::to_string(c.n) + ", direction " +
                             std::to_string(c.direction) + (c.nullFirst ? ", null first" : "") +
                             (c.nullSecond ? ", null second" : "") + ")";
    // The result and the arrays are judged separately: a call may return false and still have
    // written something first.
    v.expect(!ran, what + " reported a transform");
    v.expect(x.untouched(), what + " wrote into an array");
  }
}

// A conversion (first, end, out) with a null array or an empty or reversed range writes
// nothing.
template <class T, class Call>
void convertsNothingWithoutRange(Verdict& v, const std::string& name, Call call) {
  // The same arrays serve the five calls below, and the check comes once at the end. A failure
  // therefore names the conversion but not which of the five ranges caused it.
  Arrays<T> x;
  // A null start with a real end: a loop that compares only the two pointers would take this for a
  // long range and read from address zero.
  call(nullptr, x.a.data() + 8, x.b.data());
  call(x.a.data(), nullptr, x.b.data());
  call(x.a.data(), x.a.data() + 8, nullptr);
  // The range runs backwards by 8 elements. A loop that stops on equality alone would never meet
  // its end, so the order of the pointers has to be tested.
  call(x.a.data() + 8, x.a.data(), x.b.data());
  // Start and end are equal and the three pointers are valid: nothing is wrong here, but there is
  // nothing to convert either.
  call(x.a.data(), x.a.data(), x.b.data());
  v.expect(x.untouched(), name + " wrote with a null array or an empty or reversed range");
}

// Calls a window function with a table of kinds, sizes and parameters and compares the returned
// int with the one in the table. Unlike the transform rows, some rows here expect 1; what they
// share is that no array may change. T is named by the caller, while the type of the callable is
// deduced.
template <class T, class Call>
void windowRefusals(Verdict& v, const std::string& name, Call call) {
  const T nan = std::numeric_limits<T>::quiet_NaN();
  struct Case {
    // The kind is a plain int so that the table can hold values outside the enumeration; it is
    // cast at the call.
    int kind, n;
    T parameter;
    bool nullValues;
    // The exact value the call must return: 0 for a refusal, 1 for a call that is accepted
    // although it writes nothing.
    int result;
  };
  // Kinds 18, -1 and INT_MAX lie outside 0 to 17. Kind 2 with a null values array gives 0, yet
  // with n of -3 or 0 it gives 1: an empty window counts as success. Kinds 4 and 5 depend on the
  // parameter: 0 and NaN are refused for kind 4, NaN and 1e6 for kind 5.
  const Case cases[] = {{18, 8, 0, false, 0},     {-1, 8, 0, false, 0},  {2, 8, 0, true, 0},
                        {2, -3, 0, false, 1},     {2, 0, 0, false, 1},   {4, 8, 0, false, 0},
                        {4, 8, nan, false, 0},    {5, 8, nan, false, 0}, {5, 8, 1e6, false, 0},
                        {INT_MAX, 8, 0, false, 0}};
  for (const Case& c : cases) {
    Arrays<T> x;
    T* values = c.nullValues ? nullptr : x.a.data();
    // The four further outputs are slices of x.b at 0, 16, 32 and 48. With n of at most 8 they do
    // not overlap, and a write into any of them shows in the single untouched() check.
    const int r = call(static_cast<lf_WindowType>(c.kind), c.n, values, c.parameter, x.b.data(),
                       x.b.data() + 16, x.b.data() + 32, x.b.data() + 48);
    const std::string what = name + "(kind " + std::to_string(c.kind) + ", n " +
                             std::to_string(c.n) + (c.nullValues ? ", null values" : "") + ")";
    v.equal(r, c.result, what);
    v.expect(x.untouched(), what + " wrote into an array");
  }
}

}  // namespace

// Adds the libfft rows to the table. A row consists of the group name, the signatures it covers, a
// sentence on what is refused, and a lambda that runs the calls and returns the outcome gathered
// by its own Verdict. When an overload or a C entry point is added, its signature and its call
// belong in the same row.
void addFftRows(Table& t) {
  t.add(
      "libfft",
      {"libfft::complexfft(double*, double*, int, int)",
       "libfft::complexfft(float*, float*, int, int)",
       "libfft::complexfft(std::complex<double>*, std::complex<double>*, int, int)",
       "libfft::complexfft(std::complex<float>*, std::complex<float>*, int, int)",
       "libfft::realfft(double*, double*, int, int)", "libfft::realfft(float*, float*, int, int)",
       "libfft::realdct(double*, double*, int, int)", "libfft::realdct(float*, float*, int, int)",
       "lf_complexfft_d", "lf_complexfft_f", "lf_realfft_d", "lf_realfft_f", "lf_realdct_d",
       "lf_realdct_f"},
      "transforms: null arrays, sizes that are no power of two of at least 2, bad directions", [] {
        // One Verdict gathers the outcome of the C++ overloads and the C functions, so a label has
        // to carry the name of the function as well as the case.
        Verdict v;
        using D = double;
        using F = float;
        using CD = std::complex<double>;
        using CF = std::complex<float>;
        refusesHostileTransforms<D>(v, "complexfft(double*)", [](D* a, D* b, int n, int d) {
          return libfft::complexfft(a, b, n, d);
        });
        refusesHostileTransforms<F>(v, "complexfft(float*)", [](F* a, F* b, int n, int d) {
          return libfft::complexfft(a, b, n, d);
        });
        refusesHostileTransforms<D>(
            v, "complexfft(complex<double>*)", [](D* a, D* b, int n, int d) {
              // std::complex<double> is laid out as two doubles, so the 128 scalars can be passed
              // as 64 complex values. The cast keeps a null pointer null, which the null rows
              // depend on.
              return libfft::complexfft(reinterpret_cast<CD*>(a), reinterpret_cast<CD*>(b), n, d);
            });
        refusesHostileTransforms<F>(v, "complexfft(complex<float>*)", [](F* a, F* b, int n, int d) {
          return libfft::complexfft(reinterpret_cast<CF*>(a), reinterpret_cast<CF*>(b), n, d);
        });
        refusesHostileTransforms<D>(v, "realfft(double*)", [](D* a, D* b, int n, int d) {
          return libfft::realfft(a, b, n, d);
        });
        refusesHostileTransforms<F>(v, "realfft(float*)", [](F* a, F* b, int n, int d) {
          return libfft::realfft(a, b, n, d);
        });
        refusesHostileTransforms<D>(v, "realdct(double*)", [](D* a, D* b, int n, int d) {
          return libfft::realdct(a, b, n, d);
        });
        refusesHostileTransforms<F>(v, "realdct(float*)", [](F* a, F* b, int n, int d) {
          return libfft::realdct(a, b, n, d);
        });
        refusesHostileTransforms<D>(v, "lf_complexfft_d", [](D* a, D* b, int n, int d) {
          // The C functions return an int, so the comparison with 0 turns it into the bool the
          // helper expects.
          return lf_complexfft_d(a, b, n, d) != 0;
        });
        refusesHostileTransforms<F>(v, "lf_complexfft_f", [](F* a, F* b, int n, int d) {
          return lf_complexfft_f(a, b, n, d) != 0;
        });
        refusesHostileTransforms<D>(v, "lf_realfft_d", [](D* a, D* b, int n, int d) {
          return lf_realfft_d(a, b, n, d) != 0;
        });
        refusesHostileTransforms<F>(v, "lf_realfft_f", [](F* a, F* b, int n, int d) {
          return lf_realfft_f(a, b, n, d) != 0;
        });
        refusesHostileTransforms<D>(v, "lf_realdct_d", [](D* a, D* b, int n, int d) {
          return lf_realdct_d(a, b, n, d) != 0;
        });
        refusesHostileTransforms<F>(v, "lf_realdct_f", [](F* a, F* b, int n, int d) {
          return lf_realdct_f(a, b, n, d) != 0;
        });
        return v.result();
      });

  t.add("libfft",
        {"libfft::malloc_aligned(int)", "libfft::free_aligned(void*)", "libfft::freemem()",
         "lf_malloc_aligned", "lf_free_aligned", "lf_freemem"},
        "allocations: a negative size gives null, null is freed as nothing, freemem twice", [] {
          Verdict v;
          // A negative int turned into an unsigned size would ask for an enormous block, so the
          // sign has to be tested before any conversion.
          v.expect(libfft::malloc_aligned(-1) == nullptr, "malloc_aligned(-1) gave a block");
          v.expect(lf_malloc_aligned(INT_MIN) == nullptr,
                   "lf_malloc_aligned(INT_MIN) gave a block");
          libfft::free_aligned(nullptr);
          lf_free_aligned(nullptr);
          // 100 is no multiple of 16, so the alignment has to come from the allocator and cannot
          // follow from the size.
          void* block = lf_malloc_aligned(100);
          v.expect(block != nullptr && reinterpret_cast<std::uintptr_t>(block) % 16 == 0,
                   "lf_malloc_aligned(100) gave no block aligned to 16 bytes");
          // The block comes from the C function and is freed by the C++ one: the two interfaces
          // must share one allocator.
          libfft::free_aligned(block);
          // Three releases in a row, the last through the C interface: the second and third find
          // nothing left to free and must still return normally.
          libfft::freemem();
          libfft::freemem();
          lf_freemem();
          // The caches are made anew after a release.
          std::vector<double> x(16, 1.0), y(16);
          // Sixteen ones add up to 16, and direction 1 does not scale, so the first output is
          // exactly 16.0. That shows the transform computing again after the release, not merely
          // returning 1.
          v.expect(lf_realfft_d(x.data(), y.data(), 16, 1) == 1 && y[0] == 16.0,
                   "a transform after freemem did not run");
          return v.result();
        });

  t.add(
      "libfft",
      {"libfft::cartopol(double const*, double const*, double*)",
       "libfft::cartopol(float const*, float const*, float*)",
       "libfft::poltocar(double const*, double const*, double*)",
       "libfft::poltocar(float const*, float const*, float*)",
       "libfft::carpactopol(double const*, double const*, double*)",
       "libfft::carpactopol(float const*, float const*, float*)",
       "libfft::poltocarpac(double const*, double const*, double*)",
       "libfft::poltocarpac(float const*, float const*, float*)", "lf_cartopol_d", "lf_cartopol_f",
       "lf_poltocar_d", "lf_poltocar_f", "lf_carpactopol_d", "lf_carpactopol_f", "lf_poltocarpac_d",
       "lf_poltocarpac_f"},
      "conversions: null arrays, empty and reversed ranges", [] {
        Verdict v;
        using D = double;
        using F = float;
        // The lambda picks the overload by its pointer types; the name of an overloaded function
        // could not be passed alone. The C functions further down have one signature each and are
        // passed directly.
        convertsNothingWithoutRange<D>(
            v, "cartopol(double)", [](const D* a, const D* e, D* o) { libfft::cartopol(a, e, o); });
        convertsNothingWithoutRange<F>(
            v, "cartopol(float)", [](const F* a, const F* e, F* o) { libfft::cartopol(a, e, o); });
        convertsNothingWithoutRange<D>(
            v, "poltocar(double)", [](const D* a, const D* e, D* o) { libfft::poltocar(a, e, o); });
        convertsNothingWithoutRange<F>(
            v, "poltocar(float)", [](const F* a, const F* e, F* o) { libfft::poltocar(a, e, o); });
        convertsNothingWithoutRange<D>(v, "carpactopol(double)", [](const D* a, const D* e, D* o) {
          libfft::carpactopol(a, e, o);
        });
        convertsNothingWithoutRange<F>(v, "carpactopol(float)", [](const F* a, const F* e, F* o) {
          libfft::carpactopol(a, e, o);
        });
        convertsNothingWithoutRange<D>(v, "poltocarpac(double)", [](const D* a, const D* e, D* o) {
          libfft::poltocarpac(a, e, o);
        });
        convertsNothingWithoutRange<F>(v, "poltocarpac(float)", [](const F* a, const F* e, F* o) {
          libfft::poltocarpac(a, e, o);
        });
        convertsNothingWithoutRange<D>(v, "lf_cartopol_d", lf_cartopol_d);
        convertsNothingWithoutRange<F>(v, "lf_cartopol_f", lf_cartopol_f);
        convertsNothingWithoutRange<D>(v, "lf_poltocar_d", lf_poltocar_d);
        convertsNothingWithoutRange<F>(v, "lf_poltocar_f", lf_poltocar_f);
        convertsNothingWithoutRange<D>(v, "lf_carpactopol_d", lf_carpactopol_d);
        convertsNothingWithoutRange<F>(v, "lf_carpactopol_f", lf_carpactopol_f);
        convertsNothingWithoutRange<D>(v, "lf_poltocarpac_d", lf_poltocarpac_d);
        convertsNothingWithoutRange<F>(v, "lf_poltocarpac_f", lf_poltocarpac_f);
        return v.result();
      });

  t.add("libfft",
        {"lf_unpackrealfft_d", "lf_unpackrealfft_f", "lf_packrealfft_d", "lf_packrealfft_f",
         "lf_applyWindow_d", "lf_applyWindow_f"},
        "packing and the window multiply: null arrays and sizes below 2 (or 1) leave everything",
        [] {
          Verdict v;
          // The sizes 64 and 5 are valid here, so the null pointer is the only reason to do
          // nothing.
          lf_unpackrealfft_d(nullptr, 64);
          lf_unpackrealfft_f(nullptr, 64);
          lf_packrealfft_d(nullptr, 64);
          lf_packrealfft_f(nullptr, 64);
          lf_applyWindow_d(nullptr, nullptr, 5);
          lf_applyWindow_f(nullptr, nullptr, 5);
          Arrays<double> d;
          Arrays<float> f;
          // Packing needs n of at least 2, so 1 is refused here. The window multiply accepts 1,
          // which is why its own list below starts at 0.
          for (const int n : {1, 0, -5, INT_MIN}) {
            lf_unpackrealfft_d(d.a.data(), n);
            lf_unpackrealfft_f(f.a.data(), n);
            lf_packrealfft_d(d.a.data(), n);
            lf_packrealfft_f(f.a.data(), n);
          }
          for (const int n : {0, -1, INT_MIN}) {
            lf_applyWindow_d(d.a.data(), d.b.data(), n);
            lf_applyWindow_f(f.a.data(), f.b.data(), n);
          }
          // One of the two arrays is null and the other is real, so a write into the real one
          // would be seen by the check that follows.
          lf_applyWindow_d(d.a.data(), nullptr, 5);
          lf_applyWindow_d(nullptr, d.b.data(), 5);
          lf_applyWindow_f(f.a.data(), nullptr, 5);
          lf_applyWindow_f(nullptr, f.b.data(), 5);
          v.expect(d.untouched() && f.untouched(), "a refused call wrote into an array");
          // The sizes that are taken still work: [DC, Nyquist] of n = 2 unpacked and packed back.
          double s[4] = {3.0, -1.0, kSentinel, kSentinel};
          // Unpacking works in place and needs n + 2 values: for n = 2 the pair [3, -1] becomes
          // the complex bins (3, 0) and (-1, 0). The old -1 must move to s[2] before s[1] is
          // cleared.
          lf_unpackrealfft_d(s, 2);
          v.expect(s[0] == 3.0 && s[1] == 0.0 && s[2] == -1.0 && s[3] == 0.0,
                   "lf_unpackrealfft_d(n 2) did not unpack");
          // Packing reverses this: the real part of the last bin returns to s[1]. What remains in
          // s[2] and s[3] is not checked.
          lf_packrealfft_d(s, 2);
          v.expect(s[0] == 3.0 && s[1] == -1.0, "lf_packrealfft_d(n 2) did not pack");
          return v.result();
        });

  t.add("libfft",
        {"libfft::phdetrendc<double>(double const*, double const*, double*, int, int, int)",
         "libfft::phdetrendc<float>(float const*, float const*, float*, int, int, int)",
         "libfft::phdetrendph<double>(double const*, double const*, int, double*, int, int, int, "
         "int)",
         "libfft::phdetrendph<float>(float const*, float const*, int, float*, int, int, int, int)",
         "lf_phdetrendc_d", "lf_phdetrendc_f", "lf_phdetrendph_d", "lf_phdetrendph_f"},
        "phase detrending: null arrays, reversed ranges, no slope, strides below 1", [] {
          Verdict v;
          Arrays<double> d;
          Arrays<float> f;
          // The pointers stay valid for the whole row because the vectors are never resized.
          double* da = d.a.data();
          float* fa = f.a.data();
          // The faults are spread over the entry points and the two precisions, one fault a call,
          // instead of trying every fault on every function as the transform row does. These
          // functions are judged by their arrays alone.
          libfft::phdetrendc<double>(nullptr, da + 8, d.b.data(), 3, 8, 1);
          libfft::phdetrendc<float>(fa, nullptr, f.b.data(), 3, 8, 1);
          lf_phdetrendc_d(da, da + 8, nullptr, 3, 8, 1);
          lf_phdetrendc_f(fa + 8, fa, f.b.data(), 3, 8, 1);
          // Here the range is fine, and the fault is the 0 where the other calls have 8: it leaves
          // no slope to work with.
          lf_phdetrendc_d(da, da + 8, d.b.data(), 3, 0, 1);
          libfft::phdetrendph<double>(nullptr, da + 8, 1, d.b.data(), 1, 3, 8, 1);
          libfft::phdetrendph<float>(fa, fa + 8, 1, nullptr, 1, 3, 8, 1);
          // Input and output have a stride each, the third and the fifth argument. This call has
          // an input stride of 0, the next one an output stride of -2.
          lf_phdetrendph_d(da, da + 8, 0, d.b.data(), 1, 3, 8, 1);
          lf_phdetrendph_f(fa, fa + 8, 1, f.b.data(), -2, 3, 8, 1);
          lf_phdetrendph_d(da, da + 8, 1, d.b.data(), 1, 3, 0, -1);
          lf_phdetrendph_f(fa, fa, 1, f.b.data(), 1, 3, 8, 1);
          v.expect(d.untouched() && f.untouched(), "a refused call wrote into an array");
          return v.result();
        });

  t.add("libfft",
        {"libfft::window(lf_WindowType, int, double*, double, double*, double*, double*, double*)",
         "libfft::window(lf_WindowType, int, float*, float, float*, float*, float*, float*)",
         "lf_window_d", "lf_window_f"},
        "windows: kinds outside 0 to 17, a null values array, parameters that give no window", [] {
          Verdict v;
          // The wrapper lambda selects the double overload of window; the C functions below can be
          // passed by name.
          windowRefusals<double>(
              v, "window(double)",
              [](lf_WindowType k, int n, double* a, double p, double* b, double* c, double* d,
                 double* e) { return libfft::window(k, n, a, p, b, c, d, e); });
          windowRefusals<float>(
              v, "window(float)",
              [](lf_WindowType k, int n, float* a, float p, float* b, float* c, float* d,
                 float* e) { return libfft::window(k, n, a, p, b, c, d, e); });
          windowRefusals<double>(v, "lf_window_d", lf_window_d);
          windowRefusals<float>(v, "lf_window_f", lf_window_f);
          return v.result();
        });
}

}  // namespace refusal_table
