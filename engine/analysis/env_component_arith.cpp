// Adding, removing and subtracting the parts of envelope components, and assigning one.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "engine/analysis/env_component_ops.h"
#include "engine/analysis/exp_ps.h"
#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

namespace {

// The smallest distance from 1, and the smallest value, at which assignComponent below accepts an
// energy factor as set.
constexpr float kArithEps = 1.1920929e-07f;

// Combining reads one value of each operand per element, so unequal lengths would run past the
// shorter buffer. Callers check before they touch a value, which leaves the target intact when
// this throws.
void arithSizeCheck(const char* location, int target, int other) {
  if (target != other) {
    const std::string text =
        formatString(" components of %d and %d values cannot be combined\n", target, other);
    throw InternalError(location, text.c_str(), -1);
  }
}

// Gives an empty target the length and the two flags of the other operand, but none of its values;
// the caller fills those in next.
template <class C>
void arithTakeShape(C& target, const C& other) {
  target.mvPart.resize(other.mvPart.size());
  target.mvPart.setcol(other.mvPart.iscol());
  target.mvPart.setchar(other.mvPart.ischar());
}

}  // namespace

// The parts of a spectrum multiply, so a linear target takes products and a log target takes sums.
// The result stays in the target's representation whatever the other operand uses, and
// mEnergyNormFact is left alone.
void addComponent(AmpComponent& target, const AmpComponent& other) {
  const char* where = "EnvComponent<IS_PHASE==false>::addComponent::";
  // One shared bit is enough to refuse, since that part would count twice in the values. A target
  // holding 10 can take 5 or 4, but not 15.
  if ((target.mCont & other.mCont) != 0) {
    throw InternalError(where, "an envelope component is added twice\n", -1);
  }
  const int n = other.mvPart.size();
  float* x = target.mvPart.data();
  const float* y = other.mvPart.data();
  // Without parts the target's old values mean nothing, so they are replaced and not combined; its
  // mLogRep still decides how the new ones are stored.
  if (target.mCont == 0) {
    arithTakeShape(target, other);
    // The resize may have moved the buffer, so the pointer taken above has to be fetched again.
    x = target.mvPart.data();
    if (target.mLogRep == other.mLogRep) {
      std::copy(y, y + n, x);
    } else if (target.mLogRep) {
      for (int i = 0; i < n; ++i) x[i] = std::log(y[i]);
    } else {
      expVector(y, x, n);
    }
  } else {
    arithSizeCheck(where, target.mvPart.size(), n);
    if (target.mLogRep && other.mLogRep) {
      for (int i = 0; i < n; ++i) x[i] += y[i];
    } else if (!target.mLogRep && !other.mLogRep) {
      for (int i = 0; i < n; ++i) x[i] *= y[i];
    } else if (target.mLogRep) {
      for (int i = 0; i < n; ++i) x[i] += std::log(y[i]);
    } else {
      // Linear target, log operand: a target value of 3 and an operand value of 0 give 3 * exp(0)
      // = 3, so 0 is the neutral log value.
      for (int i = 0; i < n; ++i) x[i] *= std::exp(y[i]);
    }
  }
  // A plain sum works as a union of bits only because the check above found the sets disjoint: 10
  // + 5 = 15.
  target.mCont += other.mCont;
}

// Phases of multiplied spectra add, so there is one rule and no representation to convert.
void addComponent(PhaseComponent& target, const PhaseComponent& other) {
  const char* where = "EnvComponent<true>::addComponent::";
  if ((target.mCont & other.mCont) != 0) {
    throw InternalError(where, "an envelope component is added twice\n", -1);
  }
  const int n = other.mvPart.size();
  if (target.mCont == 0) {
    arithTakeShape(target, other);
    std::copy(other.mvPart.data(), other.mvPart.data() + n, target.mvPart.data());
  } else {
    arithSizeCheck(where, target.mvPart.size(), n);
    for (int i = 0; i < n; ++i) target.mvPart[i] += other.mvPart[i];
  }
  target.mCont += other.mCont;
}

// Undoes addComponent with the inverse operation, difference for a log target and quotient for a
// linear one, again in the target's representation.
void remComponent(AmpComponent& target, const AmpComponent& other) {
  const char* where = "EnvComponent<IS_PHASE==false>::remComponent::";
  // All bits of the other operand must be present: 15 can lose 10 and keep 5, but 5 cannot lose
  // 10.
  if ((target.mCont & other.mCont) != other.mCont) {
    throw InternalError(where, "an envelope component to remove is not there\n", -1);
  }
  const int n = other.mvPart.size();
  arithSizeCheck(where, target.mvPart.size(), n);
  float* x = target.mvPart.data();
  const float* y = other.mvPart.data();
  if (target.mLogRep && other.mLogRep) {
    for (int i = 0; i < n; ++i) x[i] -= y[i];
  } else if (!target.mLogRep && !other.mLogRep) {
    for (int i = 0; i < n; ++i) x[i] /= y[i];
  } else if (target.mLogRep) {
    for (int i = 0; i < n; ++i) x[i] -= std::log(y[i]);
  } else {
    for (int i = 0; i < n; ++i) x[i] /= std::exp(y[i]);
  }
  // Subtracting clears exactly the removed bits because each of them was found set above;
  // otherwise it would borrow from the others.
  target.mCont -= other.mCont;
}

