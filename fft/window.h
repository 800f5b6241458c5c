// Window multiply (internal form of lf_applyWindow_d/_f); the window generator is declared in
// fft/libfft.h.
#ifndef FFT_WINDOW_H
#define FFT_WINDOW_H

namespace libfft_implementation {

// data[i] *= window[i] for i = 0 .. n-1; n <= 0, or a null array, does nothing.
template <class T>
void applyWindow(T* data, const T* window, int n) {
  if (data == nullptr || window == nullptr) {
    return;
  }
  for (int i = 0; i < n; i++) {
    data[i] = data[i] * window[i];
  }
}

}  // namespace libfft_implementation

#endif  // FFT_WINDOW_H
