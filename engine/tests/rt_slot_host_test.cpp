// Real-time slots as a host of libtrvk_float uses them: every option the handle header and trv -ha
// list as taking a slot reads it at every frame, so that a value set with setRtParams in the middle
// of a stream gives, from there on, the sound of that value (before it, the sound of the first
// value, sample for sample); a slot given to any other option is refused by trvinit, naming the
// option, and the envelope warp's vector slot, which only a streaming handle can fill, too.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/public/trv_handle.h"
#include "engine/tests/engine_host_support.h"
#include "tests/support/program_run.h"
#include "tests/support/sound_writer.h"

// A namespace of its own: the file is compiled in one unit with the other host tests.
namespace rt_slot_host {

using namespace trv_2_99_115;
using engine_host::errorText;

constexpr int kRate = 16000;
constexpr int kFrames = kRate * 4 / 10;  // 0.4 s
constexpr int kSwitch = kRate * 2 / 10;  // the value changes after 0.2 s of input
constexpr int kBlock = 160;

std::vector<std::string> splitWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Twenty harmonics of 200 Hz (the fourth and fifth stronger: a formant) and a click every 0.1 s.
std::vector<float> voice() {
  std::vector<float> s(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    double v = 0.0;
    for (int k = 1; k <= 20; ++k) {
      v += std::sin(2.0 * M_PI * 200.0 * k * i / kRate) / k * (k == 4 || k == 5 ? 2.0 : 1.0);
    }
    s[static_cast<std::size_t>(i)] = static_cast<float>(0.1 * v + (i % 1600 < 8 ? 0.6 : 0.0));
  }
  return s;
}

// A noise for the second input of a mix.
std::vector<float> noise() {
  std::vector<float> s(kFrames);
  unsigned r = 5u;
  for (float& v : s) {
    r = r * 1103515245u + 12345u;
    v = static_cast<float>(0.3 * ((r >> 8) / 8388608.0 - 1.0));
  }
  return s;
}

// How the sound after the change must relate to the sound of the second value from the start.
enum class After {
  kSame,     // the same samples (the option keeps no state across frames)
  kNear,     // within a tenth of the two values' difference (a decision or a gain settles)
  kChanged,  // different from the first value's (a phase, a random draw or a tracker goes on)
};

struct Row {
  std::string options;  // the options of the slots (two for a row whose context has two "%")
  std::string context;  // the command line around them, "%" where a value goes
  std::vector<double> first;
  std::vector<double> second;
  After after = After::kSame;
  bool fromFile = false;  // the input is a sound file (an f0 file then serves the glottal model)
};

struct Paths {
  std::string sound;
  std::string f0;
  std::string vuf;
  std::string noiseTemplate;
};

// The value words: the values themselves, or slots 0, 1 ... in the same form.
std::string valueText(const std::vector<double>& values, bool slots) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::ostringstream v;
    if (slots) {
      v << "@" << i << "@";
    } else {
      v << values[i];
    }
    text += (i == 0 ? "" : ",") + v.str();
  }
  return text;
}

// The mixer's five values take one group of five slots, "@0,1,2,3,4@", and as numbers the
// options -X, -x, -Y, -y and -q.
std::string slotGroup(std::size_t count) {
  std::string text = "@";
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + std::to_string(i);
  return text + "@";
}

std::string mixerValues(const std::vector<double>& v) {
  std::ostringstream text;
  text << "-X" << v[0] << " -x" << v[1] << " -Y" << v[2] << " -y" << v[3] << " -q" << v[4];
  return text.str();
}

// The words that stand for the row's values, as slots or as numbers; a row of two options
// shares them out evenly, "|" between the two.
std::string valueWords(const Row& row, const std::vector<double>& values, bool slots) {
  if (row.options == "-Gcross") return slots ? slotGroup(values.size()) : mixerValues(values);
  if (row.options.find(' ') == std::string::npos) return valueText(values, slots);
  const std::size_t half = values.size() / 2;
  std::string second = valueText({values.begin() + half, values.end()}, slots);
  if (slots) {
    // The second group's slots follow the first's.
    second = valueText(values, true)
                 .substr(valueText({values.begin(), values.begin() + half}, true).size() + 1);
  }
  return valueText({values.begin(), values.begin() + half}, slots) + "|" + second;
}

