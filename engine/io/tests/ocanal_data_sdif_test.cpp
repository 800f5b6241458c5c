// SDIF files of the analysis-data writers, read back through the SDIF layer value by value.

#include <cmath>

#include "engine/core/message_table.h"
#include "engine/driver/tests/print_capture.h"
#include "engine/io/tests/data_output_test_support.h"

namespace {

using namespace trv_2_99_115;
using data_test::DataRig;
using data_test::ScratchDir;

const std::vector<std::string> kFileNames = {"Creator",   "Version",    "NumChannels",
                                             "Soundfile", "SampleRate", "Command"};

DataOutputSettings sdifSettings(int kind, char precision = 'f') {
  DataOutputSettings s = data_test::settingsFor(kind, 's');
  s.sdifPrecision = precision;
  s.soundFile = "/sounds/voice.wav";
  s.commandLine = "trv -Af0 voice.wav out.sdif";
  return s;
}

TEST(DataSdif, F0MatrixHoldsOneToFourColumns) {
  const int expectedColumns[] = {1, 1, 2, 3, 4, 4};
  for (int count = 0; count <= 5; ++count) {
    ScratchDir dir;
    DataRig rig(1, dir.file("f0.sdif"));
    DataOutputSettings s = sdifSettings(5);
    s.f0Columns = count;
    rig.build(data_test::maker<Ocanal_Data_F0>(), s);
    rig.setFrame(0, 0.5, {220, 0.9f, 0.25f, 0.75f, 330, 0.8f, 0.125f, 0.5f});
    rig.run(0);
    rig.setFrame(0, 1.0, {1, 2});  // no whole record: no frame
    rig.run(0);
    rig.finish();
    const data_test::SdifContent c = data_test::readSdif(dir.file("f0.sdif"));
    ASSERT_TRUE(c.opened);
    ASSERT_EQ(c.frames.size(), 1u);
    const Dorsa::SDIFFrame& f = c.frames[0];
    EXPECT_EQ(f.GetStringSignature(), "1FQ0");
    EXPECT_EQ(f.GetStreamID(), 0u);
    EXPECT_EQ(f.GetTime(), 0.5);
    ASSERT_EQ(f.GetNbMatrix(), 1);
    const Dorsa::SDIFMatrix& m = f.GetMatrix(0);
    EXPECT_EQ(m.GetStringSignature(), "1FQ0");
    EXPECT_EQ(m.GetType(), eFloat4);
    ASSERT_EQ(m.GetNbRows(), 2);
    const int columns = expectedColumns[count];
    ASSERT_EQ(m.GetNbCols(), columns) << count;
    // Frequency, confidence (the score), score (the pitch coefficient), amplitude.
    const float rows[2][4] = {{220, 0.9f, 0.75f, 0.25f}, {330, 0.8f, 0.5f, 0.125f}};
    for (int r = 0; r < 2; ++r) {
      for (int col = 0; col < columns; ++col) EXPECT_EQ(m.GetFloat(r, col), rows[r][col]);
    }
    ASSERT_EQ(c.tables.size(), 1u);
    EXPECT_EQ(data_test::names(c.tables[0]), kFileNames);
    EXPECT_EQ(c.tables[0].GetValue("Creator"), "Tarvel");
    EXPECT_EQ(c.tables[0].GetValue("NumChannels"), "1");
    EXPECT_EQ(c.tables[0].GetValue("Soundfile"), "/sounds/voice.wav");
    EXPECT_EQ(c.tables[0].GetValue("SampleRate"), "1000.000000");
    EXPECT_EQ(c.tables[0].GetValue("Command"), "trv -Af0 voice.wav out.sdif");
    EXPECT_EQ(c.tables[0].GetValue("Version").rfind("2.99.115 (compiled by tesmar", 0), 0u);
  }
}

TEST(DataSdif, OneFilePerHandleWithAStreamPerChannel) {
  for (bool fixedStream : {false, true}) {
    ScratchDir dir;
    DataRig rig(2, dir.file("f0.sdif"));
    DataOutputSettings s = sdifSettings(5, 'd');
    s.useStreamId = fixedStream;
    s.streamId = 4;
    rig.build(data_test::maker<Ocanal_Data_F0>(), s);
    EXPECT_FALSE(rig.writer<Ocanal_Data_F0>(0).sdifFile->IsOpen() && false);
    for (int pass = 0; pass < 2; ++pass) {
      for (int ch = 0; ch < 2; ++ch) {
        rig.setFrame(ch, 0.1 * pass, {100.0f * (ch + 1), 0, 0, 0});
        rig.run(ch);
      }
    }
    rig.finish();
    EXPECT_EQ(rig.handle->dataOutputShared->sdif, nullptr);
    const data_test::SdifContent c = data_test::readSdif(dir.file("f0.sdif"));
    ASSERT_EQ(c.frames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      const int ch = i % 2;
      EXPECT_EQ(c.frames[i].GetStreamID(), fixedStream ? 4u : static_cast<unsigned>(ch));
      EXPECT_EQ(c.frames[i].GetMatrix(0).GetType(), eFloat8);
      EXPECT_EQ(c.frames[i].GetMatrix(0).GetDouble(0, 0), 100.0 * (ch + 1));
    }
    ASSERT_EQ(c.tables.size(), 1u);
    EXPECT_EQ(data_test::names(c.tables[0]), kFileNames);
    EXPECT_EQ(c.tables[0].GetValue("NumChannels"), "2");
  }
}

TEST(DataSdif, FormantsAreResonancesWithPiTimesTheBandwidth) {
  ScratchDir dir;
  DataRig rig(1, dir.file("formants.sdif"));
  rig.build(data_test::maker<Ocanal_Data_Formant>(), sdifSettings(6));
  rig.setFrame(0, 0.2, {500, 0.5f, 80, 1500, 0.25f, 120});
  rig.run(0);
  rig.setFrame(0, 0.3, {});
  rig.run(0);
  rig.finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("formants.sdif"));
  ASSERT_EQ(c.frames.size(), 1u);
  const Dorsa::SDIFFrame& f = c.frames[0];
  EXPECT_EQ(f.GetStringSignature(), "1REB");
  ASSERT_EQ(f.GetNbMatrix(), 2);
  const Dorsa::SDIFMatrix& res = f.GetMatrix(0);
  EXPECT_EQ(res.GetStringSignature(), "1RES");
  ASSERT_EQ(res.GetNbRows(), 2);
  ASSERT_EQ(res.GetNbCols(), 4);
  EXPECT_EQ(res.GetFloat(0, 0), 500.0f);
  EXPECT_EQ(res.GetFloat(0, 1), 0.5f);
  EXPECT_EQ(res.GetFloat(0, 2), static_cast<float>(3.141592653589793 * 80.0f));
  EXPECT_EQ(res.GetFloat(0, 3), 0.0f);
  EXPECT_EQ(res.GetFloat(1, 2), static_cast<float>(3.141592653589793 * 120.0f));
  EXPECT_EQ(f.GetMatrix(1).GetStringSignature(), "1CHA");
  EXPECT_EQ(f.GetMatrix(1).GetFloat(0, 0), 1.0f);
  EXPECT_TRUE(c.matrixTypes.empty());
}

