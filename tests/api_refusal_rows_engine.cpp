// Rows of the refusal table: the engine instance of trv_handle.h (trvinit and the calls on its
// P_handle), the engine's exceptions and its library entries, with null and released handles and
// hostile arguments. A refusal answers the value the header names, with the error text naming
// the call; data a call cannot take is refused, never dropped while the call reports success.
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_errors.h"
#include "engine/public/trv_frame.h"
#include "engine/public/trv_handle.h"
#include "engine/public/trv_library.h"
#include "tests/api_refusal_engine_fixtures.h"
#include "tests/api_refusal_table.h"

namespace refusal_table {

namespace {

using trv::P_handle;

// Eight words, the count that is passed along with this array throughout; a word added here needs
// the count changed in each of those calls.
const char* const kPassThrough[] = {"trv",     "-Imem", "-numC",  "1",
                                    "-R44100", "-nmt",  "-quiet", "--"};

// Memory input to memory output, one channel at 44.1 kHz.
P_handle* passThrough() {
  // trvinit answers true on failure, so the handle is returned only when the call gave false. On
  // failure the result is null, which callers have to check before using it.
  P_handle* h = nullptr;
  if (trv::trvinit(8, kPassThrough, &h, 256, 0, nullptr)) return nullptr;
  return h;
}

// A handle shut down already: its pointer, never to be read.
P_handle* released() {
  // Each call builds an engine of its own and shuts it down once, so a second shutdown can be
  // tried on the result without touching another test's handle.
  P_handle* h = passThrough();
  trv::shutdown(h);
  return h;
}

// The end of the error text for a released handle; the name of the call goes in front. It has to
// agree with the text the shared helper puts together for the kind "engine".
const char* const kReleasedText = ": the handle is not a live engine handle (released already?)";

// `call(handle)` on a null and on a released engine handle.
template <class R, class Call>
void refusesDeadEngines(Verdict& v, const std::string& name, R refusal, Call call) {
  // The released handle is an argument, so it is made and shut down before the helper's body
  // starts. Whatever error text that leaves behind is older than the call under test.
  refusesDeadHandles(v, name, refusal, released(), "engine", call);
}

// The frames of a one-channel sine, `n` frames, in the sample type T.
template <class T>
std::vector<T> tone(int n) {
  std::vector<T> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // 441 Hz at 44100 Hz gives a period of exactly 100 frames, with peaks of 0.5.
    const double x = 0.5 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0);
    // Only short needs scaling: 0.5 becomes about 16384 after rounding, whereas a plain cast would
    // turn every sample into 0. The floating types keep the value as it is.
    v[static_cast<std::size_t>(i)] =
        std::is_same_v<T, short> ? static_cast<T>(std::lround(x * 32767.0)) : static_cast<T>(x);
  }
  return v;
}

// process<A, B>: dead handles, negative counts, a second input the graph lacks and input after
// the end are refused; the output level stays where it was.
template <class A, class B>
void processRefusals(Verdict& v, const std::string& name) {
  const std::vector<A> in = tone<A>(512);
  const std::vector<B> in2 = tone<B>(512);
  refusesDeadEngines(v, "process", -1, [&](P_handle* h) {
    return trv::process<const A, const B>(h, in.data(), 512, nullptr, 0);
  });
  P_handle* h = passThrough();
  v.expect(h != nullptr, name + ": no engine: " + engineError());
  if (h == nullptr) return;
  v.equal(trv::process<const A, const B>(h, in.data(), -1, nullptr, 0), -1, name + " count -1");
  // The second count is checked in its own right, even though its pointer is null and the first
  // count is 0.
  v.equal(trv::process<const A, const B>(h, in.data(), 0, nullptr, -7), -1, name + " count2 -7");
  // The return value of process is kept as the output level, to be compared with getOBufLevel
  // after the refused call.
  const int level = trv::process<const A, const B>(h, in.data(), 512, nullptr, 0);
  v.expect(level >= 0, name + " of 512 frames failed: " + engineError());
  // Both inputs hold valid data, so only the missing second input of the graph can be the reason
  // for the refusal.
  v.equal(trv::process<const A, const B>(h, in.data(), 512, in2.data(), 512), -1,
          name + " with a second input on a graph of one");
  v.says("process: the engine has one input: 512 frames of a second input", name);
  // An unchanged level shows that the call was refused as a whole: the 512 frames of the first
  // input were not processed before the second was turned down.
  v.equal(trv::getOBufLevel(h), level, name + ": the level after the refused call");
  // Ends the input and empties the output in pieces of at most 4096 frames until processToEOF no
  // longer answers above 0. The break keeps the loop from running forever should the engine report
  // a level but hand out nothing.
  while (trv::processToEOF(h, 0) > 0) {
    std::vector<float> out(4096);
    if (trv::getOutput<float>(h, out.data(), 4096, nullptr) <= 0) break;
  }
  v.equal(trv::process<const A, const B>(h, in.data(), 512, nullptr, 0), -1,
          name + " after processToEOF");
  v.says("process: the input has ended", name + " after processToEOF");
  // After the end only new frames are refused. A call with a count of 0 brings none and must still
  // succeed.
  v.expect(trv::process<const A, const B>(h, in.data(), 0, nullptr, 0) >= 0,
           name + " of no frame after processToEOF");
  trv::shutdown(h);
}

