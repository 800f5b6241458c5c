#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/setup/command_fragments.h"
#include "engine/api/setup/setup_records.h"
#include "engine/api/stream/trv_handle_s.h"
#include "engine/public/trv_setup.h"

namespace trv_2_99_115 {

// Smallest power of two not below windowSize (at least 4), doubled oversamplingSteps times.
// Throws TRVError for a window below 1, a negative step count or a size beyond 2^26.
int transformFftSize(int windowSize, int oversamplingSteps, const char* call = "transformFftSize");

// ---- Command lines (the seam the tests read): each builder returns the owned words and, where
// the command line carries real-time slots, their numbers. They check their arguments and throw
// TRVError before anything is started.

ArgList transformArgs(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                      int outputRate, double resamplerValue, double oversampling,
                      unsigned char peakMode, bool interChannelSync, int transpositionMode);
ArgList vomtrelArgs(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                    int outputRate, double oversampling, int syncPc, int peakMode,
                    int interChannelSync, int shape);
ArgList resampleArgs(int channels, int bufferFrames, int inputRate, int outputRate, int quality);

// The plan of a real-time transformation: the front end it needs, the engine's command line
// and slot numbers.
struct CfTransformPlan {
  bool frontEnd = false;
  int frontEndBlock = 0;
  int engineRate = 0;
  int windowSize = 0;  // after rescaling to the engine rate
  ArgList args;
  EnvelopeSlots env;
  int vuRemixSlot1 = -1;
  int vuRemixSlot2 = -1;
  int vuErrLevSlot = -1;
  int tdAmpFacSlot = -1;
  int tdRelaxSlot = -1;
  int tdRelaxToSlot = -1;
};
CfTransformPlan cfTransformPlan(const BasicProcessingParams& basic, const OSControlParams& os,
                                const TransposeParams* transpose, const TransDetectParams* td,
                                const VufParams* vuf, const MA_EnvelopeParams* env);

// The records the integer and unmangled forms of init_cf_transform build from a flag word.
struct CfTransformRecords {
  BasicProcessingParams basic{};
  TransposeParams transpose{};
  TransDetectParams td{};
  VufParams vuf{};
  MA_EnvelopeParams env{};
  bool hasTranspose = false;
  bool hasTd = false;
  bool hasVuf = false;
  bool hasEnv = false;
  bool preroll = false;
  std::vector<int> channelList;  // the storage basic.interChannelList points into
};
// Throws TRVError for a transposition mode other than 0, 1, 2 under flag 0x2.
void cfTransformRecords(CfTransformRecords& r, int channels, int windowSize, int oversamplingSteps,
                        int inputRate, int secondRate, double resM, unsigned flags, int mode,
                        bool secondRateIsOutputRate);
TransDetectParams defaultTransDetectParams();
VufParams defaultVufParams();

// ---- The set-ups and setters themselves are declared in the installed trv_setup.h.

// The preroll the set-ups ask for: the engine runs on silence until this many frames come out.
constexpr int kSetUpPreroll = 10;
// Starts the engine of a plain transformation command line (no slots, no front end).
TRV_handleS* startTransform(const ArgList& args, int outputBlockFrames, int preroll);

// Writes v into real-time slot `slot` of the main engine; nothing for a slot outside its values.
void writeSlot(TRV_handleS* h, int slot, double v);
// The setters of an envelope's f0 limit (0 to kMaxF0Limit Hz) and LPC order (1 to kMaxLpcOrder):
// a dead handle or a value outside is refused in the terms of `call`; the value goes to the slot
// that the handle field `slot` names.
void writeF0Limit(TRV_handleS* h, const char* call, int TRV_handleS::*slot, double f0Max);
void writeLpcOrder(TRV_handleS* h, const char* call, int TRV_handleS::*slot, int order);
// The noise error level as the engine takes it: 0 for e <= 0, 1 above 1 or for NaN.
double clampErrorLevel(double e);

}  // namespace trv_2_99_115
