#pragma once

#include <new>

#include "engine/graph/complex_float.h"
#include "engine/graph/connexion.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

// Re-pointing the views of a frame (mCplx, mAmp, mPha) at vectors the analysis fills. A view is
// re-pointed by building it anew: assigning a view writes the viewed elements instead.

namespace trv_2_99_115 {
namespace frame_views {

using FloatSlice = kelvo::Container::VectorSlice<float>;
using ComplexRange = kelvo::Container::VectorRange<ComplexFloat>;

template <class View>
void repoint(View& view, const View& fresh) {
  view.~View();
  ::new (static_cast<void*>(&view)) View(fresh);
}

// mCplx views the first `count` values of `values` (none when count is 0).
inline void viewComplex(DataFrame& frame, kelvo::KelvoVectorDC<ComplexFloat>& values, int count) {
  repoint(frame.mCplx, ComplexRange(values.data(), count, values.iscol(), values.ischar()));
}

// mAmp views the even and mPha the odd floats of `pairs` (stride 2, one per pair) when asked,
// else each is an empty view of stride 1.
inline void viewAmpPhase(DataFrame& frame, kelvo::KelvoVectorDC<float>& pairs, bool amp, bool pha) {
  const int count = pairs.size() / 2;
  float* data = pairs.data();
  const bool col = pairs.iscol();
  const bool chr = pairs.ischar();
  const FloatSlice none(data, 0, 1, col, chr);
  repoint(frame.mAmp, amp && count > 0 ? FloatSlice(data, 2 * (count - 1) + 1, 2, col, chr) : none);
  repoint(frame.mPha,
          pha && count > 0 ? FloatSlice(data + 1, 2 * (count - 1) + 1, 2, col, chr) : none);
}

// The floats of a complex vector.
inline float* floats(kelvo::KelvoVectorDC<ComplexFloat>& values) {
  return reinterpret_cast<float*>(values.data());
}

}  // namespace frame_views
}  // namespace trv_2_99_115
