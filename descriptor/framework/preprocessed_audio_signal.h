// The first descriptor of every analysis, the windowed frame, and the loader that reads the sound
// block by block, mixes it to mono and streams it through the modeling space.
#ifndef DESCRIPTOR_FRAMEWORK_PREPROCESSED_AUDIO_SIGNAL_H
#define DESCRIPTOR_FRAMEWORK_PREPROCESSED_AUDIO_SIGNAL_H

#include <vector>

#include "common/abstract_reader.h"
#include "common/progress.h"
#include "descriptor/framework/abstract_descriptor.h"

namespace oscordescriptor {

// A stage's share of the handle's progress: value * scale + offset goes to the target.
using ProgressRange = oscorcommon::ProgressSegment;

class PreprocessedAudioSignal : public AbstractDescriptor {
 public:
  explicit PreprocessedAudioSignal(ModelingSpace* space);
  const char* getName() const override { return "PreprocessedAudioSignal"; }

  int removeMean = 0;

 protected:
  void run() override;
};

// Writes the space's frame buffer times the analysis window into the signal's next frame; with
// removeMean the frame's mean is taken out first.
void windowFrame(ModelingSpace& space, const std::vector<double>& window, int removeMean);

// Reads one sound through its reader in blocks of interleaved frames.
class SoundBlockLoader {
 public:
  SoundBlockLoader(oscorcommon::AbstractReader* reader, int reserve);

  oscorcommon::AbstractReader* reader;
  std::vector<double> block;
  double gain = -1.0;
};

// Initialises the space, feeds it the whole sound as the channels' mean, block by block, with a
// progress report after every block (a refused report throws oscorcommon::cancel_exception),
// drains the resampler and finalises the space. A sound shorter than its announced length throws
// std::runtime_error "Error reading samples".
void loadSignal(SoundBlockLoader& loader, ModelingSpace& space, int blockSize,
                ProgressRange& progress);

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_FRAMEWORK_PREPROCESSED_AUDIO_SIGNAL_H
