// A table of command lines with what each must give, run in parallel with a time and a memory
// limit per run: the harness of the option tables of the command-line programs. A row names the
// option words it shows, the words of its command line (with placeholders for the fixture files
// and its own output) and its expectations: the exit status, a text the program must print, and the
// written sound (length, channels, level, no NaN or infinity, pitch by FFT peak), SDIF data or
// text.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/sdif_decoder.h"
#include "tests/support/sound_measures.h"

namespace option_table {

// What a row checks in a written file or in standard output. Each returns an empty text when
// the data is right, else what is wrong.
using SdifCheck = std::function<std::string(const std::vector<test_support::SdifFrame>&)>;
using TextCheck = std::function<std::string(const std::string&)>;
using SoundCheck = std::function<std::string(const trv_test::Sound&)>;

enum class Output { kNone, kSound, kSdif, kText, kStdout };

struct Row {
  std::string covers;  // the option words the row shows, blank-separated
  std::string program;
  std::string line;  // blank-separated words; see expand() for the placeholders
  // Expectations.
  int status = 0;                     // exit status; kAnyFailure for any status but 0
  std::string says;                   // a text that standard error or output must hold
  std::vector<std::string> alsoSays;  // further texts it must hold
  std::string notSays;                // a text neither may hold
  bool saysOnce = false;              // `says` is held once, not more
  Output output = Output::kNone;
  std::string file;  // the file checked (placeholders allowed); default by output kind
  std::string like;  // fixture whose frames the sound's length is compared with
  double lengthRatio = 1.0;
  double lengthTolerance = 0.01;  // relative
  int channels = 0;               // 0: those of `like`
  double levelLow = -40.0;        // rms of the whole sound in dB full scale
  double levelHigh = -1.0;
  double pitch = 0.0;  // Hz of the strongest spectral peak of channel pitchChannel; 0: none
  int pitchChannel = 0;
  double pitchCents = 25.0;
  SoundCheck soundCheck;
  std::string sameAs;  // fixture whose samples every channel of the sound must hold
  double sameTolerance = 0.0;
  std::string sdifFrame;  // a frame signature the SDIF data must hold
  SdifCheck sdifCheck;
  TextCheck textCheck;
  int limitSeconds = 60;
  long limitMb = 1024;       // resident memory the run may use
  std::string awaiting;      // a fault being mended elsewhere: the row runs only when asked
  bool inputsKept = false;   // the row's {copy:name} files must be left as they were
  std::string pipedFixture;  // not empty: the fixture whose bytes are piped into standard input
  std::vector<std::string> placed;  // fixtures copied into the row's folder (see placing())

  static constexpr int kAnyFailure = -2;

