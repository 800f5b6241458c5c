/*
 * Sets up, opens and closes the output of the analysis-data writers, and holds the name tables and
 * conversions they share. Settings gathered from the handle go to the constructor, which picks the
 * format, opens a text or binary stream for the last channel, and builds the column and segment
 * lists. connect() then writes the template header or attaches the channel to the SDIF entity kept
 * on the handle, and settles the index range. finish() ends the run: it drains waiting frames,
 * closes the stream and, after that, puts the completed file in place of its name. Errors in the
 * user's settings end in a fatal message or, where a default can stand in, a warning.
 */
#include "engine/io/ocanal_data.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "engine/core/abort_count.h"
#include "engine/core/input_files.h"
#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/core/p_handle.h"
#include "engine/core/standard_streams.h"
#include "engine/core/trv_error.h"
#include "engine/graph/connexion.h"
#include "engine/io/ocanal_data_format.h"
#include "engine/io/sdif_destination.h"
#include "engine/util/number_text.h"
#include "engine/util/show_version.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// Stands for "no limit" in a segment, and its negative for the start. Being a power of two, it is
// held exactly in a double.
constexpr double kFarTime = 4611686018427387904.0;  // 2^62
constexpr const char* kColumnSeparators = ",; \t\n";

struct NamedColumn {
  const char* name;
  int id;
};

// Names are stored in lower case because the lookup compares exactly; callers lower the user's
// word first. Several names may share an id, so a synonym is just one more row. Ids 5 and 7 have
// no name here, although columnValidFor accepts them.
constexpr NamedColumn kValueColumns[] = {
    {"i", 0},
    {"ind", 0},
    {"index", 0},
    {"chan", 1},
    {"chan_freq", 1},
    {"partie_reelle", 2},
    {"pr", 2},
    {"partie_imaginaire", 3},
    {"pi", 3},
    {"f", 4},
    {"fhz", 4},
    {"freq", 4},
    {"frequence", 4},
    {"midicents", 6},
    {"fmc", 6},
    {"a", 8},
    {"amp", 8},
    {"ampl", 8},
    {"amplitude", 8},
    {"adb", 9},
    {"amp_db", 9},
    {"ampl_db", 9},
    {"amplitude_db", 9},
    {"amp8db", 10},
    {"phase", 11},
    {"ph", 11},
    {"plot_phase", 12},
    {"spl", 13},
    {"tsp", 14},
    {"truesp", 14},
    {"truepitch", 14},
    {"weight", 15},
    {"w", 15},
    {"sc", 16},
    {"score", 16},
    {"coeff", 17},
    {"coeff_pitch", 17},
    {"l", 18},
    {"largeur", 18},
    {"largeur_formant", 18},
    {"cf", 19},
    {"coeff_filtre", 19},
};

// These ids are a numbering of their own: 1 and 2 also occur among the value columns with another
// meaning, so an id can be read only together with the list it came from.
constexpr NamedColumn kLeadColumns[] = {{"number", 1}, {"n", 1}, {"t", 2}, {"time", 2}};

// The cast to unsigned char matters for accented letters: std::tolower is undefined for a negative
// char other than EOF.
std::string lowerCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A run of separators counts as one, and those at either end are skipped, so no token is empty:
// "a,, f" gives "a" and "f". Text made only of separators gives an empty list.
std::vector<std::string> splitTokens(const std::string& text, const char* separators) {
  std::vector<std::string> tokens;
  std::size_t at = text.find_first_not_of(separators);
  while (at != std::string::npos) {
    const std::size_t end = text.find_first_of(separators, at);
    tokens.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = text.find_first_not_of(separators, end);
  }
  return tokens;
}

void warn(const std::string& text) {
  printMessage("\n*** WARNING: %s\n", text.c_str());
}

// The finished text goes through "%s", so a percent sign in a file name is printed and not taken
// as a conversion.
[[noreturn]] void fatalText(const std::string& text) {
  fatalMessage("%s", text.c_str());
}

