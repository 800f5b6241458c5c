// Writes the seed corpus of every fuzz target: seed_corpus OUTPUT_DIR MESSAGE_DIR. Each target
// gets a folder of small valid (and a few near-valid) inputs made here with the encoders of the
// tests (SDIF files through the tests' SDIF encoder, command lines from the help's own option
// list, the engine's generated message files, sound files of the beat tests' click tracks written
// by libsndfile). Nothing is taken from outside the tree.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "beat/tests/test_signals.h"
#include "engine/cmdline/help_entries.h"
#include "engine/filters/tests/vconv_model_writer.h"
#include "engine/util/tests/sdif_bytes.h"
#include "fuzz/sound_bytes.h"

namespace {

namespace fs = std::filesystem;
using sdif_bytes::encodeFile;
using sdif_bytes::Frame;
using sdif_bytes::valueFrame;

// Holds one target's seed folder. Files are numbered in the order of the add calls, so a seed put
// in the middle of a list renumbers those behind it. A second run overwrites equal names but
// leaves higher numbers from a longer earlier run in place.
class Corpus {
 public:
  Corpus(fs::path root, const std::string& target) : folder_(std::move(root) / target) {
    // An existing folder is accepted here; a folder that cannot be made throws, and nothing in
    // this program catches it.
    fs::create_directories(folder_);
  }
  void add(const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03d", next_++);
    // Binary mode keeps line feeds, carriage returns and zero bytes as given. The temporary stream
    // closes the file at the end of the statement.
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }

