// Mix lists: the group syntax and its refusals, mix files, file patterns, and the mix sources
// added into the frames of a sound-file input.

#include "engine/io/mix_list.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/graph/connexion.h"
#include "engine/io/canal_num_num.h"

namespace trv_2_99_115 {
namespace {

void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

class TempDir {
 public:
  // A file pattern replaces its text everywhere in the sound's name, folders included: a
  // folder whose random letters hold "CH" (the pattern of the tests below) is made again.
  TempDir() {
    do {
      if (!path_.empty()) std::filesystem::remove_all(path_);
      char pattern[] = "/tmp/trv_io_mixXXXXXX";
      path_ = mkdtemp(pattern);
    } while (path_.find("CH") != std::string::npos);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string path(const std::string& name) const { return path_ + "/" + name; }
  std::string text(const std::string& name, const std::string& body) const {
    std::ofstream(path(name)) << body;
    return path(name);
  }
  // A float WAV whose sample i of channel c is value(i, c) * scale.
  std::string sound(const std::string& name, int frames, int channels, float scale) const {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
    std::vector<float> data(static_cast<std::size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) {
        data[static_cast<std::size_t>(i) * channels + c] = scale * value(i, c);
      }
    }
    sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return path(name);
  }
  static float value(int i, int c) { return static_cast<float>((i + 1) * (c + 1)) / 65536.0f; }

