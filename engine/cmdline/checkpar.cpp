#include "engine/cmdline/checkpar.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "engine/cmdline/option_context.h"
#include "engine/cmdline/options_without_effect.h"
#include "engine/core/engine_limits.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_window.h"

namespace trv_2_99_115 {
namespace {

constexpr const char* kLocation = "checkpar::\n";
[[noreturn]] void refuse(const char* key) {
  throwReaderError(formatString("%s", getMessage(key)), kLocation);
}
void warn(const char* key) {
  printMessage("\n*** WARNING: %s\n", getMessage(key));
}
bool nonEmpty(const std::string& text) {
  return !text.empty();
}

// Joins the window and step modes of one input into its input kind.
void joinModes(InputSettings& in, const char* badWindow, const char* badShift) {
  const std::string& w = in.windowType;
  const std::string& s = in.shiftType;
  if (w != "num" && w != "pos") refuse(badWindow);
  const bool known =
      s == "num" || s == "dep" || s == "sync" || s == "pos" || (w == "num" && s == "mem");
  if (!known) refuse(badShift);
  in.inputType = w + "-" + s;
}

bool envelopeCapable(const std::string& m) {
  return m == "lpc" || m == "lpc_inv" || m == "ced" || m == "ced_inv" || m == "tenv" ||
         m == "tenv_inv" || m == "fft";
}

double larger(BPF& curve, double t) {
  return std::max(curve.getValue(t, true), curve.getValue(t, false));
}

}  // namespace

double maxTransformationFactor(P_handle& h) {
  BPF& d = (*h.bpfSet.table)[eDilate];
  BPF& tr = (*h.bpfSet.table)[eTranspose];
  constexpr const char* kWhere = "readBPmaxval(BPTypeE type1, BPTypeE type2, const OP& op)::";
  if (d.empty()) throw InternalError(kWhere, "called for empty BPF type1", -1);
  if (tr.empty()) throw InternalError(kWhere, "called for empty BPF type2", -1);
  const double t0 = h.bpfSet.startTime;
  const double t1 = h.bpfSet.endTime;
  auto factor = [](double dilation, double cents) { return dilation * std::exp2(cents / 1200.0); };
  double best = std::max(factor(valueAtLeft(d, t0), valueAtLeft(tr, t0)),
                         factor(valueAtLeft(d, t1), valueAtLeft(tr, t1)));
  for (const BreakPoint& p : d) {
    if (p.x < t0 || p.x >= t1) continue;
    best = std::max(best, factor(p.y, larger(tr, p.x)));
  }
  for (const BreakPoint& p : tr) {
    if (p.x < t0 || p.x >= t1) continue;
    best = std::max(best, factor(larger(d, p.x), p.y));
  }
  return best;
}

void checkpar(P_handle& h) {
  ReaderSettings& r = h.reader;
  InputSettings(&in)[2] = h.input;
  const bool isdata1 = h.dataInput[0];
  const bool isdata2 = h.dataInput[1];

  // 1. In-place output writes into the input.
  if (h.output[0].inPlace != 0 && h.synthesis.outputArg != "stdout")
    throwReaderError(
        formatString(getMessage("leccmd:inplaceandoutputfile"), h.synthesis.outputArg.c_str()),
        kLocation);
  // 2. Memory inputs.
  for (int i = 0; i < 2; ++i) {
    const bool memoryName = in[i].name.has_value() && *in[i].name == "-";
    if (memoryName && in[i].shiftType != "mem") in[i].shiftType = "mem";
  }
  for (int i = 0; i < 2; ++i) {
    const bool memoryName = in[i].name.has_value() && *in[i].name == "-";
    if (in[i].shiftType == "mem" && !memoryName) refuse("leccmd:callbackiowfile");
  }
  // 3, 4. Window and step modes.
  if (!isdata1) joinModes(in[0], "leccmd:badwindowtype1", "leccmd:badshifttype1");
  if (!isdata2) joinModes(in[1], "leccmd:badwindowtype2", "leccmd:badshifttype2");
  // A sound input that no analysis reads is taken in consecutive blocks: a centred analysis
  // window would begin half a window before the sound, and the output (or the resampler of -H)
  // would carry that shift and that many samples more.
  const bool analysed[2] = {r.analysisRequested, r.analysisRequested2};
  for (int i = 0; i < 2; ++i) {
    if (!h.dataInput[i] && (in[i].shiftType == "num" || in[i].shiftType == "mem") && !analysed[i])
      in[i].flag2 = false;
  }
  // 5. Steps derived from the window.
  if (r.mlUnlock) {
    r.stepSamples = r.windowSamples[0] / h.oversampling;
    r.stepSeconds = r.windowSeconds[0] / h.oversampling;
  }
  if (r.mlUnlock2) {
    r.stepSamples2 = r.windowSamples[1] / h.oversampling;
    r.stepSeconds2 = r.windowSeconds[1] / h.oversampling;
  }
  // 6. Synthesis: a fixed step, stretched by the strongest transformation, must stay within the
  // longest synthesis step; the refusal names the longest analysis step that is taken (in whole
  // samples, or in whole microseconds).
  if (h.synthesisOn != 0) {
    const double factor = maxTransformationFactor(h);
    if (!r.mlUnlock) {
      const int window = r.windowSamples[0];
      const double samples = kLargestStepShare * window;
      if (r.stepSamples > 0 && window > 0 && !(r.stepSamples * factor <= samples))
        throwReaderError(formatString(getMessage("leccmd:shift>windowsize"), r.stepSamples, factor,
                                      window, std::floor(samples / factor)),
                         kLocation);
      const double ms = 1000 * kLargestStepShare * r.windowSeconds[0];
      if (r.stepSeconds > 0 && ms > 0 && !(1000 * r.stepSeconds * factor <= ms))
        throwReaderError(
            formatString(getMessage("leccmd:shifts>windowsizes"), 1000 * r.stepSeconds, factor,
                         1000 * r.windowSeconds[0], std::floor(1000 * ms / factor) / 1000),
            kLocation);
    }
    if (!r.analysisRequested && !isdata1) refuse("leccmd:synthfromsnd1");
    if (r.secondInputGiven && !r.analysisRequested2 && !isdata2) refuse("leccmd:synthfromsnd2");
  }
  // 7. Analysis data is not analysed again.
  if (r.analysisRequested && isdata1) refuse("leccmd:analysiswithdataU");
  if (r.analysisRequested2 && isdata2) refuse("leccmd:analysiswithdataD");
  // 8. Glottal-source settings need an f0 file: without it every frame counts as unvoiced and
  // the source is neither analysed nor exchanged.
  for (int t = 0; t < 2; ++t) {
    const auto& e = r.envelope[t];
    const bool glottal = !e.rd.empty() || !e.rdNew.empty() ||
                         std::any_of(std::begin(e.gl), std::end(e.gl), nonEmpty) ||
                         std::any_of(std::begin(e.glNew), std::end(e.glNew), nonEmpty);
    if (glottal && in[t].f0File.empty())
      printMessage("%s", getMessage(t == 0 ? "leccmd:envgl_not_used" : "leccmd:envgl_not_used2"));
  }
  // 9. Methods that cannot be resynthesised alone.
  if (!r.secondInputGiven && r.analysisRequested && h.synthesisOn != 0) {
    if (r.analysisMethod == "lpc") {
      warn("leccmd:nolpc");
      r.analysisMethod = "fft";
    }
    if (r.analysisMethod == "mask") {
      warn("leccmd:nomask");
      r.analysisMethod = "fft";
    }
    // A reassigned spectrogram holds amplitudes without phases: resynthesised, it would be a
    // click train at the frame rate.
    if (r.analysisMethod == "reasfft") {
      warn("leccmd:noreasfft");
      r.analysisMethod = "fft";
    }
  }
  // 10.
  r.stdpv = r.stdpvInput[0];
  // 11. Outputs.
  if ((r.analysisRequested || isdata1) && h.synthesisOn == 0 && r.soundFormatGiven)
    refuse("leccmd:dataoutputsndrequest");
  if (h.synthesisOn != 0 && h.dataOutputRequested && !(isdata1 && !r.analysisRequested))
    refuse("leccmd:sndoutputdatarequest");
  if (isdata1 && r.channelGiven) refuse("leccmd:Cflagana");
  if (isdata2 && r.channelGiven2) refuse("leccmd:cflagana");
  // 12. Kept channels.
  if (r.keepOtherChannels && (isdata1 || (h.synthesisOn != 0) != r.analysisRequested)) {
    warn("leccmd:keepchannelana");
    r.keepOtherChannels = false;
    r.outputChannel = r.channel;
    r.outputChannelGiven = true;
    r.keptChannel = -1;
  }
  // 13. An analysis without synthesis writes one channel, unless its data go to SDIF, which holds
  // every channel: as asked, or as the transient, voicing and glottis data are written whatever
  // was asked. A raw analysis delivers the FFT frames of every channel to the host and keeps
  // them all.
  const bool sdifData =
      r.dataOutputSdif || h.dataOutputKind == 7 || h.dataOutputKind == 8 || h.dataOutputKind == 10;
  if (r.analysisRequested && h.synthesisOn == 0 && !sdifData && !r.dataFrame && h.rawFft[0] == 0 &&
      (!r.channelGiven || r.keepOtherChannels)) {
    r.channelGiven = true;
    r.keepOtherChannels = false;
    r.channel = 0;
  }
  // A raw first input of several channels (-numC) read for one of them (-C) runs one chain, as a
  // sound file whose header tells its channels does; the raw files keep their layout.
  if (r.inputRateGiven[0] && r.channelGiven && !r.keepOtherChannels && !isdata1 &&
      in[0].shiftType != "mem" && h.numChannels > 1) {
    r.rawChannels = h.numChannels;
    h.numChannels = 1;
  }
  if (r.analysisRequested2 && h.synthesisOn == 0 && !sdifData &&
      (!r.channelGiven2 || r.keepOtherChannels2)) {
    r.channelGiven2 = true;
    r.keepOtherChannels2 = false;
    r.channel2 = 0;
  }
  // 14. Both inputs alike.
  if (r.secondInputGiven) {
    if (r.analysisRequested2 && r.analysisMethod2 == "mask") refuse("leccmd:nomaskch2");
    if ((r.analysisRequested2 || isdata2) != (r.analysisRequested || isdata1))
      refuse("leccmd:mixsndandanalysis");
  }
  // 15. Data output without synthesis.
  if (h.synthesisOn == 0 && (r.analysisRequested || isdata1) && !r.dataOutputFormatGiven) {
    if (!h.dataOutputRequested) warn("leccmd:nosynthesis");
    r.dataOutputFormatGiven = true;
  }
  if (r.dataOutputFormatGiven && (h.synthesisOn != 0 || r.transpositionOn))
    refuse("leccmd:analysedatafromaudio");
  // 16, 17. Dilation.
  if (r.dilationOn && !r.analysisRequested && !isdata1) refuse("leccmd:nodilationwithanalysisdata");
  if (!(readBPminval(h.bpfSet, eDilate) > 0.0)) refuse("leccmd:baddilate");
  // The stretch stays within the engine's range, as on the API: beyond it the output grows
  // without bound.
  if (const double most = readBPmaxval(h.bpfSet, eDilate); !(most <= kMaxStretchFactor))
    throwReaderError(formatString(getMessage("leccmd:stretchrange"), most, kMaxStretchFactor));
  // The transposition curves stay within the engine's range: beyond it the resampling and
  // synthesis work grows with the transposition factor without bound.
  for (const auto& [type, name] :
       {std::pair{eTranspose, "-trans"}, std::pair{eTransposeNc, "-transnc"}}) {
    for (const double v : {readBPminval(h.bpfSet, type), readBPmaxval(h.bpfSet, type)}) {
      if (!(v >= -kMaxTranspositionCents && v <= kMaxTranspositionCents)) {
        throwRangeF(-kMaxTranspositionCents, kMaxTranspositionCents, name, v);
      }
    }
  }
  // So does the transposition that keeps the envelope, which the envelope moves of -transenv and
  // the voice options add to beside -transke.
  for (const double v :
       {readBPminval(h.bpfSet, eTransposeKe), readBPmaxval(h.bpfSet, eTransposeKe)}) {
    if (!(v >= -kMaxTranspositionCents && v <= kMaxTranspositionCents)) {
      throwReaderError(formatString(getMessage("leccmd:keptshiftrange"), v, -kMaxTranspositionCents,
                                    kMaxTranspositionCents),
                       kLocation);
    }
  }
  // 18. Mixing.
  if (h.mixerNamed && !r.secondInputGiven) refuse("leccmd:cannotmix");
  if (h.mixerNamed || r.secondInputGiven) {
    const int kind = h.synthesis.mixKind;
    const bool given1 = r.analysisMethodGiven, given2 = r.analysisMethodGiven2;
    // Every mixer analyses the first input with fft: a freeze asked of it, whose hold lengthens
    // the sound, would be replaced with only a word on the method. It is refused before any
    // work, naming it.
    if (given1 && (r.analysisMethod == "freeze" || r.analysisMethod == "newfreeze")) {
      throwReaderError(formatString(getMessage("leccmd:freezemixer"), "A", r.analysisMethod.c_str(),
                                    moduleKindName(kind)),
                       kLocation);
    }
    if ((kind & 0xF0F) == 0x302) {
      if (given1 && r.analysisMethod != "fft")
        warn("leccmd:mixmullpc");
      else if (given2 && !envelopeCapable(r.analysisMethod2))
        warn("leccmd:mixmullpc");
      r.analysisMethod = "fft";
      if (given2 && !envelopeCapable(r.analysisMethod2)) r.analysisMethod2 = "lpc";
    } else if (kind == 768) {
      if (given1 && r.analysisMethod != "fft") warn("leccmd:mixcrosslpc");
      r.analysisMethod = "fft";
      if (given2 && r.analysisMethod2 != "fft") {
        if (r.analysisMethod2 == "lpc") {
          warn("leccmd:mixcrosslpc2");
          h.synthesis.ampconst2 = 0.0f;
          h.synthesis.phaseconst2 = 0.0f;
        } else {
          warn("leccmd:mixcrosslpc3");
        }
      } else {
        r.analysisMethod2 = "fft";
      }
    } else if (kind == 769) {
      // The same holds for a freeze of the second input in a spectral addition, which analyses
      // both inputs with fft.
      if (given2 && (r.analysisMethod2 == "freeze" || r.analysisMethod2 == "newfreeze")) {
        throwReaderError(formatString(getMessage("leccmd:freezemixer"), "a",
                                      r.analysisMethod2.c_str(), moduleKindName(kind)),
                         kLocation);
      }
      if ((given1 && r.analysisMethod != "fft") || (given2 && r.analysisMethod2 != "fft"))
        warn("leccmd:mixaddlpc");
      r.analysisMethod = r.analysisMethod2 = "fft";
    } else {
      refuse("leccmd:badmixtype");
    }
    // The mixed frames hold spectra, not an input's analysis with its peaks: the lag search of
    // shape invariance by the coherence of the peaks' phases (-sh_ovmod 1 or 3, or 2 under a
    // transposition mode other than 0) has nothing to search.
    const int method = h.synthesis.shOverlapMode;
    if (h.synthesis.shape > 0 &&
        (method == 1 || method == 3 || (method == 2 && r.mTransposeMode != 0))) {
      throwReaderError(formatString(getMessage("leccmd:shapemixer"), method, r.mTransposeMode),
                       kLocation);
    }
  }
  // 19. Tracks without analysis take their step from the window.
  if (!r.analysisRequested && !isdata1) {
    r.stepSeconds = r.windowSeconds[0];
    r.stepSamples = r.windowSamples[0];
    r.mlUnlock = false;
    r.analysedInput[0] = false;
  }
  if (!r.analysisRequested2 && !isdata2) {
    r.stepSeconds2 = r.windowSeconds[1];
    r.stepSamples2 = r.windowSamples[1];
    r.mlUnlock2 = false;
    r.analysedInput[1] = false;
  }
  // 20.
  if (h.synthesisOn != 0) {
    if (r.analysisMethod == "pic" || r.analysisMethod == "mask" || r.analysisMethod == "f0")
      refuse("leccmd:synthesimp");
    // A raw analysis ends at the FFT pre-processing: its frames are no spectra the synthesis
    // decodes.
    if (r.analysisMethod == "raw") refuse("leccmd:synthfromraw");
  } else if (r.dilationOn && !r.dataFrame) {
    refuse("leccmd:dilimpossible");
  }
  // 21, 22. Spectrum normalisation.
  if (r.analysisMethod == "mask" && !r.ns[0]) {
    warn("leccmd:normalistionexpected");
    r.ns[0] = r.ns[1] = true;
  }
  if (r.transientOutputFormat != 0) r.ns[0] = r.ns[1] = false;
  // 23. Frame output is not averaged.
  if (r.dataFrame && h.averageMode > 0)
    throwReaderError(formatString("%s", getMessage("leccmd:framenoaverage")));
  // Options that would act only with another that is missing.
  warnOptionsWithoutEffect(h);
}

}  // namespace trv_2_99_115
