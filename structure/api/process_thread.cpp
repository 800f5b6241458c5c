// The worker thread of an analysis and the command line it records in the result file.
#include <exception>
#include <locale>
#include <sstream>

#include "platform/ending_signals.h"
#include "structure/analysis/compute_structure.h"
#include "structure/api/process_handle.h"
#include "structure/sdif/similarity_sdif.h"

namespace oscorstructure {

namespace {

const char* featuresWord(features_type features) {
  switch (features) {
    case timbre:
      return "timbre";
    case harmo:
      return "harmo";
    default:
      return "mixed";
  }
}

const char* modelingWord(modeling_type modeling) {
  switch (modeling) {
    case meanvar:
      return "meanvar";
    case fft:
      return "fft";
    case mph:
      return "mph";
    default:
      return "mean";
  }
}

void finish(ProcessStatus& status, const char* error, bool keepCancel) {
  pthread_mutex_lock(&status.mutex);
  if (error != nullptr) status.error = error;
  if (!keepCancel) status.cancelRequested = false;
  status.done = true;
  pthread_mutex_unlock(&status.mutex);
}

}  // namespace

std::string recordedCommandLine(const std::string& input, const std::string& output,
                                features_type features, modeling_type modeling, double window,
                                double step) {
  std::ostringstream line;
  line.imbue(std::locale::classic());
  line << "oscorsummary --input " << input << " --similarity " << output << " --features_type "
       << featuresWord(features) << " --features_modeling " << modelingWord(modeling)
       << " --features_modeling_length " << window << " --window_centering grid --window_grid_hop "
       << step;
  return line.str();
}

void* processThread(void* argument) {
  auto* handle = static_cast<process_handle*>(argument);
  try {
    computeStructure(*handle->reader, handle->features, handle->modeling, handle->window,
                     handle->step, handle->similarity, handle->times, handle->progress);
    const std::string command =
        recordedCommandLine(handle->inputPath, handle->outputPath, handle->features,
                            handle->modeling, handle->window, handle->step);
    const double rate = static_cast<double>(handle->reader->sampleRate());
    const int channels = handle->reader->channels();
    // An ending signal that a program blocks on this thread and takes on one of its own stops
    // the result as a cancel does, also while that thread waits for its turn to take it: a
    // signal that came before the file is put in place never leaves it there.
    writeSimilaritySdif(handle->similarity, handle->times, handle->inputPath, command, rate,
                        channels, handle->outputPath, [handle] {
                          return cancelAsked(handle->status) || platform::endingSignalPending();
                        });
    handle->progress.callback(handle->progress.user, 1.0);
    // The file is whole under its name: a cancel that came after the last look for one, too late
    // to stop the writing, does not make the finished analysis a canceled one.
    finish(handle->status, nullptr, false);
  } catch (const oscorcommon::cancel_exception&) {
    // Canceled, whether by the host's call or by its signal.
    pthread_mutex_lock(&handle->status.mutex);
    handle->status.cancelRequested = true;
    pthread_mutex_unlock(&handle->status.mutex);
    finish(handle->status, "processing was canceled", true);
  } catch (const std::exception& e) {
    finish(handle->status, e.what(), false);
  } catch (...) {
    finish(handle->status, "internal error", false);
  }
  return nullptr;
}

}  // namespace oscorstructure
