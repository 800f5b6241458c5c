#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/p_handle.h"
#include "engine/io/mix_list.h"
#include "engine/io/module_canal.h"
#include "engine/util/sound_block_reader.h"

namespace trv_2_99_115 {

// What a sound-file input reads of its input's settings, gathered from the handle's records.
struct SoundInputOptions {
  std::string soundName = "stdin";
  double beginTime = kNoTime;
  std::int64_t beginSample = kNoSample;
  double endTime = kNoTime;
  std::int64_t endSample = kNoSample;
  bool anaWindows = true;
  double stepSamples = 32.0;
  double stepSeconds = 0.0;
  int windowSamples = 1024;
  double rawRate = -1.0;
  bool autoWindow = false;
  std::string autoWindowText;
  bool processOneChannel = false;
  int selectedChannel = 0;
  bool keepMulti = false;
  bool autoIncrement = true;
  bool syncPc = false;
  bool centerFirst = true;
  bool noCenterShift = false;
  int subSegments = 1;
  double clockStep = 0.0;
  std::string mixFile;
  std::string filePattern;
  std::vector<std::string> filePatternValues;
  std::string f0File;
  std::string vufFile;
};
SoundInputOptions soundInputOptions(P_handle& handle, const InputSettings& in, int track);

// Replaces every occurrence of `pattern` in `text` by `value`, once, from left to right: the
// search goes on after each inserted value, so a value holding the pattern does not loop.
std::string replacePattern(const std::string& text, const std::string& pattern,
                           const std::string& value);

// The input module that reads one channel of a sound file through libsndfile; the channel
// modules of one input share one block reader. The subclasses say where the frames lie
// (get_depl); the run reads them, learns where the data ends and fills the frame headers.
class Module_Canal_sndio : public Module_Canal {
 public:
  Module_Canal_sndio(P_handle* handle, InputSettings* params, int channel, int track, int kindCode);
  ~Module_Canal_sndio() override;

  static ClassTag classTag() { return &kTag; }
  Module* castTo(ClassTag tag) override {
    return tag == classTag() ? this : Module_Canal::castTo(tag);
  }
  bool readsStream() const override { return true; }
  int run(bool newInput) override;
  void printInfo() override;
  // In place: leaves the file's read position where the input stopped reading, for the sound
  // output that finishes after it.
  void finish() override;

  // The frame's first sample.
  std::int64_t frameStart() const;
  // For an input steered by a controller: its direction of travel (1, -1, or 0 for a jump).
  virtual bool positionDriven() const { return false; }
  virtual int sourceDirection() const { return 0; }

  bool mInPlace = false;
  std::string mSoundPattern;
  bool mOwnsReader = false;
  bool mClosesFile = false;
  std::string mSoundName;
  SF_INFO mSfInfo{};
  int mFormat = 0;
  readsnd::FileObj* mReader = nullptr;
  MixList* mMixList = nullptr;  // the input's mix list when a source feeds this channel
  bool mCheckSegEnd = true;
  bool mSegEndReached = false;
  // The run was called without a new frame upstream: for an input that follows the first input's
  // frames, the frame it follows is the one it followed last time (held while this input's chain
  // catches up).
  bool mFollowedFrameHeld = false;

 private:
  void openOrShare(const SoundInputOptions& o, const std::string& workingName);
  void setSegmentBounds(const SoundInputOptions& o);
  void checkNewRate(const SoundInputOptions& o);
  void loadCurve(MBPF* bpf, const std::string& name, const char* errorKey, bool autoWindow = false);
  // Says which stream of a curve file with several streams each channel reads.
  void tellStreams(const MBPF& bpf, const std::string& name, bool autoWindow) const;
  void learnEnd(std::int64_t start, int count);
  // For a second input that follows the first (a cross synthesis or an addition, not a
  // multiplication; learnEnd tells): the end, on this input's time line, of the first input, the
  // first input's start plus its length through its mix list; kNoSample for a first input of
  // unknown length.
  std::int64_t followedEnd() const;
  // Ends the run: the sound holds no sample ("icanal:emptysound"), or the stretch -B and -E
  // (-b and -e) select holds none ("icanal:emptyselection", with the sound's and the stretch's
  // end).
  [[noreturn]] void failEmpty(double soundSeconds, double endSeconds) const;
  // The options that select the input's stretch: "-B and -E", or "-b and -e" for the second
  // input.
  const char* selectionOptions() const;
  // The silence that a start before the sound or an end past it adds: said with a warning, and
  // refused beyond kMaxAddedSeconds on either side.
  void checkAddedSilence() const;
  void virtualTime(FrameHeader& h);
  void fillMainHeader(bool zeroFrame, std::int64_t start);
  void fillPassThroughHeader(bool zeroFrame, std::int64_t start);
  int endPath(bool zeroFrame);
  // At the end of the first input, by its last channel: a stereo sound whose channels are alike
  // (correlation above 0.5), though not the same, and that the run stretches or transposes without
  // -icps is told, once, that -icps keeps its image. Changes nothing.
  void tellChannelsAlike();
  int readerChannels() const;
  // Adds every mix source feeding the channel this module reads (its own, or the one -C or -c
  // chooses) into the frame; returns the samples, from the frame's first, up to the end of the
  // latest source that still has data here.
  int readMixFiles(float* frame, bool* zeroFlag);
  // Builds the input's mix list (channel 0) and sizes the engine's channels; returns the
  // highest output channel the mix file names.
  int buildMixList(const SoundInputOptions& o);
  void attachMixList();
  // mListedDuration: channel 0 reads it from the mix list's sources, the later channels take
  // channel 0's.
  void setListedDuration();
  void setupAutoWindow(const SoundInputOptions& o);
  void checkAutoWindowSizes(bool lowestGiven, bool highestGiven) const;
  // Keeps the input file's broadcast, instrument and peak information for the sound output.
  void readMetadata();

  std::unique_ptr<readsnd::FileObj> mOwnedReader;
  bool mInputEnded = false;       // the run reached the end of the input
  bool mInPlaceFinished = false;  // finish() placed the in-place file's read position
  static inline const char kTag = 0;
};

}  // namespace trv_2_99_115
