// Rows of the refusal table: the beat, descriptor and structure engines' interfaces with null and
// released handles, hostile arguments of process, and the shutdown of a running analysis: each
// refused with the exception its header names, a running handle left usable.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "beat/api/oscorbeat.h"
#include "descriptor/api/oscordescriptor.h"
#include "structure/api/oscorstructure.h"
#include "tests/api_refusal_table.h"
#include "tests/support/sound_writer.h"

namespace refusal_table {

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
// The whole text is compared, not a part of it, and the three engines have to give the same one.
const char* const kInvalidHandle = "internal error: invalid process handle";

// A sound long enough that its analysis still runs when the row shuts it down: 20 s of the tone.
const std::string& longFile() {
  // The static is set by the first caller only, so the rows share one file. The process id in its
  // name keeps test programs running at the same time from writing over each other's sound.
  static const std::string path = [] {
    const std::string p = scratchFolder() + "/long." + std::to_string(getpid()) + ".wav";
    std::vector<double> samples(20 * 44100);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // The tone is loud for the first 2000 of every 11025 samples and drops to 0.3 of that level
      // for the rest, so it pulses four times a second, with amplitudes of 0.4 and 0.12.
      samples[i] = 0.4 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0) *
                   (i % 11025 < 2000 ? 1.0 : 0.3);
    }
    sound_writer::writeSound(p, 0x010002, 44100, 1, samples);
    return p;
  }();
  return path;
}

