// The descriptor engine's public interface: six low-level descriptors (loudness, sharpness,
// spectral centroid, decrease, rolloff and spread) computed frame by frame from a sound file on a
// worker thread that the host polls, cancels and reads through a process handle.
#ifndef DESCRIPTOR_API_OSCORDESCRIPTOR_H
#define DESCRIPTOR_API_OSCORDESCRIPTOR_H

#include <string>
#include <vector>

#define OSCORDESCRIPTOR_API __attribute__((visibility("default")))

namespace oscordescriptor {

// The exported descriptors; the value is also the descriptor's index in a handle's slots.
enum descriptor_type : int {
  LOUDNESS = 0,
  SHARPNESS = 1,
  SPECTRAL_CENTROID = 2,
  SPECTRAL_DECREASE = 3,
  SPECTRAL_ROLLOFF = 4,
  SPECTRAL_SPREAD = 5
};

// The analysis window of every frame.
enum window_type : int {
  WINDOW_BLACKMAN = 0,
  WINDOW_HAMMING = 1,
  WINDOW_HANNING = 2,  // Hann without its two zero end points
  WINDOW_HANNING2 = 3  // squared Hann
};

// What getState reports.
enum ProcessState : int {
  PROCESS_RUNNING = 0,
  PROCESS_FINISHED = 1,
  PROCESS_CANCEL_REQUESTED = 2,
  PROCESS_CANCELED = 3,
  PROCESS_FAILED = 4
};

// Every call that takes a handle refuses a null one and one freed by shutdown (or never made by
// process) without reading it: std::invalid_argument "internal error: invalid process handle".
struct process_handle;

// Starts the analysis of one sound file (or of several files of equal rate and length read as one
// signal: per frame, the mean of all channels of all files) on a worker thread. sampling_rate
// <= 0 analyses at the file's own rate; a rate above 768000 Hz is refused (std::out_of_range
// "invalid sampling rate (at most 768000 Hz)"), one below 1000 Hz fails the analysis ("invalid
// sampling rate 500 Hz: the analysis needs at least 1000 Hz ..."); a fractional rate is analysed
// at its whole part (44100.5 Hz as 44100 Hz), as the resampler takes whole rates; window_size
// and hop_size are in seconds, at the analysis rate a window of fewer than 16777216 samples and a
// hop of one sample or more; the FFT size is the smallest power of two holding the frame, times
// 2^fft_padding, and at most 16777216 points (fft_padding 0 to 12 for the default 0.06 s window
// at 44100 Hz, 0 to 11 at 96000 Hz). A window, hop or padding beyond is refused here, before any
// worker starts (std::out_of_range "invalid window size: ...", "invalid hop size: ...", "invalid
// FFT padding exponent: ... the exponent is at most <n>"). The analysis' memory grows with the
// FFT size: about 125 bytes a point, so some 1 MB at the default 8192 points, 1 GB at 8388608
// and 2 GB at 16777216; its time grows with the FFT size and the frame count (at the largest
// FFT, some 25 s for each second of sound at a hop of 0.02 s). Argument errors throw
// (std::out_of_range, std::invalid_argument, std::logic_error, std::runtime_error) and leave
// nothing allocated; a sound whose sampling rate lies outside 1000 to 768000 Hz is refused
// (std::runtime_error). A sample that is not a finite number ends the analysis with an error text
// naming the file and the place.
OSCORDESCRIPTOR_API process_handle* process(int path_count, char const** paths,
                                            double sampling_rate, window_type window_shape,
                                            double window_size, double hop_size, int fft_padding,
                                            std::vector<descriptor_type> const& descriptors);

// Frame times in seconds and the values of one requested descriptor, once the analysis finished.
// A window longer than the sound gives no frame: the analysis finishes (state 1) with no time and
// no value.
// Both throw std::logic_error "values requested on incomplete process" while the analysis runs,
// after it failed and after a cancel (also one made after the end: the handle then reports
// state 3 or 4 and its error text); getDescriptorValues also for a descriptor not requested.
// Loudness sums bin powers in each band and grows with the FFT's length in seconds: its values
// are comparable only between analyses of equal window_size, fft_padding and sampling_rate.
OSCORDESCRIPTOR_API void getDescriptorTimes(process_handle* handle, std::vector<double>& times);
OSCORDESCRIPTOR_API void getDescriptorValues(process_handle* handle, descriptor_type type,
                                             std::vector<double>& values);

// SDIF naming of the results: the frame type, and per descriptor its matrix type and name (null
// for a value outside the six descriptors).
OSCORDESCRIPTOR_API char const* getFrameType();
OSCORDESCRIPTOR_API char const* getMatrixType(descriptor_type type);
OSCORDESCRIPTOR_API char const* getMatrixName(descriptor_type type);

OSCORDESCRIPTOR_API void getDefaultSettings(double& sampling_rate, window_type& window_shape,
                                            double& window_size, double& hop_size,
                                            int& fft_padding);
OSCORDESCRIPTOR_API char const* getVersion();

// The handle's life, as the other analysis engines': getState, getPosition, getMaxPosition and
// cancel may be called at any time, from one host thread at a time. Distinct handles are
// independent: each analysis runs on its own worker thread, and any number may run at once, their
// handles driven from one host thread or from several. getPosition rises from 0
// towards 1 while the worker runs (it never falls), and is 1.0 once it succeeded, -1.0 once it
// failed or was canceled. cancel asks the worker to stop at its next progress report (state 2
// until it has, then 3); with `wait` it returns once the worker has ended; a cancel after the
// end turns a finished handle into a canceled one (state 3, or 4 once the worker was joined,
// with the text "processing was canceled"). getErrorMessage gives the text once the worker has
// ended (std::logic_error "error message requested while process is still running" before),
// empty after success; the reference stays valid until shutdown, and its text changes only with
// such a late cancel.
OSCORDESCRIPTOR_API ProcessState getState(process_handle* handle);
OSCORDESCRIPTOR_API double getPosition(process_handle* handle);
OSCORDESCRIPTOR_API double getMaxPosition(process_handle* handle);
OSCORDESCRIPTOR_API std::string const& getErrorMessage(process_handle* handle);
OSCORDESCRIPTOR_API void cancel(process_handle* handle, bool wait);
// Frees a handle whose worker has ended. A running analysis is not stopped: shutdown throws
// std::logic_error "shutdown of ongoing process" and the handle stays usable (cancel(handle,
// true), then shutdown).
OSCORDESCRIPTOR_API void shutdown(process_handle* handle);

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_API_OSCORDESCRIPTOR_H
