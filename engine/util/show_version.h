#pragma once

#include <string>

namespace trv_2_99_115 {

// The engine's version.
constexpr const char* kEngineVersion = "2.99.115";

// The build date and time of the library, as the compiler's date and time macros give them
// ("May 20 2015 11:59:28").
const char* getBuildDate();

// The build year of a build date text: of its first four blank-separated words, the first whose
// integer value is greater than 2000; "2007" when none is.
std::string buildYear(const char* buildDate);

// Prints the version banner through printMessage (so nothing while the engine is quiet): the
// engine, its version and build, its precision and the sound-file library's version.
void showVersion();

}  // namespace trv_2_99_115