[[noreturn]] void fatalError(const char* key) {
  fatalMessage("\n*** ERROR: %s\n", getMessage(key));
}

}  // namespace

int valueColumnId(const std::string& name) {
  for (const NamedColumn& c : kValueColumns) {
    if (name == c.name) return c.id;
  }
  return -1;
}

int leadColumnId(const std::string& name) {
  for (const NamedColumn& c : kLeadColumns) {
    if (name == c.name) return c.id;
  }
  return -1;
}

// Kinds above 6 have no valid column at all. In this file a false result leads to a warning and
// the column stays in the list, so a writer can still meet a column that has no meaning for its
// kind.
bool columnValidFor(int id, int kind) {
  switch (id) {
    case 0:
      return kind >= 1 && kind <= 4;
    case 1:
    case 2:
    case 3:
    case 11:
    case 12:
      return kind >= 1 && kind <= 3;
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 10:
      return kind >= 1 && kind <= 6;
    case 7:
      return kind == 1 || kind == 2;
    case 13:
    case 14:
    case 15:
      return kind == 4;
    case 16:
    case 17:
      return kind == 5;
    case 18:
      return kind == 6;
    case 19:
      return kind == 1 || kind == 5;
    default:
      return false;
  }
}

// Copies the values, so a writer does not depend on later changes to the handle. useStreamId and
// streamId are not set here and keep their defaults, which makes the channel number the SDIF
// stream id.
DataOutputSettings dataOutputSettings(const P_handle& h) {
  DataOutputSettings s;
  const ReaderSettings& r = h.reader;
  s.dataKind = h.dataOutputKind;
  s.ascii = r.dataOutputText;
  s.gabarit = r.dataOutputGabarit;
  s.sdif = r.dataOutputSdif;
  s.gabmode = r.dataOutputMode;
  s.envmode = r.envelopeOutput;
  s.sdifPrecision = h.dataOutputType;
  s.fullFrame = r.dataFrame;
  s.averageMode = h.averageMode;
  s.averageSegments = h.averageSegments;
  s.indexLow = r.dataOutputIndexMin;
  s.indexHigh = r.dataOutputIndexMax;
  // The count of -Apic n<count>, -Amask n<count> (and of the formant methods) limits the rows
  // a frame writes: the writers keep the loudest (heaviest) peaks.
  s.maxRows = r.peakCount;
  s.columns = r.dataOutputColumns;
  s.formatFile = r.dataOutputFileName;
  s.f0Columns = r.f0OutputMode;
  // Uses the handle's transform size once it is positive, and until then the size given as the
  // first analysis's argument.
  s.fftSize = h.fftSize[0] > 0 ? h.fftSize[0] : h.analysis[0].fftSizeArg;
  s.maskType = r.maskType;
  s.transientMode = r.transientOutputFormat;
  s.distanceDirection = r.transientOutputSign;
  s.minAmplitude = r.tdMinA;
  s.glottalCandidates = r.glottisOutputGci;
  s.inPlace = h.output[0].inPlace != 0;
  s.commandLine = h.commandLine;
  s.soundFile = h.input[0].nameString;
  return s;
}

// The parameter is a copy, so the caller's settings keep their flags.
DataOutputSettings sdifOnly(DataOutputSettings s) {
  s.sdif = true;
  s.ascii = false;
  s.gabarit = false;
  return s;
}

// ---- Construction --------------------------------------------------------------------------

