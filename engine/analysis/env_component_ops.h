#pragma once

#include "engine/graph/env_component.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

// The two amplitude-component operations of the analysis on an envelope component: adding one
// part of the spectrum to it and making it the complete envelope of a spectrum.

namespace trv_2_99_115 {

using AmpComponent = EnvComponent<float, false>;

// An expression that addComponent combines: `rows` x `cols` values read in order.
struct ComponentExpression {
  const float* values;
  int rows;
  int cols;
  int size() const { return rows * cols; }
};

// The row s, a, a + 1, ..., b (just s when b < a), in single precision.
kelvo::KelvoVectorDC<float> scalarThenRange(int s, int a, int b);
// The natural logarithm of each element, with the vector's orientation.
kelvo::KelvoVectorDC<float> logOf(const kelvo::KelvoVectorDC<float>& v);
// A row or column expression over a vector.
ComponentExpression expressionOf(const kelvo::KelvoVectorDC<float>& v);

// Adds the part `part` (a bit set) to the component: an empty component takes the values, one
// that holds parts combines them element by element (sum in log representation, product
// otherwise). TRVError " cannot add component that exists already \n" when a part is present
// already; TRVError when the expression's length differs from the component's (combining
// reads exactly the component's length); kelvo::error for a two-dimensional expression.
void addComponent(AmpComponent& component, const ComponentExpression& e, int part);

// The component becomes the complete envelope (parts 15, linear) given by `source`; then the
// energy factor `factor` is stored, or TRVError "enerNormFact not initialized" when it lies
// within FLT_EPSILON of 1, below FLT_EPSILON or is NaN (the values are replaced all the same).
void assignComponent(AmpComponent& component, const kelvo::Container::VectorSlice<float>& source,
                     float factor);
void assignComponent(AmpComponent& component, const kelvo::KelvoVectorDC<float>& source,
                     float factor);
// The same with `zeros` zero values (a row).
void assignComponentZeros(AmpComponent& component, int zeros, float factor);

}  // namespace trv_2_99_115
