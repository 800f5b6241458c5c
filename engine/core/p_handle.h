#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/analysis_settings.h"
#include "engine/core/analysis_shared.h"
#include "engine/core/break_point_set.h"
#include "engine/core/brkpoint.h"
#include "engine/core/env_scaling_base.h"
#include "engine/core/equal_loudness_tables.h"
#include "engine/core/handle_api_part.h"
#include "engine/core/handle_vector.h"
#include "engine/core/input_files.h"
#include "engine/core/input_settings.h"
#include "engine/core/output_settings.h"
#include "engine/core/reader_settings.h"
#include "engine/core/shape_delay_info.h"
#include "engine/core/sound_output_state.h"
#include "engine/core/synthesis_settings.h"
#include "engine/core/vuf_compensation_model.h"
#include "engine/core/window_data.h"

namespace trv_2_99_115 {

class DataFrame;
class Module;
class Module_Synthese;
struct DataOutputShared;
struct Patch;

// Sample positions of an input, published by its input module.
struct InputPositionRecord {
  std::int64_t current = 0;  // next sample position the input reads
  std::int64_t start = 0;    // sample position at which the input begins
};

// The engine handle: the one object a run of the phase-vocoder engine lives in. TRVmain creates
// it with `new`, the command-line reader stores the option values into it, graph construction
// builds one Patch per channel into it and cuts the graph into thread parts; every module keeps
// a plain pointer to it and reads its settings here. In library mode the handle API holds it as
// its opaque handle.
//
// Its first layer, HandleApiPart, is what the handle API and the scheduler use; the members below
// are the engine part: settings records, break-point functions, window tables, equal-loudness
// tables, the graph and the processor flags. Arrays of two hold one value per input.
//
// Teardown: P_handle::releasePatches drops the graph (output modules complete their files in
// their destructors), then `delete` destroys the rest. Both stop and join any worker thread of
// the handle first, so nothing is freed under a running thread, and the destructor releases the
// graph itself when the owner did not. The graph and its threads are built by the driver, which
// lies above this layer: it leaves its release routine in `graphRelease` when it starts a graph,
// and the destructor calls that.
//
// Threads: the settings are written before any worker thread starts and only read afterwards.
// stopRequest, windowsReady, negativeInputParam and memOutputFlags are shared between threads
// and atomic; tableMutex and windowMutex guard the one-time building of shared tables.
class P_handle : public HandleApiPart {
 public:
  // Every member at its default; the processor is probed for its vector units.
  P_handle();
  P_handle(const P_handle&) = delete;
  P_handle& operator=(const P_handle&) = delete;
  ~P_handle();

  // True while `handle` is an engine handle that was made and not yet destroyed: the handle API
  // asks before it reads through a pointer a host gave it, so that a released handle is refused.
  static bool isLive(const P_handle* handle);

  // Drops every channel's Patch and the chain still under construction, deleting each module
  // whose last reference goes, in chain order. The patch table keeps one (null) entry per
  // channel; currentPatch becomes null. Stops and joins the worker threads first. A second call
  // does nothing. Never throws.
  void releasePatches() noexcept;

  // Lets every module of every channel complete its output (Module::finish), channel 0 first,
  // before the graph is released; the first error leaves as an exception.
  void finishOutputs();

  // When a worker thread of the handle still runs: requests a stop (stopRequest) and joins every
  // such thread, in part order; the workers end at their next pass boundary. Otherwise changes
  // nothing.
  void stopWorkers() noexcept;

  // Cuts every channel's Patch at its thread connectors into consecutive thread parts (`parts`),
  // makes each junction live and gives part 0 leave to stop. Returns true; every failure throws
  // (InternalError, std::bad_alloc). Called once, before any worker thread runs.
  bool prepareThreads();

  // Option -nvec N: a set bit 1 switches off the SSE and SSE2 paths, a set bit 0 the simple SSE
  // and SSE2 paths. A clear bit keeps the probed value: the option never enables a path the
  // processor lacks.
  void applyVectorOption(int n);

