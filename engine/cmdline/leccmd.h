#pragma once

namespace trv_2_99_115 {

class P_handle;

// Reads one command line into the handle. argv[0] is the program name. True: stop, nothing is
// to be built (help printed or informational run); false: go on to the checks. Errors leave as
// ParameterError (a few options end the run with KernelExit).
bool readCommandLine(int argc, const char* const* argv, P_handle& handle, bool informationalRun);

// The early pass run before the message table is loaded: -quiet, -xp_pipe and -logfile.
void leccmd_initverb(int argc, const char* const* argv);

// Sound-file format letters (a16, wf, ...): libsndfile major format, sample size in bytes and
// the integer-samples flag. Prints a warning for what it does not know; never throws.
void parseSoundFileFormat(const char* text, int* majorFormat, int* sampleBytes,
                          int* integerSamples);

// Prints the usage for the help word (empty for none).
void printUsage(const char* programName, const char* word);

}  // namespace trv_2_99_115