 private:
  fs::path folder_;
  int next_ = 0;
};

// Puts words in the form trv_fuzz::words cuts apart again. A space does not split, so "0 1024"
// stays one argument.
std::string lines(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += w + "\n";
  return out;
}

// Break-point curves in the SDIF forms the readers take.
std::vector<std::string> sdifCurves() {
  std::vector<std::string> files;
  files.push_back(
      encodeFile({valueFrame("1FQ0", 0, 0.0, {100.0}), valueFrame("1FQ0", 0, 0.5, {110.0}),
                  valueFrame("1FQ0", 0, 1.0, {0.0})}));
  files.push_back(
      encodeFile({valueFrame("1ABC", 1, 0.0, {1.0, 2.0}), valueFrame("1ABC", 2, 0.1, {3.0}),
                  valueFrame("1ABC", 1, 0.2, {4.0})}));
  // One frame with two matrices: a second frame is built only to take its matrix.
  Frame two = valueFrame("1FQ0", 0, 0.25, {220.0});
  two.matrices.push_back(valueFrame("1FQ0", 0, 0.25, {0.5}, "1XYZ").matrices[0]);
  files.push_back(encodeFile({two}));
  sdif_bytes::Matrix text;
  text.signature = "1NVT";
  text.type = 0x301;
  // One more than the 11 characters of the text below.
  text.rows = 12;
  text.columns = 1;
  text.text = "name\tvalue\n";
  Frame table;
  table.signature = "1NVT";
  table.time = 0;
  table.matrices.push_back(text);
  files.push_back(encodeFile({table, valueFrame("1FQ0", 0, 0.0, {90.0})}));
  return files;
}

// In order: plain pairs; comment, blank line, tabs and time 0 given twice; exponent with CRLF line
// ends; no final line feed; times that go backwards; a word in place of a number; blanks only.
std::vector<std::string> textCurves() {
  return {"0 1\n1 2\n2 0.5\n",
          "# comment\n\n0\t0\n0 1\n10 -3\n",
          "0.5 1e-3\r\n1.5 2\r\n",
          "0 1",
          "1 2\n0 1\n",
          "0 x\n",
          "  \n"};
}

// Six raw floats in the byte order of the machine, 24 bytes with no header.
std::string binaryCurve() {
  std::string out;
  for (float v : {0.0f, 1.0f, 0.5f, 2.0f, 1.0f, 0.0f}) {
    char bytes[4];
    std::memcpy(bytes, &v, 4);
    out.append(bytes, 4);
  }
  return out;
}

void commandLines(const fs::path& root) {
  Corpus c(root, "command_line");
  const std::vector<std::vector<std::string>> base = {
      {"-h"},
      {"-v"},
      {"-quiet", "-S", "in.wav", "out.wav"},
      {"-S", "in.wav", "-mt", "2", "-A", "-quiet", "out.data"},
      {"-D0.5", "-Sx.wav", "o.wav"},
      {"-Dcurve.txt", "-M2048", "-Sx.wav", "o.wav"},
      {"-Afft", "-N4096", "-M0.1s", "-I256", "-Sin.aiff", "-Ghelp", "out.aiff"},
      {"-Fbande", "curve.txt", "-S", "in.wav", "out.wav"},
      {"-Mcurve.txt", "-Sx.wav", "o.wav", "0 1024"},
  };
  for (const auto& words : base) c.add(lines(words));
  // One seed per option the help names, given on an otherwise complete command line.
  std::set<std::string> options;
  // The set drops options that several help entries name and sorts the rest, so their order does
  // not hang on the help's layout. The nine base lines take seed-000 to seed-008, the options
  // follow from seed-009.
  for (const trv_2_99_115::HelpEntry& entry : trv_2_99_115::helpEntries()) {
    for (const trv_2_99_115::HelpArgument& a : entry.arguments) {
      // The null test must come before the look at the first character.
      if (a.kind == trv_2_99_115::HelpArgument::kOption && a.target != nullptr &&
          a.target[0] == '-')
        options.insert(a.target);
    }
  }
  for (const std::string& option : options) c.add(lines({option, "-S", "in.wav", "out.wav"}));
}

void paramFiles(const fs::path& root) {
  Corpus c(root, "param_text");
  for (const std::string& text : textCurves()) c.add(text);
  for (const std::string& file : sdifCurves()) c.add(file);
  // A lone number, with no second value to make a pair.
  c.add("3.5");
}

void bpflibFiles(const fs::path& root) {
  Corpus c(root, "bpflib");
  for (const std::string& text : textCurves()) c.add(text);
  for (const std::string& file : sdifCurves()) c.add(file);
  c.add(binaryCurve());
}

void sdifFiles(const fs::path& root) {
  Corpus c(root, "sdif");
  for (const std::string& file : sdifCurves()) c.add(file);
  sdif_bytes::Matrix doubles;
  doubles.signature = "1GB1";
  doubles.type = 8;
  doubles.rows = 3;
  doubles.columns = 2;
  // Six values for 3 rows of 2 columns; the three settings must be changed together.
  doubles.values = {1, 2, 3, 4, 5, 6};
  Frame gabarit = valueFrame("IGBG", 0, -1.0, {1, 44100, 1, 4, -1});
  Frame data;
  data.signature = "1GB1";
  data.time = 0.01;
  // Only the matrix is taken from this helper frame, so its time 0 is dropped and the frame keeps
  // 0.01. The matrix goes in ahead of the data matrix.
  data.matrices.push_back(valueFrame("IGBF", 0, 0, {8, 4}).matrices[0]);
  data.matrices.push_back(doubles);
  c.add(encodeFile({gabarit, data}));
}

void messageFiles(const fs::path& root, const fs::path& messages) {
  Corpus c(root, "message_file");
  c.add("key:one = a text~\nkey:two = %s and %d~\n");
  std::error_code ignored;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, and the seed above still stands. The order of the entries is unspecified, so seed
  // numbers may differ between machines.
  for (const auto& entry : fs::recursive_directory_iterator(messages, ignored)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".msg") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    c.add(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
}

void epochscanOptions(const fs::path& root) {
  Corpus c(root, "epochscan_options");
  const std::vector<std::vector<std::string>> base = {
      {"-V"},
      {"-h"},
      {"-i", "a.aiff", "-O"},
      {"-i", "a.aiff", "-O", "-I", "f.sdif"},
      {"-i", "a.aiff", "-E", "-e", "Frob", "-o", "12"},
      {"--input=a.aiff", "--f0", "--fmin=60", "--fmax=400", "--force", "--verbose"},
      {"-i", "a.aiff", "--v-u-tr", "--epocs", "extra"},
  };
  for (const auto& words : base) c.add(lines(words));
}

// The signatures are those the step-file target selects: 1FQ0/1FQ0, 1VUV/1VUN, 1EPC/1ECS, and 1MRK
// with 1BEG and 1END. A seed without them would not match its selections.
void epochscanSteps(const fs::path& root) {
  Corpus c(root, "epochscan_steps");
  c.add(encodeFile(
      {valueFrame("1FQ0", 0, 0.0, {100.0, 1.0, 0.9}), valueFrame("1FQ0", 0, 0.01, {101.0})}));
  c.add(encodeFile(
      {valueFrame("1VUV", 0, 0.0, {1.0}, "1VUN"), valueFrame("1VUV", 0, 0.5, {0.0}, "1VUN")}));
  c.add(encodeFile({valueFrame("1EPC", 0, 0.0, {0.01, 0.02}, "1ECS")}));
  c.add(encodeFile(
      {valueFrame("1MRK", 0, 0.1, {1.0}, "1BEG"), valueFrame("1MRK", 0, 0.4, {1.0}, "1END")}));
}

void mixLists(const fs::path& root) {
  Corpus c(root, "mix_list");
  c.add("# comment\n\nvoice.aif\n[1 /0,1 /0.5,2,0.7] [2 /0,2]\n\"other file.wav\" tail\n[3]\n");
  c.add("src.wav\n[1 /0.0453514739229025,1,0.5 /0,2]\n");
  c.add("a.wav\n[1 /0.25,1,0.5 /1,2]\nb.wav\n[ +3 / 1e-1 , 1 , -2 ]\n");
  for (const char* refused : {"a.wav\n[2 /0,3]\n", "a.wav\n[0 /0,1]\n", "a.wav\n[2000 /0,1]\n",
                              "\"a.wav\n", "a.wav\n[1 /0,x]\n", "a.wav\n[1 /0,1,]\n"}) {
    c.add(refused);
  }
}

void positionFiles(const fs::path& root) {
  Corpus c(root, "position_source");
  for (const char* text : {"c 1000\n5000\n5100\n", "c 1000\nu 2000\n", "c 3000\nu 2000\n",
                           "  U 2000 word\nu -300\n.5e3\nf\nBackwards\n\n# 12\n-5\n+5\nx12\n",
                           "c abc\n", "5000abc\n", "1e999\n", "u nan\n", "c 12,5\n", ""}) {
    c.add(text);
  }
}

// A click track of the beat tests at their analysis rate, `frames` long, `channels` wide (the
// second channel at half level).
std::vector<float> clicks(int frames, int channels) {
  // One frame more than needed is asked for, so that rounding the duration to samples does not
  // leave the track short of x[frames - 1], which is read unchecked below.
  const std::vector<double> x = beattest::clickTrack(240.0, (frames + 1) / beattest::kRate, 0.05);
  std::vector<float> out;
  for (int i = 0; i < frames; ++i) {
    for (int ch = 0; ch < channels; ++ch) out.push_back(static_cast<float>(x[i] / (ch + 1)));
  }
  return out;
}

void soundInputs(const fs::path& root) {
  Corpus c(root, "sound_input");
  const int rate = static_cast<int>(beattest::kRate);
  const int formats[] = {SF_FORMAT_WAV | SF_FORMAT_PCM_16,    SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                         SF_FORMAT_AIFF | SF_FORMAT_PCM_24,   SF_FORMAT_AU | SF_FORMAT_PCM_32,
                         SF_FORMAT_W64 | SF_FORMAT_DOUBLE,    SF_FORMAT_CAF | SF_FORMAT_ALAW,
                         SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                         SF_FORMAT_AIFF | SF_FORMAT_PCM_S8,   SF_FORMAT_WAVEX | SF_FORMAT_PCM_16};
  int channels = 1;
  for (int format : formats) {
    const std::string bytes = trv_fuzz::encodeSound(format, rate, channels, clicks(600, channels));
    // encodeSound returns an empty string when libsndfile cannot open a writer for the format.
    // Such a format gets no seed, but the channel count still flips, so the others keep theirs.
    if (!bytes.empty()) c.add(bytes);
    // Switches between 1 and 2: 3 - 1 = 2, then 3 - 2 = 1.
    channels = 3 - channels;
  }
  // No samples at all: a valid file of zero frames.
  c.add(trv_fuzz::encodeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, {}));
  // Four and three channels: epochscan's reader mixes each count its own way.
  for (int wide : {4, 3}) {
    c.add(trv_fuzz::encodeSound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, wide, clicks(600, wide)));
  }
}

