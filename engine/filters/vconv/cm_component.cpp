#include "engine/filters/vconv/cm_component.h"

namespace trv_2_99_115 {

// The members release their storage in reverse declaration order.
CMComponent::~CMComponent() = default;

int CMRecoComponent::getDimension() const {
  return mean.size();
}

int CMTransfoComponent::getDimension() const {
  return mean.size() / 2;
}

}  // namespace trv_2_99_115
