// Start and end of the SDIF layer. The layer needs no set-up of its own: the entity, frame and
// matrix classes work before, between and after these calls. DorsaInit records that the library
// was started and may be called any number of times from any thread.
#ifndef SDIF_INIT_H
#define SDIF_INIT_H

#include <string>

namespace Dorsa {

// `typesFile` would name a file of extra standard type declarations; the layer keeps no such
// table, so the argument (empty, or null in the second form) is not read. Returns true.
bool DorsaInit(const std::string& typesFile = std::string());
bool DorsaInit(const char* typesFile);
// Ends the library; a later DorsaInit starts it again.
void DorsaEnd();
// True between DorsaInit and DorsaEnd.
bool DorsaIsInitialised();

}  // namespace Dorsa

#endif  // SDIF_INIT_H
