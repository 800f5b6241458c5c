// The position source's line protocol and poll (file and pipe), and the position-driven input
// that follows it: jumps, glides with fixed and adaptive hops, and the end of the source.

#include "engine/io/canal_num_pos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "tests/support/sound_writer.h"

namespace trv_2_99_115 {
namespace {

constexpr double kFar = 4611686018427387904.0;

void loadMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/trv_io_posXXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& text) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p) << text;
    return p;
  }
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(PositionSource, LineProtocol) {
  loadMessages();
  TempDir dir;
  struct Case {
    const char* line;
    bool target;  // the line holds a target command
    double wantTarget;
    int direction;
    bool moving;
  } cases[] = {
      {"5000\n", true, 5000, 0, false}, {"  U 2000\n", true, 2000, 1, true},
      {"u -300", true, -300, -1, true}, {".5e3", true, 500, 0, false},
      {"f\n", true, kFar, 1, false},    {"Backwards", true, -kFar, -1, false},
      {"\n", false, 0, 0, false},       {"   \t\r", false, 0, 0, false},
      {"# 12\n", false, 0, 0, false},   {"-5\n", true, -5, 0, false},
      {"+5\n", true, 5, 0, false},
  };
  for (const Case& c : cases) {
    PosReader r(dir.file("p", ""));
    EXPECT_EQ(r.interpret(c.line), c.target) << c.line;
    EXPECT_EQ(r.mTarget, c.wantTarget) << c.line;
    EXPECT_EQ(r.mDirection, c.direction) << c.line;
    EXPECT_EQ(r.mMoving, c.moving) << c.line;
  }
  {
    PosReader r(dir.file("p", ""));
    EXPECT_FALSE(r.interpret("C 1000\n"));
    EXPECT_EQ(r.mCurrent, 1000);
    EXPECT_EQ(r.mMark, 1000);
    EXPECT_EQ(r.mTarget, 1000);
    EXPECT_TRUE(r.mMarkSet);
  }
  // A line that is no command, or holds a word after its command, is refused: never passed over.
  for (const char* bad : {".\n", "c\n", "u\n", "c abc\n", "5000abc\n", "1e999\n", "u nan\n",
                          "c 12,5\n", "x12\n", "U 2000 word\n", "c 1000 # rest\n", "f 7\n",
                          "\xef\xbb\xbf"
                          "c 0\n"}) {
    PosReader r(dir.file("p", ""));
    try {
      r.interpret(bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const ParameterError& e) {
      EXPECT_NE(std::string(e.what()).find(dir.path("p")), std::string::npos) << bad;
    }
  }
}

TEST(PositionSource, FilePollsOneTargetPerFrameAndEnds) {
  loadMessages();
  TempDir dir;
  PosReader r(dir.file("p", "c 1000\n5000\n5100\n"));
  EXPECT_TRUE(r.mIsFile);
  EXPECT_EQ(r.poll(true), PosReader::Poll::kContinue);
  EXPECT_EQ(r.mCurrent, 1000);
  EXPECT_EQ(r.mTarget, 5000);
  EXPECT_TRUE(r.mMarkSet);
  EXPECT_EQ(r.poll(false), PosReader::Poll::kContinue);
  EXPECT_EQ(r.mTarget, 5100);
  EXPECT_FALSE(r.mMarkSet);
  EXPECT_EQ(r.poll(false), PosReader::Poll::kEnd);
  EXPECT_TRUE(r.ended());

  PosReader empty(dir.file("q", "\n\n"));
  EXPECT_THROW(empty.poll(true), ParameterError);

  // A comment longer than the line buffer is read on in pieces and passed over; no command is
  // that long. A zero byte is refused, so that /dev/zero ends the run at once instead of holding
  // the frame.
  PosReader longLine(dir.file("long", "#" + std::string(3000, 'x') + "\n7000\n"));
  EXPECT_EQ(longLine.poll(true), PosReader::Poll::kContinue);
  EXPECT_EQ(longLine.mTarget, 7000);
  PosReader longCommand(dir.file("longc", "u" + std::string(3000, ' ') + "7000\n"));
  EXPECT_THROW(longCommand.poll(true), ParameterError);
  // Lines end at carriage returns too: one with its line feed ends one line.
  PosReader returns(dir.file("cr", "c 1000\r\n5000\r5100"));
  EXPECT_EQ(returns.poll(true), PosReader::Poll::kContinue);
  EXPECT_EQ(returns.mTarget, 5000);
  EXPECT_EQ(returns.poll(false), PosReader::Poll::kContinue);
  EXPECT_EQ(returns.mTarget, 5100);
  EXPECT_EQ(returns.mLineNumber, 3);
  PosReader zero("/dev/zero");
  EXPECT_THROW(zero.poll(true), ParameterError);
  PosReader zeroLater(dir.file("z", std::string("5000\n\0\n6000\n", 12)));
  EXPECT_EQ(zeroLater.poll(true), PosReader::Poll::kContinue);
  EXPECT_THROW(zeroLater.poll(false), ParameterError);
}

TEST(PositionSource, PipeWithoutDataKeepsTheCommandAndNeverWaits) {
  loadMessages();
  TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR);  // a writer exists: opening does not wait
  ASSERT_GE(writer, 0);
  PosReader r(fifo);
  EXPECT_FALSE(r.mIsFile);
  ASSERT_EQ(write(writer, "5000\n", 5), 5);
  EXPECT_EQ(r.poll(true), PosReader::Poll::kContinue);
  EXPECT_EQ(r.mTarget, 5000);
  EXPECT_EQ(r.poll(false), PosReader::Poll::kContinue);  // nothing new: returns at once
  EXPECT_EQ(r.mTarget, 5000);
  ASSERT_EQ(write(writer, "u 6000\n", 7), 7);
  EXPECT_EQ(r.poll(false), PosReader::Poll::kContinue);
  EXPECT_TRUE(r.mMoving);
  close(writer);
}

