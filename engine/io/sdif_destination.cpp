#include "engine/io/sdif_destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/core/abort_count.h"
#include "engine/core/input_files.h"
#include "engine/core/standard_streams.h"
#include "sdif/entity.h"

namespace trv_2_99_115 {

bool openSdifDestination(Dorsa::SDIFEntity& entity, const std::string& name,
                         std::unique_ptr<platform::OutputFile>& output, std::string& reason) {
  if (name != "stdout") {
    refuseOutputOverInput(name);
    try {
      output = std::make_unique<platform::OutputFile>(name, false, abortCheck());
    } catch (const std::runtime_error& e) {
      reason = e.what();
      return false;
    }
    std::FILE* stream = platform::streamOnCopy(output->descriptor(), "wb");
    if (stream == nullptr) {
      reason = std::strerror(errno);
      output.reset();
      return false;
    }
    // A file is written from its start: its first frame can be rewritten at the end.
    struct stat status {};
    const bool regular = fstat(output->descriptor(), &status) == 0 && S_ISREG(status.st_mode);
    return entity.OpenWrite(stream, name, regular);
  }
  // The log's text never enters the data stream.
  refuseStdoutOverLog();
  useStandardStream(STDOUT_FILENO);
  // What the process printed on its standard output before goes first.
  std::fflush(stdout);
  std::FILE* stream = platform::streamOnCopy(STDOUT_FILENO, "wb");
  if (stream == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  return entity.OpenWrite(stream, name);
}

}  // namespace trv_2_99_115
