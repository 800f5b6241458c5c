#pragma once

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

// The discrete cepstrum of a frame's spectral peaks: the cosine series sum_k c_k cos(k w) of the
// log amplitude fitted to the peaks by regularised weighted least squares, and its evaluation
// over the bins of an output frame.

namespace trv_2_99_115 {

using CepdisView = kelvo::Container::VectorSlice<float>;

// Fits coeffs.size() coefficients to the peaks (frequencies in Hz, linear amplitudes, one
// weight each; n = freqs.size()) at sample rate `sr`, minimising
// sum_i w_i (ln(a_i / r_i) - sum_k c_k cos(k w_i))^2 + 0.0039478419 sum_k k^2 c_k^2. When the
// normal matrix is not positive definite every coefficient is 0 and the message
// "KELVOcepdis_param:: non positive definitiv MaTrix encountered!" is printed.
void KELVOcepdis_param(const kelvo::KelvoVectorDC<float>& weights, const CepdisView& freqs,
                       float sr, const CepdisView& amps, const kelvo::KelvoVectorDC<float>& refs,
                       kelvo::KelvoVectorDC<float>& coeffs);
// The envelope of the coefficients over the M bins of `env` (a view into a buffer of at least
// 2 (M - 1) + 2 floats from its first element, which serves as the transform's work area): the
// amplitude exp(sum_k c_k cos(2 pi k q / N)) of each bin q, N = 2 (M - 1). With stride 2 (the
// amplitude/phase layout of an analysis frame) the phase floats of bins 1 .. N/2 - 1 receive the
// minimum phase -sum_k c_k sin(2 pi k q / N) and the phase of bin 0 is 0.
void cepdis_envelope(const kelvo::KelvoVectorDC<float>& coeffs, CepdisView& env);
// Equal weights, then the envelope.
void cepdis_param(const CepdisView& freqs, const CepdisView& amps, CepdisView& env, float sr,
                  kelvo::KelvoVectorDC<float>& coeffs);
// One weight per peak, then the envelope.
void cepdis_param_weighted(const CepdisView& freqs, const CepdisView& amps,
                           const kelvo::KelvoVectorDC<float>& weights, CepdisView& env, float sr,
                           kelvo::KelvoVectorDC<float>& coeffs);

}  // namespace trv_2_99_115
