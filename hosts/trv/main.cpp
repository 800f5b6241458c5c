// The engine's command-line host: runs one engine command line, e.g.
//   trv -A -S in.wav -N2048 -Wblackman out.wav
// The engine prints its reports on standard error and ends the process itself with the run's
// exit status (0, or 214 after an error).
#include <cstring>

#include "engine/driver/library_init.h"
#include "engine/driver/trv_main.h"
#include "hosts/trv/interrupt_handler.h"

int main(int argc, char** argv) {
  trv_2_99_115::initLibrary(true);
  bool pipeMode = false;
  for (int i = 1; i < argc; ++i) pipeMode = pipeMode || std::strcmp(argv[i], "-xp_pipe") == 0;
  trv_host::installInterruptHandler(pipeMode);
  trv_2_99_115::TRVmain(argc, argv, true, nullptr, 0, nullptr);
  return 0;
}