void remComponent(PhaseComponent& target, const PhaseComponent& other) {
  const char* where = "EnvComponent<IS_PHASE==true>::remComponent::";
  if ((target.mCont & other.mCont) != other.mCont) {
    throw InternalError(where, "an envelope component to remove is not there\n", -1);
  }
  const int n = other.mvPart.size();
  arithSizeCheck(where, target.mvPart.size(), n);
  for (int i = 0; i < n; ++i) target.mvPart[i] -= other.mvPart[i];
  target.mCont -= other.mCont;
}

// Compares two envelopes of the same kind, so the content bits stay as they are, unlike in
// remComponent where the removed parts leave the set.
void subtractComponents(AmpComponent& out, const AmpComponent& a, const AmpComponent& b) {
  if (a.mCont != b.mCont) {
    throw InternalError("EnvComponent::remComponent::",
                        "envelope components of different kinds cannot be subtracted\n", -1);
  }
  if (!a.mLogRep || !b.mLogRep) {
    throw InternalError("operator-(const EnvComponent&, const EnvComponent&)",
                        "only log amplitude envelopes can be subtracted\n", -1);
  }
  const int n = a.mvPart.size();
  arithSizeCheck("EnvComponent::remComponent::", n, b.mvPart.size());
  // Flooring both operands keeps silent bins finite: -inf minus -inf would be NaN, whereas here it
  // is -FLT_MAX + FLT_MAX = 0. The isnan test is needed because a NaN fails the comparison.
  const auto floorNeg = [](float v) { return std::isnan(v) || v < -FLT_MAX ? -FLT_MAX : v; };
  if (&out != &a) {
    out.mvPart.resize(n);
    out.mvPart.setcol(a.mvPart.iscol());
    out.mvPart.setchar(a.mvPart.ischar());
  }
  const float* pa = a.mvPart.data();
  const float* pb = b.mvPart.data();
  float* po = out.mvPart.data();
  // Both operands are read at index i before that index is written, which lets out share its
  // values with a or b.
  for (int i = 0; i < n; ++i) po[i] = floorNeg(pa[i]) - floorNeg(pb[i]);
  out.mCont = a.mCont;
  out.mLogRep = true;
}

void subtractComponents(PhaseComponent& out, const PhaseComponent& a, const PhaseComponent& b) {
  if (a.mCont != b.mCont) {
    throw InternalError("EnvComponent::remComponent::",
                        "envelope components of different kinds cannot be subtracted\n", -1);
  }
  const int n = a.mvPart.size();
  arithSizeCheck("EnvComponent::remComponent::", n, b.mvPart.size());
  if (&out != &a) {
    out.mvPart.resize(n);
    out.mvPart.setcol(a.mvPart.iscol());
    out.mvPart.setchar(a.mvPart.ischar());
  }
  for (int i = 0; i < n; ++i) out.mvPart[i] = a.mvPart[i] - b.mvPart[i];
  out.mCont = a.mCont;
}

// The result starts from a default component, and the energy factor of neither operand is carried
// over.
AmpComponent operator-(const AmpComponent& a, const AmpComponent& b) {
  AmpComponent out;
  subtractComponents(out, a, b);
  return out;
}

PhaseComponent operator-(const PhaseComponent& a, const PhaseComponent& b) {
  PhaseComponent out;
  subtractComponents(out, a, b);
  return out;
}

// Self-assignment skips the copy and only sets the factor.
void assignComponent(AmpComponent& component, const AmpComponent& source, float factor) {
  if (&component != &source) {
    component.mvPart.resize(source.mvPart.size());
    component.mvPart.setcol(source.mvPart.iscol());
    component.mvPart.setchar(source.mvPart.ischar());
    std::copy(source.mvPart.data(), source.mvPart.data() + source.mvPart.size(),
              component.mvPart.data());
    component.mCont = source.mCont;
    component.mLogRep = source.mLogRep;
  }
  // Written as a negated acceptance test so that NaN, which fails both comparisons, is refused
  // too. A factor of 0.5 passes; 1 and 0 throw, by which time the copy above has already been
  // made.
  if (!(std::fabs(factor - 1.0f) >= kArithEps && factor >= kArithEps)) {
    throw InternalError("EnvComponent<IS_PHASE==false>::assignComponent::",
                        "the energy normalisation of an envelope is not set", -1);
  }
  component.mEnergyNormFact = factor;
}

}  // namespace trv_2_99_115
