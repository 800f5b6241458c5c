#pragma once

#include <memory>
#include <string>

#include "engine/filters/vconv/conversion_model.h"

namespace trv_2_99_115 {

// Reads the binary conversion-model file at `path` (little-endian int32 and float64 fields:
// version, K, K priors, K recognition components {D, mean[D], covariance[D*D] row by row}, K
// transformation components {N, mean[N], covariance[N*N]}; anything after them is ignored) and
// completes the model: Cholesky factors, inverse factors and normalisation constants of the
// recognition components, regression matrices of the transformation components, the prior-weighted
// global mean and covariance, and the LC matrix for the default coefficient 0.95. The loading
// texts go to the standard error stream, two of them to the standard output stream.
//
// The file is outside input: every count is checked against the bytes left before anything is
// allocated, and a file that cannot be opened, ends early, holds K < 1, a dimension below 1,
// components of differing dimensions, an odd joint dimension or an odd converted dimension (the
// polynomial rebuild needs an even order), a value that is not finite in single precision, a
// negative prior, or a recognition covariance that is not positive definite, is refused with a
// ParameterFileError naming the file and what is wrong.
std::unique_ptr<ConversionModel> loadConversionModel(const std::string& path);

}  // namespace trv_2_99_115