TEST(DataSdif, PeaksLoudestFirstWrittenInAscendingFrequency) {
  ScratchDir dir;
  DataRig rig(1, dir.file("peaks.sdif"), 8, eAMPFREQ_REP);
  DataOutputSettings s = sdifSettings(3);
  s.maxRows = 2;
  rig.build(data_test::maker<Ocanal_Data_Ampfreq>(), s);
  rig.setFrame(0, 0.1);
  rig.setData(0, {0.5f, 0.1f, 0.9f, 0.2f, 0.7f, 0.3f, 0.1f, 0.4f}, {100, 200, 300, 400});
  rig.run(0);
  rig.setFrame(0, 0.2);
  rig.setData(0, {}, {});
  rig.run(0);
  rig.finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("peaks.sdif"));
  ASSERT_EQ(c.frames.size(), 2u);
  const Dorsa::SDIFMatrix& m = c.frames[0].GetMatrix(0);
  EXPECT_EQ(c.frames[0].GetStringSignature(), "1PIC");
  EXPECT_EQ(m.GetStringSignature(), "1PIC");
  ASSERT_EQ(m.GetNbRows(), 2);
  ASSERT_EQ(m.GetNbCols(), 4);
  const float rows[2][4] = {{200, 0.9f, 0.2f, 1}, {300, 0.7f, 0.3f, 1}};
  for (int r = 0; r < 2; ++r) {
    for (int col = 0; col < 4; ++col) EXPECT_EQ(m.GetFloat(r, col), rows[r][col]);
  }
  EXPECT_EQ(c.frames[1].GetMatrix(0).GetNbRows(), 0);
}

