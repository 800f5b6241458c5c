#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/io/ocanal.h"
#include "platform/output_file.h"
#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/name_value_table.h"

namespace trv_2_99_115 {

class DataFrame;

// What the analysis-data outputs read of the parameter set, gathered once per module.
struct DataOutputSettings {
  int dataKind = 0;  // 1 complex, 2 amp/phase, 3 peaks, 4 mask, 5 f0, 6 formants, 7 transients,
                     // 8 voicing, 10 glottal parameters
  bool ascii = false;
  bool gabarit = false;
  bool sdif = false;
  int gabmode = 8;
  char sdifPrecision = 'f';  // 'd': 64-bit SDIF matrices
  bool envmode = false;
  bool fullFrame = false;
  int averageMode = 0;  // 0 none, 1 mean, 2 maximum
  std::string averageSegments;
  int indexLow = 0;
  int indexHigh = -1;
  int maxRows = 0;  // 0: all rows
  std::optional<std::string> columns;
  std::optional<std::string> formatFile;
  bool useStreamId = false;
  int streamId = 0;
  int f0Columns = 1;
  int fftSize = 0;
  int maskType = 6;
  int transientMode = 0;      // 1 markers, 5 markers with regions, 2 spectral difference
  int distanceDirection = 1;  // +1 or -1
  std::string minAmplitude;   // amplitude floor of the spectral-difference mode
  bool glottalCandidates = false;
  bool inPlace = false;
  std::string commandLine;
  std::string soundFile;  // the first input sound file
};

// The settings of the handle's analysis-data output as the command-line reader left them.
DataOutputSettings dataOutputSettings(const P_handle& handle);
// The same settings for a writer that only writes SDIF (transients, voicing, glottal
// parameters): the SDIF format, whatever text or template flag came with them.
DataOutputSettings sdifOnly(DataOutputSettings settings);

// The per-handle state the SDIF data outputs of all channels share. The last channel's output
// writes the deferred frames and closes the file in its finish step.
struct DataOutputShared {
  // The SDIF file's destination, committed once the entity is closed; declared first so that
  // the entity's stream closes before a file left uncommitted is removed.
  std::unique_ptr<platform::OutputFile> sdifOutput;
  std::unique_ptr<Dorsa::SDIFEntity> sdif;
  bool deferredInUse = false;
  // Marker frames of all channels waiting to be written, in time order, and the time of the last
  // one written.
  std::deque<std::unique_ptr<Dorsa::SDIFFrame>> deferred;
  double lastWritten = -HUGE_VAL;
  // Written frames kept for reuse, the one written longest ago first.
  std::deque<std::unique_ptr<Dorsa::SDIFFrame>> recycled;
};

// One column of a text or binary row: its identifier and its printf format.
struct ColumnSpec {
  int id;
  std::string format;
};

// Column identifiers of the value columns (see columnIdOf).
enum DataColumnE {
  eColIndex = 0,
  eColChan = 1,
  eColReal = 2,
  eColImag = 3,
  eColFreq = 4,
  eColMidicents = 6,
  eColAmp = 8,
  eColAmpDb = 9,
  eColAmp8Db = 10,
  eColPhase = 11,
  eColPlotPhase = 12,
  eColSpl = 13,
  eColTruePitch = 14,
  eColWeight = 15,
  eColScore = 16,
  eColCoeff = 17,
  eColWidth = 18,
  eColFilterCoeff = 19,
  kColumnCount = 20,
};
// Lead columns: the number of rows written for the frame, the frame time.
constexpr int kLeadCount = 1;
constexpr int kLeadTime = 2;

// The value-column id of a (lower-case) name, -1 when none; the same for the lead columns.
int valueColumnId(const std::string& name);
int leadColumnId(const std::string& name);
// Whether value column `id` has a meaning for data kind `kind`.
bool columnValidFor(int id, int kind);

// Base of the analysis-data writers: chooses the format (text, binary, template, SDIF), opens
// the text or binary destination, reads the column layout and the averaging segments, and runs
// each frame: averaging, the frame's leading part, the row-order hooks and the writer's rows.
class Ocanal_Data : public Module_OCanal {
 public:
  static constexpr int kKind = 1793;

  Ocanal_Data(P_handle* handle, int channel, const DataOutputSettings& settings,
              bool sdifSupported);
  ~Ocanal_Data() override;

  int run(bool lastFrame) final;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  // The last channel's SDIF output writes the deferred frames and closes the shared file.
  void finish() override;

  // Writes the current frame's rows after the base wrote its leading part.
  virtual int fct_run() { return 1; }
  // Row-order hooks, called in this order when 0 < maxValues < nbValues.
  virtual void selectRows() {}
  virtual void orderRows() {}
  // The number of value rows of a frame.
  virtual int getNB(const DataFrame& frame);

  // Appends one column per id; the first gets "\n%f\t", the others "%f\t".
  static void appendColumns(std::vector<ColumnSpec>& list, std::initializer_list<int> ids);
  static void addColumn(int id, const char* format, std::vector<ColumnSpec>& list);