Ocanal_Data::Ocanal_Data(P_handle* handle, int channel, const DataOutputSettings& s,
                         bool sdifSupported)
    : Module_OCanal(handle, channel, kKind), settings(s) {
  nameValues.SetStreamID(Dorsa::SDIFNameValueTable::kDefaultStreamID);
  commandLine = s.commandLine;
  useStreamId = s.useStreamId;
  streamId = s.streamId;
  // Checked before any stream is opened, so a refused format leaves no output behind.
  if (s.sdif && !sdifSupported) {
    fatalText(formatString(getMessage("ocanal-data:nosdifsupport"), fileName.c_str()));
  }
  if (s.inPlace) throw ParameterError(getMessage("ocanal-data:noinplace"), -1);
  // Must be set before openTextFile(), which chooses text or binary mode from it.
  ascii = s.ascii;
  if (fileName == "stdout") {
    // The log's text never enters the data stream.
    refuseStdoutOverLog();
    useStandardStream(STDOUT_FILENO);
    // With file set here, the test below skips openTextFile(): standard output has no temporary
    // and nothing to commit.
    file = stdout;
  }
  // One stream serves the handle, so just the last channel opens it. On the other channels file
  // stays as it was, and writeRow() does nothing without a stream.
  if (!s.sdif && file == nullptr && isLastChannel()) {
    // Has to come before the open, so that an output named like an input is refused while that
    // input is still untouched.
    refuseOutputOverInput(fileName);
    openTextFile();
    if (!isPipe(file)) SetFileAttribute(fileName.c_str(), "KBIN", false);
  }
  avmode = s.averageMode;
  averaging = avmode > 0;
  if (averaging && !s.averageSegments.empty()) readSegments(s.averageSegments);
  // Taken before the default segment is added below; afterwards a segment given by the user could
  // not be told from the one that covers the whole sound.
  userSegments = averaging && !avsegs.empty();
  if (averaging && avsegs.empty()) avsegs.emplace_back(-kFarTime, kFarTime);
  mName = "ocanal-data module";
  indexMin = std::max(s.indexLow, 0);
  indexMax = std::max(s.indexHigh, 0);
  if (indexMax < indexMin) std::swap(indexMin, indexMax);
  dataKind = s.dataKind;
  gabarit = s.gabarit;
  gabmode = s.gabmode;
  sdif = s.sdif;
  envmode = s.envmode;
  sdifDataType = s.sdifPrecision == 'd' ? 8 : 4;
  soundFile = s.soundFile;
  maxValues = s.maxRows;
  // A column list takes precedence over a format file; with neither, defaultColumns marks that the
  // layout has not been chosen by the user.
  if (s.columns) {
    readColumnList(*s.columns);
  } else if (s.formatFile) {
    readFormatFile(*s.formatFile);
  } else {
    framePrefix = "\n";
    defaultColumns = true;
  }
}

Ocanal_Data::~Ocanal_Data() = default;

// The text or binary file is written to a temporary beside its name (a device or a pipe is
// written through); finish() puts it in place once complete.
void Ocanal_Data::openTextFile() {
  // Filled from whichever step fails: the exception text when the temporary cannot be made, or
  // errno when no stream can be put on it.
  std::string reason;
  try {
    textOutput = std::make_unique<platform::OutputFile>(fileName, false,
                                                        abortCheckSince(mHandle->abortBehind));
    file = platform::streamOnCopy(textOutput->descriptor(), ascii ? "w" : "wb");
    if (file == nullptr) reason = std::strerror(errno);
  } catch (const std::runtime_error& e) {
    reason = e.what();
  }
  if (file == nullptr) {
    // Gives up the temporary before the fatal error, which does not return.
    textOutput.reset();
    fatalText(formatString(getMessage("ocanal:openerror"), fileName.c_str()) +
              formatString(getMessage("lib-sf:systemreason"), reason.c_str()));
  }
}

std::string sdifOpenErrorText(const std::string& name, const std::string& reason) {
  std::string text = formatString(getMessage("ocanal-data:openerror"), name.c_str());
  if (!reason.empty())
    text += "\n" + formatString(getMessage("lib-sf:systemreason"), reason.c_str());
  return text;
}

