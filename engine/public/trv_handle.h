// Engine instances driven from an engine command line (trvinit), with samples in, output out and
// real-time values, from C++. Errors are reported through the error text (getErrorMessage) or,
// where a call says so, as the exceptions of trv_errors.h.
#ifndef TRV_HANDLE_H
#define TRV_HANDLE_H

#include <string>
#include <vector>

#include "trv_export.h"
#include "trv_namespace.h"
#include "trv_stream_records.h"

namespace trv_2_99_115 {

class P_handle;
class DataFrame;

// The engine instance as a host drives it: built from an engine command line by trvinit, fed
// with samples, run pass by pass on the caller's thread, emptied with getOutput and ended with
// shutdown. Calls on one handle must not overlap; distinct handles may run on distinct threads.
// An instance that takes samples or frames from memory (-Imem, -imem, frames of the host) or
// delivers its output to memory (output name "-") runs its whole graph on the caller's thread,
// whatever -mt or -nmt say; one that reads and writes files may also run parts of its graph on
// worker threads of its own (-mt; none with -nmt), which wait for the caller's passes. The
// samples are the same either way.
//
// Null and released handles: every call below refuses a null handle and one shut down already
// (or never made by trvinit) without reading it, and answers as its comment says (a failure value
// and the error text "<call>: the handle is null" or "<call>: the handle is not a live engine
// handle (released already?)", or TRVError for the calls that answer nothing). A pointer that a
// later trvinit happens to get again is that new handle.

// Builds an engine instance from argv[0..argc-1] (argv[0] the program name). With a memory sound
// output the output buffer is set up with blocks of outputBlockFrames frames. A preroll > 0
// puts the engine's latency ahead of its output as silence, so that output is ready from the
// first block on: the graph runs on silence until its output holds at least preroll frames, and
// on as far again as its latency bound reaches; the engine (on the caller's thread, as every
// engine with a memory output) then starts again from its beginning with S frames of silence in
// its output. Its output is thus that silence followed by exactly what it gives without a
// preroll. S, in frames of the output (at the output's rate, -H), is the silence the input took
// until the output held preroll frames, counted at the output's rate, or, where that is more,
// the most frames a host feeding the input frame by frame would lack at any pass (the frames its
// input is due at the output's rate, times the stretch where it is below 1, less those ready):
// a host that takes, after each block, the output frames its input is due never runs dry, and
// waits for no more where the stretch is 1 or more. Under a stretch s below 1 the first term
// counts the input's silence unstretched: a host fed frame by frame then holds frames it is not
// due yet, about the silence times 1 - s (1665 at -D0.5, 3406 at -D0.3 for a 2048-sample window
// at a hop of 256, 44.1 kHz; 833 and 1703 at -M1024 with its own hop). Where the engine
// transposes by resampling (-transmo 0, or 1 downwards, with a transposition option that builds the
// resampler), the preroll runs at the lowest transposition the resampler is made for, the lowest
// of the -trans curve (with -transnc) and -resM: its latency grows as the transposition falls,
// so that the silence holds for every transposition from that one up, along the curve or set
// later with set_const_transpose (-trans 0 -resM -500 prepares it for -500 cents); at a higher
// transposition the host holds the latencies' difference in frames it is not due yet. With a
// stretch s (the -D of the command line, the lowest of a curve) and
// the output at the input's rate, S is at least preroll / s and at most preroll / s +
// getMaxDelay(handle, t), t the lowest transposition above (0 without one). Preroll 1
// gives the latency itself, at most getMaxDelay: S = 2305 for a 2048-sample window at a hop of
// 256 (44.1 kHz, -A -D1 -Z), 4865 at -D0.3, 641 with -H11025 (2564 frames of the input: the
// silence is whole output frames, so in frames of the input it may pass getMaxDelay by less than
// one output frame's worth); a
// preroll of 65536 frames gives S = 66561 at -D1, 26961 at -D2.5 and 94977 at -D0.7 (a
// 1024-sample window). *latency receives the input position minus the output position: -S in
// frames of the input (S times the input rate over the output rate; getOBufLevel gives S before
// the first process; getCurrDelay starts there and rises by the frames fed). A preroll above
// 1048576 frames is refused before any work, one of more than 2^26 samples (frames times channels)
// before the graph runs, and so is a negative one
// ("trvinit: preroll ..."). A preroll needs samples of the first input from memory (-Imem): an
// engine that reads its sound from a file, or analysis frames the host gives, has no lag to fill
// and refuses one ("trvinit: a preroll ... needs the first input's samples from memory ...");
// one whose output goes to a file (or standard output) ignores it: its file starts with its
// sound, *latency is 0. Returns false on success (*out the handle), true on failure (*out null,
// *latency 0, the error text set). `out` may not be null; `latency` may.
// The words are those of a trv command line (trv -ha lists them). Samples from memory:
// "-Imem" "-numC" "<channels>" "-R<rate>" (the second input of a two-input graph: "-imem"; an
// option given twice, -numC as any other that sets one value, counts with its last value; -numC
// 0 is one channel, as no -numC is). -numC gives the channels of every input and of the output:
// a second memory input has as many channels as the first, interleaved alike. A number right
// after -Imem or -imem is that input's analysis step in samples, as after -I and -i: "-imem 1"
// steps the second input's analysis by one sample (no channel count: the output of such a line
// is not that of -imem alone);
// two memory inputs mix what trv mixes from the same sounds in files, a second input that ends
// before the first included (process with an inFrames2 of -1 declares its end), except under a
// multiplying mixer (-Gmul, -Gamul, -Gpmul) with sounds of unequal length: trv reads a second
// input of a file over the first input's whole length, scaled to the two sounds' lengths,
// where a memory input, whose length is not known, takes the first input's steps (and, once
// ended, mixes as silence until the first input ends: the mix is as long as trv's);
// output into memory: "--" as the last word ("--data_frame": analysis frames). Without "--" the
// output goes where trv's would: to the file the command line names, or, naming none, to standard
// output as raw samples; getOutput then refuses to take it. A sound file the command line names
// for a memory input holds 32-bit floats (the host's samples, 16-bit ones scaled to [-1, 1]), in
// the type its name's extension gives (x.raw: raw floats), unless -Os chooses a format. For
// example
//   {"trv", "-Imem", "-numC", "1", "-R44100", "-A", "-D2", "-Z", "-nmt", "--"}.
// Transposition needs a transposition stage on the command line: -transmo defaults to 0
// (resampling), whose resampler only a transposition option such as -trans 0 builds, so that
// "-A -D1 -Z" stretches but refuses set_const_transpose; "-A -D1 -trans 0 -Z" (or -transmo 2,
// the spectral domain) transposes. Resampling stretches the sound by the transposition in the
// phase vocoder and reads it back at its length: the sound keeps the input's times in every mode
// (a preroll's silence is its delay, at any transposition and along curves), but without -P1 (or
// -P2) a sharp onset, rising much faster than a window, comes out as the stretch made it: with an
// FFT of the window's length it goes on with the phases of the first window that reached it,
// about (1 / t - 1) half windows late, t the transposition's factor (a third of a half window
// late at -500 cents, a fifth early at +400), from about 600 cents on spread over tens of
// milliseconds too; with a longer FFT (-N) spread around its time over up to a window. With -P1
// within a millisecond, as in the spectral domain; a rise of 30 ms or more keeps its place.
// Real-time slots: "@n@" in place of an option's value makes that value slot n of the vector that
// setRtParams writes, read by the option's module at every frame it makes from then on (so that the
// output follows from at most getMaxDelay frames before the input fed at the change on);
// getRtParamsSize is the highest slot plus 1. Each value of a list is a slot of its own ("@1@,@2@";
// "::@3@" for the second track). The options whose value may be a slot: -envf0max, -lpcorder,
// -envorder (the envelope's f0 limit and orders); -envscal, -envscal-pw, -envscal-en, -envscal-ml,
// -envscal-no (factor and level); -envrd, -envrdnew, -envgl, -envglnew (the glottal model, with
// -F0); -vu_errlev, -vu_remix; -sh_rand (with -shape); -td_ampfac, -td_relax, -td_relaxto (with
// -td_relax), -td_mina, -td_minren; -Ffshift, -ffshift; -avdet, -avalpha, -avbeta, -avsfac,
// -avrelax (with -Fsub); -Gcross @a,b,c,d,e@ (X, x, Y, y and q: five slots) and -cross_exp. A slot
// given to any other option is refused, naming the option ("trvinit: -trans takes no real-time slot
// ..."): set_const_transpose and set_const_dilate change -trans and -D of a running engine.
// -envwarp @n@ is a vector slot: it holds the number of a block of break points in the engine's
// block store, which only a streaming handle's set_env_warp_array fills (trv_setup.h); trvinit
// refuses it, a warp file being what an engine instance takes. setRtParams refuses, for every slot
// it would write, the values its option refuses: NaN, infinities and values beyond single
// precision; for the options whose value a set-up's setter controls, the setter's range (-envf0max
// 0 to 768000 Hz, -lpcorder 1 to 1000, -envscal* -4 to 4, -envrd 0 to 10, -vu_remix, -td_ampfac and
// -td_relaxto -100 to 100, -td_relax -1e6 to 1e6 ms, -Gcross -1000 to 1000, -cross_exp 0 to 4).
// Refused (true, with a text saying how to ask for memory input and output): argc below 1, a
// null argv or word, the program name alone, the trv program's own words --help and --version.
// With a memory sound output, outputBlockFrames below 1, or blocks of more than 2^26 samples
// (frames times channels), are refused too ("trvinit: outputBlockFrames: ...").
TRV_EXPORT bool trvinit(int argc, const char* const* argv, P_handle** out, int outputBlockFrames,
                        int preroll, int* latency);
// Stops the graph, discards every output not read yet, releases the graph and frees the handle.
// A null handle is ignored; one that is not live (shut down already) is left unread, with the
// error text set.
TRV_EXPORT void shutdown(P_handle* handle);

// Output level: queued records when the output is analysis data, else frames ready in the output
// buffer (-1 when the buffer has no channel, and for a null or released handle).
TRV_EXPORT int getOBufLevel(P_handle* handle);
// Frames fed minus the input position the output has reached (low 32 bits), in frames of the
// first input: how far the output lags behind what was fed. The position is the input time of the
// latest sound frame the output module took (into memory, or for the file a command line names;
// a normalised file is written at the end, its position counts all the same), or, for an output
// of records or analysis frames, the time of the latest frame they came from. An output that
// reports no position (an analysis written to a data file) leaves it at 0: the value is then the
// frames fed. -S after a preroll of S frames of silence (trvinit), rising by the frames fed; 0 for
// a null or released handle.
TRV_EXPORT int getCurrDelay(P_handle* handle);
// The bound of that lag while the engine transposes by `transposition` cents, in frames of the
// input: getCurrDelay never exceeds it, and a preroll's silence S (trvinit, preroll 1) takes at
// most that much. It sizes a host's buffers; the exact latency is S, which a preroll measures.
// It counts the lowest stretch of the engine's stretch curve (the -D of the command line, or
// what set_const_dilate set last): a stretch s below 1 lengthens the lag by about half a window
// times 1 / s - 1 (2.4 windows in all at 0.3, 5.8 at 0.1); one above 1 lags no more than 1.
// Where a time-domain resampler transposes (-transmo 0, or 1 downwards) the lag grows as the
// transposition falls below 0, as it does as the stretch falls; an upward transposition lags no
// more than none. For a stream whose stretch or transposition moves: give the lowest
// transposition it will use (0 when it never falls below 0), and ask while the lowest stretch
// is set (set_const_dilate with it, then the stretch to start with); the bound holds for every
// value above those. -1 for a null or released handle and for a transposition that is not a
// finite number or lies beyond +-4800 cents (the error text "getMaxDelay: ..." says which).
TRV_EXPORT int getMaxDelay(P_handle* handle, double transposition);
// Frames memory input `input` (0 or 1) needs before its next frame, that is before the next pass
// of the graph (not before the next output, which the latency decides: feeding fewer makes a
// call that runs nothing); 0 for any other input; -1 for a null or released handle.
TRV_EXPORT int getRequiredFrames(P_handle* handle, int input);
// Frames of one analysis window of memory input `input`; -1 for any other input and for a null
// or released handle.
TRV_EXPORT int getWindowSize(P_handle* handle, int input);
// FFT size of the analysis of input `input`; -1 for an index other than 0 or 1 and for a null or
// released handle.
TRV_EXPORT int getFFTSize(P_handle* handle, int input);
// The progress the graph last reported, 0 to 1; -1.0 for a null or released handle.
TRV_EXPORT double getPosition(P_handle* handle);
// 1.0, whatever the handle (it is not read).
TRV_EXPORT double getMaxPosition(P_handle* handle);
// The status text of the last progress report (a copy: the text changes with the next report);
// empty for a null or released handle.
TRV_EXPORT std::string getStatusMessage(P_handle* handle);

// Copies the process-wide error text into buffer (at most length - 1 characters and a NUL).
// Returns false, writing nothing, for a null buffer or a length below 1. The text is one for the
// whole process: each failing call stores its text once, whole, as it returns, and a failure on
// another thread, of any handle, replaces it. A host that drives handles from several threads
// and needs each failure's own text holds one lock of its own around every call that may fail and
// the read that follows it (trv_c_api.h says more).
TRV_EXPORT bool getErrorMessage(char* buffer, int length);
// Feeds inFrames interleaved frames of the first input and inFrames2 of the second (null: that
// many frames of silence) and runs the graph whenever every memory input holds the frames it
// asked for. Frames of one input given ahead of the other's wait for them (frames of the second
// input alone, with inFrames 0, too). An inFrames2 of -1 (in2 not read) declares the end of the
// second input: the frames given before are all it has; this call and the later ones feed the
// first input alone (more frames of the second are refused), and the mix goes on as trv's does
// when the second sound file ends first, until processToEOF ends the first input; -1 on an
// engine of one input is refused. A 16-bit sample s fed into a sample ring enters as the
// single-precision product float(s) * (1.0f / 32767.0f), the float nearest 1/32767 (a host that
// converts its samples to floats in the same way gets the same output from the float calls); a
// sample that is not a finite number (NaN, infinity) or lies beyond +-1e6 (120 dB above full scale,
// more than the engine's single-precision spectra carry) enters as silence, so that it cannot spoil
// the rest of the stream. Returns the output level, or -1 on failure (error text set). Frames the
// engine cannot take are refused with -1, never dropped: a negative count (but the -1 above),
// frames of a second input the graph lacks (inFrames2 must then be 0), frames of an engine that
// reads its input from a file, and any frame once the input has ended (processToEOF, or the graph
// ended or stopped). A null `in` or `in2` is silence the engine makes itself: at most 1048576
// frames a call (refused above, "process: inFrames ... of silence"). The library exports the
// instances whose In1 and In2 are each one of `const float`, `const short` and `const double`: name
// them (process<const float, const float>(...)) or pass pointers to const; a plain float* deduces
// an instance the library does not have, and the host fails to link.
template <class In1, class In2>
TRV_EXPORT int process(P_handle* handle, In1* in, int inFrames, In2* in2, int inFrames2);
// Feeds one whole analysis window of the first input (inFrames = getWindowSize(handle, 0)),
// whose first frame lies at soundPos, in frames from the start of the input (T: const float or
// const short). On a -Imem sample input the window replaces what the input holds and is analysed
// alone, as the frame at that position: frames fed this way stand each for itself (the next may
// lie anywhere, before 0 too: the frame then gives the same output, and getCurrDelay counts from
// its position). A null frame is a window of silence. -1 on failure: a frame of another size
// (the text gives both sizes), a position that is not a finite number, and, as for process, a
// dead handle or an input that has ended.
template <class T>
TRV_EXPORT int processFrame(P_handle* handle, T* frame, int inFrames, double soundPos);
// Declares the end of the input and runs the graph until it has ended or stopped, or, with
// minFrames > 0, until the output level reaches minFrames. Returns the output level, 0 for a null
// handle, -1 on failure (a released handle included). No frame is taken afterwards.
TRV_EXPORT int processToEOF(P_handle* handle, int minFrames);
// Runs the graph as far as its input allows: -1 when its last part has ended (or for a null or
// released handle), 1 when a progress report arrived during the call, else 0. It drives an
// engine that reads its input from files. On an engine with memory inputs it runs only the
// passes the frames already given allow, none while an input waits for frames
// (getRequiredFrames above 0), which the feeding calls run themselves: called between feeds it
// adds nothing, and the output stays what it is without it.
TRV_EXPORT int process(P_handle* handle);

// Real-time values: overwrites the leading min(size, values.size()) slots. TRVError for a null or
// released handle, and for a value a slot's option refuses (above, at trvinit: "setRtParams:
// slot <n>, the <quantity> of <option>, <value> is ..."), before any slot changes.
TRV_EXPORT void setRtParams(P_handle* handle, const std::vector<double>& values);
// The number of real-time slots; -1 for a null or released handle.
TRV_EXPORT int getRtParamsSize(P_handle* handle);
// Makes the total transposition (transpose + transposeKeepEnv, cents) and its envelope-kept
// part constant; a curve whose value at time 0 already equals the new value stays as it is. A
// total or envelope-kept part that is not a number or lies beyond ±4800 cents is refused
// (std::invalid_argument), the curves unchanged. So is a total other than 0 on an engine whose
// sound has no stage to transpose it: one without a synthesis (a resampling or a copy of its
// input), one whose analysis frames carry no frequencies (a command line without a stretch or
// transposition option such as -D1 or -trans 0), and one that transposes by resampling
// (-transmo 0, the default, or 1 downwards) without the resampler that a transposition option
// such as -trans 0 builds, and, while they run, an engine with worker threads (-mt on a
// file-to-file command line: its curves may change only between the runs of a single-threaded
// graph). (An engine that outputs analysis data, or resynthesises a host's frames, takes the
// value as it is: the frames carry it.) Every refusal is a std::invalid_argument ("<call>:
// ..."); a null or released handle alone gives TRVError.
TRV_EXPORT void set_const_transpose(P_handle* handle, double transpose, double transposeKeepEnv);
// Makes the time dilation constant, under the same rule; a dilation that is not above 0 and at
// most 1000 (a NaN or infinity included) is refused the same way, and so is a dilation other
// than 1 on an engine without a synthesis or whose analysis frames carry no frequencies, or on
// one whose worker threads run.
TRV_EXPORT void set_const_dilate(P_handle* handle, double dilation);

// Takes at most obuf_frames frames (samples) or records out of the handle, as many as are ready
// up to that count in one call; *obuflevel (when not null) receives what is left. Samples are
// the engine's floats for float and double, a peak beyond full scale saturating to -1 or 1 (a
// NaN to -1), so that they lie in [-1, 1]; short takes them times 32767 and int
// times 2^31, rounded to the nearest, a sample at or beyond full scale saturating to 32767 or
// -32767 (INT_MAX or INT_MIN), a NaN to the negative bound. Records are taken in queue order while
// the first item is of the asked kind. A negative count returns 0 and touches nothing. -1, taking
// nothing and leaving *obuflevel unwritten: a null or released handle, a null `out` with
// obuf_frames above 0, and samples of an engine that writes its output to a file. T: short, int,
// float, double and the records of trv_stream_records.h (ComplexSpecInfo, AmPhFrSpecInfo, F0Info,
// FormantInfo, TransientInfo, ExtendedTransientInfo, VufInfo) and DataFrame* (trv_frame.h).
template <class T>
TRV_EXPORT int getOutput(P_handle* handle, T* out, int obuf_frames, int* obuflevel);

}  // namespace trv_2_99_115

#endif  // TRV_HANDLE_H