  Row(std::string coveredWords, std::string words, std::string prog = "trv")
      : covers(std::move(coveredWords)), program(std::move(prog)), line(std::move(words)) {}
  Row& exits(int s) {
    status = s;
    return *this;
  }
  // A refusal: any status but 0 and `text` printed; a row with no output to check also leaves
  // its folder (its working directory, where its outputs go) empty but for its {copy:name}
  // files.
  Row& fails(std::string text) {
    status = kAnyFailure;
    says = std::move(text);
    return *this;
  }
  Row& saying(std::string text) {
    says = std::move(text);
    return *this;
  }
  // `text` printed once (a warning of the run, not of each of its channels).
  Row& sayingOnce(std::string text) {
    says = std::move(text);
    saysOnce = true;
    return *this;
  }
  Row& alsoSaying(std::string text) {
    alsoSays.push_back(std::move(text));
    return *this;
  }
  Row& notSaying(std::string text) {
    notSays = std::move(text);
    return *this;
  }
  // A sound at {out} as long as `fixture` times `ratio`, with its channels.
  Row& sound(std::string fixture, double ratio = 1.0, double tolerance = 0.01) {
    output = Output::kSound;
    like = std::move(fixture);
    lengthRatio = ratio;
    lengthTolerance = tolerance;
    return *this;
  }
  Row& in(std::string path) {
    file = std::move(path);
    return *this;
  }
  Row& channelCount(int n) {
    channels = n;
    return *this;
  }
  Row& level(double low, double high) {
    levelLow = low;
    levelHigh = high;
    return *this;
  }
  Row& pitchOf(double hz, double cents = 25.0, int channel = 0) {
    pitch = hz;
    pitchCents = cents;
    pitchChannel = channel;
    return *this;
  }
  // Every channel c of the sound holds, sample for sample within `tolerance`, channel
  // c % (its channel count) of fixture `fixture`: the same result reached another way.
  Row& samplesOf(std::string fixture, double tolerance = 0.0) {
    sameAs = std::move(fixture);
    sameTolerance = tolerance;
    return *this;
  }
  Row& checking(SoundCheck check) {
    soundCheck = std::move(check);
    return *this;
  }
  // SDIF data at {sdif} holding frames of `signature`.
  Row& sdif(std::string signature, SdifCheck check = nullptr) {
    output = Output::kSdif;
    sdifFrame = std::move(signature);
    sdifCheck = std::move(check);
    return *this;
  }
  // Text at {txt}.
  Row& text(TextCheck check) {
    output = Output::kText;
    textCheck = std::move(check);
    return *this;
  }
  // Text on standard output.
  Row& prints(TextCheck check) {
    output = Output::kStdout;
    textCheck = std::move(check);
    return *this;
  }
  Row& limit(int seconds) {
    limitSeconds = seconds;
    return *this;
  }
  Row& memory(long megabytes) {
    limitMb = megabytes;
    return *this;
  }
  Row& awaits(std::string fault) {
    awaiting = std::move(fault);
    return *this;
  }
  // Standard input is a pipe carrying the bytes of fixture `name` (a stream that cannot seek).
  Row& pipes(std::string name) {
    pipedFixture = std::move(name);
    return *this;
  }
  // Fixture `name` is copied into the row's folder, its working directory, under its file name
  // before the run, as {copy:name} copies one, so that the line can name it without a folder.
  Row& placing(std::string name) {
    placed.push_back(std::move(name));
    return *this;
  }
  // The row's {copy:name} files (its inputs) come out of the run as they went in.
  Row& keepsInputs() {
    inputsKept = true;
    return *this;
  }
};

// The folder of a table's run and its fixtures: sounds by name (their paths and samples) and
// other files by name.
struct Fixtures {
  std::string dir;
  std::map<std::string, std::string> paths;  // name -> path
  std::map<std::string, trv_test::Sound> sounds;
  std::map<std::string, std::string> programs;  // program name -> path
};

// The outcome of one row.
struct Result {
  const Row* row = nullptr;
  std::vector<std::string> words;  // the command line as run
  std::string problem;             // empty when the row passed
  std::string measured;            // what was measured in a written sound
  int status = -1;
  double seconds = 0.0;
  bool skipped = false;
};

// The words of the row's command line with the placeholders replaced: {name} is the path of
// fixture `name`, {out}, {sdif}, {txt} and {dir} the row's own sound, SDIF and text outputs and
// its own folder, {copy:name} a copy of fixture `name` in the row's folder (an empty folder of
// the same name for a fixture that is a folder).
std::vector<std::string> expand(const Row& row, int index, const Fixtures& fixtures,
                                std::string& rowDir);

// Runs every row, `jobs` at a time. Rows awaiting a fault run only when `runAwaiting` is set.
std::vector<Result> runTable(const std::vector<Row>& rows, const Fixtures& fixtures, int jobs,
                             bool runAwaiting);

// Runs the rows two to four at a time (the awaiting ones too when the environment variable
// TRV_OPTION_TABLE_ALL is 1) and reports every failing row with its command line as a test
// failure; prints the table's size and time (and every row when TRV_OPTION_TABLE_VERBOSE is 1).
void runAndReport(const std::vector<Row>& rows, const Fixtures& fixtures, const std::string& name);

// The option words of a help text: every word that starts with "-" or "--" and a letter after a
// blank, an opening bracket, a comma or a quote; a word followed by "<" that has a parenthesised
// list later on its line ("-G<kind> ...: ... (cross, add)") also gives each item as a word
// ("-Gcross"); a word followed by a bracketed choice of suffixes ("-P[n|0|1]", "-envscal[-pw|-en]")
// gives each suffixed form.
std::set<std::string> helpWords(const std::string& help);

// Measures used by the checks.
double rmsDb(const trv_test::Sound& s);
double peakFrequency(const std::vector<double>& x, double sampleRate);
bool allFinite(const trv_test::Sound& s);

}  // namespace option_table
