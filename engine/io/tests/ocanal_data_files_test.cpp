// Text, binary and template files of the analysis-data writers, read back with decoders written
// here from the formats' descriptions.

#include <cmath>
#include <cstring>

#include "engine/driver/tests/print_capture.h"
#include "engine/io/tests/data_output_test_support.h"

namespace {

using namespace trv_2_99_115;
using data_test::DataRig;
using data_test::ScratchDir;

// Template file: header {int mode, float rate, int L, name, zero padding}, then 16-byte records.
struct TemplateFile {
  int mode = 0;
  float rate = 0.0f;
  int nameField = 0;
  std::string name;
  std::string padding;
  struct Record {
    float time;
    int count, window, size;
  };
  std::vector<Record> records;
  std::string rest;  // bytes after the records (rows of the writer)
};

TemplateFile decodeTemplate(const std::string& bytes, int recordsExpected) {
  TemplateFile t;
  std::memcpy(&t.mode, bytes.data(), 4);
  std::memcpy(&t.rate, bytes.data() + 4, 4);
  std::memcpy(&t.nameField, bytes.data() + 8, 4);
  const std::string field = bytes.substr(12, static_cast<std::size_t>(t.nameField));
  t.name = field.substr(0, field.find('\0'));
  t.padding = field.substr(t.name.size());
  std::size_t at = 12 + static_cast<std::size_t>(t.nameField);
  for (int i = 0; i < recordsExpected && at + 16 <= bytes.size(); ++i, at += 16) {
    TemplateFile::Record r{};
    std::memcpy(&r.time, bytes.data() + at, 4);
    std::memcpy(&r.count, bytes.data() + at + 4, 4);
    std::memcpy(&r.window, bytes.data() + at + 8, 4);
    std::memcpy(&r.size, bytes.data() + at + 12, 4);
    t.records.push_back(r);
  }
  t.rest = bytes.substr(std::min(at, bytes.size()));
  return t;
}

std::vector<float> floatsOf(const std::string& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::vector<double> numbersOf(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  double v = 0.0;
  while (in >> v) out.push_back(v);
  return out;
}

TEST(DataFiles, TemplateHeaderPadsTheNameToWholeWords) {
  struct Case {
    std::string sound;
    int field;
  };
  const Case cases[] = {{"", 4}, {"abcde", 8}, {"abcdefgh", 12}};
  ScratchDir dir;
  for (const Case& c : cases) {
    DataRig rig(1, dir.file("spectrum.gab"), 8);
    DataOutputSettings s = data_test::settingsFor(2, 'g');
    s.gabmode = 3;
    s.soundFile = c.sound;
    rig.build(data_test::maker<Ocanal_Data_Ampphase>(), s);
    rig.setFrame(0, 0.25);
    rig.setData(0, {1, 0, 2, 0, 3, 0, 4, 0});
    rig.frame().fhead.extInfo.windowSize = 7;
    rig.frame().fhead.frameSize = 5;
    ASSERT_EQ(rig.run(0), 0);
    rig.finish();
    const TemplateFile t = decodeTemplate(data_test::readAll(dir.file("spectrum.gab")), 1);
    EXPECT_EQ(t.mode, 3);
    EXPECT_EQ(t.rate, 1000.0f);
    EXPECT_EQ(t.nameField, c.field) << c.sound;
    EXPECT_EQ(t.name, c.sound);
    EXPECT_EQ(t.padding, std::string(static_cast<std::size_t>(c.field) - c.sound.size(), '\0'));
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0].time, 0.25f);
    EXPECT_EQ(t.records[0].count, 4);
    EXPECT_EQ(t.records[0].window, 7);
    EXPECT_EQ(t.records[0].size, 5);
    // Default columns amplitude and phase, binary floats.
    EXPECT_EQ(floatsOf(t.rest), (std::vector<float>{1, 0, 2, 0, 3, 0, 4, 0}));
  }
}

