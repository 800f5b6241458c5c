/*
 * Settles the schedule, dimension and variation numbering that descriptors share. A
 * TemporalDescription is validated before the base constructor attaches the descriptor to its
 * modeling space, and a dimension left open can be fixed later through setDimension(). In
 * schedules and dimensions -1 means not given, and values that contradict each other raise
 * LLDException.
 */
#include "descriptor/framework/abstract_descriptor.h"

#include <cmath>

#include "descriptor/api/lld_exception.h"
#include "descriptor/framework/modeling_space.h"

namespace oscordescriptor {

const char* identityName(std::type_index identity) {
  return identity.name();
}

TemporalDescription::TemporalDescription(int specifiedCycle, int requiredCycle, int hop_,
                                         std::type_index identity) {
  int c = specifiedCycle;
  // A required cycle wins over an open one: -1 with 4 gives 4, while 3 with 4 throws.
  if (requiredCycle != -1) {
    if (specifiedCycle != -1 && specifiedCycle != requiredCycle) {
      throw LLDException(composeMessage("specified cycle frames don't match with requirements for ",
                                        identityName(identity)));
    }
    c = requiredCycle;
  }
  if (c <= 0 && c != -1) {
    throw LLDException(composeMessage("invalid number of cycle frames specified (", c, ") for ",
                                      identityName(identity)));
  }
  cycle = c;
  if (hop_ <= 0 && hop_ != -1) {
    throw LLDException(composeMessage("invalid number of hop frames specified (", hop_, ") for ",
                                      identityName(identity)));
  }
  hop = hop_;
}

AbstractDescriptor::AbstractDescriptor(ModelingSpace* space_, std::type_index identity,
                                       int dimension_, int variations_,
                                       const std::vector<std::type_index>& dependencies_,
                                       int isOutput_, int frameOffset_,
                                       TemporalDescription schedule)
    : space(space_),
      dimension(dimension_),
      variations(variations_),
      cycleFrames(schedule.cycle),
      lifeFrames(isOutput_ == 1 ? -1 : 1),
      dependencies(dependencies_),
      isOutput(isOutput_),
      frameOffset(frameOffset_),
      identity_(identity),
      schedule_(schedule) {
  // The derived part does not exist yet at this point, so the identity is passed in, and a virtual
  // call made during attach would not reach the derived class.
  space->attach(this, identity);
}

// The first real value sticks; repeating it or passing -1 changes nothing.
void AbstractDescriptor::setDimension(int d) {
  if (d == -1) return;
  if (dimension == -1 || dimension == d) {
    dimension = d;
    return;
  }
  throw LLDException(
      composeMessage("invalid dimension redefinition for ", getName(), " (", getFamily(), ")"));
}

int resolveDimension(int specified, int required, std::type_index identity) {
  if (required == -1) return specified;
  if (specified == -1 || specified == required) return required;
  throw LLDException(composeMessage("specified dimensions don't match with requirements for ",
                                    identityName(identity)));
}

// With 1024 points at 44100 Hz, a limit of 11025 Hz and firstBin 1, this gives (512 - 2) * 0.5 =
// 255 bins.
int limitedBinCount(double samplingRate, double maxFrequency, int n, int firstBin) {
  if (maxFrequency > 0.5 * samplingRate || maxFrequency < 0.0 || std::isnan(maxFrequency)) {
    throw LLDException("invalid max frequency specified");
  }
  const double bins = std::ceil(
      ((static_cast<double>(n) * maxFrequency) / (0.5 * samplingRate) - 2.0 * firstBin) * 0.5);
  return static_cast<int>(bins);
}

void fillVariations(int* slots, int n, int value) {
  for (int i = 0; i < n; ++i) slots[i] = value;
}

// Slots 0, -1, 0 become 0, -1, 1 and the result is 2. Run it once per fill: a second pass would
// take the assigned index 0 for a request and return 1.
int assignVariationIndices(int* slots, int n) {
  int counter = 0;
  for (int i = 0; i < n; ++i) {
    if (slots[i] == 0) slots[i] = counter++;
  }
  return counter;
}

}  // namespace oscordescriptor
