/*
 * Fills amplitude components from raw vectors, views and expressions, either part by part or as
 * one complete linear envelope. Callers build a vector, wrap it as an expression and add it under
 * its content bits, which guard against adding a part twice. The assigning functions replace the
 * values first and then share one step that marks the component complete and checks the energy
 * factor.
 */
#include "engine/analysis/env_component_ops.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"
#include "engine/util/numeric_constants.h"
#include "kelvo/kelvo_error.h"

namespace trv_2_99_115 {

namespace {

// Content and representation are set before the factor is tested, so a refused factor leaves a
// component that is marked complete but keeps its former mEnergyNormFact.
void storeFactor(AmpComponent& component, float factor) {
  component.mCont = 15;
  component.mLogRep = false;
  if (std::fabs(factor - 1.0f) >= kFloatEpsilon && factor >= kFloatEpsilon) {
    component.mEnergyNormFact = factor;
    return;
  }
  throw InternalError("EnvComponent<IS_PHASE==false>::assignComponent::",
                      "the energy normalisation of an envelope is not set", -1);
}

}  // namespace

// For s = 0, a = 3, b = 5 the length is 1 + 3 and the values are 0, 3, 4, 5; the max keeps the
// length at 1 when the range is empty.
kelvo::KelvoVectorDC<float> scalarThenRange(int s, int a, int b) {
  kelvo::KelvoVectorDC<float> v;
  v.resize(1 + std::max(b - a + 1, 0));
  v[0] = static_cast<float>(s);
  for (int i = a; i <= b; ++i) v[1 + i - a] = static_cast<float>(i);
  return v;
}

kelvo::KelvoVectorDC<float> logOf(const kelvo::KelvoVectorDC<float>& v) {
  kelvo::KelvoVectorDC<float> out = v;
  for (int i = 0; i < out.size(); ++i) out[i] = std::log(out[i]);
  return out;
}

// The expression only points into v, so v must outlive it and must not be resized meanwhile.
ComponentExpression expressionOf(const kelvo::KelvoVectorDC<float>& v) {
  return v.iscol() ? ComponentExpression{v.data(), v.size(), 1}
                   : ComponentExpression{v.data(), 1, v.size()};
}

// Unlike the component-to-component version, nothing is converted here: the expression must
// already be in the component's representation, as logarithms when mLogRep is set.
void addComponent(AmpComponent& component, const ComponentExpression& e, int part) {
  if ((component.mCont & part) != 0) {
    throw InternalError("EnvComponent<IS_PHASE==false>::addComponent::",
                        "an envelope component is added twice\n", -1);
  }
  kelvo::KelvoVectorDC<float>& v = component.mvPart;
  if (component.mCont != 0) {
    if (e.size() != v.size()) {
      const std::string text = formatString(
          " component of %d values cannot take a part of %d values \n", v.size(), e.size());
      throw InternalError("EnvComponent<IS_PHASE==false>::addComponent::", text.c_str(), -1);
    }
    for (int i = 0; i < v.size(); ++i) {
      v[i] = component.mLogRep ? v[i] + e.values[i] : v[i] * e.values[i];
    }
  } else {
    // A vector can take a row or a column, but a block with both dimensions above 1 has no single
    // orientation to adopt.
    if (e.rows > 1 && e.cols > 1) {
      kelvo::KelvoError(
          "KelvoVectorDC:: adjustment of orientation failed for 2d argument object "
          "Vector<>::operator=(OBJS)\n");
    }
    v.resize(e.size());
    std::copy(e.values, e.values + e.size(), v.data());
  }
  component.mCont += part;
}

void assignComponent(AmpComponent& component, const kelvo::Container::VectorSlice<float>& source,
                     float factor) {
  component.mvPart.resize(source.size());
  // Reading through the view's index honours its stride, which a block copy from its first element
  // would not.
  for (int i = 0; i < source.size(); ++i) component.mvPart[i] = source[i];
  storeFactor(component, factor);
}

void assignComponent(AmpComponent& component, const kelvo::KelvoVectorDC<float>& source,
                     float factor) {
  component.mvPart = source;
  storeFactor(component, factor);
}

void assignComponentZeros(AmpComponent& component, int zeros, float factor) {
  // A negative count is treated as an empty envelope.
  component.mvPart.resize(std::max(zeros, 0));
  std::fill(component.mvPart.data(), component.mvPart.data() + component.mvPart.size(), 0.0f);
  storeFactor(component, factor);
}

}  // namespace trv_2_99_115
