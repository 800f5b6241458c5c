#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trv_2_99_115 {

// The sound-file major formats an output's `format` holds (the sound-file library's values).
constexpr std::int32_t kFormatWav = 0x10000;
constexpr std::int32_t kFormatAiff = 0x20000;
constexpr std::int32_t kFormatAu = 0x30000;
constexpr std::int32_t kFormatRaw = 0x40000;
constexpr std::int32_t kFormatBicsf = 0xA0000;
constexpr std::int32_t kFormatSd2 = 0x160000;
constexpr std::int32_t kFormatFlac = 0x170000;
constexpr std::int32_t kFormatCaf = 0x180000;
// Types whose files hold coded samples only (Vorbis and Opus; MPEG layers), which the output
// does not code.
constexpr std::int32_t kFormatOgg = 0x200000;
constexpr std::int32_t kFormatMpeg = 0x230000;

// The settings of a sound output of the engine handle. The handle holds two: the output itself
// and the reference format that the input modules fill from the sound they open, which the
// output takes where the command line left its format open.
struct OutputSettings {
  std::string name = "stdout";         // output file name
  std::int32_t format = 0;             // sound-file major format; 0: not chosen
  std::int32_t sampleBytes = 2;        // sample size
  std::int32_t formatExtra = 1;        // further format word
  std::int32_t channelLayout = 1;      // 1 single channel, 2, 4, or 5 for any other count
  std::int32_t normalise[2] = {0, 0};  // -norm, -nn
  std::int32_t inPlace = 0;            // -inplace: the output takes the reference format
  std::int32_t channelRange[2] = {-1, -1};
  std::int32_t timeReference = 0;         // -tirel
  bool info = true;                       // -meta: the output writes the processing information
  bool meta = false;                      // -meta: the output carries the input's file information
  std::vector<std::string> filePatterns;  // -ofilepat
};

}  // namespace trv_2_99_115