// Inputs of the analysis targets (see trv_fuzz::analysisSound): a format byte, a rate byte and
// the samples of a click track.
void analysisInputs(const fs::path& root, const std::string& target) {
  Corpus c(root, target);
  // Bit 0 picks floats and bit 1 stereo; the structure target also reads bits 2-3 as features and
  // bits 4-5 as modelling. So 0x25 is mono float with features 1 and modelling 2.
  for (int head : {0x00, 0x01, 0x02, 0x14, 0x25, 0x38}) {
    const bool floats = (head & 1) != 0;
    const int channels = 1 + ((head >> 1) & 1);
    // Keeps a seed within 8000 bytes, two of them the head: 7998 / 2 = 3999 frames for 16-bit
    // mono, 7998 / 4 = 1999 for float mono or 16-bit stereo.
    const int frames = (8000 - 2) / ((floats ? 4 : 2) * channels);
    // The rate byte indexes analysisSound's table: 1 gives 11025 Hz, 7 gives 1000 Hz.
    std::string bytes = {static_cast<char>(head), static_cast<char>(head == 0x38 ? 7 : 1)};
    for (float v : clicks(frames, channels)) {
      if (floats) {
        char b[4];
        std::memcpy(b, &v, 4);
        bytes.append(b, 4);
      } else {
        // Scaling by 32767 keeps a full-level 1.0 inside 16 bits; 32768 would not fit. The low
        // byte goes first, as analysisSound reads it.
        const auto q = static_cast<std::int16_t>(v * 32767.0f);
        bytes.push_back(static_cast<char>(q & 0xff));
        bytes.push_back(static_cast<char>((q >> 8) & 0xff));
      }
    }
    c.add(bytes);
  }
  // Decoded as 16-bit mono at 8000 Hz: 1998 / 2 = 999 frames of silence.
  c.add(std::string(2000, '\0'));
}

