#pragma once

#include <mutex>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_matrix_dc.h"

namespace trv_2_99_115 {

// The gain model of the voiced/unvoiced amplitude compensation, shared by the synthesis modules
// of every channel: channel 0's module builds it, the others read it.
struct VufCompensationModel {
  // Held while the model is built and while a module derives its gains from it, so that the
  // channels, which may run on other threads, never read a model being written.
  std::mutex mutex;
  // 101 rows (alpha = 0, 0.01, ..., 1) x 5 columns (window lengths 2, 4, 8, 16, 32), column-major.
  kelvo::KelvoMatrixDC<float> table;
  // The power-of-two lengths 2 .. FFT size and the full compensation gain of each.
  kelvo::KelvoVectorDC<float> lengths;
  kelvo::KelvoVectorDC<float> fullGain;
};

}  // namespace trv_2_99_115
