#pragma once

// Splitting a spectrum into peaks: the positions of its local maxima and of the minima that
// delimit them.

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

namespace spectral_extrema_detail {

template <class View, class = void>
struct HasStride : std::false_type {};
template <class View>
struct HasStride<View, std::void_t<decltype(std::declval<const View&>().stride())>>
    : std::true_type {};

inline float level(float x) {
  return std::isnan(x) ? -std::numeric_limits<float>::infinity() : x;
}

// The values of a view, NaN read as minus infinity.
template <class View, class = void>
struct Levels {
  static constexpr bool kPointer = false;
  explicit Levels(const View& view) : v(view) {}
  float operator[](int i) const { return level(v[i]); }
  int size() const { return v.size(); }
  const View& v;
};

// A view with data() (and stride(), else contiguous) is read through a pointer and a stride held
// here, so that the writes to the lists do not make the view's fields be read again per value.
template <class View>
struct Levels<View, std::void_t<decltype(std::declval<const View&>().data())>> {
  static constexpr bool kPointer = true;
  explicit Levels(const View& view) : p(view.data()), s(strideOf(view)), n(view.size()) {}
  float operator[](int i) const { return level(p[static_cast<std::ptrdiff_t>(i) * s]); }
  int size() const { return n; }
  static std::ptrdiff_t strideOf(const View& view) {
    if constexpr (HasStride<View>::value) {
      return view.stride();
    } else {
      return 1;
    }
  }
  const float* p;
  std::ptrdiff_t s;
  int n;
};

}  // namespace spectral_extrema_detail

// The four-wide part of updateMinMax's scan: from position i, blocks of four positions in which
// every value differs from both neighbours, up to position `stop` - 1, for a view of stride 1 or
// 2 at `p` (any other stride scans nothing). Records the maxima (with their pending minima) as
// the scalar steps would; returns the position it stopped at.
int scanStrictExtremaSse(const float* p, std::ptrdiff_t stride, int i, int stop, int* maxPos,
                         int* minPos, int& count, int& pending);

// Fills `minima` and `maxima` (previous contents irrelevant) with the positions of the local
// extrema of the n values of `view` (a view with size() and operator[]), searched over positions
// 1 to n - 2. The lists alternate minimum, maximum, ..., maximum, minimum: K maxima and K + 1
// minima with minima[k] <= maxima[k] <= minima[k + 1]. Runs of equal values count as one
// extremum at their middle. Comparisons are exact.
//
// Small inputs: no value gives two empty lists; one or two values give the first position of
// the largest value and the minima {0, n - 1}; three values give the middle position between
// the minima {0, 2}. A NaN counts as lower than every number (and equal to another NaN), so the
// comparisons stay a total order and the lists keep their alternation.
//
// `vector`: the four-wide form scans the stretches without equal neighbours (a view with data()
// of stride 1 or 2); the lists are the same.
template <class View>
void updateMinMax(const View& input, kelvo::KelvoVectorDC<int>& minima,
                  kelvo::KelvoVectorDC<int>& maxima, bool vector = false) {
  const spectral_extrema_detail::Levels<View> view{input};
  const int n = view.size();
  if (n <= 0) {
    minima.resize(0);
    maxima.resize(0);
    return;
  }
  if (n <= 3) {
    int best = 0;
    if (n == 3) {
      best = 1;
    } else {
      for (int i = 1; i < n; ++i) {
        if (view[i] > view[best]) best = i;
      }
    }
    maxima.resize(1);
    minima.resize(2);
    maxima[0] = best;
    minima[0] = 0;
    minima[1] = n - 1;
    return;
  }

  const int last = n - 2;  // L, the last position searched
  maxima.resize(n / 2 + 1);
  minima.resize(n / 2 + 2);
  int* const maxPos = maxima.data();
  int* const minPos = minima.data();
  int count = 0;    // K
  int pending = 1;  // p
  auto record = [&](int position) {
    maxPos[count] = position;
    minPos[count] = pending;
    ++count;
  };

  int i = 2;
  if (view[1] > view[2]) {
    record(1);
  } else if (view[1] == view[2]) {
    int e = 2;
    while (e < last && view[e + 1] == view[e]) ++e;
    if (e == last || view[e] > view[e + 1]) record((e + 1) / 2);
    i = e;
  }

  while (i < last) {
    if constexpr (spectral_extrema_detail::Levels<View>::kPointer) {
      if (vector) i = scanStrictExtremaSse(view.p, view.s, i, last, maxPos, minPos, count, pending);
      if (i >= last) break;
    }
    float a = view[i - 1];
    float c = view[i];
    float d = view[i + 1];
    // Values that differ from both neighbours (nearly every value of a measured spectrum): a
    // maximum, a minimum or a point on a slope. The step writes the entry a maximum would make
    // and keeps it only for a maximum, so that the data decide no branch; the entry at `count`
    // is within the lists' room, since a run of K maxima needs 2K + 1 positions.
    while (c != a && c != d) {
      maxPos[count] = i;
      minPos[count] = pending;
      count += static_cast<int>(c > a) & static_cast<int>(c > d);
      const int isMinimum = static_cast<int>(c < a) & static_cast<int>(c < d);
      pending ^= (pending ^ i) & -isMinimum;
      if (++i >= last) break;
      a = c;
      c = d;
      d = view[i + 1];
    }
    if (i >= last) break;
    // A value equal to a neighbour: the runs.
    if (d > c) {
      if (c < a) pending = i;
      ++i;
    } else if (d < c) {
      if (c > a) record(i);
      ++i;
    } else if (c > a) {  // d == c
      int j = i + 1;
      while (j < last && view[j] == c) ++j;
      if (view[j] != c && view[j] < c) record((i + j - 1) / 2);
      i = j;
    } else if (c < a) {  // d == c
      int j = i + 2;
      for (;;) {
        if (view[j] != c) {
          if (view[j] > c) pending = (i + j - 1) / 2;
          break;
        }
        if (j >= last) break;
        ++j;
      }
      i = j;
    } else {
      ++i;  // a run continuing at its own level
    }
  }

  if (view[last - 1] < view[last]) {
    record(last);
  } else if (view[last - 1] == view[last]) {
    if (count > 0 && pending > maxima[count - 1]) record((pending + last + 1) / 2);
  }
  minima[count] = last;

  if (count == 0) {
    maxima.resize(1);
    minima.resize(2);
    maxima[0] = n / 2;
    minima[0] = 1;
    minima[1] = n - 1;
    count = 1;
  } else {
    minima.resize(count + 1);
    maxima.resize(count);
  }
  if (minima.size() != maxima.size() + 1) {
    fatalMessage(
        "%s", formatString(getMessage("zuzoror-fft:updateMinMax"), maxima.size() + 1, minima.size())
                  .c_str());
  }
}

}  // namespace trv_2_99_115