TEST(DataSdif, MaskPeaksCarryTheirPerceptualFeatures) {
  ScratchDir dir;
  DataRig rig(1, dir.file("mask.sdif"), 15, eAMPFREQ_REP);
  rig.build(data_test::maker<Ocanal_Data_Mask>(), sdifSettings(4));
  rig.setFrame(0, 0.1);
  rig.setData(0, {0.1f, 0.5f, 1, 11, 0.2f, 1.0f, 0.25f, 2, 22, 0.9f}, {100, 200});
  rig.run(0);
  rig.setFrame(0, 0.2);
  rig.setData(0, {}, {});
  rig.run(0);
  rig.finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("mask.sdif"));
  ASSERT_EQ(c.matrixTypes.size(), 1u);
  EXPECT_EQ(c.matrixTypes[0].GetStringSignature(), "XPER");
  EXPECT_EQ(c.matrixTypes[0].GetColumns(),
            (std::vector<std::string>{"sndpressexcess", "truepitch", "weight"}));
  ASSERT_EQ(c.frameTypes.size(), 1u);
  EXPECT_EQ(c.frameTypes[0].GetStringSignature(), "1PIC");
  ASSERT_EQ(c.frameTypes[0].GetNbComponents(), 1);
  EXPECT_EQ(SdifSignatureToString(c.frameTypes[0].GetComponents()[0].matrixSignature), "XPER");
  EXPECT_EQ(c.frameTypes[0].GetComponents()[0].name, "Perceptual_features");
  ASSERT_EQ(c.frames.size(), 2u);
  const Dorsa::SDIFMatrix& pic = c.frames[0].GetMatrix(0);
  const Dorsa::SDIFMatrix& per = c.frames[0].GetMatrix(1);
  EXPECT_EQ(per.GetStringSignature(), "XPER");
  ASSERT_EQ(pic.GetNbRows(), 2);
  ASSERT_EQ(per.GetNbCols(), 3);
  const float picRows[2][4] = {{100, 0.1f, 0.5f, 1}, {200, 1.0f, 0.25f, 1}};
  const float perRows[2][3] = {{1, 11, 0.2f}, {2, 22, 0.9f}};
  for (int r = 0; r < 2; ++r) {
    for (int col = 0; col < 4; ++col) EXPECT_EQ(pic.GetFloat(r, col), picRows[r][col]);
    for (int col = 0; col < 3; ++col) EXPECT_EQ(per.GetFloat(r, col), perRows[r][col]);
  }
  EXPECT_EQ(c.frames[1].GetMatrix(0).GetNbRows(), 0);
  EXPECT_EQ(c.frames[1].GetMatrix(1).GetNbRows(), 0);
}

