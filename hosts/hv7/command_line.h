#pragma once

#include <string>
#include <vector>

namespace hv7_host {

// The engine command line that answers an hv7 command line:
//   hv7 -Af0 -S<sound> [--f0min=<Hz>] [--f0max=<Hz>] [-M<samples>] [--f0ana=<Hz>] <f0.sdif>
// becomes the engine's f0 analysis of the sound, its lowest and highest f0 and the highest
// frequency it analyses taken from the three --f0 words, its window from -M (rounded to whole
// samples), the f0 of every frame written as SDIF 1FQ0 frames to the last word:
//   hv7 -S<sound> -Af0 fm<Hz>,fM<Hz>,F<Hz> -M<samples> -Of <f0.sdif>
// words[0] is the program name and is kept. False, with the reason in *error, for a word hv7
// does not know, a number that does not read, a word given twice or a missing part.
bool engineCommandLine(const std::vector<std::string>& words, std::vector<std::string>* engine,
                       std::string* error);

// The usage line printed after a refused command line.
extern const char* const kUsage;

}  // namespace hv7_host
