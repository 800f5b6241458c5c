// Unmangled exports. Each does exactly what its namespaced twin does; none lets an exception out.
#include "fft/conversions.h"
#include "fft/libfft.h"
#include "fft/window.h"

extern "C" {

int lf_complexfft_d(double* first, double* second, int n, int direction) {
  return libfft::complexfft(first, second, n, direction) ? 1 : 0;
}

int lf_complexfft_f(float* first, float* second, int n, int direction) {
  return libfft::complexfft(first, second, n, direction) ? 1 : 0;
}

int lf_realfft_d(double* signal, double* spectrum, int n, int direction) {
  return libfft::realfft(signal, spectrum, n, direction) ? 1 : 0;
}

int lf_realfft_f(float* signal, float* spectrum, int n, int direction) {
  return libfft::realfft(signal, spectrum, n, direction) ? 1 : 0;
}

int lf_realdct_d(double* signal, double* coefficients, int n, int direction) {
  return libfft::realdct(signal, coefficients, n, direction) ? 1 : 0;
}

int lf_realdct_f(float* signal, float* coefficients, int n, int direction) {
  return libfft::realdct(signal, coefficients, n, direction) ? 1 : 0;
}

void* lf_malloc_aligned(int size) {
  return libfft::malloc_aligned(size);
}

void lf_free_aligned(void* block) {
  libfft::free_aligned(block);
}

void lf_freemem(void) {
  libfft::freemem();
}

void lf_cartopol_d(const double* first, const double* end, double* out) {
  libfft::cartopol(first, end, out);
}
void lf_cartopol_f(const float* first, const float* end, float* out) {
  libfft::cartopol(first, end, out);
}
void lf_poltocar_d(const double* first, const double* end, double* out) {
  libfft::poltocar(first, end, out);
}
void lf_poltocar_f(const float* first, const float* end, float* out) {
  libfft::poltocar(first, end, out);
}
void lf_carpactopol_d(const double* first, const double* end, double* out) {
  libfft::carpactopol(first, end, out);
}
void lf_carpactopol_f(const float* first, const float* end, float* out) {
  libfft::carpactopol(first, end, out);
}
void lf_poltocarpac_d(const double* first, const double* end, double* out) {
  libfft::poltocarpac(first, end, out);
}
void lf_poltocarpac_f(const float* first, const float* end, float* out) {
  libfft::poltocarpac(first, end, out);
}

void lf_unpackrealfft_d(double* spectrum, int n) {
  libfft_implementation::unpackrealfft(spectrum, n);
}
void lf_unpackrealfft_f(float* spectrum, int n) {
  libfft_implementation::unpackrealfft(spectrum, n);
}
void lf_packrealfft_d(double* spectrum, int n) {
  libfft_implementation::packrealfft(spectrum, n);
}
void lf_packrealfft_f(float* spectrum, int n) {
  libfft_implementation::packrealfft(spectrum, n);
}

void lf_phdetrendc_d(const double* first, const double* end, double* out, int a, int b,
                     int direction) {
  libfft::phdetrendc(first, end, out, a, b, direction);
}
void lf_phdetrendc_f(const float* first, const float* end, float* out, int a, int b,
                     int direction) {
  libfft::phdetrendc(first, end, out, a, b, direction);
}
void lf_phdetrendph_d(const double* first, const double* end, int inStride, double* out,
                      int outStride, int a, int b, int direction) {
  libfft::phdetrendph(first, end, inStride, out, outStride, a, b, direction);
}
void lf_phdetrendph_f(const float* first, const float* end, int inStride, float* out, int outStride,
                      int a, int b, int direction) {
  libfft::phdetrendph(first, end, inStride, out, outStride, a, b, direction);
}

int lf_window_d(lf_WindowType windowType, int n, double* values, double parameter,
                double* timeWeighted, double* derivative, double* timeWeightedDerivative,
                double* secondDerivative) {
  return libfft::window(windowType, n, values, parameter, timeWeighted, derivative,
                        timeWeightedDerivative, secondDerivative);
}
int lf_window_f(lf_WindowType windowType, int n, float* values, float parameter,
                float* timeWeighted, float* derivative, float* timeWeightedDerivative,
                float* secondDerivative) {
  return libfft::window(windowType, n, values, parameter, timeWeighted, derivative,
                        timeWeightedDerivative, secondDerivative);
}

void lf_applyWindow_d(double* data, const double* window, int n) {
  libfft_implementation::applyWindow(data, window, n);
}
void lf_applyWindow_f(float* data, const float* window, int n) {
  libfft_implementation::applyWindow(data, window, n);
}

}  // extern "C"
