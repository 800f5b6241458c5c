// liboscordescriptork: the descriptor engine's code comes whole from its static library; this unit
// only gives the shared library its own source.
#include "descriptor/api/oscordescriptor.h"
