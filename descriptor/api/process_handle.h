// The handle of one analysis: its settings, the status it shares with the worker under one mutex,
// the worker thread, the reader and the results.
#ifndef DESCRIPTOR_API_PROCESS_HANDLE_H
#define DESCRIPTOR_API_PROCESS_HANDLE_H

#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "common/abstract_reader.h"
#include "common/progress.h"
#include "descriptor/api/oscordescriptor.h"

namespace oscordescriptor {

// What the worker and the host share; every field is guarded by `mutex`.
struct ProcessStatus {
  pthread_mutex_t mutex;
  std::string error;
  double position = 0.0;
  int cancel = 0;
  int done = 0;
};

// Stores the position unless a cancel was requested (then answers false). Throws
// std::runtime_error "error locking mutex" when the status cannot be locked.
bool progressCallback(void* user, double position);

struct process_handle {
  process_handle* self = nullptr;
  const void* tag = nullptr;
  oscorcommon::ProgressCallback progress;
  ProcessStatus status;
  pthread_t thread{};
  int joined = 0;
  std::unique_ptr<oscorcommon::AbstractReader> reader;
  // Column-major, resultRows x resultColumns: column 0 the frame times, column k the descriptor
  // whose slot holds k.
  std::vector<double> results;
  int resultRows = 0;
  int resultColumns = 1;
  double sampling_rate = 0.0;
  window_type window_shape = WINDOW_BLACKMAN;
  double window_size = 0.0;
  double hop_size = 0.0;
  int fft_padding = 0;
  int slots[6] = {0, 0, 0, 0, 0, 0};
  int requested = 0;
};

// The worker's entry point (arg: the handle) and the analysis it runs. blockFrames > 0 reads the
// sound in blocks of that many frames instead of the usual hundredth of the sound.
void* processThread(void* arg);
void computeDescriptors(process_handle& handle, int blockFrames = 0);

}  // namespace oscordescriptor

#endif  // DESCRIPTOR_API_PROCESS_HANDLE_H
