// Option tags of the engine's dense vectors: whether their copies and kernels use 16-byte SIMD
// paths.
#ifndef KELVO_KELVO_VEC_OPTIONS_H
#define KELVO_KELVO_VEC_OPTIONS_H

namespace kelvo {

// Element copies move 16-byte blocks, and the four-lane kernels (sum, largest of a negation)
// work on four floats at a time in the documented lane order. The engine's vectors carry it.
struct options_vec_on {
  static constexpr bool vectorized = true;
};

// Plain element loops; the reductions are the library's sequential ones.
struct options_vec_off {
  static constexpr bool vectorized = false;
};

}  // namespace kelvo

#endif  // KELVO_KELVO_VEC_OPTIONS_H
