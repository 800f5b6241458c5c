// Single-engine analysis set-ups: transient detection, pitch with transients, f0.
#include "engine/api/setup/analysis_setup.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/api/handle_checks.h"
#include "engine/api/instance/engine_instance.h"
#include "engine/api/setup/owned_handles.h"
#include "engine/api/setup/transform_setup.h"
#include "engine/api/stream/stream_api.h"
#include "engine/api/stream/value_checks.h"
#include "engine/cmdline/option_limits.h"
#include "engine/core/fpu_state_guard.h"
#include "engine/core/message_printers.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/core/trv_window.h"

namespace trv_2_99_115 {

namespace {

// Never returns, so a caller can test a pointer, refuse it and go on using it, as f0EstimatePlan
// does with the window name.
[[noreturn]] void refuse(const char* where, const std::string& text) {
  throw TRVError(where, text.c_str(), eUnspecified, -1);
}

// Has to run before analysisRate, which divides by the rate and scales the window: a rate of 0
// must not get that far. Each plan builder calls it first.
void checkBasics(const char* where, int channels, int windowSize, int rate) {
  const std::string problem = channelCountProblem(channels);
  if (!problem.empty()) refuse(where, problem);
  if (windowSize < 1) refuse(where, formatString("the window size %d is below 1\n", windowSize));
  if (rate < 1) refuse(where, formatString("the sample rate %d is below 1\n", rate));
}

// The transient-detection arguments the set-ups pass to the engine, refused in the call's terms
// before the engine reads them as its options (the same ranges as -td_thresh, -td_G, -td_minoff,
// -td_band, -td_nument, -td_evstre, and the numbers -td_mina and -td_minren take).
void checkTransientArguments(const char* call, double tdThresh, double tdG, double tdMinRen,
                             double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                             int tdEvStre, double tdMinA) {
  requireArgument(call, "tdThresh", tdThresh, 1.0, 10.0);
  // The range is tested for being met and then negated, so a NaN, which fails both comparisons, is
  // refused too. Both ends are excluded: 0 and 10 are refused, 9.99 passes.
  if (!(tdG > 0.0 && tdG < 10.0)) {
    throw TRVError(formatString("%s: tdG %g is not above 0 and below 10\n", call, tdG),
                   eUnspecified, -1);
  }
  requireSinglePrecision(call, "tdMinRen", tdMinRen);
  requireArgument(call, "tdMinOff", tdMinOff, 0.0, 100.0, "s");
  requireArgument(call, "tdBandLow", tdBandLow, 0.0, 100000.0, "Hz");
  requireSinglePrecision(call, "tdBandHigh", tdBandHigh);
  // The order of the edges matters only when there is an upper edge. With tdBandHigh at 0 or
  // below, a tdBandLow of 500 passes, and analysisRate then sees no band limit in it.
  if (tdBandHigh > 0.0 && tdBandLow > tdBandHigh) {
    throw TRVError(formatString("%s: tdBandLow %g Hz lies above tdBandHigh %g Hz\n", call,
                                tdBandLow, tdBandHigh),
                   eUnspecified, -1);
  }
  requireArgument(call, "tdNumEnt", tdNumEnt, 2, 44000);
  // Masks 3 and 24 pick out two pairs of bits that exclude each other. 18 (16 + 2) passes, 19 (16
  // + 2 + 1) fails on the first pair, and 24 (16 + 8) on the second.
  if (tdEvStre < 0 || tdEvStre > 50 || (tdEvStre & 3) == 3 || (tdEvStre & 24) == 24) {
    throw TRVError(formatString("%s: tdEvStre %d is outside 0 to 50, or sets both bits 1 and 2 or "
                                "both bits 8 and 16\n",
                                call, tdEvStre),
                   eUnspecified, -1);
  }
  requireSinglePrecision(call, "tdMinA", tdMinA);
}

// Option and value become two words, 0.4 turning into "0.400000". The option has to go in first,
// because addf names the last word in the list when it refuses a value that is not finite.
void tdValue(ArgList& a, const char* option, double v) {
  a.add(option);
  a.addf("%f", v);
}

void tdInt(ArgList& a, const char* option, int v) {
  a.add(option);
  a.addf("%d", v);
}

// Front end (when the plan needs one), then the engine; null when either does not start.
TRV_handleS* startAnalysis(const AnalysisPlan& p, int channels, int sampleRate, int kind,
                           const char* call) {
  // Owns the front end until a handle can take it over, so that a failed engine start or an
  // exception further down does not leak it.
  HandlePtr front;
  if (p.rate.frontEnd) {
    // The front end's output rate is the set-up's choice: refused in the set-up's terms.
    if (p.rate.rate < kMinSampleRate) {
      // Tested before initResample, so that the message can name the band limit behind the rate, a
      // number the host never gave itself.
      throw TRVError(
          formatString("%s: the band limit %g Hz gives a processing rate of %d Hz (2.2 "
                       "times it), below %d Hz\n",
                       call, p.rate.bandLimit, p.rate.rate, static_cast<int>(kMinSampleRate)),
          eUnspecified, -1);
    }
    // Converts from the host's rate to the processing rate, which is the one the engine is told
    // with -R. Both must come from the same plan.
    front.reset(initResample(channels, p.rate.frontEndBlock, sampleRate, p.rate.rate, 50));
    if (!front) return nullptr;
  }
  // The pointers lead into the words of p.args, so the plan must stay alive and unchanged until
  // trvinit has read them. The vector ends in a null pointer that size() does not count.
  const std::vector<const char*> argv = p.args.argv();
  P_handle* engine = nullptr;
  int latency = 0;
  // A result other than zero means the engine did not start. The front end made above is then
  // freed on return.
  if (trvinit(p.args.size(), argv.data(), &engine, 0, 0, &latency)) return nullptr;
  TRV_handleS* h;
  try {
    // Until the handle exists nothing owns the engine, so an exception here has to shut it down
    // before passing on.
    h = new TRV_handleS(engine, kind);
  } catch (...) {
    shutdown(engine);
    throw;
  }
  // Ownership moves only now, after the last step that can throw. Without a front end this stores
  // null.
  h->mFrontEnd = front.release();
  return h;
}

}  // namespace

// Example: rate 44100, window 1024 and limit 8000 give 2.5 * 8000 = 20000, which is below 44100,
// so the rate becomes 17600, the block 256 and the window 408. With a limit of 20000 the bound is
// 50000, and the host's rate and window stay as they are.
AnalysisRate analysisRate(int rate, int windowSize, double bandLimit) {
  AnalysisRate r;
  r.rate = rate;
  r.window = windowSize;
  // A band limit that is not a positive number asks for the whole band: no reduction.
  if (!(bandLimit > 0.0) || !std::isfinite(bandLimit) || rate <= 2.5 * bandLimit) return r;
  // Set only on this path: startAnalysis builds a resampler exactly when this flag is true, and
  // bandLimit serves its message.
  r.frontEnd = true;
  r.bandLimit = bandLimit;
  // Half the new rate is 1.1 times the band limit, so the wanted band still fits below the Nyquist
  // frequency with a little room.
  r.rate = static_cast<int>(2.2 * bandLimit);
  r.frontEndBlock = std::max(10, windowSize / 4);
  // Scaling by the ratio of the rates keeps the window's length in time: 1024 samples at 44100 Hz
  // and 408 at 17600 Hz both last about 23 ms. The product is formed in double because it could
  // overflow an int, and the result never drops below 10 samples.
  r.window = std::max(10, static_cast<int>(static_cast<double>(r.rate) * windowSize / rate));
  return r;
}

// Writes the whole command line for transient detection alone. Unlike the pitch plans it uses no
// real-time slots: tdMinA and tdMinRen go in as plain numbers.
AnalysisPlan transdetectPlan(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                             double oversampling, double tdThresh, double tdG, double tdMinRen,
                             double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                             int tdIntMode, int tdEvStre, double tdMinA) {
  const char* where = "initTransdetect: ";
  checkBasics(where, channels, windowSize, sampleRate);
  // Bounds the shift applied to the transform size below; a negative count would make that shift
  // undefined.
  if (oversamplingSteps < 0 || oversamplingSteps > 16) {
    refuse(where,
           formatString("the oversampling step count %d is outside 0 to 16\n", oversamplingSteps));
  }
  AnalysisPlan p;
  // Only the upper edge of the detection band decides the reduction. At 0 or below the host's rate
  // is kept and no front end is needed.
  p.rate = analysisRate(sampleRate, windowSize, tdBandHigh);
  // Finds the smallest power of two, from 16 up, that holds the window after any reduction. It
  // must therefore follow analysisRate: a window cut from 1024 to 408 needs 512.
  long long fft = 16;
  while (fft < p.rate.window) fft *= 2;
  // Each step doubles the size, so 512 with two steps gives 2048. This plan passes the finished
  // size with -N, while the pitch plans pass a count of doublings with -Np.
  fft <<= oversamplingSteps;
  ArgList& a = p.args;
  a.add("trv");
  a.add("-A");
  a.addf("-N%lld", fft);
  a.addf("-M%d", p.rate.window);
  a.add("-nmt");
  a.add("-td_G");
  a.addf("%.5f", tdG);
  tdValue(a, "-td_thresh", tdThresh);
  tdValue(a, "-td_minoff", tdMinOff);
  a.add("-td_band");
  // Both edges form a single word, such as "100.000000,8000.000000".
  a.addf("%f,%f", tdBandLow, tdBandHigh);
  tdInt(a, "-td_evstre", tdEvStre);
  tdValue(a, "-td_hoff", 0.4);
  tdInt(a, "-td_int", tdIntMode);
  tdValue(a, "-td_mina", tdMinA);
  tdValue(a, "-td_minren", tdMinRen);
  tdInt(a, "-td_nument", tdNumEnt);
  // "-numC" has to stay last in this list, because the next word added is its value, the channel
  // count.
  for (const char* w : {"-Imem", "-td_nosync", "-quiet", "-numC"}) a.add(w);
  a.addf("%d", channels);
  tdValue(a, "-oversamp", oversampling);
  a.add("-OT");
  // The processing rate, not the host's: with a front end the engine receives samples that are
  // already resampled.
  a.addf("-R%d", p.rate.rate);
  a.add("--");
  return p;
}

namespace {

// The words both pitch forms share up to "-td_evstre".
void pitchHead(ArgList& a, int fftSize, int window, double tdG, double tdThresh, double tdMinOff,
               double tdBandLow, double tdBandHigh) {
  a.add("trv");
  a.addf("-Np%d", fftSize);
  a.addf("-M%d", window);
  a.add("-nmt");
  a.add("-td_G");
  a.addf("%.5f", tdG);
  tdValue(a, "-td_thresh", tdThresh);
  tdValue(a, "-td_minoff", tdMinOff);
  a.add("-td_band");
  a.addf("%f,%f", tdBandLow, tdBandHigh);
}

}  // namespace

// The lowest amplitude and lowest renewal are written as slots instead of numbers, so they can
// change while the engine runs. The order in which the slots are taken is a contract with
// withThresholds.
AnalysisPlan pitchPercPlan(int channels, int windowSize, int fftSize, int sampleRate,
                           double oversampling, double tdThresh, double tdG, double tdMinRen,
                           double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                           int tdIntMode, int tdEvStre, double f0Min, double f0Max, double dValue,
                           double tdRelaxTo) {
  (void)tdMinRen;  // the slot's initial value, written once the engine exists
  checkBasics("initPitchPerc: ", channels, windowSize, sampleRate);
  AnalysisPlan p;
  // The higher of the two limits decides, so that neither the detection band nor the pitch range
  // is cut off by the resampling.
  p.rate = analysisRate(sampleRate, windowSize, std::max(tdBandHigh, f0Max));
  ArgList& a = p.args;
  pitchHead(a, fftSize, p.rate.window, tdG, tdThresh, tdMinOff, tdBandLow, tdBandHigh);
  tdValue(a, "-td_hoff", 0.4);
  tdInt(a, "-td_int", tdIntMode);
  tdInt(a, "-td_evstre", tdEvStre);
  a.add("-td_mina");
  // First slot of a fresh list, hence number 0 and the word "@0@". Taking another slot earlier
  // would shift the numbers withThresholds assumes.
  a.addSlot();
  for (const char* w :
       {"-td_durfac", "1", "-td_forcerelax", "-td_relax", "9000", "-td_ampfac", "1"}) {
    a.add(w);
  }
  tdValue(a, "-td_relaxto", tdRelaxTo);
  a.add("-Imem");
  a.add("-td_nosync");
  a.add("-td_minren");
  // Second slot, number 1, for the lowest renewal.
  a.addSlot();
  tdInt(a, "-td_nument", tdNumEnt);
  a.add("-numC");
  a.addf("%d", channels);
  tdValue(a, "-oversamp", oversampling);
  a.add("-OT");
  a.add("-quiet");
  a.addf("-R%d", p.rate.rate);
  a.add("-Af0p");
  // This is one word with comma-separated fields. The pitch limits get their finiteness check
  // here, since addf refuses a NaN or an infinity and names "-Af0p".
  a.addf("fm%f,fM%f,D%f,T%.2f", f0Min, f0Max, dValue, 1.0);
  a.add("--");
  return p;
}

// Frequencies 100 and 200 with the single weight 0.5 give "p100.00*0.500,p200.00*1.000," between
// the F field and the cm field.
std::string pitchPercSpec(double f0Min, double f0Max, double maxFreq, double dValue,
                          double offValue, const std::vector<double>& partialFreqs,
                          const std::vector<double>& partialWeights, double bValue,
                          double cmValue) {
  // Without partials the result is the same short form pitchPercPlan writes, and maxFreq,
  // offValue, bValue and cmValue do not appear in it.
  if (partialFreqs.empty()) return formatString("fm%f,fM%f,D%f,T%.2f", f0Min, f0Max, dValue, 1.0);
  std::string s = formatString("fm%.2f,fM%.2f,D%.2f,", f0Min, f0Max, dValue);
  // A negative offValue leaves the field out altogether; 0 is still written.
  if (offValue >= 0.0) s += formatString("off%.4f,", offValue);
  s += formatString("b%.2f,F%.2f,", bValue, maxFreq);
  for (std::size_t i = 0; i < partialFreqs.size(); ++i) {
    // Missing weights count as 1, and weights beyond the last frequency are ignored.
    const double w = i < partialWeights.size() ? partialWeights[i] : 1.0;
    s += formatString("p%.2f*%.3f,", partialFreqs[i], w);
    // Stops a long list early; the text is already too long, so the check after the loop is sure
    // to refuse it.
    if (s.size() > 512) break;
  }
  s += formatString("cm%.3f", cmValue);
  // Measured after the cm field so that it counts as well. Exactly 512 characters still pass.
  if (s.size() > 512) {
    refuse("initPitchPerc: ", "the f0p specification is longer than 512 characters\n");
  }
  return s;
}

// Differs from pitchPercPlan in letting the caller set values that are fixed or absent there, such
// as the -td_hoff value. The two slots must keep the same order in both.
AnalysisPlan pitchPercPlan2(int channels, int windowSize, int fftSize, int sampleRate,
                            double oversampling, double tdThresh, double tdG, double tdMinRen,
                            double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                            int tdIntMode, int tdEvStre, double tdHoff, double tdHis,
                            double tdEvExp, double tdDurFac, double f0Min, double f0Max,
                            double maxFreq, double dValue, double offValue, double tdRelaxTo,
                            const std::vector<double>& partialFreqs,
                            const std::vector<double>& partialWeights, double bValue,
                            double cmValue) {
  (void)tdMinRen;  // the slot's initial value, written once the engine exists
  checkBasics("initPitchPerc: ", channels, windowSize, sampleRate);
  const std::string spec = pitchPercSpec(f0Min, f0Max, maxFreq, dValue, offValue, partialFreqs,
                                         partialWeights, bValue, cmValue);
  AnalysisPlan p;
  // Here maxFreq, not f0Max, stands beside the detection band, even when the short specification
  // leaves maxFreq out.
  p.rate = analysisRate(sampleRate, windowSize, std::max(tdBandHigh, maxFreq));
  ArgList& a = p.args;
  pitchHead(a, fftSize, p.rate.window, tdG, tdThresh, tdMinOff, tdBandLow, tdBandHigh);
  tdValue(a, "-td_hoff", tdHoff);
  tdValue(a, "-td_durfac", tdDurFac);
  tdInt(a, "-td_int", tdIntMode);
  tdInt(a, "-td_evstre", tdEvStre);
  tdValue(a, "-td_evexp", tdEvExp);
  a.add("-td_mina");
  // Slot 0, as in pitchPercPlan; the slot after "-td_minren" is number 1.
  a.addSlot();
  for (const char* w : {"-td_forcerelax", "-td_relax", "9000", "-td_ampfac", "1"}) a.add(w);
  tdValue(a, "-td_relaxto", tdRelaxTo);
  a.add("-Imem");
  a.add("-td_nosync");
  a.add("-td_minren");
  a.addSlot();
  tdValue(a, "-td_his", tdHis);
  tdInt(a, "-td_nument", tdNumEnt);
  a.add("-numC");
  a.addf("%d", channels);
  tdValue(a, "-oversamp", oversampling);
  a.add("-OT");
  a.addf("-R%d", p.rate.rate);
  a.add("-Af0p");
  a.add(spec);
  a.add("-quiet");
  a.add("--");
  return p;
}

// Has neither transient options nor slots, which is why initF0Estimate returns its handle without
// passing through withThresholds.
AnalysisPlan f0EstimatePlan(int channels, int windowSize, int fftSize, int sampleRate,
                            double oversampling, int windowType, double f0Min, double f0Max,
                            double maxFreq, double snValue, double mValue, double eValue,
                            double cgnValue) {
  const char* where = "initF0Estimate: ";
  checkBasics(where, channels, windowSize, sampleRate);
  const char* name = windowTypeName(windowType);
  // A null name must not reach the "%s" below.
  if (name == nullptr) refuse(where, formatString("the window type %d has no name\n", windowType));
  AnalysisPlan p;
  p.rate = analysisRate(sampleRate, windowSize, maxFreq);
  ArgList& a = p.args;
  a.add("trv");
  a.addf("-Np%d", fftSize);
  a.addf("-W%s", name);
  a.addf("-M%d", p.rate.window);
  a.add("-nmt");
  tdValue(a, "-oversamp", oversampling);
  a.addf("-R%d", p.rate.rate);
  a.add("-numC");
  a.addf("%d", channels);
  a.add("-Imem");
  a.add("-Af0");
  a.addf("fm%f,fM%f,F%f,sn%f,smooth1,M%f,E%f,C,cgn%f", f0Min, f0Max, maxFreq, snValue, mValue,
         eValue, cgnValue);
  a.add("--");
  return p;
}

TRV_handleS* initTransdetect(int channels, int windowSize, int oversamplingSteps, int sampleRate,
                             double oversampling, double tdThresh, double tdG, double tdMinRen,
                             double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                             int tdIntMode, int tdEvStre, double tdMinA) {
  const FpuStateGuard guard("initTransdetect");
  requireRateArgument("initTransdetect", "sample rate", sampleRate);
  requireOversamplingArgument("initTransdetect", oversampling);
  // Comes before the plan is built, so a refusal speaks of the caller's argument and not of the
  // option made from it.
  checkTransientArguments("initTransdetect", tdThresh, tdG, tdMinRen, tdMinOff, tdBandLow,
                          tdBandHigh, tdNumEnt, tdEvStre, tdMinA);
  const AnalysisPlan p = transdetectPlan(channels, windowSize, oversamplingSteps, sampleRate,
                                         oversampling, tdThresh, tdG, tdMinRen, tdMinOff, tdBandLow,
                                         tdBandHigh, tdNumEnt, tdIntMode, tdEvStre, tdMinA);
  return startAnalysis(p, channels, sampleRate, eKindTransient, "initTransdetect");
}

namespace {

// Fills the two slots the pitch plans reserved: the command line holds only "@0@" and "@1@", so
// the starting values have to be written once the engine exists. A null handle passes through,
// keeping a failed start visible to the caller.
TRV_handleS* withThresholds(TRV_handleS* h, double tdMinA, double tdMinRen) {
  if (h == nullptr) return nullptr;
  // These numbers mirror the order of the addSlot calls. They are kept in the handle for
  // set_td_thresholds.
  h->mTdThreshSlots[0] = 0;
  h->mTdThreshSlots[1] = 1;
  writeSlot(h, 0, tdMinA);
  writeSlot(h, 1, tdMinRen);
  return h;
}

}  // namespace

namespace {

// The fftSize of these set-ups counts doublings of the smallest power of two that holds the
// window, as the engine's -Np does: a size given in its place (2048) is refused in the call's
// terms before any engine starts.
void requireFftDoublings(const char* call, int fftSize) {
  // Example: a window of 1000 needs 1024, so an fftSize of 1 means 2048 points and 0 means 1024.
  requireArgument(call, "fftSize", fftSize, 0, kMaxFftDoublings,
                  "(it counts the doublings of the smallest power of two that holds the window, "
                  "not the FFT size)");
}

}  // namespace

// The unnamed double before tdMinA is accepted and ignored.
TRV_handleS* initPitchPerc(int channels, int windowSize, int fftSize, int sampleRate,
                           double oversampling, double tdThresh, double tdG, double tdMinRen,
                           double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                           int tdIntMode, int tdEvStre, double f0Min, double f0Max, double dValue,
                           double tdRelaxTo, double, double tdMinA) {
  const FpuStateGuard guard("initPitchPerc");
  requireRateArgument("initPitchPerc", "sample rate", sampleRate);
  requireFftDoublings("initPitchPerc", fftSize);
  requireOversamplingArgument("initPitchPerc", oversampling);
  checkTransientArguments("initPitchPerc", tdThresh, tdG, tdMinRen, tdMinOff, tdBandLow, tdBandHigh,
                          tdNumEnt, tdEvStre, tdMinA);
  const AnalysisPlan p = pitchPercPlan(
      channels, windowSize, fftSize, sampleRate, oversampling, tdThresh, tdG, tdMinRen, tdMinOff,
      tdBandLow, tdBandHigh, tdNumEnt, tdIntMode, tdEvStre, f0Min, f0Max, dValue, tdRelaxTo);
  return withThresholds(startAnalysis(p, channels, sampleRate, eKindF0, "initPitchPerc"), tdMinA,
                        tdMinRen);
}

// The two vectors are taken by non-const reference but only read, as pitchPercPlan2 receives them
// as const.
TRV_handleS* initPitchPerc(int channels, int windowSize, int fftSize, int sampleRate,
                           double oversampling, double tdThresh, double tdG, double tdMinRen,
                           double tdMinOff, double tdBandLow, double tdBandHigh, int tdNumEnt,
                           int tdIntMode, int tdEvStre, double tdHoff, double tdMinA, double tdHis,
                           double tdEvExp, double tdDurFac, double f0Min, double f0Max,
                           double maxFreq, double dValue, double offValue, double tdRelaxTo,
                           std::vector<double>& partialFreqs, std::vector<double>& partialWeights,
                           double bValue, double cmValue) {
  const FpuStateGuard guard("initPitchPerc");
  requireRateArgument("initPitchPerc", "sample rate", sampleRate);
  requireFftDoublings("initPitchPerc", fftSize);
  requireOversamplingArgument("initPitchPerc", oversampling);
  checkTransientArguments("initPitchPerc", tdThresh, tdG, tdMinRen, tdMinOff, tdBandLow, tdBandHigh,
                          tdNumEnt, tdEvStre, tdMinA);
  requireArgument("initPitchPerc", "tdHoff", tdHoff, -20.0, 20.0);
  requireArgument("initPitchPerc", "tdHis", tdHis, -1.0, 20.0, "s");
  requireSinglePrecision("initPitchPerc", "tdEvExp", tdEvExp);
  requireArgument("initPitchPerc", "tdDurFac", tdDurFac, 0.0, 2.0);
  const AnalysisPlan p = pitchPercPlan2(
      channels, windowSize, fftSize, sampleRate, oversampling, tdThresh, tdG, tdMinRen, tdMinOff,
      tdBandLow, tdBandHigh, tdNumEnt, tdIntMode, tdEvStre, tdHoff, tdHis, tdEvExp, tdDurFac, f0Min,
      f0Max, maxFreq, dValue, offValue, tdRelaxTo, partialFreqs, partialWeights, bValue, cmValue);
  return withThresholds(startAnalysis(p, channels, sampleRate, eKindF0, "initPitchPerc"), tdMinA,
                        tdMinRen);
}

TRV_handleS* initF0Estimate(int channels, int windowSize, int fftSize, int sampleRate,
                            double oversampling, int windowType, double f0Min, double f0Max,
                            double maxFreq, double snValue, double mValue, double eValue,
                            double cgnValue) {
  const FpuStateGuard guard("initF0Estimate");
  requireRateArgument("initF0Estimate", "sample rate", sampleRate);
  requireFftDoublings("initF0Estimate", fftSize);
  requireOversamplingArgument("initF0Estimate", oversampling);
  checkF0Weights("initF0Estimate", "mValue", mValue, "eValue", eValue, "cgnValue", cgnValue);
  checkF0Range("initF0Estimate", "f0Min", f0Min, "f0Max", f0Max);
  const AnalysisPlan p =
      f0EstimatePlan(channels, windowSize, fftSize, sampleRate, oversampling, windowType, f0Min,
                     f0Max, maxFreq, snValue, mValue, eValue, cgnValue);
  // The words of f0EstimatePlan contain no "-quiet", so quiet is set by this call. It follows the
  // argument checks, so a refused set-up does not touch the setting.
  setquiet(1);
  return startAnalysis(p, channels, sampleRate, eKindF0, "initF0Estimate");
}

// Changes both thresholds of a running pitch analysis through the slots recorded by
// withThresholds.
void set_td_thresholds(TRV_handleS* h, double minA, double minRen) {
  const FpuStateGuard guard("set_td_thresholds");
  requireStream(h, "set_td_thresholds");
  // The thresholds take what -td_mina and -td_minren take: numbers single precision carries.
  requireSinglePrecision("set_td_thresholds", "lowest amplitude", minA);
  // Both values are checked before either is written, so a refusal leaves the old pair in place.
  requireSinglePrecision("set_td_thresholds", "lowest renewal", minRen);
  writeSlot(h, h->mTdThreshSlots[0], minA);
  writeSlot(h, h->mTdThreshSlots[1], minRen);
}

}  // namespace trv_2_99_115
