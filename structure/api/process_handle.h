// The handle of one structure analysis.
#ifndef STRUCTURE_API_PROCESS_HANDLE_H
#define STRUCTURE_API_PROCESS_HANDLE_H

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/abstract_reader.h"
#include "common/progress.h"
#include "structure/analysis/structure_types.h"
#include "structure/api/oscorstructure.h"
#include "structure/api/process_status.h"

namespace oscorstructure {

struct process_handle {
  process_handle* self = nullptr;
  const void* tag = nullptr;
  std::unique_ptr<oscorcommon::AbstractReader> reader;
  KelvoMatrix<std::uint8_t> similarity;
  KelvoVector<double> times;
  std::string inputPath;
  std::string outputPath;
  double window = 0.0;
  double step = 0.0;
  features_type features = mixed;
  modeling_type modeling = mean;
  oscorcommon::ProgressCallback progress;
  ProcessStatus status;
  pthread_t thread{};
  bool joined = false;
};

// The worker thread's body: runs the analysis, writes the file, records the outcome.
void* processThread(void* handle);

// The command line of the equivalent oscorsummary run, numbers in the C locale's %g form.
std::string recordedCommandLine(const std::string& input, const std::string& output,
                                features_type features, modeling_type modeling, double window,
                                double step);

}  // namespace oscorstructure

#endif  // STRUCTURE_API_PROCESS_HANDLE_H
