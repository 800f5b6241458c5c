/*
 * Defines the transform under the library's own name, copies the 2n input doubles so later buffer
 * changes cannot alter the record, and returns a settable answer.
 */
#include "kelvo/sig_proc/tests/recording_complexfft.h"

#include "fft/libfft.h"

namespace recording_fft {
std::vector<Call> calls;
bool succeed = true;
}  // namespace recording_fft

namespace libfft {

bool complexfft(double* first, double* second, int n, int direction) {
  recording_fft::Call call;
  call.first = first;
  call.second = second;
  call.n = n;
  call.direction = direction;
  call.input.assign(first, first + 2 * n);
  recording_fft::calls.push_back(call);
  return recording_fft::succeed;
}

}  // namespace libfft