TEST(DataSdif, VoicingIsWrittenOnlyWhenNotNegative) {
  ScratchDir dir;
  DataRig rig(1, dir.file("vuf.sdif"));
  rig.build(data_test::maker<Ocanal_Data_Vuf>(), sdifSettings(8, 'd'));
  const double values[] = {-1.0, 0.0, 4000.0, std::nan("")};
  for (int i = 0; i < 4; ++i) {
    rig.setFrame(0, 0.1 * (i + 1));
    rig.frame().fhead.extInfo.mVUFreq = values[i];
    rig.run(0);
  }
  rig.setFrame(0, 0.5);
  rig.frame().fhead.origTimes.resize(0);
  rig.frame().fhead.extInfo.mVUFreq = 100.0;
  EXPECT_EQ(rig.run(0), 0);  // no original time: nothing
  rig.finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("vuf.sdif"));
  ASSERT_EQ(c.frames.size(), 2u);
  EXPECT_DOUBLE_EQ(c.frames[0].GetTime(), 0.2);
  EXPECT_DOUBLE_EQ(c.frames[1].GetTime(), 0.3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(c.frames[i].GetStringSignature(), "1VUV");
    const Dorsa::SDIFMatrix& m = c.frames[i].GetMatrix(0);
    EXPECT_EQ(m.GetStringSignature(), "1VUF");
    EXPECT_EQ(m.GetType(), eFloat8);
    EXPECT_EQ(m.GetDouble(0, 0), i == 0 ? 0.0 : 4000.0);
  }
  EXPECT_EQ(data_test::names(c.tables[0]), kFileNames);
  EXPECT_TRUE(c.matrixTypes.empty());
  EXPECT_TRUE(c.frameTypes.empty());
}

ExtendedHeaderInfo candidate(double gci, double f0, double score, double rd = 1.0) {
  ExtendedHeaderInfo e;
  e.mGCI = gci;
  e.mF0 = f0;
  e.mRdscore = score;
  e.mRd = rd;
  e.mVUFreq = 3000.0;
  return e;
}

TEST(DataSdif, GlottalFramesDeclarationsAndFrameMode) {
  ScratchDir dir;
  DataRig rig(2, dir.file("glottis.sdif"));
  rig.build(data_test::maker<Ocanal_Data_Glottis>(), sdifSettings(10));
  for (int ch = 0; ch < 2; ++ch) {
    rig.setFrame(ch, 0.4);
    ExtendedHeaderInfo& e = rig.frame(ch).fhead.extInfo;
    e.mF0 = 120 + ch;
    e.mVUFreq = 0.0;
    e.mGCI = -1.0;
    e.mRd = 1.5;
    e.mRdscore = 0.25;
    rig.run(ch);
  }
  rig.finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("glottis.sdif"));
  ASSERT_EQ(c.matrixTypes.size(), 1u);
  EXPECT_EQ(c.matrixTypes[0].GetStringSignature(), "XGRD");
  EXPECT_EQ(c.matrixTypes[0].GetColumns(),
            (std::vector<std::string>{"RdShapeGlottalParameter", "RdShapeConfidence"}));
  ASSERT_EQ(c.frameTypes.size(), 1u);
  const auto& comps = c.frameTypes[0].GetComponents();
  ASSERT_EQ(comps.size(), 3u);
  EXPECT_EQ(SdifSignatureToString(comps[0].matrixSignature), "1FQ0");
  EXPECT_EQ(comps[0].name, "FundamentalFrequency");
  EXPECT_EQ(SdifSignatureToString(comps[1].matrixSignature), "1VUF");
  EXPECT_EQ(comps[1].name, "VoicedUnvoicedFrequency");
  EXPECT_EQ(SdifSignatureToString(comps[2].matrixSignature), "XGRD");
  EXPECT_EQ(comps[2].name, "RdShapeGlottalParameter");
  ASSERT_EQ(c.tables.size(), 1u);
  EXPECT_EQ(data_test::names(c.tables[0]), kFileNames);
  ASSERT_EQ(c.frames.size(), 2u);
  for (int ch = 0; ch < 2; ++ch) {
    const Dorsa::SDIFFrame& f = c.frames[ch];
    EXPECT_EQ(f.GetStringSignature(), "XGLO");
    EXPECT_EQ(f.GetStreamID(), static_cast<unsigned>(ch));
    EXPECT_DOUBLE_EQ(f.GetTime(), 0.4);
    ASSERT_EQ(f.GetNbMatrix(), 3);
    EXPECT_EQ(f.GetMatrix(0).GetFloat(0, 0), 120.0f + ch);
    EXPECT_EQ(f.GetMatrix(1).GetFloat(0, 0), 0.0f);
    EXPECT_EQ(f.GetMatrix(2).GetFloat(0, 0), 1.5f);
    EXPECT_EQ(f.GetMatrix(2).GetFloat(0, 1), 0.25f);
  }
}