TEST(DataFiles, TemplateFrameWithoutExtendedHeaderStopsTheRun) {
  ScratchDir dir;
  DataRig rig(1, dir.file("x.gab"), 8);
  rig.build(data_test::maker<Ocanal_Data_Ampphase>(), data_test::settingsFor(2, 'g'));
  rig.setFrame(0, 0.25);
  rig.frame().fhead.hasExt = false;
  const std::string error = data_test::errorOf([&] { rig.run(0); });
  EXPECT_NE(error.find("lacks its extended header"), std::string::npos) << error;
}

// Averaging over [1, 2] of frames every 0.5 s from 0: the frame at 2.5 carries the result.
TEST(DataFiles, SegmentAverageIsWrittenByTheFrameAfterTheSegment) {
  for (int mode : {1, 2}) {
    ScratchDir dir;
    DataRig rig(1, dir.file("avg.txt"), 4);
    DataOutputSettings s = data_test::settingsFor(2, 'a');
    s.averageMode = mode;
    s.averageSegments = "1 2";
    s.columns = "t amp phase";
    rig.build(data_test::maker<Ocanal_Data_Ampphase>(), s);
    const float amps[] = {100, 100, 1, 2, 6, 50, 70};
    for (int i = 0; i < 7; ++i) {
      rig.setFrame(0, 0.5 * i);
      rig.setData(0, {amps[i], 0.0f, 2.0f * amps[i], 0.0f});
      EXPECT_EQ(rig.run(0), 0);
    }
    rig.finish();
    const std::vector<double> v = data_test::readAll(dir.file("avg.txt")).empty()
                                      ? std::vector<double>{}
                                      : numbersOf(data_test::readAll(dir.file("avg.txt")));
    // Time, then (value, deviation) for two bins; the frames after the segment are dropped.
    ASSERT_EQ(v.size(), 5u) << mode;
    EXPECT_DOUBLE_EQ(v[0], 1.5);
    EXPECT_NEAR(v[1], mode == 1 ? 3.0 : 6.0, 1e-5);
    EXPECT_NEAR(v[2], std::sqrt(7.0), 1e-5);
    EXPECT_NEAR(v[3], mode == 1 ? 6.0 : 12.0, 1e-5);
    EXPECT_NEAR(v[4], 2.0 * std::sqrt(7.0), 1e-5);
  }
}

TEST(DataFiles, SegmentWithoutFramesWritesZerosAndEndOfDataRules) {
  // An averaging amplitude output into avg.txt over the segments `segments`.
  const auto averaging = [](DataRig& rig, ScratchDir& dir, const char* segments) {
    DataOutputSettings s = data_test::settingsFor(2, 'a');
    s.averageMode = 1;
    s.averageSegments = dir.file("segs.txt");
    data_test::writeFile(dir.file("segs.txt"), segments);
    s.columns = "t amp";
    rig.build(data_test::maker<Ocanal_Data_Ampphase>(), s);
  };
  {
    ScratchDir dir;
    trv_test::PrintCapture capture;
    DataRig rig(1, dir.file("avg.txt"), 4);
    averaging(rig, dir, "0.1 0.2\n1 3\n");
    // Nothing falls in [0.1, 0.2]: the frame at 0.5 writes zeros at its own time.
    rig.setFrame(0, 0.5);
    rig.setData(0, {9, 0, 9, 0});
    EXPECT_EQ(rig.run(0), 0);
    EXPECT_NE(capture.take().find(getMessage("ocanal-data:averagedatamissing")), std::string::npos);
    // Two frames pending in [1, 3] at the end of data: written, then -1.
    for (double t : {1.0, 2.0}) {
      rig.setFrame(0, t);
      rig.setData(0, {4, 0, 4, 0});
      EXPECT_EQ(rig.run(0), 0);
    }
    rig.frame().resize(0, false);  // the end-of-data frame carries no data
    EXPECT_EQ(rig.runEof(0), -1);
    rig.finish();
    EXPECT_EQ(numbersOf(data_test::readAll(dir.file("avg.txt"))),
              (std::vector<double>{0.5, 0, 0, 1.5, 4, 4}));
  }
  {
    ScratchDir dir;
    DataRig rig(1, dir.file("avg.txt"), 4);
    averaging(rig, dir, "5 6\n");
    // A zero-flagged frame in [5, 6] and one pending frame: nothing is written.
    rig.setFrame(0, 5.5);
    rig.frame().mZeroFrame = true;
    EXPECT_EQ(rig.run(0), 0);
    EXPECT_EQ(rig.runEof(0), -1);
    rig.finish();
    EXPECT_EQ(numbersOf(data_test::readAll(dir.file("avg.txt"))), std::vector<double>{});
  }
}

