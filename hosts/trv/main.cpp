// The engine's command-line host: runs one engine command line, e.g.
//   trv -A -S in.wav -N2048 -Wblackman out.wav
// The engine prints its reports on standard error and ends the process itself with the run's
// exit status (0, or 214 after an error).
#include <cstdio>
#include <cstring>

#include "engine/api/instance/engine_instance.h"
#include "engine/core/library_init.h"
#include "engine/driver/trv_main.h"
#include "hosts/trv/interrupt_handler.h"

int main(int argc, char** argv) {
  trv_2_99_115::initLibrary(true);
  bool pipeMode = false;
  for (int i = 1; i < argc; ++i) pipeMode = pipeMode || std::strcmp(argv[i], "-xp_pipe") == 0;
  trv_host::installInterruptHandler(pipeMode);
  trv_2_99_115::P_handle* handle = trv_2_99_115::TRVmain(argc, argv, true, nullptr, 0, nullptr);
  if (handle != nullptr) {
    // The engine hands back the runs whose input or output is in memory: samples that a host
    // program exchanges with it through process and getOutput. A command has none to give.
    trv_2_99_115::shutdown(handle);
    std::fputs(
        "trv: a memory input or output (\"-\" as input or output name, -Imem, --data_frame) "
        "exchanges samples with a host program through the library (process, getOutput); a "
        "command line has none\n",
        stderr);
    return 214;
  }
  return 0;
}
