#pragma once

// Test support of the spectral envelope analyses: one channel's chain input frame ->
// pre-processing module -> analysis module, fed with frames of a generated signal.

#include <functional>
#include <memory>
#include <vector>

#include "engine/analysis/fft_module.h"
#include "engine/analysis/tests/fft_test_support.h"
#include "engine/graph/zuzoror.h"

namespace envelope_test {

using namespace trv_2_99_115;

using Factory = Module* (*)(AnalysisSettings*, P_handle*, int, int);

struct EnvelopeChain {
  std::unique_ptr<P_handle> handle;
  std::unique_ptr<DataFrame> input;
  std::unique_ptr<Module> pre;
  std::unique_ptr<Module> host;
  int W = 0;
  double rate = 0.0;

  // A handle with windows of W samples and FFT size N at `rate`; `configure` sets options on it
  // before the modules are built. With `preprocess` false the analysis reads the input samples
  // directly (as the LPC analysis does in the engine).
  EnvelopeChain(Factory factory, int W_, int N, double rate_,
                const std::function<void(P_handle&)>& configure = {}, bool preprocess = true)
      : W(W_), rate(rate_) {
    fft_test::loadFftTestMessages();
    handle = fft_test::makeHandle(W, rate);
    handle->analysis[0].fftSizeArg = N;
    if (configure) configure(*handle);
    input = std::make_unique<DataFrame>(W, 0x1000, true);
    input->fhead.sampleRate = rate;
    input->fhead.extInfo.windowSize = W;
    DataFrame* feed = input.get();
    if (preprocess) {
      pre.reset(new_fft_preprocessor(handle.get(), 0, 0, &handle->analysis[0], false));
      pre->connect(input.get());
      feed = pre->mOutput;
    }
    host.reset(factory(&handle->analysis[0], handle.get(), 0, 0));
    host->connect(feed);
  }

  template <class M>
  M& method() const {
    return *static_cast<M*>(static_cast<Module_Zuzororur*>(host.get())->method);
  }
  DataFrame& out() const { return *host->mOutput; }

  // One pass with frame `index` of x (hop samples apart); a restart call follows when the
  // analysis asks for one. Returns the host's result.
  int pass(int index, double hop, const std::function<double(double)>& x, bool eof = false) {
    fft_test::fillFrame(*input, W, rate, hop, static_cast<long>(index * hop), x);
    input->fhead.frameStep = hop;
    input->fhead.frameSize = W;
    input->fhead.vSegEndTime = input->fhead.inSegEndTime;
    input->fhead.eof = eof;
    if (pre) pre->run(true);
    int r = host->run(true);
    if (r == 4 || r == 2) r = host->run(false);
    return r;
  }
};

inline std::vector<float> values(const kelvo::Container::VectorSlice<float>& v) {
  std::vector<float> out(static_cast<std::size_t>(v.size()));
  for (int i = 0; i < v.size(); ++i) out[static_cast<std::size_t>(i)] = v[i];
  return out;
}

}  // namespace envelope_test