TEST(DataFiles, F0TextIsTimeThenTabAndFrequency) {
  ScratchDir dir;
  DataRig rig(1, dir.file("f0.txt"));
  rig.build(data_test::maker<Ocanal_Data_F0>(), data_test::settingsFor(5, 'a'));
  rig.setFrame(0, 0.5, {220, 0.9f, 0.5f, 1});
  EXPECT_EQ(rig.run(0), 0);
  rig.setFrame(0, 1.0, {1, 2, 3});  // no whole record: the time alone
  EXPECT_EQ(rig.run(0), 0);
  rig.setFrame(0, 1.5, {110, 0, 0, 0, 330, 0, 0, 0, 9});  // two records, the ninth float ignored
  EXPECT_EQ(rig.run(0), 0);
  EXPECT_EQ(rig.runEof(0), -1);
  rig.finish();
  EXPECT_EQ(data_test::readAll(dir.file("f0.txt")),
            "\n0.500000\t220.000000\n1.000000\n1.500000\t110.000000\t330.000000\n");
}

TEST(DataFiles, F0BinaryAndColumnValues) {
  ScratchDir dir;
  DataRig rig(1, dir.file("f0.bin"));
  DataOutputSettings s = data_test::settingsFor(5, 'b');
  s.columns = "time freq fmc amp adb score coeff phase";
  rig.build(data_test::maker<Ocanal_Data_F0>(), s);
  rig.setFrame(0, 0.25, {440, 0.7f, 0.0f, 0.3f});
  rig.run(0);
  rig.finish();
  EXPECT_EQ(floatsOf(data_test::readAll(dir.file("f0.bin"))),
            (std::vector<float>{0.25f, 440, 6900, 0, -400, 0.7f, 0.3f, 0}));
}

TEST(DataFiles, PeakRowsUnderARowLimitAndIncompleteRecords) {
  ScratchDir dir;
  DataRig rig(1, dir.file("peaks.txt"), 8, eAMPFREQ_REP, 44100.0);
  DataOutputSettings s = data_test::settingsFor(3, 'a');
  s.columns = "n freq amp index";
  s.maxRows = 2;
  s.fftSize = 1024;
  rig.build(data_test::maker<Ocanal_Data_Ampfreq>(), s);
  rig.setFrame(0, 0.1);
  rig.setData(0, {0.5f, 0, 0.9f, 0, 0.7f, 0, 0.1f, 0}, {100, 200, 300, 1000});
  rig.run(0);
  // Three frequencies but the data holds only two whole pairs and a half: two peaks.
  rig.setFrame(0, 0.2);
  rig.setData(0, {0.5f, 0, 0.9f, 0, 0.75f}, {1000, 200, 300});
  rig.run(0);
  rig.finish();
  EXPECT_EQ(numbersOf(data_test::readAll(dir.file("peaks.txt"))),
            (std::vector<double>{2, 200, 0.9, 5, 300, 0.7, 7, 2, 1000, 0.5, 23, 200, 0.9, 5}));
}

TEST(DataFiles, FormantRowsReadWholeRecordsAndTheFirstUnderALimit) {
  ScratchDir dir;
  DataRig rig(1, dir.file("formants.txt"));
  DataOutputSettings s = data_test::settingsFor(6, 'a');
  s.columns = "freq largeur phase";
  rig.build(data_test::maker<Ocanal_Data_Formant>(), s);
  rig.setFrame(0, 0.1, {500, 1, 80, 1500, 0.5f, 120, 2500});  // the last record is incomplete
  rig.run(0);
  rig.writer<Ocanal_Data_Formant>().maxValues = 1;
  rig.setFrame(0, 0.2, {600, 1, 90, 1600, 0.5f, 130});
  rig.run(0);
  rig.setFrame(0, 0.3, {});
  rig.run(0);
  rig.finish();
  EXPECT_EQ(numbersOf(data_test::readAll(dir.file("formants.txt"))),
            (std::vector<double>{500, 80, 0, 1500, 120, 0, 600, 90, 0}));
}