// `value` holds the words for the first "%", after a "|" those for the second.
std::vector<std::string> commandLine(const Row& row, const Paths& paths, const std::string& value) {
  std::vector<std::string> values = {value};
  const std::size_t bar = value.find('|');
  if (bar != std::string::npos) values = {value.substr(0, bar), value.substr(bar + 1)};
  std::size_t next = 0;
  std::vector<std::string> words = {"trv", "-nmt", "-quiet"};
  if (row.fromFile) {
    words.push_back("-S" + paths.sound);
  } else {
    for (const char* w : {"-Imem", "-numC", "1", "-R16000"}) words.push_back(w);
  }
  for (std::string w : splitWords(row.context)) {
    if (w == "%") {
      for (const std::string& v : splitWords(values[std::min(next++, values.size() - 1)])) {
        words.push_back(v);
      }
      continue;
    }
    if (w == "F0") w = paths.f0;
    if (w == "VUF") w = paths.vuf;
    if (w == "TEMPLATE") w = paths.noiseTemplate;
    words.push_back(w);
  }
  words.push_back("--");
  return words;
}

// Runs the engine of `words`; with `slots`, the first values are set before the stream and the
// second ones once kSwitch frames have gone in (the output, from a sound file).
std::vector<float> run(const Row& row, const std::vector<std::string>& words, bool slots,
                       int* bound) {
  const std::vector<const char*> argv = engine_host::argvOf(words);
  P_handle* h = nullptr;
  if (trvinit(static_cast<int>(argv.size()), argv.data(), &h, 256, 0, nullptr)) {
    ADD_FAILURE() << errorText();
    return {};
  }
  if (slots) {
    EXPECT_EQ(getRtParamsSize(h), static_cast<int>(row.first.size()));
    setRtParams(h, row.first);
  }
  if (bound != nullptr) *bound = getMaxDelay(h, 0.0);
  std::vector<float> out;
  if (row.fromFile) {
    bool changed = false;
    for (int pass = 0; pass < 100000; ++pass) {
      if (slots && !changed && out.size() >= static_cast<std::size_t>(kSwitch)) {
        setRtParams(h, row.second);
        changed = true;
      }
      const int r = process(h);
      engine_host::takeOutput(h, out);
      if (r < 0) break;
    }
  } else {
    const std::vector<float> in = voice();
    const std::vector<float> in2 = noise();
    const bool two = row.context.find("-imem") != std::string::npos;
    for (int at = 0; at < kFrames; at += kBlock) {
      if (slots && at == kSwitch) setRtParams(h, row.second);
      if (!engine_host::feedAndTake(h, in.data() + at, kBlock, two ? in2.data() + at : nullptr,
                                    out)) {
        ADD_FAILURE() << errorText();
        break;
      }
    }
    engine_host::drainOutput(h, out);
  }
  shutdown(h);
  return out;
}

double rmsDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = from; i < a.size() && i < b.size(); ++i, ++n) {
    sum += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
  }
  return n > 0 ? std::sqrt(sum / n) : 0.0;
}

std::vector<Row> rows() {
  const std::string env = "-Afft -D1 -Z";
  // The estimate's settings are heard where the estimate is scaled: a voice's envelope kept
  // under a transposition is laid through its partials whatever the estimate.
  const std::string scaled = "-D1 -Z -envscal 0.5";
  const std::string glottal = "-Afft 40t -F0 F0 -Vuf VUF -D1 -Z";
  const std::string remix = "-A -P1 -Z -D1 -td_ampfac 0.2 -td_relax 40";
  const std::string subtract = "-A -Z -Fsub TEMPLATE";
  std::vector<Row> rows = {
      {"-envscal", env + " -envscal %", {1.0}, {0.3}},
      {"-envscal-pw", env + " -envscal-pw %", {1.0, 1.0}, {0.3, 1.5}},
      {"-envscal-en", env + " -envscal-en %", {1.0}, {0.3}},
      {"-envscal-ml", env + " -envscal-ml %", {1.0}, {0.3}},
      {"-envscal-no", env + " -envscal-no %", {1.0}, {0.3}},
      {"-envf0max", "-Afft 1t,2 " + scaled + " -envf0max %", {100.0}, {400.0}},
      {"-lpcorder", "-Afft 30 " + scaled + " -lpcorder %", {8.0}, {40.0}},
      {"-envorder", "-Afft 1t,2 " + scaled + " -envorder %", {10.0}, {80.0}},
      {"-envrd -envrdnew",
       glottal + " -envrd % -envrdnew %",
       {1.0, 1.0},
       {2.5, 0.8},
       After::kSame,
       true},
      {"-envgl -envglnew",
       glottal + " -envgl % -envglnew %",
       {0.6, 0.75, 0.03, 0.6, 0.75, 0.03},
       {0.45, 0.8, 0.01, 0.5, 0.7, 0.02},
       After::kSame,
       true},
      {"-vu_errlev", "-A -Z -D1 -shape 1 -vu_errlev %", {0.1}, {0.9}, After::kChanged},
      {"-vu_remix", "-A -Z -D1 -shape 1 -vu_remix %", {1.0, 1.0}, {0.2, 1.0}},
      {"-sh_rand", "-A -Z -D1 -shape 1 -sh_rand %", {0.0}, {1.0}, After::kChanged},
      {"-td_ampfac", "-A -P1 -Z -D1 -td_relax 40 -td_ampfac %", {1.0}, {0.2}},
      {"-td_relax", "-A -P1 -Z -D1 -td_ampfac 0.2 -td_relax %", {1.0}, {40.0}, After::kNear},
      {"-td_relaxto", remix + " -td_relaxto %", {1.0}, {0.1}},
      {"-td_mina", remix + " -td_mina %", {0.0}, {0.9}, After::kNear},
      {"-td_minren", remix + " -td_minren %", {0.0}, {50.0}, After::kNear},
      {"-Ffshift", "-A -Z -Ffshift %", {0.0}, {150.0}, After::kChanged},
      {"-ffshift", "-imem -A -a -Z -Gadd -x1 -ffshift %", {0.0}, {150.0}, After::kChanged},
      {"-avdet", subtract + " -avdet %", {0.0}, {1.0}},
      {"-avalpha", subtract + " -avalpha %", {0.2}, {1.0}},
      {"-avbeta", subtract + " -avbeta %", {120.0}, {6.0}},
      {"-avsfac", subtract + " -avsfac %", {0.0}, {2.0}},
      {"-avrelax", subtract + " -avrelax %", {0.0}, {100.0}, After::kNear},
      {"-Gcross", "-imem -A -a -Z -Gcross %", {1.0, 0.0, 1.0, 0.0, 0.0}, {0.3, 1.0, 1.0, 0.0, 0.0}},
      {"-cross_exp", "-imem -A -a -Z -Gcross -X1 -x1 -q0.5 -cross_exp %", {0.5}, {2.0}},
  };
  return rows;
}

