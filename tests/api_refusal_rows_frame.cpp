// Rows of the refusal table: the frame API of trv_frame.h, the sample buffer of trv_iobuffer.h and
// the multi-analysis controls, with null and released handles, frames and buffers, null arrays
// and sizes that do not fit: TRVError naming the call (the frame and buffer calls), the failure
// value and the error text (the frame input), the frame or buffer left as it was.
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_errors.h"
#include "engine/public/trv_frame.h"
#include "engine/public/trv_iobuffer.h"
#include "engine/public/trv_setup.h"
#include "engine/public/trv_stream.h"
#include "tests/api_refusal_engine_fixtures.h"
#include "tests/api_refusal_table.h"

namespace refusal_table {

namespace {

using trv::DataFrame;
using trv::TRV_handleS;
using trv::TRVIOBuffer;

// Appended to the name of a call to give the whole expected message, for instance "setMEnvF0Max:
// the handle is not a live streaming handle".
const char* const kReleasedText = ": the handle is not a live streaming handle";

// A multi-analysis handle of the spectrum with its envelope: the engines of the frame calls.
TRV_handleS* spectrumAnalysis() {
  // The 513 must agree with the FFT size chosen below: 1024 / 2 + 1 = 513 bins. The scaleAmpEnv
  // calls of the handle row pass envelopes of the same length, so these numbers change together.
  const trv::MA_EnvelopeParams envelope{2.0, 513, 0, false, false, false, false};
  trv::SpectrumParams spectrum{};
  spectrum.vufFrequency = -1.0;
  spectrum.envelopeParams = &envelope;
  trv::AnaSyntCommonParams c = monoCommonParams();
  c.oversamplingSteps = 0;  // an FFT of the window's 1024 points: envelopes of 513 bins
  c.transpositionMode = eTransSpectral;
  // The envelope is given twice, inside the spectrum parameters and as an envelope of its own, so
  // both getSpectralOutput and getEnvelopeOutput can be called on the handle. The result is null
  // on failure, and the caller releases it with deinit.
  return trv::initMultiZuzorors(c, 4.0, &spectrum, nullptr, nullptr, nullptr, &envelope, 0.0);
}

// Returns a pointer to a buffer that is already deleted, on purpose. It may only be passed to
// calls expected to refuse it and must never be dereferenced here.
TRVIOBuffer* releasedBuffer() {
  TRVIOBuffer* b = trv::createIOBuffer(8, 2, nullptr);
  trv::deleteIOBuffer(b);
  return b;
}

}  // namespace

// Adds the "frame" and "iobuffer" rows. Two styles of refusal meet here: most calls throw, and the
// test looks for a piece of the message, while the frame input calls return -1 and leave their
// reason in the engine's error text. The rows also make valid calls on the same objects, to show
// that a refusal did no lasting damage.
void addFrameRows(Table& t) {
  t.add("frame",
        {"trv::createDataFrame()",
         "trv::createDataFrame(void*)",
         "trv::destroyDataFrame(trv::DataFrame*)",
         "trv::copyDataFrame(trv::DataFrame const*, trv::DataFrame*)",
         "trv::allocateFrameContent(trv::DataFrame*, int)",
         "trv::setToZero(trv::DataFrame*)",
         "trv::getInTime(trv::DataFrame const*)",
         "trv::getFrameStep(trv::DataFrame const*)",
         "trv::getInFrameStep(trv::DataFrame const*)",
         "trv::isZeroFrame(trv::DataFrame const*)",
         "trv::isTransientFrame(trv::DataFrame const*)",
         "trv::getWindowSize(trv::DataFrame const*)",
         "trv::getGCI(trv::DataFrame const*)",
         "trv::getRd(trv::DataFrame const*)",
         "trv::getVUFreq(trv::DataFrame const*)",
         "trv::getPitchTransposition(trv::DataFrame const*, double*)",
         "trv::getEnvTransposition(trv::DataFrame const*)",
         "trv::getUserDataCapacity()",
         "trv::getUserData(trv::DataFrame const*, double*, int)",
         "trv::getFre<float>(trv::DataFrame const*)",
         "trv::getAmp<float>(trv::DataFrame const*)",
         "trv::getPha<float>(trv::DataFrame const*)",
         "trv::getEnvAmp<float>(trv::DataFrame const*)",
         "trv::getEnvPha<float>(trv::DataFrame const*)",
         "trv::filterFrame<float>(trv::DataFrame*, float*, int)",
         "trv::filterFrame<double>(trv::DataFrame*, double*, int)",
         "trv::scalePhaEnv<float>(float*, int, double)"},
        "frames: null frames throw TRVError, a frame destroyed twice is refused, sizes and gains "
        "that do not fit leave the frame as it was",
        [] {
          Verdict v;
          // Only the part of the message after the call's name. The same fragment therefore serves
          // many calls, and the label tells them apart.
          const char* uninitialized = ": the frame is null";
          // Both frames are null here, so this does not show which of the two is checked first.
          v.throws([] { trv::copyDataFrame(nullptr, nullptr); }, uninitialized, "copyDataFrame");
          v.throws([] { trv::allocateFrameContent(nullptr, 4); }, uninitialized,
                   "allocateFrameContent");
          v.throws([] { trv::setToZero(nullptr); }, uninitialized, "setToZero");
          v.throws([] { trv::getInTime(nullptr); }, uninitialized, "getInTime");
          v.throws([] { trv::getFrameStep(nullptr); }, uninitialized, "getFrameStep");
          v.throws([] { trv::getInFrameStep(nullptr); }, uninitialized, "getInFrameStep");
          v.throws([] { trv::isZeroFrame(nullptr); }, uninitialized, "isZeroFrame");
          v.throws([] { trv::isTransientFrame(nullptr); }, uninitialized, "isTransientFrame");
          // The cast gives the null pointer the frame type, which settles the overload.
          v.throws([] { trv::getWindowSize(static_cast<const DataFrame*>(nullptr)); },
                   uninitialized, "getWindowSize");
          v.throws([] { trv::getGCI(nullptr); }, uninitialized, "getGCI");
          v.throws([] { trv::getRd(nullptr); }, uninitialized, "getRd");
          v.throws([] { trv::getVUFreq(nullptr); }, uninitialized, "getVUFreq");
          // The output pointer is null as well, but the expected message is about the frame, so
          // the frame has to be checked before anything else.
          v.throws([] { trv::getPitchTransposition(nullptr, nullptr); }, uninitialized,
                   "getPitchTransposition");
          v.throws([] { trv::getEnvTransposition(nullptr); }, uninitialized, "getEnvTransposition");
          // Room for more than the 5 values a frame holds. The array is left uninitialised because
          // the calls that receive it must not write to it; its address serves again at the end of
          // the row.
          double out[8];
          v.throws([&] { trv::getUserData(nullptr, out, 1); }, "getUserData: the frame is null",
                   "getUserData");
          v.throws([] { trv::getFre<float>(nullptr); }, uninitialized, "getFre");
          v.throws([] { trv::getAmp<float>(nullptr); }, uninitialized, "getAmp");
          v.throws([] { trv::getPha<float>(nullptr); }, uninitialized, "getPha");
          v.throws([] { trv::getEnvAmp<float>(nullptr); }, uninitialized, "getEnvAmp");
          v.throws([] { trv::getEnvPha<float>(nullptr); }, uninitialized, "getEnvPha");
          // Null gains and a count of 0 come with the null frame, and the message must still name
          // the frame.
          v.throws([] { trv::filterFrame<float>(nullptr, nullptr, 0); }, uninitialized,
                   "filterFrame<float>");
          v.throws([] { trv::filterFrame<double>(nullptr, nullptr, 0); }, uninitialized,
                   "filterFrame<double>");
          // The count decides whether null is an error: with 5 values to scale it throws, while
          // with 0 there is nothing to read and the null pointer is simply handed back.
          v.throws([] { trv::scalePhaEnv<float>(nullptr, 5, 2.0); }, "the envelope array is null",
                   "scalePhaEnv of a null envelope");
          v.expect(trv::scalePhaEnv<float>(nullptr, 0, 2.0) == nullptr, "scalePhaEnv of none");
          // The handle row relies on this capacity when it passes 6 values, one more than fits.
          v.equal(trv::getUserDataCapacity(), 5, "getUserDataCapacity");

          // The two overloads make one frame each; the second receives a null void pointer and
          // must still give a usable frame.
          DataFrame* f = trv::createDataFrame();
          DataFrame* g = trv::createDataFrame(nullptr);
          // The upper limit has to be tested before a byte count is worked out from INT_MAX. The
          // allocation of 64 that follows shows the frame is still usable after the refusal.
          v.throws([&] { trv::allocateFrameContent(f, INT_MAX); }, "a frame holds at most",
                   "allocateFrameContent(INT_MAX)");
          trv::allocateFrameContent(f, 64);
          trv::allocateFrameContent(g, -5);  // counts as 0
          // The output pointer may be null here because a frame without user data has nothing to
          // copy, even though 3 values were asked for.
          v.equal(trv::getUserData(f, nullptr, 3), 0, "getUserData of a frame without user data");
          v.equal(trv::getUserData(f, out, -5), 0, "getUserData of -5 values");
          // The gains are all 1, valid in themselves, so the count of 100000 is the only thing
          // that can be refused.
          std::vector<float> gains(100000, 1.0f);
          v.throws([&] { trv::filterFrame<float>(f, gains.data(), 100000); }, "one gain per bin",
                   "filterFrame of the wrong size");
          // The copy returns its destination, here g, whose own content was allocated with a count
          // of 0.
          v.expect(trv::copyDataFrame(f, g) == g, "copyDataFrame");
          trv::setToZero(g);
          trv::destroyDataFrame(nullptr);
          trv::destroyDataFrame(f);
          trv::destroyDataFrame(g);
          // f now dangles, so the refusal has to rest on the address and not on the frame's
          // content. Do not create a frame between the two calls: it could be given the same
          // address and would then be destroyed without complaint.
          v.throws([&] { trv::destroyDataFrame(f); },
                   "destroyDataFrame: the frame was not made by "
                   "createDataFrame, or is destroyed already",
                   "a second destroyDataFrame");
          // The address of a local array passed off as a frame. It lies in valid memory but never
          // came from createDataFrame, so it must be refused before it is read or freed.
          DataFrame* stack = reinterpret_cast<DataFrame*>(&out[0]);
          v.throws([&] { trv::destroyDataFrame(stack); }, "destroyDataFrame",
                   "destroyDataFrame of memory it did not make");
          return v.result();
        });

  t.add("frame",
        {"trv::setUserData(trv::TRV_handleS*, double const*, int)",
         "trv::getSpectralOutput(trv::TRV_handleS*, trv::DataFrame**, int)",
         "trv::getEnvelopeOutput(trv::TRV_handleS*, trv::DataFrame**, int)",
         "trv::setMVufNoiseErrorLevel(trv::TRV_handleS*, double)",
         "trv::setMEnvF0Max(trv::TRV_handleS*, double)",
         "trv::setMEnvLPCOrder(trv::TRV_handleS*, int)",
         "trv::setPitchTransposition(trv::TRV_handleS*, trv::DataFrame*, double, double)",
         "trv::scaleAmpEnv<float>(trv::TRV_handleS*, float*, int, bool, double, double)",
         "trv::getEnvScalingBase(trv::TRV_handleS*)",
         "trv::getOBufSizes(trv::TRV_handleS*, trv::BufferSizes&)",
         "trv::getFrameStepLimits(trv::TRV_handleS*, double, double*, double*)"},
        "frame calls on handles: null and released handles throw TRVError (getOBufSizes gives "
        "zeros), null arrays and counts beyond the capacity are refused",
        [] {
          Verdict v;
          // Six values for a capacity of 5: calls on dead handles use one of them, the overflow
          // case below uses all six.
          const double values[6] = {1, 2, 3, 4, 5, 6};
          DataFrame* frames[2] = {nullptr, nullptr};
          float env[513] = {};
          // One released handle is enough for the whole row, since a refused call does not change
          // it.
          TRV_handleS* gone = releasedStream();
          // Runs a call on a null and on a released handle. The name must be the bare name the
          // engine puts in front of its messages, because the expected text for the released
          // handle is built from it. The remaining arguments should be valid, so that the handle
          // is the only fault.
          const auto deadHandles = [&](const std::string& name,
                                       const std::function<void(TRV_handleS*)>& call,
                                       const std::string& nullText) {
            v.throws([&] { call(nullptr); }, nullText, name + "(null)");
            v.throws([&] { call(gone); }, name + kReleasedText, name + " of a released handle");
          };
          deadHandles(
              "setUserData", [&](TRV_handleS* h) { trv::setUserData(h, values, 1); },
              "setUserData: the handle is null");
          deadHandles(
              "getSpectralOutput", [&](TRV_handleS* h) { trv::getSpectralOutput(h, frames, 1); },
              "getSpectralOutput: the handle is null");
          deadHandles(
              "getEnvelopeOutput", [&](TRV_handleS* h) { trv::getEnvelopeOutput(h, frames, 1); },
              "getEnvelopeOutput: the handle is null");
          deadHandles(
              "setMVufNoiseErrorLevel", [](TRV_handleS* h) { trv::setMVufNoiseErrorLevel(h, 0.5); },
              "setMVufNoiseErrorLevel: the handle is null");
          deadHandles(
              "setMEnvF0Max", [](TRV_handleS* h) { trv::setMEnvF0Max(h, 300); },
              "setMEnvF0Max: the handle is null");
          deadHandles(
              "setMEnvLPCOrder", [](TRV_handleS* h) { trv::setMEnvLPCOrder(h, 30); },
              "setMEnvLPCOrder: the handle is null");
          // This frame is never filled by an analysis. It is good enough as an argument for dead
          // handles, and later it is itself the case of an empty frame.
          DataFrame* f = trv::createDataFrame();
          deadHandles(
              "setPitchTransposition",
              [&](TRV_handleS* h) { trv::setPitchTransposition(h, f, 0.0, 100.0); },
              "setPitchTransposition: the handle is null");
          deadHandles(
              "scaleAmpEnv",
              [&](TRV_handleS* h) { trv::scaleAmpEnv<float>(h, env, 513, true, 1, 1); },
              "scaleAmpEnv: the handle is null");
          deadHandles(
              "getEnvScalingBase", [](TRV_handleS* h) { trv::getEnvScalingBase(h); },
              "getEnvScalingBase: the handle is null");
          // -1 marks the limit as unwritten. It is compared after the refused calls here, and once
          // more after the refused rates below.
          double limit1 = -1.0;
          deadHandles(
              "getFrameStepLimits",
              [&](TRV_handleS* h) { trv::getFrameStepLimits(h, 44100.0, &limit1, nullptr); },
              "getFrameStepLimits: the handle is null");
          v.equal(limit1, -1.0, "a refused getFrameStepLimits wrote a limit");
          // The cast gives both entries of the list one type, without which the loop could not
          // deduce it.
          for (TRV_handleS* dead : {static_cast<TRV_handleS*>(nullptr), gone}) {
            // getOBufSizes does not throw on a dead handle but reports zeros. Starting from sevens
            // proves that the six fields are really written and not just left alone.
            trv::BufferSizes sizes{7, 7, 7, 7, 7, 7};
            trv::getOBufSizes(dead, sizes);
            v.expect(sizes.soundFrames == 0 && sizes.spectrumFrames == 0 &&
                         sizes.envelopeFrames == 0 && sizes.transientRecords == 0 &&
                         sizes.vufRecords == 0 && sizes.f0Records == 0,
                     "getOBufSizes of a dead handle: not all zeros");
          }
          TRV_handleS* h = spectrumAnalysis();
          v.expect(h != nullptr, "a spectrum analysis: " + engineError());
          // Without a handle the live cases are skipped, but the failure is already recorded above
          // and the frame f is still destroyed at the end.
          if (h != nullptr) {
            // 6 is one more than the capacity. The message has to state the limit of 5, so this
            // text changes if the capacity does.
            v.throws([&] { trv::setUserData(h, values, 6); }, "more than the 5 a frame holds",
                     "setUserData of 6");
            v.throws([&] { trv::setUserData(h, nullptr, 2); }, "null", "setUserData of null");
            // As with the user data, the count decides: a null array is refused when 1 frame is
            // asked for and accepted when 0 are.
            v.throws([&] { trv::getSpectralOutput(h, nullptr, 1); }, "the frame array is null",
                     "getSpectralOutput into null");
            v.equal(trv::getSpectralOutput(h, nullptr, 0), 0, "getSpectralOutput of none");
            // A negative count is treated as nothing to fetch and gives 0; it does not throw. The
            // frame input calls treat a negative count as an error.
            v.equal(trv::getEnvelopeOutput(h, frames, -3), 0, "getEnvelopeOutput of -3");
            v.throws([&] { trv::setPitchTransposition(h, nullptr, 0.0, 100.0); },
                     "setPitchTransposition: the frame is null",
                     "setPitchTransposition of a null frame");
            // A frame that exists but was never filled has no original times to transpose, which
            // is a different refusal from the null frame just above.
            v.throws([&] { trv::setPitchTransposition(h, f, 0.0, 100.0); }, "no original times",
                     "setPitchTransposition of an empty frame");
            // 100 values against the 513 bins of this analysis. The next call has the right count
            // and a null array, so each of the two has a single fault.
            v.throws([&] { trv::scaleAmpEnv<float>(h, env, 100, true, 1, 1); }, "does not fit",
                     "scaleAmpEnv of the wrong size");
            v.throws([&] { trv::scaleAmpEnv<float>(h, nullptr, 513, true, 1, 1); }, "null",
                     "scaleAmpEnv of a null envelope");
            // Both limits are optional: with a valid rate the call accepts two null pointers and
            // must not throw.
            trv::getFrameStepLimits(h, 44100.0, nullptr, nullptr);
            // NaN compares false with everything, so a test such as rate <= 0 would let it pass;
            // infinity is positive and passes that test too. Both need a check of their own.
            for (const double rate : {std::nan(""), 0.0, -44100.0, HUGE_VAL}) {
              v.throws([&] { trv::getFrameStepLimits(h, rate, &limit1, nullptr); },
                       "getFrameStepLimits: the rate", "getFrameStepLimits at a rate of no use");
            }
            v.equal(limit1, -1.0, "a refused getFrameStepLimits wrote a limit");
            // Frames of the analysis: gains of their bin count that are no gain are refused.
            std::vector<float> tone(8192);
            // A sine of amplitude 0.3 at 0.06 radians a sample, a period of about 105 samples. The
            // 8192 samples fill the 1024-point window eight times over.
            for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.06f * i);
            v.expect(trv::process(h, tone.data(), 8192) >= 0, "the analysis: " + engineError());
            DataFrame* frame = trv::createDataFrame();
            // The table points to a frame the caller made; the engine fills it, and the caller
            // still has to destroy it.
            DataFrame* taken[1] = {frame};
            // One gain per bin: an FFT of 1024 points gives 1024 / 2 + 1 = 513. Asking the handle
            // for its FFT size keeps the count right if the parameters change.
            const int bins = trv::getFFTSize(h, 0) / 2 + 1;
            if (trv::getSpectralOutput(h, taken, 1) == 1) {
              std::vector<float> gains(static_cast<std::size_t>(bins), 1.0f);
              // The count is right this time, so only the null array can be at fault.
              v.throws([&] { trv::filterFrame<float>(frame, nullptr, bins); }, "null",
                       "filterFrame of null gains");
              // Only gain 3 is negative, so the message has to name that index and its value,
              // which shows the gains are checked one by one.
              gains[3] = -1.0f;
              v.throws([&] { trv::filterFrame<float>(frame, gains.data(), bins); }, "gain 3 is -1",
                       "filterFrame of a negative gain");
              // Every gain is NaN and the first must be reported. A check for negative values
              // alone would miss NaN, because NaN < 0 is false.
              std::vector<double> nanGains(static_cast<std::size_t>(bins), std::nan(""));
              v.throws([&] { trv::filterFrame<double>(frame, nanGains.data(), bins); },
                       "gain 0 is nan", "filterFrame of NaN gains");
            } else {
              // Turns a missing frame into a failure; otherwise the gain cases would be skipped
              // without a trace.
              v.expect(false, "the analysis gave no frame: " + engineError());
            }
            trv::destroyDataFrame(frame);
            trv::deinit(h);
          }
          trv::destroyDataFrame(f);
          return v.result();
        });