// Puts a completed file in place of its name; a failure there is fatal, the name left as it was.
void commitDataOutput(std::unique_ptr<platform::OutputFile>& output) {
  // A null pointer is accepted, so callers need not check whether the output went to a file or to
  // a stream without a temporary.
  if (!output) return;
  try {
    output->commit();
  } catch (const std::runtime_error& e) {
    fatalText(formatString(getMessage("ocanal:writeerror"), output->path().c_str()) +
              formatString(getMessage("lib-sf:systemreason"), e.what()));
  }
  // Released only after the commit, since the error text above still needs the path.
  output.reset();
}

// The characters alone decide how the text is read: digits, dots, minus signs and separators mean
// times, and any other character makes it a file name. So "0.5,1.5" is one segment and "segs.txt"
// is a file, while a file named "12" would be read as a begin time.
void Ocanal_Data::readSegments(const std::string& text) {
  const bool commandLineForm = text.find_first_not_of("0123456789.-,;/ ") == std::string::npos;
  if (commandLineForm) {
    // A begin and an optional end, each a number written whole ("0.5-1" is none).
    const std::vector<std::string> words = splitTokens(text, ",;/ ");
    // Defaults for the words left out: "2" gives a segment from 2 with no end limit, and
    // separators alone give one from 0.
    double times[2] = {0.0, kFarTime};
    if (words.size() > 2)
      fatalText(formatString(getMessage("ocanal-data:avsegwords"), text.c_str()));
    for (std::size_t i = 0; i < words.size(); ++i) {
      const char* first = words[i].data();
      if (!readWholeDecimal(first, first + words[i].size(), &times[i])) {
        fatalText(formatString(getMessage("general:badparamvalue"), words[i].c_str()));
      }
    }
    const double begin = times[0];
    const double end = times[1];
    if (begin >= end) {
      fatalText(
          formatString(getMessage("ocanal-data:av_invalidsegmentinfo"), begin, end, "commandline"));
    }
    avsegs.emplace_back(begin, end);
    return;
  }
  // The file is read as every text parameter file is: pairs of a begin and an end, each number
  // read whole (a pair may go on over lines); any other word is refused, naming its line.
  const ParamFilePtr file(openParamFile(text.c_str(), false));
  std::vector<double> times;
  // The last line number is kept for the error below, which reports a begin left without its end.
  const int lastLine = forEachParamWord(file.get(), [&](const char*& cursor, int) {
    double value = 0.0;
    scanParam(&cursor, &value, kScanDouble, true);
    times.push_back(value);
    // An odd count means a begin has just been read; its segment is checked and stored when the
    // next number arrives, even from a later line.
    if (times.size() % 2 != 0) return;
    const double begin = times[times.size() - 2];
    const double end = value;
    // Each segment begins after the end of the one before: a frame belongs to one segment.
    if (!avsegs.empty() && begin <= avsegs.back().second) {
      fatalText(formatString(getMessage("ocanal-data:avsegoverlap"), text.c_str(), begin,
                             avsegs.back().second));
    }
    if (begin >= end) {
      fatalText(
          formatString(getMessage("ocanal-data:av_invalidsegmentinfo"), begin, end, text.c_str()));
    }
    avsegs.emplace_back(begin, end);
  });
  if (times.size() % 2 != 0) {
    fatalText(formatString(getMessage("leccmd:avsegfileinpair"), text.c_str(), lastLine));
  }
  // A file without a segment would average the whole sound, as if none were given.
  if (times.empty()) fatalText(formatString(getMessage("ocanal-data:avsegempty"), text.c_str()));
}