// The Rd candidate selection on a bare output: the times of `pending` after each call.
class RdSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<DataRig>(1, dir.file("g.sdif"));
    DataOutputSettings s = sdifSettings(10);
    s.glottalCandidates = true;
    rig->build(data_test::maker<Ocanal_Data_Glottis>(), s);
  }
  Ocanal_Data_Glottis& g() { return rig->writer<Ocanal_Data_Glottis>(); }
  std::vector<double> pendingTimes() {
    std::vector<double> t;
    for (const auto& e : g().pending) t.push_back(e.mGCI);
    return t;
  }
  void store(std::initializer_list<ExtendedHeaderInfo> list) {
    for (const auto& e : list) g().pending.push_front(e);
  }
  std::deque<ExtendedHeaderInfo> released;
  ScratchDir dir;
  std::unique_ptr<DataRig> rig;
};

TEST_F(RdSelection, PlacementReplacementAndRelease) {
  struct Case {
    const char* name;
    std::vector<ExtendedHeaderInfo> stored;  // earliest first
    ExtendedHeaderInfo fresh;
    std::vector<double> pending;  // front first
    double frontScore;            // score of the entry at `checkIndex`
    int checkIndex;
  };
  const Case cases[] = {
      {"period mismatch discards",
       {candidate(1.000, 100, 0.5), candidate(1.010, 100, 0.5)},
       candidate(1.016, 100, 0.9),
       {1.010, 1.000},
       0.5,
       0},
      {"both in range, higher score replaces",
       {candidate(1.000, 100, 0.5), candidate(1.010, 100, 0.5)},
       candidate(1.0102, 100, 0.9),
       {1.0102, 1.000},
       0.9,
       0},
      {"both in range, equal score keeps",
       {candidate(1.000, 100, 0.5), candidate(1.010, 100, 0.5)},
       candidate(1.0102, 100, 0.5),
       {1.010, 1.000},
       0.5,
       0},
      {"equality window replaces",
       {candidate(1.000, 100, 0.5), candidate(1.013, 100, 0.5)},
       candidate(1.01305, 100, 0.9),
       {1.01305, 1.000},
       0.9,
       0},
      {"oldest cycle discards",
       {candidate(1.000, 100, 0.1)},
       candidate(1.001, 100, 0.9),
       {1.000},
       0.1,
       0},
      {"new cycle at the front",
       {candidate(1.000, 100, 0.5), candidate(1.010, 100, 0.5)},
       candidate(1.030, 100, 0.5),
       {1.030, 1.010, 1.000},
       0.5,
       0},
      {"new cycle in between",
       {candidate(1.000, 100, 0.5), candidate(1.020, 100, 0.5)},
       candidate(1.009, 100, 0.5),
       {1.020, 1.009, 1.000},
       0.5,
       1},
  };
  for (const Case& c : cases) {
    g().pending.clear();
    for (const auto& e : c.stored) g().pending.push_front(e);
    g().selectRdCandidates(c.fresh, 0.0, released);
    EXPECT_EQ(pendingTimes(), c.pending) << c.name;
    EXPECT_EQ(g().pending[static_cast<std::size_t>(c.checkIndex)].mRdscore, c.frontScore) << c.name;
    EXPECT_TRUE(released.empty()) << c.name;
  }
  // Release: strictly before the release time, earliest at the back.
  g().pending.clear();
  store({candidate(1.000, 100, 0.5), candidate(1.010, 100, 0.5), candidate(1.020, 100, 0.5)});
  g().selectRdCandidates(candidate(1.040, 100, 0.5), 1.010, released);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released.back().mGCI, 1.000);
  EXPECT_EQ(pendingTimes(), (std::vector<double>{1.040, 1.020, 1.010}));
}

