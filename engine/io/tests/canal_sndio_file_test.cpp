// The sound-file input's hand-over to the sound output: the file information it keeps for the
// metadata copy (broadcast records by coding-history size, instrument, peak chunk), the progress
// range, and in-place processing (the file opened for reading with the lock that holds it, the
// segment's start, its read position where the input stopped, and who closes it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/break_point_set.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/driver/tests/temp_directory.h"
#include "engine/core/trv_error.h"
#include "engine/io/canal_num_num.h"
#include "engine/io/canal_sndio.h"

namespace trv_2_99_115 {
namespace {

void loadSndioMessages() {
  std::string directory = std::string(TRV_ENGINE_LIBRARY_DIR) + "/";
  loadMessageFiles(directory, "english");
}

// Puts an AIFF instrument chunk (base note 61, full key and velocity range) after the common
// chunk: libsndfile reads such chunks but does not write them.
void addAiffInstrument(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<unsigned char> d;
  for (int c; (c = std::fgetc(in)) != EOF;) d.push_back(static_cast<unsigned char>(c));
  std::fclose(in);
  const unsigned char chunk[28] = {'I', 'N', 'S', 'T', 0, 0, 0, 20, 61, 0, 1, 127, 1, 127, 0, 1};
  // FORM header (12 bytes), then COMM with its 18 bytes of data.
  ASSERT_EQ(std::memcmp(d.data() + 12, "COMM", 4), 0);
  const std::size_t at = 12 + 8 + 18;
  d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), chunk, chunk + sizeof chunk);
  const std::size_t form = d.size() - 8;
  for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<unsigned char>(form >> (24 - 8 * i));
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(d.data(), 1, d.size(), out);
  std::fclose(out);
}

// The instrument record libsndfile gives for the file, empty when it has none.
std::vector<unsigned char> instrumentOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<unsigned char> record(sizeof(SF_INSTRUMENT), 0);
  if (f == nullptr || sf_command(f, SFC_GET_INSTRUMENT, record.data(),
                                 static_cast<int>(record.size())) != SF_TRUE) {
    record.clear();
  }
  if (f != nullptr) sf_close(f);
  return record;
}

// Writes `frames` frames of a 16-bit ramp (or float, with `floats`) in `format`'s container,
// with a broadcast record whose coding history holds `history` bytes (none when negative) and,
// for AIFF, an instrument record.
void writeInputFile(const std::string& path, int container, int frames, int channels,
                    int history = -1, bool floats = false) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = channels;
  info.format = container | (floats ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  if (history >= 0) {
    std::vector<unsigned char> record(offsetof(SF_BROADCAST_INFO, coding_history) + 16384, 0);
    auto* b = reinterpret_cast<SF_BROADCAST_INFO*>(record.data());
    std::strcpy(b->description, "a test take");
    b->coding_history_size = static_cast<std::uint32_t>(history);
    std::memset(b->coding_history, 'h', static_cast<std::size_t>(history));
    const int size = static_cast<int>(offsetof(SF_BROADCAST_INFO, coding_history) + history);
    ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, record.data(), size), SF_TRUE);
  }
  std::vector<short> ramp(static_cast<std::size_t>(frames) * channels);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<short>(i % 20000 - 10000);
  sf_writef_short(f, ramp.data(), frames);
  sf_close(f);
  if (container == SF_FORMAT_AIFF) addAiffInstrument(path);
}

// The coding-history size libsndfile stored in the file (it appends a line of its own).
std::uint32_t storedHistory(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<unsigned char> record(offsetof(SF_BROADCAST_INFO, coding_history) + 16384, 0);
  std::uint32_t size = 0;
  if (f != nullptr && sf_command(f, SFC_GET_BROADCAST_INFO, record.data(),
                                 static_cast<int>(record.size())) == SF_TRUE) {
    std::memcpy(&size, record.data() + offsetof(SF_BROADCAST_INFO, coding_history_size),
                sizeof size);
  }
  if (f != nullptr) sf_close(f);
  return size;
}

std::unique_ptr<P_handle> sndioHandle(const std::string& path, int channels) {
  loadSndioMessages();
  auto h = std::make_unique<P_handle>();
  h->input[0].inputType = "num-num";
  h->input[0].name = path;
  h->numChannels = channels;
  return h;
}

std::vector<ModuleRef> buildInputs(P_handle& h) {
  std::vector<ModuleRef> modules;
  for (int c = 0; c < h.numChannels; ++c) {
    modules.emplace_back(new_canal_num_num(&h, &h.input[0], c, 0));
  }
  return modules;
}

