// Internal forms of the conversions that have no namespaced twin (pack and unpack); the
// namespaced conversions are declared in fft/libfft.h.
#ifndef FFT_CONVERSIONS_H
#define FFT_CONVERSIONS_H

namespace libfft_implementation {

// Packed real spectrum of n samples (buffer of n + 2 elements) to one (re, im) pair per bin from
// DC to Nyquist, in place; packrealfft undoes it. n below 2, or a null buffer, leaves it as it is.
template <class T>
void unpackrealfft(T* spectrum, int n) {
  if (n < 2 || spectrum == nullptr) {
    return;
  }
  spectrum[n] = spectrum[1];
  spectrum[n + 1] = 0;
  spectrum[1] = 0;
}

template <class T>
void packrealfft(T* spectrum, int n) {
  if (n < 2 || spectrum == nullptr) {
    return;
  }
  spectrum[1] = spectrum[n];
}

}  // namespace libfft_implementation

#endif  // FFT_CONVERSIONS_H
