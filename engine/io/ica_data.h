#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/module_canal_base.h"
#include "kelvo/kelvo_dense_vector_dc.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

namespace trv_2_99_115 {

struct AnalysisSettings;
struct Horloge;
struct InputSettings;
struct ModulationParams;
class DataFrameAna;

// The unset marker of the analysis-data input's times and sample positions.
constexpr double kDataUnsetTime = 4611686018427387904.0;          // 2^62
constexpr std::int64_t kDataUnsetSample = 4611686018427387904LL;  // 2^62

// The sample position x rounded to nearest; unset for a position that is not a number or lies
// beyond +-4e18 samples (a damaged time), so that sums and spans of positions cannot overflow.
inline std::int64_t dataSamplePosition(double x) {
  return std::fabs(x) < 4.0e18 ? std::llrint(x) : kDataUnsetSample;
}
// b - a, unset when either is.
inline std::int64_t dataSampleSpan(std::int64_t a, std::int64_t b) {
  return a == kDataUnsetSample || b == kDataUnsetSample ? kDataUnsetSample : b - a;
}

// What one stored frame is: its time in seconds, bins, window size and frame size in samples.
struct CanalFrameInfo {
  float time = 0.0f;
  int bins = 0;
  int windowSize = 0;
  int frameSize = 0;
};

// The SDIF state one input shares between the input modules of its channels: the open file, the
// frame-directory position and one frame buffer per channel. The module of channel 0 (the
// leader) fills every channel's buffer once per pass; each module then decodes its own buffer.
// Shared by the modules that read it, released with the last one.
struct AnalysisDataReader : std::enable_shared_from_this<AnalysisDataReader> {
  Dorsa::SDIFEntity entity;
  Dorsa::SDIFEntity::FRIterator dirIter;
  std::vector<Dorsa::SDIFFrame> frames;  // one per channel of the file
  std::map<unsigned, int> streamToChannel;
  int channelsInFile = 0;  // channel frames collected per time step
  int gabMode = 0;
  double sampleRate = 0.0;
  int headerFftSize = 0;
  double startTime = kDataUnsetTime;
  std::int64_t startSample = kDataUnsetSample;
  double endTime = kDataUnsetTime;
  std::int64_t endSample = kDataUnsetSample;
  std::int64_t durationSamples = kDataUnsetSample;
  std::string fileName;
};

// The input that heads a channel's chain with stored analyses instead of sound: every pass hands
// the next stored spectrum (formats 3, 4, 5: binary or SDIF files) or the next full analysis
// frame (format 7: SDIF files written by the whole-frame output) to the next module, with a
// frame header that carries the time-stretching and transposition factors of the current
// parameters. Every stored frame is passed on once, in file order.
class Module_Canal_Data : public Module_Canal_Base {
 public:
  static constexpr int kKind = 5;

  Module_Canal_Data(P_handle* handle, int channel, int track);
  ~Module_Canal_Data() override;

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override {
    return tag == classTag() ? this : Module_Canal_Base::castTo(tag);
  }
  int run(bool newInput) override;
  void printInfo() override;
  DataFrame* connect(DataFrame*) override { return nullptr; }
  void reset() override;
  bool readsStream() const override { return true; }
  double inputSampleRate() const override { return mSampleRate; }

  // Decodes this channel's full analysis frame (mFrame) into the output frame and describes it
  // in `info`.
  void readDataFrameAna(CanalFrameInfo& info);
  // The stretch and transposition factors of the output frame's segment (origTimes): the
  // two-point form, and the form for more points (full frames under -syntr).
  void segmentFactors();
  void segmentFactorsMultiPoint();

  int mFramePending = 1;
  int mGabMode = 0;
  CanalFrameInfo mPending;
  std::int64_t mPrevSample = 0;
  float mDefaultStep = 0.0f;
  int mWindowSize = 0;
  int mFftSize = 0;
  double mSampleRate = 0.0;
  double mStartTime = kDataUnsetTime;
  std::int64_t mStartSample = kDataUnsetSample;
  double mEndTime = kDataUnsetTime;
  std::int64_t mEndSample = kDataUnsetSample;
  std::int64_t mDurationSamples = kDataUnsetSample;
  std::FILE* mFile = nullptr;                   // binary data file; null for SDIF input
  long mDataStart = 0;                          // binary: offset of the first record's data
  std::shared_ptr<AnalysisDataReader> mReader;  // SDIF input; shared with the other channels
  Dorsa::SDIFFrame* mFrame = nullptr;           // this channel's buffer in mReader
  bool mEof = false;
  bool mRecollect = false;  // SDIF leader after a reset: the first time step is read again
  std::string mFileName;
  std::unique_ptr<ModulationParams> mModulation;
  Horloge* mClock = nullptr;
  std::vector<float> mFloatScratch;
  std::vector<double> mDoubleScratch;
  std::vector<int> mIntScratch;
  std::vector<std::uint8_t> mByteScratch;
  kelvo::KelvoVectorDC<double> mPointSamples;
  kelvo::KelvoVectorDC<double> mPointTransp;
  kelvo::KelvoVectorDC<double> mPointFactors;

 private:
  // Collects one frame per channel of the next time step (leader); false at the end.
  bool collectFrames();
  // Converts the stored spectrum (rows x 2 values in the scratch) into the output frame.
  void convertSpectrum(int rows, bool doubles);
  int endOfData();

  static inline const char kTag = 0;
};

// The analysis-data input fed from memory: every pass copies the packed complex spectrum the
// host's feeding call left in the handle's data buffer of the input (N + 2 floats for an FFT size
// N) into the output frame and stamps the frame's time, steps and sizes. Frames follow each
// other one hop apart, the first one centred at time 0.
class Module_Canal_Data_Mem : public Module_Canal_Data {
 public:
  static constexpr int kMemKind = 4;

  Module_Canal_Data_Mem(P_handle* handle, int channel, int track);
  int run(bool newInput) override;
  void printInfo() override;
  void reset() override;

  std::int64_t mPosition = 0;  // window start of the last frame, samples
  int mStep = 0;               // hop, samples
  bool mFirst = true;
  bool mCentred = true;  // frames are centred on their time (unless -U)
};

Module* new_canal_data_mem(P_handle* handle, InputSettings* params, AnalysisSettings* analysis,
                           int channel, int track);

// The factory of the file input (the slot is shared by the channels of one input) and of the
// SDIF set-up of its leader.
Module* new_canal_data(P_handle* handle, InputSettings* params, AnalysisSettings* analysis,
                       AnalysisDataReader** slot, int channel, int track);
// The window and frame sizes of a stored frame's IGBF matrix, checked as the file holds them: a
// window of a whole number of samples from 2 to `fftSize`, a frame from 0 to the window. A
// damaged frame raises a RunTimeError naming its time and the fault.
void readFrameSizes(const Dorsa::SDIFFrame& f, int fftSize, int& window, int& frame);
void setUpDataSdif(Module_Canal_Data& m, AnalysisDataReader& r, P_handle& h, AnalysisSettings& a,
                   int track);

}  // namespace trv_2_99_115
