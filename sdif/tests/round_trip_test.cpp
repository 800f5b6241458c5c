// Files of each family the system writes, written through the layer, checked with the
// independent reference decoder and read back through the layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "sdif/c_functions.h"
#include "sdif/entity.h"
#include "sdif/tests/reference_decoder.h"
#include "sdif/tests/test_files.h"

namespace {

using Dorsa::SDIFEntity;
using Dorsa::SDIFFrame;
using Dorsa::SDIFMatrix;
using Dorsa::SDIFNameValueTable;
using sdif_test::decodeReference;
using sdif_test::nameValueEntries;
using sdif_test::readBytes;
using sdif_test::RefFile;
using sdif_test::tempPath;

using Entries = std::vector<std::pair<std::string, std::string>>;

// The value is converted when it is set, so with the default eFloat4 a later read gives the
// nearest float, not the double passed in.
SDIFMatrix oneValue(const char* signature, double value, SdifDataTypeET type = eFloat4) {
  SDIFMatrix matrix(signature, 1, 1, type);
  matrix.Set(0, 0, value);
  return matrix;
}

// Break-point files: two name-value tables, 1FQ0 frames of one value and one of several
// values, and the long f0 form written by the C-style function on the entity's file.
TEST(SdifRoundTrip, BreakPointFile) {
  const std::string path = tempPath("breakpoint");
  SDIFEntity writer;
  SDIFNameValueTable info;
  info.AddNameValue("TableName", "FundamentalFrequency");
  info.AddNameValue("WrittenBy", SdifStringToNV("LibBPF Version : 1.0"));
  // SdifStringToNV maps each blank and the newline to one underscore, so two blanks before the 5
  // become two underscores and the text ends with one.
  info.AddNameValue("Date", SdifStringToNV("Wed Jun  5 21:49:08 1993\n"));
  SDIFNameValueTable user;
  // This value keeps its blank and goes in unconverted; the layer itself has to bring it back
  // unchanged.
  user.AddNameValue("Speaker", "A B");
  // Tables are handed over before OpenWrite, and each becomes a 1NVT frame of its own, in this
  // order.
  writer.AddNVT(info);
  writer.AddNVT(user);
  ASSERT_TRUE(writer.OpenWrite(path));
  const float xs[3] = {0.0f, 0.01f, 0.02f};
  const float ys[3] = {100.0f, 0.0f, 220.5f};
  SDIFFrame frame;
  for (int i = 0; i < 3; ++i) {
    // Without this the frame would keep the matrices of earlier rounds and grow with each write.
    frame.ClearData();
    frame.SetHeader("1FQ0", 0, xs[i]);
    frame.AddMatrix(oneValue("1FQ0", ys[i]));
    writer.WriteFrame(frame);
  }
  frame.ClearData();
  frame.SetHeader("1FQ0", 0, 0.03);
  SDIFMatrix row("1FQ0", 1, 3, eFloat4);
  const double values[3] = {1, 2, 3};
  row.SetRow(values, 0);
  frame.AddMatrix(row);
  writer.WriteFrame(frame);
  const float longForm[4] = {150.0f, 0.9f, 0.7f, 0.8f};  // f0, score, then the swapped pair
  // The function writes straight to the entity's file, so its frame must land behind those written
  // through WriteFrame; the decoder finds it as frame 4. It returns the bytes written, with no
  // padding here because 16 is a multiple of 8.
  EXPECT_EQ(SdifFWriteFrameAndOneMatrix(writer.GetFile(), SdifStringToSignature("1FQ0"), 0, 0.04,
                                        SdifStringToSignature("1FQ0"), eFloat4, 1, 4, longForm),
            56u);  // 24-byte frame header, 16-byte matrix header, 16 data bytes
  writer.Close();

  const RefFile ref = decodeReference(readBytes(path));
  EXPECT_EQ(ref.formatVersion, 3);
  EXPECT_EQ(ref.typesVersion, 1);
  ASSERT_EQ(ref.nameValueFrames.size(), 2u);
  EXPECT_EQ(ref.nameValueFrames[0].stream, 0xFFFFFFFDu);
  EXPECT_EQ(nameValueEntries(ref.nameValueFrames[0].matrices[0].text()),
            (Entries{{"TableName", "FundamentalFrequency"},
                     {"WrittenBy", "LibBPF_Version_:_1.0"},
                     {"Date", "Wed_Jun__5_21:49:08_1993_"}}));
  // No type was declared, so no 1TYP chunk is written at all.
  EXPECT_TRUE(ref.typeTexts.empty());
  ASSERT_EQ(ref.frames.size(), 5u);
  // Frame times are 64-bit, but this one started as a float, so the file holds the widened 0.01f
  // and not 0.01.
  EXPECT_EQ(ref.frames[1].time, static_cast<double>(0.01f));
  EXPECT_EQ(ref.frames[2].matrices[0].at(0, 0), 220.5);
  EXPECT_EQ(ref.frames[3].matrices[0].columns, 3);
  EXPECT_EQ(ref.frames[4].matrices[0].at(0, 3), static_cast<double>(0.8f));

  SDIFEntity reader;
  // The selection follows the path after "::" and names stream 0, frame 1FQ0 and matrix 1FQ0. The
  // name-value tables are still available under it.
  ASSERT_TRUE(reader.OpenRead(path + "::#0:1FQ0/1FQ0"));
  ASSERT_EQ(reader.GetNbNVT(), 2);
  EXPECT_EQ(reader.GetNVT(1).GetValue("Speaker"), "A B");
  std::vector<double> times;
  while (!reader.eof() && reader.ReadNextSelectedFrame(frame)) times.push_back(frame.GetTime());
  // The first three times came from floats and the last two from double literals, hence the mixed
  // expectations.
  EXPECT_EQ(times, (std::vector<double>{0.0, static_cast<double>(0.01f), static_cast<double>(0.02f),
                                        0.03, 0.04}));
}

// Spectral templates: five declarations, the IGBG header frame and 1GB1 data frames whose
// IGBF matrix holds -1 as unsigned 32-bit integers.
TEST(SdifRoundTrip, SpectralTemplateFile) {
  const std::string path = tempPath("template");
  SDIFEntity writer;
  // The list has no blanks after its commas; the written text puts one after each, so the
  // declaration is parsed and formatted again rather than copied.
  writer.AddMatrixType("IGBG", "gabmode,samplerate,nchannels,fftsize,numframes");
  writer.AddMatrixType("IGBF", "windowsize,framesize");
  writer.AddFrameType("IGBG", "IGBG gabaritinfo");
  // Matrix and frame types are declared in turn on purpose: the chunk has to keep this mixed
  // order.
  writer.AddMatrixType("1GB1", "amplitude");
  writer.AddFrameType("1GB1", "IGBF frameinfo; 1GB1 fftdata");
  ASSERT_TRUE(writer.OpenWrite(path));
  SDIFFrame frame;
  frame.SetHeader("IGBG", 0, -1.0);
  frame.AddMatrix(SDIFMatrix("IGBG", 1, 5, eFloat8));
  const double header[5] = {1.0, 44100.0, 1, 1024, -1};
  frame.GetMatrix(0).SetRow(header, 0);
  writer.WriteFrame(frame);
  frame.ClearData();
  frame.SetHeader("1GB1", 0, -1.0);
  frame.AddMatrix(SDIFMatrix("IGBF", 1, 2, eUInt4));
  // An int of -1 sets all 32 bits of the unsigned element, which reads back as 4294967295.
  frame.GetMatrix(0).Set(0, 0, -1);
  frame.GetMatrix(0).Set(0, 1, -1);
  frame.AddMatrix(SDIFMatrix("1GB1", 513, 1, eFloat8));
  for (double time : {0.5, 0.5116}) {
    frame.SetTime(time);
    // The size is the one it already has, so this must leave a usable matrix; all 513 elements are
    // then set anew.
    frame.GetMatrix(1).Resize(513, 1);
    for (int i = 0; i < 513; ++i) frame.GetMatrix(1).Set(i, 0, time * i);
    writer.WriteFrame(frame);
  }
  writer.Close();

  const RefFile ref = decodeReference(readBytes(path));
  // All five declarations share a single chunk.
  ASSERT_EQ(ref.typeTexts.size(), 1u);
  EXPECT_EQ(ref.typeTexts[0],
            "{\n"
            "  1MTD IGBG {gabmode, samplerate, nchannels, fftsize, numframes}\n"
            "  1MTD IGBF {windowsize, framesize}\n"
            "  1FTD IGBG\n  {\n    IGBG gabaritinfo;\n  }\n"
            "  1MTD 1GB1 {amplitude}\n"
            "  1FTD 1GB1\n  {\n    IGBF frameinfo;\n    1GB1 fftdata;\n  }\n"
            "}\n");
  ASSERT_EQ(ref.frames.size(), 3u);
  EXPECT_EQ(ref.frames[0].matrices[0].at(0, 3), 1024.0);
  // The type code for eUInt4, which the decoder reads as unsigned.
  EXPECT_EQ(ref.frames[1].matrices[0].type, 0x0204);
  EXPECT_EQ(ref.frames[1].matrices[0].at(0, 1), 4294967295.0);
  EXPECT_EQ(ref.frames[2].matrices[1].rows, 513);
  // The same product of doubles was stored in a 64-bit element, so it matches exactly.
  EXPECT_EQ(ref.frames[2].matrices[1].at(512, 0), 0.5116 * 512);

  SDIFEntity reader;
  ASSERT_TRUE(reader.OpenRead(path));
  const auto matrixTypes = reader.GetMatrixTypes();
  const auto frameTypes = reader.GetFrameTypes();
  // Reading back splits the mixed declarations into two lists, each in file order; 1GB1 is
  // therefore matrix type 2 and frame type 1.
  ASSERT_EQ(matrixTypes.size(), 3u);
  ASSERT_EQ(frameTypes.size(), 2u);
  EXPECT_EQ(matrixTypes[0].GetNbColumns(), 5);
  EXPECT_EQ(matrixTypes[2].GetStringSignature(), "1GB1");
  EXPECT_EQ(frameTypes[1].GetComponents()[1].name, "fftdata");
  // Without a selection the header frame comes first, followed by the data frame at 0.5.
  ASSERT_GT(reader.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix(0).GetInt(0, 0), 1);
  ASSERT_GT(reader.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix("IGBF").GetDouble(0, 0), 4294967295.0);
  // Row 100 of the first data frame holds 0.5 * 100.
  EXPECT_EQ(frame.GetMatrix("1GB1").GetDouble(100, 0), 50.0);
}

// Transient markers: begin frames with an int4 id, end frames with the id, XTRD and a region
// matrix that may be empty; the marker matrices read back through a matrix selection.
TEST(SdifRoundTrip, TransientMarkerFile) {
  const std::string path = tempPath("markers");
  SDIFEntity writer;
  Dorsa::MatrixType trd(SdifStringToSignature("XTRD"));
  trd.AddColumn("rel_energy_diff");
  trd.AddColumn("rel_maxamp");
  Dorsa::MatrixType frg(SdifStringToSignature("XFRG"));
  frg.AddColumn("start_freq");
  frg.AddColumn("end_freq");
  Dorsa::FrameType mrk(SdifStringToSignature("1MRK"));
  writer.AddMatrixType(trd);
  // The frame type takes the signature from the matrix type and adds a component name of its own.
  mrk.AddMatrixType(trd, "transient_descriptor");
  writer.AddMatrixType(frg);
  mrk.AddMatrixType(frg, "transient_freq_regions");
  writer.AddFrameType(mrk);
  ASSERT_TRUE(writer.OpenWrite(path));
  for (int id = 0; id < 2; ++id) {
    SDIFFrame begin;
    begin.SetHeader("1MRK", 1, 0.1 * id);
    // The two markers get ids 1 and 3, so a mix-up with the loop index would show.
    begin.AddMatrix(oneValue("1BEG", 1 + 2 * id, eInt4));
    writer.WriteFrame(begin);
    SDIFFrame end;
    end.SetHeader("1MRK", 1, 0.1 * id + 0.05);
    end.AddMatrix(oneValue("1END", 1 + 2 * id, eInt4));
    end.AddMatrix(SDIFMatrix("XTRD", 1, 2, eFloat4));
    end.GetMatrix(1).Set(0, 0, 0.5);
    // The row count is the loop index: 0 rows for the first marker, 1 for the second.
    end.AddMatrix(SDIFMatrix("XFRG", id, 2, eFloat4));  // no region for the first marker
    // The first marker's matrix has no row 0, and setting an element there would throw.
    if (id == 1) end.GetMatrix(2).Set(0, 1, 4000.0);
    writer.WriteFrame(end);
  }
  writer.Close();

  const RefFile ref = decodeReference(readBytes(path));
  ASSERT_EQ(ref.frames.size(), 4u);
  EXPECT_EQ(ref.frames[1].matrices[2].rows, 0);
  // 80 bytes: 16 for time, stream and count, three matrix headers of 16, 4 data bytes padded to 8,
  // and 8 for XTRD. The empty XFRG adds its header but no data.
  EXPECT_EQ(ref.frames[1].size, 16 + 3 * 16 + 8 + 8);
  EXPECT_EQ(ref.frames[3].matrices[2].at(0, 1), 4000.0);
  EXPECT_EQ(ref.frames[2].matrices[0].type, 0x0104);

  SDIFEntity reader;
  ASSERT_TRUE(reader.OpenRead(path));
  // The comma list accepts either marker matrix; XTRD and XFRG are left out, so an end frame
  // arrives with one matrix instead of three.
  reader.ChangeSelection(":1MRK/1BEG,1END");
  SDIFFrame frame;
  std::vector<int> ids;
  while (reader.ReadNextSelectedFrame(frame)) {
    ASSERT_EQ(frame.GetNbMatrix(), 1);
    ids.push_back(frame.GetMatrix(0).GetInt(0, 0));
  }
  // Begin and end frames alternate in the file, so each id appears twice in a row.
  EXPECT_EQ(ids, (std::vector<int>{1, 1, 3, 3}));
  // Declarations belong to the whole file and are not narrowed by the selection.
  EXPECT_EQ(reader.GetFrameTypes()[0].GetComponents()[1].name, "transient_freq_regions");
}

// Glottal parameters: three matrices per frame in 64-bit floats, with declarations.
TEST(SdifRoundTrip, GlottalFile) {
  const std::string path = tempPath("glottal");
  SDIFEntity writer;
  SDIFNameValueTable table;
  table.AddNameValue("Creator", "Tarvel");
  table.AddNameValue("Version", "2.99.115 (compiled by tesmar for Clayform on Jan  1 2024 )");
  // Semicolon, braces and backslash could be taken for the table's own syntax. The value is
  // checked through the layer's reader because nameValueEntries does not handle escapes.
  table.AddNameValue("Command", "trv -A -Oglot; rm {x}\\y");
  writer.AddNVT(table);
  writer.AddMatrixType("XGRD", "RdShapeGlottalParameter, RdShapeConfidence");
  // Two of the three components name matrix types with no declaration in this file; that must not
  // be refused.
  writer.AddFrameType("XGLO",
                      "1FQ0 FundamentalFrequency; 1VUF VoicedUnvoicedFrequency; XGRD "
                      "RdShapeGlottalParameter");
  ASSERT_TRUE(writer.OpenWrite(path));
  SDIFFrame frame;
  // The time is a placeholder, replaced by SetTime before each write.
  frame.SetHeader("XGLO", 2, -1.0);
  frame.AddMatrix(SDIFMatrix("1FQ0", 1, 1, eFloat8));
  frame.AddMatrix(SDIFMatrix("1VUF", 1, 1, eFloat8));
  frame.AddMatrix(SDIFMatrix("XGRD", 1, 2, eFloat8));
  for (int i = 0; i < 3; ++i) {
    frame.SetTime(0.0116 * i);
    // The matrices keep their size from frame to frame, so their elements are overwritten in place
    // and the frame needs no ClearData.
    frame.GetMatrix(0).Set(0, 0, 100.0 + i);
    frame.GetMatrix(1).Set(0, 0, 3000.1);
    frame.GetMatrix(2).Set(0, 0, 0.1 * i);
    frame.GetMatrix(2).Set(0, 1, 0.99);
    writer.WriteFrame(frame);
  }
  writer.Close();

  const RefFile ref = decodeReference(readBytes(path));
  ASSERT_EQ(ref.frames.size(), 3u);
  EXPECT_EQ(ref.frames[2].stream, 2u);
  // Written as 0.1 * 2, the same expression as in the loop, so the two doubles are equal to the
  // last bit.
  EXPECT_EQ(ref.frames[2].matrices[2].at(0, 0), 0.1 * 2);
  EXPECT_EQ(ref.frames[1].matrices[1].at(0, 0), 3000.1);

  SDIFEntity reader;
  ASSERT_TRUE(reader.OpenRead(path));
  EXPECT_EQ(reader.GetNVT(0).GetValue("Command"), "trv -A -Oglot; rm {x}\\y");
  EXPECT_EQ(reader.GetNVT(0).GetValue("Version"),
            "2.99.115 (compiled by tesmar for Clayform on Jan  1 2024 )");
  ASSERT_EQ(reader.GetFrameTypes().size(), 1u);
  EXPECT_EQ(reader.GetFrameTypes()[0].GetNbComponents(), 3);
  int count = 0;
  // At the end of the file this call returns 0, whereas ReadNextFrame throws SDIFEof there.
  while (reader.ReadNextSelectedFrame(frame)) {
    EXPECT_EQ(frame.GetMatrix("XGRD").GetDouble(0, 1), 0.99);
    ++count;
  }
  EXPECT_EQ(count, 3);
}

// Full analysis frames: a header frame with its stream map, a global-info frame, then 1GB7
// frames of 22 matrices of six element types, most of them empty, and finally the header's
// frame count rewritten in place.
TEST(SdifRoundTrip, FullAnalysisFrameFile) {
  const std::string path = tempPath("fullframe");
  // The four arrays run in parallel: index 17, for example, is XG7F with type eInt1, 4 rows and 1
  // column. A change in one needs the same position changed in the others.
  const char* names[22] = {"IGBF", "1GB7", "XG70", "XG71", "XG72", "XG73", "XG74", "XG75",
                           "XG76", "XG77", "XG78", "XG79", "XG7A", "XG7B", "XG7C", "XG7D",
                           "XG7E", "XG7F", "XG7G", "XG7H", "XG7I", "XG7J"};
  const SdifDataTypeET types[22] = {eUInt4,  eFloat4, eFloat8, eFloat4, eInt4,   eFloat8,
                                    eFloat8, eFloat8, eFloat8, eFloat4, eFloat4, eFloat4,
                                    eFloat4, eFloat4, eFloat4, eInt4,   eInt4,   eInt1,
                                    eInt1,   eInt1,   eUInt1,  eUInt1};
  const int rows[22] = {1, 513, 1, 1, 1, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 2, 0};
  const int columns[22] = {2, 3, 10, 12, 11, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
  SDIFEntity writer;
  SDIFNameValueTable table;
  table.AddNameValue("GabaritMode", "7");
  table.AddNameValue("Soundfile", "/tmp/voice.aiff");
  writer.AddNVT(table);
  Dorsa::MatrixType matrixType;
  Dorsa::FrameType frameType(SdifStringToSignature("1GB7"));
  for (int i = 0; i < 22; ++i) {
    // Clear drops the column and the signature of the previous round; without it columns would
    // pile up from type to type.
    matrixType.Clear();
    matrixType.SetSignature(names[i]);
    matrixType.AddColumn("c0");
    writer.AddMatrixType(matrixType);
    frameType.AddMatrixType(matrixType, std::string("part") + std::to_string(i));
  }
  writer.AddFrameType(frameType);
  ASSERT_TRUE(writer.OpenWrite(path));

  SDIFFrame header;
  header.SetHeader("IGBG", 2, -1.0);
  header.AddMatrix(SDIFMatrix("IGBG", 1, 5, eFloat4));
  // The final -1 stands in for the frame count, which is not known until the frames are written.
  const double values[5] = {7, 44100, 2, 1024, -1};
  header.GetMatrix(0).SetRow(values, 0);
  header.AddMatrix(SDIFMatrix("XS2C", 2, 2, eInt4));
  for (int c = 0; c < 2; ++c) {
    header.GetMatrix(1).Set(c, 0, c);
    header.GetMatrix(1).Set(c, 1, c);
  }
  writer.WriteFrame(header);
  SDIFFrame global;
  global.SetHeader("XIG7", 3, -0.5);
  global.AddMatrix(SDIFMatrix("XIG7", 1, 17, eFloat8));
  // 2^62 is a power of two, so a double holds it exactly and the later comparison can be exact.
  global.GetMatrix(0).Set(0, 0, 4611686018427387904.0);
  global.AddMatrix(SDIFMatrix("XICP", 2, 1, eInt4));
  global.GetMatrix(1).Set(1, 0, 1);
  writer.WriteFrame(global);

  SDIFFrame channel;
  // Resize creates the 22 matrices first, and Init then shapes each in place. This happens once;
  // afterwards the loop changes just the header and three elements.
  channel.Resize(22);
  for (int i = 0; i < 22; ++i) channel.GetMatrix(i).Init(names[i], rows[i], columns[i], types[i]);
  const int frames = 3;
  for (int f = 0; f < frames; ++f) {
    for (SdifUInt4 stream = 0; stream < 2; ++stream) {
      // SetHeader leaves the matrices alone, so both streams write the same 22 matrices under
      // different stream ids.
      channel.SetHeader("1GB7", stream, 0.01 * f);
      // The last element of the largest matrix, 513 by 3, so a wrong row stride or a short write
      // would show.
      channel.GetMatrix(1).Set(512, 2, -3.0 * f);
      channel.GetMatrix(17).Set(3, 0, -1 - f);
      // Values from 200 to 202 exceed the signed byte range and so tell eUInt1 from eInt1.
      channel.GetMatrix(20).Set(1, 0, 200 + f);
      writer.WriteFrame(channel);
    }
  }
  ASSERT_TRUE(writer.Rewind());
  // The count is that of time steps, 3, not of the 6 channel frames. Only a value changes, so the
  // header keeps the size that a rewrite in place requires.
  header.GetMatrix(0).Set(0, 4, frames);
  writer.WriteFrame(header);
  writer.Close();

  const RefFile ref = decodeReference(readBytes(path));
  // Header, global frame and 3 * 2 channel frames: the rewritten header did not add a ninth.
  ASSERT_EQ(ref.frames.size(), 2u + 2 * frames);
  EXPECT_EQ(ref.frames[0].matrices[0].at(0, 4), 3.0);  // rewritten frame count
  EXPECT_EQ(ref.frames[1].matrices[0].at(0, 0), 4611686018427387904.0);
  const sdif_test::RefFrame& last = ref.frames.back();
  ASSERT_EQ(last.matrices.size(), 22u);
  for (int i = 0; i < 22; ++i) {
    EXPECT_EQ(last.matrices[i].signature, names[i]);
    EXPECT_EQ(last.matrices[i].type, types[i]);
    EXPECT_EQ(last.matrices[i].rows, rows[i]);
  }
  // The last frame has f = 2, which gives -3 * 2, then -1 - 2, then 200 + 2.
  EXPECT_EQ(last.matrices[1].at(512, 2), -6.0);
  EXPECT_EQ(last.matrices[17].at(3, 0), -3.0);
  EXPECT_EQ(last.matrices[20].at(1, 0), 202.0);
  EXPECT_EQ(last.stream, 1u);

  SDIFEntity reader;
  ASSERT_TRUE(reader.OpenRead(path));
  EXPECT_EQ(reader.GetFrameTypes()[0].GetNbComponents(), 22);
  Dorsa::SelectionSet<unsigned int> frameSet;
  // XICP is the signature of a matrix here, not of a frame in this file, so it selects nothing;
  // the other three cover all the frames written.
  for (const char* s : {"IGBG", "1GB7", "XIG7", "XICP"}) frameSet.insert(SdifStringToSignature(s));
  reader.RestrictFrameSelection(frameSet);
  SDIFFrame frame;
  ASSERT_GT(reader.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix("IGBG").GetInt(0, 4), 3);
  EXPECT_EQ(frame.GetMatrix("XS2C").GetInt(1, 1), 1);
  ASSERT_GT(reader.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix(0).GetNbCols(), 17);
  int channelFrames = 0;
  while (reader.ReadNextSelectedFrame(frame)) {
    ASSERT_EQ(frame.GetNbMatrix(), 22);
    EXPECT_TRUE(frame.MatrixExists("XG7J"));
    EXPECT_EQ(frame.GetMatrix("XG74").GetNbRows(), 0);
    // Two streams share each time step, so halving the counter recovers f: reads 0 and 1 expect
    // -1, reads 2 and 3 expect -2.
    EXPECT_EQ(frame.GetMatrix("XG7F").GetInt(3, 0), -1 - channelFrames / 2);
    ++channelFrames;
  }
  EXPECT_EQ(channelFrames, 2 * frames);
}

// The structure engine's file: one table, four matrix and two frame types, the header frame on
// the stream after the channels and one 1GB0 frame of byte values per window.
TEST(SdifRoundTrip, StructureEngineFile) {
  const std::string path = tempPath("structure");
  const int n = 4;
  // The table is symmetric, so row i can serve as column i when it is passed to SetCol.
  const unsigned char similarity[n][n] = {
      {255, 10, 20, 30}, {10, 255, 40, 50}, {20, 40, 255, 60}, {30, 50, 60, 255}};
  const double times[n] = {0.5, 1.0, 1.5, 2.0};
  SDIFNameValueTable table;
  // Version stands at index 5, where the decoded text is checked, so the order of the entries
  // matters.
  for (const auto& entry : Entries{{"SampleRate", "44100"},
                                   {"GabaritMode", "0"},
                                   {"Command", "oscorsummary -i in.wav -o out.sdif"},
                                   {"Soundfile", "in.wav"},
                                   {"NumChannels", "2"},
                                   {"Version", "1.8.2"},
                                   {"Creator", "oscorsummary"}}) {
    table.AddNameValue(entry.first, entry.second);
  }
  SDIFEntity writer;
  writer.AddNVT(table);
  Dorsa::MatrixType igbg(SdifStringToSignature("IGBG"));
  for (const char* c : {"gabmode", "samplerate", "nchannels", "fftsize", "numframes"}) {
    igbg.AddColumn(c);
  }
  Dorsa::MatrixType xs2c(SdifStringToSignature("XS2C"));
  xs2c.AddColumn("stream_id");
  xs2c.AddColumn("channel");
  Dorsa::FrameType headerType(SdifStringToSignature("IGBG"));
  headerType.AddMatrixType(igbg, "gabaritinfo");
  headerType.AddMatrixType(xs2c, "stream2channel_map");
  Dorsa::MatrixType igbf(SdifStringToSignature("IGBF"));
  igbf.AddColumn("windowsize");
  igbf.AddColumn("framesize");
  Dorsa::MatrixType data(SdifStringToSignature("1GB0"));
  data.AddColumn("logampl");
  Dorsa::FrameType dataType(SdifStringToSignature("1GB0"));
  dataType.AddMatrixType(igbf, "frameinfo");
  dataType.AddMatrixType(data, "fftdata");
  // Types are added in the order in which the declarations should stand, each frame type after the
  // matrix types it was built from.
  writer.AddMatrixType(igbg);
  writer.AddMatrixType(xs2c);
  writer.AddFrameType(headerType);
  writer.AddMatrixType(igbf);
  writer.AddMatrixType(data);
  writer.AddFrameType(dataType);
  ASSERT_TRUE(writer.OpenWrite(path));
  // Inverts rows = fftsize / 2 + 1: 4 rows give 6, and 6 / 2 + 1 is 4 again.
  const int fftsize = 2 * n - 2;
  SDIFFrame frame;
  frame.SetHeader("IGBG", 2, -1.0);
  frame.Resize(2);
  frame.GetMatrix(0).Init("IGBG", 1, 5, eFloat4);
  // Column 0 is not set and keeps the zero from Init, which agrees with GabaritMode in the table.
  frame.GetMatrix(0).Set(0, 1, 44100.0);
  frame.GetMatrix(0).Set(0, 2, 2);
  frame.GetMatrix(0).Set(0, 3, fftsize);
  frame.GetMatrix(0).Set(0, 4, n);
  frame.GetMatrix(1).Init("XS2C", 2, 2, eInt4);
  for (int i = 0; i < 2; ++i) {
    frame.GetMatrix(1).Set(i, 0, i);
    frame.GetMatrix(1).Set(i, 1, i);
  }
  writer.WriteFrame(frame);
  // Clearing removes the header's matrices and signature, so both are set up again for the data
  // frames; the time follows in the loop.
  frame.ClearData();
  frame.SetSignature("1GB0");
  frame.SetStreamID(0);
  frame.Resize(2);
  frame.GetMatrix(0).Init("IGBF", 1, 2, eUInt4);
  frame.GetMatrix(0).Set(0, 0, fftsize);
  frame.GetMatrix(0).Set(0, 1, fftsize);
  frame.GetMatrix(1).Init("1GB0", n, 1, eUInt1);
  for (int i = 0; i < n; ++i) {
    frame.SetTime(times[i]);
    // SetCol reads one value per row through the pointer, so each row of the table must hold n
    // bytes.
    frame.GetMatrix(1).SetCol(similarity[i], 0);
    writer.WriteFrame(frame);
  }
  writer.Close();

  const RefFile ref = decodeReference(readBytes(path));
  ASSERT_EQ(ref.nameValueFrames.size(), 1u);
  EXPECT_EQ(nameValueEntries(ref.nameValueFrames[0].matrices[0].text()).at(5),
            (std::pair<std::string, std::string>("Version", "1.8.2")));
  ASSERT_EQ(ref.frames.size(), 1u + n);
  EXPECT_EQ(ref.frames[0].stream, 2u);
  EXPECT_EQ(ref.frames[0].matrices[1].type, 0x0104);
  for (int i = 0; i < n; ++i) {
    const sdif_test::RefFrame& f = ref.frames[1 + i];
    EXPECT_EQ(f.time, times[i]);
    // 64 bytes: 16 for time, stream and count, then 16 + 8 for IGBF, then 16 + 8 for 1GB0, whose 4
    // data bytes are padded to 8.
    EXPECT_EQ(f.size, 16 + 16 + 8 + 16 + 8);
    for (int r = 0; r < n; ++r) EXPECT_EQ(f.matrices[1].at(r, 0), similarity[i][r]);
  }

  SDIFEntity reader;
  // With a stream alone as the selection, the header on stream 2 is skipped and the first frame
  // read is the data frame at 0.5.
  ASSERT_TRUE(reader.OpenRead(path + "::#0"));
  ASSERT_GT(reader.ReadNextSelectedFrame(frame), 0);
  EXPECT_EQ(frame.GetTime(), 0.5);
  std::vector<unsigned char> column(n);
  // GetCol writes one value per row through a bare pointer, so the vector must already have n
  // elements.
  frame.GetMatrix("1GB0").GetCol(column.data(), 0);
  EXPECT_EQ(column, (std::vector<unsigned char>{255, 10, 20, 30}));
}

// The epoch program's step files: three tables read back by index, begin and end marker frames
// read with the frame loop that ends on SDIFEof, a curve frame with an empty matrix, and the
// 1PSO file with its declarations.
TEST(SdifRoundTrip, EpochProgramFiles) {
  const std::string zones = tempPath("zones");
  // The same list is written and later compared as a whole, which checks names, values and order
  // together.
  const Entries infoEntries = {{"Program", "EpochScan"},
                               {"Version", "1.0"},
                               {"UserName", "unknow"},
                               {"FileName", "voice.aiff"},
                               {"Time", "Wed_Jun__5_21:49:08_1993"},
                               {"WrittenBy", "DorsaLibrary"}};
  SDIFNameValueTable info, parameters, segment;
  for (const auto& e : infoEntries) info.AddNameValue(e.first, e.second);
  parameters.AddNameValue("External_f0", "No");
  parameters.AddNameValue("f0_fmin", "50.000000");
  segment.AddNameValue("SegmentType", "Voiced");
  {
    SDIFEntity writer;
    writer.AddNVT(info);
    writer.AddNVT(parameters);
    writer.AddNVT(segment);
    ASSERT_TRUE(writer.OpenWrite(zones));
    SDIFFrame begin, end;
    begin.SetHeader("1MRK", 0, 0.0);
    begin.AddMatrix(SDIFMatrix("1BEG", 1, 1, eFloat4));
    end.SetHeader("1MRK", 0, 0.0);
    end.AddMatrix(SDIFMatrix("1END", 1, 1, eFloat4));
    const double zone[3][2] = {{0.1, 0.3}, {0.5, 0.55}, {0.9, 1.2}};
    for (int i = 0; i < 3; ++i) {
      begin.SetTime(zone[i][0]);
      begin.GetMatrix(0).Set(0, 0, i);
      // Here the frame is written through its own Write, given the entity, rather than through
      // WriteFrame.
      begin.Write(writer);
      end.SetTime(zone[i][1]);
      end.GetMatrix(0).Set(0, 0, i);
      end.Write(writer);
    }
    writer.Close();
  }
  SDIFEntity reader;
  ASSERT_TRUE(reader.OpenRead(zones));
  ASSERT_EQ(reader.GetNbNVT(), 3);
  EXPECT_EQ(reader.GetNVT(0).GetEntries(), infoEntries);
  EXPECT_EQ(reader.GetNVT(1).GetValue("f0_fmin"), "50.000000");
  EXPECT_EQ(reader.GetNVT(2).GetValue("SegmentType"), "Voiced");
  // Taking the signature to a number and back must give the same four characters, or the selection
  // would match no frame.
  reader.ChangeSelection(":" + SdifSignatureToString(SdifStringToSignature("1MRK")) + "/1BEG,1END");
  std::vector<double> beginTimes, endTimes;
  SDIFFrame frame;
  bool ended = false;
  // Six frames need seven reads. The bound of 100 turns a missing SDIFEof into a failed
  // expectation instead of an endless loop.
  for (int guard = 0; guard < 100 && !ended; ++guard) {
    try {
      // Zero means that this read delivered nothing selected, not that the file has ended; the end
      // is reported by the exception.
      if (reader.ReadNextFrame(frame) == 0) continue;
      if (frame.MatrixExists("1BEG")) beginTimes.push_back(frame.GetTime());
      if (frame.MatrixExists("1END")) endTimes.push_back(frame.GetTime());
    } catch (const Dorsa::SDIFEof&) {
      ended = true;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(beginTimes, (std::vector<double>{0.1, 0.5, 0.9}));
  EXPECT_EQ(endTimes, (std::vector<double>{0.3, 0.55, 1.2}));

  const std::string curve = tempPath("curve");
  const std::string pso = tempPath("pso");
  {
    SDIFEntity writer;
    writer.AddNVT(info);
    writer.AddNVT(parameters);
    writer.AddMatrixType("1ECS", "EpocsSmallReallocation");
    writer.AddMatrixType("1ECL", "EpocsLongReallocation");
    writer.AddFrameType("1EPC", "1ECS EpocsSmallReallocation; 1ECL EpocsLongReallocation");
    ASSERT_TRUE(writer.OpenWrite(curve));
    SDIFFrame frame;
    frame.SetHeader("1EPC", 0, 0.0);
    // No rows but one column: the frame still carries a matrix header, and both dimensions must
    // survive reading.
    frame.AddMatrix(SDIFMatrix("1ECS", 0, 1, eFloat4));
    writer.WriteFrame(frame);
    writer.Close();

    SDIFEntity psoWriter;
    psoWriter.AddNVT(info);
    psoWriter.AddNVT(parameters);
    psoWriter.AddMatrixType("1PSO",
                            "Position, Fundamentalfrequency, VoicingFlag, VoicingCoefficient, "
                            "VoicingCuttingFrequency, Periods, Mod, TransitoireFlag");
    psoWriter.AddFrameType("1PSO", "ITDS SamplingRate; 1PSO EpochScan");
    ASSERT_TRUE(psoWriter.OpenWrite(pso));
    frame.ClearData();
    frame.SetSignature("1PSO");
    frame.AddMatrix(SDIFMatrix("ITDS", 1, 1, eFloat4));
    frame.AddMatrix(SDIFMatrix("1PSO", 1, 8, eFloat4));
    for (int i = 0; i < 2; ++i) {
      frame.SetTime(0.01 * i);
      frame.GetMatrix(0).Set(0, 0, 44100.0);
      // The values are stored as floats. 0.1 * 7 + 1 may differ from 0.7 + 1 in the last bits of a
      // double, and the expectation below narrows to float for that reason.
      for (int c = 0; c < 8; ++c) frame.GetMatrix(1).Set(0, c, 0.1 * c + i);
      psoWriter.WriteFrame(frame);
    }
    psoWriter.Close();
  }
  SDIFEntity curveReader;
  ASSERT_TRUE(curveReader.OpenRead(curve));
  curveReader.ChangeSelection(":1EPC/1ECS");
  // A selected matrix without rows still counts, so the result is above zero.
  ASSERT_GT(curveReader.ReadNextFrame(frame), 0);
  EXPECT_EQ(frame.GetMatrix(0).GetNbRows(), 0);
  EXPECT_EQ(frame.GetMatrix(0).GetNbCols(), 1);
  EXPECT_THROW(curveReader.ReadNextFrame(frame), Dorsa::SDIFEof);

  const RefFile ref = decodeReference(readBytes(pso));
  ASSERT_EQ(ref.typeTexts.size(), 1u);
  // The long column list must come out on one line with a blank after each comma, although the
  // source splits the string in two.
  EXPECT_NE(ref.typeTexts[0].find("1MTD 1PSO {Position, Fundamentalfrequency, VoicingFlag, "
                                  "VoicingCoefficient, VoicingCuttingFrequency, Periods, Mod, "
                                  "TransitoireFlag}"),
            std::string::npos);
  // ITDS was not declared as a matrix type, yet it must stand as a component.
  EXPECT_NE(ref.typeTexts[0].find("    ITDS SamplingRate;\n    1PSO EpochScan;\n"),
            std::string::npos);
  ASSERT_EQ(ref.frames.size(), 2u);
  EXPECT_EQ(ref.frames[1].matrices[1].at(0, 7), static_cast<double>(static_cast<float>(0.7 + 1)));
}

// A step file copied frame by frame from another file through a selection, as the f0 step
// copies the tracker's output.
TEST(SdifRoundTrip, CopiesSelectedFramesBetweenFiles) {
  const std::string source = tempPath("copy_source");
  {
    SDIFEntity writer;
    ASSERT_TRUE(writer.OpenWrite(source));
    for (int i = 0; i < 4; ++i) {
      SDIFFrame frame;
      // Even indexes are 1FQ0 frames on streams 0 and 2, odd ones 1ENV frames on streams 1 and 3,
      // so a wrongly copied frame shows in its stream id.
      frame.SetHeader(i % 2 == 0 ? "1FQ0" : "1ENV", static_cast<SdifUInt4>(i), 0.1 * i);
      frame.AddMatrix(oneValue(i % 2 == 0 ? "1FQ0" : "1ENV", 10.0 * i));
      // An extra matrix in each frame, which the matrix part of the selection has to drop.
      frame.AddMatrix(oneValue("XTRA", -1.0));
      writer.WriteFrame(frame);
    }
    writer.Close();
  }
  const std::string target = tempPath("copy_target");
  SDIFEntity in, out;
  ASSERT_TRUE(in.OpenRead(source));
  ASSERT_TRUE(out.OpenWrite(target));
  in.ChangeSelection(":1FQ0/1FQ0");
  SDIFFrame read, written;
  while (true) {
    try {
      // Goes on to the next frame when nothing was selected; leaving the loop here would lose the
      // 1FQ0 frame behind a 1ENV one.
      if (in.ReadNextFrame(read) == 0) continue;
    } catch (const Dorsa::SDIFEof&) {
      break;
    }
    for (int i = 0; i < read.GetNbMatrix(); ++i) written.AddMatrix(read.GetMatrix(i));
    // Stream and time come from the source frame, so the copy keeps its original place in time
    // instead of being numbered anew.
    written.SetHeader(read.GetSignature(), read.GetStreamID(), read.GetTime());
    out.WriteFrame(written);
    read.ClearData();
    // The target frame is reused as well; uncleared, the second copy would also contain the first
    // frame's matrix.
    written.ClearData();
  }
  // The target is closed before its bytes are read back for the check.
  out.Close();
  const RefFile ref = decodeReference(readBytes(target));
  // The two survivors come from indexes 0 and 2; the second has stream 2, time 0.2 and value 10 *
  // 2.
  ASSERT_EQ(ref.frames.size(), 2u);
  EXPECT_EQ(ref.frames[1].stream, 2u);
  EXPECT_EQ(ref.frames[1].time, 0.2);
  ASSERT_EQ(ref.frames[1].matrices.size(), 1u);
  EXPECT_EQ(ref.frames[1].matrices[0].at(0, 0), 20.0);
}

}  // namespace
