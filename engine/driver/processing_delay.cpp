#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/analysis/fft_analysis.h"
#include "engine/core/p_handle.h"
#include "engine/graph/patch.h"
#include "engine/graph/resampler_kernel.h"
#include "engine/graph/zuzoror.h"
#include "engine/io/bpf_pair_extrema.h"

namespace trv_2_99_115 {

namespace {

constexpr int kFftAnalysisKind = 256;
constexpr int kSynthesisKind = 1024;
// The analysis modules (256 the FFT analysis, then f0, envelopes, transients ...) and the FFT
// pre-processing that feeds them: each reads a whole window of its input, half of it ahead of
// the frame's time.
constexpr int kAnalysisFamily = 0x100;
constexpr int kFamilyMask = 0xF00;
constexpr int kFftPreprocessingKind = 2560;

// The whole text read as a finite number, locale-independently; false when it is not one.
bool wholeTextNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  if (*first == '+') ++first;  // strtod accepts a leading plus; from_chars does not
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(first, last, parsed);
  if (error != std::errc() || end != last || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// What the scan of the graph gathers.
struct DelayModules {
  bool fft = false;
  bool synthesis = false;
  bool resampler = false;
  double transientSwitch = 0.0;  // 1 when the analysis detects or preserves transients
  bool restarts = false;         // the analysis preserves transients: their grains restart
  double transientSpan = 0.0;    // T
  double voicing = 0.0;          // V
  double reach = 0.0;            // R: the input the resampler reads past a stretch's start
};

// Walks the channel patches in channel order; the first channel holding an FFT analysis, a
// synthesis or a resampler decides.
DelayModules scanPatches(const P_handle& h, double longestWindow) {
  DelayModules found;
  const std::string& voicingText = h.input[0].vufFile;
  for (const Patch* patch : h.patches) {
    if (patch == nullptr) continue;
    bool decisive = false;
    for (const ModuleRef& ref : patch->mModules) {
      const Module* module = ref.get();
      if (module == nullptr) continue;
      if (module->mKind == kFftPreprocessingKind ||
          (module->mKind & kFamilyMask) == kAnalysisFamily) {
        found.fft = true;
        decisive = true;
        if (module->mKind != kFftAnalysisKind) continue;
        const auto* host = dynamic_cast<const Module_Zuzororur*>(module);
        const AnalysisMethod* method = host != nullptr ? host->method : nullptr;
        if (method == nullptr) continue;
        if (method->preservesTransients() || method->detectsTransients()) {
          found.transientSwitch = 1.0;
          found.transientSpan = method->transientSpanFactor();
          found.restarts = method->preservesTransients();
        }
        if (!voicingText.empty() && method->usesVoicingSetting()) {
          double v = 0.0;
          found.voicing = wholeTextNumber(voicingText, &v) ? 0.125 * longestWindow * std::fabs(v)
                                                           : 0.5 * longestWindow;
        }
      } else if (module->mKind == kSynthesisKind) {
        found.synthesis = true;
        decisive = true;
      } else if (module->mKind == kResamplerKind) {
        found.resampler = true;
        decisive = true;
        const auto* resampler = dynamic_cast<const ResamplerKernelInfo*>(module);
        found.reach = resampler != nullptr ? resampler->readReach() : 2.0;
      }
    }
    if (decisive) break;
  }
  return found;
}

// The lowest stretch the handle's stretch curve holds over its time span.
double lowestStretch(const BreakPointSet& set) {
  if (!set.table || (*set.table)[eDilate].empty()) return 1.0;
  return readBPminval(set, eDilate, eDilate, [](double stretch, double) { return stretch; });
}

}  // namespace

int P_handle::getMaxDelay(double cents, double stretch) const {
  if (patches.empty()) return 0;
  const int mode = reader.mTransposeMode;
  const double c = mode != 0 ? std::min(cents, 1.0) : cents;
  const double factor = std::pow(2.0, c * 0.0008333333333333334);

  // Refused rather than divided by zero: a handle whose tables are not built yet, or whose
  // oversampling factor or step divider would make a hop that is not a positive number.
  const double W = static_cast<double>(std::max(maxWindowSize[0], maxWindowSize[1]));
  if (!(W > 0.0) || !(oversampling > 0.0) || synthesis.synSub < 0) return 0;
  const double H = W / oversampling;
  const double Hs = synthesis.synSub == 0 ? H : H / synthesis.synSub;
  if (!(H > 0.0) || !(Hs > 0.0) || !std::isfinite(H)) return 0;

  const DelayModules found = scanPatches(*this, W);
  const bool useFactor = found.resampler && mode != 2;
  const double f = useFactor ? factor : 1.0;
  // The synthesis lengthens each analysis step by the stretch, and, where a resampler
  // transposes, by the transposition the resampler then takes back (the input compensates the
  // stretch for it, in mode 0, and in mode 1 downwards): the lowest stretch and transposition
  // lengthen least and lag most. A step lengthened beyond the analysis hop lags no more than an
  // unchanged one (the input then takes shorter steps), so the bound counts at most the
  // unchanged step.
  const double lowest = std::min(stretch, lowestStretch(bpfSet));
  const double g = std::min(1.0, (lowest > 0.0 ? lowest : 1.0) * f);

  double L = 0.0;
  if (found.fft) {
    const double X = W * inputSampleRate * found.transientSpan;
    double P;
    if (useFactor) {
      P = H >= X ? std::max(2.0 * X, H) : X + H;
    } else {
      P = H >= X ? H : X + H;
    }
    const double s = synthesis.shape > 0 ? 1.0 : 0.0;
    // The shape-invariant processing reads half a window ahead of the frame it shapes, further
    // when the voicing setting asks for more; in a mix of two inputs the frame it shapes is the
    // mixer's, which waits for the second input's analysis a hop more.
    const double reach = std::max(found.voicing, 0.5 * W);
    const double mixed = reader.secondInputGiven ? 1.0 : 0.0;
    L = 0.5 * W + 1.0 + s * H * (std::trunc((reach + 1.0) / H) + 1.0 + mixed) +
        (inputSampleRate * analysisReach + P) * found.transientSwitch;
  }
  // The synthesis completes its output up to half a window before the newest frame, which waits
  // for the next one, a whole hop H later. It hands the output on in blocks that end at the
  // frames' times, H of input and H g of output apart (however finely its step divider cuts the
  // steps between): the half window ahead holds as many frames as it takes to reach half a
  // window of output, and the blocks behind it stand that many hops of input back. Where the
  // frames' output times do not fall on whole samples they land a sample either way, and the
  // half window is then a sample longer (unstretched, they are the input's own times). A step
  // that is not a whole number of samples ends a block, now and then, one sample past what the
  // frames in hand reach, holding it back a frame more.
  const double outputHop = H * g;
  const bool wholeHops = g == 1.0 || outputHop == std::floor(outputHop);
  const double halfWindow = 0.5 * W + (wholeHops ? 0.0 : 1.0);
  const double jitter = Hs == std::floor(Hs) ? 0.0 : std::ceil(H);
  // Where transients restart, the synthesis holds a window more back, for the grains it moves
  // earlier to place an attack where the time map puts it.
  const double held = halfWindow + (found.restarts ? W : 0.0);
  const double S = found.synthesis ? H + 1.0 + jitter + H * std::ceil(held / outputHop) : 0.0;
  // The resampler after the synthesis reads its kernel's reach past each output sample, and a
  // read step more past a stretch shorter than a step: as many blocks more as that takes.
  const double Q = found.resampler ? (std::trunc(found.reach / outputHop) + 1.0) * H : 0.0;
  // Channels that decide their transients together hold each frame until the frames that may
  // hold the later copies of a hit heard in several channels (within 3 ms of each other) are
  // decided too: as many hops as that takes, more under a transposition downwards by the
  // resampler, never fewer.
  const bool together = found.transientSwitch > 0.0 && trackChannels(0) > 1 &&
                        !reader.keepOtherChannels && !analysis[0].tdNoSync;
  const double M =
      together ? hitTieHold(trackChannels(0), inputSampleRate, H) / std::min(1.0, f) : 0.0;
  // Without a synthesis the output moves a frame at a time: records stand at their frame's
  // time, so the input runs up to one hop past the latest of them before the next comes out;
  // and a graph without an analysis takes its input a whole frame (a hop of it) at a time.
  const double I = !found.synthesis && (itemOutput || !found.fft) ? H : 0.0;

  const double total = std::trunc(S + L + Q + M + I);
  // A bound beyond the int range (an extreme transposition) is given as the largest int.
  if (!(total < static_cast<double>(std::numeric_limits<int>::max()))) {
    return std::isnan(total) ? 0 : std::numeric_limits<int>::max();
  }
  if (!(total > static_cast<double>(std::numeric_limits<int>::min()))) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(total);
}

}  // namespace trv_2_99_115
