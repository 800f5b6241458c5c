#pragma once

#include <cstdint>
#include <string>

namespace trv_2_99_115 {

class P_handle;

// The scheduling steps the engine-instance calls share. Part 0 of the graph runs inside them,
// on the caller's thread.

// Runs part 0 pass by pass while a module still has output pending (at least one pass).
void pumpGraph(P_handle& h);
// Part 0 has ended (every channel reported the end of its data) or stopped.
bool graphFinished(const P_handle& h);
// Declares the end of the input and runs part 0 pass by pass until it has ended or stopped, or,
// with minFrames > 0, until the output level reaches minFrames. Returns the output level.
int drainGraph(P_handle& h, int minFrames);
// Queued records (analysis-data output), or frames ready in the output buffer (-1 when the
// buffer has no channel).
int outputLevel(const P_handle& h);
// Output frames per frame of the first input: the output's rate over the input's (-H); 1 when
// either is not known.
double outputFramesPerInputFrame(const P_handle& h);
// Throws TRVError "<call>: the preroll's silence ..." when `frames` frames of `channels` channels
// are more samples than a preroll may fill (kMaxSilenceSamples).
void requirePrerollSilenceFits(std::int64_t frames, int channels, const char* call);
// After a preroll, on an engine gone back to its start: `frames` frames of silence at the head of
// the output, the output position as far ahead of the input (in input frames).
void startOutputWithSilence(P_handle& h, std::int64_t frames);
// The low 32 bits of a 64-bit count, as the accessors report positions.
int low32(std::int64_t value);
// A worker thread of the handle runs: the curves and slots its modules read may then be changed
// only between runs of a single-threaded graph.
bool workersRunning(const P_handle& h);
// "<call>: the engine runs worker threads: ..." for such a refusal.
std::string workersRunningText(const char* call);
// Throws a TRVError with that text when a worker thread of the handle runs.
void refuseWhileWorkersRun(const P_handle& h, const char* call);

}  // namespace trv_2_99_115
