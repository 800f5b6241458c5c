// The status an analysis handle shares between its worker and the host, and the progress
// callback that stores positions in it.
#ifndef STRUCTURE_API_PROCESS_STATUS_H
#define STRUCTURE_API_PROCESS_STATUS_H

#include <pthread.h>

#include <string>

namespace oscorstructure {

struct ProcessStatus {
  pthread_mutex_t mutex;
  std::string error;
  double position = 0.0;
  bool cancelRequested = false;
  bool done = false;
};

// Stores `position` when it lies above the stored one and answers true while no cancel was asked
// for; answers false (position unchanged) after a cancel. std::runtime_error "error locking mutex"
// when the lock fails.
bool progressCallback(void* status, double position);

// Whether a cancel was asked for. std::runtime_error "error locking mutex" when the lock fails.
bool cancelAsked(ProcessStatus& status);

}  // namespace oscorstructure

#endif  // STRUCTURE_API_PROCESS_STATUS_H
