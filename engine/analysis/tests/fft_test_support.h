#pragma once

// Test support of the short-time analysis: a message table with known texts for the keys the
// analysis uses, an engine handle whose first input has a window table of one length, and
// input frames of a generated signal.

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/core/brkpoint.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/test_message_files.h"
#include "engine/graph/connexion.h"

namespace fft_test {

using namespace trv_2_99_115;

inline void loadFftTestMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts(
        {
            {"Zuzoror",
             "zuzoror-fft:notpower = <notpower %d %d>~\n"
             "zuzoror-fft:inputstep0 = <inputstep0>~\n"
             "zuzoror-fft:windowtoobig = <windowtoobig %d %d>~\n"
             "zuzoror-fft:dynscaleorder = <dynscaleorder %d %d>~\n"
             "zuzoror-fft:envscaling = envscaling: %s~\n"
             "zuzoror-fft:env_level_scaling = levelscaling: %s~\n"
             "zuzoror-fft:glottrd = rd: %s~ zuzoror-fft:glottrdtrans = rd: %s -> %s~\n"
             "zuzoror-fft:glottopencoef = oq: %s~ zuzoror-fft:glottopencoeftrans = oq: %s -> %s~\n"
             "zuzoror-fft:glottam = am: %s~ zuzoror-fft:glottamtransf = am: %s -> %s~\n"
             "zuzoror-fft:glottta = ta: %s~ zuzoror-fft:glotttatransf = ta: %s -> %s~\n"
             "zuzoror-fft:glotte = e: %.6g~ zuzoror-fft:glottan = a: %.6g~\n"
             "zuzoror-fft:glotted = e varies~ zuzoror-fft:glottand = a varies~\n"
             "zuzoror-fft:glottscale = glottscale: %s~\n"
             "zuzoror-fft:fftsize = fftsize: %d~\n"
             "zuzoror-fft:specdef = specdef: %f~\n"
             "zuzoror-pre-fft:moduletype = <pre-fft>~\n"
             "zuzoror-pre-fft:copy-signal = signal: %s~\n"
             "zuzoror-pre-fft:frame-cond = <cond>~\n"
             "zuzoror-pre-fft:complex = complex: %s~\n"
             "zuzoror-pre-fft:complex-trend = trend: %s~\n"
             "zuzoror-pre-fft:amp = amp: %s~\n"
             "zuzoror-pre-fft:phase = phase: %s~\n"
             "zuzoror-pre-fft:freq = freq: %s~\n"
             "zuzoror-pre-fft:freass = freass: %s~\n"
             "zuzoror-pre-fft:treass = treass: %s~\n"
             "zuzoror-pre-fft:treass-d = treass-d: %s~\n"
             "zuzoror-pre-fft:partialmismatch = <partialmismatch %s>~\n"
             "zuzoror-pre-fft:partialcomplmissing = <missing %s %s>~\n"
             "zuzoror:modallocerror = <modallocerror>~\n"
             "zuzoror:specnorm = specnorm: %s~\n"
             "zuzoror-pic:moduletype = <pic>~ zuzoror-pic:nmax = nmax: %d~\n"
             "zuzoror-pic:nothreshold = peak threshold: none~\n"
             "zuzoror-pic:threshold = peak threshold: %f dB~\n"},
            {"General",
             "general:on = on~ general:off = off~ general:bad_alloc = <bad_alloc %s %s>~\n"},
            {"Window", "window:windowtype = window: %s~\n"},
            {"Leccmd2", "leccmd:parameterrangei = <range %d %d %s %d>~\n"},
        },
        true);
  });
}

// A handle whose first input's window table holds the single length `W` at `sampleRate`
// (the window-size curve is the constant W / sampleRate seconds), `channels` channels.
inline std::unique_ptr<P_handle> makeHandle(int W, double sampleRate, int channels = 1) {
  auto h = std::make_unique<P_handle>();
  BPF& curve = (*h->bpfSet.table)[eWindowSize];
  curve.clear();
  curve.push_back({0.0, W / sampleRate});
  h->numChannels = channels;
  h->analysisByChannel[0].assign(static_cast<std::size_t>(channels), nullptr);
  return h;
}

// An input frame of W samples x(start + m), m = 0 .. W - 1, with the given step.
inline void fillFrame(DataFrame& frame, int W, double sampleRate, double step, long start,
                      const std::function<double(double)>& x) {
  frame.mBD.resize(W);
  for (int m = 0; m < W; ++m) frame.mBD[m] = static_cast<float>(x(static_cast<double>(start + m)));
  frame.fhead.sampleRate = sampleRate;
  frame.fhead.inframeStep = step;
  frame.fhead.extInfo.windowSize = W;
  frame.fhead.inSegEndTime = static_cast<double>(start) / sampleRate;
  // As the sound input sets them: the frame time on the virtual axis and the hop in samples.
  frame.fhead.vSegEndTime = frame.fhead.inSegEndTime;
  frame.fhead.frameStep = step;
  frame.fhead.eof = false;
  frame.mZeroFrame = false;
}

inline std::function<double(double)> sine(double hz, double sampleRate, double amplitude = 1.0) {
  return [=](double n) { return amplitude * std::sin(2.0 * M_PI * hz * n / sampleRate); };
}

}  // namespace fft_test