  // Writes one row: for each value column, values[id] (text with the column's format, or one
  // binary float). Nothing without an open stream.
  void writeRow(const float* values);

  // The SDIF stream id of this channel's frames.
  SdifUInt4 sdifStream() const { return static_cast<SdifUInt4>(useStreamId ? streamId : mChannel); }
  SdifDataTypeET sdifElementType() const { return sdifDataType == 8 ? eFloat8 : eFloat4; }
  // Adds "NumChannels", "Soundfile", "SampleRate" and "Command" to nameValues.
  void addFileNameValues(double inputSampleRate);
  // Adds nameValues to the shared file and opens it on fileName; a failure is fatal.
  void openSdifFile();
  // Opens the text or binary output `file` on fileName through textOutput; a failure is fatal,
  // with the system's reason.
  void openTextFile();
  // Converts the exceptions of an SDIF set-up step into the fatal "general:exception" error
  // naming the output file.
  template <class F>
  void guardConnect(F&& step);
  // Converts the exceptions of a per-frame step into the fatal errors of their kind, naming the
  // output file.
  template <class F>
  void guardRun(F&& step);
  // "the data output <name>", for the errors of this output.
  std::string outputText() const { return "the data output <" + fileName + ">"; }

  DataOutputSettings settings;
  bool ascii = false;
  int dataKind = 0;
  std::vector<ColumnSpec> valueColumns;
  std::vector<ColumnSpec> leadColumns;
  std::optional<std::string> framePrefix;
  std::optional<std::string> rowsPrefix;
  int rowBytes = 0;
  int nbValues = 0;
  bool defaultColumns = false;
  int maxValues = 0;
  std::vector<int> rowOrder;
  std::vector<int> rowOrder2;
  int indexMin = 0;
  int indexMax = 0;
  std::string soundFile;
  bool gabarit = false;
  bool sdif = false;
  bool envmode = false;
  int gabmode = 8;
  std::deque<std::pair<double, double>> avsegs;
  bool averaging = false;
  double avTimeSum = 0.0;
  int avCount = 0;
  // The segments the user gave (-avseg): each must hold an analysis frame, silent or not.
  bool userSegments = false;
  int segFrames = 0;           // frames within the segment being averaged
  double lastFrameTime = 0.0;  // the time of the latest frame with data
  double frameGap = 0.0;       // the time between the latest two frames
  std::vector<float> avAccum;  // per value pair: sum of squares, sum, maximum
  int avmode = 0;
  int sdifDataType = 4;
  std::string commandLine;
  Dorsa::SDIFEntity* sdifFile = nullptr;  // the handle's shared file
  // Where the text or binary file is written until finish() puts it in place.
  std::unique_ptr<platform::OutputFile> textOutput;
  Dorsa::SDIFFrame sdifFrame;
  bool writeInfoMatrix = true;
  bool textWritten = false;  // a text output holds a line that has no line end yet
  Dorsa::SDIFNameValueTable nameValues;
  bool useStreamId = false;
  int streamId = 0;

 protected:
  DataOutputShared& shared();

 private:
  void readSegments(const std::string& text);
  void readColumnList(const std::string& text);
  void readFormatFile(const std::string& name);
  void accumulate(const DataFrame& frame);
  void segmentResult(DataFrame& frame, double& time);
  [[noreturn]] void refuseEmptySegment(const std::pair<double, double>& segment) const;
  void writeLeadingPart(DataFrame& frame, double time);
};

// Conversions shared by the writers.
float freqToMidicent(float hz);
float phaseAdvanceToFreq(float phase, float* previousPhase, float s, float c, int k);
float phaseDiffToFreq(float re, float im, float* previousPhase, float s, float c, int k);
// 20 log10(a) above 1e-20, else -400.
float amplitudeToDb(float amplitude);

// The text of an SDIF output that would not open, with the system's reason when there is one.
std::string sdifOpenErrorText(const std::string& name, const std::string& reason);
// Commits a completed data output and releases it (nothing for none); a failure is fatal, with
// the system's reason, and leaves the name as it was.
void commitDataOutput(std::unique_ptr<platform::OutputFile>& output);

// The fatal errors of the guarded steps.
// `where` names the output in the user's terms ("the data output <f0.sdif>").
[[noreturn]] void fatalException(const char* key, const std::string& where, const char* text);
[[noreturn]] void fatalSdifException(const std::string& where, const Dorsa::SDIFException& e);

template <class F>
void Ocanal_Data::guardConnect(F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    fatalException("general:exception", outputText(), e.what());
  }
}

template <class F>
void Ocanal_Data::guardRun(F&& step) {
  try {
    step();
  } catch (const Dorsa::SDIFException& e) {
    fatalSdifException(outputText(), e);
  } catch (const std::bad_alloc&) {
    fatalException("general:bad_alloc", outputText(), nullptr);
  } catch (const std::exception& e) {
    fatalException("general:exception", outputText(), e.what());
  }
}

}  // namespace trv_2_99_115
