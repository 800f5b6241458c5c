// The LPC formant analysis and the formant output shared with the cepstral formant analysis.
#include "engine/analysis/zuzoror-formant.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/analysis/envelope_order_checks.h"
#include "engine/analysis/zuzoror-pic.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "kelvo/kelvo_views.h"

namespace trv_2_99_115 {

// get_bandwidth calls this when its width is not >= 0, so a NaN width is reported too. stepsLeft
// counts downwards and is zero or negative.
void warnNegativeBandwidth(bool bothSides, int stepsRight, double right, int stepsLeft,
                           double left) {
  if (bothSides) {
    printMessage(
        "get_bandwidth: negative bw estimate should never happen\nipos %d bwpos %f ineg %d "
        "bwneg %f \n",
        stepsRight, right, stepsLeft, left);
  } else {
    printMessage(
        "get_bandwidth special: negative bw estimate should never happen\nipos %d bwpos %f "
        "ineg %d bwneg %f \n",
        stepsRight, right, stepsLeft, left);
  }
}

// Overwrites host->mOutput without freeing it, so the caller must first take over any frame still
// held there, as Formant::fct_connect does.
DataFrame* makeFormantOutput(Module_Zuzororur* host, const DataFrame& envelope,
                             const char* location) {
  DataFrame* out = new_dataframe(0, 0, true);
  host->mOutput = out;
  out->mWriter = host;
  out->mWriterKind = host->mKind;
  out->mCode = 0;
  if (!out->fhead.hasExt) out->fhead.throwError(location, kNoExtendedHeaderInfo);
  out->fhead.extInfo.mInfo = 5;
  out->mFre.resize(out->mAmp.size());
  out->mFreInUse = true;
  out->fhead.sampleRate = envelope.fhead.sampleRate;
  return out;
}

void writeFormants(const DataFrame& envelope, DataFrame& out, float binWidth, int count,
                   const char* location) {
  if (!out.fhead.hasExt) out.fhead.throwError(location, kNoExtendedHeaderInfo);
  ExtendedHeaderInfo& ext = out.fhead.extInfo;
  ext.mInfo = 5;
  ext.mSpecInfo.resize(3 * count);
  // No formant asked for, or none found: no rows (and no views into empty storage).
  if (count <= 0) return;
  using Slice = kelvo::Container::VectorSlice<float>;
  float* base = ext.mSpecInfo.data();
  // Distance from the first to the last element of one column of the triples, both included: 5
  // formants fill 15 floats, and the frequencies at 0, 3, 6, 9 and 12 span 13.
  const int extent = std::max(3 * count - 2, 0);
  Slice freqs(base, extent, 3, false, false);
  Slice amps(base + 1, extent, 3, false, false);
  const int m = pickSpectralPeaks(envelope.mAmp, amps, freqs, binWidth, 1.0f, count);
  ext.mSpecInfo.resize(3 * m);
  if (m <= 0) return;
  // The resize above may move the storage and the row count is now m, so the pointer is read again
  // and the three views are rebuilt.
  base = ext.mSpecInfo.data();
  const int used = std::max(3 * m - 2, 0);
  Slice f(base, used, 3, false, false);
  Slice a(base + 1, used, 3, false, false);
  Slice b(base + 2, used, 3, false, false);
  // Amplitudes go before frequencies here, the reverse of their order in a triple. Half-power
  // points 2.5 bins to the right and 1.5 to the left of a peak give 4 * binWidth.
  get_bandwidth(envelope.mAmp, a, f, b, binWidth, m);
}

Formant::~Formant() {
  delete mEnvFrame;
  mEnvFrame = nullptr;
}

void Formant::init(AnalysisSettings& settings) {
  const P_handle& h = *module->mHandle;
  const ReaderSettings& r = h.reader;
  const float count = module->mTrack == 0 ? r.formantCount : 5.0f;
  // Rounds to the nearest integer, halves to even in the default rounding mode (2.5 gives 2). A
  // negative setting becomes 0, for which writeFormants leaves no rows.
  mNbFormant = std::max(static_cast<int>(std::nearbyint(count)), 0);
  Lpc::init(settings);
  // Starts from a fresh handler after the base init, so the order comes from this track's envelope
  // text and not from what Lpc::init left in it.
  mOrderParam = ParameterHandler();
  mOrderParam.mParamString = r.envelope[module->mTrack].orderText;
  mOrderParam.initOrDefault(module->mHandle->rtParams, mChannel, 15.0f);
  checkLpcOrder(mOrderParam);
}

void Formant::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  Lpc::fct_connect(host, in);
  delete mEnvFrame;
  // The frame the base connection left as the host's output becomes the private envelope frame.
  // This must come before makeFormantOutput, which would otherwise replace the only pointer to it.
  mEnvFrame = host->mOutput;
  host->mOutput = nullptr;
  makeFormantOutput(host, *mEnvFrame, "Formant::fct_connect");
}

int Formant::run_analysis(DataFrame* in, DataFrame* out) {
  const double sr = module->sampleRate;
  // The envelope goes to mEnvFrame, so fct_connect must have run before the first pass.
  Lpc::run_analysis(in, mEnvFrame);
  const float w = static_cast<float>(sr / mWindowSize);
  writeFormants(*mEnvFrame, *out, w, mNbFormant, "Formant::run_analysis");
  return 1;
}

void Formant::print_params(Module_Zuzororur* host) {
  Lpc::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-formant:moduletype"));
  printParameter(getMessage("zuzoror-formant:Nb_Formant"), mNbFormant);
}

Module* new_formant_lpc(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<Formant>(
      *settings, handle, channel, inputIndex, kFormantLpcModuleKind,
      {"new_formant_lpc", "Formant analysis module", "run_formant", true});
}

}  // namespace trv_2_99_115
