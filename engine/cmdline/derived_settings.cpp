#include "engine/cmdline/derived_settings.h"

#include <algorithm>

#include "engine/cmdline/option_context.h"
#include "engine/core/p_handle.h"

namespace trv_2_99_115 {
namespace {

// A break-point function reduced to the single point (0, value).
void setSinglePoint(BPF& curve, double value) {
  curve.clear();
  BreakPoint point;
  point.x = 0.0;
  point.y = value;
  curve.push_back(point);
}

void scalingDefault(std::string& second, bool envelopeMethod, bool scale) {
  if (!second.empty()) return;
  second = (envelopeMethod == scale) ? "0" : "1";
}

void copyFilterTexts(std::vector<FilterRequest>& list, const ReadingState& st) {
  const std::optional<std::string>* texts[5] = {&st.avsfac, &st.avalpha, &st.avbeta, &st.avrelax,
                                                &st.avdet};
  for (FilterRequest& request : list) {
    for (int i = 0; i < 5; ++i)
      if (texts[i]->has_value()) request.texts[i] = **texts[i];
    request.value = st.avgamma;
  }
}

void resetRange(ReaderSettings& r, int input) {
  r.startTime[input] = 0.0;
  r.startSample[input] = 0;
  r.endTime[input] = 4611686018427387904.0;
  r.endSample[input] = std::int64_t{1} << 62;
}

}  // namespace

void applyDerivedSettings(P_handle& h, const ReadingState& st) {
  ReaderSettings& r = h.reader;
  EnvelopeTrackSettings(&env)[2] = r.envelope;
  auto& table = *h.bpfSet.table;
  const int mixerKind = h.synthesis.mixKind;

  // 1. Envelope-scaling defaults.
  if (st.envscalChoice != ReadingState::EnvScal::kNone) {
    const bool scale = st.envscalChoice == ReadingState::EnvScal::kScale;
    scalingDefault(env[0].scalSecond, st.envelopeMethodTrack1, scale);
    scalingDefault(env[1].scalSecond, st.envelopeMethodTrack2, scale);
  }
  // 2. Position steps with synthesis or frame output.
  if (h.input[0].shiftType == "pos" && (h.synthesisOn != 0 || r.dataFrame)) r.posStepOutput = true;

  // 3. Spectrum code of the first track.
  const int choice1 = st.preserveTransientsChoice1;
  const int choice2 = st.preserveTransientsChoice2;
  auto ruleA = [&] {
    if (choice1 < 0) return 1024;
    if (choice1 != 0 || !r.secondInputGiven || mixerKind != 768 || r.dilationOn) return 2048;
    return 1024;
  };
  const bool freeze1 = r.analysisMethod == "freeze" || r.analysisMethod == "newfreeze";
  const bool crossMix = r.secondInputGiven && mixerKind == 768;
  if (r.dilationOn || r.posStepOutput || !h.analysis[0].vuRemixParams.empty() ||
      h.synthesis.rndForce || freeze1 || crossMix) {
    r.dataCode = ruleA();
  } else if (r.dataOutputFormatGiven) {
    if (r.dataOutputMode == 7)
      r.dataCode = ruleA();
    else if (r.dataOutputMode == 4)
      r.dataCode = choice1 > 0 ? 2048 : 1024;
  }
  // 4. Spectrum code of the second track.
  const bool freeze2 = r.analysisMethod2 == "freeze" || r.analysisMethod2 == "newfreeze";
  if (freeze2 || crossMix) {
    r.dataCode2 = (choice2 >= 0 || (crossMix && (r.dataCode & 0x1F00) == 0x800)) ? 2048 : 1024;
    if (mixerKind == 768 && choice1 >= 0 && choice2 == 0)
      r.mlPreserveTransients[1] = r.mlPreserveTransients[0];
  }
  // 5. Transposition mode.
  r.mTransposeMode = st.transmoValue;
  if (r.mTransposeMode == 2) {
    if (!st.dilationGiven) r.dilationOn = false;
    if (!r.newSampleRateGiven && !st.transncGiven) r.transpositionOn = false;
  }
  // 6, 7. Window curves from numeric window sizes.
  if (!st.windowCurveGivenTrack2) setSinglePoint(table[eWindowSize2], r.windowSeconds[1]);
  if (!st.windowCurveGivenTrack1) setSinglePoint(table[eWindowSize], r.windowSeconds[0]);
  // 8. Window maxima.
  const double maxSeconds1 = readBPmaxval(h.bpfSet, eWindowSize);
  const double maxSeconds2 = readBPmaxval(h.bpfSet, eWindowSize2);
  if (maxSeconds1 > 0) r.windowSamples[0] = 0;
  if (maxSeconds2 > 0) r.windowSamples[1] = 0;
  r.maxWindowSamples[0] = r.maxWindowSamples[1] = std::max(r.windowSamples[0], r.windowSamples[1]);
  r.maxWindowSeconds[0] = r.maxWindowSeconds[1] = std::max(maxSeconds1, maxSeconds2);
  // 9. The second track's window follows the first when it has none.
  if (r.analysisRequested2 && r.windowSamples[1] == 0 && r.windowSeconds[1] == 0) {
    r.windowSamples[1] = r.windowSamples[0];
    r.windowSeconds[1] = r.windowSeconds[0];
  }
  // 10. FFT sizes of analysis-data inputs.
  if (h.dataInput[0] && !st.fftSizeGivenTrack1) h.analysis[0].fftSizeArg = -1;
  if (h.dataInput[1] && !st.fftSizeGivenTrack2) h.analysis[1].fftSizeArg = -1;
  // 11. Second-input copies.
  if (r.secondInputGiven) {
    if (st.fftSizeGivenTrack1 && !st.fftSizeGivenTrack2)
      h.analysis[1].fftSizeArg = h.analysis[0].fftSizeArg;
    if (r.inputRateGiven[0] && h.input[1].shiftType == "mem" && !r.inputRateGiven[1])
      r.inputRate[1] = r.inputRate[0];
  }
  // 12. Step files read the whole input.
  if (!r.stepFile.empty()) resetRange(r, 0);
  if (!r.stepFile2.empty()) resetRange(r, 1);
  // 13. Filter settings of -avsfac ... -avgamma, for every filter of both tracks.
  copyFilterTexts(r.filterRequests[0], st);
  copyFilterTexts(r.filterRequests[1], st);
  // 14. Synthesis oversampling defaults.
  if (r.oversampSynth < 0) r.oversampSynth = h.synthesis.shape != 0 ? 6.0 : 7.0;
  if (r.oversampSynthSkip < 0) r.oversampSynthSkip = 10.0;
  // 15. The envelope-kept transposition joins the transposition curve.
  table[eTranspose] += table[eTransposeKe];
  // 16. Envelope preservation of the second track from the mixer kind.
  if (r.secondInputGiven && st.envpGivenTrack1 && !st.envpGivenTrack2) {
    if (mixerKind == 770 || mixerKind == 802)
      env[1].envp = true;
    else if (mixerKind == 786)
      env[1].envp = false;
    else
      env[1].envp = env[0].envp;
  }
  // 17. Frame output builds neither a resampler nor a synthesis.
  if (r.dataFrame) {
    if (!h.analysis[0].synthesisOfTransients && r.transpositionGiven)
      r.dataFrameTransposition = r.transpositionOn;
    r.transpositionOn = false;
    h.synthesisOn = 0;
    if (r.dataCode != 2048) r.dataCode = 1024;
  }
  // 18. Glottis output needs an f0 file and, for closure marks, a true-envelope analysis.
  if (h.dataOutputKind == 10) {
    if (h.input[0].f0File.empty())
      throwReaderError("f0 file is necessary for any glottis analysis");
    if (env[0].glmrk && !r.trueEnvelope)
      throwReaderError("True-env analysis is necessary for GCI detection");
  }
}

}  // namespace trv_2_99_115
