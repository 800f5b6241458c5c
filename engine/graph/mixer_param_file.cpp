// Reading of the mixer models' parameter files. Kept apart from the models' other operations:
// it needs the utilities' parameter-file readers and none of the frame types.
#include <algorithm>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/graph/mixer_model.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

namespace {

// The longest first line read, as for the later lines of a parameter file.
constexpr std::size_t kFirstLineLimit = 2047;

bool isWhite(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

void MixerModel::openFile() {
  paramFile = openParamFile(nameText(), false);
}

void MixerModel::readFirstBreakpoint(int count) {
  count = std::min(count, kMixerParameterCount + 1);
  // White space before the first number is skipped, line ends included; the numbers of the
  // breakpoint must then all stand on that first line.
  int c = std::fgetc(paramFile);
  while (c != EOF && isWhite(c)) c = std::fgetc(paramFile);
  if (c == EOF) {
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("mixer:fileempty"), nameText()).c_str());
  }
  std::string line;
  while (c != EOF && c != '\n' && c != '\r') {
    line += static_cast<char>(c);
    if (line.size() >= kFirstLineLimit) break;
    c = std::fgetc(paramFile);
  }
  double values[kMixerParameterCount + 1] = {};
  const char* cursor = line.c_str();
  for (int i = 0; i < count; ++i) scanParam(&cursor, &values[i], kScanDouble, true);
  nextTime = values[0];
  prevTime = values[0] - kMixerSentinelOffset;
  for (int i = 0; i + 1 < count; ++i) {
    prevValues[i] = values[i + 1];
    nextValues[i] = values[i + 1];
  }
}

bool MixerModel::readBreakpointLine(int count) {
  count = std::min(count, kMixerParameterCount + 1);
  const char* line = readParamLine(paramFile);
  if (line == nullptr) return false;
  double values[kMixerParameterCount + 1] = {};
  for (int i = 0; i < count; ++i) scanParam(&line, &values[i], kScanDouble, true);
  nextTime = values[0];
  for (int i = 0; i + 1 < count; ++i) nextValues[i] = values[i + 1];
  return true;
}

}  // namespace trv_2_99_115