// The option words of a list "-a, -b (remarks); -c ..." in `text`, remarks left out.
std::set<std::string> optionsIn(const std::string& text) {
  const std::string list = std::regex_replace(text, std::regex("\\([^)]*\\)"), " ");
  std::set<std::string> options;
  const std::regex word("(^|[ ;,])(-[a-zA-Z][a-zA-Z0-9_-]*)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), word); it != std::sregex_iterator();
       ++it) {
    options.insert((*it)[2]);
  }
  return options;
}

// The options the handle header lists as taking slots, and those of trv -ha's paragraph.
std::set<std::string> headerSlotOptions() {
  std::ifstream in(TRV_HANDLE_HEADER);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("//", 0) == 0) text += line.substr(2);
  }
  const std::string from = "The options whose value may be a slot:";
  const std::size_t a = text.find(from);
  const std::size_t b = text.find("A slot given to any other option", a);
  if (a == std::string::npos || b == std::string::npos) return {};
  return optionsIn(text.substr(a + from.size(), b - a - from.size()));
}

std::set<std::string> helpSlotOptions() {
  test_support::RunOptions o;
  const test_support::ProgramRun help = test_support::runProgram(TRV_PROGRAM, {"-ha"}, o);
  const std::string text = help.out + help.err;
  const std::string from = "the options that take slots:";
  const std::size_t a = text.find(from);
  const std::size_t b = text.find("; a slot given to any other option", a);
  if (a == std::string::npos || b == std::string::npos) return {};
  return optionsIn(text.substr(a + from.size(), b - a - from.size()));
}

class RtSlotHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A folder of this process's own: ctest runs the suite's tests as processes side by side,
    // each making the files afresh.
    dir_ = ::testing::TempDir() + "/rt_slot_host_" + std::to_string(getpid());
    const std::string& dir = dir_;
    std::filesystem::create_directories(dir);
    paths_.sound = dir + "/voice.wav";
    const std::vector<float> v = voice();
    sound_writer::writeSound(paths_.sound, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1,
                             std::vector<double>(v.begin(), v.end()));
    paths_.f0 = dir + "/f0.txt";
    std::ofstream(paths_.f0) << "0 200\n1 200\n";
    paths_.vuf = dir + "/vuf.txt";
    std::ofstream(paths_.vuf) << "0 6000\n1 6000\n";
    // The noise template of the spectral subtraction: the average spectrum of the voice itself.
    paths_.noiseTemplate = dir + "/template.sdif";
    test_support::RunOptions o;
    o.keepOutput = false;
    const test_support::ProgramRun made = test_support::runProgram(
        TRV_PROGRAM, {"-S" + paths_.sound, "-A", "-OM1", "-quiet", paths_.noiseTemplate}, o);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  static Paths paths_;
  static std::string dir_;
};

Paths RtSlotHost::paths_;
std::string RtSlotHost::dir_;

