// Rows of the refusal table: the streaming handle's calls of trv_stream.h and their C twins of
// trv_c_api.h with null and released handles and hostile arguments, and the data a call cannot
// take (input after the end, into no array, a second input the handle lacks): refused with the
// value and the text the headers name, the output left where it was.
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_errors.h"
#include "engine/public/trv_stream.h"
#include "tests/api_refusal_engine_fixtures.h"
#include "tests/api_refusal_table.h"

namespace refusal_table {

namespace {

using trv::TRV_handleS;

// The check texts are built as call name plus this suffix, so a refusal must name the very call
// that was made: "process: the handle is null" for trv::process, "trv_process: the handle is null"
// for its C twin.
const char* const kNullText = ": the handle is null";
// A released handle must give a text of its own, different from the null one. Some rows below
// check just its opening part, without the question in brackets.
const char* const kReleasedText = ": the handle is not a live streaming handle (released already?)";

// A transformation with the envelope group, its scaling and warp controls.
TRV_handleS* envelopeTransform() {
  // The cast turns the untyped handle of the C call into the type that the C++ calls take.
  // Creation can fail, so the rows compare the result with null before they use it and print the
  // engine's error text if it is.
  return static_cast<TRV_handleS*>(
      trv_init_cf_transform(1, 1024, 1, 44100, 44100, 1.0, 4.0, 512, 0x200, 2));
}

// A sine of amplitude 0.4, well under full scale. Its step of 0.0627 radians per sample is about
// 440 Hz at 44100 Hz (0.0627 * 44100 / 6.2832). The samples depend on nothing but n, so two
// streams of the same length get identical input and their outputs can be compared.
std::vector<float> toneFloat(int n) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = static_cast<float>(0.4 * std::sin(0.0627 * i));
  return v;
}

// `call(handle)` on a null and on a released streaming handle.
template <class R, class Call>
void refusesDeadStreams(Verdict& v, const std::string& name, R refusal, Call call) {
  // releasedStream() runs anew for each call checked, so one call's refusal cannot depend on what
  // an earlier one did with the same dead handle. R is deduced from the refusal value, which lets
  // one helper serve -1, 0 and INT_MIN.
  refusesDeadHandles(v, name, refusal, releasedStream(), "streaming", call);
}

// A call that answers nothing throws TRVError naming `name` for a null and a released handle.
template <class Call>
void throwsForDeadHandles(Verdict& v, const std::string& name, Call call) {
  // For a function that returns void there is no failure value to compare, so the exception and
  // its text are the whole check.
  v.throws([&] { call(static_cast<TRV_handleS*>(nullptr)); }, name + kNullText, name + "(null)");
  // The handle is made and released outside the lambda, so an exception from the preparation is
  // not mistaken for the refusal that is expected.
  TRV_handleS* gone = releasedStream();
  v.throws([&] { call(gone); }, name + kReleasedText, name + " of a released handle");
}

// Streams the tone through h, finishes and takes everything: the frames that came out.
int streamOut(TRV_handleS* h, const std::vector<float>& in, std::vector<float>* samples = nullptr) {
  // One float is counted as one frame, both here and in the input, so this helper fits handles
  // with a single channel. The buffer holds 8192 frames, the same limit that is given to getOutput
  // below.
  std::vector<float> out(8192);
  int total = 0;
  // Counts each portion and, if the caller gave a vector, appends exactly the frames written. The
  // rest of the buffer still holds older data and must not be copied.
  const auto keep = [&](int got) {
    total += got;
    if (samples != nullptr) samples->insert(samples->end(), out.begin(), out.begin() + got);
  };
  // Feeds blocks of 512 frames and a shorter last one: 22050 frames make 43 full blocks (22016
  // frames) and one of 34. Without the minimum the last call would read past the end of the input.
  for (std::size_t done = 0; done < in.size(); done += 512) {
    const int n = static_cast<int>(std::min<std::size_t>(512, in.size() - done));
    // -1 cannot be mistaken for a frame count, so a refused block makes the caller's comparison
    // fail instead of passing as a short stream.
    if (trv::process(h, in.data() + done, n) < 0) return -1;
    // Takes what is ready after every block, until a call gives no more frames. The output is
    // therefore collected in stream order while input still arrives.
    for (int got; (got = trv::getOutput(h, out.data(), 8192)) > 0;) keep(got);
  }
  // finish may need several rounds to bring everything out. The limit of 1000 rounds keeps a
  // handle that never reports its end from hanging the test run.
  for (int rounds = 0; rounds < 1000; ++rounds) {
    // finish comes before getOutput in each round, since it is what makes the remaining frames
    // available. The loop leaves when both give 0 in the same round: a level of 0 with frames just
    // taken still leads to one more round, which confirms that nothing is left.
    const int level = trv::finish(h, 0);
    const int got = trv::getOutput(h, out.data(), 8192);
    if (level < 0 || got < 0) return -1;
    keep(got);
    if (level == 0 && got == 0) break;
  }
  return total;
}

}  // namespace

