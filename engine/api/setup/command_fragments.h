#pragma once

#include "engine/api/setup/arg_list.h"
#include "engine/api/setup/setup_records.h"

namespace trv_2_99_115 {

// Slot numbers an envelope group allocated (-1: not on the command line).
struct EnvelopeSlots {
  int f0Max = -1;
  int lpcOrder = -1;
  int scale1 = -1;
  int scale2 = -1;
  int warp = -1;
  int rd = -1;
};

// Channels for inter-channel phase synchronisation.
struct ChannelSet {
  int channels;
  const int* list;
  unsigned count;
};

// Text length of the "-icps" value the set-ups accept (terminating zero included).
constexpr unsigned kIcpsStoreSize = 512;

// Envelope options: f0 limit (f0Limit) or LPC order, preservation, scaling (scalingType 0
// "-envscal-pw", 1 "-envscal-en", 2 "-envscal-ml") with warp, Rd and glottal markers. Slots come
// from args.slotCounter in the order of the words. A scaling type outside 0 to 2 with the scaling
// flag set throws TRVError.
EnvelopeSlots appendEnvelopeArgs(ArgList& args, const MA_EnvelopeParams& env, int scalingType,
                                 bool f0Limit);
// Voiced/unvoiced-frequency options.
void appendVufArgs(ArgList& args, const VufParams& vuf);
// Transient-detection options.
void appendTransDetectArgs(ArgList& args, const TransDetectParams& td);
// "-icps" "1500,c1,c2,..." when the list is not empty and there is more than one channel;
// throws TRVError when the text would not fit in storeSize characters (zero included).
void addICPSArg(ArgList& args, const ChannelSet& set, unsigned storeSize = kIcpsStoreSize);

}  // namespace trv_2_99_115