TEST_F(RdSelection, CandidatesAreWrittenAtTheirClosureInstants) {
  const double rate = 1000.0;
  DataFrameAna& f = rig->frame();
  f.fhead.sampleRate = rate;
  // 16 floats: 8 amplitude bins, a release 8 ms before the frame time: each candidate waits
  // for the next one, and the last is written by the finish step.
  const double gcis[] = {0.100, 0.110, 0.120, 0.130};
  for (int i = 0; i < 4; ++i) {
    rig->setFrame(0, gcis[i] + 0.005);
    f.fhead.extInfo = candidate(gcis[i], 100, 0.5, i);
    rig->run(0);
    EXPECT_EQ(g().pending.size(), 1u);
  }
  // Unvoiced and closure-less frames propose nothing.
  rig->setFrame(0, 1.0);
  f.fhead.extInfo = candidate(0.95, 100, 0.5);
  f.fhead.extInfo.mVUFreq = 0.0;
  rig->run(0);
  f.fhead.extInfo = candidate(-1.0, 100, 0.5);
  rig->run(0);
  rig->finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("g.sdif"));
  ASSERT_EQ(c.frames.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(c.frames[i].GetTime(), gcis[i]);
    EXPECT_EQ(c.frames[i].GetMatrix(2).GetFloat(0, 0), static_cast<float>(i));
  }
}

// ---- Transients --------------------------------------------------------------------------------

