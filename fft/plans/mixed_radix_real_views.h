// Array views of the real mixed-radix passes. A pass of radix p at a stage with l1 groups of ido
// positions sees an array either grouped by column (element i + ido * (k + l1 * (c - 1))) or
// interleaved by group (element i + ido * ((c - 1) + p * k)); columns c count from 1. The
// forward passes read grouped and write interleaved, the backward passes the reverse.
#pragma once

#include <cstddef>

namespace libfft_implementation {

using MixedRadixIndex = std::ptrdiff_t;

template <typename T>
struct ColumnGroupedView {
  T* a;
  MixedRadixIndex ido, l1;
  T& operator()(MixedRadixIndex i, MixedRadixIndex k, MixedRadixIndex c) const {
    return a[i + ido * (k + l1 * (c - 1))];
  }
  // Whole column c as one run of ido * l1 elements.
  T& column(MixedRadixIndex c, MixedRadixIndex r) const { return a[r + ido * l1 * (c - 1)]; }
};

template <typename T>
struct GroupInterleavedView {
  T* a;
  MixedRadixIndex ido, p;
  T& operator()(MixedRadixIndex i, MixedRadixIndex k, MixedRadixIndex c) const {
    return a[i + ido * ((c - 1) + p * k)];
  }
};

}  // namespace libfft_implementation
