// Rows of the refusal table: every set-up of trv_setup.h and trv_c_api.h with arguments outside
// their ranges (channel counts, sizes, rates, oversampling, qualities, records), and every setter
// with null and released handles. A C set-up gives NULL with a text; a C++ set-up gives null or
// throws, with a text naming the call where the argument is one the set-up checks itself;
// initClean gives null with its text for every argument it refuses and throws nothing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_errors.h"
#include "engine/public/trv_frame.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "tests/api_refusal_engine_fixtures.h"
#include "tests/api_refusal_table.h"

namespace refusal_table {

namespace {

using trv::TRV_handleS;

// NaN compares false with everything, so a range test written as x < low || x > high lets it
// through. Rows that pass it prove that a call tests for it separately. Where a refusal quotes the
// value, the expected text spells it "nan", as in "initPitchPerc: oversampling nan".
const double kNan = std::numeric_limits<double>::quiet_NaN();

// `make()` makes no handle (null or an exception) and the text of the refusal holds `part`.
template <class Make>
void refused(Verdict& v, const std::string& what, const std::string& part, Make make) {
  // The mark has to come before make(), because the text is read back after it with engineError().
  // Without it, the text of an earlier refusal could be taken for the answer of this one.
  markEngineError();
  std::string text;
  try {
    // The C set-ups and the C++ ones return different handle types. Both convert to void*, so this
    // one template serves both, and trv_deinit takes the result.
    void* h = make();
    // A handle here means that the arguments were accepted, which is the failure this helper looks
    // for. It is released so that it does not outlive the row, and the return skips the text
    // check, which would add a second, misleading failure for the same call.
    if (h != nullptr) {
      v.expect(false, what + ": a handle was made");
      trv_deinit(h);
      return;
    }
    // A null leaves its text with the engine, an exception carries its own. Both end in `text`, so
    // a row does not say which of the two ways a C++ set-up takes. An exception not derived from
    // std::exception is not caught here and leaves the row.
    text = engineError();
  } catch (const std::exception& e) {
    text = e.what();
  }
  // The text has to contain `part`, not equal it. A row can therefore pin a whole sentence with
  // its range, or just the call's name where the wording is left open.
  v.expect(text.find(part) != std::string::npos,
           what + ": the text \"" + text + "\" does not hold \"" + part + "\"");
}

// `make()` makes a handle, which is released.
template <class Make>
void made(Verdict& v, const std::string& what, Make make) {
  // This starts as null because make() may throw before it assigns anything. The catch branch
  // returns at once, since there is then no handle to release.
  void* h = nullptr;
  try {
    h = make();
  } catch (const std::exception& e) {
    v.expect(false, what + " threw: " + e.what());
    return;
  }
  // engineError() goes into the message to show why a set-up that should work was refused. The
  // check does not leave the function, so trv_deinit below is also reached with a null handle.
  v.expect(h != nullptr, what + " made no handle: " + engineError());
  trv_deinit(h);
}

// The refusal of a null and of a released handle by a C++ setter: TRVError naming `name`.
template <class Call>
void cppSetterRefusesDeadHandles(Verdict& v, const std::string& name, Call call) {
  // The two dead handles must give two different texts. A null can be told by its value, while a
  // released handle is a pointer that is not null and that the setter has to recognise as no
  // longer live.
  v.throws([&] { call(static_cast<TRV_handleS*>(nullptr)); }, name + ": the handle is null",
           name + "(null)");
  TRV_handleS* gone = releasedStream();
  v.throws([&] { call(gone); }, name + ": the handle is not a live streaming handle",
           name + " of a released handle");
}

// The refusal of a null and of a released handle by a C setter: the text names `name`.
template <class Call>
void cSetterRefusesDeadHandles(Verdict& v, const std::string& name, Call call) {
  // The C setters are called here for their text alone, with no return value looked at and no
  // exception expected. That makes the mark before each call essential.
  markEngineError();
  call(nullptr);
  v.says(name + ": the handle is null", name + "(null)");
  void* gone = releasedStream();
  // The second mark stands after releasedStream() and before the call. It separates the text of
  // the released handle from the one the null call has just left, and from anything that making
  // and releasing the stream may leave.
  markEngineError();
  call(gone);
  v.says(name + ": the handle is not a live streaming handle", name + " of a released handle");
}

// A record that passes, for rows that break something else. The fields are, in order, the
// oversampling, the start-up oversampling and the synthesis skip. The skip comes to 4 x 4 / 3 =
// 5.33, and the rows below show that 2 and 65 are refused beside the same oversampling of 4.
trv::OSControlParams oversampling4() {
  return trv::OSControlParams{4.0, 4.0, 4.0 * 4.0 / 3.0};
}

// A record that makes a handle as it stands, so a row can copy it, spoil one field and know what
// the refusal is about. The braces value-initialise the record, so fields not set here,
// processingRate among them, do not hold leftover memory.
trv::BasicProcessingParams basicParams() {
  trv::BasicProcessingParams b{};
  b.windowType = 2;
  b.windowSize = 1024;
  b.oversamplingSteps = 1;
  b.inputRate = 44100;
  b.channels = 1;
  b.transpositionMode = eTransSpectral;
  return b;
}

// The arguments fixed here are ones the set-up accepts, which leaves the caller's value as the
// reason for a refusal. Among them 10 is tdNumEnt and the final 0.05 is tdMinA. Rows that need to
// break those call trv::initTransdetect directly.
TRV_handleS* transdetect(int channels, int window, int steps, int rate, double oversampling,
                         double bandHigh) {
  return trv::initTransdetect(channels, window, steps, rate, oversampling, 1.4, 2.5, 0.1, 0.2, 0.0,
                              bandHigh, 10, 5, 1, 0.05);
}

// Both bandHigh and f0Max are open to the caller because the larger of the two decides the
// processing rate: with 20 and 30 Hz the refusal speaks of 30 Hz. The rows use the third argument
// for a small count of doublings, such as 1 or 100.
TRV_handleS* pitchPerc(int channels, int window, int fftSize, int rate, double oversampling,
                       double bandHigh, double f0Max) {
  return trv::initPitchPerc(channels, window, fftSize, rate, oversampling, 1.4, 2.5, 0.1, 0.2, 0.0,
                            bandHigh, 10, 5, 1, 50.0, f0Max, 0.2, 0.3, 0.0, 0.05);
}

// This form of initPitchPerc takes its two vectors by non-const reference, so a braced list cannot
// be passed to it directly. Taking `partials` by value gives the list a name to bind to, and
// `weights` is a local for the same reason. The number of arguments selects the overload.
TRV_handleS* pitchPerc2(int channels, int rate, double maxFreq, std::vector<double> partials) {
  std::vector<double> weights = {1.0, 0.5};
  return trv::initPitchPerc(channels, 2048, 1, rate, 4.0, 1.4, 2.5, 0.1, 0.2, 100.0, 3000.0, 10, 5,
                            1, 0.4, 0.05, -1.0, 2.0, 1.0, 50.0, 1000.0, maxFreq, 0.2, -1.0, 0.3,
                            partials, weights, 1.0, 0.2);
}

// The last three numbers are the weights mValue 0.26, eValue 0.14 and cgnValue 40. They lie inside
// their ranges, so rows that use this helper are refused for the rate, the channels, the window
// type or the band limit. The rows about the weights call trv::initF0Estimate directly.
TRV_handleS* f0Estimate(int channels, int rate, double oversampling, int windowType,
                        double maxFreq) {
  return trv::initF0Estimate(channels, 2048, 1, rate, oversampling, windowType, 80.0, 800.0,
                             maxFreq, 50.0, 0.26, 0.14, 40.0);
}

// The window type comes in as an int and is cast to the enumeration, so that a row can ask for a
// type such as 99 without a cast of its own.
TRV_handleS* clean(int channels, int window, int fft, int rate, double oversampling, int windowType,
                   double highFreq, int noise, double duration, double updates, double delta,
                   double gain) {
  // initClean takes this argument by reference, so a variable is needed even though the rows look
  // just at the handle and the text. What the call writes into it is dropped.
  int processingRate = 0;
  return trv::initClean(channels, window, fft, rate, oversampling,
                        static_cast<trv::lf_WindowType>(windowType), highFreq, noise, duration,
                        updates, delta, gain, processingRate);
}

// Takes what the handle has ready into `out`.
template <class T>
void takeOutput(TRV_handleS* h, std::vector<T>& out) {
  // The type T of the buffer selects the getOutput overload, short for the cleaning and float for
  // the transformations.
  T chunk[4096];
  // The loop asks again until a call gives nothing, so more than 4096 waiting samples are taken in
  // several rounds. A negative result ends it in the same way as 0. The samples are appended, so
  // `out` keeps what earlier calls put there.
  for (int got; (got = trv::getOutput(h, chunk, 4096)) > 0;)
    out.insert(out.end(), chunk, chunk + got);
}

// Finishes the stream, taking everything that comes into `out`.
template <class T>
void finishInto(TRV_handleS* h, std::vector<T>& out) {
  // The bound keeps a stream that never runs dry from hanging the whole table. A normal stream
  // leaves through the break below.
  for (int rounds = 0; rounds < 1000; ++rounds) {
    const int level = trv::finish(h, 0);
    // The size is noted before the output is taken, so that the test below can tell whether this
    // round brought anything.
    const std::size_t before = out.size();
    takeOutput(h, out);
    // Both conditions are needed. A level of 0 or below may still come with samples in the same
    // round, and then one more round is made to see that nothing follows. A failing finish() that
    // gives no samples ends the loop too.
    if (level <= 0 && out.size() == before) break;
  }
}

// The cleaned output of a 0.4 s tone in noise against the noise alone (16 kHz, one target and
// one noise channel, estimates of 0.1 s) with difference weight `delta`; empty on a failure.
std::vector<short> cleaned(double delta) {
  // The handle is made and released in here, so each call of cleaned() starts from a new state and
  // two results differ through `delta` alone. The highest frequency of 7000 Hz gives a processing
  // rate of 2.2 x 7000 = 15400 Hz, inside the range initClean takes.
  TRV_handleS* h = clean(1, 512, 512, 16000, 2.0, 2, 7000, 1, 0.1, 4, delta, 10);
  if (h == nullptr) return {};
  const int frames = 6400;
  std::vector<short> target(frames), noise(frames);
  // A fixed seed gives the same noise in every call. That is what allows the outputs for different
  // weights to be compared sample by sample, so it must not be replaced by a random source.
  unsigned seed = 11;
  for (int i = 0; i < frames; ++i) {
    // Unsigned arithmetic wraps at 2^32 by definition, so the sequence is the same on platforms
    // with a 32-bit unsigned. From seed 11 the first step gives 3548745448.
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 30 give a number from 0 to 32767, which is mapped to -0.5 up to just below 0.5.
    // For the first sample they hold 21381, so n is about 0.1525 and the noise sample becomes
    // 1219.
    const double n = static_cast<double>((seed >> 16) & 0x7fff) / 32768.0 - 0.5;
    noise[i] = static_cast<short>(8000.0 * n);
    // The noise sample must be set first, since the target holds 0.7 of that same value: 853 for
    // the first sample, where the sine is 0. The peak stays within 6000 + 0.7 x 4000 = 8800, so
    // the cast to short cannot overflow. A step of 0.2 radians at 16 kHz is a tone of about 509
    // Hz.
    target[i] = static_cast<short>(6000.0 * std::sin(0.2 * i) + 0.7 * noise[i]);
  }
  std::vector<short> out;
  // 6400 frames are exactly ten blocks of 640, so the pointers never run past the arrays. With
  // another frame count the last block would need to be shortened, as streamed() does.
  for (int at = 0; at < frames; at += 640) {
    if (trv::trv_process_clean(h, target.data() + at, noise.data() + at, 640) < 0) break;
    takeOutput(h, out);
  }
  finishInto(h, out);
  trv::deinit(h);
  return out;
}

// The output of `in` streamed through h in blocks of 1024 frames; empty on a failure.
std::vector<float> streamed(TRV_handleS* h, const std::vector<float>& in) {
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += 1024) {
    // The last block is cut to what is left. For 13230 samples there are twelve blocks of 1024 and
    // a last one of 942. The template argument is written out because 1024 is an int and std::min
    // needs both sides to have one type.
    const int n = static_cast<int>(std::min<std::size_t>(1024, in.size() - at));
    // The handle is not released here or at the end. It belongs to the caller, unlike in
    // cleaned(). An empty result marks the failure, so a caller has to check the size before
    // comparing two results.
    if (trv::process(h, in.data() + at, n) < 0) return {};
    takeOutput(h, out);
  }
  // This ends the stream and collects the tail still held in the engine, so each handle is passed
  // through streamed() once.
  finishInto(h, out);
  return out;
}

}  // namespace