// Conversion models of the voice-conversion filter: shift models of a few orders, one with two
// components, and a cut one.
void vconvModels(const fs::path& root) {
  Corpus c(root, "vconv_model");
  for (int order : {2, 10}) c.add(vconv_model::shiftModel(order, 0.05).bytes());
  vconv_model::ModelData two = vconv_model::shiftModel(4, 0.0);
  // Priors, recognition and transformation are each set up for two components; the priors sum to
  // 1, and only the transformation differs between the two.
  two.priors = {0.5, 0.5};
  two.recognition.push_back(two.recognition[0]);
  two.transformation.push_back(vconv_model::shiftModel(4, 0.1).transformation[0]);
  c.add(two.bytes());
  c.add(two.bytes().substr(0, 100));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: seed_corpus OUTPUT_DIR MESSAGE_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  commandLines(root);
  paramFiles(root);
  bpflibFiles(root);
  sdifFiles(root);
  messageFiles(root, argv[2]);
  epochscanOptions(root);
  epochscanSteps(root);
  mixLists(root);
  positionFiles(root);
  soundInputs(root);
  vconvModels(root);
  // The analysis targets share one input layout, so each gets the same seeds in its own folder.
  for (const char* engine : {"beat_engine", "descriptor_engine", "structure_engine"}) {
    analysisInputs(root, engine);
  }
  return 0;
}
