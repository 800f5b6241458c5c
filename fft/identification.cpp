// Identification texts of the library (internal; found in the binary by text search).
#include "fft/identification.h"

namespace libfft_implementation {

const char* LIBFFT_MODE_ID = "$libfft: internal $";
const char* LIBFFT_ACCELERATE_ID = "$libfft: accelerate $";

const char* fft_version_mode() {
  return LIBFFT_MODE_ID;
}
const char* fft_version_accelerate() {
  return LIBFFT_ACCELERATE_ID;
}

}  // namespace libfft_implementation

const char* fft_version() {
  return "$libfft: undefined $ ";
}
