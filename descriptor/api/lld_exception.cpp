/*
 * Defines the reduced-band edges and the level floor shared across the engine.
 */
#include "descriptor/api/lld_exception.h"

namespace oscordescriptor {

const double defaultReducedBands[8] = {250.0, 500.0, 500.0, 1000.0, 1000.0, 2000.0, 2000.0, 4000.0};
const double dbFloorFactor = 1.0 / 2147483647.0;

}  // namespace oscordescriptor