// Polls once a millisecond while the state is 0 or 2 and returns on any other value, whether the
// analysis succeeded or failed. After 60000 rounds, at least a minute, it returns without a word,
// so the caller must not take its return as proof that the analysis ended.
template <class State>
void waitUntilDone(const State& state) {
  for (int i = 0; i < 60000 && (state() == 0 || state() == 2); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Every call that takes a handle refuses a null and a released one with std::invalid_argument.
template <class Handle>
void refusesDeadHandles(
    Verdict& v, const std::string& engine, Handle* released,
    const std::vector<std::pair<std::string, std::function<void(Handle*)>>>& calls) {
  for (const auto& call : calls) {
    // The cast gives both entries of the list the same type, without which the loop would not
    // compile. The released pointer is passed on as a value and not dereferenced here.
    for (Handle* dead : {static_cast<Handle*>(nullptr), released}) {
      const std::string what =
          engine + "::" + call.first + (dead == nullptr ? "(null)" : " of a released handle");
      try {
        // Coming back from the call at all is a failure, whatever it returned, so the next line
        // records it.
        call.second(dead);
        v.expect(false, what + ": no exception");
      } catch (const std::invalid_argument& e) {
        // The handler for std::invalid_argument has to come before the one for std::exception: it
        // is a derived class, and the general handler would otherwise take every refusal.
        v.equal(std::string(e.what()), std::string(kInvalidHandle), what);
      } catch (const std::exception& e) {
        v.expect(false, what + ": not std::invalid_argument but " + e.what());
      }
    }
  }
}

}  // namespace

// Adds one row for each of the three engines. The lambdas capture nothing and build their own
// Verdict, so a row does not depend on another having run before; they share only the sound files.
void addAnalysisRows(Table& t) {
  t.add(
      "beat",
      {"oscorbeat::process(int, char const**, bool, oscorbeat::forced_meter, double, double, "
       "bool, double, double)",
       "oscorbeat::getState(oscorbeat::process_handle*)",
       "oscorbeat::getPosition(oscorbeat::process_handle*)",
       "oscorbeat::getMaxPosition(oscorbeat::process_handle*)",
       "oscorbeat::cancel(oscorbeat::process_handle*, bool)",
       "oscorbeat::getMarkers(oscorbeat::process_handle*, std::vector<double>&)",
       "oscorbeat::getMarkersAndPosition(oscorbeat::process_handle*, "
       "std::vector<oscorbeat::BeatMarker>&)",
       "oscorbeat::getErrorMessage(oscorbeat::process_handle*)",
       "oscorbeat::shutdown(oscorbeat::process_handle*)",
       "oscorbeat::getDefaultSettings(bool&, oscorbeat::forced_meter&, double&, double&, bool&)",
       "oscorbeat::getVersion()"},
      "beat engine: hostile arguments of process throw; null and released handles are refused; "
      "shutting down a running analysis throws and leaves it usable",
      [] {
        Verdict v;
        using oscorbeat::process;
        const char* tone[] = {toneFile().c_str()};
        // The path is kept in a local string because the array below stores only its character
        // pointer, which must stay valid until the call that uses it.
        const std::string missing = missingFile();
        const char* absent[] = {missing.c_str()};
        const char* nullPath[] = {nullptr};
        const auto m = oscorbeat::meter_free;
        // The calls up to meter 9 start from one valid set of arguments and spoil one of them, so
        // a refusal can be put down to that argument alone.
        v.throws([&] { process(0, tone, false, m, 120, 20, false, 0, 0); }, "", "no path");
        v.throws([&] { process(-1, tone, false, m, 120, 20, false, 0, 0); }, "", "-1 paths");
        v.throws([&] { process(1, nullptr, false, m, 120, 20, false, 0, 0); }, "", "null paths");
        v.throws([&] { process(1, nullPath, false, m, 120, 20, false, 0, 0); }, "", "a null path");
        v.throws([&] { process(1, absent, false, m, 120, 20, false, 0, 0); }, missing,
                 "a missing file");
        v.throws([&] { process(1, tone, false, m, 120, 20, false, kNan, 0); },
                 "invalid start time (not a finite number)", "a NaN start");
        v.throws([&] { process(1, tone, false, m, 120, 20, false, 0, kNan); },
                 "invalid end time (not a finite number)", "a NaN end");
        // The cast carries a number into the call that is no named meter, as a caller from another
        // language could do.
        v.throws(
            [&] {
              process(1, tone, false, static_cast<oscorbeat::forced_meter>(9), 120, 20, false, 0,
                      0);
            },
            "", "meter 9");
        bool constant = true, positions = true;
        oscorbeat::forced_meter meter = oscorbeat::meter_4_4;
        double tempo = 0.0, sigma = 0.0;
        // The defaults are only asked for; their values are not compared, so new defaults do not
        // break this row.
        oscorbeat::getDefaultSettings(constant, meter, tempo, sigma, positions);
        v.expect(std::string(oscorbeat::getVersion()).size() > 0, "getVersion");
        const char* longSound[] = {longFile().c_str()};
        // The 20 s sound keeps the analysis busy while the next lines run. With a short one it
        // could end first, and then neither the refused shutdown nor the state 3 after cancel
        // could be relied on.
        oscorbeat::process_handle* h = process(1, longSound, false, m, 120, 20, true, 0, 0);
        v.throws([&] { oscorbeat::shutdown(h); }, "shutdown of ongoing process",
                 "shutdown of a running analysis");
        // Both values are right: the analysis may still run (0) or may have ended since the
        // refusal (1). What must not happen is that the refused call moved it to another state.
        v.expect(oscorbeat::getState(h) == 0 || oscorbeat::getState(h) == 1,
                 "the state after the refused shutdown");
        // The state is read straight after this call without waiting, so cancel with true has to
        // return only when the state 3 is already set.
        oscorbeat::cancel(h, true);
        v.equal(oscorbeat::getState(h), 3, "the state after cancel");
        std::vector<double> markers;
        // A canceled handle is still live: it refuses the markers because of its state, with
        // another text than the one for dead handles.
        v.throws([&] { oscorbeat::getMarkers(h, markers); }, "markers requested on incomplete",
                 "markers of a canceled analysis");
        // The shutdown refused above is accepted now that the analysis no longer runs.
        oscorbeat::shutdown(h);
        oscorbeat::process_handle* gone = process(1, tone, false, m, 120, 20, false, 0, 0);
        // The wait is needed because shutdown throws while the analysis runs, and that exception
        // would leave the row.
        waitUntilDone([&] { return oscorbeat::getState(gone); });
        oscorbeat::shutdown(gone);
        std::vector<oscorbeat::BeatMarker> beats;
        // Each entry turns one function into a call that takes only the handle. The lambdas for
        // the markers capture by reference, as they have to hand over a vector for the result.
        refusesDeadHandles<oscorbeat::process_handle>(
            v, "oscorbeat", gone,
            {{"getState", [](oscorbeat::process_handle* p) { oscorbeat::getState(p); }},
             {"getPosition", [](oscorbeat::process_handle* p) { oscorbeat::getPosition(p); }},
             {"getMaxPosition", [](oscorbeat::process_handle* p) { oscorbeat::getMaxPosition(p); }},
             {"cancel", [](oscorbeat::process_handle* p) { oscorbeat::cancel(p, true); }},
             {"getMarkers",
              [&](oscorbeat::process_handle* p) { oscorbeat::getMarkers(p, markers); }},
             {"getMarkersAndPosition",
              [&](oscorbeat::process_handle* p) { oscorbeat::getMarkersAndPosition(p, beats); }},
             {"getErrorMessage",
              [](oscorbeat::process_handle* p) { oscorbeat::getErrorMessage(p); }},
             {"shutdown", [](oscorbeat::process_handle* p) { oscorbeat::shutdown(p); }}});
        return v.result();
      });

  t.add(
      "descriptor",
      {"oscordescriptor::process(int, char const**, double, oscordescriptor::window_type, "
       "double, double, int, std::vector<oscordescriptor::descriptor_type> const&)",
       "oscordescriptor::getDescriptorTimes(oscordescriptor::process_handle*, "
       "std::vector<double>&)",
       "oscordescriptor::getDescriptorValues(oscordescriptor::process_handle*, "
       "oscordescriptor::descriptor_type, std::vector<double>&)",
       "oscordescriptor::getFrameType()",
       "oscordescriptor::getMatrixType(oscordescriptor::descriptor_type)",
       "oscordescriptor::getMatrixName(oscordescriptor::descriptor_type)",
       "oscordescriptor::getDefaultSettings(double&, oscordescriptor::window_type&, double&, "
       "double&, int&)",
       "oscordescriptor::getVersion()",
       "oscordescriptor::getState(oscordescriptor::process_handle*)",
       "oscordescriptor::getPosition(oscordescriptor::process_handle*)",
       "oscordescriptor::getMaxPosition(oscordescriptor::process_handle*)",
       "oscordescriptor::getErrorMessage(oscordescriptor::process_handle*)",
       "oscordescriptor::cancel(oscordescriptor::process_handle*, bool)",
       "oscordescriptor::shutdown(oscordescriptor::process_handle*)"},
      "descriptor engine: hostile arguments of process throw, rates below 1000 Hz fail with a "
      "text naming the rate; dead handles are refused; shutting down a running analysis throws",
      [] {
        Verdict v;
        namespace d = oscordescriptor;
        const char* tone[] = {toneFile().c_str()};
        const char* nullPath[] = {nullptr};
        const std::vector<d::descriptor_type> loud = {d::LOUDNESS};
        const auto w = d::WINDOW_BLACKMAN;
        // The starting point is rate 0, a window of 0.06 s, a hop of 0.02 s, padding 1 and the
        // loudness alone. Each call below departs from it to provoke one refusal.
        v.throws([&] { d::process(0, tone, 0, w, 0.06, 0.02, 1, loud); }, "invalid number of paths",
                 "no path");
        v.throws([&] { d::process(1, nullptr, 0, w, 0.06, 0.02, 1, loud); }, "invalid paths",
                 "null paths");
        v.throws([&] { d::process(1, nullPath, 0, w, 0.06, 0.02, 1, loud); }, "", "a null path");
        v.throws([&] { d::process(1, tone, 0, w, kNan, 0.02, 1, loud); }, "invalid window size",
                 "a NaN window");
        v.throws([&] { d::process(1, tone, 0, w, 0.06, -1, 1, loud); }, "invalid hop size",
                 "a negative hop");
        v.throws([&] { d::process(1, tone, 0, w, 0.06, 0.02, -1, loud); }, "padding", "padding -1");
        // Frames the worker cannot cut are refused at the call, std::out_of_range, before any
        // worker starts: an FFT of more than 2^24 points (the exponent is named: at most 12 for
        // the 0.06 s window of 2647 samples at 44100 Hz, 10 for 0.25 s), a window of 2^24
        // samples or more and a hop of less than a sample.
        const auto outOfRange = [&](const std::function<void()>& call, const std::string& part,
                                    const std::string& what) {
          // The exception type is part of the check here, not only the text, so a refusal as
          // std::invalid_argument does not pass.
          v.throwsOf<std::out_of_range>(call, part, what);
        };
        // The window of 2647 samples is rounded up to 4096, which is 2^12, so padding 12 reaches
        // exactly 2^24 points and 13 is the first to exceed it. The exponents 31 and 1000 are
        // beyond what a shift of a 32 bit int can hold, so they must be refused before any size is
        // computed that way.
        for (const int padding : {13, 16, 31, 1000}) {
          outOfRange([&] { d::process(1, tone, 0, w, 0.06, 0.02, padding, loud); },
                     "invalid FFT padding exponent: " + std::to_string(padding) +
                         " with a window of 2647 samples (0.06 s at 44100 Hz) makes an FFT of "
                         "more than 16777216 points; the exponent is at most 12",
                     "padding " + std::to_string(padding));
        }
        // 0.25 s are 11025 samples, rounded up to 16384 or 2^14; ten more doublings reach 2^24,
        // the eleventh goes beyond.
        outOfRange([&] { d::process(1, tone, 0, w, 0.25, 0.02, 11, loud); },
                   "the exponent is at most 10", "padding 11 of a 0.25 s window");
        // 400 s times 44100 Hz are 17640000 samples, above 2^24 = 16777216, so the window itself
        // is refused even with padding 0.
        outOfRange([&] { d::process(1, tone, 0, w, 400.0, 0.02, 0, loud); },
                   "invalid window size: 400 s at 44100 Hz holds 17640000 samples",
                   "a 400 s window");
        // A millionth of a second is 0.0441 samples. Rounded to whole samples the hop would be 0
        // and the frames would not advance.
        outOfRange([&] { d::process(1, tone, 0, w, 0.06, 1e-6, 0, loud); },
                   "invalid hop size: 1e-06 s at 44100 Hz is less than one sample",
                   "a hop of a microsecond");
        v.throws([&] { d::process(1, tone, 1e7, w, 0.06, 0.02, 1, loud); },
                 "invalid sampling rate (at most 768000 Hz)", "a rate of 1e7");
        // A NaN fails every ordered comparison, so it slips through a check that only asks whether
        // the rate is too low or too high; this call covers that case.
        v.throws([&] { d::process(1, tone, kNan, w, 0.06, 0.02, 1, loud); },
                 "invalid sampling rate", "a NaN rate");
        v.throws(
            [&] { d::process(1, tone, 0, static_cast<d::window_type>(9), 0.06, 0.02, 1, loud); },
            "invalid window type", "window type 9");
        v.throws([&] { d::process(1, tone, 0, w, 0.06, 0.02, 1, {}); }, "descriptor list is empty",
                 "no descriptor");
        // The types count from 0 to 5, so 6 is the first value outside, and the text has to name
        // the number given.
        v.throws(
            [&] { d::process(1, tone, 0, w, 0.06, 0.02, 1, {static_cast<d::descriptor_type>(6)}); },
            "invalid descriptor type (6)", "descriptor 6");
        // The name lookups answer null for a type outside the range where process throws. The two
        // values lie just below and just above it.
        v.expect(d::getMatrixType(static_cast<d::descriptor_type>(-1)) == nullptr &&
                     d::getMatrixName(static_cast<d::descriptor_type>(6)) == nullptr,
                 "matrix names of types outside the six");
        v.expect(std::string(d::getFrameType()) == "1DSC" && d::getVersion() != nullptr,
                 "getFrameType, getVersion");
        double rate = -1, window = 0, hop = 0;
        d::window_type shape = d::WINDOW_HANNING;
        int padding = -1;
        d::getDefaultSettings(rate, shape, window, hop, padding);
        // This rate passes the call and fails in the worker: process returns a live handle, and
        // the reason can be read only once the analysis has ended. At 500 Hz the spectrum ends at
        // 250 Hz, below the 500 Hz the bands reach.
        d::process_handle* low = d::process(1, tone, 500, w, 0.06, 0.02, 1, loud);
        waitUntilDone([&] { return static_cast<int>(d::getState(low)); });
        // The message has to be read before the shutdown, since afterwards the handle is refused.
        v.equal(d::getErrorMessage(low),
                std::string("invalid sampling rate 500 Hz: the analysis needs at least 1000 Hz "
                            "(its bands reach up to 500 Hz)"),
                "the analysis at 500 Hz");
        d::shutdown(low);
        const char* longSound[] = {longFile().c_str()};
        d::process_handle* h = d::process(1, longSound, 0, w, 0.06, 0.02, 1, loud);
        v.throws([&] { d::shutdown(h); }, "shutdown of ongoing process",
                 "shutdown of a running analysis");
        // Cancel comes between the refused and the accepted shutdown, as in the beat row: a
        // running analysis has to be stopped before its handle can be given back.
        d::cancel(h, true);
        v.equal(static_cast<int>(d::getState(h)), 3, "the state after cancel");
        d::shutdown(h);
        d::process_handle* gone = d::process(1, tone, 0, w, 0.06, 0.02, 1, loud);
        waitUntilDone([&] { return static_cast<int>(d::getState(gone)); });
        d::shutdown(gone);
        std::vector<double> values;
        // Here cancel is called with false and in the other two rows with true, so both forms are
        // seen to refuse a dead handle.
        refusesDeadHandles<d::process_handle>(
            v, "oscordescriptor", gone,
            {{"getState", [](d::process_handle* p) { d::getState(p); }},
             {"getPosition", [](d::process_handle* p) { d::getPosition(p); }},
             {"getMaxPosition", [](d::process_handle* p) { d::getMaxPosition(p); }},
             {"cancel", [](d::process_handle* p) { d::cancel(p, false); }},
             {"getDescriptorTimes",
              [&](d::process_handle* p) { d::getDescriptorTimes(p, values); }},
             {"getDescriptorValues",
              [&](d::process_handle* p) { d::getDescriptorValues(p, d::LOUDNESS, values); }},
             {"getErrorMessage", [](d::process_handle* p) { d::getErrorMessage(p); }},
             {"shutdown", [](d::process_handle* p) { d::shutdown(p); }}});
        return v.result();
      });

  t.add("structure",
        {"oscorstructure::process(int, char const**, char const*, oscorstructure::features_type, "
         "oscorstructure::modeling_type, double, double)",
         "oscorstructure::getState(oscorstructure::process_handle*)",
         "oscorstructure::getPosition(oscorstructure::process_handle*)",
         "oscorstructure::getMaxPosition(oscorstructure::process_handle*)",
         "oscorstructure::getErrorMessage(oscorstructure::process_handle*)",
         "oscorstructure::cancel(oscorstructure::process_handle*, bool)",
         "oscorstructure::shutdown(oscorstructure::process_handle*)",
         "oscorstructure::getDefaultSettings(oscorstructure::features_type&, "
         "oscorstructure::modeling_type&, double&, double&)",
         "oscorstructure::getVersion()"},
        "structure engine: hostile arguments of process throw; dead handles are refused; shutting "
        "down a running analysis throws",
        [] {
          Verdict v;
          namespace s = oscorstructure;
          const char* tone[] = {toneFile().c_str()};
          // The process id keeps parallel runs apart. The string outlives each analysis of the
          // row, as o points into it.
          const std::string out =
              scratchFolder() + "/structure." + std::to_string(getpid()) + ".sdif";
          const char* o = out.c_str();
          v.throws([&] { s::process(0, tone, o, s::mixed, s::mean, 1.0, 0.5); },
                   "invalid number of input paths", "no path");
          v.throws([&] { s::process(1, nullptr, o, s::mixed, s::mean, 1.0, 0.5); },
                   "invalid input paths", "null paths");
          v.throws([&] { s::process(1, tone, nullptr, s::mixed, s::mean, 1.0, 0.5); },
                   "invalid output path", "a null output");
          // The input path is given as output too. It has to be refused before anything is
          // written, or the result would replace the sound the other rows read.
          v.throws([&] { s::process(1, tone, tone[0], s::mixed, s::mean, 1.0, 0.5); },
                   "is the input sound file", "the output over the input");
          v.throws([&] { s::process(1, tone, o, s::mixed, s::mean, kNan, 0.5); },
                   "invalid modeling window", "a NaN window");
          v.throws([&] { s::process(1, tone, o, s::mixed, s::mean, 1.0, -1); },
                   "invalid modeling step", "a negative step");
          v.throws(
              [&] { s::process(1, tone, o, static_cast<s::features_type>(7), s::mean, 1.0, 0.5); },
              "invalid feature selection", "features 7");
          v.throws(
              [&] { s::process(1, tone, o, s::mixed, static_cast<s::modeling_type>(7), 1.0, 0.5); },
              "invalid modeling specification", "modeling 7");
          s::features_type features = s::timbre;
          s::modeling_type modeling = s::fft;
          double window = 0, step = 0;
          s::getDefaultSettings(features, modeling, window, step);
          // This is the text that the result file test expects as the Version entry of the table,
          // so the two have to change together.
          v.expect(std::string(s::getVersion()) == "1.8.2", "getVersion");
          const char* longSound[] = {longFile().c_str()};
          s::process_handle* h = s::process(1, longSound, o, s::mixed, s::mean, 1.0, 0.5);
          v.throws([&] { s::shutdown(h); }, "shutdown of ongoing process",
                   "shutdown of a running analysis");
          // The first analysis is canceled and shut down before the next one starts, so two of
          // them do not write to the same output path at once.
          s::cancel(h, true);
          v.equal(s::getState(h), 3, "the state after cancel");
          s::shutdown(h);
          s::process_handle* gone = s::process(1, tone, o, s::mixed, s::mean, 1.0, 0.5);
          waitUntilDone([&] { return s::getState(gone); });
          s::shutdown(gone);
          // Clears away the result of the run that finished. The return value is ignored, so it
          // does not matter if there is no file.
          std::remove(out.c_str());
          refusesDeadHandles<s::process_handle>(
              v, "oscorstructure", gone,
              {{"getState", [](s::process_handle* p) { s::getState(p); }},
               {"getPosition", [](s::process_handle* p) { s::getPosition(p); }},
               {"getMaxPosition", [](s::process_handle* p) { s::getMaxPosition(p); }},
               {"getErrorMessage", [](s::process_handle* p) { s::getErrorMessage(p); }},
               {"cancel", [](s::process_handle* p) { s::cancel(p, true); }},
               {"shutdown", [](s::process_handle* p) { s::shutdown(p); }}});
          return v.result();
        });
}

}  // namespace refusal_table
