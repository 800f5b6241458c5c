#pragma once

#include <cstdio>
#include <vector>

#include "engine/filters/filtre-gabarit.h"

namespace trv_2_99_115 {

// One parameter frame of formants: per formant its centre frequency (Hz), linear amplitude,
// bandwidth (Hz) and attack time (s), four floats each.
struct FormantFrame {
  std::vector<float> values;
  double time = 0.0;
  float attackTime = 0.002f;

  int count() const { return static_cast<int>(values.size() / 4); }
  void resize(int n) {
    if (n != count()) values.assign(4 * static_cast<std::size_t>(n), 0.0f);
  }
  float& freq(int i) { return values[4 * static_cast<std::size_t>(i)]; }
  float& amp(int i) { return values[4 * static_cast<std::size_t>(i) + 1]; }
  float& bandwidth(int i) { return values[4 * static_cast<std::size_t>(i) + 2]; }
  float& attack(int i) { return values[4 * static_cast<std::size_t>(i) + 3]; }
};

// Reads the next frame of a formant file (the time and the formant count, then per formant its
// frequency, level in dB and bandwidth, numbers separated by white space) into `frame`, the
// levels turned into linear amplitudes. Returns -1 at the end of the file (the frame unchanged),
// 0 otherwise; a frame that is cut short or holds no number where one is due ends the run
// naming `fileName`.
int readFormantFrame(FormantFrame& frame, std::FILE* file, const char* fileName);

// One formant's envelope over the n values of `out`, the bins from 0 Hz to the Nyquist
// frequency: the magnitude of the spectrum of a FOF of centre frequency fc, bandwidth bw and
// attack time T, scaled to `amp` at the centre frequency.
void fofEnvelope(float fc, float bw, float amp, float T, float sampleRate, float* out, int n);

// The sum of the envelopes of the frame's formants into `out` (n values, `stride` apart).
void sumFofEnvelopes(FormantFrame& frame, float sampleRate, float* out, int n, int stride);

// The FIFOF formant filter (kind 518, "fifof"): each parameter frame of formants becomes an
// amplitude template at once; the template filter interpolates the templates in time.
class Fifof_Filtre : public Gabarit_Filtre {
 public:
  using Gabarit_Filtre::Gabarit_Filtre;
  void printInfo() override;
  int fct_read() override;

  FormantFrame formants;
};

// The FOF formant filter (kind 519, "fof"): the formant parameters themselves are interpolated
// to each frame's time (frequencies, bandwidths and attack times linearly, amplitudes
// geometrically) and the template is computed per frame.
class Fof_Filtre : public Gabarit_Filtre {
 public:
  using Gabarit_Filtre::Gabarit_Filtre;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  int fct_read() override;
  int fct_copy() override;
  int fct_interpol() override;

  FormantFrame currentFormants;
  FormantFrame nextFormants;
  FormantFrame interpolatedFormants;
};

}  // namespace trv_2_99_115
