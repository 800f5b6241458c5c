#include "epochscan/readsf.h"

#include <audiofile.h>

#include <iostream>
#include <vector>

#include "epochscan/process_end.h"

namespace {

// libaudiofile reports its errors through a handler that prints them; the run prints its own.
void quiet_errors(long, const char*) {}

}  // namespace

kelvo::KelvoVector<double> readsf(const std::string& path, double& sr) {
  afSetErrorHandler(quiet_errors);
  AFfilehandle file = afOpenFile(path.c_str(), "r", AF_NULL_FILESETUP);
  if (file == AF_NULL_FILEHANDLE) {
    std::cout << "\n *** Error : readsf ***\n -> error openning file " << path
              << "\n *** Exiting program ***\n"
              << std::endl;
    epochscan::end_process(1);
  }
  if (afGetFileFormat(file, nullptr) < 0) {
    afCloseFile(file);
    std::cout << "\n *** Error : readsf ***\n -> file is not supported by the AF library\n *** "
                 "Exiting program ***\n"
              << std::endl;
    epochscan::end_process(1);
  }
  sr = afGetRate(file, AF_DEFAULT_TRACK);
  afSetVirtualSampleFormat(file, AF_DEFAULT_TRACK, AF_SAMPFMT_FLOAT, 32);
  afSetVirtualChannels(file, AF_DEFAULT_TRACK, 1);

  constexpr int kBlock = 1024;
  std::vector<float> block(kBlock);
  std::vector<double> samples;
  for (;;) {
    const AFframecount n = afReadFrames(file, AF_DEFAULT_TRACK, block.data(), kBlock);
    if (n <= 0) break;
    samples.insert(samples.end(), block.begin(), block.begin() + n);
  }
  if (afCloseFile(file) < 0) {
    std::cout << "\n *** Error : readsf ***\n -> error closing file \n *** Exiting program ***\n"
              << std::endl;
    epochscan::end_process(1);
  }
  if (samples.size() > static_cast<std::size_t>(INT32_MAX)) {
    std::cout << "\n *** Error : readsf ***\n -> file " << path
              << " is too long\n *** Exiting program ***\n"
              << std::endl;
    epochscan::end_process(1);
  }
  kelvo::KelvoVector<double> signal(static_cast<int>(samples.size()), 0.0);
  for (int i = 0; i < signal.size(); ++i) signal[i] = samples[static_cast<std::size_t>(i)];
  return signal;
}