  // commandLine from every argument, argv[0] first: each argument that holds a blank in double
  // quotes, any other as it is, each followed by one blank. Null arguments are skipped.
  void setCommandLine(int argc, const char* const* argv);

  // The number of analysis chains of input `track` (0 first input, 1 second input): every
  // channel has its own first-input chain; a second input builds one chain per channel it
  // delivers, up to the channel count, and the last one serves the remaining channels (a single
  // one with -c). The channels of a track that are analysed together are these chains.
  int trackChannels(int track) const;

  // An upper bound, in samples, of how far the output lags behind the input for a transposition
  // of `cents` and the lowest stretch of the handle's stretch curve (or `stretch`, when it is
  // lower: a stretch about to be set), from the window tables, the analysis hop and the
  // analysis, synthesis and resampler modules of the first channel that has any of them. Reads
  // only; never throws. A handle that cannot answer yet (no patches, no window table built, an
  // oversampling factor or synthesis step divider that would make a hop of zero or less) gives 0.
  int getMaxDelay(double cents, double stretch = std::numeric_limits<double>::infinity()) const;

  MBPF f0Bpf[2];   // f0 curve of the input (zero values: unvoiced)
  MBPF vufBpf[2];  // voiced/unvoiced frequency curve of the input
  SynthesisSettings synthesis;
  ReaderSettings reader;  // command-line parameters no other record holds

  // Processing flags and values.
  std::int32_t synthesisOn = 0;  // the chain gets a synthesis module
  std::int32_t amplifierOn = 0;  // the chain gets an amplifier
  std::int32_t verbose = 0;      // -v
  // The first input is delivered as frames by the caller: 0 no, 1 full FFT frames (-memfullfft),
  // 2 FFT frames (-memfft), 3 analysis frames (-memana).
  std::int32_t memInputKind = 0;
  float filterFreqLimFac = 1.0f;       // -filterFreqLimFac
  bool dataInput[2] = {false, false};  // the input reads analysis data (-memana, -isdata)
  // Frames the caller hands to the frame inputs of a track (-memana, -memfft, -memfullfft): entry
  // g x numChannels + c is frame g of channel c. Borrowed; each input clears the entries it took.
  std::vector<const DataFrame*> inputFrameTable[2];
  double memFrameStep = -1.0;        // frame step given with the frames; negative: none
  bool spectralInputActive = false;  // frames are handed over one group per pass

  InputSettings input[2] = {InputSettings::defaultsFor(0), InputSettings::defaultsFor(1)};

  // Input-side settings of the analysis-data output.
  bool dataOutputRequested = false;  // analysis-data output was asked for
  // Kind of analysis data the output receives: 0 none, 1 complex spectrum, 2 amplitude/phase,
  // 3 amplitude/frequency peaks, 4 mask, 5 f0, 6 formants, 7 transients, 8 voiced/unvoiced
  // frequency, 10 glottal parameters.
  std::int32_t dataOutputKind = 0;
  std::string averageSegments;   // -avseg: averaging segments (numbers or a segment file)
  std::int32_t averageMode = 0;  // -avseg, -OM1, -OM2: averaging mode, 0 none
  char dataOutputType = 'f';     // mode letter of the analysis-data output

  AnalysisSettings analysis[2];
  AnalysisShared analysisShared;  // tables and request words shared by the short-time analyses
  OutputSettings output[2];       // the output, then the reference format
  SoundOutputState soundOutput;   // shared by the output modules of all channels
  // The SDIF file and the deferred frames shared by the analysis-data outputs of all channels
  // (engine/io/ocanal_data.h); made by the first one that connects.
  std::shared_ptr<DataOutputShared> dataOutputShared;

