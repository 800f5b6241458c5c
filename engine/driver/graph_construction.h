#pragma once

#include <string>

namespace trv_2_99_115 {

class P_handle;
class Module;
struct ModuleFactories;
struct Patch;
struct AnalysisDataReader;

// What one graph construction keeps between the steps of a channel and between channels.
struct GraphBuildState {
  int partCount = 0;        // thread parts of the chain being built
  bool f0Analysis = false;  // the chain holds an f0 analysis
  // The chain holds an analysis whose frames carry no envelope coefficients (-Afft, -Areasfft,
  // the freezes): an envelope output (-OE, -OL) would have nothing to write.
  bool analysisWithoutEnvelope = false;
  // The last input module cast reads no stream (a position-file or caller-frame input).
  bool inputKind = false;
  Patch* secondChain = nullptr;  // chain of the second input; owned until dropped
  bool secondJoined = false;     // secondChain already joins an earlier channel
  AnalysisDataReader* dataReader[2] = {nullptr, nullptr};  // shared by the channels of an input
  // The caller exchanges samples or frames with the graph (a memory input or output): every
  // chain stays one part, run on the caller's thread.
  bool callerThreadOnly = false;
};

// Builds one chain per channel of the first input into the handle (`patches`), each from its
// input module through the processing modules to its output module, with a second input joined
// through a mixer and thread connectors where the chain may be cut. Makes numChannels 1 when it
// is 0, and sizes the per-channel analysis tables afterwards. Every module comes from
// `factories`. Errors are thrown; a chain left half built stays in currentPatch, and
// P_handle::releasePatches releases it with the finished ones.
void buildGraph(P_handle& handle, const ModuleFactories& factories);

// The handle's graph release (P_handle::releasePatches) in the form its destructor calls; every
// graph construction leaves it in the handle's `graphRelease`.
void releaseHandleGraph(P_handle& handle) noexcept;

// Appends the output module the command line asks for to the chain being built (the end of
// every channel's chain). Uses and keeps the part count and the f0 flag of `state`.
void pushOutputStage(P_handle& handle, const ModuleFactories& factories, GraphBuildState& state,
                     int channel);

// The analysis method of the input's track as written on the command line; "fft" when an
// analysis was asked for without a method.
std::string analysisMethod(const P_handle& handle, int input);

// Appends `module` to `patch` with Patch::push; a module the patch refuses is deleted.
void pushModule(Patch& patch, Module* module);

// What has input `input` (0 or 1) analysed in amplitudes and frequencies, in the words of the
// command line: transient preservation, a transposition, a stretch, the data output, shape
// invariance, else "an option of this command line" with the list of those that do it.
std::string ampFreqCause(const P_handle& handle, int input);

// Whether a spectrum encoding (the representation bits of a frame's code) is amplitude/frequency
// or amplitude/frequency/phase.
bool isAmpFreqEncoding(int code);

}  // namespace trv_2_99_115