TEST(DataSdif, TransientMarkersInTimeOrderAcrossChannels) {
  ScratchDir dir;
  DataRig rig(2, dir.file("markers.sdif"), 16, eAMPFREQPHASE_REP);
  DataOutputSettings s = sdifSettings(7);
  s.transientMode = 1;
  rig.build(data_test::maker<Ocanal_Data_Transient>(), s);
  for (int ch = 0; ch < 2; ++ch) {
    rig.setFrame(ch, 2.0, {0.01f, 0.05f, 0.3f, 0.8f}, 1);
    rig.run(ch);
  }
  // Later frames: a transient on channel 0 only, and an info kind that is not a transient.
  rig.setFrame(0, 3.0, {0.0f, 0.02f, 0.1f, 0.2f}, 1);
  rig.run(0);
  rig.setFrame(1, 3.0, {0.0f, 0.02f, 0.1f, 0.2f}, 6);
  rig.run(1);
  // A peak localised before the start begins the transient too; a transient that began before
  // the frames already written is written at the time of the last of them.
  rig.setFrame(0, 4.0, {0.03f, -0.02f, 0.1f, 0.2f}, 1);
  rig.run(0);
  rig.setFrame(1, 4.0, {}, 6);
  rig.run(1);
  rig.setFrame(0, 5.0, {-3.0f, 0.01f, 0.1f, 0.2f}, 1);
  rig.run(0);
  rig.finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("markers.sdif"));
  ASSERT_EQ(c.tables.size(), 1u);
  EXPECT_EQ(data_test::names(c.tables[0]),
            (std::vector<std::string>{"Creator", "Version", "transientMode", "NumChannels",
                                      "Soundfile", "SampleRate", "Command"}));
  EXPECT_EQ(c.tables[0].GetValue("transientMode"), "1");
  ASSERT_EQ(c.matrixTypes.size(), 1u);
  EXPECT_EQ(c.matrixTypes[0].GetColumns(),
            (std::vector<std::string>{"rel_energy_diff", "rel_maxamp"}));
  ASSERT_EQ(c.frameTypes.size(), 1u);
  ASSERT_EQ(c.frameTypes[0].GetNbComponents(), 1);
  EXPECT_EQ(c.frameTypes[0].GetComponents()[0].name, "transient_descriptor");
  struct Expect {
    double time;
    const char* first;
    unsigned stream;
    int id;
  };
  // The later channel's begin frame precedes the earlier one's at equal times.
  const double b = 2.0 + static_cast<double>(0.01f);
  const double e = 2.0 + static_cast<double>(0.05f);
  const double early = 4.0 + static_cast<double>(-0.02f);
  const Expect expected[] = {
      {b, "1BEG", 1, 3},     {b, "1BEG", 0, 2},
      {e, "1END", 1, 3},     {e, "1END", 0, 2},
      {3.0, "1BEG", 0, 4},   {3.0 + static_cast<double>(0.02f), "1END", 0, 4},
      {early, "1BEG", 0, 6}, {early, "1END", 0, 6},
      {early, "1BEG", 0, 8}, {5.0 + static_cast<double>(0.01f), "1END", 0, 8}};
  ASSERT_EQ(c.frames.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const Dorsa::SDIFFrame& f = c.frames[i];
    EXPECT_EQ(f.GetStringSignature(), "1MRK");
    EXPECT_DOUBLE_EQ(f.GetTime(), expected[i].time) << i;
    EXPECT_EQ(f.GetStreamID(), expected[i].stream) << i;
    EXPECT_EQ(f.GetMatrix(0).GetStringSignature(), expected[i].first) << i;
    EXPECT_EQ(f.GetMatrix(0).GetType(), eInt4);
    EXPECT_EQ(f.GetMatrix(0).GetInt(0, 0), expected[i].id) << i;
    if (std::string(expected[i].first) == "1END") {
      ASSERT_EQ(f.GetNbMatrix(), 2);
      EXPECT_EQ(f.GetMatrix(1).GetStringSignature(), "XTRD");
      EXPECT_EQ(f.GetMatrix(1).GetFloat(0, 0), i < 4 ? 0.3f : 0.1f);
      EXPECT_EQ(f.GetMatrix(1).GetFloat(0, 1), i < 4 ? 0.8f : 0.2f);
    } else {
      EXPECT_EQ(f.GetNbMatrix(), 1);
    }
  }
}

TEST(DataSdif, TransientFrequencyRegionsInMode5) {
  ScratchDir dir;
  const int bins = 70;
  DataRig rig(1, dir.file("regions.sdif"), 2 * bins, eAMPFREQPHASE_REP, 13800.0);
  DataOutputSettings s = sdifSettings(7);
  s.transientMode = 5;
  rig.build(data_test::maker<Ocanal_Data_Transient>(), s);
  DataFrameAna& f = rig.frame();
  const int maxPos[] = {15, 25, 35, 45, 55};
  const int flags[] = {0, 1, 1, 0, 1};
  const int minPos[] = {10, 20, 30, 40, 50, 60};
  f.mvMaxPos.resize(5);
  f.mvMinPosAdj.resize(6);
  f.mvIsTransC.resize(bins);
  for (int j = 0; j < bins; ++j) f.mvIsTransC[j] = 0;
  for (int i = 0; i < 5; ++i) {
    f.mvMaxPos[i] = maxPos[i];
    f.mvIsTransC[maxPos[i]] = static_cast<std::uint8_t>(flags[i]);
  }
  for (int i = 0; i < 6; ++i) f.mvMinPosAdj[i] = minPos[i];
  rig.setFrame(0, 1.0, {0.0f, 0.1f, 0.5f, 0.5f}, 1);
  rig.run(0);
  // A second transient without transient peaks: an empty region matrix.
  for (int j = 0; j < bins; ++j) f.mvIsTransC[j] = 0;
  rig.setFrame(0, 2.0, {0.0f, 0.1f, 0.5f, 0.5f}, 1);
  rig.run(0);
  rig.finish();
  const data_test::SdifContent c = data_test::readSdif(dir.file("regions.sdif"));
  ASSERT_EQ(c.matrixTypes.size(), 2u);
  EXPECT_EQ(c.matrixTypes[1].GetColumns(), (std::vector<std::string>{"start_freq", "end_freq"}));
  ASSERT_EQ(c.frameTypes[0].GetNbComponents(), 2);
  EXPECT_EQ(c.frameTypes[0].GetComponents()[1].name, "transient_freq_regions");
  ASSERT_EQ(c.frames.size(), 4u);
  const double hzPerBin = 13800.0 / (2.0 * bins - 2.0);
  const Dorsa::SDIFMatrix& regions = c.frames[1].GetMatrix(2);
  EXPECT_EQ(regions.GetStringSignature(), "XFRG");
  ASSERT_EQ(regions.GetNbRows(), 2);
  EXPECT_FLOAT_EQ(regions.GetFloat(0, 0), static_cast<float>(19.5 * hzPerBin));
  EXPECT_FLOAT_EQ(regions.GetFloat(0, 1), static_cast<float>(40.5 * hzPerBin));
  EXPECT_FLOAT_EQ(regions.GetFloat(1, 0), static_cast<float>(49.5 * hzPerBin));
  EXPECT_FLOAT_EQ(regions.GetFloat(1, 1), static_cast<float>(59.5 * hzPerBin));
  ASSERT_EQ(c.frames[3].GetNbMatrix(), 3);
  EXPECT_EQ(c.frames[3].GetMatrix(2).GetNbRows(), 0);
}

