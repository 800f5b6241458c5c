// A shared library that links the engines' FFT build and calls every function of it, as an engine
// does. Its dynamic symbol table must show none of them: the build is hidden in whatever links it.
#include <vector>

#include "fft/plans/fft_plans.h"

extern "C" __attribute__((visibility("default"))) int fft_plans_visibility_probe() {
  std::vector<float> f(64, 1.0f);
  std::vector<double> d(64, 1.0);
  std::vector<std::complex<float>> cf(32);
  std::vector<std::complex<double>> cd(32);
  lf_FFTPlan* plan = libfft::newplan();
  lf_FFTPlan* owned = libfft::newprivateplan(32, 32);
  libfft::addplansize<float>(owned, 12);
  libfft::addplansize<double>(owned, 12);
  int ran = 0;
  ran += libfft::complexfft(f.data(), f.data(), 12, 1, plan);
  ran += libfft::complexfft(d.data(), d.data(), 12, 1, owned);
  ran += libfft::complexfft(cf.data(), cf.data(), 12, 1, plan);
  ran += libfft::complexfft(cd.data(), cd.data(), 12, 1, nullptr);
  ran += libfft::realfft(f.data(), f.data(), 12, 1, plan);
  ran += libfft::realfft(d.data(), d.data(), 12, 1, nullptr);
  ran += libfft::realdct(f.data(), f.data(), 8, 1, plan);
  ran += libfft::realdct(d.data(), d.data(), 8, 1, nullptr);
  ran += libfft::complexfft(f.data(), f.data(), 8, 1);
  ran += libfft::complexfft(d.data(), d.data(), 8, 1);
  ran += libfft::complexfft(cf.data(), cf.data(), 8, 1);
  ran += libfft::complexfft(cd.data(), cd.data(), 8, 1);
  ran += libfft::realfft(f.data(), f.data(), 8, 1);
  ran += libfft::realfft(d.data(), d.data(), 8, 1);
  ran += libfft::realdct(f.data(), f.data(), 8, 1);
  ran += libfft::realdct(d.data(), d.data(), 8, 1);
  libfft::resetplan(plan);
  libfft::deleteplan(plan);
  libfft::deleteplan(owned);
  libfft::freemem();
  lf_freemem();
  return ran;
}
