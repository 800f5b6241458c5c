// The spectral peak analysis: peaks of every STFT frame with parabolic interpolation and an
// optional prominence threshold.
#include "engine/analysis/zuzoror-pic.h"

#include <cmath>
#include <exception>
#include <new>

#include "engine/analysis/analysis_module_factory.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"

namespace trv_2_99_115 {

// The settings hold one threshold, which belongs to input 0. Other inputs get 1.0, the value at
// which pickSpectralPeaks skips its prominence test.
float picThreshold(const P_handle& h, int input) {
  return input == 0 ? h.reader.peakThreshold : 1.0f;
}

TrackPic::~TrackPic() {
  delete mAnaFrame;
  mAnaFrame = nullptr;
}

void TrackPic::init(AnalysisSettings& settings) {
  Fft::init(settings);
  // The peak search reads amplitude/phase frames; the full peak data of the transient and
  // voicing passes keeps its own encoding.
  if ((dataCode & 0x1f00) != kLinAmpFreqPhase) dataCode = kLinAmpPhase;
  mWithPhase = true;
  mThreshold = picThreshold(*module->mHandle, module->mTrack);
}

// Precondition: `own` holds nothing that still needs deleting, because it is overwritten here.
DataFrame* TrackPic::takeOverFrame(Module_Zuzororur* host, DataFrame*& own, int size) {
  own = host->mOutput;
  // Cleared before the allocation, so the frame has a single owner even if new_dataframe throws.
  host->mOutput = nullptr;
  DataFrame* out = new_dataframe(size, dataCode, true);
  host->mOutput = out;
  out->mWriter = host;
  out->mWriterKind = host->mKind;
  out->fhead.sampleRate = own->fhead.sampleRate;
  if (!out->mFreInUse) {
    out->mFre.resize(out->mAmp.size());
    out->mFreInUse = true;
  }
  return out;
}

void TrackPic::fct_connect(Module_Zuzororur* host, DataFrame* in) {
  Fft::fct_connect(host, in);
  // Peaks are strict maxima and so at least two bins apart. An FFT size of 1024 gives 513 bins, a
  // search over bins 1 to 510 and at most 255 peaks, within the 256 allowed.
  mNMax = mFftSize / 4;
  delete mAnaFrame;
  mAnaFrame = nullptr;
  takeOverFrame(host, mAnaFrame, 2 * mNMax);
}

int TrackPic::run_analysis(DataFrame* in, DataFrame* outFrame) {
  DataFrame& out = *outFrame;
  DataFrame& ana = *mAnaFrame;
  // The assignment copies only the FrameHeader part, so the extended info needs its own copy
  // below.
  static_cast<FrameHeader&>(ana.fhead) = out.fhead;
  if (ana.fhead.hasExt) ana.fhead.extInfo = out.fhead.extInfo;
  Fft::run_analysis(in, &ana);

  // Makes room for the largest possible list before the search writes into it. The second resize
  // cuts it to 2n values, an amplitude and a phase per peak.
  out.resize(2 * mNMax, false);
  const int n = pickSpectralPeaks(ana.mAmp, out.mAmp, out.mFre, mSpecDef, mThreshold, mNMax);
  out.resize(2 * n, false);
  if (mWithPhase && n > 0) {
    const int bins = ana.mPha.size();
    for (int j = 0; j < n; ++j) {
      // Phase is not interpolated but read at the bin nearest the refined frequency: with bins 10
      // Hz apart, a peak at 1234 Hz takes the phase of bin 123.
      const int b = static_cast<int>(std::nearbyint(out.mFre[j] / mSpecDef));
      out.mPha[j] = b >= 0 && b < bins ? ana.mPha[b] : 0.0f;
    }
  }
  return 1;
}

void TrackPic::print_params(Module_Zuzororur* host) {
  Fft::print_params(host);
  printMessage("\n%s\n", getMessage("zuzoror-pic:moduletype"));
  printParameter(getMessage("zuzoror-pic:nmax"), mNMax);
  if (mThreshold >= 1.0f) {
    // The text is printed, not read as a format: message files may hold any character.
    printMessage("%s", parameterLineFormat(getMessage("zuzoror-pic:nothreshold")).c_str());
  } else if (host->specNorm) {
    // Shown as a positive distance below the peak: a ratio of 0.1 prints as 20.
    printParameter(getMessage("zuzoror-pic:threshold"),
                   -20.0 * std::log10(static_cast<double>(mThreshold)));
  }
}

Module* new_pic(AnalysisSettings* settings, P_handle* handle, int channel, int inputIndex) {
  return newAnalysisModule<TrackPic>(*settings, handle, channel, inputIndex, kPicAnalysisModuleKind,
                                     {"new_pic", "spectral peak analysis module", "run_pic"});
}

}  // namespace trv_2_99_115
