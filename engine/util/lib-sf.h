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

// Ends the run after a failed sf_open (call it right away: the sound-file library's reason is
// that of its last failure): the text of `key` with `name` (its one %s), followed by the reason:
// the system's refusal of `path` ("lib-sf:systemreason"), or, when the system would open it or
// `path` is empty (a standard stream), the sound-file library's ("lib-sf:notsound" for reading,
// "lib-sf:cannotwrite" for writing).
[[noreturn]] void failSoundFileOpen(const char* key, const std::string& name,
                                    const std::string& path, bool forWriting);

// Opens the sound file of a sound-file input ("stdin" is standard input) and fills its fields:
// path, sample rate, file description, format, channels, sample kind, frame count and reader.
// The first input to open a file sets the engine's input sound path. With `inPlace` the file is
// the one an in-place run replaces: a regular file whose folder takes a new one and whose type
// the sound-file library writes, opened for reading and held for the run by an advisory lock
// (the input's mLockDescriptor). Failures end the run: "lib-sf:openerror" with its reason,
// "lib-sf:unsupportedsoundformat", "lib-sf:inplacenonseek", "lib-sf:inplacenotfile",
// "lib-sf:inplacebusy" (another run holds the file), "lib-sf:inplacecannotwrite".
void openSoundFile(SoundFileInput& input, const char* name, bool inPlace);

}  // namespace trv_2_99_115