template <class T>
void sampleOutputRefusals(Verdict& v, const std::string& name) {
  // The dead handles are tried with an array and a level pointer that are both valid, so the
  // handle is the only reason left for a refusal.
  refusesDeadEngines(v, "getOutput", -1, [](P_handle* h) {
    T out[8];
    int level = 12345;
    return trv::getOutput<T>(h, out, 8, &level);
  });
  P_handle* h = passThrough();
  if (h == nullptr) return;
  const std::vector<float> in = tone<float>(4096);
  trv::process<const float, const float>(h, in.data(), 4096, nullptr, 0);
  const int level = trv::getOBufLevel(h);
  // More than the 100 frames asked for next must be waiting, so that the refusal comes from the
  // null array and not from an empty buffer.
  v.expect(level > 100, name + ": no output to take");
  // A value the engine would hardly report as a level; if it is still there after a call, the call
  // did not write it.
  int left = 12345;
  v.equal(trv::getOutput<T>(h, static_cast<T*>(nullptr), 100, &left), -1, name + " into null");
  v.says("getOutput: the output array is null", name + " into null");
  v.equal(left, 12345, name + " into null wrote the level");
  // Frames counted as taken but never delivered would be lost to the host, so the level must be
  // the same as before.
  v.equal(trv::getOBufLevel(h), level, name + " into null took frames");
  T out[8];
  // A negative count is answered with 0 and not with -1, and the level is not written.
  v.equal(trv::getOutput<T>(h, out, -3, &left), 0, name + " of -3 frames");
  v.equal(left, 12345, name + " of -3 frames wrote the level");
  // With a count of 0 the null array is allowed and the level is written, so this is a way to ask
  // for the level without taking anything.
  v.equal(trv::getOutput<T>(h, static_cast<T*>(nullptr), 0, &left), 0, name + " of 0 frames");
  v.equal(left, level, name + " of 0 frames: the level");
  trv::shutdown(h);
}

template <class T>
void recordOutputRefusals(Verdict& v, const std::string& name) {
  refusesDeadEngines(v, "getOutput", -1, [](P_handle* h) {
    T out[2];
    return trv::getOutput<T>(h, out, 2, nullptr);
  });
  P_handle* h = passThrough();
  if (h == nullptr) return;
  // The null array is reported even though this engine has no records to give, so the argument is
  // checked before the kind of output.
  v.equal(trv::getOutput<T>(h, static_cast<T*>(nullptr), 4, nullptr), -1, name + " into null");
  T out[2];
  // With a proper array the same engine answers 0: asking a sound engine for records is no error,
  // there are just none.
  v.equal(trv::getOutput<T>(h, out, 2, nullptr), 0, name + " of a sound engine");
  trv::shutdown(h);
}

}  // namespace

