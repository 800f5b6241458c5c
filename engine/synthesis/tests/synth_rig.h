#pragma once

// A synthesis module on an engine handle of its own, fed with analysis frames that the test makes
// from a known signal, and a sink that collects the blocks the module writes.

#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/brkpoint.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/test_message_files.h"
#include "engine/graph/connexion.h"
#include "engine/graph/module.h"
#include "engine/synthesis/synthese.h"
#include "engine/util/window_tables.h"
#include "fft/plans/fft_plans.h"

namespace synth_test {

using namespace trv_2_99_115;

constexpr double kPi = 3.14159265358979323846;

inline void loadSynthesisMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    trv_test::loadEnglishMessageTexts(
        {{"Synthese",
          "synthese:connectformaterror = <connectformaterror>~\n"
          "synthese:synwinoverflow = <synwinoverflow>~\n"
          "synthese:synwinoverflow_unlock = <synwinoverflow_unlock>~\n"
          "synthese:nosynwinoverlap = <nosynwinoverlap>~\n"
          "synthese:nosynwinoverlap_unlocked = <nosynwinoverlap_unlocked>~\n"
          "synthese:weaksynwinoverlap = <weaksynwinoverlap>~\n"
          "synthese:badffttype = <badffttype>~\n"
          "synthese-util:nosynwinoverlap = <nosynwinoverlap %g %d>~\n"
          "synthese-util:nosynwinoverlap_unlocked = <nosynwinoverlap_unlocked %g %d>~\n"
          "synthese:moduletype = <moduletype>~ synthese:windowsize = <windowsize %d>~\n"
          "synthese:windowsize2 = <windowsize2 %d %d>~ synthese:fftsize = <fftsize %d>~\n"
          "synthese:dillimits = <dillimits %g %g>~\n"
          "synthese:diltranlimits = <diltranlimits %g %g>~\n"
          "synthese:shapeinv = <shapeinv %d>~ synthese:dup = <dup %g %g %g>~\n"},
         {"Leccmd2", "leccmd:parameterrangei = <range %d %d %s %d>~\n"},
         {"General", "general:bad_alloc = <bad_alloc %s>~\n"},
         {"Window",
          "window:unknown = <unknown window %s>~ window:string_zero = <no name>~\n"
          "window:windowtype = <windowtype %s>~\n"}},
        /*quiet=*/true);
  });
}

// A handle whose window table 0 holds the single window length `w` at sample rate `sr`.
inline std::unique_ptr<P_handle> makeHandle(int w, double sr, int channels = 1) {
  loadSynthesisMessages();
  auto h = std::make_unique<P_handle>();
  h->numChannels = channels;
  BPF& curve = (*h->bpfSet.table)[eWindowSize];
  curve.clear();
  curve.push_back({0.0, w / sr});
  return h;
}

// The analysis frames of signal x (x[n] is sample n - pad): frame k is centred at output sample
// k * hop (half a sample later for an even window), windowed with the synthesis window and turned
// to the window centre, in the encoding `code`.
struct FrameMaker {
  std::vector<double> x;
  int pad = 0;
  int w = 0;
  int nfft = 0;
  int hop = 0;
  double sr = 0.0;
  std::vector<float> window;

  double sample(long long n) const {
    const long long i = n + pad;
    return i >= 0 && i < static_cast<long long>(x.size()) ? x[static_cast<std::size_t>(i)] : 0.0;
  }

  // The turned spectrum of frame k: packed (DC, Nyquist, then bins).
  std::vector<double> spectrum(int k) const {
    const double centre = static_cast<double>(k) * hop + 0.5 * ((w + 1) % 2);
    const long long start = std::llrint(centre - 0.5 * (w - 1));
    std::vector<double> buf(nfft, 0.0);
    for (int j = 0; j < w; ++j) buf[j] = window[j] * sample(start + j);
    std::vector<double> spec(nfft);
    libfft::realfft(buf.data(), spec.data(), nfft, 1, nullptr);
    const double theta = kPi * (w - 1) / nfft;
    for (int b = 1; b < nfft / 2; ++b) {
      const std::complex<double> z(spec[2 * b], spec[2 * b + 1]);
      const std::complex<double> t = z * std::polar(1.0, b * theta);
      spec[2 * b] = t.real();
      spec[2 * b + 1] = t.imag();
    }
    return spec;
  }

