#pragma once

#include "engine/core/trv_export.h"

namespace trv_2_99_115 {

class P_handle;
struct ModuleFactories;

// The single entry into the phase-vocoder engine. Reads the engine command line argv[0..argc-1]
// (argv[0] the program name; the vector is only read) into a new engine handle, builds its module
// graph, cuts it into thread parts and starts their threads. Then:
// - library mode (autonomousMode false, or an input or the output in memory): returns the handle,
//   which the caller owns from then on and drives pass by pass;
// - command-line mode: runs the graph to the end of its input, completes the outputs, prints the
//   CPU time, destroys the handle and ends through the exit callback with status 0.
// Help and version requests return null after the exit callback. Every failure is caught here:
// in command-line mode it is reported and the run ends through the exit callback with -42; in
// library mode it leaves as a TRVError, after the handle was released. The last three parameters
// carry nothing.
TRV_EXPORT P_handle* TRVmain(int argc, const char* const* argv, bool autonomousMode, void*, int,
                             const char*);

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

}  // namespace trv_2_99_115