TEST(DataFiles, AmpPhaseFrequencyFromPhaseAdvanceWithAGrowingFrame) {
  ScratchDir dir;
  // Connected with room for 4 bins; the frames then carry 9.
  DataRig rig(1, dir.file("ap.txt"), 8);
  DataOutputSettings s = data_test::settingsFor(2, 'a');
  s.columns = "freq index";
  s.maxRows = 2;  // no row limit applies to this writer
  rig.build(data_test::maker<Ocanal_Data_Ampphase>(), s);
  const int bins = 9;
  const double rate = 1600.0;
  const double hop = 32.0;
  const double binStep = rate / (2.0 * bins - 2.0);
  rig.frame().fhead.sampleRate = rate;
  rig.frame().fhead.inframeStep = hop;
  std::vector<float> data(2 * bins, 1.0f);
  for (int frame = 0; frame < 2; ++frame) {
    for (int k = 0; k < bins; ++k) {
      // The phase of bin k advances by k * binStep * 2 pi * hop / rate per frame.
      const double advance = k * binStep * 2.0 * 3.141592653589793 * hop / rate;
      data[2 * static_cast<std::size_t>(k) + 1] =
          static_cast<float>(std::remainder(advance * frame, 2.0 * 3.141592653589793));
    }
    rig.setFrame(0, 0.1 * frame);
    rig.setData(0, data);
    rig.run(0);
  }
  rig.finish();
  const std::vector<double> v = numbersOf(data_test::readAll(dir.file("ap.txt")));
  ASSERT_EQ(v.size(), 4u * bins);
  for (int k = 0; k < bins; ++k) {
    EXPECT_NEAR(v[2 * bins + 2 * k], k * binStep, 0.05) << k;
    EXPECT_EQ(v[2 * bins + 2 * k + 1], 0.0);
  }
  EXPECT_GE(rig.writer<Ocanal_Data_Ampphase>().previousPhases.size(), static_cast<size_t>(bins));
}

TEST(DataFiles, MaskTextRowsKeepTheHeaviestUnderALimit) {
  ScratchDir dir;
  DataRig rig(1, dir.file("mask.txt"), 15, eAMPFREQ_REP);
  DataOutputSettings s = data_test::settingsFor(4, 'a');
  s.maskType = 6;  // default columns: frequency, true pitch, amplitude in dB, weight
  s.maxRows = 2;
  rig.build(data_test::maker<Ocanal_Data_Mask>(), s);
  rig.setFrame(0, 0.1);
  rig.setData(0, {0.1f, 9, 1, 11, 0.2f, 1.0f, 9, 2, 22, 0.9f, 0.01f, 9, 3, 33, 0.5f, 7, 7},
              {100, 200, 300});
  rig.run(0);
  rig.finish();
  EXPECT_EQ(numbersOf(data_test::readAll(dir.file("mask.txt"))),
            (std::vector<double>{200, 22, 0, 0.9, 300, 33, -40, 0.5}));
}

TEST(DataFiles, TwoChannelTextOutputOpensOneFile) {
  ScratchDir dir;
  DataRig rig(2, dir.file("two.txt"));
  rig.build(data_test::maker<Ocanal_Data_F0>(), data_test::settingsFor(5, 'a'));
  EXPECT_EQ(rig.writer<Ocanal_Data_F0>(0).file, nullptr);
  ASSERT_NE(rig.writer<Ocanal_Data_F0>(1).file, nullptr);
  for (int c = 0; c < 2; ++c) {
    rig.setFrame(c, 0.5, {100.0f * (c + 1), 0, 0, 0});
    rig.run(c);
  }
  rig.finish();
  EXPECT_EQ(data_test::readAll(dir.file("two.txt")), "\n0.500000\t200.000000\n");
}

}  // namespace