TEST(SoundInputMetadata, BroadcastRecordBySizeOfItsCodingHistory) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/bext.wav";
  writeInputFile(path, SF_FORMAT_WAV, 100, 1, 10);
  const int added = static_cast<int>(storedHistory(path)) - 10;  // libsndfile's own line
  ASSERT_GT(added, 0);
  struct Case {
    int stored;  // coding-history bytes in the file
    std::size_t shortRecord, longRecord;
    bool message;
  } cases[] = {
      {254, 864, 0, false},
      {256, 0, 9824, false},
      {9214, 0, 9824, false},
      {9216, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    writeInputFile(path, SF_FORMAT_WAV, 100, 1, c.stored - added);
    ASSERT_EQ(storedHistory(path), static_cast<std::uint32_t>(c.stored));
    auto h = sndioHandle(path, 1);
    h->output[0].meta = true;
    trv_test::PrintCapture capture;
    std::vector<ModuleRef> modules = buildInputs(*h);
    const InputSoundMetadata& m = h->soundOutput.inputMeta;
    EXPECT_TRUE(m.read);
    EXPECT_EQ(m.broadcast256.size(), c.shortRecord);
    EXPECT_EQ(m.broadcast9216.size(), c.longRecord);
    const std::vector<unsigned char>& kept = c.shortRecord != 0 ? m.broadcast256 : m.broadcast9216;
    if (!kept.empty()) {
      const auto* b = reinterpret_cast<const SF_BROADCAST_INFO*>(kept.data());
      EXPECT_STREQ(b->description, "a test take");
      EXPECT_EQ(b->coding_history_size, static_cast<std::uint32_t>(c.stored));
    }
    const std::string text = capture.take();
    EXPECT_EQ(text.find("BEXT coding history was too long (9216) to be preserved (max size is "
                        "9214)") != std::string::npos,
              c.message)
        << text;
    EXPECT_TRUE(m.instrument.empty());  // a WAV input never keeps an instrument record
  }
}

TEST(SoundInputMetadata, InstrumentPeakAndTheMetaSwitch) {
  const trv_test::TempDirectory dir;
  struct Case {
    const char* name;
    int container;
    bool floats, meta;
    bool read, instrument, peak;
  } cases[] = {
      {"a.aiff", SF_FORMAT_AIFF, false, true, true, true, false},
      {"f.wav", SF_FORMAT_WAV, true, true, true, false, true},
      {"s.wav", SF_FORMAT_WAV, false, true, true, false, false},
      {"n.wav", SF_FORMAT_WAV, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name;
    writeInputFile(path, c.container, 300, 2, -1, c.floats);
    auto h = sndioHandle(path, 2);
    h->output[0].meta = c.meta;
    std::vector<ModuleRef> modules = buildInputs(*h);
    const InputSoundMetadata& m = h->soundOutput.inputMeta;
    EXPECT_EQ(m.read, c.read);
    EXPECT_EQ(m.peakChunk, c.peak);
    ASSERT_EQ(m.instrument.size(), c.instrument ? sizeof(SF_INSTRUMENT) : 0u);
    if (c.instrument) {
      EXPECT_EQ(m.instrument, instrumentOf(path));
    }
    // The output takes the input's sample kind where the command line chose none.
    EXPECT_EQ(h->output[1].formatExtra, c.floats ? 0 : 1);
    EXPECT_EQ(h->output[1].sampleBytes, c.floats ? 4 : 2);
  }
}

TEST(SoundInputProgress, RangeOfTheProcessedStretch) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/p.wav";
  writeInputFile(path, SF_FORMAT_WAV, 16000, 1);
  auto h = sndioHandle(path, 1);
  h->reader.startSample[0] = 4000;
  std::vector<ModuleRef> modules = buildInputs(*h);
  EXPECT_DOUBLE_EQ(h->soundOutput.progressStart, 0.5);
  EXPECT_DOUBLE_EQ(h->soundOutput.progressEnd, 2.0);
}

SNDFILE* inPlaceFile(const P_handle& h) {
  return static_cast<SNDFILE*>(h.soundOutput.inPlaceFile);
}

TEST(SoundInputInPlace, HandsTheFileOverWithTheSegmentStartAndItsLock) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/in.wav";
  writeInputFile(path, SF_FORMAT_WAV, 20000, 2);
  auto h = sndioHandle(path, 2);
  h->output[0].inPlace = 1;
  h->reader.startSample[0] = 3000;
  h->reader.endSample[0] = 9000;
  std::vector<ModuleRef> modules = buildInputs(*h);
  SNDFILE* f = inPlaceFile(*h);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(h->output[0].name, path);
  EXPECT_EQ(h->soundOutput.inPlacePath, path);
  EXPECT_EQ(h->soundOutput.inPlaceStart, 3000);
  const int lock = h->soundOutput.inPlaceLock;
  EXPECT_GE(lock, 0);
  auto& owner = *static_cast<Module_Canal_sndio*>(modules[0].get());
  auto& other = *static_cast<Module_Canal_sndio*>(modules[1].get());
  EXPECT_TRUE(owner.mInPlace);
  EXPECT_FALSE(other.mInPlace);
  EXPECT_EQ(other.mReader, owner.mReader);
  // Run to the end: the read position is left at the segment's end for the tail.
  for (int pass = 0; pass < 10000; ++pass) {
    const int a = modules[0]->run(false);
    const int b = modules[1]->run(false);
    if (a == -1 && b == -1) break;
  }
  for (ModuleRef& m : modules) m->finish();
  EXPECT_EQ(sf_seek(f, 0, SEEK_CUR | SFM_READ), 9000);
  // Not taken by an output: the input still closes it and its lock (the sanitiser sees no leak).
  modules.clear();
  EXPECT_EQ(h->soundOutput.inPlaceFile, nullptr);
  EXPECT_EQ(h->soundOutput.inPlaceLock, -1);
  EXPECT_EQ(fcntl(lock, F_GETFD), -1);
}

