// The analysis-data input fed from memory by the host's feeding calls.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/core/brkpoint.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/graph/connexion.h"
#include "engine/io/ica_data.h"
#include "engine/util/window_tables.h"

namespace trv_2_99_115 {

Module_Canal_Data_Mem::Module_Canal_Data_Mem(P_handle* handle, int channel, int track)
    : Module_Canal_Data(handle, channel, track) {
  mKind = kMemKind;
  mName = "module canal data";
  mFileName = "-";
}

// Settles the window and FFT sizes before calling reset(), which derives the step and the input
// buffer length from them. The unique_ptr owns the module until release(), so an exception on the
// way destroys it.
Module* new_canal_data_mem(P_handle* handle, InputSettings*, AnalysisSettings* analysis,
                           int channel, int track) {
  P_handle& h = *handle;
  const int t = track == 0 ? 0 : 1;
  if (track != t)
    fatalMessage("internal error: the memory data input was built for another input\n");
  std::unique_ptr<Module_Canal_Data_Mem> m;
  try {
    m = std::make_unique<Module_Canal_Data_Mem>(handle, channel, t);
  } catch (const std::bad_alloc& e) {
    fatalMessage("%s",
                 formatString(getMessage("general:bad_alloc"), "the memory data input").c_str());
  }
  const ReaderSettings& r = h.reader;
  m->mSampleRate = r.inputRateGiven[t] ? r.inputRate[t] : 44100.0;
  m->mWindowSize = r.windowSamples[t];
  if (m->mWindowSize < 2) {
    fatalMessage("%s", formatString(getMessage("ica-datamem:badwindow"), m->mWindowSize).c_str());
  }
  // Without an FFT size on the command line the smallest power of two holding the window.
  int n = analysis->fftSizeArg;
  if (n < m->mWindowSize) {
    // Doubling from 2 turns a window of 1000 into 1024 and leaves 1024 at 1024. An FFT size that
    // already holds the window is kept, whether or not it is a power of two.
    n = 2;
    while (n < m->mWindowSize) n *= 2;
  }
  m->mFftSize = n;
  analysis->fftSizeArg = n;
  h.fftSize[t] = n;
  m->mGabMode = 5;
  m->mStartTime = 0.0;
  m->mStartSample = 0;
  m->mCentred = r.stdpvInput[t];
  // Values shared by the channels are written once, by channel 0, and the time range by the first
  // track alone.
  if (channel == 0) {
    h.memInput[t] = true;
    h.inputSampleRate = m->mSampleRate;
    if (t == 0) {
      h.bpfSet.startTime = 0.0;
      h.bpfSet.endTime = kDataUnsetTime;
    }
  }
  // Whatever the curve held is replaced by one point at time 0 with the window length in seconds,
  // about 0.0232 for 1024 samples at 44100.
  BPF& curve = (*h.bpfSet.table)[eWindowSize + t];
  curve.clear();
  curve.push_back(BreakPoint{0.0, m->mWindowSize / m->mSampleRate});
  Globals::initWindows(h, t, m->mSampleRate);
  analysis->kindCode = eCOMPLEX_REP;
  // An FFT size of 1024 needs 1026 floats, a real and an imaginary part for each of 513 bins.
  DataFrame* out = new_dataframe(n + 2, eCOMPLEX_REP, true);
  delete m->mOutput;
  m->mOutput = out;
  out->fhead.sampleRate = m->mSampleRate;
  out->mWriterKind = Module_Canal_Data_Mem::kMemKind;
  out->mWriter = m.get();
  m->mSex = eMale;
  m->mConnected = 1;
  m->reset();
  return m.release();
}

void Module_Canal_Data_Mem::reset() {
  P_handle& h = *mHandle;
  const int t = mTrack == 0 ? 0 : 1;
  mFirst = true;
  const double hop = std::nearbyint(mWindowSize * 0.125);
  const double half = std::nearbyint((mWindowSize - 1) * 0.5);
  mDefaultStep = static_cast<float>(hop);
  // Starts one default hop early because run() advances before it uses the position. With an
  // uncentred window of 1024 and a step of 128, -128 becomes 0 on the first pass; centred, -640
  // becomes -512.
  mPosition = static_cast<std::int64_t>(mCentred ? -half - hop : -hop);
  const bool unlocked = t == 0 ? h.reader.mlUnlock : h.reader.mlUnlock2;
  double& step = t == 0 ? h.reader.stepSamples : h.reader.stepSamples2;
  // step refers to the reader settings, so the default hop is stored there too.
  if (unlocked) step = hop;
  h.inBuffer[t].resize(static_cast<std::size_t>(mFftSize + 2), 0.0f);
  mStep = static_cast<int>(std::nearbyint(step));
  mEof = false;
}

// Returns 0 on each completed pass; the end of the input is reported through head.eof only.
int Module_Canal_Data_Mem::run(bool) {
  P_handle& h = *mHandle;
  const int t = mTrack == 0 ? 0 : 1;
  DataFrame& out = *mOutput;
  FrameHeaderExt& head = out.fhead;
  head.eof = h.endOfInput.load();
  mPosition += mStep;
  const double sr = mSampleRate;
  const double time = (static_cast<double>(mPosition) + (mWindowSize - 1) * 0.5) / sr;
  head.inSegEndTime = time;
  head.frameStep = head.inframeStep = mStep;
  if (!head.hasExt) head.throwError("Module_Canal_Data_Mem::run", kNoExtendedHeaderInfo);
  head.extInfo.windowSize = mWindowSize;
  head.frameSize = mWindowSize;
  if (mFirst) {
    if (head.origTimes.size() != 2) head.origTimes.resize(2);
    head.origTimes[0] = head.origTimes[1] = time;
    head.vSegEndTime = head.origTimes[1];
  } else {
    head.origTimes[0] = head.origTimes[1];
    // An even window has its centre between two samples, so half a sample is taken off: 639.5
    // becomes 639 for a window of 1024 at position 128. An odd window needs no shift.
    head.origTimes[1] = (sr * time - 0.5 * ((mWindowSize + 1) % 2)) / sr;
    head.vSegEndTime += std::fabs(head.origTimes[1] - head.origTimes[0]);
  }
  segmentFactors();
  head.sampleRate = sr;
  const std::vector<float>& data = h.inBuffer[t];
  // The smaller size bounds the copy, so neither buffer is overrun.
  const int n = std::min(static_cast<int>(data.size()), static_cast<int>(out.mBD.size()));
  std::copy(data.begin(), data.begin() + n, out.mBD.data());
  out.mZeroFrame = false;
  // The next pass waits for the host's next frame.
  h.requiredFrames[t] = mFftSize + 2;
  mFirst = false;
  return 0;
}

void Module_Canal_Data_Mem::printInfo() {
  printMessage("\n%s\n", getMessage("ica-datamem:moduletype"));
  printParameter(getMessage("ica:datafilename"), mFileName.c_str());
  printParameter(getMessage("ica:M"), mWindowSize);
  printParameter(getMessage("ica-data:nchans"), mFftSize / 2 + 1);
}

}  // namespace trv_2_99_115
