// Identification texts of the library (internal).
#ifndef FFT_IDENTIFICATION_H
#define FFT_IDENTIFICATION_H

namespace libfft_implementation {

// Writable pointers to the constant texts "$libfft: internal $" and "$libfft: accelerate $".
extern const char* LIBFFT_MODE_ID;
extern const char* LIBFFT_ACCELERATE_ID;

const char* fft_version_mode();
const char* fft_version_accelerate();

}  // namespace libfft_implementation

// "$libfft: undefined $ " (ending in a blank).
const char* fft_version();

#endif  // FFT_IDENTIFICATION_H
