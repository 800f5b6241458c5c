// Reading of the mixer models' parameter files. Kept apart from the models' other operations:
// it needs the utilities' parameter-file readers and none of the frame types.
#include <algorithm>
#include <string>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/graph/mixer_model.h"
#include "engine/util/util.h"

namespace trv_2_99_115 {

void MixerModel::openFile() {
  paramFile = openParamFile(nameText(), false);
}

void MixerModel::readFirstBreakpoint(int count) {
  count = std::min(count, kMixerParameterCount + 1);
  // Blank lines before the first breakpoint are skipped; its numbers must then all stand on its
  // line, which is read as every later line is (a number read whole, the line named when it is
  // refused).
  const char* line = readParamLine(paramFile);
  if (line == nullptr) {
    fatalMessage("\n*** ERROR: %s\n",
                 formatString(getMessage("mixer:fileempty"), nameText()).c_str());
  }
  double values[kMixerParameterCount + 1] = {};
  for (int i = 0; i < count; ++i) scanParam(&line, &values[i], kScanDouble, true);
  scanLineEnd(line);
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
  scanLineEnd(line);
  nextTime = values[0];
  for (int i = 0; i + 1 < count; ++i) nextValues[i] = values[i + 1];
  return true;
}

}  // namespace trv_2_99_115
