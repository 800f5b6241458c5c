// The beat engine's exported interface (liboscorbeatk.so): start an analysis of a sound, poll
// it, cancel it, fetch its beat times and bar positions, shut it down.
#ifndef BEAT_API_OSCORBEAT_H
#define BEAT_API_OSCORBEAT_H

#include <string>
#include <vector>

#define OSCORBEAT_API __attribute__((visibility("default")))

namespace oscorbeat {

// A meter imposed on the analysis, or none.
// A fixed underlying type: any int value can reach process(), which refuses the unknown ones.
enum forced_meter : int {
  meter_4_4 = 0,   // four beats to the bar, beats divided in two
  meter_12_8 = 1,  // four beats to the bar, beats divided in three
  meter_3_4 = 2,   // three beats to the bar, beats divided in two
  meter_free = 3   // the analysis chooses
};

// A beat: its time in seconds from the start of the sound and its position in the bar (1 is
// the downbeat).
struct BeatMarker {
  double time;
  int position;
};

// Every call that takes a handle refuses a null one and one freed by shutdown (or never made by
// process) without reading it: std::invalid_argument "internal error: invalid process handle".
struct process_handle;

// The handle's life: process starts one worker; getState, getPosition, getMaxPosition and
// cancel may be called at any time, from one host thread at a time. getPosition rises from 0
// towards 1 while the worker runs (it never falls), and is 1.0 once it succeeded, -1.0 once it
// failed or was canceled. cancel asks the worker to stop at its next progress report (state 2
// until it has, then 3); with `wait` it returns once the worker has ended; a cancel after the
// end turns a finished handle into a canceled one (state 3, or 4 once the worker was joined,
// with the text "processing was canceled"). getErrorMessage, once the worker has ended
// (std::logic_error "error message requested while process is still running" before), is empty
// after success; the reference stays valid until shutdown, and its text changes only with such a
// late cancel.
//
// Starts the analysis of one sound. Several paths are files of equal sampling rate and length
// read as one mono signal: per frame, the mean of all channels of all files (a file that differs
// is refused as the reader's error). end_time 0 or less means the end of the sound. preferred_tempo
// and tempo_sigma (beats per minute) weigh the candidate tempi, which lie strictly between 30 and
// 250 BPM (a preferred tempo outside them, or a sigma too narrow to reach any, draws the tempo to
// the candidate nearest to it); without constant_tempo they weigh every 8 s analysis window (one
// every 0.5 s) but the first, so a sound shorter than about 8.5 s is tracked from its onsets alone.
// Throws std::logic_error and its subclasses on bad arguments (a start or end time that is not a
// finite number: "invalid start time (not a finite number)", "invalid end time (not a finite
// number)"), and std::runtime_error for a sound that cannot be read: a file that cannot be opened,
// or whose sampling rate lies outside 1000 to 768000 Hz. A sample that is not a finite number ends
// the analysis with an error text naming the file and the place.
OSCORBEAT_API process_handle* process(int path_count, char const** paths, bool constant_tempo,
                                      forced_meter meter, double preferred_tempo,
                                      double tempo_sigma, bool compute_positions, double start_time,
                                      double end_time);
// 0 running, 1 finished, 2 running with cancel requested, 3 canceled, 4 failed.
OSCORBEAT_API int getState(process_handle* handle);
OSCORBEAT_API double getPosition(process_handle* handle);
OSCORBEAT_API double getMaxPosition(process_handle* handle);
OSCORBEAT_API void cancel(process_handle* handle, bool wait);
// The beat times (and, when process was asked for them, the bar positions) of a finished
// analysis. Both throw std::logic_error "internal error: markers requested on incomplete
// process" ("internal error: beat positions requested on incomplete process") while the
// analysis runs, after it failed and after a cancel (also one made once the worker was joined:
// the handle then reports state 3 or 4 and its error text); getMarkersAndPosition also when the
// positions were not requested.
OSCORBEAT_API void getMarkers(process_handle* handle, std::vector<double>& markers);
OSCORBEAT_API void getMarkersAndPosition(process_handle* handle, std::vector<BeatMarker>& markers);
OSCORBEAT_API std::string const& getErrorMessage(process_handle* handle);
// Frees a handle whose worker has ended. A running analysis is not stopped: shutdown throws
// std::logic_error "shutdown of ongoing process" and the handle stays usable (cancel(handle,
// true), then shutdown).
OSCORBEAT_API void shutdown(process_handle* handle);
OSCORBEAT_API void getDefaultSettings(bool& constant_tempo, forced_meter& meter,
                                      double& preferred_tempo, double& tempo_sigma,
                                      bool& compute_positions);
OSCORBEAT_API char const* getVersion();

}  // namespace oscorbeat

#endif  // BEAT_API_OSCORBEAT_H