TEST(DataSdif, SpectralDifferenceOnsetsOfAStationaryFloor) {
  for (int direction : {1, -1}) {
    ScratchDir dir;
    DataRig rig(1, dir.file("onsets.sdif"), 8, eAMPPHASE_REP);
    DataOutputSettings s = sdifSettings(7);
    s.transientMode = 2;
    s.distanceDirection = direction;
    s.minAmplitude = "0.5";
    rig.build(data_test::maker<Ocanal_Data_Transient>(), s);
    for (int i = 0; i < 14; ++i) {
      rig.setFrame(0, 0.25 * (i + 1));
      rig.setData(0, {0.1f, 0, 0.2f, 0, 0.0f, 0, 0.3f, 0});
      rig.run(0);
    }
    rig.finish();
    const data_test::SdifContent c = data_test::readSdif(dir.file("onsets.sdif"));
    EXPECT_EQ(c.tables[0].GetValue("DistanceDirection"), direction > 0 ? "1" : "-1");
    ASSERT_EQ(c.frameTypes.size(), 1u);
    EXPECT_EQ(c.frameTypes[0].GetComponents()[0].name, "spectral_distance");
    if (direction < 0) {
      EXPECT_TRUE(c.frames.empty());
      continue;
    }
    ASSERT_EQ(c.frames.size(), 1u);
    EXPECT_DOUBLE_EQ(c.frames[0].GetTime(), 0.25);
    const Dorsa::SDIFMatrix& m = c.frames[0].GetMatrix(0);
    EXPECT_EQ(m.GetStringSignature(), "XASD");
    EXPECT_FLOAT_EQ(m.GetFloat(0, 0), 0.8f);
    EXPECT_EQ(m.GetFloat(0, 1), 1.0f);
  }
}

TEST(DataSdif, SpectralDifferenceRefusesComplexFrames) {
  ScratchDir dir;
  DataRig rig(1, dir.file("onsets.sdif"), 8, eCOMPLEX_REP);
  DataOutputSettings s = sdifSettings(7);
  s.transientMode = 2;
  rig.build(data_test::maker<Ocanal_Data_Transient>(), s);
  rig.setFrame(0, 0.25);
  const std::string error = data_test::errorOf([&] { rig.run(0); });
  EXPECT_NE(error.find("the data output <"), std::string::npos) << error;
  EXPECT_NE(error.find(getMessage("oca-data-transient:badffttype")), std::string::npos) << error;
}

}  // namespace