// An unknown name is warned about and left out here, whereas readFormatFile() treats it as fatal.
// Value and lead names may be mixed freely; each goes to its own list in the order given.
void Ocanal_Data::readColumnList(const std::string& text) {
  const std::vector<std::string> tokens = splitTokens(text, kColumnSeparators);
  if (tokens.empty()) fatalError("ocanal-data:missingargs");
  for (const std::string& raw : tokens) {
    const std::string token = lowerCase(raw);
    int k = valueColumnId(token);
    if (k >= 0) {
      // Whichever column comes first in its list carries the line break, so a row starts a new
      // line instead of ending one. finish() supplies the break after the last row.
      std::string format = valueColumns.empty() ? "\n" : "";
      // The index is printed with %g so that 12 appears as "12" and not "12.000000".
      format += k == 0 ? "%g\t" : "%f\t";
      if (!columnValidFor(k, dataKind == 0 ? settings.dataKind : dataKind)) {
        warn(formatString(getMessage("ocanal-data:wrongpar"), token.c_str()));
      }
      valueColumns.push_back({k, format});
      continue;
    }
    k = leadColumnId(token);
    if (k >= 0) {
      std::string format = leadColumns.empty() ? "\n" : "";
      // Here id 1 is the row count, printed like the index above; the time takes %f.
      format += k == 1 ? "%g\t" : "%f\t";
      leadColumns.push_back({k, format});
      continue;
    }
    warn(formatString(getMessage("ocanal-data:unknownpar"), token.c_str()));
  }
  framePrefix = "\n";
}

// Reads at most four non-empty lines. A line starting with '#' gives the prefix for the column
// line after it; a column line is an optional quoted printf format followed by the column names.
void Ocanal_Data::readFormatFile(const std::string& name) {
  std::ifstream in(name);
  if (!in) fatalText(formatString(getMessage("ocanal-data:openerror"), name.c_str()));
  std::vector<std::string> lines;
  std::string line;
  // The size test comes first, so reading stops as soon as four lines are held.
  while (lines.size() < 4 && std::getline(in, line)) {
    if (line.empty()) continue;  // a line holding only its newline does not count
    lines.push_back(line);
  }
  std::optional<std::string> pendingComment;
  for (const std::string& text : lines) {
    if (text[0] == '#') {
      // Of several '#' lines in a row the last one counts, and one with no column line after it
      // has no effect.
      pendingComment = text.substr(1);
      continue;
    }
    // The first known column name settles whether the line describes lead or value columns. With
    // none known it counts as a value line, and its first name is then refused below.
    bool lead = false;
    for (const std::string& token : splitTokens(text, ",; \t\"")) {
      const std::string name1 = lowerCase(token);
      if (valueColumnId(name1) >= 0) break;
      if (leadColumnId(name1) >= 0) {
        lead = true;
        break;
      }
    }
    // Reset after use, so a prefix belongs to one column line and does not carry over to the next.
    if (pendingComment) {
      (lead ? framePrefix : rowsPrefix) = *pendingComment;
      pendingComment.reset();
    }
    std::string format;
    std::string names = text;
    bool haveFormat = false;
    const std::size_t open = text.find('"');
    if (open != std::string::npos) {
      // The format is what stands between the first two quotes; names are read after the second,
      // and anything before the first is ignored.
      const std::size_t close = text.find('"', open + 1);
      if (close == std::string::npos) fatalError("ocanal-data:parserror");
      format = text.substr(open + 1, close - open - 1);
      names = text.substr(close + 1);
      haveFormat = true;
    }
    // Stays at -1 when the line has no format, which leads to the same defaults as a malformed one
    // but without the warning.
    int conversions = -1;
    if (haveFormat) {
      conversions = checkFormat(format);
      if (conversions < 0) warn(getMessage("ocanal-data:formaterror"));
    }
    std::vector<ColumnSpec>& list = lead ? leadColumns : valueColumns;
    // The list may already hold columns from an earlier line of the same sort; this marks where
    // the present line's columns begin, so the defaults below replace no others.
    const std::size_t first = list.size();
    int position = 0;
    for (const std::string& raw : splitTokens(names, kColumnSeparators)) {
      const std::string token = lowerCase(raw);
      const int id = lead ? leadColumnId(token) : valueColumnId(token);
      if (id < 0) fatalText(formatString(getMessage("ocanal-data:unknownpar"), token.c_str()));
      // Each column keeps its own piece of the format, so a row can be printed one value at a
      // time.
      list.push_back({id, conversions >= 0 ? formatPiece(format, position) : std::string()});
      ++position;
    }
    bool useDefaults = conversions < 0;
    // With "%f %f" and three names, 2 differs from 3: the pieces cannot be matched to columns, so
    // all three get the default format.
    if (conversions >= 0 && conversions != position) {
      warn(getMessage("ocanal-data:numberargs"));
      useDefaults = true;
    }
    if (useDefaults) {
      for (std::size_t i = first; i < list.size(); ++i) {
        list[i].format = i == first ? "\n%f\t" : "%f\t";
      }
    }
    if (!lead) {
      for (std::size_t i = 0; i < valueColumns.size(); ++i) {
        // Checks the whole value list, and the warning gives the column's position counted from 0,
        // not its name.
        if (!columnValidFor(valueColumns[i].id, settings.dataKind)) {
          warn(formatString(getMessage("ocanal-data:invalidpar"), static_cast<int>(i)));
        }
      }
    }
  }
}