TEST_F(RtSlotHost, EverySlotFollowsSetRtParamsFromTheChangeOn) {
  setquiet(1);
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.context);
    int bound = 0;
    const std::vector<float> changed =
        run(row, commandLine(row, paths_, valueWords(row, row.first, true)), true, &bound);
    const std::vector<float> first =
        run(row, commandLine(row, paths_, valueWords(row, row.first, false)), false, nullptr);
    const std::vector<float> second =
        run(row, commandLine(row, paths_, valueWords(row, row.second, false)), false, nullptr);
    ASSERT_GT(changed.size(), static_cast<std::size_t>(kFrames / 2));
    ASSERT_EQ(changed.size(), first.size());
    ASSERT_EQ(changed.size(), second.size());
    // The two values make two sounds; the slot gives the first one's samples up to the change
    // (less the engine's latency, the frames already made when the value changed).
    const std::size_t tail = changed.size() * 3 / 4;
    const double apart = rmsDifference(first, second, tail);
    ASSERT_GT(apart, 1e-6);
    std::size_t same = 0;
    while (same < changed.size() && changed[same] == first[same]) ++same;
    EXPECT_GE(same + static_cast<std::size_t>(bound), static_cast<std::size_t>(kSwitch));
    EXPECT_LT(same, changed.size()) << "the change changed nothing";
    const double off = rmsDifference(changed, second, tail);
    switch (row.after) {
      case After::kSame:
        EXPECT_EQ(off, 0.0);
        break;
      case After::kNear:
        EXPECT_LT(off, 0.1 * apart);
        break;
      case After::kChanged:
        break;
    }
  }
}

TEST_F(RtSlotHost, TheHeaderAndTheHelpListTheOptionsThatTakeSlots) {
  std::set<std::string> tested;
  for (const Row& row : rows()) {
    for (const std::string& o : splitWords(row.options)) tested.insert(o);
  }
  EXPECT_EQ(headerSlotOptions(), tested);
  EXPECT_EQ(helpSlotOptions(), tested);
}

TEST_F(RtSlotHost, SlotsOfOtherOptionsAreRefusedNamingTheOption) {
  struct Case {
    std::vector<std::string> words;
    std::string option;
  };
  const std::vector<Case> cases = {
      {{"-A", "-Z", "-trans", "@0@"}, "-trans"},
      {{"-A", "-Z", "-transnc", "@0@"}, "-transnc"},
      {{"-A", "-Z", "-D1", "-transke", "@0@"}, "-transke"},
      {{"-A", "-Z", "-D1", "-transenv", "@0@"}, "-transenv"},
      {{"-A", "-Z", "-D@0@"}, "-D"},
      {{"-A", "-D1", "-Z", "-ggain", "@0@"}, "-ggain"},
      {{"-A", "-D1", "-Z", "-genvelop", "@0@"}, "-genvelop"},
      {{"-A", "-D1", "-Z", "-gtremolo", "sinus", "@0@"}, "-gtremolo"},
      {{"-A", "-D1", "-Z", "-Vuf", "@0@"}, "-Vuf"},
      {{"-A", "-P1", "-D1", "-Z", "-td_thresh", "@0@"}, "-td_thresh"},
      {{"-Afft", "-D1", "-Z", "-envtr", "@0@"}, "-envtr"},
      {{"-A", "-D1", "-Z", "-shape", "1", "-vu_f0lim", "@0@,@1@"}, "-vu_f0lim"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"trv", "-Imem", "-numC", "1", "-R16000", "-nmt", "-quiet"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    words.push_back("--");
    SCOPED_TRACE(c.option);
    const std::vector<const char*> argv = engine_host::argvOf(words);
    P_handle* h = reinterpret_cast<P_handle*>(1);
    EXPECT_TRUE(trvinit(static_cast<int>(argv.size()), argv.data(), &h, 256, 0, nullptr));
    EXPECT_EQ(h, nullptr);
    const std::string text = errorText();
    EXPECT_EQ(text.rfind("trvinit: " + c.option + " takes no real-time slot", 0), 0u) << text;
    EXPECT_EQ(text.find("internal error"), std::string::npos) << text;
  }
  // The envelope warp's slot names break points that only a streaming handle's
  // set_env_warp_array gives: an engine instance cannot fill it, so trvinit refuses it; a warp
  // file serves instead.
  const std::vector<std::string> words = {"trv",      "-Imem",  "-numC", "1",   "-R16000",
                                          "-nmt",     "-quiet", "-Afft", "-D1", "-Z",
                                          "-envwarp", "@0@",    "--"};
  const std::vector<const char*> argv = engine_host::argvOf(words);
  P_handle* h = nullptr;
  EXPECT_TRUE(trvinit(static_cast<int>(argv.size()), argv.data(), &h, 256, 0, nullptr));
  const std::string text = errorText();
  EXPECT_EQ(text.rfind("trvinit: -envwarp \"@0@\": a warp slot stands for break points", 0), 0u)
      << text;
}

}  // namespace rt_slot_host
