#pragma once

#include <string>

// TRVmain is part of the engine's installed interface.
#include "engine/public/trv_library.h"

namespace trv_2_99_115 {

struct ModuleFactories;

// TRVmain with the modules made by `factories` instead of the engine's own table.
P_handle* runEngineCommandLine(int argc, const char* const* argv, bool autonomousMode,
                               const ModuleFactories& factories);

// What the arguments argv[1..argc-1] ask for before any of them is read: help words ("-h..."),
// pipe words ("-xp_pipe..."), thread words ("-mt" with its digits-only count, "-nmt") and
// verbosity words ("-v", "-vv"). When they account for every argument, the command line is read
// in its informational form.
struct PrescanCounts {
  int help = 0;
  int pipe = 0;
  int threads = 0;
  int verbosity = 0;
  int total() const { return help + pipe + threads + verbosity; }
};
PrescanCounts prescanArguments(int argc, const char* const* argv);

// What keeps argv[0..argc-1] from being read as C strings: no word at all (argc below 1), a null
// vector, a null word. Empty when every word can be read.
std::string argumentVectorProblem(int argc, const char* const* argv);

}  // namespace trv_2_99_115