// "First" is counted per call and not per list: a second call on the same list begins another
// output line within the row.
void Ocanal_Data::appendColumns(std::vector<ColumnSpec>& list, std::initializer_list<int> ids) {
  bool first = true;
  for (int id : ids) {
    list.push_back({id, first ? "\n%f\t" : "%f\t"});
    first = false;
  }
}

void Ocanal_Data::addColumn(int id, const char* format, std::vector<ColumnSpec>& list) {
  // A null format becomes an empty one, because a std::string must not be built from a null
  // pointer.
  list.push_back({id, format != nullptr ? format : ""});
}

// ---- Print-out ------------------------------------------------------------------------------

void Ocanal_Data::printInfo() {
  printMessage("\n%s\n", getMessage("ocanal-data:moduletype"));
  Module_OCanal::printInfo();
  // Later choices override earlier ones: SDIF over template, template over text or binary.
  const char* format = getMessage(ascii ? "ocanal-data:ascii" : "ocanal-data:binary");
  if (gabarit) format = getMessage("ocanal-data:gabarit");
  if (sdif) format = getMessage("ocanal-data:sdif");
  printParameter(getMessage("ocanal-data:format"), format);
  if (envmode) {
    printParameter("%s", getMessage("ocanal-data:envmode"));
  } else if (averaging) {
    printParameter(getMessage("ocanal-data:avmode"), avmode);
    int n = 1;
    for (const auto& seg : avsegs) {
      printParameter(getMessage("ocanal-data:avsegs"), n++, seg.first, seg.second);
    }
  } else if (gabmode != 8) {
    printParameter(getMessage("ocanal-data:gabmode"), gabmode);
  }
  printParameter(getMessage("ocanal-data:indexMin"), indexMin);
  printParameter(getMessage("ocanal-data:indexMax"), indexMax);
}

// ---- Connection, end of output ---------------------------------------------------------------

DataOutputShared& Ocanal_Data::shared() {
  // Created by whichever channel asks first and kept on the handle, so all channels reach the same
  // deferred frames and SDIF entity.
  if (!mHandle->dataOutputShared) mHandle->dataOutputShared = std::make_shared<DataOutputShared>();
  return *mHandle->dataOutputShared;
}

