#pragma once

// Spectral peak picking of the f0 estimator: the local maxima of a normalised magnitude
// spectrum between bin_minimum and bin_maximum, refined between bins.

#include "engine/analysis/f0/f0_state.h"

namespace trv_2_99_115 {

// Position x (0 .. 3) and value v of the maximum of the cubic through (0, y0) .. (3, y3),
// computed in double precision. A cubic without real extremum (negative discriminant) or a
// non-finite position falls back to the larger of the two middle samples, with a warning printed
// once per process.
void lagrange_max(double y0, double y1, double y2, double y3, float* x, float* v);
// Position x (-1 .. 1, 0 at y1) and value v of the vertex of the parabola through (-1, y0),
// (0, y1), (1, y2), fitted to the logarithms when all three values are positive normals.
void parabole_max(double y0, double y1, double y2, float* x, float* v);

// Default picker (cubic refinement); the spectrum is bin pairs whose first float is the
// magnitude. Writes the sentinel into pics[0] and the peaks into pics[1 ..]; returns their
// count, at most nb_max_pics - 1.
int detecte_pics_lagrange(const F0State& state, const float* spectrum, F0Peak* pics);
// The cubic picker over the peaks at bins first + 1 .. last (searching j = first .. last - 1 as
// detecte_pics_lagrange does), at most `capacity` of them written to out[0 ..] (their `lobe` is
// not written); returns their count.
int pics_lagrange_plage(float pas_freq, const float* spectrum, int first, int last, int capacity,
                        F0Peak* out);
// Salience-mode picker (parabolic refinement in the log domain); same contract.
int detecte_pics_parabole(const F0State& state, const float* spectrum, F0Peak* pics);

// Level in dB of a linear amplitude: 20 log10 in double precision, 0 below 1e-20.
float f0_niveau_db(float ampl);

}  // namespace trv_2_99_115