// A mono float file whose sample i is (i + 1) / 2^20.
std::string writeSound(const TempDir& dir, int frames) {
  const std::string p = dir.path("s.wav");
  std::vector<double> data(frames);
  for (int i = 0; i < frames; ++i) data[i] = static_cast<double>(i + 1) / 1048576.0;
  sound_writer::writeSound(p, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, data);
  return p;
}

std::unique_ptr<P_handle> posHandle(const std::string& sound, const std::string& source,
                                    double step, int window) {
  loadMessages();
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-pos";
  h->input[0].name = sound;
  h->input[0].flag0 = true;  // no centre shift, as the reader sets it for this input
  h->numChannels = 1;
  h->reader.stepFile = source;
  h->reader.windowSamples[0] = window;
  if (step > 0.0) {
    h->reader.stepSamples = step;
    h->reader.mlUnlock = false;
  }
  return h;
}

TEST(CanalNumPos, ReferencePositionThenJump) {
  TempDir dir;
  const std::string sound = writeSound(dir, 20000);
  auto h = posHandle(sound, dir.file("p", "c 1000\n5000\n5100\n"), 256.0, 1023);
  ModuleRef m(new_canal_num_pos(h.get(), &h->input[0], 0, 0));
  auto& in = *static_cast<Canal_Num_Pos*>(m.get());
  EXPECT_FALSE(in.isSelfClocked());
  EXPECT_FALSE(in.readsStream());
  ASSERT_EQ(in.run(true), 0);
  EXPECT_EQ(in.mReadPos, 1000.0);  // the first frame is read at the controller's position
  EXPECT_EQ(in.mLastHop, 0.0);
  EXPECT_EQ(in.mOutput->mBD[511], (1000 + 1) / 1048576.0f);
  // The target read with the first frame is replaced by the line the next frame reads.
  ASSERT_EQ(in.run(true), 0);
  EXPECT_EQ(in.mReadPos, 5100.0);
  EXPECT_EQ(in.mSegPcStretch.size(), 1);  // a jump carries its stretch factors
  EXPECT_EQ(in.run(true), -1);            // the file source is exhausted
  EXPECT_TRUE(in.mOutput->fhead.eof);
}

TEST(CanalNumPos, GlideWithFixedIncrementThenJumpBackOnAQuietPipe) {
  TempDir dir;
  const std::string sound = writeSound(dir, 20000);
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const std::string commands = "c 1000\nu 2000\n";
  ASSERT_EQ(write(writer, commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
  auto h = posHandle(sound, fifo, 256.0, 1023);
  ModuleRef m(new_canal_num_pos(h.get(), &h->input[0], 0, 0));
  auto& in = *static_cast<Canal_Num_Pos*>(m.get());
  std::vector<double> positions;
  for (int f = 0; f < 8; ++f) {
    ASSERT_EQ(in.run(true), 0);
    positions.push_back(in.mReadPos);
  }
  const std::vector<double> want = {1000, 1256, 1512, 1768, 2024, 2000, 2000, 2000};
  EXPECT_EQ(positions, want);
  close(writer);
}

TEST(CanalNumPos, AdaptiveGlideStopsExactlyOnItsTarget) {
  TempDir dir;
  const std::string sound = writeSound(dir, 40000);
  for (const char* glide : {"c 1000\nu 2000\n", "c 3000\nu 2000\n"}) {
    const std::string fifo = dir.path("fifo");
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string text = glide;
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    auto h = posHandle(sound, fifo, 0.0, 1023);
    ModuleRef m(new_canal_num_pos(h.get(), &h->input[0], 0, 0));
    auto& in = *static_cast<Canal_Num_Pos*>(m.get());
    double last = -1.0;
    for (int f = 0; f < 40; ++f) {
      ASSERT_EQ(in.run(true), 0);
      last = in.mReadPos;
    }
    EXPECT_EQ(last, 2000.0) << glide;
    EXPECT_EQ(in.mPosReader->mCurrent, 2000.0) << glide;
    close(writer);
  }
}

}  // namespace
}  // namespace trv_2_99_115