DataFrame* Ocanal_Data::connect(DataFrame* in) {
  // The base goes first because it sets sampleRate, which the template header below stores.
  DataFrame* result = Module_OCanal::connect(in);
  if (gabarit && file != nullptr) {
    const int n = static_cast<int>(soundFile.size());
    // Rounds up to a multiple of 4 with room for at least one zero byte: lengths 8 and 11 both
    // give 12, and 0 gives 4. The name is therefore zero-terminated in the file, and the padding
    // is 1 to 4 bytes, which the four zeros below cover.
    const int padded = (n + 4) / 4 * 4;
    unsigned char head[12];
    const std::int32_t mode = gabmode;
    const float rate = sampleRate;
    const std::int32_t length = padded;
    // The header is 12 bytes in the machine's byte order: mode, sample rate, padded name length.
    // memcpy copies the representations without alignment or aliasing trouble.
    std::memcpy(head, &mode, 4);
    std::memcpy(head + 4, &rate, 4);
    std::memcpy(head + 8, &length, 4);
    writeChecked(head, 1, 12, file, fileName);
    if (n > 0) writeChecked(soundFile.data(), 1, n, file, fileName);
    const unsigned char zeros[4] = {0, 0, 0, 0};
    writeChecked(zeros, 1, padded - n, file, fileName);
  }
  if (sdif) {
    DataOutputShared& s = shared();
    // The first channel to connect creates the entity; the others find it and keep a plain
    // pointer, with ownership staying in the shared state.
    if (!s.sdif) s.sdif = std::make_unique<Dorsa::SDIFEntity>();
    sdifFile = s.sdif.get();
    if (isLastChannel()) {
      nameValues.AddNameValue("Creator", "Tarvel");
      nameValues.AddNameValue(
          "Version",
          formatString("2.99.115 (compiled by tesmar for Clayform on %s )", getBuildDate()));
    }
  }
  // Index of the last value pair in the frame: 1026 floats are 513 pairs, so 512. An upper index
  // of 0 means no limit and takes this value; a larger request is cut down to it.
  const int h = static_cast<int>(in->mBD.size()) / 2 - 1;
  indexMax = indexMax == 0 ? h : std::min(indexMax, h);
  return result;
}

// Call it before openSdifFile(), which passes the table to the entity.
void Ocanal_Data::addFileNameValues(double inputSampleRate) {
  nameValues.AddNameValue("NumChannels", formatString("%d", mHandle->numChannels));
  nameValues.AddNameValue("Soundfile", soundFile);
  nameValues.AddNameValue("SampleRate", formatString("%f", inputSampleRate));
  nameValues.AddNameValue("Command", commandLine);
}

void Ocanal_Data::openSdifFile() {
  // SDIF stores name-value tables ahead of the data frames, so the table is added before the file
  // is opened.
  sdifFile->AddNVT(nameValues);
  std::string reason;
  if (!openSdifDestination(*sdifFile, fileName, shared().sdifOutput, reason)) {
    fatalText(sdifOpenErrorText(fileName, reason));
  }
  if (sdifFile->IsOpen()) SetFileAttribute(fileName.c_str(), "SDIF", false);
}

void Ocanal_Data::finish() {
  if (sdif && sdifFile != nullptr && isLastChannel()) {
    try {
      DataOutputShared& s = shared();
      // Frames leave from the front, which keeps them in time order. They are popped even when the
      // entity is not open, so the loop ends in either case.
      while (!s.deferred.empty()) {
        if (sdifFile->IsOpen()) sdifFile->WriteFrame(*s.deferred.front());
        s.deferred.pop_front();
      }
      s.recycled.clear();
      if (sdifFile->IsOpen()) sdifFile->Close();
      s.sdif.reset();
      // The entity it pointed to was just destroyed. Clearing the pointer also makes another call
      // of finish() skip this block on this channel.
      sdifFile = nullptr;
      // Comes after the close, so that the file put in place holds everything the entity had to
      // write.
      commitDataOutput(s.sdifOutput);
    } catch (const std::exception& e) {
      fatalException("general:exception", outputText(), e.what());
    }
  }
  if (file != nullptr) {
    // Text rows begin with their line break: the last line gets its end here.
    if (textWritten) std::fputc('\n', file);
    const bool isStdout = file == stdout;
    // A write that failed on the way leaves the stream's error mark; its reason is lost, and a
    // failing close gives its own.
    const bool failedBefore = std::ferror(file) != 0;
    // Cleared so that the reason reported comes from the flush or close below and not from some
    // earlier call.
    errno = 0;
    // Standard output is flushed but left open, as the rest of the program may still use it. For a
    // file, fclose writes the buffered rest, so its result must be checked too.
    const int failed = isStdout ? std::fflush(file) : std::fclose(file);
    const int error = errno;
    // The stream can no longer be used after fclose; cleared before failWrite so that the error
    // path finds no stale pointer.
    file = nullptr;
    if (failed != 0 || failedBefore) failWrite(fileName, error);
    // Reached only when all writes and the close succeeded, so an incomplete file never takes the
    // name. Does nothing for standard output.
    commitDataOutput(textOutput);
  }
}

