#pragma once

// Test support of the f0 analyses: message texts of their keys (each text shows its key and its
// arguments, so that a test can tell which message was printed or raised), and a chain of input
// frame, FFT pre-processing module and analysis module fed with a generated signal.

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/analysis/fft_module.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/analysis/zuzoror-f0.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/test_message_files.h"
#include "engine/graph/connexion.h"

namespace f0_module_test {

using namespace trv_2_99_115;

inline void loadF0TestMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts(
        {
            {"Zuzoror",
             "zuzoror-f0:moduletype = <f0>~\n"
             "sinusoidal-f0:moduletype = <sinf0>~\n"
             "zuzoror-f0p:moduletype = <f0p>~\n"
             "zuzoror-f0:badparam = <badparam %s>~\n"
             "zuzoror-f0:badsetting = <badsetting %s %s>~\n"
             "zuzoror-f0:unknownpar = <unknownpar %s>~\n"
             "zuzoror-f0:f0paramerror = <f0paramerror %g %g %g>~\n"
             "zuzoror-f0:fmaxtoosmall = <fmaxtoosmall %g>~\n"
             "zuzoror-f0:fmaxbelowf0max = <fmaxbelowf0max %g %g>~\n"
             "zuzoror-f0:f0maxtoosmall = <f0maxtoosmall %g>~\n"
             "zuzoror-f0:badf0limits = <badf0limits %g %g> %s %g~\n"
             "zuzoror-f0:smoothdisabled = <smoothdisabled %d %d>~\n"
             "zuzoror-f0:confdisabled = <confdisabled %d>~\n"
             "zuzoror-f0:badwindowfactor = <badwindowfactor %d>~\n"
             "zuzoror-f0:badpartialnum = <badpartialnum %d>~\n"
             "zuzoror-f0:badquantstep = <badquantstep %g>~\n"
             "zuzoror-f0:badthreshold = <badthreshold %s %g>~\n"
             "zuzoror-f0:f0min = f0min: %g~\n"
             "zuzoror-f0:f0max = f0max: %g~\n"
             "zuzoror-f0:Fmax = Fmax: %g~\n"
             "zuzoror-f0:normthres = normthres: %g~\n"
             "zuzoror-f0:Smooth = smooth: %d~\n"
             "zuzoror-f0:freqcount = freqcount: %d~\n"
             "zuzoror-f0:usehisto = usehisto: %s~\n"
             "zuzoror-f0:dip = dip: %d~\n"
             "zuzoror-f0:wfexp = wfexp: %g~\n"
             "zuzoror-f0:iprimes_weight = iprimes: %g~\n"
             "zuzoror-f0:diff_stat_weight = diffstat: %g~\n"
             "zuzoror-f0:specma = specma: %g~\n"
             "zuzoror-f0:envwei = envwei: %g~\n"
             "zuzoror-f0:cgnorm = cgnorm: %g~\n"
             "zuzoror-f0:use_peak_salience = salience: on~\n"
             "zuzoror-f0:erb_freq_ctrl = erb: %g~\n"
             "zuzoror-f0:confidence = confidence: %s~\n"
             "zuzoror-f0:windowfactor = windowfactor: %d~\n"
             "zuzoror-f0:quantstep = quantstep: %g~\n"
             "zuzoror-f0:demodulate = demodulate: %s~\n"
             "zuzoror-f0:partialnum = partialnum: %d~\n"
             "zuzoror-f0p:relband = relband: %g~\n"
             "zuzoror-f0p:partpos = partpos %d: %g~\n"
             "zuzoror-fft:notpower = <notpower %d %d>~\n"
             "zuzoror:modallocerror = <modallocerror>~\n"
             "zuzoror:specnorm = specnorm: %s~\n"},
            {"General",
             "general:on = on~ general:off = off~ general:bad_alloc = <bad_alloc %s %s>~\n"},
            {"Window", "window:windowtype = window: %s~\n"},
        },
        true);
  });
}

// One chain: input frame -> FFT pre-processing module -> analysis module made by `factory`.
struct F0Chain {
  using Factory = Module* (*)(AnalysisSettings*, P_handle*, int, int);

  std::unique_ptr<P_handle> handle;
  std::unique_ptr<DataFrame> input;
  std::unique_ptr<Module> pre;
  std::unique_ptr<Module> host;
  double rate = 44100.0;
  int W = 0;

  // A handle with windows of W samples at `sampleRate`, FFT size N and the option string.
  F0Chain(int windowSize, int N, double sampleRate, const std::string& options) {
    handle = fft_test::makeHandle(windowSize, sampleRate);
    handle->analysis[0].fftSizeArg = N;
    handle->reader.f0AnalysisText = options;
    rate = sampleRate;
    W = windowSize;
  }
  // Builds the modules (the factory runs init) and connects them.
  void build(Factory factory = &new_f0) {
    input = std::make_unique<DataFrame>(W, 0x1000, true);
    input->fhead.sampleRate = rate;
    pre.reset(new_fft_preprocessor(handle.get(), 0, 0, &handle->analysis[0], false));
    host.reset(factory(&handle->analysis[0], handle.get(), 0, 0));
    pre->connect(input.get());
    host->connect(pre->mOutput);
  }
  Module_Zuzororur& zuzoror() const { return *static_cast<Module_Zuzororur*>(host.get()); }
  template <class M>
  M& method() const {
    return *static_cast<M*>(zuzoror().method);
  }
  // One pass with frame `index` of x (frames `hop` samples apart): the host's result.
  int pass(int index, double hop, const std::function<double(double)>& x, bool eof = false) {
    fft_test::fillFrame(*input, W, rate, hop, static_cast<long>(index * hop), x);
    input->fhead.eof = eof;
    pre->run(true);
    return host->run(true);
  }
  // The rows of the output frame.
  std::vector<F0Row> rows() const {
    const kelvo::KelvoVectorDC<float>& v = host->mOutput->fhead.extInfo.mSpecInfo;
    std::vector<F0Row> out;
    for (int i = 0; i + 4 <= v.size(); i += 4)
      out.push_back(F0Row{v[i], v[i + 1], v[i + 2], v[i + 3]});
    return out;
  }
  double time() const { return host->mOutput->fhead.inSegEndTime; }
};

// A harmonic sound: harmonics 1 .. count of the f0 curve `f0(t)` with amplitudes 1/k, as a
// function of the sample index; the phase is the integral of the f0 curve.
inline std::function<double(double)> harmonicSound(std::function<double(double)> phaseCycles,
                                                   double rate, int count) {
  return [=](double n) {
    const double cycles = phaseCycles(n / rate);
    double v = 0.0;
    for (int k = 1; k <= count; ++k) v += std::sin(2.0 * M_PI * k * cycles) / k;
    return v;
  };
}

}  // namespace f0_module_test
