#include "epochscan/mono_mix_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "epochscan/report.h"

namespace epochscan {

MonoMixFile::MonoMixFile(const std::string& folder, const kelvo::KelvoVector<double>& signal,
                         int rate, const std::string& shown)
    : file_(folder) {
  if (file_.descriptor() < 0) {
    error_ = "cannot write " + shown + ": " + std::strerror(errno);
    return;
  }
  show_as(file_.path(), shown);
  const std::string& path = file_.path();
  // The library closes what it is given: the file keeps a descriptor of its own.
  const int fd = fcntl(file_.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    error_ = "cannot write " + path + ": " + std::strerror(errno);
    return;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  // RF64 for a signal beyond the 4 GB of a WAVE file, an ordinary WAVE file otherwise.
  info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) {
    close(fd);
    error_ = "cannot write " + path + ": " + sf_strerror(nullptr);
    return;
  }
  sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  constexpr int kBlock = 4096;
  std::vector<float> block(kBlock);
  for (int start = 0; start < signal.size() && error_.empty(); start += kBlock) {
    const int n = std::min(kBlock, signal.size() - start);
    for (int i = 0; i < n; ++i)
      block[static_cast<std::size_t>(i)] = static_cast<float>(signal[start + i]);
    if (sf_writef_float(file, block.data(), n) != n) {
      error_ = "cannot write " + path + ": " + sf_strerror(file);
    }
  }
  if (sf_close(file) != 0 && error_.empty()) error_ = "cannot write " + path;
}

}  // namespace epochscan