  std::mutex tableMutex;  // one-time building of shared per-channel tables
  EqualLoudnessTables equalLoudness;
  // The envelope scaling base: a view of equalLoudness and of analysisShared's scaling state.
  trv_internal::EnvScalingBase envScalingBase{&equalLoudness, &analysisShared};
  std::vector<float> filterModeVector[2];     // the input's mode filters' shared template
  std::mutex windowMutex[2];                  // building of the input's window table
  std::vector<SWindow> windows[2];            // the input's window table, one per size
  HandleVector<std::int32_t> windowSizes[2];  // window lengths of the table, in samples
  std::vector<std::unique_ptr<WindowData>> windowData[2];  // per table entry, owned

  // Run settings.
  double oversampling = 8.0;                           // -oversamp
  double f0ResampleValues[3] = {-1.0, -1.0, -1.0};     // written by -f0 and the resampling options
  std::atomic<bool> memOutputFlags[2] = {true, true};  // set again by the memory output per frame
  std::int32_t filterCombineMode[2] = {0, 0};  // 0 Mul, 1 Max, 2 Direct (-FCombine*, -fCombine*)

  std::vector<Patch*> patches;    // one per channel: the chain of input 1; owned
  Patch* currentPatch = nullptr;  // chain under construction; owned; null between channels
  // Releases the graph above (patches, their modules, the worker threads); set by the layer that
  // builds the graph when it starts one, null while the handle never held one.
  void (*graphRelease)(P_handle&) noexcept = nullptr;
  std::vector<Module*> analysisByChannel[2];  // analysis module per channel; not owned
  BreakPointSet bpfSet;                       // time-varying transformation parameters
  double analysisReach = 0.0;                 // largest analysis reach of the handle's analyses
  double inputSampleRate = 0.0;  // sample rate of the input in Hz, stored by the input modules
  std::string commandLine;       // the arguments joined (setCommandLine)
  InputFiles inputFiles;         // the files the run reads: no output may be one of them

  // Run flags.
  std::uint8_t filterFlag[2] = {0, 0};   // shared by the input's template filters
  std::atomic<bool> stopRequest{false};  // set by shutdown, a failing trvinit and part failures
  // The interrupts the process had when the handle was made (abortCountBehindNewEngine): only
  // a later one stops it.
  int abortBehind = 0;
  // True once an interrupt came that stops this handle.
  bool interrupted() const;
  std::atomic<bool> windowsReady[2] = {false, false};  // the input's window table exists
  // The input's FFT size was said to be rounded to a power of two: the warning is given once
  // per input, not by every channel and module that takes the size.
  std::atomic<bool> fftSizeRounded[2] = {false, false};
  bool mixerNamed = false;                      // -G
  std::atomic<bool> envtrHeldWarned{false};     // -envtr held a whole envelope: said once
  std::atomic<bool> negativeInputParam{false};  // an input's break-point parameter is negative
  // Per input, the position record its input module published when built; not owned. Null
  // means the input begins at sample 0. The amplifier reads it once, at connection.
  const InputPositionRecord* inputPosition[2] = {nullptr, nullptr};

  // The synthesis modules of the channels, in channel order: each appends itself when it is made
  // and removes itself when it is destroyed, so the list never names a released module. Not
  // owned; written only while the graph is built or released.
  std::vector<Module_Synthese*> synthModules;
  std::int32_t outputStartPosition = 0;  // output sample position the synthesis restarts at
  ShapeDelayInfo shapeDelayShared;       // the shape delay a channel published for the others
  VufCompensationModel vufCompModel;     // written by channel 0's synthesis, read by all

  // Vector units the code may use: probed, and switched off by -nvec.
  bool sseSupport = false;
  bool sse2Support = false;
  bool sseSimple = false;
  bool sse2Simple = false;
};

// Drops the patch's references front to back, in chain order (the last reference of a module
// deletes it), and deletes the patch. A null patch is ignored.
void releasePatch(Patch* patch) noexcept;

}  // namespace trv_2_99_115
