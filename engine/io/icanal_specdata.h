#pragma once

#include <cstdint>
#include <vector>

#include "engine/io/module_canal_base.h"

namespace trv_2_99_115 {

struct InputSettings;

// Base of the inputs that take ready-made frames from the caller instead of sound: on each pass
// the frame the caller left for the module's channel in the handle's frame table is copied into
// the output frame. Nothing waiting: the pass stops here (1), or the data end (-1) once the
// caller ended the input.
class ICanalSpecData : public Module_Canal_Base {
 public:
  ICanalSpecData(P_handle* handle, int kind, int channel, int track);

  int run(bool newInput) override;
  // An input has no upstream module: always an InternalError.
  DataFrame* connect(DataFrame* in) override;
  void reset() override;
  bool readsStream() const override { return false; }
  double inputSampleRate() const override { return mSampleRate; }
  // Copies the waiting frame of the module's channel into the output frame.
  virtual void copyFrame() = 0;

  double mSampleRate = 0.0;
  double mSegStartTime = 0.0;
  std::int64_t mSegStartSample = 0;
  double mSegEndTime = 4611686018427387904.0;
  std::int64_t mSegEndSample = 4611686018427387904LL;

 protected:
  std::vector<const DataFrame*>& table();
};

// Analysis frames (-memana): the last group's frame of the channel, merged with the earlier
// groups of the same call, stamped with the module's running time and, under -syntr, with the
// time-varying stretch and transposition.
class ICanalDataFrame : public ICanalSpecData {
 public:
  static constexpr int kKind = 7;
  ICanalDataFrame(P_handle* handle, int channel, int track);
  void printInfo() override;
  void reset() override;
  void copyFrame() override;

  double mRunningTime = 0.0;
  bool mFirstFrame = true;

 private:
  void phaseRestart();
  void mergeEarlierFrames(std::size_t last);
  void transformationParameters();
};

// FFT frames (-memfft, -memfullfft): group 0's frame of the channel, copied as it is.
class ICanalFftFrame : public ICanalSpecData {
 public:
  static constexpr int kKind = 6;
  ICanalFftFrame(P_handle* handle, int channel, int track);
  void printInfo() override;
  void copyFrame() override;
};

Module* new_canal_analysisdata(P_handle* handle, int channel, int track, InputSettings* params);
Module* new_canal_specdata(P_handle* handle, int channel, int track, InputSettings* params);

}  // namespace trv_2_99_115
