/*
 * Turns parameter structures into option words at the end of a caller's ArgList. Envelope values
 * are mostly reserved as real-time slots, whose numbers go back to the caller, while voicing and
 * transient detection values are written as fixed text. Slot numbers come from the list's own
 * counter, so the order of calls on one list decides them.
 */
#include "engine/api/setup/command_fragments.h"

#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/trv_error.h"

namespace trv_2_99_115 {

EnvelopeSlots appendEnvelopeArgs(ArgList& args, const MA_EnvelopeParams& env, int scalingType,
                                 bool f0Limit) {
  static const char* const kScalingWords[] = {"-envscal-pw", "-envscal-en", "-envscal-ml"};
  // Checked before the first word is added, so a refusal leaves the list as it was. The type is
  // ignored when scaling is off.
  if (env.scale && (scalingType < 0 || scalingType > 2)) {
    // Without a scaling word the slot pair would reach the engine's reader as a bare value.
    throw TRVError(
        "appendEnvelopeArgs::",
        formatString("the envelope scaling type %d is not 0, 1 or 2\n", scalingType).c_str(),
        eUnspecified, -1);
  }
  EnvelopeSlots s;
  if (f0Limit) {
    args.add("-envf0max");
    s.f0Max = args.addSlot();
    args.add("-envmo");
    args.addf("%d", env.mode);
  } else {
    args.add("-lpcorder");
    s.lpcOrder = args.addSlot();
  }
  if (env.preserve) {
    args.add("-envp");
    args.add("1");
  }
  if (env.scale) {
    args.add(kScalingWords[scalingType]);
    // On a fresh list without f0Limit the order takes slot 0, this pair slots 1 and 2, and the
    // warp slot 3.
    args.addSlotPair(&s.scale1, &s.scale2);
    args.add("-envwarp");
    s.warp = args.addSlot();
  }
  if (env.rd) {
    args.add("-envrd");
    s.rd = args.addSlot();
  }
  if (env.glottalMarkers) {
    args.add("-envglmrk");
    args.add("1");
    args.add("-envp");
    args.add("1");
  }
  return s;
}

void appendVufArgs(ArgList& args, const VufParams& v) {
  if (v.vuf < 0.0) {
    args.add("-Vuf");
    args.addf("%f", v.vuf);
  }
  args.add("-vu_nument");
  args.addf("%f", v.numEntries);
  args.add("-vu_rth");
  args.addf("%f", v.rth);
  args.add("-vu_fr");
  args.addf("%f,%f", v.frLow, v.frHigh);
  args.add("-vu_fac");
  args.addf("%f", v.fac);
}

void appendTransDetectArgs(ArgList& args, const TransDetectParams& td) {
  if (td.noSync) args.add("-td_nosync");
  auto value = [&](const char* option, double v) {
    args.add(option);
    args.addf("%f", v);
  };
  value("-td_hoff", td.hopFactor);
  value("-td_thresh", td.threshold);
  value("-td_G", td.gain);
  value("-td_minren", td.minRenewal);
  value("-td_minoff", td.minOffset);
  args.add("-td_band");
  args.addf("%f,%f", td.bandLow, td.bandHigh);
  value("-td_nument", td.numEntries);
  value("-td_mina", td.minAmplitude);
  args.add("-td_int");
  args.addf("%d", td.integrationMode);
  args.add("-td_evstre");
  args.addf("%d", td.eventStrength);
  value("-td_his", td.history);
  value("-td_evexp", td.eventExponent);
  value("-td_durfac", td.durationFactor);
  args.add("-td_harmbd");
  args.addf("%d,%f,%f,%f,%f,%f", td.harmBandMode, td.harmBandBwFac, td.harmBandThresh,
            td.harmBandCriterion, td.harmBandCoverage, td.harmBandIntegration);
}

void addICPSArg(ArgList& args, const ChannelSet& set, unsigned storeSize) {
  // The option is written only for a non-empty list and more than one channel.
  if (set.count == 0 || set.list == nullptr || set.channels <= 1) return;
  std::string text = "1500";
  for (unsigned i = 0; i < set.count; ++i) {
    const std::string item = formatString(",%d", set.list[i]);
    // The extra 1 leaves room for a terminating null: "1500,0,1" has 8 characters and needs a
    // storeSize of 9. The words are added after the loop, so a throw leaves args unchanged.
    if (text.size() + item.size() + 1 > storeSize) {
      throw TRVError("addICPSArg::", "interchannel string storage exhausted\n", eUnspecified, -1);
    }
    text += item;
  }
  args.add("-icps");
  args.add(std::move(text));
}

}  // namespace trv_2_99_115
