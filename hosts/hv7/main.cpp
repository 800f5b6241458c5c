// hv7: the f0 analyser that epochscan starts. It answers the command line
//   hv7 -Af0 -S<sound> --f0min=<Hz> --f0max=<Hz> -M<samples> --f0ana=<Hz> <f0.sdif>
// by running the phase-vocoder engine's f0 analysis on the sound and writing the f0 of every
// frame as SDIF 1FQ0 frames to the last word. The exit status is 0 on success; a refused
// command line (also one whose output is the sound file itself) ends with status 1 and the
// engine's own failures with its status (214), each after a message on standard error; an
// interrupt, terminate or hang-up signal completes the file with the frames analysed so far and
// ends with 130, 143 or 129. -h (--help) prints the usage and -V (--version) the engine's
// version on standard output, with status 0.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "engine/core/library_init.h"
#include "engine/driver/trv_main.h"
#include "engine/util/show_version.h"
#include "hosts/hv7/command_line.h"
#include "hosts/trv/interrupt_handler.h"
#include "platform/same_file.h"

namespace {

// The file the engine opens for a name: a name that does not start with "/", "./" or "../" is
// looked for in the sound-file directory SFDIR when it is set.
std::string enginePath(const std::string& name) {
  const char* directory = std::getenv("SFDIR");
  const bool explicitPath = name.compare(0, 2, "./") == 0 || name.compare(0, 3, "../") == 0 ||
                            (!name.empty() && name[0] == '/');
  return directory != nullptr && !explicitPath ? std::string(directory) + "/" + name : name;
}

int run(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "-h" || words[i] == "--help") {
      std::printf(
          "%sRuns the phase-vocoder engine's f0 analysis (as `trv -Af0`) on the sound and "
          "writes the f0 of every frame as SDIF 1FQ0 frames to the last word: one stream per "
          "channel\n(stream id 0 for the first channel, 1 for the second, ...), each channel "
          "analysed alone.\n"
          "  -h, --help     this text\n  -V, --version  the engine's version\n"
          "Exit status: 0 done, 1 a refused command line, 214 a failure of the analysis, 130, "
          "143 or 129\nafter SIGINT, SIGTERM or SIGHUP (the file then holds the frames analysed "
          "so far).\n",
          hv7_host::kUsage);
      return 0;
    }
    if (words[i] == "-V" || words[i] == "--version") {
      std::printf("hv7 (the phase-vocoder engine's f0 analysis) %s\n",
                  trv_2_99_115::kEngineVersion);
      return 0;
    }
  }
  std::vector<std::string> engine;
  std::string error;
  if (!hv7_host::engineCommandLine(words, &engine, &error)) {
    std::fprintf(stderr, "hv7: %s\n%s", error.c_str(), hv7_host::kUsage);
    return 1;
  }
  // The engine words end with "-Of" and the output; the second word is "-S" and the sound.
  const std::string sound = engine[1].substr(2);
  const std::string& output = engine.back();
  if (sound != "stdin" && platform::sameFile(enginePath(sound), enginePath(output))) {
    std::fprintf(stderr,
                 "hv7: the output %s is the sound file %s: hv7 does not write over its input\n",
                 output.c_str(), sound.c_str());
    return 1;
  }
  std::vector<const char*> engineArgv;
  for (const std::string& w : engine) engineArgv.push_back(w.c_str());
  engineArgv.push_back(nullptr);
  trv_2_99_115::initLibrary(true);
  trv_host::installInterruptHandler(false);
  // The engine ends the process itself with the run's status.
  trv_2_99_115::TRVmain(static_cast<int>(engine.size()), engineArgv.data(), true, nullptr, 0,
                        nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The engine reports its own failures and ends the process; memory can run out before it
  // runs.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("hv7: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hv7: %s\n", e.what());
  }
  return 214;
}
