#pragma once

namespace trv_2_99_115 {

// Called before the run reads its data (a sound, analysis data, a parameter file) from standard
// input (STDIN_FILENO) or writes its data to standard output (STDOUT_FILENO). In a command-line
// run a stream that is a pipe then goes through a relay of the process's own
// (platform/standard_streams.h), so that a signal ends a wait on a slow peer; a stream the run
// never uses is left alone, unread. A host program of the library keeps its streams as they are.
void useStandardStream(int stream);

}  // namespace trv_2_99_115
