// The worker of one analysis and the compute driver it runs: builds the descriptor graph the
// request needs, streams the sound through it and copies times and values into the handle.
#include <cmath>
#include <list>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/create_reader.h"
#include "common/progress.h"
#include "descriptor/algorithms/fourier_transforms.h"
#include "descriptor/algorithms/perceptual.h"
#include "descriptor/algorithms/spectral_shape.h"
#include "descriptor/api/lld_exception.h"
#include "descriptor/api/process_handle.h"
#include "descriptor/framework/modeling_space.h"
#include "descriptor/framework/preprocessed_audio_signal.h"

namespace oscordescriptor {

namespace {

// Stores the worker's outcome; a failing lock does not stop the store.
void storeOutcome(process_handle& h, const char* error, bool keepCancel) {
  // Error, done and cancel change under one lock, so a thread that reads them under the same mutex
  // never sees done without its error text.
  const bool locked = pthread_mutex_lock(&h.status.mutex) == 0;
  // An outcome is never an empty text: that would read as success.
  if (error != nullptr) h.status.error = *error != '\0' ? error : "internal error";
  h.status.done = 1;
  // Success and cancellation keep a pending cancel request; the failure paths clear it.
  if (!keepCancel) h.status.cancel = 0;
  if (locked) pthread_mutex_unlock(&h.status.mutex);
}

// Input frames per read: one hundredth of the sound, at most 65536, at least one hop and 1.
int blockLength(double hopSeconds, int inputRate, int frames) {
  // The hop is capped at the largest int before conversion, so the final cast cannot overflow. At
  // 44100 Hz with a 0.01 s hop, 1000000 frames give blocks of 10000, while 20000 frames give 200,
  // raised to the hop of 441.
  const double hop = std::floor(hopSeconds * inputRate);
  const long long hopInput = hop >= 2147483647.0 ? 2147483647LL : std::llrint(hop);
  long long block = frames / 100;
  if (block > 65536) block = 65536;
  if (block < hopInput) block = hopInput;
  if (block < 1) block = 1;
  return static_cast<int>(block);
}

}  // namespace

// Runs one analysis from start to end on the calling thread: settings, graph, streaming, then the
// result table. Errors and cancellation leave as exceptions, which processThread turns into an
// outcome. A blockFrames of 0 or less lets blockLength choose the read size.
void computeDescriptors(process_handle& h, int blockFrames) {
  oscorcommon::AbstractReader& reader = *h.reader;
  const int inputRate = reader.sampleRate();
  const int blockSize =
      blockFrames > 0 ? blockFrames : blockLength(h.hop_size, inputRate, reader.frames());

  GlobalSettings settings;
  settings.inputRate = static_cast<double>(inputRate);
  // The resampler takes whole rates: a fractional analysis rate runs at its whole part, and the
  // highest analysed frequency is half of that rate.
  const double analysisRate = std::floor(h.sampling_rate);
  // The floored rate is tested, so 999.9 Hz is refused as 999, while the message shows the rate as
  // requested.
  if (analysisRate < oscorcommon::kLowestSampleRate) {
    throw LLDException(composeMessage(
        "invalid sampling rate ", h.sampling_rate, " Hz: the analysis needs at least ",
        oscorcommon::kLowestSampleRate, " Hz (its bands reach up to 500 Hz)"));
  }
  settings.analysisRate = analysisRate;
  settings.maxFrequency = analysisRate * 0.5;
  settings.windowSeconds = h.window_size;
  settings.hopSeconds = h.hop_size;
  settings.medianNormalize = false;
  settings.blockSize = blockSize;
  settings.fftPadding = h.fft_padding;
  settings.perceptualBands = 24;
  settings.reducedBands = defaultReducedBands;
  settings.reducedBandCount = defaultReducedBandCount;
  settings.mfccCount = 14;
  settings.autocorrCount = 12;
  settings.harmonicCount = 20;
  settings.centeringSeconds = 0.0;
  // The space is declared before the signal, the transform and the descriptor list, which all
  // receive its address; reverse destruction keeps it alive until they are gone.
  ModelingSpace space(settings);
  space.setWindow(h.window_shape);
  const GlobalParameters& p = space.parameters;

  const bool loudness = h.slots[LOUDNESS] != 0;
  const bool sharpness = h.slots[SHARPNESS] != 0;
  const bool centroid = h.slots[SPECTRAL_CENTROID] != 0;
  const bool decrease = h.slots[SPECTRAL_DECREASE] != 0;
  const bool rolloff = h.slots[SPECTRAL_ROLLOFF] != 0;
  const bool spread = h.slots[SPECTRAL_SPREAD] != 0;
  // Loudness and sharpness share one chain, and the other four share the limited spectrum, so each
  // chain is built once however many of its results are requested.
  const bool perceptual = loudness || sharpness;
  const bool spectral = centroid || decrease || rolloff || spread;

  PreprocessedAudioSignal signal(&space);
  ForwardFourierTransform forward(&space);
  std::list<std::unique_ptr<AbstractDescriptor>> descriptors;
  if (sharpness) descriptors.push_back(std::make_unique<SharpnessAlt>(&space));
  if (perceptual) {
    descriptors.push_back(std::make_unique<ReducedFourierTransform>(&space, p.maxFrequency));
    descriptors.push_back(std::make_unique<MiddleEarSpectrumAlt>(&space));
    descriptors.push_back(std::make_unique<PerceptualModel>(&space, p.perceptualBands));
    // Sharpness alone also builds loudness, but then with the output flag 0.
    descriptors.push_back(std::make_unique<LoudnessAlt>(&space, loudness ? 1 : 0));
  }
  // In this branch each descriptor is created ahead of those it reads from: spread, then centroid,
  // then limited spectrum, then magnitude. The requests travel in that direction.
  if (decrease) descriptors.push_back(std::make_unique<SpectralDecreaseAlt>(&space));
  if (rolloff) descriptors.push_back(std::make_unique<SpectralRolloff>(&space));
  if (spread) {
    auto s = std::make_unique<SpectralSpreadAlt>(&space);
    // Variation 0 is the amplitude weighting on the Hz scale, the only one exported.
    s->variationSlots[0] = 0;
    descriptors.push_back(std::move(s));
  }
  if (centroid || spread) {
    auto c = std::make_unique<SpectralCentroidAlt>(&space, centroid ? 1 : 0);
    // When only spread is wanted, the slot is left to spread's requestInputs, which marks the
    // matching variation.
    if (centroid) c->variationSlots[0] = 0;
    descriptors.push_back(std::move(c));
  }
  if (spectral) {
    descriptors.push_back(std::make_unique<LimitedMultiSpectrum>(&space, p.maxFrequency));
    descriptors.push_back(std::make_unique<MagnitudeSpectrumAlt>(&space));
  }

  SoundBlockLoader loader(h.reader.get(), 0);
  ProgressRange progress;
  progress.target = &h.progress;
  progress.offset = 0.0;
  // Streaming is given a span of 0.98, and 1.0 is reported only after the results have been
  // copied.
  progress.span = 0.98;
  progress.scale = 1.0;
  loadSignal(loader, space, blockSize, progress);

  // Must stay in the order of descriptor_type, because t indexes both this array and the handle's
  // slots.
  const std::type_index exported[6] = {typeid(LoudnessAlt),         typeid(SharpnessAlt),
                                       typeid(SpectralCentroidAlt), typeid(SpectralDecreaseAlt),
                                       typeid(SpectralRolloff),     typeid(SpectralSpreadAlt)};
  DescriptorData* records[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  int rows = -1;
  for (int t = 0; t < 6; ++t) {
    // A slot of 0 means not requested; other values are the descriptor's column, since column 0
    // holds the times.
    if (h.slots[t] == 0) continue;
    records[t] = &space.getDescriptorsData(exported[t]);
    // The frames actually computed; every exported descriptor computed each of them.
    if (rows < 0 || records[t]->computedFrames < rows) rows = records[t]->computedFrames;
  }
  // With nothing requested, rows is still -1 and would wrap to a huge size in the assign below.
  if (rows < 0) rows = 0;
  const int columns = h.requested + 1;
  // The table is stored column after column: with 100 rows, slot 2 occupies entries 200 to 299.
  // Casting rows first makes the product a size_t and avoids int overflow.
  h.results.assign(static_cast<std::size_t>(rows) * columns, 0.0);
  h.resultRows = rows;
  h.resultColumns = columns;
  // The first frame's time is its span less half a window, in seconds: a span of 1000 and a window
  // of 600 samples at 1000 Hz give (2000 - 600) / 2000 = 0.7 s.
  const double origin = (2.0 * p.frameSpan - p.windowSize) / (2.0 * p.samplingRate);
  for (int i = 0; i < rows; ++i) {
    h.results[static_cast<std::size_t>(i)] = i * p.hopSize / p.samplingRate + origin;
  }
  for (int t = 0; t < 6; ++t) {
    if (records[t] == nullptr) continue;
    double* column = h.results.data() + static_cast<std::size_t>(h.slots[t]) * rows;
    // Each exported descriptor has one value per frame in its single requested variation, so the
    // first element is the whole result.
    for (int i = 0; i < rows; ++i) column[i] = records[t]->entry(i).data[0];
  }
  h.progress.callback(h.progress.user, 1.0);
}

namespace {

// What an analysis that ran out of memory says: what it asked for, and what takes less.
std::string memoryText(const process_handle& h) {
  // Building this text allocates memory itself and may throw, which the caller has to expect.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "memory ran out: the analysis of the sound at " << h.sampling_rate
       << " Hz with windows of " << h.window_size << " s, a hop of " << h.hop_size
       << " s and an FFT padding of " << h.fft_padding
       << " needs more memory than the process may use; a smaller padding, window or rate, or a "
          "shorter sound, needs less";
  return text.str();
}

}  // namespace

// Thread entry point; arg is the process_handle. Every exception is caught and stored as an
// outcome, because one escaping a thread function would end the whole program.
void* processThread(void* arg) {
  process_handle& h = *static_cast<process_handle*>(arg);
  try {
    computeDescriptors(h);
    storeOutcome(h, nullptr, true);
  } catch (const oscorcommon::cancel_exception&) {
    // Cancellation has its own clause, apart from the failures, so that the cancel flag is kept.
    storeOutcome(h, "processing was canceled", true);
  } catch (const std::bad_alloc&) {
    // The bad_alloc clause has to precede the one for its base std::exception. Composing the long
    // text can run out of memory again, in which case a fixed text is stored.
    try {
      storeOutcome(h, memoryText(h).c_str(), false);
    } catch (...) {
      storeOutcome(h, "memory ran out", false);
    }
  } catch (const std::exception& e) {
    storeOutcome(h, e.what(), false);
  } catch (...) {
    storeOutcome(h, "internal error", false);
  }
  return nullptr;
}

}  // namespace oscordescriptor
