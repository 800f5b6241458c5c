// The engine's command-line host: runs one engine command line, e.g.
//   trv -A -S in.wav -N2048 -Wblackman -Z out.wav
// The engine prints its reports on standard error and ends the process itself with the run's
// exit status (0; 214 after an error; 130, 143 or 129 after an interrupt, terminate or hang-up
// signal). The words --help and --version, which users type to any program, ask for the
// engine's help (-h) and version banner (-v); the help and the banner that a word asks for go
// to standard output.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "engine/api/instance/engine_instance.h"
#include "engine/core/library_init.h"
#include "engine/driver/trv_main.h"
#include "hosts/trv/interrupt_handler.h"

namespace {

// The command line the engine runs: the program name and "-v" when a word is --version, else
// the program name and "-h" when a word is --help, else the words as given.
std::vector<char*> engineWords(int argc, char** argv) {
  static char help[] = "-h";
  static char version[] = "-v";
  bool helpAsked = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) return {argv[0], version, nullptr};
    helpAsked = helpAsked || std::strcmp(argv[i], "--help") == 0;
  }
  if (helpAsked) return {argv[0], help, nullptr};
  return std::vector<char*>(argv, argv + argc + 1);
}

int run(int argc, char** argv) {
  trv_2_99_115::initLibrary(true);
  std::vector<char*> words = engineWords(argc, argv);
  const int count = static_cast<int>(words.size()) - 1;
  bool pipeMode = false;
  for (int i = 1; i < count; ++i) pipeMode = pipeMode || std::strcmp(words[i], "-xp_pipe") == 0;
  trv_host::installInterruptHandler(pipeMode);
  trv_2_99_115::P_handle* handle =
      trv_2_99_115::TRVmain(count, words.data(), true, nullptr, 0, nullptr);
  if (handle != nullptr) {
    // The engine hands back the runs whose input or output is in memory: samples that a host
    // program exchanges with it through process and getOutput. A command has none to give.
    trv_2_99_115::shutdown(handle);
    std::fputs(
        "\n*** ERROR: a memory input or output (\"-\" as input or output name, -Imem, "
        "--data_frame) "
        "exchanges samples with a host program through the library (process, getOutput); a "
        "command line has none\n",
        stderr);
    return 214;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine reports its own failures and ends the process; memory can run out before it
  // runs.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("\n*** ERROR: trv: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "\n*** ERROR: trv: %s\n", e.what());
  }
  return 214;
}