// Each row has a group, the calls it covers, a sentence on what it shows and a body that returns
// its Verdict. Overloaded C++ names are listed with their parameter types, since the name alone
// would not tell them apart. The bodies capture nothing and so share no variables, but they do
// share the engine's error text, which is why checks mark it first.
void addSetupRows(Table& t) {
  t.add(
      "setup_transform",
      {"trv_init_transform", "vomtrel098", "trv_init_cf_transform", "trv_init_cf_transform_sr",
       "trv_init_transpose", "vtrv_init_cf_transform"},
      "C transformation set-ups: channel counts, windows, rates, oversampling, output blocks "
      "and modes outside their ranges give NULL with a text naming the call",
      [] {
        Verdict v;
        // 0 and -1 lie below the range and 1025 is the first count above the 1024 that the longer
        // refusals name. INT_MIN is the value whose negation overflows an int, so the count has to
        // be refused before any arithmetic is done with it.
        for (const int c : {0, -1, 1025, INT_MIN}) {
          const std::string n = " channels " + std::to_string(c);
          refused(v, "trv_init_transform" + n, "trv_init_transform", [c] {
            return trv_init_transform(c, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0);
          });
          refused(v, "vomtrel098" + n, "vomtrel098",
                  [c] { return vomtrel098(c, 1024, 1, 44100, 0, 4.0, 1, 1, 0, 1); });
          refused(v, "trv_init_cf_transform" + n, "trv_init_cf_transform", [c] {
            return trv_init_cf_transform(c, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x2, 2);
          });
          refused(v, "trv_init_transpose" + n, "trv_init_transpose",
                  [c] { return trv_init_transpose(c, 1024, 2048, 44100, 0.0, 4.0, 1, 512, 0, 0); });
          refused(v, "vtrv_init_cf_transform" + n, "vtrv_init_cf_transform",
                  [c] { return vtrv_init_cf_transform(c, 1024, 1, 44100, 1.0, 4.0, 512, 0x2, 2); });
        }
        // INT_MAX is there because doubling it, or adding to it, overflows an int. The expected
        // part is just the word "window", so these checks fix which argument is refused but not
        // the wording.
        for (const int w : {0, -1, INT_MIN, INT_MAX}) {
          const std::string n = " window " + std::to_string(w);
          refused(v, "trv_init_transform" + n, "window",
                  [w] { return trv_init_transform(1, w, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0); });
          refused(v, "trv_init_cf_transform_sr" + n, "window", [w] {
            return trv_init_cf_transform_sr(1, w, 1, 44100, 44100, 1.0, 4.0, 512, 0x2, 2, 1);
          });
        }
        // The first call must say "sample rate", the other two just have to name themselves. In
        // trv_init_cf_transform_sr the value goes to the second of the two rates while the first
        // stays at 44100, so the second rate is shown to be checked for itself.
        for (const int r : {0, -44100, INT_MIN, INT_MAX}) {
          const std::string n = " rate " + std::to_string(r);
          refused(v, "trv_init_transform" + n, "trv_init_transform: sample rate",
                  [r] { return trv_init_transform(1, 1024, 1, r, 0, 1.0, 4.0, 1, 512, 0, 2, 0); });
          refused(v, "trv_init_cf_transform_sr" + n, "trv_init_cf_transform_sr", [r] {
            return trv_init_cf_transform_sr(1, 1024, 1, 44100, r, 1.0, 4.0, 512, 0x2, 2, 1);
          });
          refused(v, "vomtrel098" + n, "vomtrel098",
                  [r] { return vomtrel098(1, 1024, 1, r, 0, 4.0, 1, 1, 0, 1); });
        }
        // The four values need different tests: NaN slips through plain comparisons, 0 and -4 are
        // not positive, and 1e9 is finite and positive but far too large. The 4.0 used in the
        // other rows is accepted.
        for (const double o : {kNan, 0.0, -4.0, 1e9}) {
          refused(v, "trv_init_transpose oversampling", "trv_init_transpose: oversampling",
                  [o] { return trv_init_transpose(1, 1024, 2048, 44100, 0.0, o, 1, 512, 0, 0); });
          refused(v, "vtrv_init_cf_transform oversampling", "vtrv_init_cf_transform: oversampling",
                  [o] { return vtrv_init_cf_transform(1, 1024, 1, 44100, 1.0, o, 512, 0x2, 2); });
        }
        // The same call with one step makes a handle in the made() check at the end of this row,
        // so the step count is the reason for these refusals.
        for (const int steps : {-1, 64, INT_MAX}) {
          refused(v, "trv_init_transform steps " + std::to_string(steps), "trv_init_transform",
                  [steps] {
                    return trv_init_transform(1, 1024, steps, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0);
                  });
        }
        // A window too short for the analysis is refused in the host's terms, not as an option
        // of the engine's command line the host never wrote.
        refused(v, "trv_init_transform window 3",
                "trv_init_transform: the analysis window is too short",
                [] { return trv_init_transform(1, 3, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0); });
        // This text starts with the name of the argument and not with the name of the call, unlike
        // most refusals in this row.
        refused(v, "trv_init_transform output block 0", "outputBlockFrames: the block length",
                [] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 0, 0, 2, 0); });
        refused(
            v, "trv_init_cf_transform mode 7 with transposition options", "trv_init_cf_transform",
            [] { return trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x2, 7); });
        // An unknown mode is not an error for this call: 99 is taken as automatic and a handle is
        // made. A range check added to this argument would break the row, although
        // trv_init_cf_transform above refuses its mode 7.
        made(v, "trv_init_transform with mode 99 (automatic)",
             [] { return trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 99, 0); });
        return v.result();
      });

  t.add("setup_transform",
        {"trv_init_crossX", "vtrv_init_crossX", "trv_init_source_filter",
         "trv::init_source_filter(int, int, int, int, int, double, trv::FilterFeatureSelectorE, "
         "trv::SourceRescalingParams const*, trv::EnvelopeParams const&, trv::RescalingFactors "
         "const*, int, bool)",
         "trv::trv_init_source_filter(int, int, int, int, int, double, "
         "trv::FilterFeatureSelectorE, trv::SourceRescalingParams const*, trv::EnvelopeParams "
         "const&, trv::RescalingFactors const*, int, bool)"},
        "cross and source-filter set-ups: second windows, mixer values, a null envelope record "
        "and LPC sizes that do not fit",
        [] {
          Verdict v;
          // The first window stays at 1024, so the refusal has to come from the second window and
          // shows that it is checked on its own.
          for (const int w2 : {0, -1}) {
            refused(v, "trv_init_crossX window2 " + std::to_string(w2), "window", [w2] {
              return trv_init_crossX(1, 1024, w2, 0, 44100, 4.0, 0, 0, 1, 0, 1, 1, 512, 0.3, 0);
            });
          }
          refused(v, "vtrv_init_crossX exponent NaN", "vtrv_init_crossX: cross exponent", [] {
            return vtrv_init_crossX(1, 1024, 1024, 0, 44100, 4.0, 0, 0, 1, 0, 1, kNan, 512, 0.3, 0);
          });
          // The compact form's refusals name it.
          for (const int w : {0, -3}) {
            // The expected text starts with the v of the compact name. A refusal that names
            // trv_init_crossX instead does not contain it, so code shared by the two forms has to
            // know which one was called.
            refused(v, "vtrv_init_crossX window " + std::to_string(w),
                    "vtrv_init_crossX: the window size " + std::to_string(w) + " is below 1", [w] {
                      return vtrv_init_crossX(1, w, 1024, 0, 44100, 4.0, 0, 0, 1, 0, 1, 1, 512, 0.3,
                                              0);
                    });
          }
          refused(v, "trv_init_crossX channels 0", "trv_init_crossX", [] {
            return trv_init_crossX(0, 1024, 1024, 0, 44100, 4.0, 0, 0, 1, 0, 1, 1, 512, 0.3, 0);
          });
          // The C call takes its records as pointers, so a null envelope can reach it. The C++
          // forms take the envelope by reference and have no such case.
          refused(v, "trv_init_source_filter with a null envelope", "trv_init_source_filter", [] {
            return trv_init_source_filter(1, 1024, 1024, 1, 44100, 4.0, 2, nullptr, nullptr,
                                          nullptr, 512, 0);
          });
          // The second field is f0Max and the last is lpcOrder, as the refusals below show. With
          // false in front and an order of 30 this record asks for an LPC filter.
          const trv::EnvelopeParams lpc{false, 0.0, 0.0, 30};
          // The 1 after the two sizes is the count of doublings, which does not go together with
          // an LPC filter. The rows below that reuse this record pass 0 there, so that this
          // refusal does not hide the one they look for.
          refused(v, "init_source_filter LPC with doublings", "init_source_filter: an LPC filter",
                  [&] {
                    return trv::init_source_filter(1, 1000, 1024, 1, 44100, 4.0, trv::eFilterMul,
                                                   nullptr, lpc, nullptr, 512, false);
                  });
          refused(v, "trv::trv_init_source_filter rate 0", "sample rate 0", [&] {
            return trv::trv_init_source_filter(1, 1024, 1024, 0, 0, 4.0, trv::eFilterMul, nullptr,
                                               lpc, nullptr, 512, false);
          });
          refused(v, "init_source_filter channels 0",
                  "init_source_filter: channel count 0 is outside 1 to 1024", [&] {
                    return trv::init_source_filter(0, 1024, 1024, 0, 44100, 4.0, trv::eFilterMul,
                                                   nullptr, lpc, nullptr, 512, false);
                  });
          // The records' controls start the real-time slots: refused as their setters refuse.
          const trv::EnvelopeParams nanF0{true, kNan, 0.0, 30};
          refused(v, "init_source_filter envelope f0Max NaN",
                  "init_source_filter: envelope f0Max nan is not a finite number", [&] {
                    return trv::init_source_filter(1, 1024, 1024, 0, 44100, 4.0, trv::eFilterMul,
                                                   nullptr, nanF0, nullptr, 512, false);
                  });
          const trv::EnvelopeParams orderZero{false, 0.0, 0.0, 0};
          refused(v, "init_source_filter envelope lpcOrder 0",
                  "init_source_filter: envelope lpcOrder 0 is outside 1 to 1000", [&] {
                    return trv::init_source_filter(1, 1024, 1024, 0, 44100, 4.0, trv::eFilterMul,
                                                   nullptr, orderZero, nullptr, 512, false);
                  });
          // The first factor is an ordinary 1.0, so the refusal must come from the second one,
          // which the text calls envScale2. HUGE_VAL is infinity on the usual floating-point
          // formats, hence the "inf" in the expected text.
          const trv::RescalingFactors scale{1.0, HUGE_VAL};
          refused(v, "init_source_filter envScale2 inf",
                  "init_source_filter: envScale2 inf is not a finite number", [&] {
                    return trv::init_source_filter(1, 1024, 1024, 0, 44100, 4.0, trv::eFilterMul,
                                                   nullptr, lpc, &scale, 512, false);
                  });
          return v.result();
        });

  t.add(
      "setup_transform",
      {"trv::initResample(int, int, int, int, int)",
       "trv::init_cf_transform(int, int, int, int, int, double, trv::OSControlParams const&, "
       "int, int, Transposition_Mode_E, bool)",
       "trv::init_cf_transform(trv::BasicProcessingParams const&, trv::OSControlParams const&, "
       "trv::TransposeParams const*, trv::TransDetectParams const*, trv::VufParams const*, "
       "trv::MA_EnvelopeParams const*, int, bool)"},
      "C++ transformation set-ups: qualities, rates, sizes, oversampling records and records "
      "outside their ranges",
      [] {
        Verdict v;
        // 9 and 121 are the neighbours of the limits. Together with the handles made at 10 and 120
        // further down, they pin the range as 10 to 120 with both ends included. A change of
        // either limit fails a check on one side.
        for (const int q : {1, 9, 121, -50, INT_MIN}) {
          refused(v, "initResample quality " + std::to_string(q),
                  "initResample: quality " + std::to_string(q) + " is outside 10 to 120 dB",
                  [q] { return trv::initResample(1, 512, 44100, 22050, q); });
        }
        refused(v, "initResample rate 50", "initResample: input rate 50",
                [] { return trv::initResample(1, 512, 50, 22050, 50); });
        for (const int c : {0, -1, 1025}) {
          refused(v, "initResample channels " + std::to_string(c), "channel",
                  [c] { return trv::initResample(c, 512, 44100, 22050, 50); });
        }
        // 262145 is one above the upper limit of 262144, and 0 is one below the lower limit. Block
        // 1 is accepted further down, which fixes the lower end from both sides.
        for (const int b : {0, -1, 262145, INT_MAX}) {
          refused(v, "initResample block " + std::to_string(b),
                  "initResample: the block size " + std::to_string(b) + " is outside 1 to 262144",
                  [b] { return trv::initResample(2, b, 44100, 48000, 50); });
        }
        made(v, "initResample quality 10",
             [] { return trv::initResample(1, 512, 44100, 22050, 10); });
        made(v, "initResample quality 120",
             [] { return trv::initResample(1, 512, 44100, 22050, 120); });
        // This pairs the highest quality with a 24 to 1 reduction of the rate. Each value is
        // allowed alone, and the check makes sure that the combination is allowed as well.
        made(v, "initResample quality 120 from 192 kHz to 8 kHz",
             [] { return trv::initResample(1, 512, 192000, 8000, 120); });
        made(v, "initResample block 1", [] { return trv::initResample(2, 1, 44100, 48000, 50); });
        const trv::OSControlParams os = oversampling4();
        refused(v, "init_cf_transform input rate 0", "init_cf_transform: input rate 0", [&] {
          return trv::init_cf_transform(1, 1024, 1, 0, 44100, 1.0, os, 512, 0x2, eTransSpectral,
                                        false);
        });
        const trv::OSControlParams badOs{kNan, 4.0, 6.0};
        refused(v, "init_cf_transform oversampling NaN", "init_cf_transform: oversampling", [&] {
          return trv::init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, badOs, 512, 0x2,
                                        eTransSpectral, false);
        });
        // The start-up value is the second field. 8 is a sensible number in itself but is refused
        // beside an oversampling of 4, while oversampling4() with 4 in both fields passes. NaN has
        // to be refused for this field separately from the first one.
        for (const trv::OSControlParams& o :
             {trv::OSControlParams{4.0, 8.0, 6.0}, trv::OSControlParams{4.0, kNan, 6.0}}) {
          refused(
              v, "init_cf_transform start-up oversampling " + std::to_string(o.startupOversampling),
              "init_cf_transform: start-up oversampling", [&] {
                return trv::init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, o, 512, 0x2,
                                              eTransSpectral, false);
              });
        }
        // The first two fields are the accepted 4.0, so the skip alone is at fault. 2 is too small
        // beside that oversampling and 65 is too large, whereas the 5.33 of oversampling4() is
        // accepted.
        for (const double skip : {2.0, 65.0, kNan}) {
          const trv::OSControlParams o{4.0, 4.0, skip};
          refused(v, "init_cf_transform synthesis skip " + std::to_string(skip),
                  "init_cf_transform: synthesis skip", [&] {
                    return trv::init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, o, 512, 0x2,
                                                  eTransSpectral, false);
                  });
        }
        trv::BasicProcessingParams basic = basicParams();
        basic.channels = 0;
        refused(v, "init_cf_transform records channels 0", "channel", [&] {
          return trv::init_cf_transform(basic, os, nullptr, nullptr, nullptr, nullptr, 512, false);
        });
        // The record is made afresh because the previous check left its channel count at 0, which
        // could be refused before the envelope is looked at.
        basic = basicParams();
        const trv::MA_EnvelopeParams env{2.0, 513, 5, false, false, false, false};
        refused(v, "init_cf_transform envelope type 5", "envelope type", [&] {
          return trv::init_cf_transform(basic, os, nullptr, nullptr, nullptr, &env, 512, false);
        });
        // The record can be used again without a new copy, because the check before spoiled the
        // envelope and not this record. That envelope is left out here, so the processing rate is
        // the one thing wrong.
        basic.processingRate = -5;
        refused(v, "init_cf_transform processing rate -5", "processing rate -5", [&] {
          return trv::init_cf_transform(basic, os, nullptr, nullptr, nullptr, nullptr, 512, false);
        });
        // The counterpart of the refusals above: the same records without the spoiled fields make
        // a handle. It calls basicParams() again because `basic` still holds the processing rate
        // of -5.
        made(v, "init_cf_transform records", [&] {
          return trv::init_cf_transform(basicParams(), os, nullptr, nullptr, nullptr, nullptr, 512,
                                        false);
        });
        return v.result();
      });

  t.add(
      "setup_analysis",
      {"trv::initTransdetect(int, int, int, int, double, double, double, double, double, double, "
       "double, int, int, int, double)",
       "trv::initPitchPerc(int, int, int, int, double, double, double, double, double, double, "
       "double, int, int, int, double, double, double, double, double, double)",
       "trv::initPitchPerc(int, int, int, int, double, double, double, double, double, double, "
       "double, int, int, int, double, double, double, double, double, double, double, double, "
       "double, double, double, std::vector<double>&, std::vector<double>&, double, double)",
       "trv::initF0Estimate(int, int, int, int, double, int, double, double, double, double, "
       "double, double, double)"},
      "analysis set-ups: channel counts, windows, rates, oversampling, FFT doublings, window "
      "types and band limits that give a processing rate below 100 Hz",
      [] {
        Verdict v;
        // `n` serves as the label and as the end of the expected text. For 0 channels the first
        // call must say "initTransdetect: the channel count 0 is outside 1 to 1024". Both forms of
        // initPitchPerc give the same name, so just the label tells them apart.
        for (const int c : {0, -1, 1025}) {
          const std::string n = "channel count " + std::to_string(c) + " is outside 1 to 1024";
          refused(v, "initTransdetect " + n, "initTransdetect: the " + n,
                  [c] { return transdetect(c, 2048, 0, 44100, 4.0, 8000.0); });
          refused(v, "initPitchPerc " + n, "initPitchPerc: the " + n,
                  [c] { return pitchPerc(c, 2048, 1, 44100, 4.0, 3000.0, 1000.0); });
          refused(v, "initPitchPerc (second form) " + n, "initPitchPerc: the " + n, [c] {
            return pitchPerc2(c, 44100, 2000.0, {1.0, 2.0});
          });
          refused(v, "initF0Estimate " + n, "initF0Estimate: the " + n,
                  [c] { return f0Estimate(c, 44100, 4.0, 2, 4000.0); });
        }
        refused(v, "initTransdetect window 0", "window size 0",
                [] { return transdetect(1, 0, 0, 44100, 4.0, 8000.0); });
        refused(v, "initTransdetect steps 17", "oversampling step count 17",
                [] { return transdetect(1, 2048, 17, 44100, 4.0, 8000.0); });
        refused(v, "initTransdetect rate 50", "initTransdetect: sample rate 50",
                [] { return transdetect(1, 2048, 0, 50, 4.0, 8000.0); });
        refused(v, "initPitchPerc oversampling NaN", "initPitchPerc: oversampling nan",
                [] { return pitchPerc(1, 2048, 1, 44100, kNan, 3000.0, 1000.0); });
        refused(v, "initPitchPerc 100 doublings", "",
                [] { return pitchPerc(1, 2048, 100, 44100, 4.0, 3000.0, 1000.0); });
        refused(v, "initF0Estimate window type 99", "initF0Estimate: the window type 99",
                [] { return f0Estimate(1, 44100, 4.0, 99, 4000.0); });
        refused(v, "initF0Estimate rate INT_MIN", "initF0Estimate: sample rate",
                [] { return f0Estimate(1, INT_MIN, 4.0, 2, 4000.0); });
        // A band limit whose processing rate (2.2 times it) lies below 100 Hz.
        refused(v, "initTransdetect band 20 Hz",
                "initTransdetect: the band limit 20 Hz gives a processing rate of 44 Hz",
                [] { return transdetect(1, 2048, 0, 44100, 4.0, 20.0); });
        // 2.2 x 30 Hz = 66 Hz. The sample rate of 44100 Hz is fine, so the refusal has to look at
        // the rate derived from the band limit and not just at the rate given.
        refused(v, "initF0Estimate band 30 Hz",
                "initF0Estimate: the band limit 30 Hz gives a processing rate of 66 Hz",
                [] { return f0Estimate(1, 44100, 4.0, 2, 30.0); });
        // The larger of the two limits counts. The band of 20 Hz alone would give 44 Hz, but the
        // f0 limit raises it to 30 Hz and so to 66 Hz, still below 100 Hz. The text must name the
        // limit that decided.
        refused(v, "initPitchPerc band 20 Hz, f0 limit 30 Hz",
                "initPitchPerc: the band limit 30 Hz gives a processing rate of 66 Hz",
                [] { return pitchPerc(1, 2048, 1, 44100, 4.0, 20.0, 30.0); });
        // The arguments the engine reads as its options are refused in the call's terms.
        refused(v, "initTransdetect tdNumEnt 1",
                "initTransdetect: tdNumEnt 1 is outside 2 to 44000", [] {
                  return trv::initTransdetect(1, 2048, 0, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0,
                                              8000.0, 1, 5, 1, 0.05);
                });
        refused(v, "initTransdetect tdMinA NaN", "initTransdetect: tdMinA nan is not a finite", [] {
          return trv::initTransdetect(1, 2048, 0, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, 8000.0, 10,
                                      5, 1, kNan);
        });
        refused(v, "initPitchPerc tdEvStre 3", "initPitchPerc: tdEvStre 3 is outside 0 to 50", [] {
          return trv::initPitchPerc(1, 2048, 1, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 0.0, 3000.0, 10, 5,
                                    3, 50.0, 1000.0, 0.2, 0.3, 0.0, 0.05);
        });
        refused(v, "initPitchPerc (second form) tdDurFac 5",
                "initPitchPerc: tdDurFac 5 is outside 0 to 2", [] {
                  // The vectors are declared by name because the call takes them by non-const
                  // reference. They stay empty since tdDurFac, the 5.0 in the call, is what must
                  // be refused.
                  std::vector<double> partials, weights;
                  return trv::initPitchPerc(1, 2048, 1, 44100, 4.0, 1.4, 2.5, 0.1, 0.2, 100.0,
                                            3000.0, 10, 5, 1, 0.4, 0.05, -1.0, 2.0, 5.0, 50.0,
                                            1000.0, 2000.0, 0.2, -1.0, 0.3, partials, weights, 1.0,
                                            0.2);
                });
        // Weights of the f0 estimate that read no harmonic of a candidate (without the harmonic
        // match a 200 Hz tone read 257 or 400 Hz, or nothing at all).
        struct Weights {
          double m, e, cgn;
          const char* says;
        };
        // mValue must be above 0 and at most 1, whatever the other weights are: 0 is refused with
        // a cgnValue of 0 and of 1. eValue must lie from 0 to 1, while cgnValue just has to be
        // finite. Each case spoils the value that its text names.
        for (const Weights& w :
             {Weights{0, 0, 0, "the mValue 0 lies outside the range above 0 to 1"},
              Weights{0, 0, 1, "the mValue 0 lies outside"},
              Weights{-0.5, 0.14, 40, "the mValue -0.5 lies outside"},
              Weights{0.26, 1.5, 40, "eValue 1.5 is outside 0 to 1"},
              Weights{0.26, 0.14, kNan, "cgnValue nan is not a finite number"}}) {
          refused(v, "initF0Estimate weights", std::string("initF0Estimate: ") + w.says, [&] {
            return trv::initF0Estimate(1, 2048, 1, 44100, 4.0, 2, 80.0, 800.0, 4000.0, 50.0, w.m,
                                       w.e, w.cgn);
          });
        }
        // The accepted side of the same limits: mValue may be exactly 1 and eValue exactly 0. A
        // negative cgnValue is taken too, so a lower limit of 0 must not be added for it.
        made(v, "initF0Estimate weights at their bounds", [] {
          return trv::initF0Estimate(1, 2048, 1, 44100, 4.0, 2, 80.0, 800.0, 4000.0, 50.0, 1.0, 0.0,
                                     -5.0);
        });
        // The list is limited by the length of its text, not by the number of its values. 200
        // values of 1.5 need at least 3 characters each, so 600 without any separator, which is
        // above 512.
        refused(v, "initPitchPerc (second form) 200 partials", "longer than 512 characters",
                [] { return pitchPerc2(1, 44100, 2000.0, std::vector<double>(200, 1.5)); });
        made(v, "initTransdetect", [] { return transdetect(1, 2048, 0, 44100, 4.0, 8000.0); });
        return v.result();
      });

  t.add("setup_analysis",
        {"trv::initMultiZuzorors(trv::AnaSyntCommonParams const&, double, trv::SpectrumParams "
         "const*, trv::TransDetectParams const*, trv::F0Params const*, trv::VufParams const*, "
         "trv::MA_EnvelopeParams const*, double)",
         "trv::initSynthesis(trv::AnaSyntCommonParams const&, trv::SynthParams const*, "
         "trv::TransposeParams const*, double)"},
        "multi-analysis and synthesis set-ups: records with channel counts, rates and "
        "oversampling outside their ranges, and no analysis asked for",
        [] {
          Verdict v;
          // One record is used for the whole row and spoiled in place. Lambdas that capture it by
          // reference see the state it has when they are called, so it has to be reset between
          // different faults.
          trv::AnaSyntCommonParams c = monoCommonParams();
          trv::SpectrumParams spectrum{};
          spectrum.vufFrequency = -1.0;
          // No analysis asked for: a front engine alone, as for several analyses.
          made(v, "initMultiZuzorors without any analysis", [&] {
            return trv::initMultiZuzorors(c, 4.0, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0);
          });
          // `spectrum` is passed here so that an analysis is asked for and its oversampling
          // matters. The value 1.0 shows that being positive is not enough, since it is refused
          // just like NaN and 1e9.
          for (const double o : {kNan, 1.0, 1e9}) {
            refused(v, "initMultiZuzorors oversampling", "oversampling", [&] {
              return trv::initMultiZuzorors(c, o, &spectrum, nullptr, nullptr, nullptr, nullptr,
                                            0.0);
            });
          }
          for (const int ch : {0, -1, 1025}) {
            // Both set-ups read the same record, so one assignment serves the two checks below.
            // Their expected text leaves out the call's name.
            c.channels = ch;
            refused(v, "initMultiZuzorors channels " + std::to_string(ch),
                    "the channel count " + std::to_string(ch) + " is outside 1 to 1024", [&] {
                      return trv::initMultiZuzorors(c, 4.0, &spectrum, nullptr, nullptr, nullptr,
                                                    nullptr, 0.0);
                    });
            refused(v, "initSynthesis channels " + std::to_string(ch),
                    "the channel count " + std::to_string(ch) + " is outside 1 to 1024",
                    [&] { return trv::initSynthesis(c, nullptr, nullptr, 0.0); });
          }
          // This drops the 1025 channels left by the loop. Otherwise the channel count could be
          // refused first and the rate would not be tested.
          c = monoCommonParams();
          c.inputRate = 0;
          refused(v, "initSynthesis rate 0", "rate 0",
                  [&] { return trv::initSynthesis(c, nullptr, nullptr, 0.0); });
          c = monoCommonParams();
          c.windowSize = -1;
          refused(v, "initSynthesis window -1", "window",
                  [&] { return trv::initSynthesis(c, nullptr, nullptr, 0.0); });
          made(v, "initSynthesis",
               [] { return trv::initSynthesis(monoCommonParams(), nullptr, nullptr, 0.0); });
          return v.result();
        });

  t.add("setup_clean",
        {"trv::initClean(int, int, int, int, double, trv::lf_WindowType, double, int, double, "
         "double, double, double, int&)",
         "trv::trv_process_clean(trv::TRV_handleS*, short const*, short const*, int)"},
        "initClean: every refused argument gives null with its text and no exception, the trace "
        "line is silent under trv_setquiet(1); trv_process_clean refuses dead handles and arrays",
        [] {
          Verdict v;
          // refused() cannot be used in this row, because it accepts an exception as a refusal and
          // initClean must not throw. The loop below therefore checks the null, the text and the
          // absence of an exception itself.
          struct Case {
            const char* says;
            std::function<TRV_handleS*()> make;
          };
          // Each case starts from the arguments that make a handle further down and spoils what
          // its text names. The case with a rate of 2000000 also raises highFreq to 100000, which
          // gives an allowed processing rate of 220000 Hz. In the case with 2000 noise channels
          // the sum counts: 1 + 2000 = 2001 is above 1024.
          const std::vector<Case> cases = {
              {"initClean: the target channel count 0",
               [] { return clean(0, 2048, 2048, 44100, 2.0, 2, 8000, 1, 0.5, 4, 0, 10); }},
              {"initClean: the noise channel count -1",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 8000, -1, 0.5, 4, 0, 10); }},
              {"initClean: the window size 0",
               [] { return clean(1, 0, 2048, 44100, 2.0, 2, 8000, 1, 0.5, 4, 0, 10); }},
              {"initClean: the FFT size -4",
               [] { return clean(1, 2048, -4, 44100, 2.0, 2, 8000, 1, 0.5, 4, 0, 10); }},
              {"initClean: sample rate 0 is outside 100 to 1536000 Hz",
               [] { return clean(1, 2048, 2048, 0, 2.0, 2, 8000, 1, 0.5, 4, 0, 10); }},
              {"initClean: sample rate 2000000 is outside 100 to 1536000 Hz",
               [] { return clean(1, 2048, 2048, 2000000, 2.0, 2, 100000, 1, 0.5, 4, 0, 10); }},
              {"initClean: the oversampling",
               [] { return clean(1, 2048, 2048, 44100, kNan, 2, 8000, 1, 0.5, 4, 0, 10); }},
              {"initClean: the window type 99",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 99, 8000, 1, 0.5, 4, 0, 10); }},
              {"initClean: the highest frequency",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, kNan, 1, 0.5, 4, 0, 10); }},
              {"initClean: highFreq 10 Hz gives a processing rate of 22 Hz (2.2 x highFreq), "
               "outside 100 to 1536000 Hz",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 10.0, 1, 0.5, 4, 0, 10); }},
              {"initClean: the window duration",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 8000, 1, 0.0, 4, 0, 10); }},
              {"initClean: the number of updates",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 8000, 1, 0.5, -4, 0, 10); }},
              {"initClean: the number of updates per window must be a number above 1, but 1 was "
               "given",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 8000, 1, 0.5, 1, 0, 10); }},
              {"initClean: the difference weight inf is not a finite number",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 8000, 1, 0.5, 4, HUGE_VAL, 10); }},
              // Its own arguments, not the engine's option: the analysis takes both counts.
              {"initClean: channels 1 and noiseChannels 2000 make 2001 channels for the analysis, "
               "more than the 1024 an engine takes",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 8000, 2000, 0.5, 4, 0, 10); }},
              {"initClean: the gain bound",
               [] { return clean(1, 2048, 2048, 44100, 2.0, 2, 8000, 1, 0.5, 4, 0, kNan); }},
          };
          for (const Case& c : cases) {
            markEngineError();
            try {
              // The result is released in either case: a null after a proper refusal, or a handle
              // that should not have been made and would otherwise stay alive.
              TRV_handleS* h = c.make();
              v.expect(h == nullptr, std::string(c.says) + ": a handle was made");
              trv::deinit(h);
              v.says(c.says, c.says);
            } catch (const std::exception& e) {
              v.expect(false, std::string(c.says) + ": threw " + e.what());
            }
          }
          // A difference weight of 0 or below, or NaN, turns the difference estimate off: the
          // handle cleans as with 0.
          const std::vector<short> reference = cleaned(0.0);
          // cleaned() gives an empty vector when no handle is made, and two empty vectors are
          // equal. Asking for more than 4000 of the 6400 samples keeps the comparisons below from
          // passing on a cleaning that did not run.
          v.expect(reference.size() > 4000, "a cleaning with weight 0 gave " +
                                                std::to_string(reference.size()) + " samples");
          // Minus infinity and NaN are accepted and mean "off", although plus infinity is refused
          // in the cases above. A general test for finite numbers on this argument would therefore
          // break these checks.
          for (const double off : {-1.0, -0.5, kNan, -HUGE_VAL}) {
            v.expect(cleaned(off) == reference,
                     "a cleaning with weight " + std::to_string(off) + " differs from weight 0");
          }
          // This shows that the weight reaches the output at all. Without it the equalities above
          // would also hold if the engine ignored the argument.
          v.expect(cleaned(1.0) != reference, "a weight of 1 changes nothing");
          // The quiet setting has to be in place before the set-up, since the trace line under
          // test belongs to initClean itself. The handle is captured by reference so that it is
          // still there for the checks after printedBy() returns.
          trv_setquiet(1);
          TRV_handleS* h = nullptr;
          const std::string printed =
              printedBy([&] { h = clean(1, 2048, 2048, 44100, 2.0, 2, 8000, 1, 0.5, 4, 0, 10); });
          v.expect(h != nullptr, "initClean made no handle: " + engineError());
          v.equal(printed, std::string(), "what initClean printed while quiet");
          // The array is longer than any positive frame count used below, so each call has one
          // thing wrong with it: the count, one of the arrays or the handle.
          const std::vector<short> samples(4096, 100);
          v.equal(trv::trv_process_clean(h, samples.data(), samples.data(), -1), -1,
                  "trv_process_clean of -1 frames");
          v.equal(trv::trv_process_clean(h, nullptr, samples.data(), 100), -1,
                  "trv_process_clean of null target samples");
          v.says("trv_process_clean: the target samples are null", "null target samples");
          v.equal(trv::trv_process_clean(h, samples.data(), nullptr, 100), -1,
                  "trv_process_clean of null noise samples");
          // The handle is released here on purpose and its old pointer is kept. It serves below as
          // the handle that is no longer live.
          trv::deinit(h);
          markEngineError();
          v.equal(trv::trv_process_clean(nullptr, samples.data(), samples.data(), 10), -1,
                  "trv_process_clean(null)");
          v.says("trv_process_clean: the handle is null", "trv_process_clean(null)");
          // No new mark is needed before this call, because the text it must leave, "not a live
          // streaming handle", differs from the "handle is null" just checked.
          v.equal(trv::trv_process_clean(h, samples.data(), samples.data(), 10), -1,
                  "trv_process_clean of a released handle");
          v.says("trv_process_clean: the handle is not a live streaming handle",
                 "trv_process_clean of a released handle");
          return v.result();
        });

  t.add("setup_setters",
        {"trv::set_env_rescale(trv::TRV_handleS*, double, double)",
         "trv::set_f0max(trv::TRV_handleS*, double)", "trv::set_lpcorder(trv::TRV_handleS*, int)",
         "trv::set_noise_err(trv::TRV_handleS*, double)",
         "trv::setSNReMixVal(trv::TRV_handleS*, double, double, double)",
         "trv::setTrReMixVal(trv::TRV_handleS*, double, double, double)",
         "trv::set_transpose_keepenv(trv::TRV_handleS*, double)",
         "trv::set_transpose_ke(trv::TRV_handleS*, double, double)",
         "trv::set_crossx_params(trv::TRV_handleS*, double, double, double, double, double, "
         "double)",
         "trv::set_tenv_filter_f0max(trv::TRV_handleS*, double)",
         "trv::set_lpc_filter_order(trv::TRV_handleS*, int)",
         "trv::set_filter_env_rescale(trv::TRV_handleS*, double, double)",
         "trv::set_td_thresholds(trv::TRV_handleS*, double, double)"},
        "C++ setters: null and released handles throw TRVError naming the setter", [] {
          Verdict v;
          using H = TRV_handleS*;
          // The lambdas bring setters with different parameter lists to the single form
          // call(handle). Their other arguments are ordinary values, so the dead handle is the
          // reason for the refusal.
          cppSetterRefusesDeadHandles(v, "set_env_rescale",
                                      [](H h) { trv::set_env_rescale(h, 1, 1); });
          cppSetterRefusesDeadHandles(v, "set_f0max", [](H h) { trv::set_f0max(h, 100); });
          cppSetterRefusesDeadHandles(v, "set_lpcorder", [](H h) { trv::set_lpcorder(h, 30); });
          cppSetterRefusesDeadHandles(v, "set_noise_err", [](H h) { trv::set_noise_err(h, 0.5); });
          cppSetterRefusesDeadHandles(v, "setSNReMixVal",
                                      [](H h) { trv::setSNReMixVal(h, 1, 1, 0.5); });
          cppSetterRefusesDeadHandles(v, "setTrReMixVal",
                                      [](H h) { trv::setTrReMixVal(h, 1, 10, 1); });
          cppSetterRefusesDeadHandles(v, "set_transpose_keepenv",
                                      [](H h) { trv::set_transpose_keepenv(h, 100); });
          cppSetterRefusesDeadHandles(v, "set_transpose_ke",
                                      [](H h) { trv::set_transpose_ke(h, 100, 300); });
          cppSetterRefusesDeadHandles(v, "set_crossx_params",
                                      [](H h) { trv::set_crossx_params(h, 0, 0, 1, 0, 1, 1); });
          cppSetterRefusesDeadHandles(v, "set_tenv_filter_f0max",
                                      [](H h) { trv::set_tenv_filter_f0max(h, 300); });
          cppSetterRefusesDeadHandles(v, "set_lpc_filter_order",
                                      [](H h) { trv::set_lpc_filter_order(h, 30); });
          cppSetterRefusesDeadHandles(v, "set_filter_env_rescale",
                                      [](H h) { trv::set_filter_env_rescale(h, 1, 1); });
          cppSetterRefusesDeadHandles(v, "set_td_thresholds",
                                      [](H h) { trv::set_td_thresholds(h, 0.05, 0.1); });
          return v.result();
        });

  t.add("setup_setters", {},
        "every setter refuses NaN, infinities and values beyond its range with \"<call>: \", "
        "changing nothing: the handle then streams as a fresh one",
        [] {
          Verdict v;
          using H = TRV_handleS*;
          // Both handles come from the same call with the same arguments. One receives every
          // refused value and the other serves as the measure, so their streams can be compared at
          // the end.
          const auto make = [] {
            return static_cast<H>(
                trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x6de, 2));
          };
          H h = make();
          H fresh = make();
          v.expect(h != nullptr && fresh != nullptr, "the handles: " + engineError());
          // The check above records the failure but does not leave the row, so the return is
          // needed before the handles are used.
          if (h == nullptr || fresh == nullptr) return v.result();
          const double inf = std::numeric_limits<double>::infinity();
          // One entry varies a single argument and holds the others at ordinary values. A setter
          // with several arguments therefore appears once for each argument that is tried.
          struct Setter {
            const char* call;
            std::function<void(H, double)> set;
          };
          const std::vector<Setter> setters = {
              {"set_env_rescale", [](H x, double d) { trv::set_env_rescale(x, d, 1.0); }},
              {"set_env_rescale", [](H x, double d) { trv::set_env_rescale(x, 1.0, d); }},
              {"set_f0max", [](H x, double d) { trv::set_f0max(x, d); }},
              {"setSNReMixVal", [](H x, double d) { trv::setSNReMixVal(x, d, 1.0, 0.5); }},
              {"setSNReMixVal", [](H x, double d) { trv::setSNReMixVal(x, 1.0, d, 0.5); }},
              {"setTrReMixVal", [](H x, double d) { trv::setTrReMixVal(x, d, 10.0, 1.0); }},
              {"setTrReMixVal", [](H x, double d) { trv::setTrReMixVal(x, 1.0, d, 1.0); }},
              {"setTrReMixVal", [](H x, double d) { trv::setTrReMixVal(x, 1.0, 10.0, d); }},
              {"set_transpose_keepenv", [](H x, double d) { trv::set_transpose_keepenv(x, d); }},
              {"set_transpose_ke", [](H x, double d) { trv::set_transpose_ke(x, d, 300.0); }},
              {"set_transpose_ke", [](H x, double d) { trv::set_transpose_ke(x, 0.0, d); }},
              {"set_crossx_params",
               [](H x, double d) { trv::set_crossx_params(x, d, 0.0, 1.0, 0.0, 1.0, 1.0); }},
              {"set_crossx_params",
               [](H x, double d) { trv::set_crossx_params(x, 0.0, 0.0, 1.0, 0.0, 1.0, d); }},
              {"set_tenv_filter_f0max", [](H x, double d) { trv::set_tenv_filter_f0max(x, d); }},
              {"set_filter_env_rescale",
               [](H x, double d) { trv::set_filter_env_rescale(x, d, 1.0); }},
              {"set_td_thresholds", [](H x, double d) { trv::set_td_thresholds(x, d, 0.1); }},
              {"set_td_thresholds", [](H x, double d) { trv::set_td_thresholds(x, 0.1, d); }},
              {"set_transpose", [](H x, double d) { trv::set_transpose(x, d); }},
              {"set_stretch", [](H x, double d) { trv::set_stretch(x, d); }},
              {"set_glottis_Rd", [](H x, double d) { trv::set_glottis_Rd(x, d); }},
              {"setMEnvF0Max", [](H x, double d) { trv::setMEnvF0Max(x, d); }},
          };
          for (const Setter& s : setters) {
            // NaN and the infinities fail a test for finite numbers, but 1e300 passes it. It is
            // caught just by a setter that also checks its range, so both kinds of test are
            // needed.
            for (const double bad : {kNan, inf, -inf, 1e300}) {
              v.throws([&] { s.set(h, bad); }, std::string(s.call) + ": ",
                       std::string(s.call) + "(" + std::to_string(bad) + ")");
            }
          }
          // The f0 limit's range is refused in the terms of the setter that was called.
          v.throws([&] { trv::set_transpose_ke(h, 4801.0, 500.0); },
                   "set_transpose_ke: the transposition 4801 lies outside -4800 to 4800",
                   "set_transpose_ke(4801, 500)");
          // The setters for the order take an int and cannot go into the table above. 0 is the
          // first value below the range of 1 to 1000, -3 is negative and 5000 is above it.
          for (const int order : {0, -3, 5000}) {
            // The first element spells out the type of the pair, and the braced ones after it take
            // their type from it. It must stay fully written if the list is changed.
            for (const auto& call :
                 {std::pair<const char*, void (*)(H, int)>{"set_lpcorder", trv::set_lpcorder},
                  {"set_lpc_filter_order", trv::set_lpc_filter_order},
                  {"setMEnvLPCOrder", trv::setMEnvLPCOrder}}) {
              v.throws([&] { call.second(h, order); },
                       std::string(call.first) + ": LPC order " + std::to_string(order) +
                           " is outside 1 to 1000",
                       std::string(call.first) + "(" + std::to_string(order) + ")");
            }
          }
          // The error level is clamped, never refused: NaN reads as 1, on both handles.
          trv::set_noise_err(h, kNan);
          // The value is accepted and changes the handle, so the second handle must get it too.
          // Otherwise the two streams could differ for a reason that has nothing to do with the
          // refused values.
          trv::set_noise_err(fresh, kNan);
          std::vector<float> in(13230);
          // A step of 0.0627 radians at 44100 Hz is a tone of about 440 Hz, and 13230 samples last
          // 0.3 s.
          for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.3f * std::sin(0.0627f * i);
          const std::vector<float> expected = streamed(fresh, in);
          // streamed() gives an empty vector on a failure. Without this minimum, two failed
          // streams would count as equal in the next check.
          v.expect(expected.size() > 12000, "the fresh handle's stream: " + engineError());
          // The comparison is exact. Both handles get the same samples in the same blocks, so a
          // setter that stores a value before refusing it can show up here as a difference.
          v.expect(streamed(h, in) == expected, "the refused values changed the stream");
          trv_deinit(h);
          trv_deinit(fresh);
          // The C setters leave "<C call>: " texts for the same values.
          void* c = trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x6de, 2);
          // The handle is captured by value in each lambda, which leaves the number as the single
          // parameter. It has to stay alive until the loop below has run and is released after it.
          const std::vector<std::pair<const char*, std::function<void(double)>>> cSetters = {
              {"trv_set_lpcorder", [c](double d) { trv_set_lpcorder(c, static_cast<int>(d)); }},
              {"trv_set_transpose_ke", [c](double d) { trv_set_transpose_ke(c, 0.0, d); }},
              {"vtrv_set_transpose_ke", [c](double d) { vtrv_set_transpose_ke(c, d, 300.0); }},
              {"vtrv_setSNReMixVal", [c](double d) { vtrv_setSNReMixVal(c, d, 1.0, 0.5); }},
              {"vtrv_set_crossx_params",
               [c](double d) { vtrv_set_crossx_params(c, 0.0, 0.0, 1.0, 0.0, d, 1.0); }},
              {"trv_set_tenv_filter_f0max", [c](double d) { trv_set_tenv_filter_f0max(c, d); }},
              {"trv_set_lpc_filter_order",
               [c](double d) { trv_set_lpc_filter_order(c, static_cast<int>(d)); }},
              {"trv_set_filter_env_rescale",
               [c](double d) { trv_set_filter_env_rescale(c, 1.0, d); }},
          };
          for (const auto& call : cSetters) {
            // The setters for the order convert the number to an int, and converting NaN to an int
            // is undefined behaviour in C++. They get -3 instead, which is below their range of 1
            // to 1000. They are recognised by "order" in their name, so a new integer setter
            // without that word needs its own condition.
            const bool integer = std::string(call.first).find("order") != std::string::npos;
            // The mark is set anew for each setter, so that a setter that leaves no text is not
            // judged by the text of the one before it.
            markEngineError();
            call.second(integer ? -3.0 : kNan);
            v.says(std::string(call.first) + ": ", call.first);
          }
          trv_deinit(c);
          return v.result();
        });

  t.add("setup_setters",
        {"trv_set_env_rescale", "trv_set_f0max", "trv_set_lpcorder", "trv_set_noise_err",
         "trv_setSNReMixVal", "trv_setTrReMixVal", "trv_set_transpose_keepenv",
         "trv_set_transpose_ke", "vtrv_set_transpose_ke", "vtrv_setSNReMixVal",
         "trv_set_crossx_params", "vtrv_set_crossx_params", "trv_set_tenv_filter_f0max",
         "trv_set_lpc_filter_order", "trv_set_filter_env_rescale"},
        "C setters: null and released handles leave a text naming the setter", [] {
          Verdict v;
          // The numbers are values that the setters take on a live handle, so the text has to be
          // about the handle. The parameter is void*, the type in which the C calls pass a handle.
          cSetterRefusesDeadHandles(v, "trv_set_env_rescale",
                                    [](void* h) { trv_set_env_rescale(h, 1, 1); });
          cSetterRefusesDeadHandles(v, "trv_set_f0max", [](void* h) { trv_set_f0max(h, 100); });
          cSetterRefusesDeadHandles(v, "trv_set_lpcorder",
                                    [](void* h) { trv_set_lpcorder(h, 30); });
          cSetterRefusesDeadHandles(v, "trv_set_noise_err",
                                    [](void* h) { trv_set_noise_err(h, 0.5); });
          cSetterRefusesDeadHandles(v, "trv_setSNReMixVal",
                                    [](void* h) { trv_setSNReMixVal(h, 1, 1, 0.5); });
          cSetterRefusesDeadHandles(v, "trv_setTrReMixVal",
                                    [](void* h) { trv_setTrReMixVal(h, 1, 10, 1); });
          cSetterRefusesDeadHandles(v, "trv_set_transpose_keepenv",
                                    [](void* h) { trv_set_transpose_keepenv(h, 100); });
          cSetterRefusesDeadHandles(v, "trv_set_transpose_ke",
                                    [](void* h) { trv_set_transpose_ke(h, 100, 300); });
          // The compact forms are checked beside the plain ones because each must give its own
          // name. The expected text starts with the v, so a refusal that says trv_set_transpose_ke
          // does not satisfy it.
          cSetterRefusesDeadHandles(v, "vtrv_set_transpose_ke",
                                    [](void* h) { vtrv_set_transpose_ke(h, 100, 300); });
          cSetterRefusesDeadHandles(v, "vtrv_setSNReMixVal",
                                    [](void* h) { vtrv_setSNReMixVal(h, 1, 1, 0.5); });
          cSetterRefusesDeadHandles(v, "trv_set_crossx_params",
                                    [](void* h) { trv_set_crossx_params(h, 0, 0, 1, 0, 1, 1); });
          cSetterRefusesDeadHandles(v, "vtrv_set_crossx_params",
                                    [](void* h) { vtrv_set_crossx_params(h, 0, 0, 1, 0, 1, 1); });
          cSetterRefusesDeadHandles(v, "trv_set_tenv_filter_f0max",
                                    [](void* h) { trv_set_tenv_filter_f0max(h, 300); });
          cSetterRefusesDeadHandles(v, "trv_set_lpc_filter_order",
                                    [](void* h) { trv_set_lpc_filter_order(h, 30); });
          cSetterRefusesDeadHandles(v, "trv_set_filter_env_rescale",
                                    [](void* h) { trv_set_filter_env_rescale(h, 1, 1); });
          return v.result();
        });
}

}  // namespace refusal_table
