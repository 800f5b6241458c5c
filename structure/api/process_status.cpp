#include "structure/api/process_status.h"

#include <stdexcept>

namespace oscorstructure {

bool progressCallback(void* user, double position) {
  auto* status = static_cast<ProcessStatus*>(user);
  if (pthread_mutex_lock(&status->mutex) != 0) throw std::runtime_error("error locking mutex");
  const bool goOn = !status->cancelRequested;
  // The stages' shares meet with rounding: a report just below the last one keeps the position
  // where it was, so that it never falls while the analysis runs.
  if (goOn && position > status->position) status->position = position;
  pthread_mutex_unlock(&status->mutex);
  return goOn;
}

bool cancelAsked(ProcessStatus& status) {
  if (pthread_mutex_lock(&status.mutex) != 0) throw std::runtime_error("error locking mutex");
  const bool asked = status.cancelRequested;
  pthread_mutex_unlock(&status.mutex);
  return asked;
}

}  // namespace oscorstructure