// Registers the streaming rows in the table. Each row has a group, the calls it covers, a sentence
// saying what it proves and a function that returns the verdict. These functions capture nothing,
// so each creates and releases its own handles and no row depends on another.
void addStreamRows(Table& t) {
  // The C++ calls are listed with their parameter types because several share a name: getOutput
  // alone has six overloads here, and a bare name would not tell which of them are covered.
  t.add("stream",
        {"trv::process(trv::TRV_handleS*, float const*, int)",
         "trv::process(trv::TRV_handleS*, short const*, int)",
         "trv::process2(trv::TRV_handleS*, float const*, float const*, int)",
         "trv::process2(trv::TRV_handleS*, short const*, short const*, int)",
         "trv::process_frame(trv::TRV_handleS*, float const*, int, double)",
         "trv::process_frame(trv::TRV_handleS*, short const*, int, double)",
         "trv::finish(trv::TRV_handleS*, int)", "trv::getOutput(trv::TRV_handleS*, float*, int)",
         "trv::getOutput(trv::TRV_handleS*, short*, int)",
         "trv::getOutput(trv::TRV_handleS*, trv::TransientInfo*, int)",
         "trv::getOutput(trv::TRV_handleS*, trv::ExtendedTransientInfo*, int)",
         "trv::getOutput(trv::TRV_handleS*, trv::VufInfo*, int)",
         "trv::getOutput(trv::TRV_handleS*, trv::F0Info*, int)",
         "trv::getOBufSize(trv::TRV_handleS*)", "trv::getDelay(trv::TRV_handleS*)",
         "trv::getMaxDelay(trv::TRV_handleS*, double)",
         "trv::getRequiredSampleFrames(trv::TRV_handleS*, int)",
         "trv::getFFTSize(trv::TRV_handleS*, int)", "trv::getWindowSize(trv::TRV_handleS*, int)"},
        "streaming calls of C++: null and released handles give the C twins' failure values "
        "and texts",
        [] {
          // The arrays are real and at least as long as the counts passed with them, up to 1024
          // frames for process_frame. The dead handle is then the one thing wrong with each call,
          // and a refusal cannot come from another argument.
          Verdict v;
          float f[1024] = {};
          short s[1024] = {};
          trv::TransientInfo ti[2];
          trv::ExtendedTransientInfo ei[2];
          trv::VufInfo vi[2];
          trv::F0Info fi[2];
          // Both overloads are expected to use the same plain name in their text, so the float and
          // the short call are checked with "process" alike.
          refusesDeadStreams(v, "process", -1,
                             [&](TRV_handleS* h) { return trv::process(h, f, 64); });
          refusesDeadStreams(v, "process", -1,
                             [&](TRV_handleS* h) { return trv::process(h, s, 64); });
          refusesDeadStreams(v, "process2", -1,
                             [&](TRV_handleS* h) { return trv::process2(h, f, f, 64); });
          refusesDeadStreams(v, "process2", -1,
                             [&](TRV_handleS* h) { return trv::process2(h, s, s, 64); });
          refusesDeadStreams(v, "process_frame", -1,
                             [&](TRV_handleS* h) { return trv::process_frame(h, f, 1024, 0.0); });
          refusesDeadStreams(v, "process_frame", -1,
                             [&](TRV_handleS* h) { return trv::process_frame(h, s, 1024, 0.0); });
          refusesDeadStreams(v, "finish", -1, [](TRV_handleS* h) { return trv::finish(h, 0); });
          refusesDeadStreams(v, "getOutput", -1,
                             [&](TRV_handleS* h) { return trv::getOutput(h, f, 64); });
          refusesDeadStreams(v, "getOutput", -1,
                             [&](TRV_handleS* h) { return trv::getOutput(h, s, 64); });
          refusesDeadStreams(v, "getOutput", -1,
                             [&](TRV_handleS* h) { return trv::getOutput(h, ti, 2); });
          refusesDeadStreams(v, "getOutput", -1,
                             [&](TRV_handleS* h) { return trv::getOutput(h, ei, 2); });
          refusesDeadStreams(v, "getOutput", -1,
                             [&](TRV_handleS* h) { return trv::getOutput(h, vi, 2); });
          refusesDeadStreams(v, "getOutput", -1,
                             [&](TRV_handleS* h) { return trv::getOutput(h, fi, 2); });
          refusesDeadStreams(v, "getOBufSize", -1,
                             [](TRV_handleS* h) { return trv::getOBufSize(h); });
          // The one call in this row whose failure value is INT_MIN; the others give -1. A caller
          // that tests the delay for -1 would miss the refusal.
          refusesDeadStreams(v, "getDelay", INT_MIN,
                             [](TRV_handleS* h) { return trv::getDelay(h); });
          refusesDeadStreams(v, "getMaxDelay", -1,
                             [](TRV_handleS* h) { return trv::getMaxDelay(h, 100.0); });
          refusesDeadStreams(v, "getRequiredSampleFrames", -1,
                             [](TRV_handleS* h) { return trv::getRequiredSampleFrames(h, 0); });
          refusesDeadStreams(v, "getFFTSize", -1,
                             [](TRV_handleS* h) { return trv::getFFTSize(h, 0); });
          refusesDeadStreams(v, "getWindowSize", -1,
                             [](TRV_handleS* h) { return trv::getWindowSize(h, 0); });
          return v.result();
        });

  // The list of covered calls is empty: the calls used here are listed in the rows for dead
  // handles, and this row adds checks of what happens to the data of a live stream.
  t.add("stream", {},
        "no data dropped while a call reports success: input after finish, output into no "
        "array, a second input the handle lacks, negative counts, a frame of the wrong size",
        [] {
          Verdict v;
          TRV_handleS* h = transform();
          const std::vector<float> in = toneFloat(22050);
          // Runs the handle through to its end, which the refusals below need, and keeps the frame
          // count as the measure for the second run after the reset. The count is checked loosely,
          // above 20000 for 22050 frames in, so that it need not match the input exactly.
          const int first = streamOut(h, in);
          v.expect(first > 20000, "the first stream gave " + std::to_string(first) + " frames");
          markEngineError();
          v.equal(trv::process(h, in.data(), 22050), -1, "process after finish");
          v.says("process: the input has ended", "process after finish");
          // The stream was ended through the C++ finish, yet the C call must refuse as well: both
          // sets of calls work on the same handle and see the same end of input.
          v.equal(trv_process_f(h, in.data(), 22050), -1, "trv_process_f after trv_finish");
          v.says("trv_process_f: the input has ended", "trv_process_f after trv_finish");
          v.equal(trv::process_frame(h, in.data(), 1024, 0.0), -1, "process_frame after finish");
          // After a reset the same handle streams the sound again, whole.
          trv::reset(h);
          // The count must equal the first one exactly. Frames left over from the first run would
          // raise it, and an end of input that survived the reset would give -1.
          v.equal(streamOut(h, in), first, "the stream after reset");
          // Prepares a stream with output waiting: 4096 frames go in, finish is called, and
          // nothing is taken. The level read next is the reference for the calls into null arrays.
          trv::reset(h);
          v.expect(trv::process(h, in.data(), 4096) >= 0, "process after reset");
          trv::finish(h, 0);
          const int level = trv::getOBufSize(h);
          v.expect(level > 100, "no output to take");
          // The cast selects the float overload; a bare null would fit every pointer type that
          // getOutput accepts and would not compile.
          v.equal(trv::getOutput(h, static_cast<float*>(nullptr), 100), -1, "getOutput into null");
          v.says("getOutput: the output array is null", "getOutput into null");
          v.equal(trv::getOutput(h, static_cast<short*>(nullptr), 100), -1,
                  "getOutput<short> null");
          // Returning -1 is not enough. Had the refused calls removed 100 frames from the buffer,
          // the level would be lower now and that sound would be lost to the caller.
          v.equal(trv::getOBufSize(h), level, "frames taken into no array");
          v.equal(trv_getOutput_f(h, nullptr, 100), -1, "trv_getOutput_f into null");
          v.equal(trv::getOBufSize(h), level, "frames taken into no array by the C call");
          // This stream has already ended, but the text must speak of the missing second input. A
          // fault in how the call fits the handle is reported ahead of the end of input.
          v.equal(trv::process2(h, in.data(), in.data(), 100), -1, "process2 with one input");
          v.says("process2: the handle has one input", "process2 with one input");
          // The same order holds here: a negative count is named as such even though the input has
          // ended, so the caller learns of the wrong argument first.
          v.equal(trv::process(h, in.data(), -1), -1, "process of -1 frames");
          v.says("process: the frame count is negative", "process of -1 frames");
          // An extreme second argument is not refused by finish; the call must still return a
          // level of 0 or more.
          v.equal(trv::finish(h, INT_MIN) >= 0, true, "finish with INT_MIN runs to the end");
          // Opens the input again. Without this reset the next call would meet a stream that has
          // ended, not the check of the window size that is wanted here.
          trv::reset(h);
          // The window length is fixed when the handle is created. 1000 frames are neither padded
          // nor cut to 1024, and the text gives both numbers.
          v.equal(trv::process_frame(h, in.data(), 1000, 0.0), -1, "a frame of the wrong size");
          v.says(
              "process_frame: a window of 1000 frames was given; the input takes windows of "
              "1024 frames",
              "a frame of the wrong size");
          trv_deinit(h);
          // A handle with a resampling front end takes no whole frames.
          TRV_handleS* resampled = static_cast<TRV_handleS*>(
              trv_init_cf_transform(1, 1024, 1, 44100, 22050, 1.0, 4.0, 512, 0, 2));
          // The two sample rates given above differ, 44100 and 22050, which puts resampling in
          // front of the analysis. The window has the right size of 1024 frames, so size cannot be
          // the reason for the refusal that follows.
          v.expect(resampled != nullptr, "a handle with a front end: " + engineError());
          v.equal(trv::process_frame(resampled, in.data(), 1024, 0.0), -1,
                  "process_frame through a front end");
          v.says("process_frame is not supported when the input sample rate", "front end");
          trv_deinit(resampled);
          return v.result();
        });

  t.add("stream",
        {"trv::reset(trv::TRV_handleS*)", "trv::deinit(trv::TRV_handleS*)", "trv_reset",
         "trv_deinit"},
        "reset and release: null and released handles are refused, never read or freed twice", [] {
          Verdict v;
          throwsForDeadHandles(v, "reset", [](TRV_handleS* h) { trv::reset(h); });
          // Releasing null is checked just for coming back without an exception, in C++ and in C.
          // No text is compared.
          trv::deinit(nullptr);
          trv_deinit(nullptr);
          // One dead handle serves all four calls below, so none of them may bring it back to life
          // or release it once more.
          TRV_handleS* gone = releasedStream();
          markEngineError();
          // Unlike reset, deinit does not throw for a dead handle; it leaves the refusal in the
          // engine's error text, where the next line reads it.
          trv::deinit(gone);
          v.says("deinit: the handle is not a live streaming handle", "a second deinit");
          trv_deinit(gone);
          v.says("trv_deinit: the handle is not a live streaming handle", "a second trv_deinit");
          // The C call returns nothing and, unlike trv::reset, reports through the error text
          // alone.
          trv_reset(nullptr);
          v.says("trv_reset: the handle is null", "trv_reset(null)");
          trv_reset(gone);
          v.says("trv_reset" + std::string(kReleasedText), "trv_reset of a released handle");
          return v.result();
        });

  t.add(
      "stream",
      {"trv::set_transpose(trv::TRV_handleS*, double)",
       "trv::set_stretch(trv::TRV_handleS*, double)",
       "trv::set_glottis_Rd(trv::TRV_handleS*, double)", "trv::setquiet(unsigned char)",
       "trv::getBPFSize(trv::TRV_handleS*, trv::BPTypeE)",
       "trv::getBPFEntries(trv::TRV_handleS*, trv::BPTypeE, int, int, double*, double*)",
       "trv::setBPFEntries(trv::TRV_handleS*, trv::BPTypeE, int, int, double const*, double "
       "const*)",
       "trv::set_env_warp_array(trv::TRV_handleS*, int, double const*, double const*)",
       "trv::setMBpF0(trv::TRV_handleS*, int, int, double const*, double const*)", "trv_setMBpF0",
       "trv_setBPFEntries", "trv_set_env_warp_array"},
      "parameters and break-point functions of C++ (and the C twins of the break-point calls): "
      "dead handles, kinds outside 0 to 6, negative and overflowing ranges, null arrays, times "
      "and values that are no finite number",
      [] {
        Verdict v;
        throwsForDeadHandles(v, "set_transpose", [](TRV_handleS* h) { trv::set_transpose(h, 0); });
        throwsForDeadHandles(v, "set_stretch", [](TRV_handleS* h) { trv::set_stretch(h, 1); });
        throwsForDeadHandles(v, "set_glottis_Rd",
                             [](TRV_handleS* h) { trv::set_glottis_Rd(h, 1); });
        // A single valid point, time 0 and 100 Hz, so that nothing but the handle can be the cause
        // of the exception.
        throwsForDeadHandles(v, "setMBpF0", [](TRV_handleS* h) {
          const double x = 0.0, y = 100.0;
          trv::setMBpF0(h, 0, 1, &x, &y);
        });
        double x[4] = {0.0, 1.0, 2.0, 3.0}, y[4] = {1.0, 1.0, 1.0, 1.0};
        refusesDeadStreams(v, "getBPFSize", -1,
                           [](TRV_handleS* h) { return trv::getBPFSize(h, trv::eDilate); });
        // The two calls that copy or write entries fail with 0, while getBPFSize and
        // set_env_warp_array fail with -1. A caller has to test each against its own value.
        refusesDeadStreams(v, "getBPFEntries", 0, [&](TRV_handleS* h) {
          return trv::getBPFEntries(h, trv::eDilate, 0, 1, x, y);
        });
        refusesDeadStreams(v, "setBPFEntries", 0, [&](TRV_handleS* h) {
          return trv::setBPFEntries(h, trv::eDilate, 0, 1, x, y);
        });
        refusesDeadStreams(v, "set_env_warp_array", -1,
                           [&](TRV_handleS* h) { return trv::set_env_warp_array(h, 2, x, y); });
        // The call takes no handle, so there is no dead handle to try, and it has no result to
        // compare. The second call leaves the setting at 0 for what runs afterwards.
        trv::setquiet(255);
        trv::setquiet(0);
        TRV_handleS* h = transform();
        const double nan = std::nan("");
        // NaN needs its own case because every ordered comparison with it is false, so a test such
        // as "below the minimum or above the maximum" would let it through. The finite values lie
        // far outside any musical use: 1e9 cents is more than 800000 octaves.
        for (const double bad : {nan, 1e9, -1e9}) {
          v.throws([&] { trv::set_transpose(h, bad); }, "set_transpose", "set_transpose(bad)");
          v.throws([&] { trv::set_glottis_Rd(h, bad); }, "set_glottis_Rd", "set_glottis_Rd(bad)");
          // With a live handle the setters throw for a bad value, but getMaxDelay has a result and
          // refuses with -1 and a text.
          v.equal(trv::getMaxDelay(h, bad), -1, "getMaxDelay(bad)");
          v.says("getMaxDelay: the transposition (cents)", "getMaxDelay(bad)");
          v.equal(trv_getMaxDelay(h, bad), -1, "trv_getMaxDelay(bad)");
          v.says("trv_getMaxDelay: the transposition (cents)", "trv_getMaxDelay(bad)");
        }
        // Zero and negative factors join the list here, since a stretch must be positive, whereas
        // a transposition of 0 or below is ordinary.
        for (const double bad : {nan, 0.0, -2.0, 1e9}) {
          v.throws([&] { trv::set_stretch(h, bad); }, "set_stretch", "set_stretch(bad)");
        }
        // -1 and 7 lie directly outside the valid kinds 0 to 6 and catch a limit that is off by
        // one; the two extremes catch arithmetic on the kind before it is checked.
        for (const int kind : {-1, 7, INT_MAX, INT_MIN}) {
          const auto k = static_cast<trv::BPTypeE>(kind);
          const std::string at = " of kind " + std::to_string(kind);
          v.equal(trv::getBPFSize(h, k), -1, "getBPFSize" + at);
          v.equal(trv::getBPFEntries(h, k, 0, 1, x, y), 0, "getBPFEntries" + at);
          v.equal(trv::setBPFEntries(h, k, 0, 1, x, y), 0, "setBPFEntries" + at);
        }
        // A negative start, a negative count, a sum that overflows, and the lowest start with no
        // points at all. INT_MAX + INT_MAX does not fit an int; if it wrapped to -2, a check of
        // "start + count <= size" would pass and memory far outside the curve would be used.
        for (const auto& range :
             {std::pair<int, int>{-1, 1}, {0, -1}, {INT_MAX, INT_MAX}, {INT_MIN, 0}}) {
          const std::string at =
              " of " + std::to_string(range.first) + ", " + std::to_string(range.second);
          v.equal(trv::getBPFEntries(h, trv::eDilate, range.first, range.second, x, y), 0,
                  "getBPFEntries" + at);
          v.equal(trv::setBPFEntries(h, trv::eDilate, range.first, range.second, x, y), 0,
                  "setBPFEntries" + at);
        }
        // A range that runs past the points (which a curve of one point cannot copy).
        v.equal(trv::getBPFEntries(h, trv::eDilate, 1, INT_MAX, x, y), 0,
                "getBPFEntries of 1, INT_MAX");
        // For this call a bad range gives 0, but null arrays and values that are not finite throw.
        // Code that calls it has to handle both forms of refusal.
        v.throws([&] { trv::setBPFEntries(h, trv::eDilate, 0, 2, nullptr, y); }, "null",
                 "setBPFEntries of null times");
        // The first point is valid and the second is not, so the check has to look at every point
        // before it writes any of them.
        double badTimes[2] = {0.0, nan};
        v.throws([&] { trv::setBPFEntries(h, trv::eDilate, 0, 2, badTimes, y); },
                 "setBPFEntries: ", "setBPFEntries of a NaN time");
        double badValues[2] = {1.0, nan};
        v.throws([&] { trv::setBPFEntries(h, trv::eDilate, 0, 2, x, badValues); },
                 "not a finite number", "setBPFEntries of a NaN value");
        // The curve has one point from the start, and each refused rewrite offered two. A size of
        // 2 would show that a rewrite was applied before its data had been checked.
        v.equal(trv::getBPFSize(h, trv::eDilate), 1, "a refused rewrite changed the curve");
        // This handle was created without the envelope group. The arrays are valid, so the answer
        // is the plain failure value and not an exception.
        v.equal(trv::set_env_warp_array(h, 2, x, y), -1, "a handle without a warp control");
        v.throws([&] { trv::setMBpF0(h, -1, 1, x, y); }, "stream id -1", "setMBpF0 stream -1");
        v.throws([&] { trv::setMBpF0(h, 0, -1, x, y); }, "negative", "setMBpF0 of -1 points");
        v.throws([&] { trv::setMBpF0(h, 0, 2, x, nullptr); }, "null", "setMBpF0 of null f0s");
        v.throws([&] { trv::setMBpF0(h, 0, 2, badTimes, y); }, "setMBpF0: the time of break point",
                 "setMBpF0 of a NaN time");
        // Infinite times and values too, in every break-point call, C and C++: the text names
        // the call and the point, and nothing is appended.
        const double inf = std::numeric_limits<double>::infinity();
        // Both signs are tried because the text repeats the value. The bad entry sits at index 1,
        // and the text says "break point 1", so points are counted from 0.
        for (const double bad : {inf, -inf}) {
          const double times[2] = {0.0, bad};
          const double values[2] = {100.0, bad};
          v.throws([&] { trv::setMBpF0(h, 0, 2, times, y); },
                   "setMBpF0: the time of break point 1, " + std::string(bad > 0 ? "inf" : "-inf") +
                       ", is not a finite number",
                   "setMBpF0 of an infinite time");
          v.throws([&] { trv::setMBpF0(h, 0, 2, x, values); }, "setMBpF0: the break-point value",
                   "setMBpF0 of an infinite f0");
          // The C call returns nothing and throws nothing, so its error text is the sole sign that
          // the points were refused.
          trv_setMBpF0(h, 0, 2, times, y);
          v.says("trv_setMBpF0: the time of break point 1", "trv_setMBpF0 of an infinite time");
          v.throws([&] { trv::setBPFEntries(h, trv::eDilate, 0, 2, times, y); },
                   "setBPFEntries: the time of break point 1", "setBPFEntries of an infinite time");
          // The same data that makes the C++ call throw gives 0 and a text here, since the C calls
          // report failure without exceptions.
          v.equal(trv_setBPFEntries(h, trv::eDilate, 0, 2, x, values), 0,
                  "trv_setBPFEntries of an infinite value");
          v.says("trv_setBPFEntries: the break-point value",
                 "trv_setBPFEntries of an infinite value");
        }
        v.equal(trv::getBPFSize(h, trv::eDilate), 1, "a refused infinite point changed the curve");
        trv_deinit(h);
        // The plain handle has no warp control and answers -1 before its arrays matter. The checks
        // of count, pointers and values therefore need a handle that has the control.
        h = envelopeTransform();
        v.expect(h != nullptr, "an envelope transformation: " + engineError());
        v.throws([&] { trv::set_env_warp_array(h, -1, x, y); }, "negative",
                 "set_env_warp_array of -1 points");
        v.throws([&] { trv::set_env_warp_array(h, 2, nullptr, y); }, "null",
                 "set_env_warp_array of null points");
        v.throws([&] { trv::set_env_warp_array(h, 2, x, badValues); }, "not a finite number",
                 "set_env_warp_array of a NaN");
        const double infinite[2] = {0.0, std::numeric_limits<double>::infinity()};
        v.equal(trv_set_env_warp_array(h, 2, infinite, x), -1, "an infinite warp frequency");
        v.says("trv_set_env_warp_array: the break-point value inf is not a finite number",
               "trv_set_env_warp_array of an infinite frequency");
        // An unchanged frequency axis, from 0 Hz to 22050 Hz, half the sample rate of 44100 Hz. It
        // shows that the control accepts good points with 0, so the refusals above come from the
        // data.
        const double axis[2] = {0.0, 22050.0};
        v.equal(trv::set_env_warp_array(h, 2, axis, axis), 0, "set_env_warp_array of two points");
        trv_deinit(h);
        return v.result();
      });

  t.add("stream",
        {"trv::set_env_warp_array(trv::TRV_handleS*, int, double const*, double const*)",
         "trv_set_env_warp_array"},
        "an envelope warp whose target frequencies do not reach from 0 Hz to the Nyquist "
        "frequency, or go down, is refused at the call, the stream unchanged; a usable warp lets "
        "the stream go on, warped",
        [] {
          Verdict v;
          const std::vector<float> in = toneFloat(22050);
          std::vector<float> fresh;
          TRV_handleS* reference = envelopeTransform();
          v.expect(reference != nullptr, "an envelope transformation: " + engineError());
          // This handle never sees a warp call. Its samples are the reference for both comparisons
          // below: equal after refused warps, different after an accepted one.
          const int frames = streamOut(reference, in, &fresh);
          v.expect(frames > 20000, "the stream gave " + std::to_string(frames) + " frames");
          trv_deinit(reference);
          TRV_handleS* h = envelopeTransform();
          // Five curves with one property each: the first ends too low, the second starts too
          // high, "ends" is a set of source frequencies, "down" covers the axis but falls from
          // 23000 to 22050 Hz, and "moved" shifts 1000 Hz to 1300 Hz with both ends in place.
          const double toThousand[2] = {0.0, 1000.0};
          const double fromHundred[2] = {100.0, 22050.0};
          const double ends[3] = {0.0, 1000.0, 22050.0};
          const double down[3] = {0.0, 23000.0, 22050.0};
          const double moved[3] = {0.0, 1300.0, 22050.0};
          v.throws([&] { trv::set_env_warp_array(h, 2, toThousand, toThousand); },
                   "set_env_warp_array: the target frequencies run from 0 Hz to 1000 Hz; they must "
                   "cover the whole frequency axis, from 0 Hz to the Nyquist frequency, 22050 Hz",
                   "a warp up to 1000 Hz");
          v.throws([&] { trv::set_env_warp_array(h, 2, fromHundred, fromHundred); },
                   "run from 100 Hz to 22050 Hz", "a warp from 100 Hz");
          // The targets start at 0 Hz and finish at 22050 Hz, so a check of the two ends alone
          // would accept them. The order of the points in between has to be checked too.
          v.throws([&] { trv::set_env_warp_array(h, 3, ends, down); },
                   "set_env_warp_array: the target frequencies go down, from 23000 Hz to 22050 Hz",
                   "a warp that goes down");
          markEngineError();
          v.equal(trv_set_env_warp_array(h, 2, toThousand, toThousand), -1,
                  "trv_set_env_warp_array up to 1000 Hz");
          v.says("trv_set_env_warp_array: the target frequencies run from 0 Hz to 1000 Hz",
                 "trv_set_env_warp_array up to 1000 Hz");
          std::vector<float> after;
          v.equal(streamOut(h, in, &after), frames, "the stream after the refused warps");
          // The comparison is sample for sample. An equal frame count would not show a refused
          // warp that had been partly stored, as a warp changes the sound and not its length.
          v.expect(after == fresh, "the refused warps changed the stream");
          trv_deinit(h);
          // The previous handle has reached its end of input, so the accepted warp gets a new one,
          // set before any sound goes in.
          h = envelopeTransform();
          v.equal(trv_set_env_warp_array(h, 3, ends, moved), 0, "a warp of 1000 Hz to 1300 Hz");
          std::vector<float> warped;
          v.equal(streamOut(h, in, &warped), frames, "the stream with a usable warp");
          // The tone of about 440 Hz lies below 1000 Hz, in the part of the axis that this warp
          // moves, so an accepted warp must show in the samples. Without this check, a call that
          // returned 0 and did nothing would pass.
          v.expect(warped != fresh, "the usable warp changed nothing");
          trv_deinit(h);
          return v.result();
        });

  t.add(
      "stream",
      {"trv_process_f",
       "trv_process",
       "trv_process2_f",
       "trv_process2",
       "trv_process_frame_f",
       "trv_process_frame",
       "trv_finish",
       "trv_getOutput_f",
       "trv_getOutput",
       "trv_getOBufSize",
       "trv_getDelay",
       "trv_getMaxDelay",
       "trv_getRequiredSampleFrames",
       "trv_getFFTSize",
       "trv_getWindowSize",
       "trv_set_transpose",
       "trv_set_stretch",
       "trv_set_glottis_Rd",
       "trv_setquiet",
       "trv_getBPFSize",
       "trv_getBPFEntries",
       "trv_setBPFEntries",
       "trv_set_env_warp_array",
       "trv_setMBpF0"},
      "the C streaming calls: null and released handles and hostile arguments give the failure "
      "values of trv_c_api.h, with texts naming the C call",
      [] {
        Verdict v;
        float f[1024] = {};
        short s[1024] = {};
        double x[2] = {0.0, 1.0}, y[2] = {1.0, 1.0};
        // One entry for each C call that takes a handle and can be refused for it: the name its
        // text must begin with, its failure value, and a wrapper that fixes the other arguments.
        struct Call {
          const char* name;
          int failure;
          std::function<int(void*)> call;
        };
        // The last four calls return nothing. Their wrappers use the comma operator to supply 0,
        // so the comparison of values passes by design and the text is their real check.
        const std::vector<Call> calls = {
            {"trv_process_f", -1, [&](void* h) { return trv_process_f(h, f, 64); }},
            {"trv_process", -1, [&](void* h) { return trv_process(h, s, 64); }},
            {"trv_process2_f", -1, [&](void* h) { return trv_process2_f(h, f, f, 64); }},
            {"trv_process2", -1, [&](void* h) { return trv_process2(h, s, s, 64); }},
            {"trv_process_frame_f", -1,
             [&](void* h) { return trv_process_frame_f(h, f, 1024, 0.0); }},
            {"trv_process_frame", -1, [&](void* h) { return trv_process_frame(h, s, 1024, 0.0); }},
            {"trv_finish", -1, [](void* h) { return trv_finish(h, 0); }},
            {"trv_getOutput_f", -1, [&](void* h) { return trv_getOutput_f(h, f, 64); }},
            {"trv_getOutput", -1, [&](void* h) { return trv_getOutput(h, s, 64); }},
            {"trv_getOBufSize", -1, [](void* h) { return trv_getOBufSize(h); }},
            {"trv_getDelay", INT_MIN, [](void* h) { return trv_getDelay(h); }},
            {"trv_getMaxDelay", -1, [](void* h) { return trv_getMaxDelay(h, 0.0); }},
            {"trv_getRequiredSampleFrames", -1,
             [](void* h) { return trv_getRequiredSampleFrames(h, 0); }},
            {"trv_getFFTSize", -1, [](void* h) { return trv_getFFTSize(h, 0); }},
            {"trv_getWindowSize", -1, [](void* h) { return trv_getWindowSize(h, 0); }},
            {"trv_getBPFSize", -1, [](void* h) { return trv_getBPFSize(h, 3); }},
            {"trv_getBPFEntries", 0, [&](void* h) { return trv_getBPFEntries(h, 3, 0, 1, x, y); }},
            {"trv_setBPFEntries", 0, [&](void* h) { return trv_setBPFEntries(h, 3, 0, 1, x, y); }},
            {"trv_set_env_warp_array", -1,
             [&](void* h) { return trv_set_env_warp_array(h, 2, x, y); }},
            {"trv_set_transpose", 0, [](void* h) { return trv_set_transpose(h, 0), 0; }},
            {"trv_set_stretch", 0, [](void* h) { return trv_set_stretch(h, 1), 0; }},
            {"trv_set_glottis_Rd", 0, [](void* h) { return trv_set_glottis_Rd(h, 1), 0; }},
            {"trv_setMBpF0", 0, [&](void* h) { return trv_setMBpF0(h, 0, 1, x, y), 0; }},
        };
        for (const Call& c : calls) {
          markEngineError();
          v.equal(c.call(nullptr), c.failure, std::string(c.name) + "(null)");
          v.says(std::string(c.name) + kNullText, std::string(c.name) + "(null)");
          // A new released handle for each entry, as in the C++ rows, so the calls cannot
          // influence one another through it.
          void* gone = releasedStream();
          markEngineError();
          v.equal(c.call(gone), c.failure, std::string(c.name) + " of a released handle");
          v.says(std::string(c.name) + kReleasedText, std::string(c.name) + " released");
        }
        trv_setquiet(1);
        trv_setquiet(0);
        void* h = transform();
        v.equal(trv_process_f(h, f, -5), -1, "trv_process_f of -5 frames");
        v.says("trv_process_f: the frame count is negative", "trv_process_f of -5 frames");
        // The second array is null as well, but the text must name the missing input of the
        // handle, since a valid array would not help the caller here.
        v.equal(trv_process2_f(h, f, nullptr, 64), -1, "trv_process2_f with one input");
        v.says("trv_process2_f: the handle has one input", "trv_process2_f with one input");
        v.equal(trv_getOutput(h, nullptr, 64), -1, "trv_getOutput into null");
        v.equal(trv_getBPFSize(h, 7), -1, "trv_getBPFSize of kind 7");
        // The same overflowing range as in the C++ row, given here through the plain integer kind
        // of the C call.
        v.equal(trv_getBPFEntries(h, 3, INT_MAX, INT_MAX, x, y), 0, "trv_getBPFEntries overflow");
        v.equal(trv_setBPFEntries(h, 3, 0, -1, x, y), 0, "trv_setBPFEntries of -1 points");
        v.equal(trv_set_env_warp_array(h, -1, x, y), -1, "trv_set_env_warp_array of -1 points");
        // A count below zero is no failure for this call: it needs 0 frames. The value -1 stays
        // reserved for a dead handle.
        v.equal(trv_getRequiredSampleFrames(h, INT_MIN), 0, "trv_getRequiredSampleFrames(INT_MIN)");
        v.equal(trv_getFFTSize(h, 9), -1, "trv_getFFTSize of input 9");
        v.equal(trv_getWindowSize(h, -1), -1, "trv_getWindowSize of input -1");
        markEngineError();
        trv_setMBpF0(h, 0, 2, x, nullptr);
        v.says("trv_setMBpF0: ", "trv_setMBpF0 of null f0s");
        // Float output beyond full scale saturates to -1 and 1, as the headers say.
        std::vector<float> loud(8192);
        // A square wave with a period of 64 samples, 32 at 3 and 32 at -3, about 689 Hz at 44100
        // Hz. Its long flat parts hold the level far above full scale, so the output must run into
        // the limit.
        for (std::size_t i = 0; i < loud.size(); ++i) loud[i] = i % 64 < 32 ? 3.0f : -3.0f;
        v.expect(trv_process_f(h, loud.data(), 8192) >= 0, "trv_process_f of a loud sound");
        float peak = 0.0f;
        // Takes the output in portions of 1024, the size of f, and keeps the greatest absolute
        // value. fabs makes the negative limit count as much as the positive one.
        for (int got; (got = trv_getOutput_f(h, f, 1024)) > 0;) {
          for (int i = 0; i < got; ++i) peak = std::max(peak, std::fabs(f[i]));
        }
        // Equality is meant: a greater peak would show missing saturation, a smaller one a stream
        // that was scaled down instead of limited.
        v.equal(peak, 1.0f, "the peak of a stream three times full scale");
        // The engine's refusals, restated in the C call's name.
        v.expect(trv_finish(h, 0) >= 0, "trv_finish");
        v.equal(trv_process_frame_f(h, f, 1024, 0.0), -1, "trv_process_frame_f after trv_finish");
        v.says("trv_process_frame_f: the input has ended", "trv_process_frame_f after trv_finish");
        trv_deinit(h);
        // A handle with two inputs is needed to reach the end-of-input refusal of trv_process2_f,
        // because a handle with one input is refused earlier for lacking the second. The call is
        // first shown to work, then the stream is ended and the same call must fail.
        void* cross = trv_init_crossX(1, 1024, 1024, 1, 44100, 4.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
                                      512, 0.1, 0);
        v.expect(cross != nullptr, "a cross synthesis: " + engineError());
        v.expect(trv_process2_f(cross, f, f, 1024) >= 0, "trv_process2_f");
        v.expect(trv_finish(cross, 0) >= 0, "trv_finish of the cross synthesis");
        v.equal(trv_process2_f(cross, f, f, 64), -1, "trv_process2_f after trv_finish");
        v.says("trv_process2_f: the input has ended", "trv_process2_f after trv_finish");
        trv_deinit(cross);
        return v.result();
      });
}

}  // namespace refusal_table
