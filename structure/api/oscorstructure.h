// The structure engine (liboscorstructurek): a self-similarity summary of a sound's structure,
// written as an SDIF file. One analysis per `process` call runs on a worker thread; the host
// polls its state and position, may cancel it, reads the error text once it has ended and frees
// the handle with `shutdown`.
#ifndef STRUCTURE_API_OSCORSTRUCTURE_H
#define STRUCTURE_API_OSCORSTRUCTURE_H

#include <string>

#define OSCORSTRUCTURE_API __attribute__((visibility("default")))

namespace oscorstructure {

// Features compared: timbre (13 mel-cepstral and 12 spectral-contrast values per frame), harmo
// (12 pitch classes) or both.
enum features_type { timbre = 0, harmo = 1, mixed = 2 };
// How the features are modelled over each window.
enum modeling_type { mean = 0, meanvar = 1, fft = 2, mph = 3 };

// Every call that takes a handle refuses a null one and one freed by shutdown (or never made by
// process) without reading it: std::invalid_argument "internal error: invalid process handle".
struct process_handle;

// mixed, mean, window 1.0 s, step 0.5 s.
OSCORSTRUCTURE_API void getDefaultSettings(features_type& features, modeling_type& modeling,
                                           double& window, double& step);
// "1.8.2".
OSCORSTRUCTURE_API char const* getVersion();
// Starts the analysis of the sound in `paths` (several paths: one signal read from the parts) and
// returns its handle once the worker runs. A sound of several channels is analysed as one
// signal, the mean of its channels (frame by frame, their sum divided by their count). Argument
// errors: std::out_of_range "invalid number of input paths", "invalid modeling window", "invalid
// modeling step" (a window or step that is not a number above 0 and at most 86400 s), "invalid
// modeling step: ..." (a step that gives more than 16384 window times over the sound), "invalid
// modeling window: ..." (an mph window that holds a single feature frame: shorter than 0.034 s with
// timbre, 0.067 s with harmo or mixed features, it would give every window the same model);
// std::invalid_argument "invalid input paths", "invalid output path", "the output file '<output>'
// is the input sound file '<input>'" (the same file under any name); std::logic_error "invalid
// feature selection", "invalid modeling specification"; the reader's errors (std::runtime_error)
// for a sound that cannot be opened or whose sampling rate lies outside 1000 to 768000 Hz. The
// analysis fails with a text naming the place when a sample is not a finite number or lies beyond
// 1e12. The output appears only once complete and replaces a regular file in one step; a device
// (/dev/null) or a pipe is written to.
OSCORSTRUCTURE_API process_handle* process(int pathCount, char const** paths, char const* output,
                                           features_type features, modeling_type modeling,
                                           double window, double step);
OSCORSTRUCTURE_API double getMaxPosition(process_handle* handle);
// The progress in 0 .. 1 while running, which never falls; 1.0 after success, -1.0 after a
// failure or cancel.
OSCORSTRUCTURE_API double getPosition(process_handle* handle);
// 0 running, 1 done, 2 cancel requested while running, 3 canceled, 4 failed.
OSCORSTRUCTURE_API int getState(process_handle* handle);
// The error text once the worker has ended (empty after success); std::logic_error while it runs.
// The reference stays valid until shutdown; its text changes only when a cancel comes after the
// end ("processing was canceled").
OSCORSTRUCTURE_API std::string const& getErrorMessage(process_handle* handle);
// Asks the worker to stop at its next progress report; with `wait`, returns once it has ended.
OSCORSTRUCTURE_API void cancel(process_handle* handle, bool wait);
// Frees a handle whose worker has ended (std::logic_error "shutdown of ongoing process" else).
OSCORSTRUCTURE_API void shutdown(process_handle* handle);

}  // namespace oscorstructure

#endif  // STRUCTURE_API_OSCORSTRUCTURE_H
