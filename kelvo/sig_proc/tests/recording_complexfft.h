// A stand-in for the FFT library's complex transform that records how it was called.
#ifndef KELVO_SIG_PROC_TESTS_RECORDING_COMPLEXFFT_H
#define KELVO_SIG_PROC_TESTS_RECORDING_COMPLEXFFT_H

#include <vector>

namespace recording_fft {

struct Call {
  const double* first = nullptr;
  const double* second = nullptr;
  int n = 0;
  int direction = 0;
  std::vector<double> input;  // the 2n doubles of the first array when called
};

// Every call of libfft::complexfft(double*, double*, int, int) is appended here. The stand-in
// writes nothing and answers `succeed`.
extern std::vector<Call> calls;
extern bool succeed;

}  // namespace recording_fft

#endif  // KELVO_SIG_PROC_TESTS_RECORDING_COMPLEXFFT_H