namespace {

// The packed spectrum of a 64-point frame at 16 kHz of 0.25 + 0.5 sin(1 kHz) + 0.125 (-1)^t,
// computed here by a DFT in long double (its rounding noise cleared): DC 16 in element 0, Nyquist 8
// in element 1, bin 4 the sine's -16i, the other bins 0.
constexpr int kComplexN = 64;
constexpr int kComplexBins = kComplexN / 2 + 1;
constexpr double kComplexRate = 16000.0;

std::vector<float> packedTestSpectrum() {
  const long double pi = 3.14159265358979323846L;
  std::vector<float> spectrum(kComplexN + 2, 0.0f);
  for (int k = 0; k <= kComplexN / 2; ++k) {
    long double re = 0.0L;
    long double im = 0.0L;
    for (int t = 0; t < kComplexN; ++t) {
      const long double x = 0.25L + 0.5L * std::sin(2.0L * pi * 1000.0L * t / kComplexRate) +
                            0.125L * (t % 2 == 0 ? 1.0L : -1.0L);
      re += x * std::cos(2.0L * pi * k * t / kComplexN);
      im -= x * std::sin(2.0L * pi * k * t / kComplexN);
    }
    if (k == 0) {
      spectrum[0] = static_cast<float>(re);
    } else if (k == kComplexN / 2) {
      spectrum[1] = static_cast<float>(re);
    } else {
      spectrum[2 * static_cast<std::size_t>(k)] = static_cast<float>(re);
      spectrum[2 * static_cast<std::size_t>(k) + 1] = static_cast<float>(im);
    }
  }
  // Rounding noise of the empty bins would give them arbitrary phases.
  for (float& v : spectrum) {
    if (std::fabs(v) < 1e-3f) v = 0.0f;
  }
  return spectrum;
}

// Without a column list every bin is a row of its real and imaginary parts, the DC and Nyquist
// values unpacked into the first and last rows.
TEST(DataFiles, ComplexSpectrumRowsAreRealAndImaginaryParts) {
  ScratchDir dir;
  DataRig rig(1, dir.file("fft.txt"), kComplexN + 2, eCOMPLEX_REP, kComplexRate);
  rig.build(data_test::maker<Ocanal_Data_Complex>(), data_test::settingsFor(1, 'a'));
  rig.setFrame(0, 0.1);
  rig.setData(0, packedTestSpectrum());
  ASSERT_EQ(rig.run(0), 0);
  rig.finish();
  const std::string text = data_test::readAll(dir.file("fft.txt"));
  EXPECT_EQ(text.substr(0, 3), "\n\n\n");  // frame prefix, then the first row's line feed
  const std::vector<double> v = numbersOf(text);
  ASSERT_EQ(v.size(), static_cast<std::size_t>(2 * kComplexBins));
  for (int k = 0; k < kComplexBins; ++k) {
    const double re = k == 0 ? 16.0 : k == kComplexBins - 1 ? 8.0 : 0.0;
    const double im = k == 4 ? -16.0 : 0.0;
    EXPECT_NEAR(v[2 * static_cast<std::size_t>(k)], re, 1e-4) << k;
    EXPECT_NEAR(v[2 * static_cast<std::size_t>(k) + 1], im, 1e-4) << k;
  }
}

// A column list picks the bins' index, centre frequency, amplitude, phase, plot phase, 8-bit
// level and the frame's autoregressive coefficients (the first one written as 1, and only on
// as many rows as there are coefficients), over the bins -Ok and -OK select; amplitude/phase
// frames give the same rows. The level starts a line of its own and is kept apart from the
// column after it.
TEST(DataFiles, ComplexSpectrumColumnsOverABinRange) {
  for (const int code : {eCOMPLEX_REP, eAMPPHASE_REP}) {
    SCOPED_TRACE(code);
    std::vector<float> data = packedTestSpectrum();
    if (code == eAMPPHASE_REP) {
      // (amplitude, phase) pairs with the Nyquist pair at the end.
      std::vector<float> polar(data.size(), 0.0f);
      polar[0] = 16.0f;
      polar[2 * 4] = 16.0f;
      polar[2 * 4 + 1] = static_cast<float>(-M_PI / 2);
      polar[2 * (kComplexBins - 1)] = 8.0f;
      data = polar;
    }
    ScratchDir dir;
    DataRig rig(1, dir.file("cols.txt"), kComplexN + 2, code, kComplexRate);
    DataOutputSettings s = data_test::settingsFor(1, 'a');
    s.columns = "i,chan,amp,phase,plot_phase,amp8db,cf";
    s.indexLow = 0;
    s.indexHigh = 5;
    rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
    rig.setFrame(0, 0.1, {0.5f, -0.9f, 0.2f}, 2);
    rig.setData(0, data);
    ASSERT_EQ(rig.run(0), 0);
    rig.finish();
    const std::vector<double> v = numbersOf(data_test::readAll(dir.file("cols.txt")));
    // Six rows of six values, and the coefficient on rows 0 to 2 only.
    ASSERT_EQ(v.size(), 6u * 6u + 3u);
    std::size_t at = 0;
    const double coefficients[3] = {1.0, -0.9, 0.2};
    for (int k = 0; k <= 5; ++k) {
      SCOPED_TRACE(k);
      const double amplitude = k == 0 || k == 4 ? 16.0 : 0.0;
      const double phase = k == 4 ? -M_PI / 2 : 0.0;
      EXPECT_EQ(v[at++], k);
      EXPECT_NEAR(v[at++], k * kComplexRate / kComplexN, 1e-3);
      EXPECT_NEAR(v[at++], amplitude, 1e-4);
      EXPECT_NEAR(v[at++], phase, 1e-4);
      EXPECT_NEAR(v[at++], phase + 10.0 * k, 1e-4);
      EXPECT_EQ(v[at++], amplitude > 1.0 ? 255.0 : 0.0);
      if (k < 3) {
        EXPECT_NEAR(v[at++], coefficients[k], 1e-6);
      }
    }
  }
}

// The 8-bit level of a column: -116 dB and below give 0, 0 dB and above 255, and the levels in
// between follow 255 + dB * 255 / 116 rounded to the nearest integer.
TEST(DataFiles, ComplexSpectrumLevelColumn) {
  const double dbs[] = {-130.0, -116.0, -58.0, -1.0, 0.0, 6.0};
  ScratchDir dir;
  DataRig rig(1, dir.file("level.txt"), 2 * 8, eCOMPLEX_REP, kComplexRate);
  DataOutputSettings s = data_test::settingsFor(1, 'a');
  s.columns = "amp8db";
  rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
  std::vector<float> data(2 * 8, 0.0f);
  for (int k = 1; k <= 6; ++k) {
    data[2 * static_cast<std::size_t>(k)] = static_cast<float>(std::pow(10.0, dbs[k - 1] / 20));
  }
  rig.setFrame(0, 0.1);
  rig.setData(0, data);
  ASSERT_EQ(rig.run(0), 0);
  rig.finish();
  const std::vector<double> v = numbersOf(data_test::readAll(dir.file("level.txt")));
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[0], 0.0);  // amplitude 0
  for (int k = 1; k <= 6; ++k) {
    const double db = dbs[k - 1];
    const double expected = db <= -116.0 ? 0.0
                            : db >= 0.0  ? 255.0
                                         : std::floor(255.5 + db * 255 / 116);
    EXPECT_EQ(v[static_cast<std::size_t>(k)], expected) << db;
  }
}

