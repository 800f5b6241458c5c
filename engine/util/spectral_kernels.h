#pragma once

// Numeric kernels on spectral vectors: slew-limited following with accumulation of the applied
// change, difference accumulation, the peak of the cubic through four samples and the
// natural-log level of an envelope.

#include <utility>

#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

using FloatVector = kelvo::KelvoVectorDC<float>;
using FloatSlice = kelvo::Container::VectorSlice<float>;

// The floor under which powers and amplitudes are raised before a logarithm, shared by every
// reader. It is 0: a silent input gives minus infinity.
extern const float minAmplitude;

// Per element, `current` moves towards `target` by at most `limit` (a negative limit: jumps to
// it) and the change applied, times `factor`, is added to `accumulator` (sum in double precision,
// stored as float). Nothing happens when the accumulator is empty. Only the elements that all
// three vectors hold are touched.
void applyLimitedStep(const FloatVector& target, FloatVector& current, float limit, double factor,
                      FloatVector& accumulator);
void applyLimitedStepStrided(const FloatSlice& target, FloatVector& current, float limit,
                             double factor, FloatVector& accumulator);
void applyLimitedStepStrided(const FloatSlice& target, FloatSlice& current, float limit,
                             double factor, FloatVector& accumulator);

// accumulator[i] += float((source[i] - reference[i]) * factor), over the elements all three
// hold; nothing when the accumulator is empty. The reference is not changed.
void accumulateScaledDifference(const FloatSlice& source, const FloatVector& reference,
                                double factor, FloatVector& accumulator);
void accumulateScaledDifference(const FloatVector& source, const FloatVector& reference,
                                double factor, FloatVector& accumulator);
void accumulateScaledDifference(const FloatSlice& source, const FloatSlice& reference,
                                double factor, FloatVector& accumulator);

// Value and position (0 to 3, in samples from y0) of the maximum of the cubic through
// (0, y0) ... (3, y3); the cubic is fitted to the logarithms when all four samples are positive.
// Where the cubic gives no usable maximum (no real extremum, a root outside 0 to 3, or samples
// on a straight line) the larger of the two middle samples is taken, at position 1 or 2.
std::pair<float, float> lagrangePeak4(float y0, float y1, float y2, float y3);

// Level modes of logMeanPower.
constexpr int kLevelWeightedPower = 0;
constexpr int kLevelMeanPower = 1;
constexpr int kLevelMeanLogAmplitude = 2;

// The natural-log amplitude level of an envelope: 0.5 ln of the weighted power (mode 0, with the
// weights of the envelope scaling base), 0.5 ln of the mean power (mode 1), or the trapezoidal
// mean of the log amplitudes (mode 2). `isLog` tells that the values are log amplitudes. Any
// other mode gives 0. Mode 0 reads as many values as both vectors hold; mode 2 of one value is
// that value's log amplitude. The vector form sums in four lanes with its own exponential and
// logarithm; the slice form sums in index order with the library functions.
float logMeanPower(const FloatSlice& values, const FloatVector& weights, int mode, bool isLog);
float logMeanPower(const FloatVector& values, const FloatVector& weights, int mode, bool isLog);

// The four-lane approximations used by the vector form of logMeanPower.
float laneExp(float h);
float laneLog(float x);

}  // namespace trv_2_99_115