  // Fills `f` (N + 2 floats) with frame k in encoding code (256 or 512) and its header.
  void fill(DataFrame& f, int k, int code, bool twoTimes = false) const {
    const auto spec = spectrum(k);
    f.mCode = code;
    f.mZeroFrame = false;
    f.resize(nfft + 2, false);
    float* d = f.mBD.elbegin();
    const int bins = nfft / 2 + 1;
    if (code == 256) {
      for (int i = 0; i < nfft; ++i) d[i] = static_cast<float>(spec[i]);
      d[nfft] = 0.0f;
      d[nfft + 1] = 0.0f;
    } else {
      for (int b = 0; b < bins; ++b) {
        std::complex<double> z;
        if (b == 0) {
          z = spec[0];
        } else if (b == bins - 1) {
          z = spec[1];
        } else {
          z = std::complex<double>(spec[2 * b], spec[2 * b + 1]);
        }
        d[2 * b] = static_cast<float>(std::abs(z));
        d[2 * b + 1] = static_cast<float>(std::arg(z));
      }
    }
    const double t = static_cast<double>(k) * hop / sr;
    FrameHeaderExt& hd = f.fhead;
    hd.sampleRate = sr;
    hd.frameStep = hop;
    hd.inframeStep = hop;
    hd.frameSize = hop;
    hd.inSegEndTime = t;
    hd.vSegEndTime = t;
    hd.eof = false;
    hd.origTimes.resize(twoTimes ? 2 : 1);
    if (twoTimes) {
      hd.origTimes[0] = t - static_cast<double>(hop) / sr;
      hd.origTimes[1] = t;
    } else {
      hd.origTimes[0] = t;
    }
    hd.pc_stretch_factors.resize(1);
    hd.pc_stretch_factors[0] = 1.0;
    hd.transp_factors.resize(twoTimes ? 2 : 1);
    for (int i = 0; i < hd.transp_factors.size(); ++i) hd.transp_factors[i] = 1.0;
    hd.extInfo.windowSize = w;
    hd.extInfo.mVUFreq = -1.0;
  }
};

// One synthesis module between a source frame the test writes and a sink that collects samples.
struct Rig {
  std::unique_ptr<P_handle> handle;
  std::unique_ptr<DataFrame> source;
  ModuleRef module;
  std::vector<float> sink;
  int nfft = 0;

  Rig(int w, int nfft_, double sr, int channels = 1, int channel = 0,
      std::unique_ptr<P_handle> h = nullptr)
      : nfft(nfft_) {
    handle = h != nullptr ? std::move(h) : makeHandle(w, sr, channels);
    source = std::make_unique<DataFrame>(nfft + 2, 256, true);
    source->fhead.sampleRate = sr;
    module = ModuleRef(new_synthetiseur(handle.get(), channel));
  }
  // The module goes before the handle it reads.
  ~Rig() { module.reset(); }
  Module_Synthese& synth() { return *static_cast<Module_Synthese*>(module.get()); }
  void connect() { module->connect(source.get()); }

  // Collects the block of a result that wrote one.
  void collect(int result) {
    if (result != 0 && result != 2) return;
    const DataFrame& out = *module->mOutput;
    sink.insert(sink.end(), out.mBD.elbegin(), out.mBD.elbegin() + out.mBD.size());
  }
  // One pass with a new input, then the restart passes it asks for.
  int pass() {
    int r = module->run(true);
    collect(r);
    for (int guard = 0; r == 2 && guard < 1000; ++guard) {
      r = module->run(false);
      collect(r);
    }
    return r;
  }
  // The end of the input: passes until the module reports the end of data.
  void finish() {
    source->fhead.eof = true;
    int r = module->run(true);
    collect(r);
    for (int guard = 0; r != -1 && guard < 100000; ++guard) {
      r = module->run(false);
      collect(r);
    }
  }
};

// A test signal: three partials with slow amplitude changes, fixed, over `length` samples after
// `pad` samples of lead.
inline std::vector<double> testSignal(int length, int pad, double sr) {
  std::vector<double> x(static_cast<std::size_t>(length + 2 * pad));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = (static_cast<double>(i) - pad) / sr;
    x[i] = 0.4 * std::sin(2 * kPi * 440.3 * t) +
           0.25 * std::sin(2 * kPi * 1234.5 * t + 0.3) * (1.0 + 0.5 * std::sin(2 * kPi * 3.0 * t)) +
           0.1 * std::cos(2 * kPi * 3021.7 * t);
  }
  return x;
}

inline double snrDb(const std::vector<float>& got, const FrameMaker& fm, std::size_t from,
                    std::size_t to) {
  double signal = 0.0;
  double noise = 0.0;
  for (std::size_t n = from; n < to; ++n) {
    const double want = fm.sample(static_cast<long long>(n));
    signal += want * want;
    noise += (got[n] - want) * (got[n] - want);
  }
  return 10.0 * std::log10(signal / noise);
}

}  // namespace synth_test
