#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trv_2_99_115 {

// The settings of one input of the engine handle (index 0 the first input, 1 the second). The
// command-line reader and its cross-checks write them before the graph is built; the modules of
// the input's chain read them. defaultsFor gives the record a fresh handle holds: the first input
// reads "stdin", the second is disabled.
struct InputSettings {
  static InputSettings defaultsFor(int inputIndex);

  std::optional<std::string> name = "stdin";  // -S / -s; "-" is the memory input; none: unused
  std::string nameString;          // copy of the name made once the first input module exists
  std::int32_t bufferSize = 1024;  // read buffer of the input, in frames
  bool flag0 = false;              // flag0, flag2 and flag4 belong to the input modules
  bool flag2 = true;
  bool syncParamChange = false;  // -sync_pc
  bool flag4 = true;
  std::int32_t disabled = 0;  // the input is not used
  // Kind of the input module, composed by the command-line checks as windowType "-" shiftType.
  std::string inputType;
  std::string windowType = "num";  // "num" or "pos"
  std::string shiftType = "num";   // "num", "dep", "sync", "pos"; "mem" for the name "-"
  std::int32_t channels = 0;       // channels the input delivers, written by its input module
  std::int32_t duplicate = 0;      // -dup
  std::int32_t parOver = 1;        // -parover
  std::string f0File;              // -F0 / -f0: f0 parameter file
  std::string vufFile;             // -Vuf / -vuf: voiced/unvoiced frequency file
  std::string filePattern;         // -filepat
  std::vector<std::string> filePatterns;  // -filepat
};

}  // namespace trv_2_99_115