// Adds the rows one after the other. Their lambdas capture nothing and shut down the engines they
// test, so a row does not depend on the state another one left.
void addEngineRows(Table& t) {
  t.add("engine_instance",
        {"trv::trvinit(int, char const* const*, trv::P_handle**, int, int, int*)",
         "trv::shutdown(trv::P_handle*)"},
        "trvinit: empty, null and help-only command lines fail with texts that say how to ask "
        "for memory input and output, output blocks the buffer cannot take name the argument; "
        "shutdown of null and released handles",
        [] {
          Verdict v;
          // A pointer that is neither null nor a real handle. It is never followed; it only shows
          // whether a failing trvinit sets the handle to null.
          P_handle* h = reinterpret_cast<P_handle*>(0x10);
          int latency = 99;
          const char* trvOnly[] = {"trv"};
          const char* help[] = {"trv", "--help"};
          const char* version[] = {"trv", "-nmt", "--version"};
          const char* nullWord[] = {"trv", nullptr, "--"};
          struct Case {
            int argc;
            const char* const* argv;
            const char* says;
            bool tellsMemoryWords;
          };
          // The flag is true where the user seems not to know the words for memory input, so the
          // text must name them. A null argv or a null word is a mistake in the calling program
          // and gets no such hint. The --version case has it as the third word, so the whole line
          // is searched and not just its first option.
          const Case cases[] = {
              {0, trvOnly, "trvinit: the command line is empty (argc 0)", true},
              {-4, trvOnly, "trvinit: the command line is empty (argc -4)", true},
              {3, nullptr, "trvinit: 3 words were announced but argv is null", false},
              {3, nullWord, "trvinit: word 1 of the command line (argv[1]) is null", false},
              {1, trvOnly, "trvinit: the command line holds only the program name \"trv\"", true},
              {2, help, "trvinit: --help (argv[1]) asks the trv program for its help", true},
              {3, version, "trvinit: --version (argv[2]) asks the trv program", true},
          };
          for (const Case& c : cases) {
            // Both results are spoiled again before each case, because the previous one has set
            // them to null and 0 and would hide a call that writes nothing.
            h = reinterpret_cast<P_handle*>(0x10);
            latency = 99;
            v.expect(trv::trvinit(c.argc, c.argv, &h, 256, 0, &latency), c.says);
            v.expect(h == nullptr && latency == 0, std::string(c.says) + ": out and latency");
            v.says(c.says, c.says);
            if (c.tellsMemoryWords) {
              v.says(
                  "-Imem -numC <channels> -R<rate> for samples from memory and -- as its last "
                  "word for the output into memory",
                  std::string(c.says) + ": the memory words");
            }
          }
          // Without a place for the handle the engine could never be shut down by the caller, so
          // the call has to fail even though the command line is good.
          v.expect(trv::trvinit(8, kPassThrough, nullptr, 256, 0, &latency),
                   "trvinit with a null out pointer");
          v.says("trvinit: no place was given for the new handle", "null out pointer");
          // Two sizes that are not positive and one of 2^30 frames, which is positive but more
          // than the buffer can take. All three must be refused with the argument's name in the
          // text.
          for (const int block : {0, -1, 1 << 30}) {
            const std::string what = "trvinit with outputBlockFrames " + std::to_string(block);
            h = reinterpret_cast<P_handle*>(0x10);
            v.expect(trv::trvinit(8, kPassThrough, &h, block, 0, &latency) && h == nullptr, what);
            v.says("trvinit: outputBlockFrames: ", what);
            v.expect(engineError().find("TRVIOBuffer") == std::string::npos,
                     what + ": the text names an internal class");
          }
          // A preroll is bounded before any work (INT_MAX frames used to grow the output to
          // 7.8 GB), and so is the silence it fills for all the channels.
          h = reinterpret_cast<P_handle*>(0x10);
          v.expect(trv::trvinit(8, kPassThrough, &h, 256, INT_MAX, &latency) && h == nullptr,
                   "trvinit with a preroll of INT_MAX");
          v.says("trvinit: preroll 2147483647 is above the largest preroll, 1048576 frames",
                 "a preroll of INT_MAX");
          // The preroll of 2^20 frames is just allowed by itself, but for 128 channels it makes
          // 2^27 samples, twice the limit of 67108864. This tests the bound on the product alone.
          const char* wide[] = {"trv", "-Imem", "-numC", "128", "-R44100", "-nmt", "-quiet", "--"};
          v.expect(trv::trvinit(8, wide, &h, 256, 1 << 20, &latency) && h == nullptr,
                   "trvinit with a preroll of 2^20 frames of 128 channels");
          v.says("trvinit: preroll 1048576 of 128 channels is more than the 67108864 samples",
                 "a preroll of 2^27 samples");
          // A negative preroll has a text of its own, apart from the two upper bounds.
          v.expect(trv::trvinit(8, kPassThrough, &h, 256, -1, &latency) && h == nullptr,
                   "trvinit with a preroll of -1");
          v.says("trvinit: preroll -1 is negative", "a preroll of -1");
          // What the engine cannot do as asked is refused by the library as by trv, naming the
          // option and why, and no engine is made: a remix factor below 0 (it silenced its part),
          // a remix below a multiple of an f0 no file gives, a voicing range below 0 Hz, bands
          // wider than the transient detection's, an envelope order of 0.
          const std::vector<std::pair<std::vector<const char*>, std::string>> asked = {
              {{"-vu_remix", "-1,1"}, "-vu_remix -1,1: the sinusoids' factor -1 lies below 0"},
              {{"-vu_remix", "2,1,F10"},
               "-vu_remix 2,1,F10: F10 remixes below 10 times the f0, which the run reads from an "
               "f0 file only: give one with -F0"},
              {{"-vu_fr", "-5,100"}, "-vu_fr -5,100: the first frequency (-5 Hz) lies below 0 Hz"},
              {{"-P1", "-td_nument", "400"},
               "-td_nument 400: bands of that many main lobes of the window"},
              {{"-transke", "300", "-envorder", "0"}, "-envorder 0: 0 is no envelope order"}};
          for (const auto& [words, says] : asked) {
            // The option under test is put between -A and -Z, and the word -- goes in last, where
            // it has to stand to send the output to memory. The first row thus makes a line of 12
            // words.
            std::vector<const char*> argv = {"trv",     "-Imem", "-numC",  "1",
                                             "-R44100", "-nmt",  "-quiet", "-A"};
            argv.insert(argv.end(), words.begin(), words.end());
            argv.push_back("-Z");
            argv.push_back("--");
            // The first two words name the case in the messages; for the row that starts with -P1
            // these are -P1 and -td_nument.
            const std::string what = std::string("trvinit with ") + words[0] + " " + words[1];
            h = reinterpret_cast<P_handle*>(0x10);
            v.expect(
                trv::trvinit(static_cast<int>(argv.size()), argv.data(), &h, 256, 0, &latency) &&
                    h == nullptr,
                what);
            v.says(says, what);
          }
          // A preroll stands for the host's first frames: an engine reading a file has none, and
          // its own sound, made ahead, would be taken for silence.
          const std::string fromFileWord = "-S" + toneFile();
          // The array stores a pointer into fromFileWord, so that string has to live as long as
          // the array is used.
          const char* fromFile[] = {
              "trv", fromFileWord.c_str(), "-nmt", "-quiet", "-A", "-D1.2", "-Z", "--"};
          h = reinterpret_cast<P_handle*>(0x10);
          latency = 5;
          v.expect(
              trv::trvinit(8, fromFile, &h, 256, 3000, &latency) && h == nullptr && latency == 0,
              "trvinit of a file input with a preroll");
          v.says(
              "trvinit: a preroll (3000 frames) needs the first input's samples from memory "
              "(-Imem): this engine reads its sound from a file",
              "a preroll of a file input");
          // The same command line without the preroll succeeds, which shows that the preroll alone
          // was the reason for the refusal above.
          v.expect(!trv::trvinit(8, fromFile, &h, 256, 0, &latency), "trvinit of a file input");
          if (h != nullptr) {
            // Making the engine must not process any of the file: output appears only once the
            // host asks for a pass.
            v.equal(trv::getOBufLevel(h), 0, "a file input's output before any pass");
            trv::shutdown(h);
          }
          // A sound file output: the handle runs, but its output buffer is not the host's.
          const std::string output = scratchFolder() + "/engine_out.wav";
          // The last word is a path where the memory engines have --, which sends the output to
          // that file.
          const char* toFile[] = {"trv",     "-Imem", "-numC",  "1",
                                  "-R44100", "-nmt",  "-quiet", output.c_str()};
          h = nullptr;
          // Its preroll is ignored, as the header says: the file starts with the sound.
          latency = 5;
          v.expect(!trv::trvinit(8, toFile, &h, 256, 3000, &latency) && latency == 0,
                   "trvinit to a file with a preroll");
          // The first engine has to be shut down before the next one is made, since both write to
          // the same path.
          trv::shutdown(h);
          h = nullptr;
          // The latency pointer is null here, as in passThrough: a host that does not need the
          // value may leave it out.
          v.expect(!trv::trvinit(8, toFile, &h, 256, 0, nullptr), "trvinit to a file");
          if (h != nullptr) {
            const std::vector<float> in = tone<float>(4096);
            v.expect(trv::process<const float, const float>(h, in.data(), 4096, nullptr, 0) >= 0,
                     "process of a file engine");
            float out[64];
            // Processing works on a file engine but taking output does not: the answer is -1 with
            // a text, not 0, which a host would read as nothing ready yet.
            v.equal(trv::getOutput<float>(h, out, 64, nullptr), -1, "getOutput of a file engine");
            v.says("getOutput: the engine writes its output to a file", "file engine");
            trv::shutdown(h);
          }
          trv::shutdown(nullptr);
          // The handle was shut down once when it was made, so the call below is the second one.
          // It has to be refused by its value alone, and the refusal is read from the error text.
          P_handle* gone = released();
          markEngineError();
          trv::shutdown(gone);
          v.says("shutdown: the handle is not a live engine handle", "a second shutdown");
          return v.result();
        });

  t.add(
      "engine_instance",
      {"trv::getOBufLevel(trv::P_handle*)", "trv::getCurrDelay(trv::P_handle*)",
       "trv::getRequiredFrames(trv::P_handle*, int)", "trv::getWindowSize(trv::P_handle*, int)",
       "trv::getFFTSize(trv::P_handle*, int)", "trv::getPosition(trv::P_handle*)",
       "trv::getMaxPosition(trv::P_handle*)", "trv::getStatusMessage(trv::P_handle*)",
       "trv::getRtParamsSize(trv::P_handle*)", "trv::getMaxDelay(trv::P_handle*, double)"},
      "accessors: null and released handles, input indices other than 0 and 1, transpositions "
      "beyond the engine's",
      [] {
        Verdict v;
        refusesDeadEngines(v, "getOBufLevel", -1, [](P_handle* h) { return trv::getOBufLevel(h); });
        // The refusal value here is 0 and not -1, so a host cannot tell it from an engine without
        // delay by the number; the error text makes the difference.
        refusesDeadEngines(v, "getCurrDelay", 0, [](P_handle* h) { return trv::getCurrDelay(h); });
        refusesDeadEngines(v, "getRequiredFrames", -1,
                           [](P_handle* h) { return trv::getRequiredFrames(h, 0); });
        refusesDeadEngines(v, "getWindowSize", -1,
                           [](P_handle* h) { return trv::getWindowSize(h, 0); });
        refusesDeadEngines(v, "getFFTSize", -1, [](P_handle* h) { return trv::getFFTSize(h, 0); });
        // The value is written as -1.0 and not as -1 so that the refusal has the type the call
        // returns, a double.
        refusesDeadEngines(v, "getPosition", -1.0, [](P_handle* h) { return trv::getPosition(h); });
        refusesDeadEngines(v, "getStatusMessage", std::string(),
                           [](P_handle* h) { return trv::getStatusMessage(h); });
        refusesDeadEngines(v, "getRtParamsSize", -1,
                           [](P_handle* h) { return trv::getRtParamsSize(h); });
        refusesDeadEngines(v, "getMaxDelay", -1,
                           [](P_handle* h) { return trv::getMaxDelay(h, 0.0); });
        // A dead handle gives 1 and not -1, so a host that divides the position by this maximum
        // does not divide by 0.
        v.equal(trv::getMaxPosition(nullptr), 1.0, "getMaxPosition(null)");
        v.equal(trv::getMaxPosition(released()), 1.0, "getMaxPosition of a released handle");
        P_handle* h = passThrough();
        // The neighbours of the two valid indices and the ends of the int range, where a check
        // that first adds to or subtracts from the index could overflow.
        for (const int input : {-1, 2, INT_MAX, INT_MIN}) {
          const std::string at = " of input " + std::to_string(input);
          // getRequiredFrames answers a wrong index with 0 but a dead handle with -1, while the
          // other two calls give -1 for both.
          v.equal(trv::getRequiredFrames(h, input), 0, "getRequiredFrames" + at);
          v.equal(trv::getWindowSize(h, input), -1, "getWindowSize" + at);
          v.equal(trv::getFFTSize(h, input), -1, "getFFTSize" + at);
        }
        // NaN and infinity, one value far outside and one just outside: -4800.5 lies half a cent
        // below the -4800 that set_const_transpose names as its lower end.
        for (const double bad : {std::nan(""), HUGE_VAL, 1e9, -4800.5}) {
          v.equal(trv::getMaxDelay(h, bad), -1, "getMaxDelay of a transposition beyond the range");
          v.says("getMaxDelay: the transposition (cents)", "getMaxDelay(bad)");
        }
        trv::shutdown(h);
        return v.result();
      });

  t.add("engine_instance", {"trv::getErrorMessage(char*, int)", "trv_getErrorMessage"},
        "the error text into null buffers and lengths below 1", [] {
          Verdict v;
          char text[8];
          // The buffer is filled with a known letter, so that a single byte written by a refused
          // call, even just the closing zero, can be seen.
          std::fill(text, text + 8, 'x');
          for (const int length : {0, -1, INT_MIN}) {
            v.expect(!trv::getErrorMessage(text, length),
                     "getErrorMessage of length " + std::to_string(length));
            // The C function reports the refusal as the number 0 where the C++ one returns false;
            // both are given the same buffer and length.
            v.equal(trv_getErrorMessage(text, length), 0,
                    "trv_getErrorMessage of length " + std::to_string(length));
          }
          v.expect(!trv::getErrorMessage(nullptr, 8), "getErrorMessage into null");
          v.equal(trv_getErrorMessage(nullptr, INT_MAX), 0, "trv_getErrorMessage into null");
          v.expect(text[0] == 'x', "a refused copy wrote");
          // One byte has room for the closing zero only. The call succeeds with an empty text, so
          // a length of 1 is the smallest that is accepted.
          v.expect(trv::getErrorMessage(text, 1) && text[0] == '\0', "a length of 1");
          return v.result();
        });

  t.add(
      "engine_instance",
      {"trv::process<float const, float const>(trv::P_handle*, float const*, int, float const*, "
       "int)",
       "trv::process<short const, short const>(trv::P_handle*, short const*, int, short const*, "
       "int)",
       "trv::process<double const, float const>(trv::P_handle*, double const*, int, float const*, "
       "int)",
       "trv::process<double const, double const>(trv::P_handle*, double const*, int, double "
       "const*, int)",
       "trv::process<float const, double const>(trv::P_handle*, float const*, int, double const*, "
       "int)",
       "trv::process<float const, short const>(trv::P_handle*, float const*, int, short const*, "
       "int)",
       "trv::process<short const, double const>(trv::P_handle*, short const*, int, double const*, "
       "int)",
       "trv::process<short const, float const>(trv::P_handle*, short const*, int, float const*, "
       "int)",
       "trv::process<double const, short const>(trv::P_handle*, double const*, int, short const*, "
       "int)",
       "trv::processToEOF(trv::P_handle*, int)"},
      "process over every pair of sample types: dead handles, negative counts, a second input "
      "the graph lacks, input after processToEOF",
      [] {
        Verdict v;
        // The nine lines cover each pairing of float, short and double for the two inputs. Every
        // one is a separate instance of the template, so a check missing from one of them would
        // not show in the others.
        processRefusals<float, float>(v, "process<float, float>");
        processRefusals<short, short>(v, "process<short, short>");
        processRefusals<double, float>(v, "process<double, float>");
        processRefusals<double, double>(v, "process<double, double>");
        processRefusals<float, double>(v, "process<float, double>");
        processRefusals<float, short>(v, "process<float, short>");
        processRefusals<short, double>(v, "process<short, double>");
        processRefusals<short, float>(v, "process<short, float>");
        processRefusals<double, short>(v, "process<double, short>");
        // Silence (a null input) is bounded per call; the same count of samples is taken.
        P_handle* h = passThrough();
        const std::vector<float> in = tone<float>(1 << 12);
        // A null input with a count stands for silence, which the host gives no memory for, so a
        // wrong count costs it nothing. This is why the engine has to bound it.
        v.equal(trv::process<const float, const float>(h, nullptr, INT_MAX, nullptr, 0), -1,
                "process of INT_MAX frames of silence");
        v.says("process: inFrames 2147483647 of silence (a null input) is more than the 1048576",
               "process of INT_MAX frames of silence");
        // 2^20 is exactly the 1048576 the text names, so the limit itself is still accepted.
        v.expect(trv::process<const float, const float>(h, nullptr, 1 << 20, nullptr, 0) >= 0,
                 "process of 2^20 frames of silence: " + engineError());
        trv::shutdown(h);
        // Null and released differ here: null answers 0, like a stream with nothing left, and a
        // released handle -1. The shared helper expects one value for both, so these calls are
        // written out.
        v.equal(trv::processToEOF(nullptr, 5), 0, "processToEOF(null)");
        v.equal(trv::processToEOF(released(), 5), -1, "processToEOF of a released handle");
        v.says("processToEOF" + std::string(kReleasedText), "processToEOF");
        return v.result();
      });

  t.add("engine_instance",
        {"trv::processFrame<float const>(trv::P_handle*, float const*, int, double)",
         "trv::processFrame<short const>(trv::P_handle*, short const*, int, double)",
         "trv::process(trv::P_handle*)"},
        "processFrame and process without data: dead handles, frames of the wrong size, "
        "positions that are no number, input after the end",
        [] {
          Verdict v;
          const std::vector<float> f = tone<float>(1024);
          const std::vector<short> s = tone<short>(1024);
          // Both sample types are tried because processFrame is a template and each type has its
          // own instance.
          refusesDeadEngines(v, "processFrame", -1, [&](P_handle* h) {
            return trv::processFrame<const float>(h, f.data(), 1024, 0.0);
          });
          refusesDeadEngines(v, "processFrame", -1, [&](P_handle* h) {
            return trv::processFrame<const short>(h, s.data(), 1024, 0.0);
          });
          refusesDeadEngines(v, "process", -1, [](P_handle* h) { return trv::process(h); });
          P_handle* h = passThrough();
          // The window has 1024 frames: 1023 is one short, and INT_MAX far exceeds the array
          // behind the pointer, so the size must be checked before any sample is read.
          for (const int n : {0, -1, 1023, INT_MAX, INT_MIN}) {
            v.equal(trv::processFrame<const float>(h, f.data(), n, 0.0), -1,
                    "processFrame of " + std::to_string(n) + " frames");
            v.says("processFrame called with wrong frame size: a window of " + std::to_string(n) +
                       " frames was given; the input takes windows of 1024 frames",
                   "processFrame size");
          }
          // 1e300 is finite, so a test for NaN and infinity alone would let it pass, yet no
          // integer sample position can hold it.
          for (const double at : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
            v.equal(trv::processFrame<const short>(h, s.data(), 1024, at), -1,
                    "processFrame at " + std::to_string(at));
          }
          // A proper frame is accepted after all these refusals, so none of them left the engine
          // in an unusable state.
          v.expect(trv::processFrame<const float>(h, f.data(), 1024, 0.0) >= 0,
                   "a whole frame: " + engineError());
          v.expect(trv::processToEOF(h, 0) >= 0, "processToEOF");
          // Size and position are valid here; only the end of the input, declared by processToEOF,
          // is left as the reason.
          v.equal(trv::processFrame<const float>(h, f.data(), 1024, 2048.0), -1,
                  "processFrame after the end");
          v.says("processFrame: the input has ended", "processFrame after the end");
          trv::shutdown(h);
          return v.result();
        });

  t.add("engine_instance",
        {"trv::setRtParams(trv::P_handle*, std::vector<double> const&)",
         "trv::set_const_transpose(trv::P_handle*, double, double)",
         "trv::set_const_dilate(trv::P_handle*, double)"},
        "real-time values and constant curves: dead handles throw TRVError, values outside "
        "their ranges std::invalid_argument",
        [] {
          Verdict v;
          const std::vector<double> values(3, 1.0);
          // The calls of this row report a refusal by throwing, so the shared helper, which
          // compares return values, does not serve them.
          v.throws([&] { trv::setRtParams(nullptr, values); }, "setRtParams: the handle is null",
                   "setRtParams(null)");
          v.throws([&] { trv::setRtParams(released(), values); },
                   std::string("setRtParams") + kReleasedText, "setRtParams of a released handle");
          v.throws([] { trv::set_const_transpose(nullptr, 0.0, 0.0); },
                   "set_const_transpose: the handle is null", "set_const_transpose(null)");
          v.throws([] { trv::set_const_dilate(released(), 1.0); },
                   std::string("set_const_dilate") + kReleasedText, "set_const_dilate released");
          P_handle* h = passThrough();
          trv::setRtParams(h, std::vector<double>(100, 2.0));  // more values than slots: ignored
          // An empty list of values is accepted too and must not throw.
          trv::setRtParams(h, {});
          const double nan = std::nan("");
          v.throws([&] { trv::set_const_transpose(h, nan, 0.0); }, "transposition",
                   "set_const_transpose(NaN)");
          // The first argument is valid here and the second is out of range, so each of the two is
          // seen to be checked.
          v.throws([&] { trv::set_const_transpose(h, 0.0, 1e9); }, "transposition",
                   "set_const_transpose(0, 1e9)");
          // The dilation must be above 0 and at most 1000, so 0 itself is refused; a NaN needs
          // care since it compares false with both ends.
          for (const double d : {0.0, -1.0, nan, 1e9}) {
            v.throws([&] { trv::set_const_dilate(h, d); }, "dilation",
                     "set_const_dilate(" + std::to_string(d) + ")");
          }
          trv::shutdown(h);
          // Every refusal of a value or of the engine is a std::invalid_argument, as the header
          // says: "<call>: " texts, the bound of a dilation in words. A file engine with worker
          // threads refuses the same way (a TRVError there used to end a host in terminate).
          const auto invalidArgument = [&](const std::function<void()>& call,
                                           const std::string& part, const std::string& what) {
            v.throwsOf<std::invalid_argument>(call, part, what);
          };
          h = passThrough();
          // 5000 lies above the upper end of 4800, and the text has to give both the value and the
          // range.
          invalidArgument([&] { trv::set_const_transpose(h, 5000.0, 0.0); },
                          "set_const_transpose: the total transposition 5000 lies outside -4800 "
                          "to 4800",
                          "set_const_transpose(5000, 0)");
          invalidArgument([&] { trv::set_const_dilate(h, 0.0); },
                          "set_const_dilate: the dilation 0 lies outside the range above 0 to "
                          "1000",
                          "set_const_dilate(0)");
          trv::shutdown(h);
          const std::string output = scratchFolder() + "/threads_out.wav";
          const std::string input = "-S" + toneFile();
          // Nine words, with -mt in place of the -nmt the other engines are given, so this one
          // runs worker threads.
          const char* threaded[] = {"trv", input.c_str(), "-A", "-trans",      "0",
                                    "-mt", "-quiet",      "-Z", output.c_str()};
          v.expect(!trv::trvinit(9, threaded, &h, 256, 0, nullptr),
                   "a file engine: " + engineError());
          // The first round meets an engine that has not processed anything, the second one that
          // has made a pass. Both must refuse in the same way, and the process call in between
          // shows that the refusal did not stop the engine. If no engine was made the loop is
          // skipped.
          for (int pass = 0; h != nullptr && pass < 2; ++pass) {
            invalidArgument([&] { trv::set_const_transpose(h, 100.0, 0.0); },
                            "set_const_transpose: the engine runs worker threads",
                            "set_const_transpose on worker threads");
            invalidArgument([&] { trv::set_const_dilate(h, 1.5); },
                            "set_const_dilate: the engine runs worker threads",
                            "set_const_dilate on worker threads");
            // A pass without data: this engine reads its samples from the file named on its
            // command line.
            trv::process(h);
          }
          trv::shutdown(h);
          return v.result();
        });

  t.add("engine_instance", {},
        "real-time slots refuse, before any slot changes, what the option of each refuses: a NaN "
        "f0 limit (it used to end the process in the true envelope), values beyond the range of "
        "the control's setter, and beyond single precision for any other option",
        [] {
          Verdict v;
          // The command line of the report, with a second slot for an option without a setter.
          const char* words[] = {"trv",      "-Imem", "-numC",     "1",    "-R48000",  "-M0.05s",
                                 "-Afft",    "140Hz", "-envf0max", "@0@",  "-td_mina", "@1@",
                                 "-transke", "-200",  "-Z",        "-nmt", "-quiet",   "--"};
          // The count is taken from the array, 18 words, so words can be added without touching a
          // number.
          const int count = static_cast<int>(sizeof words / sizeof words[0]);
          P_handle* h = nullptr;
          // The second engine is a reference: it has the same command line but never sees a
          // refused value.
          P_handle* fresh = nullptr;
          v.expect(!trv::trvinit(count, words, &h, 512, 0, nullptr) &&
                       !trv::trvinit(count, words, &fresh, 512, 0, nullptr),
                   "the engines: " + engineError());
          if (h == nullptr || fresh == nullptr) return v.result();
          v.equal(trv::getRtParamsSize(h), 2, "the slots");
          const double inf = std::numeric_limits<double>::infinity();
          // The second slot gets a valid 0.0 each time, so the text has to name slot 0. The
          // infinity and 1e9 lie above the range, -1 below it.
          for (const double f0 : {std::nan(""), inf, -1.0, 1e9}) {
            v.throws(
                [&] {
                  trv::setRtParams(h, {f0, 0.0});
                },
                "setRtParams: slot 0, the f0 limit of -envf0max, ",
                "setRtParams({" + std::to_string(f0) + "})");
          }
          // Slot 0 is valid now and slot 1 is not. 1e39 is a proper double but exceeds the largest
          // float, about 3.4e38, and would become infinite when stored in single precision.
          for (const double level : {std::nan(""), -inf, 1e39}) {
            v.throws(
                [&] {
                  trv::setRtParams(h, {300.0, level});
                },
                "setRtParams: slot 1, the value of -td_mina, ",
                "setRtParams({300, " + std::to_string(level) + "})");
          }
          // Both engines start from the same accepted values, so a difference in their output
          // could only come from the calls refused before.
          trv::setRtParams(h, {300.0, 0.0});
          trv::setRtParams(fresh, {300.0, 0.0});
          const std::vector<float> in = tone<float>(12000);
          // Feeds the whole tone, ends the input and takes the output in one piece of up to 65536
          // frames. A failure gives an empty vector, which the size check on the reference engine
          // turns into a failed row.
          const auto stream = [&](P_handle* x) {
            std::vector<float> out(1 << 16);
            if (trv::process<const float, const float>(x, in.data(), 12000, nullptr, 0) < 0 ||
                trv::processToEOF(x, 0) < 0) {
              return std::vector<float>{};
            }
            // getOutput can answer -1, which as an unsigned size would be enormous, so it is
            // raised to 0 before the vector is cut to the frames received.
            out.resize(static_cast<std::size_t>(
                std::max(0, trv::getOutput<float>(x, out.data(), 1 << 16, nullptr))));
            return out;
          };
          const std::vector<float> expected = stream(fresh);
          // Without this check two empty outputs would count as equal and the comparison below
          // would prove nothing.
          v.expect(expected.size() > 10000, "the fresh engine's output: " + engineError());
          // The samples are compared bit for bit in effect, with no tolerance, since two engines
          // with the same settings and input have to compute the same values.
          v.expect(stream(h) == expected, "the refused values changed the output");
          trv::shutdown(h);
          trv::shutdown(fresh);
          return v.result();
        });

  t.add("engine_instance",
        {"trv::getOutput<short>(trv::P_handle*, short*, int, int*)",
         "trv::getOutput<int>(trv::P_handle*, int*, int, int*)",
         "trv::getOutput<float>(trv::P_handle*, float*, int, int*)",
         "trv::getOutput<double>(trv::P_handle*, double*, int, int*)",
         "trv::getOutput<trv::ComplexSpecInfo>(trv::P_handle*, trv::ComplexSpecInfo*, int, int*)",
         "trv::getOutput<trv::AmPhFrSpecInfo>(trv::P_handle*, trv::AmPhFrSpecInfo*, int, int*)",
         "trv::getOutput<trv::F0Info>(trv::P_handle*, trv::F0Info*, int, int*)",
         "trv::getOutput<trv::FormantInfo>(trv::P_handle*, trv::FormantInfo*, int, int*)",
         "trv::getOutput<trv::TransientInfo>(trv::P_handle*, trv::TransientInfo*, int, int*)",
         "trv::getOutput<trv::ExtendedTransientInfo>(trv::P_handle*, trv::ExtendedTransientInfo*, "
         "int, int*)",
         "trv::getOutput<trv::VufInfo>(trv::P_handle*, trv::VufInfo*, int, int*)",
         "trv::getOutput<trv::DataFrame*>(trv::P_handle*, trv::DataFrame**, int, int*)"},
        "getOutput of every type: dead handles, a null array takes nothing and says so, "
        "negative counts touch nothing",
        [] {
          Verdict v;
          // The four sample types run on an engine that has output waiting. The record types below
          // need another check, as a sound engine has no such records to hand out.
          sampleOutputRefusals<short>(v, "getOutput<short>");
          sampleOutputRefusals<int>(v, "getOutput<int>");
          sampleOutputRefusals<float>(v, "getOutput<float>");
          sampleOutputRefusals<double>(v, "getOutput<double>");
          recordOutputRefusals<trv::ComplexSpecInfo>(v, "getOutput<ComplexSpecInfo>");
          recordOutputRefusals<trv::AmPhFrSpecInfo>(v, "getOutput<AmPhFrSpecInfo>");
          recordOutputRefusals<trv::F0Info>(v, "getOutput<F0Info>");
          recordOutputRefusals<trv::FormantInfo>(v, "getOutput<FormantInfo>");
          recordOutputRefusals<trv::TransientInfo>(v, "getOutput<TransientInfo>");
          recordOutputRefusals<trv::ExtendedTransientInfo>(v, "getOutput<ExtendedTransientInfo>");
          recordOutputRefusals<trv::VufInfo>(v, "getOutput<VufInfo>");
          // The element type is itself a pointer here, so the output array is an array of frame
          // pointers.
          recordOutputRefusals<trv::DataFrame*>(v, "getOutput<DataFrame*>");
          return v.result();
        });

  t.add("engine_library",
        {"trv::TRVError::TRVError()",
         "trv::TRVError::TRVError(char const*, char const*, trv::ExceptionE, int)",
         "trv::TRVError::TRVError(std::string const&, trv::ExceptionE, int)",
         "trv::TRVError::TRVError(trv::TRVError const&)",
         "trv::TRVError::clone() const",
         "trv::TRVError::createMsg(char const*, char const*)",
         "trv::TRVError::getCode() const",
         "trv::TRVError::getType() const",
         "trv::TRVError::what() const",
         "trv::TRVError::~TRVError()",
         "trv::RunTimeError::RunTimeError(char const*, char const*, trv::ExceptionE, int)",
         "trv::RunTimeError::RunTimeError(std::string const&, trv::ExceptionE, int)",
         "trv::RunTimeError::~RunTimeError()",
         "trv::LogicError::LogicError(std::string const&, trv::ExceptionE, int)",
         "trv::LogicError::~LogicError()",
         "trv::InternalError::InternalError(std::string const&, int)",
         "trv::InternalError::InternalError(std::string const&, std::string const&, int)",
         "trv::InternalError::~InternalError()",
         "trv::KernelExit::KernelExit(int, std::string const&)",
         "trv::KernelExit::~KernelExit()",
         "trv::ParameterError::ParameterError(std::string const&, int)",
         "trv::ParameterError::ParameterError(std::string const&, std::string const&, int)",
         "trv::ParameterError::~ParameterError()",
         "trv::ParameterFileError::ParameterFileError(std::string const&, int)",
         "trv::ParameterFileError::ParameterFileError(std::string const&, std::string const&, int)",
         "trv::ParameterFileError::~ParameterFileError()",
         "trv::OutOfMemory::OutOfMemory(char const*)",
         "trv::OutOfMemory::OutOfMemory(char const*, char const*)",
         "trv::OutOfMemory::~OutOfMemory()",
         "trv::OutBufUnderflow::OutBufUnderflow(std::string const&)",
         "trv::OutBufUnderflow::OutBufUnderflow(std::string const&, std::string const&)",
         "trv::OutBufUnderflow::~OutBufUnderflow()"},
        "the exceptions: null and empty texts give the fixed empty-message text, never a null "
        "what()",
        [] {
          Verdict v;
          // The line feed belongs to the text: whole strings are compared, so a message without it
          // fails.
          const std::string empty = "an error that came without a description\n";
          v.equal(std::string(trv::TRVError().what()), empty, "TRVError()");
          trv::TRVError e(nullptr, nullptr, trv::eUnspecified, -1);
          v.equal(std::string(e.what()), empty, "TRVError(null, null)");
          v.equal(std::string(e.createMsg(nullptr, nullptr)), empty, "createMsg(null, null)");
          // createMsg also stores the text it returns: from here on e says "where " and no longer
          // the fixed text. A null second part adds nothing.
          v.equal(std::string(e.createMsg("where ", nullptr)), std::string("where "),
                  "createMsg(where, null)");
          v.equal(std::string(trv::TRVError(std::string(), trv::eLogic, 3).what()), empty,
                  "TRVError(\"\")");
          // The copy is made after createMsg, so it must carry the changed text and not the one e
          // was built with.
          const trv::TRVError copy(e);
          v.equal(std::string(copy.what()), std::string("where "), "the copy");
          // The clone is a new object that belongs to the caller, hence the delete below. It has
          // to keep the type and the code as well as the text, here eUnspecified and -1.
          trv::TRVError* clone = copy.clone();
          v.expect(clone != nullptr && std::string(clone->what()) == "where " &&
                       clone->getType() == trv::eUnspecified && clone->getCode() == -1,
                   "the clone");
          delete clone;
          // The text is copied into a string within the same expression: the temporary exception,
          // and with it the memory behind what(), lasts only until the end of that expression.
          v.equal(std::string(trv::RunTimeError(nullptr, nullptr, trv::eRunTime, -1).what()), empty,
                  "RunTimeError(null, null)");
          v.equal(std::string(trv::RunTimeError(std::string(), trv::eRunTime, -1).what()), empty,
                  "RunTimeError(\"\")");
          v.equal(std::string(trv::LogicError(std::string(), trv::eLogic, -1).what()), empty,
                  "LogicError(\"\")");
          // An empty message keeps the prefix of this class, so the text is not empty and the
          // fixed text is not put in its place.
          v.equal(std::string(trv::InternalError(std::string(), -1).what()),
                  std::string("internal error: "), "InternalError(\"\")");
          v.equal(std::string(trv::InternalError(std::string(), std::string(), -1).what()),
                  std::string("internal error: "), "InternalError(\"\", \"\")");
          const trv::KernelExit exit(0, std::string());
          // The code 0 must come back as it was given, and an empty text gets the fixed one here
          // too.
          v.expect(std::string(exit.what()) == empty && exit.getCode() == 0, "KernelExit(0, \"\")");
          v.equal(std::string(trv::ParameterError(std::string(), -1).what()), empty,
                  "ParameterError(\"\")");
          v.equal(std::string(trv::ParameterError(std::string(), std::string(), -1).what()), empty,
                  "ParameterError(\"\", \"\")");
          v.equal(std::string(trv::ParameterFileError(std::string(), -1).what()), empty,
                  "ParameterFileError(\"\")");
          v.equal(std::string(trv::ParameterFileError(std::string(), std::string(), -1).what()),
                  empty, "ParameterFileError(\"\", \"\")");
          v.equal(std::string(trv::OutOfMemory(nullptr).what()), empty, "OutOfMemory(null)");
          v.equal(std::string(trv::OutOfMemory(nullptr, nullptr).what()), empty,
                  "OutOfMemory(null, null)");
          // Only a part of the text is looked for, as this class has a description of its own even
          // when no message is given.
          v.expect(std::string(trv::OutBufUnderflow(std::string()).what()).find("underflow") !=
                       std::string::npos,
                   "OutBufUnderflow(\"\")");
          v.expect(std::string(trv::OutBufUnderflow(std::string(), std::string()).what())
                           .find("underflow") != std::string::npos,
                   "OutBufUnderflow(\"\", \"\")");
          return v.result();
        });

  t.add("engine_library",
        {"trv::initLibrary(bool)",
         "trv::TRVmain(int, char const* const*, bool, void*, int, char "
         "const*)"},
        "TRVmain in library mode: null and empty command lines leave as TRVError, never read", [] {
          Verdict v;
          // The second call runs only if the first succeeded, so the check covers both values of
          // the argument and calling twice in a row.
          v.expect(trv::initLibrary(false) && trv::initLibrary(true), "initLibrary");
          const char* nullWord[] = {"trv", nullptr, "--"};
          // The announced count is positive while the array is null, so argv has to be checked
          // before the first word is read.
          v.throws([] { trv::TRVmain(3, nullptr, false, nullptr, 0, ""); },
                   "TRVmain: 3 words were announced but argv is null", "TRVmain(3, null)");
          v.throws([&] { trv::TRVmain(3, nullWord, false, nullptr, 0, nullptr); },
                   "TRVmain: word 1 of the command line (argv[1]) is null",
                   "TRVmain with a null word");
          // Count and array are both wrong here, and the text speaks of the empty command line:
          // the count is looked at before the array.
          v.throws([] { trv::TRVmain(-1, nullptr, false, nullptr, 0, ""); },
                   "TRVmain: the command line is empty", "TRVmain(-1, null)");
          return v.result();
        });

  t.add("engine_abort", {"trv_internal::trv_abort(int)"},
        "trv_abort with numbers that are no ending signal does nothing: a stream still runs", [] {
          Verdict v;
          // The calls come first and the engine is made after them, so an abort request that any
          // of these numbers left behind would show in the stream below.
          for (const int s : {0, -1, 9, 1000, INT_MIN, INT_MAX}) trv_internal::trv_abort(s);
          P_handle* h = passThrough();
          const std::vector<float> in = tone<float>(8192);
          // Above 0 means that output is waiting: the engine did not merely accept the 8192 frames
          // but processed them.
          v.expect(trv::process<const float, const float>(h, in.data(), 8192, nullptr, 0) > 0,
                   "a stream after trv_abort of other numbers: " + engineError());
          trv::shutdown(h);
          return v.result();
        });
}

}  // namespace refusal_table