TEST(SoundInputInPlace, RefusalsLeaveNoFileBehind) {
  const trv_test::TempDirectory dir;
  const std::string stereo = dir.path() + "/st.wav";
  writeInputFile(stereo, SF_FORMAT_WAV, 1000, 2);
  {
    // One selected channel of two, the other dropped: the file could not be rewritten whole.
    auto h = sndioHandle(stereo, 1);
    h->output[0].inPlace = 1;
    h->reader.channelGiven = true;
    h->reader.channel = 1;
    try {
      buildInputs(*h);
      FAIL() << "no error";
    } catch (const KernelExit& e) {
      EXPECT_NE(std::string(e.what()).find("in-place processing of one selected channel"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(h->soundOutput.inPlaceFile, nullptr);
  }
  {
    // Keeping the other channels: accepted, the kept channel is the one processed.
    auto h = sndioHandle(stereo, 2);
    h->output[0].inPlace = 1;
    h->reader.channelGiven = true;
    h->reader.channel = 1;
    h->reader.keepOtherChannels = true;
    std::vector<ModuleRef> modules = buildInputs(*h);
    EXPECT_NE(h->soundOutput.inPlaceFile, nullptr);
    EXPECT_TRUE(static_cast<Module_Canal_sndio*>(modules[0].get())->mInPlace);
    EXPECT_FALSE(static_cast<Module_Canal_sndio*>(modules[1].get())->mInPlace);
  }
  {
    // A failure later in the construction (an f0 file that cannot be read) after the file was
    // opened: nothing was handed over and the file is closed.
    auto h = sndioHandle(stereo, 1);
    h->output[0].inPlace = 1;
    h->input[0].f0File = dir.path() + "/missing.f0";
    EXPECT_ANY_THROW(buildInputs(*h));
    EXPECT_EQ(h->soundOutput.inPlaceFile, nullptr);
  }
}

std::vector<double> timesOf(const BPF& curve) {
  std::vector<double> times;
  for (const BreakPoint& p : curve) times.push_back(p.x);
  return times;
}

TEST(NextParamChange, DroppingPassedBreakPointsKeepsThePointInForce) {
  const trv_test::TempDirectory dir;
  const std::string path = dir.path() + "/bp.wav";
  writeInputFile(path, SF_FORMAT_WAV, 8000, 1);
  auto h = sndioHandle(path, 1);
  BPF& stretch = (*h->bpfSet.table)[eDilate];
  BPF& transp = (*h->bpfSet.table)[eTranspose];
  stretch.clear();
  transp.clear();
  for (double x : {0.0, 0.25, 0.5, 0.75}) stretch.push_back(BreakPoint{x, 1.0 + x});
  transp.push_back(BreakPoint{0.0, 0.0});
  transp.push_back(BreakPoint{0.6, 100.0});
  std::vector<ModuleRef> modules = buildInputs(*h);
  auto& in = *static_cast<Module_Canal_sndio*>(modules[0].get());
  // Without dropping: the curves stay; the next change is strictly after t.
  EXPECT_DOUBLE_EQ(in.next_param_change(0.5), 0.6);
  EXPECT_EQ(timesOf(stretch), (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
  // At a break point's time: the point before it is in force and stays, earlier ones go.
  EXPECT_DOUBLE_EQ(in.next_param_change(0.5, true), 0.6);
  EXPECT_EQ(timesOf(stretch), (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(timesOf(transp), (std::vector<double>{0.0, 0.6}));
  EXPECT_DOUBLE_EQ(stretch.getValue(0.6, true), 1.6);
  EXPECT_DOUBLE_EQ(in.next_param_change(0.7, true), 0.75);
  EXPECT_EQ(timesOf(stretch), (std::vector<double>{0.5, 0.75}));
  EXPECT_EQ(timesOf(transp), (std::vector<double>{0.6}));
  EXPECT_EQ(in.next_param_change(0.8, true), kNoTime);
  EXPECT_EQ(timesOf(stretch), (std::vector<double>{0.75}));
}

}  // namespace
}  // namespace trv_2_99_115
