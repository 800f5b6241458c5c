#pragma once

#include <string>

#include "engine/util/sound_file_input.h"

namespace trv_2_99_115 {

// True when the name begins with "./" or "../" or its first character is '/': such names are
// never looked up in the SFDIR directory.
bool isExplicitPath(const std::string& name);
// True when the first character is '/'.
bool isAbsolutePath(const std::string& name);

// The name, or, when the environment variable SFDIR is set (an empty value counts as set) and
// the name is not explicit, SFDIR's value, "/" and the name.
void resolveSoundPath(const char* name, std::string& path);

// The resolved name made absolute against the working directory; one leading "./" or "../" is
// folded into it. A relative result stays when the working directory cannot be had.
void makeAbsoluteSoundPath(const char* name, std::string& path);

// The largest frame count an input reports: 2^62.
constexpr long long kMaxSoundFrames = 4611686018427387904LL;

// Opens the sound file of a sound-file input ("stdin" is standard input) and fills its fields:
// path, sample rate, file description, format, channels, sample kind, frame count and reader.
// The first input to open a file sets the engine's input sound path. With `inPlace` the file is
// opened for reading and writing (standard input must then be seekable). Failures end the run:
// "lib-sf:openerror", "lib-sf:unsupportedsoundformat", "lib-sf:inplacenonseek".
void openSoundFile(SoundFileInput& input, const char* name, bool inPlace);

}  // namespace trv_2_99_115