// ---- Conversions -----------------------------------------------------------------------------

float freqToMidicent(float hz) {
  // Written as a negation so that NaN gives 0 as well as zero and negative frequencies.
  if (!(hz > 0.0f)) return 0.0f;
  // The factors are 1/440 and 1200/ln 2, so 440 Hz gives 6900 and an octave spans 1200. Fractions
  // are dropped downwards: 450 Hz lies 38.9 above 6900 and gives 6938.
  return static_cast<float>(std::floor(
      std::log(static_cast<double>(hz) * 0.0022727272727272726) * 1731.2340490667561 + 6900.0));
}

// Turns the phase change since the last call into a frequency near k * c. With previous phase 0,
// phase 1, s 50, c 100 and k 3, the expected frequency is 300 and its advance 6; the difference of
// -5 wraps to 1.283, giving 364.2. The previous phase is overwritten on each call, so keep one per
// k and call once per frame, in order.
float phaseAdvanceToFreq(float phase, float* previousPhase, float s, float c, int k) {
  float d = phase - *previousPhase;
  *previousPhase = phase;
  const float e = static_cast<float>(k) * c;
  d = d - e / s;
  constexpr double kTwoPi = 6.283185307179586;
  double dd = d;
  // Removes whole turns, which leaves the deviation between -pi and pi; without this, a phase that
  // passed its wrap point would shift the result by a multiple of 2 pi * s.
  dd -= kTwoPi * std::nearbyint(dd / kTwoPi);
  return static_cast<float>(dd) * s + e;
}

// The double argument selects the double atan2. A value with both parts zero has phase 0 and
// raises no error.
float phaseDiffToFreq(float re, float im, float* previousPhase, float s, float c, int k) {
  const float phase = static_cast<float>(std::atan2(static_cast<double>(im), re));
  return phaseAdvanceToFreq(phase, previousPhase, s, c, k);
}

float amplitudeToDb(float amplitude) {
  const double a = amplitude;
  // The floor joins the curve without a step, since 1e-20 is exactly -400 dB. It keeps zero from
  // giving minus infinity, and NaN fails the comparison and gives -400 too.
  return a > 1e-20 ? static_cast<float>(20.0 * std::log10(a)) : -400.0f;
}

// text may be null, as guardRun() passes for a failed allocation; it is then printed as empty.
void fatalException(const char* key, const std::string& where, const char* text) {
  fatalText(formatString(getMessage(key), where.c_str(), text != nullptr ? text : ""));
}

// The exception is taken by reference so that the cast can still see the derived type; a copy
// would lose the write reason.
void fatalSdifException(const std::string& where, const Dorsa::SDIFException& e) {
  // A write that failed is no fault of the data: the text names the output and the reason.
  if (const auto* write = dynamic_cast<const Dorsa::SDIFWriteError*>(&e)) {
    fatalText(
        formatString(getMessage("general:sdifwrite"), where.c_str(), write->GetReason().c_str()));
  }
  fatalText(formatString(getMessage("general:sdifexception"), where.c_str(), e.what()));
}

}  // namespace trv_2_99_115