  t.add("frame",
        {"trv::setMEnvF0Max(trv::TRV_handleS*, double)",
         "trv::setMEnvLPCOrder(trv::TRV_handleS*, int)",
         "trv::set_tenv_filter_f0max(trv::TRV_handleS*, double)",
         "trv::set_lpc_filter_order(trv::TRV_handleS*, int)"},
        "the envelope engine's f0 limit and LPC order refuse what their source-filter twins "
        "refuse, with the same texts, and the analysis goes on",
        [] {
          Verdict v;
          const trv::MA_EnvelopeParams trueEnvelope{2.0, 0, 0, false, false, false, false};
          // Only the last engine argument is given, so this analysis works out an envelope and
          // nothing else.
          TRV_handleS* h = trv::initMultiZuzorors(monoCommonParams(), 4.0, nullptr, nullptr,
                                                  nullptr, nullptr, &trueEnvelope, 0.0);
          const trv::EnvelopeParams lpc{false, 0.0, 0.0, 30};
          // The source-filter handle whose setters must refuse the same values. Its parameters
          // include an LPC order of 30, since one of the two setters concerns that order.
          TRV_handleS* twin = trv::init_source_filter(1, 1024, 1024, 0, 44100, 4.0, trv::eFilterMul,
                                                      nullptr, lpc, nullptr, 512, false);
          v.expect(h != nullptr && twin != nullptr, "the handles: " + engineError());
          // Both handles are needed, because each case compares the messages of the two.
          if (h == nullptr || twin == nullptr) return v.result();
          // The text of the exception `call` throws, with `from` read as `to`.
          const auto text = [](const std::function<void()>& call, const std::string& from,
                               const std::string& to) {
            try {
              call();
            } catch (const std::exception& e) {
              std::string t = e.what();
              // Replaces the call's name only at the start of the message: "set_lpc_filter_order:
              // LPC order ..." becomes "setMEnvLPCOrder: LPC order ...". With two empty strings
              // the message stays as it is.
              if (t.compare(0, from.size(), from) == 0) t = to + t.substr(from.size());
              return t;
            }
            // A marker instead of an empty message. If neither call threw, both sides would return
            // this text and compare equal, which is why the start of the first message is also
            // checked separately.
            return std::string("nothing thrown");
          };
          const double inf = std::numeric_limits<double>::infinity();
          // The values cover the ways a limit can be unusable: not a number, infinite with either
          // sign, negative, and finite but far too high.
          for (const double f0 : {std::nan(""), inf, -inf, -1.0, 1e9}) {
            const std::string own = text([&] { trv::setMEnvF0Max(h, f0); }, "", "");
            // rfind with position 0 looks at the start of the text only, so this asks whether the
            // message begins with these words.
            v.expect(own.rfind("setMEnvF0Max: f0 limit ", 0) == 0, "setMEnvF0Max: " + own);
            // The twin's message, with the name swapped, must equal the first one to the last
            // character, including how the refused value is printed.
            v.equal(text([&] { trv::set_tenv_filter_f0max(twin, f0); }, "set_tenv_filter_f0max",
                         "setMEnvF0Max"),
                    own, "set_tenv_filter_f0max(" + std::to_string(f0) + ")");
          }
          // 0 and -3 are too small, and 5000 is larger than the 1024 samples of the twin's window.
          // INT_MIN is the extreme case, as negating it would overflow.
          for (const int order : {0, -3, 5000, INT_MIN}) {
            const std::string own = text([&] { trv::setMEnvLPCOrder(h, order); }, "", "");
            v.expect(own.rfind("setMEnvLPCOrder: LPC order ", 0) == 0, "setMEnvLPCOrder: " + own);
            v.equal(text([&] { trv::set_lpc_filter_order(twin, order); }, "set_lpc_filter_order",
                         "setMEnvLPCOrder"),
                    own, "set_lpc_filter_order(" + std::to_string(order) + ")");
          }
          // Valid values after the refusals. They must be accepted without an exception, and the
          // analysis below then runs with them.
          trv::setMEnvF0Max(h, 300.0);
          trv::setMEnvLPCOrder(h, 24);
          // A NaN f0 limit used to reach the true envelope and end the process.
          std::vector<float> tone(8192);
          for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.06f * i);
          v.expect(trv::process(h, tone.data(), 8192) >= 0, "the analysis: " + engineError());
          DataFrame* frame = trv::createDataFrame();
          DataFrame* taken[1] = {frame};
          // Exactly one envelope frame must come out, which shows that the engine still delivers
          // after the refused settings.
          v.expect(trv::getEnvelopeOutput(h, taken, 1) == 1, "no envelope frame");
          trv::destroyDataFrame(frame);
          trv::deinit(h);
          trv::deinit(twin);
          return v.result();
        });

  t.add("frame", {},
        "setPitchTransposition: a transposition the synthesis handle cannot carry out (no "
        "spectral transposition of the frames, no resampler) is refused, the frame unchanged",
        [] {
          Verdict v;
          // The analysis serves only to produce a real frame with original times; the
          // transpositions are then tried on the synthesis handles.
          TRV_handleS* analysis = spectrumAnalysis();
          trv::AnaSyntCommonParams spectral = monoCommonParams();
          spectral.transpositionMode = eTransSpectral;
          TRV_handleS* plain = trv::initSynthesis(monoCommonParams(), nullptr, nullptr, 0.0);
          TRV_handleS* withoutSyntr = trv::initSynthesis(spectral, nullptr, nullptr, 0.0);
          // The same parameter object is changed between two initialisations: withoutSyntr was
          // made before synthesisRemix was set and transposing is made after it. Swapping these
          // lines would give both handles the same abilities.
          spectral.synthesisRemix = true;
          TRV_handleS* transposing = trv::initSynthesis(spectral, nullptr, nullptr, 0.0);
          // Automatic mode: down by its resampler, up only by the spectral transposition.
          trv::AnaSyntCommonParams automatic = monoCommonParams();
          automatic.transpositionMode = eTransAuto;
          const trv::TransposeParams resampler{1.0, 50.0};
          TRV_handleS* resampled = trv::initSynthesis(automatic, nullptr, &resampler, 0.0);
          v.expect(analysis != nullptr && plain != nullptr && withoutSyntr != nullptr &&
                       transposing != nullptr && resampled != nullptr,
                   "the handles: " + engineError());
          std::vector<float> tone(8192);
          for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.06f * i);
          DataFrame* frame = trv::createDataFrame();
          DataFrame* taken[1] = {frame};
          // The order matters: the handle is tested first, then the samples are processed, and
          // only then can a frame be fetched.
          if (analysis != nullptr && trv::process(analysis, tone.data(), 8192) >= 0 &&
              trv::getSpectralOutput(analysis, taken, 1) == 1) {
            // Read before any attempt, so the refusals can be shown to leave the frame unchanged.
            // The second argument may be null when the start value is not wanted.
            const double before = trv::getPitchTransposition(frame, nullptr);
            // 1200 cents are one octave, a factor of 2. Neither handle can do this: one has no
            // spectral transposition at all, the other has the mode but was made without
            // synthesisRemix.
            for (TRV_handleS* h : {plain, withoutSyntr}) {
              v.throws([&] { trv::setPitchTransposition(h, frame, 1200.0, 1200.0); },
                       "setPitchTransposition: this handle cannot transpose frames by 1200 cents",
                       "an octave up on a handle that cannot");
            }
            // The ramp starts at 0, which would be possible, and ends at 1200, which is not. Both
            // ends must be checked, and the message names the end that fails.
            v.throws([&] { trv::setPitchTransposition(resampled, frame, 0.0, 1200.0); },
                     "cannot transpose frames by 1200 cents", "a ramp upwards in automatic mode");
            // An exact comparison is right here, since a refused call must not write the value at
            // all.
            v.equal(trv::getPitchTransposition(frame, nullptr), before, "a refusal changed it");
            // The accepted counterparts: no transposition on the plain handle, an octave up where
            // the spectral path exists, and a ramp from an octave down in automatic mode, which
            // the resampler can carry out.
            trv::setPitchTransposition(plain, frame, 0.0, 0.0);
            trv::setPitchTransposition(transposing, frame, 1200.0, 1200.0);
            trv::setPitchTransposition(resampled, frame, -1200.0, 0.0);
            // Receives the start of the ramp set last, -1200, so first + 1200 must be zero up to
            // rounding.
            double first = 0.0;
            trv::getPitchTransposition(frame, &first);
            v.expect(std::fabs(first + 1200.0) < 1e-9,
                     "the ramp down a resampler carries out starts at " + std::to_string(first));
          } else {
            v.expect(false, "the analysis gave no frame: " + engineError());
          }
          trv::destroyDataFrame(frame);
          for (TRV_handleS* h : {analysis, plain, withoutSyntr, transposing, resampled}) {
            trv::deinit(h);
          }
          return v.result();
        });

  t.add("frame",
        {"trv::processSpectralInput(trv::TRV_handleS*, trv::DataFrame const**, int)",
         "trv::processSpectralFrame(trv::TRV_handleS*, trv::DataFrame const**, int, double)",
         "trv::processSpectralFrame(trv::TRV_handleS*, trv::DataFrame const**, double)"},
        "frame input: null and released handles, negative counts, null tables, frames the "
        "synthesis cannot take",
        [] {
          Verdict v;
          // A table with one null entry. It is never looked into here, because the handle or the
          // count is refused first.
          const DataFrame* none[1] = {nullptr};
          TRV_handleS* gone = releasedStream();
          for (TRV_handleS* dead : {static_cast<TRV_handleS*>(nullptr), gone}) {
            const std::string which = dead == nullptr ? " (null)" : " of a released handle";
            // These calls do not throw, so the reason has to be read from the engine's error text.
            // The check of the text comes directly after the call it belongs to, before another
            // engine call.
            markEngineError();
            v.equal(trv::processSpectralInput(dead, none, 1), -1, "processSpectralInput" + which);
            v.says("processSpectralInput: the handle is", "processSpectralInput" + which);
            v.equal(trv::processSpectralFrame(dead, none, 1, 0.01), -1,
                    "processSpectralFrame" + which);
            // The overload without a group count takes the step as its third argument, so the
            // handle check is needed in both versions.
            v.equal(trv::processSpectralFrame(dead, none, 0.01), -1,
                    "processSpectralFrame (one group)" + which);
          }
          TRV_handleS* h = trv::initSynthesis(monoCommonParams(), nullptr, nullptr, 0.0);
          v.expect(h != nullptr, "a synthesis: " + engineError());
          if (h == nullptr) return v.result();
          // The table is valid and only the count is wrong. The next call turns this round, with a
          // count of 2 and a null table.
          v.equal(trv::processSpectralInput(h, none, -1), -1, "processSpectralInput of -1");
          v.says("the frame count is negative", "processSpectralInput of -1");
          v.equal(trv::processSpectralInput(h, nullptr, 2), -1, "processSpectralInput of null");
          v.equal(trv::processSpectralFrame(h, nullptr, 0.01), -1, "processSpectralFrame of null");
          // A frame that was created but never filled: the pointer is valid, yet the synthesis has
          // nothing to take from it.
          DataFrame* empty = trv::createDataFrame();
          const DataFrame* table[1] = {empty};
          v.equal(trv::processSpectralInput(h, table, 1), -1, "an empty frame");
          // The message gives the position in the table, so a caller who passes many frames can
          // find the one refused.
          v.says("processSpectralInput: frame 0 of the table", "an empty frame");
          v.equal(trv::processSpectralFrame(h, table, 1, std::nan("")), -1,
                  "processSpectralFrame with a NaN step");
          // The table still points to this frame, so it is destroyed only after the last call that
          // uses the table.
          trv::destroyDataFrame(empty);
          trv::deinit(h);
          return v.result();
        });

  t.add(
      "iobuffer",
      {"trv::createIOBuffer(int, int, void*)", "trv::deleteIOBuffer(trv::TRVIOBuffer*)",
       "trv::resetIOBuffer(trv::TRVIOBuffer*, int)", "trv::getBufferFrames(trv::TRVIOBuffer*)",
       "trv::writePos(trv::TRVIOBuffer*, int)", "trv::readPos(trv::TRVIOBuffer*)",
       "trv::getNumChannels(trv::TRVIOBuffer*)", "trv::getNumAvailableFrames(trv::TRVIOBuffer*)",
       "trv::skipData(trv::TRVIOBuffer*, int)",
       "trv::getData<short>(trv::TRVIOBuffer*, short*, int)",
       "trv::getData<int>(trv::TRVIOBuffer*, int*, int)",
       "trv::getData<float>(trv::TRVIOBuffer*, float*, int)",
       "trv::getData<double>(trv::TRVIOBuffer*, double*, int)",
       "trv::storeData<float>(trv::TRVIOBuffer*, float const*, int)",
       "trv::storeData<double>(trv::TRVIOBuffer*, double const*, int)",
       "trv::storeData<float>(trv::TRVIOBuffer*, float const*, int, int)",
       "trv::storeData<double>(trv::TRVIOBuffer*, double const*, int, int)"},
      "the sample buffer: shapes it cannot take, null and deleted buffers, null arrays, "
      "channels outside the buffer: TRVError, the buffer as it was",
      [] {
        Verdict v;
        // Zero and negative values for frames and for channels, then a shape whose numbers are
        // fine one by one: 2^30 frames of 64 channels are 2^36 samples, more than a 32-bit int can
        // count. The first pair is written with its type so that the type of the list can be
        // deduced.
        for (const auto& shape :
             {std::pair<int, int>{0, 1}, {-1, 1}, {4, 0}, {4, -1}, {1 << 30, 64}}) {
          v.throws([&] { trv::createIOBuffer(shape.first, shape.second, nullptr); },
                   "createIOBuffer: ",
                   "createIOBuffer(" + std::to_string(shape.first) + ", " +
                       std::to_string(shape.second) + ")");
        }
        trv::deleteIOBuffer(nullptr);
        // Runs a call on a null and on a deleted buffer. The first message repeats the full
        // signature, the second only the part before the bracket, so "readPos(TRVIOBuffer* iob)"
        // also yields "readPos: the buffer was not made by createIOBuffer, ...".
        const auto deadBuffer = [&](const std::string& signature,
                                    const std::function<void(TRVIOBuffer*)>& call) {
          // The signature and the text follow each other without a space, exactly as the message
          // has them.
          v.throws([&] { call(nullptr); }, signature + "called with uninitialized iob pointer",
                   signature + " of null");
          // The texts the system writes itself name the call alone.
          v.throws([&] { call(releasedBuffer()); },
                   signature.substr(0, signature.find('(')) +
                       ": the buffer was not made by createIOBuffer, or was deleted already",
                   signature + " of a deleted buffer");
        };
        // 16 values match the largest use in this row, a buffer of 8 frames with 2 channels.
        float f[16] = {};
        double d[16] = {};
        short s[16] = {};
        int i32[16] = {};
        // A null buffer is deleted as nothing; one deleted already is refused, not freed again.
        v.throws([] { trv::deleteIOBuffer(releasedBuffer()); },
                 "deleteIOBuffer: the buffer was not made by createIOBuffer",
                 "a second deleteIOBuffer");
        // The signature strings are compared with the messages character by character, including
        // parameter names and spacing, so they have to follow the engine's texts.
        deadBuffer("resetIOBuffer(TRVIOBuffer* iob)",
                   [](TRVIOBuffer* b) { trv::resetIOBuffer(b, 4); });
        deadBuffer("getBufferFrames(TRVIOBuffer* iob)",
                   [](TRVIOBuffer* b) { trv::getBufferFrames(b); });
        deadBuffer("writePos(TRVIOBuffer* iob, int chan)",
                   [](TRVIOBuffer* b) { trv::writePos(b, 0); });
        deadBuffer("readPos(TRVIOBuffer* iob)", [](TRVIOBuffer* b) { trv::readPos(b); });
        deadBuffer("getNumChannels(TRVIOBuffer* iob)",
                   [](TRVIOBuffer* b) { trv::getNumChannels(b); });
        deadBuffer("getNumAvailableFrames(TRVIOBuffer* iob)",
                   [](TRVIOBuffer* b) { trv::getNumAvailableFrames(b); });
        deadBuffer("skipData(TRVIOBuffer* iob, int numFrames)",
                   [](TRVIOBuffer* b) { trv::skipData(b, 1); });
        // The message spells the template parameter as OTYPE and not as the actual type, so one
        // string serves short, int, float and double.
        const std::string get = "getData(TRVIOBuffer* iob,OTYPE *out, int numFrames)";
        deadBuffer(get, [&](TRVIOBuffer* b) { trv::getData(b, s, 1); });
        deadBuffer(get, [&](TRVIOBuffer* b) { trv::getData(b, i32, 1); });
        deadBuffer(get, [&](TRVIOBuffer* b) { trv::getData(b, f, 1); });
        deadBuffer(get, [&](TRVIOBuffer* b) { trv::getData(b, d, 1); });
        const std::string store =
            "storeData(TRVIOBuffer* iob,const REAL *out, int numSamples, "
            "VALUE_MOD&)";
        // The overload with a channel has its own signature text, which tells a failure there from
        // one in the overload that stores to the whole buffer.
        const std::string storeChannel =
            "storeData(TRVIOBuffer* iob,const REAL *out, int numSamples, int channel, "
            "VALUE_MOD&)";
        deadBuffer(store,
                   [&](TRVIOBuffer* b) { trv::storeData(b, static_cast<const float*>(f), 1); });
        deadBuffer(store,
                   [&](TRVIOBuffer* b) { trv::storeData(b, static_cast<const double*>(d), 1); });
        deadBuffer(storeChannel,
                   [&](TRVIOBuffer* b) { trv::storeData(b, static_cast<const float*>(f), 1, 0); });
        deadBuffer(storeChannel,
                   [&](TRVIOBuffer* b) { trv::storeData(b, static_cast<const double*>(d), 1, 0); });
        TRVIOBuffer* b = trv::createIOBuffer(8, 2, nullptr);
        // Puts 4 frames into a buffer with room for 8. The refused calls below must leave this
        // count at 4.
        trv::storeData(b, static_cast<const float*>(f), 4);
        v.throws([&] { trv::getData(b, static_cast<float*>(nullptr), 2); },
                 "getData: the output array is null",
                 "getData into null");
        // The refusal must come before the read position moves; otherwise the frames would be lost
        // although nothing was delivered.
        v.equal(trv::getNumAvailableFrames(b), 4, "frames taken into no array");
        v.throws([&] { trv::storeData(b, static_cast<const double*>(nullptr), 2); },
                 "storeData: the sample array is null", "storeData of null");
        // The buffer has channels 0 and 1, so 5 lies above the range and the -1 in the next call
        // below it. Both bounds need a check, since the channel is a signed int.
        v.throws([&] { trv::storeData(b, static_cast<const float*>(f), 2, 5); }, "channel",
                 "storeData into channel 5");
        v.throws([&] { trv::writePos(b, -1); }, "channel -1", "writePos of channel -1");
        // Counts are signed as well: a negative one must be refused before it is used to move a
        // position or to size a copy.
        v.throws([&] { trv::skipData(b, -5); }, "skipData: the frame count -5 is negative",
                 "skipData of -5 frames");
        v.throws([&] { trv::getData(b, f, -5); }, "getData: the frame count -5 is negative",
                 "getData of -5 frames");
        // One count after the whole series of refused stores, skips and reads: neither the writing
        // nor the reading side may have moved.
        v.equal(trv::getNumAvailableFrames(b), 4, "the frames after refused calls");
        v.throws([&] { trv::resetIOBuffer(b, -3); }, "resetIOBuffer: the frame count -3 is negative",
                 "resetIOBuffer of -3 frames");
        trv::deleteIOBuffer(b);
        return v.result();
      });
}

}  // namespace refusal_table
