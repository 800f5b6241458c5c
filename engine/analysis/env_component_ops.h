#pragma once

#include "engine/graph/env_component.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "kelvo/kelvo_views.h"

// The two amplitude-component operations of the analysis on an envelope component: adding one
// part of the spectrum to it and making it the complete envelope of a spectrum.

namespace trv_2_99_115 {

using AmpComponent = EnvComponent<float, false>;
using PhaseComponent = EnvComponent<float, true>;

// Content bits of a component: the parts of the source-filter model its values hold.
constexpr int ENV_CONT_SOURCE = 1;
constexpr int ENV_CONT_FILTER = 10;
constexpr int ENV_CONT_RADIATION = 4;
constexpr int ENV_CONT_GLOTTAL_PULSE = 5;
constexpr int ENV_CONT_COMPLETE = 15;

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

// ---- Component arithmetic (env_component_arith.cpp). Amplitudes combine in the target's
// representation (log: sums, linear: products; the other operand is converted), phases by sums.
// Every operation refuses operands of different sizes (an empty add target takes the other's
// size) with a TRVError before anything changes.

// Adds the parts of `other`; TRVError " cannot add component that exists already \n" when a part
// is in both.
void addComponent(AmpComponent& target, const AmpComponent& other);
void addComponent(PhaseComponent& target, const PhaseComponent& other);
// Removes the parts of `other`; TRVError " cannot remove component that is not present\n" when
// one is missing.
void remComponent(AmpComponent& target, const AmpComponent& other);
void remComponent(PhaseComponent& target, const PhaseComponent& other);
// out = a - b of two components of the same parts (amplitudes in log representation only; -inf
// and NaN count as -FLT_MAX): out takes a's size and content, log representation. `out` may be
// a or b.
void subtractComponents(AmpComponent& out, const AmpComponent& a, const AmpComponent& b);
void subtractComponents(PhaseComponent& out, const PhaseComponent& a, const PhaseComponent& b);
AmpComponent operator-(const AmpComponent& a, const AmpComponent& b);
PhaseComponent operator-(const PhaseComponent& a, const PhaseComponent& b);
// This component becomes a copy of `source` (values, orientation, content, representation);
// then the energy factor is checked and stored ("enerNormFact not initialized" as above).
void assignComponent(AmpComponent& component, const AmpComponent& source, float factor);

}  // namespace trv_2_99_115