// The binary gabarit record of each mode after the 16-byte frame record: its element count
// follows the bin range, modes 2 to 5 start at bin 0 whatever the first bin, mode 4 keeps the
// DC value's sign and takes the frame's bin frequencies.
TEST(DataFiles, ComplexGabaritRecordsByMode) {
  std::vector<float> data = packedTestSpectrum();
  data[0] = -16.0f;  // a negative DC value
  std::vector<float> freqs(kComplexBins);
  for (int k = 0; k < kComplexBins; ++k) freqs[static_cast<std::size_t>(k)] = 1000.0f + k;
  struct Case {
    int mode;
    std::vector<float> expected;  // bins 2 to 5 selected
  };
  const float q = static_cast<float>(-M_PI / 2);
  const float pi = static_cast<float>(M_PI);
  const Case cases[] = {
      {1, {0, 0, 16, 0}},
      {6, {0, 0, 16, 0}},
      {2, {pi, 0, 0, 0, q, 0}},
      {3, {16, pi, 0, 0, 0, 0, 0, 0, 16, q, 0, 0}},
      {4, {0, -16, 1001, 0, 1002, 0, 1003, 0, 1004, 16, 1005, 0}},
      {5, {-16, 0, 0, 0, 0, 0, 0, 0, 0, -16, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ScratchDir dir;
    DataRig rig(1, dir.file("g.gab"), kComplexN + 2, eCOMPLEX_REP, kComplexRate);
    DataOutputSettings s = data_test::settingsFor(1, 'g');
    s.gabmode = c.mode;
    s.indexLow = 2;
    s.indexHigh = 5;
    rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
    for (int f = 0; f < 2; ++f) {
      rig.setFrame(0, 0.1 * f);
      rig.setData(0, data, freqs);
      ASSERT_EQ(rig.run(0), 0);
    }
    rig.finish();
    const std::string bytes = data_test::readAll(dir.file("g.gab"));
    const TemplateFile first = decodeTemplate(bytes, 1);
    ASSERT_EQ(first.records.size(), 1u);
    EXPECT_EQ(first.records[0].count, kComplexBins);
    const std::vector<float> payload = floatsOf(first.rest.substr(0, 4 * c.expected.size()));
    ASSERT_EQ(payload.size(), c.expected.size());
    for (std::size_t i = 0; i < payload.size(); ++i) {
      EXPECT_NEAR(payload[i], c.expected[i], 1e-4) << i;
    }
    // Two frames of the same size: the second record follows the first payload.
    EXPECT_EQ(first.rest.size(), 2 * 4 * c.expected.size() + 16);
  }
}

// A named text, binary or template file holds one channel: the first channel of a stereo run
// finds no file open and stops the run, instead of losing its frames; stdout takes every
// channel, and so does SDIF.
TEST(DataFiles, ComplexOutputOfSeveralChannelsToOneNamedFileIsRefused) {
  struct Case {
    char format;
    bool toStdout;
    bool refused;
  };
  const Case cases[] = {{'a', false, true},
                        {'b', false, true},
                        {'g', false, true},
                        {'a', true, false},
                        {'s', false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.format) + (c.toStdout ? " stdout" : ""));
    ScratchDir dir;
    DataRig rig(2, c.toStdout ? "stdout" : dir.file("two.txt"), kComplexN + 2, eCOMPLEX_REP,
                kComplexRate);
    DataOutputSettings s = data_test::settingsFor(1, c.format == 'b' ? 'x' : c.format);
    if (c.format == 'g' || c.format == 's') s.gabmode = 1;
    const std::string error =
        data_test::errorOf([&] { rig.build(data_test::maker<Ocanal_Data_Complex>(), s); });
    if (c.refused) {
      EXPECT_NE(error.find(getMessage("ocanal-data:nofile")), std::string::npos) << error;
      EXPECT_TRUE(rig.modules.empty());
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(rig.modules.size(), 2u);
    }
  }
}

// Gabarit mode 0 writes one byte per selected bin: the level of the bin's power.
TEST(DataFiles, ComplexGabaritLevelBytes) {
  ScratchDir dir;
  DataRig rig(1, dir.file("g0.gab"), kComplexN + 2, eCOMPLEX_REP, kComplexRate);
  DataOutputSettings s = data_test::settingsFor(1, 'g');
  s.gabmode = 0;
  s.indexLow = 3;
  s.indexHigh = 5;
  std::vector<float> data(kComplexN + 2, 0.0f);
  data[2 * 4] = 0.1f;      // -20 dB
  data[2 * 5 + 1] = 2.0f;  // above 0 dB
  rig.build(data_test::maker<Ocanal_Data_Complex>(), s);
  rig.setFrame(0, 0.0);
  rig.setData(0, data);
  ASSERT_EQ(rig.run(0), 0);
  rig.finish();
  const TemplateFile t = decodeTemplate(data_test::readAll(dir.file("g0.gab")), 1);
  ASSERT_EQ(t.rest.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(t.rest[0]), 0);
  EXPECT_NEAR(static_cast<unsigned char>(t.rest[1]), 255.5 - 20.0 * 255 / 116, 1.0);
  EXPECT_EQ(static_cast<unsigned char>(t.rest[2]), 255);
}

}  // namespace