 private:
  std::string path_;
};

TEST(MixList, GroupSyntax) {
  struct Case {
    const char* text;
    int output;
    std::vector<MixElement> sources;
  } cases[] = {
      {"1 /0,1 /0.5,2,0.7", 1, {{0, 0, 1.0f}, {1, 22050, 0.7f}}},
      {"2 /0,2", 2, {{1, 0, 1.0f}}},
      {"1 /0.25,1,0.5 /1,2", 1, {{0, 11025, 0.5f}, {1, 44100, 0.5f}}},
      {"1", 1, {}},
      {"1 /0.5", 1, {}},  // a time without a channel adds nothing
      {" +3 / 1e-1 , 1 , -2 ", 3, {{0, 4410, -2.0f}}},
  };
  for (const Case& c : cases) {
    MixGroup g;
    std::string error;
    ASSERT_TRUE(parseMixGroup(c.text, 44100.0, g, error)) << c.text << ": " << error;
    EXPECT_EQ(g.output, c.output) << c.text;
    ASSERT_EQ(g.sources.size(), c.sources.size()) << c.text;
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      EXPECT_EQ(g.sources[i].sourceChannel, c.sources[i].sourceChannel) << c.text;
      EXPECT_EQ(g.sources[i].offset, c.sources[i].offset) << c.text;
      EXPECT_EQ(g.sources[i].gain, c.sources[i].gain) << c.text;
    }
  }
  // Every word is read: before the first slash only the output channel may stand.
  for (const char* bad :
       {"1 /x,1", "1 /0,", "1 /0,1,abc", "1 /0,1e3x", "1 /inf,1", "1x /0,1", "1 /0,0", "1 /0,99999",
        "1 /1e30,1", "1 /0,1.5", "1 0,1", "1 e", "1 /e", "0x1 /0,1"}) {
    MixGroup g;
    std::string error;
    EXPECT_FALSE(parseMixGroup(bad, 44100.0, g, error)) << bad;
  }
}

TEST(MixList, MixFilesAndTheirRefusals) {
  loadMessages();
  TempDir dir;
  {
    MixList list;
    const std::string f = dir.text(
        "ok.mix",
        "# comment\n\nvoice.aif\n[1 /0,1 /0.5,2,0.7] [2 /0,2]\n\"other file.wav\" tail\n[3]\n");
    EXPECT_EQ(readMixFile(list, f, 44100.0, 2), 3);
    ASSERT_EQ(list.size(), 2u);
    const MixFileEntry& a = list.front();
    EXPECT_EQ(a.path, "voice.aif");
    ASSERT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(a.channels[0].size(), 2u);
    EXPECT_EQ(a.channels[0].back().offset, 22050);
    EXPECT_EQ(a.channels[0].back().gain, 0.7f);
    EXPECT_EQ(a.channels[1].front().sourceChannel, 1);
    EXPECT_EQ(list.back().path, "other file.wav");
    EXPECT_EQ(list.back().channels.size(), 3u);  // [3] names channel 3 but adds nothing
    EXPECT_TRUE(list.back().empty());
  }
  struct Refusal {
    const char* body;
    const char* what;
  } refusals[] = {
      {"a.wav\n[2 /0,3]\n", "source channel beyond the stereo main file"},
      {"a.wav\n[0 /0,1]\n", "output channel 0"},
      {"a.wav\n[2000 /0,1]\n", "output channel beyond the bound"},
      {"\"a.wav\n", "no closing quote"},
      {"a.wav\n[1 /0,x]\n", "no source channel"},
      {"a.wav\n[1 /0,1,]\n", "no gain"},
  };
  for (const Refusal& r : refusals) {
    MixList list;
    EXPECT_THROW(readMixFile(list, dir.text("bad.mix", r.body), 44100.0, 2), KernelExit) << r.what;
  }
  // A line longer than 1048576 characters, and a file that never ends, are refused at that
  // length.
  for (const std::string& name :
       {dir.text("long.mix", "a.wav\n[1 /0,1]" + std::string(1 << 20, ' ') + "\n"),
        dir.text("noend.mix", std::string((1 << 20) + 1, 'a')), std::string("/dev/zero")}) {
    MixList list;
    EXPECT_THROW(readMixFile(list, name, 44100.0, 2), KernelExit) << name;
  }
  MixList fits;
  EXPECT_EQ(readMixFile(fits, dir.text("fits.mix", "a.wav\n[1 /0,1]" + std::string(2000, ' ')),
                        44100.0, 2),
            1);
}

std::unique_ptr<P_handle> handleFor(const std::string& sound) {
  loadMessages();
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-num";
  h->input[0].name = sound;
  h->numChannels = 1;
  h->reader.mlUnlock = false;
  h->reader.stepSamples = 1024.0;
  h->reader.windowSamples[0] = 1024;
  h->input[0].flag2 = false;  // blocks: frames tile the input
  return h;
}

TEST(MixList, FilePatternAddsTheChannelsOfFurtherFiles) {
  TempDir dir;
  dir.sound("take_L.wav", 3000, 1, 1.0f);
  dir.sound("take_R.wav", 3000, 1, -1.0f);
  auto h = handleFor(dir.path("take_CH.wav"));
  h->input[0].filePattern = "CH";
  h->input[0].filePatterns = {"L", "R"};
  std::vector<ModuleRef> modules;
  modules.emplace_back(new_canal_num_num(h.get(), &h->input[0], 0, 0));
  EXPECT_EQ(h->numChannels, 2);
  modules.emplace_back(new_canal_num_num(h.get(), &h->input[0], 1, 0));
  auto& left = *static_cast<Canal_Num_Num*>(modules[0].get());
  auto& right = *static_cast<Canal_Num_Num*>(modules[1].get());
  EXPECT_EQ(left.mSoundName, dir.path("take_L.wav"));
  EXPECT_EQ(left.mMixList, nullptr);
  ASSERT_NE(right.mMixList, nullptr);
  ASSERT_EQ(left.run(true), 0);
  ASSERT_EQ(right.run(true), 0);
  ASSERT_EQ(left.run(true), 0);
  ASSERT_EQ(right.run(true), 0);
  const std::int64_t start = right.frameStart();
  for (int i = 0; i < right.mWindowSize; ++i) {
    ASSERT_EQ(left.mOutput->mBD[i], TempDir::value(static_cast<int>(start) + i, 0)) << i;
    ASSERT_EQ(right.mOutput->mBD[i], -TempDir::value(static_cast<int>(start) + i, 0)) << i;
  }
}

TEST(MixList, SourcesAreAddedAtTheirOffsetWithTheirGain) {
  TempDir dir;
  const std::string main = dir.sound("main.wav", 6000, 2, 0.0f);  // digital silence
  dir.sound("src.wav", 1000, 1, 1.0f);
  // The first source starts at sample 2000; the second names a channel the source lacks.
  const std::string mix =
      dir.text("m.mix", dir.path("src.wav") + "\n[1 /0.0453514739229025,1,0.5 /0,2]\n");
  auto h = handleFor(main);
  h->reader.mixlist[0] = mix;
  ModuleRef m(new_canal_num_num(h.get(), &h->input[0], 0, 0));
  auto& in = *static_cast<Canal_Num_Num*>(m.get());
  ASSERT_NE(in.mMixList, nullptr);
  trv_test::PrintCapture capture;
  std::vector<float> signal;
  for (int f = 0; f < 20; ++f) {
    const int status = in.run(true);
    if (status != 0) break;
    const DataFrame& out = *in.mOutput;
    for (int i = 0; i < out.fhead.frameSize; ++i) signal.push_back(out.mBD[i]);
  }
  // The missing second channel was dropped with a warning.
  EXPECT_NE(capture.take().find("WARNING"), std::string::npos);
  // The input runs to the end of the longest of the main file and the source (6000 > 3000).
  ASSERT_GE(signal.size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    const float want = i >= 2000 ? 0.5f * TempDir::value(i - 2000, 0) : 0.0f;
    ASSERT_EQ(signal[i], want) << i;
  }
}

}  // namespace
}  // namespace trv_2_99_115
