#pragma once

// Splitting a spectrum into peaks: the positions of its local maxima and of the minima that
// delimit them.

#include <cmath>
#include <limits>

#include "engine/driver/message_printers.h"
#include "engine/driver/message_table.h"
#include "kelvo/kelvo_dense_vector_dc.h"

namespace trv_2_99_115 {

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
template <class View>
void updateMinMax(const View& input, kelvo::KelvoVectorDC<int>& minima,
                  kelvo::KelvoVectorDC<int>& maxima) {
  struct Levels {
    const View& v;
    float operator[](int i) const {
      const float x = v[i];
      return std::isnan(x) ? -std::numeric_limits<float>::infinity() : x;
    }
    int size() const { return v.size(); }
  } view{input};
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
  int count = 0;    // K
  int pending = 1;  // p
  auto record = [&](int position) {
    maxima[count] = position;
    minima[count] = pending;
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
    const float a = view[i - 1];
    const float c = view[i];
    const float d = view[i + 1];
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
