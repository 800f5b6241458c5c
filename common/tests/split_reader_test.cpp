// The reader factory and the split reader: set-up checks with their messages, and several files
// read as the mean of all their channels.
#include "common/split_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/basic_sound_reader.h"
#include "common/create_reader.h"
#include "common/tests/sound_files.h"

namespace {

using oscorcommon::createReader;

// Sets up a file of `frames` frames whose channel c of frame f is `base` + f + c / 8.
std::string writeSound(const soundtest::TempDir& dir, const std::string& name, int rate,
                       int channels, int frames, double base) {
  // Eighths are exact in binary, so the expected values can be worked out without rounding: base
  // 1.0, frame 280, channel 1 gives 281.125.
  std::vector<double> v;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) v.push_back(base + f + c / 8.0);
  }
  const std::string path = dir.file(name);
  soundtest::writeWav(path, rate, channels, v);
  return path;
}

// Runs the factory only for its failure; a reader that does get built is destroyed at once. The
// handler also takes types derived from E, so asking for std::logic_error would accept
// std::invalid_argument too, and the compared message has to tell them apart.
template <class E>
std::string messageOf(int count, const char* const* paths) {
  try {
    createReader(count, paths);
  } catch (const E& e) {
    return e.what();
  } catch (...) {
    return "other exception";
  }
  return "no exception";
}

class SplitReader : public ::testing::Test {
 protected:
  // The framework builds a new fixture object for each test, so each test has its own folder and
  // names such as a.wav can be used again.
  soundtest::TempDir dir;
};

TEST_F(SplitReader, OnePathGivesAFileReaderWithTheFilesChannels) {
  const std::string a = writeSound(dir, "a.wav", 44100, 2, 100, 0.0);
  const char* paths[] = {a.c_str()};
  auto reader = createReader(1, paths);
  // The concrete type matters here: a single path must not go through the split reader, which
  // would mix the two channels into one.
  ASSERT_NE(dynamic_cast<oscorcommon::BasicSoundReader*>(reader.get()), nullptr);
  EXPECT_EQ(reader->channels(), 2);
  EXPECT_EQ(reader->frames(), 100);
}

TEST_F(SplitReader, SetUpFailuresNameWhatWasWrong) {
  const std::string a = writeSound(dir, "a.wav", 44100, 1, 100, 0.0);
  const std::string b = writeSound(dir, "b.wav", 48000, 1, 100, 0.0);
  const std::string c = writeSound(dir, "c.wav", 44100, 1, 120, 0.0);
  const std::string d = writeSound(dir, "d.wav", 48000, 1, 120, 0.0);
  const std::string missing = dir.file("missing.wav");
  const char* nullFirst[] = {nullptr};
  const char* nullSecond[] = {a.c_str(), nullptr};
  // The same existing file stands twice before the missing one, so the message must name the path
  // that failed and not the first of the list.
  const char* missingThird[] = {a.c_str(), a.c_str(), missing.c_str()};
  const char* missingOnly[] = {missing.c_str()};
  const char* rates[] = {a.c_str(), b.c_str()};
  const char* lengths[] = {a.c_str(), c.c_str()};
  // These two differ in rate and in length; the expected message shows that the rates are compared
  // first.
  const char* both[] = {a.c_str(), d.c_str()};
  EXPECT_EQ(messageOf<std::invalid_argument>(1, nullFirst), "invalid path at position 0");
  EXPECT_EQ(messageOf<std::invalid_argument>(2, nullSecond), "invalid path at position 1");
  EXPECT_EQ(messageOf<std::runtime_error>(3, missingThird), "error opening file '" + missing + "'");
  EXPECT_EQ(messageOf<std::runtime_error>(1, missingOnly), "error opening file '" + missing + "'");
  // The array holds valid paths, so only the count of 0 can cause this error.
  EXPECT_EQ(messageOf<std::logic_error>(0, rates),
            "internal error: invalid path count for split file");
  EXPECT_EQ(messageOf<std::runtime_error>(2, rates),
            "invalid split files: '" + a + "' and '" + b +
                "' have different sampling rates 44100 and 48000");
  EXPECT_EQ(messageOf<std::runtime_error>(2, lengths),
            "invalid split files: '" + a + "' and '" + c + "' have different lengths 100 and 120");
  EXPECT_EQ(messageOf<std::runtime_error>(2, both),
            "invalid split files: '" + a + "' and '" + d +
                "' have different sampling rates 44100 and 48000");
}

