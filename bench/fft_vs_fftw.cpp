// Times libfft's forward transforms (float and double, real and complex, out of place, through
// the public entry points as the engines call them) against FFTW with FFTW_MEASURE plans made
// before timing, for 64 to 16384 points, and prints one table of ours/FFTW per size.
#include <cstdio>

#include "bench/fft_peer_rows.h"
#include "fft/libfft.h"

int main() {
  using namespace fft_bench;
  const auto real = [](auto* x, auto* X, int n) { libfft::realfft(x, X, n, 1); };
  const auto cplx = [](auto* x, auto* X, int n) { libfft::complexfft(x, X, n, 1); };
  std::printf("Forward transforms, nanoseconds per call (fastest batch) and ours/FFTW\n");
  printTableHead();
  for (int n = 64; n <= 16384; n *= 2) {
    const Row rows[4] = {realFloat(n, real), realDouble(n, real), complexFloat(n, cplx),
                         complexDouble(n, cplx)};
    printTableLine(n, rows);
  }
  return 0;
}
