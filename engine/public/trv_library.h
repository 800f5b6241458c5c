// The phase-vocoder engine as a whole: its one-time start in a process, its command-line entry
// and the call a host's interrupt handler makes.
#ifndef TRV_LIBRARY_H
#define TRV_LIBRARY_H

#include "trv_export.h"
#include "trv_namespace.h"

namespace trv_2_99_115 {

class P_handle;

// Prepares the process once for the engine: starts the SDIF layer, installs the engine's SDIF
// warning function and installs the output callback table for the mode of this first call
// (autonomousMode true: the command-line sinks; false: the library sinks). Later calls change
// nothing. Returns true. A failure of the SDIF layer's start propagates as that layer's
// exception and leaves the process unprepared, so a later call tries again.
TRV_EXPORT bool initLibrary(bool autonomousMode);

// The single entry into the phase-vocoder engine. Reads the engine command line argv[0..argc-1]
// (argv[0] the program name; the vector is only read) into a new engine handle, builds its module
// graph, cuts it into thread parts and starts their threads. Then:
// - library mode (autonomousMode false, or an input or the output in memory): returns the handle,
//   which the caller owns from then on and drives pass by pass (trv_handle.h);
// - command-line mode: runs the graph to the end of its input, completes the outputs, prints the
//   CPU time, destroys the handle and ends through the exit callback with status 0.
// Help and version requests return null after the exit callback. Every failure is caught here:
// in command-line mode it is reported and the run ends through the exit callback with -42; in
// library mode it leaves as a TRVError (trv_errors.h), after the handle was released. The last
// three parameters carry nothing.
TRV_EXPORT P_handle* TRVmain(int argc, const char* const* argv, bool autonomousMode, void*, int,
                             const char*);

}  // namespace trv_2_99_115

namespace trv_internal {

// For a host's handler of the signals that end a run: 2 (interrupt), 15 (terminate) and 1
// (hang-up). The first one raises the abort count, which asks every thread part to stop at its
// next pass boundary (a command-line run that has not begun to process ends without output); it
// decides the status of a command-line run that then ends: 128 + its number. In a library
// process (initLibrary(false)) each one stops the engines that exist when it comes, those being
// set up included: a preroll ends, and their processing calls then refuse input (-1, "... an
// interrupt (trv_abort) stopped the engine ..."); an engine made after it (trvinit, any set-up of
// trv_setup.h or trv_c_api.h) runs as if no signal had come, so that a plug-in renders again
// after a Ctrl-C. A later one, in a command-line process (initLibrary(true)), ends the process at
// once with 128 + its own number, after removing the temporaries of the run's outputs, so that
// the files under the outputs' names stay as they were (an output that is being renamed into
// place completes first: the call then returns and the process ends right after); in a library
// process it calls the exit callback with status 0, which returns, and raises the count again (it
// stops the engines that exist then, as the first one did). In a command-line process, 13
// (SIGPIPE), 3 (SIGQUIT), 14 (SIGALRM), 10 and 12 (SIGUSR1, SIGUSR2), signals whose default
// action ends a process, end it as that action does, after removing the temporaries of the run's
// outputs in the same way; in a library process they do nothing. Only async-signal-safe work is
// done. Other signals do nothing.
TRV_EXPORT void trv_abort(int signal);

}  // namespace trv_internal

#endif  // TRV_LIBRARY_H
