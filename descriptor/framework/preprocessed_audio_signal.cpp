#include "descriptor/framework/preprocessed_audio_signal.h"

#include <cmath>
#include <stdexcept>

#include "descriptor/framework/modeling_space.h"

namespace oscordescriptor {

PreprocessedAudioSignal::PreprocessedAudioSignal(ModelingSpace* space)
    : AbstractDescriptor(
          space, typeid(PreprocessedAudioSignal),
          resolveDimension(space->parameters.windowSize, -1, typeid(PreprocessedAudioSignal)), 1,
          {}, 0) {}

void PreprocessedAudioSignal::run() {
  windowFrame(*space, space->parameters.window, removeMean);
}

void windowFrame(ModelingSpace& space, const std::vector<double>& window, int removeMean) {
  const FrameRef out = space.nextOutput(typeid(PreprocessedAudioSignal));
  const double* frame = space.parameters.frameBuffer.data();
  const int n = out.rows;
  if (removeMean == 0) {
    for (int i = 0; i < n; ++i) out.data[i] = frame[i] * window[i];
    return;
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += frame[i];
  const double mean = sum / n;
  for (int i = 0; i < n; ++i) out.data[i] = (2.22044604925031e-16 + (frame[i] - mean)) * window[i];
}

SoundBlockLoader::SoundBlockLoader(oscorcommon::AbstractReader* reader_, int reserve)
    : reader(reader_) {
  if (reserve > 0) block.reserve(static_cast<std::size_t>(reserve));
}

void loadSignal(SoundBlockLoader& loader, ModelingSpace& space, int blockSize,
                ProgressRange& progress) {
  oscorcommon::AbstractReader& reader = *loader.reader;
  const int channels = reader.channels() < 1 ? 1 : reader.channels();
  const int frames = reader.frames() < 0 ? 0 : reader.frames();
  if (blockSize < 1) blockSize = 1;
  const GlobalParameters& p = space.parameters;
  // The resampler may have widened its blocks so that the first passes its filter's delay.
  if (p.resampler.active && p.resampler.blockSize > static_cast<std::uint32_t>(blockSize)) {
    blockSize = static_cast<int>(p.resampler.blockSize);
  }
  loader.block.resize(static_cast<std::size_t>(channels) * blockSize);
  const double gain = 1.0 / channels;

  long long framesRead = 0;
  // A cancel is seen at every step of the set-up and of every frame, not only after every block:
  // the set-up for a large FFT takes a second, the frames of a block tens of seconds. The
  // position reported stays that of the blocks read.
  space.afterStep = [&] { oscorcommon::reportProgress(progress, static_cast<double>(framesRead)); };
  // The check reads this call's locals: a cancel or an error that ends the loading clears it too.
  struct ClearCheck {
    ModelingSpace& space;
    ~ClearCheck() { space.afterStep = nullptr; }
  } clearCheck{space};
  space.initialize(nullptr, frames, 0, 0);
  progress.scale = frames > 0 ? progress.span / (frames * 1.02) : 0.0;

  double expected = frames;
  if (p.resampler.active) expected = std::ceil(expected * p.resampler.up / p.resampler.down);
  double finalValue = 0.0;
  if (!(p.resampling && p.resampler.delay + 1.0 > expected)) {
    double* block = loader.block.data();
    for (;;) {
      const int n = reader.read(block, static_cast<int>(framesRead), blockSize);
      if (n <= 0) break;
      const int count = n > blockSize ? blockSize : n;
      if (channels == 1) {
        for (int i = 0; i < count; ++i) block[i] *= gain;
      } else {
        for (int i = 0; i < count; ++i) {
          double sum = 0.0;
          for (int c = 0; c < channels; ++c)
            sum += block[static_cast<std::size_t>(i) * channels + c];
          block[i] = sum * gain;
        }
      }
      framesRead += count;
      space.feedResampled(block, static_cast<unsigned>(count));
      oscorcommon::reportProgress(progress, static_cast<double>(framesRead));
      if (count != blockSize) break;
    }
    if (framesRead != frames) throw std::runtime_error("Error reading samples");
    finalValue = frames * 1.02;
    // The resampler's last samples follow only a sound it was given: one too short to pass its
    // filter's delay was never read, and its drained zeros would make frames of no sound.
    space.finishInput(0);
  }
  space.afterStep = nullptr;
  space.finalize();
  oscorcommon::reportProgress(progress, finalValue);
}

}  // namespace oscordescriptor
