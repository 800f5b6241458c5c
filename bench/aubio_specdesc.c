/* The peer of the descriptor benchmark: aubio's spectral descriptors through its C library
 * (Debian libaubio-dev). Reads a sound file as mono (aubio averages the channels), takes
 * 2048-point Hann frames every 512 samples and prints, per frame, aubio's centroid, spread,
 * rolloff and decrease in its own units (bins, bins squared, bins, per bin), one frame a line.
 *
 * Usage: aubio_specdesc FILE */
#include <aubio/aubio.h>
#include <stdio.h>

int main(int argc, char** argv) {
  enum { kWindow = 2048, kHop = 512, kCount = 4 };
  static const char* const names[kCount] = {"centroid", "spread", "rolloff", "decrease"};
  if (argc != 2) {
    fputs("usage: aubio_specdesc FILE\n", stderr);
    return 2;
  }
  aubio_source_t* source = new_aubio_source(argv[1], 0, kHop);
  if (source == NULL) {
    fprintf(stderr, "aubio_specdesc: cannot open %s\n", argv[1]);
    return 1;
  }
  aubio_pvoc_t* pv = new_aubio_pvoc(kWindow, kHop);
  fvec_t* input = new_fvec(kHop);
  cvec_t* spectrum = new_cvec(kWindow);
  aubio_specdesc_t* descriptors[kCount];
  fvec_t* values[kCount];
  for (int i = 0; i < kCount; ++i) {
    descriptors[i] = new_aubio_specdesc(names[i], kWindow);
    values[i] = new_fvec(1);
  }
  uint_t read = 0;
  do {
    aubio_source_do(source, input, &read);
    aubio_pvoc_do(pv, input, spectrum);
    for (int i = 0; i < kCount; ++i) aubio_specdesc_do(descriptors[i], spectrum, values[i]);
    printf("%.9g %.9g %.9g %.9g\n", values[0]->data[0], values[1]->data[0], values[2]->data[0],
           values[3]->data[0]);
  } while (read == kHop);
  for (int i = 0; i < kCount; ++i) {
    del_aubio_specdesc(descriptors[i]);
    del_fvec(values[i]);
  }
  del_cvec(spectrum);
  del_fvec(input);
  del_aubio_pvoc(pv);
  del_aubio_source(source);
  aubio_cleanup();
  return fflush(stdout) == 0 ? 0 : 1;
}