TEST_F(SplitReader, ReadsTheMeanOfAllChannelsOfAllFiles) {
  // Each channel has the same weight, not each file. Frame 280 has 281, 281.125 and 1280, whose
  // mean is about 614.04; a mean of the two file means would be about 780.53.
  const std::string stereo = writeSound(dir, "s.wav", 22050, 2, 300, 1.0);
  const std::string mono = writeSound(dir, "m.wav", 22050, 1, 300, 1000.0);
  const std::string mono2 = writeSound(dir, "m2.wav", 22050, 1, 300, 5000.0);
  {
    const char* paths[] = {stereo.c_str(), mono.c_str()};
    auto reader = createReader(2, paths);
    EXPECT_EQ(reader->channels(), 1);
    EXPECT_EQ(reader->sampleRate(), 22050);
    EXPECT_EQ(reader->frames(), 300);
    // The -1.0 filling shows which values a read touches: a read of 0 frames must leave them all,
    // while the read past the end must overwrite its last 20 with zeros.
    std::vector<double> dst(40, -1.0);
    EXPECT_EQ(reader->read(dst.data(), 0, 0), 0);
    EXPECT_EQ(dst, std::vector<double>(40, -1.0));
    EXPECT_EQ(reader->read(dst.data(), 280, 40), 20);  // the first read learns the end
    for (int k = 0; k < 40; ++k) {
      const int f = 280 + k;
      const double l = 1.0 + f, r = 1.0 + f + 0.125, m = 1000.0 + f;
      EXPECT_DOUBLE_EQ(dst[k], f < 300 ? (l + r + m) / 3.0 : 0.0) << f;
    }
    // A split reader refuses to be reopened or closed from outside. The repeated read then proves
    // that the refused calls left its state unchanged.
    EXPECT_THROW(reader->open(stereo.c_str(), 0, -1), std::logic_error);
    EXPECT_THROW(reader->close(true), std::logic_error);
    std::vector<double> again(40);
    reader->read(again.data(), 280, 40);
    EXPECT_EQ(again, dst);
  }
  {
    const char* paths[] = {mono.c_str(), mono2.c_str()};
    auto reader = createReader(2, paths);
    std::vector<double> dst(10);
    // Frames before the start read as zeros and the sound begins at its true place: k = 5 is frame
    // 0, with (1000 + 5000) / 2 = 3000.
    reader->read(dst.data(), -5, 10);
    for (int k = 0; k < 10; ++k) {
      const int f = k - 5;
      EXPECT_DOUBLE_EQ(dst[k], f < 0 ? 0.0 : ((1000.0 + f) + (5000.0 + f)) / 2.0);
    }
  }
}

TEST_F(SplitReader, APartThatEndsEarlierIsAnInconsistentEof) {
  const std::string a = writeSound(dir, "a.wav", 8000, 1, 2000, 0.0);
  const std::string b = writeSound(dir, "b.wav", 8000, 1, 2000, 0.0);
  const char* paths[] = {a.c_str(), b.c_str()};
  auto reader = createReader(2, paths);
  const auto size = std::filesystem::file_size(b);
  // The file is cut only after the reader exists, so the length check at set-up saw 2000 frames in
  // both parts and the shortage can appear only while reading.
  std::filesystem::resize_file(b, size - 1500 * sizeof(double));  // b now ends at frame 500
  std::vector<double> dst(100);
  try {
    reader->read(dst.data(), 450, 100);  // 100 frames of a, 50 of b
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "error reading split files: inconsistent eof");
  }
}

// The readers take the rates of 1000 to 768000 Hz, for one file and for split files; outside them
// the file and the range are named.
TEST_F(SplitReader, RatesOutsideTheAcceptedRangeAreRefused) {
  // Both limits and their nearest neighbours outside are tried. The files are written anew under
  // the same names in each pass, and for the pair the message is expected to name the first file.
  for (int rate : {999, 1000, 768000, 768001}) {
    const std::string a = writeSound(dir, "a.wav", rate, 1, 100, 0.0);
    const std::string b = writeSound(dir, "b.wav", rate, 1, 100, 0.0);
    const char* one[] = {a.c_str()};
    const char* two[] = {a.c_str(), b.c_str()};
    const std::string refusal = "the sampling rate " + std::to_string(rate) +
                                " Hz of the sound file '" + a +
                                "' is outside the rates the analysis accepts, 1000 to 768000 Hz";
    const bool accepted = rate >= 1000 && rate <= 768000;
    EXPECT_EQ(messageOf<std::runtime_error>(1, one), accepted ? "no exception" : refusal) << rate;
    EXPECT_EQ(messageOf<std::runtime_error>(2, two), accepted ? "no exception" : refusal) << rate;
  }
}

// A sample that is not a finite number is refused with its file and place, in one file and in
// the parts of split files; a read that does not reach it passes.
TEST_F(SplitReader, SamplesThatAreNotNumbersAreRefusedWithTheirPlace) {
  std::vector<double> v(4000, 0.25);
  // Interleaved index 2401 is frame 1200 of the second channel. The message counts channels from 1
  // but frames from 0, and its time is 1200 / 8000 = 0.150 s.
  v[2 * 1200 + 1] = std::nan("");
  const std::string stereo = dir.file("nan.wav");
  soundtest::writeWav(stereo, 8000, 2, v);
  const std::string mono = writeSound(dir, "m.wav", 8000, 1, 1000, 0.0);
  std::vector<double> monoNan(1000, 0.5);
  // Negative infinity checks that the refusal covers more than NaN. Frame 720 at 8000 Hz is 0.090
  // s, and the channel is counted within its own file, not over the whole set.
  monoNan[720] = -HUGE_VAL;
  const std::string inf = dir.file("inf.wav");
  soundtest::writeWav(inf, 8000, 1, monoNan);
  struct Case {
    // The pointers refer to the path strings declared above, which must outlive the cases.
    std::vector<const char*> paths;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{stereo.c_str()},
       "the sound file '" + stereo +
           "' holds a sample that is not a finite number (channel 2 at 0.150 s, frame 1200)"},
      {{mono.c_str(), inf.c_str()},
       "the sound file '" + inf +
           "' holds a sample that is not a finite number (channel 1 at 0.090 s, frame 720)"},
  };
  for (const Case& c : cases) {
    auto reader = createReader(static_cast<int>(c.paths.size()), c.paths.data());
    // Room for the larger of the two reads: 2000 values for the stereo file, 1000 for the split
    // pair, which has one channel.
    std::vector<double> dst(static_cast<std::size_t>(1000 * reader->channels()));
    // Frames 0 to 599 end before both bad samples; the next read covers 600 to 1599 and so
    // includes frame 720 or 1200.
    EXPECT_NO_THROW(reader->read(dst.data(), 0, 600));
    try {
      reader->read(dst.data(), 600, 1000);
      // Unlike FAIL, this does not leave the function, so the remaining case still runs.
      ADD_FAILURE() << "no exception: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
