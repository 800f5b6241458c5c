// A stand-in for hv7 in the tests: it writes a known 1FQ0 file to its last argument and appends
// the path of the copy that ran and its argument vector to a log, so the tests see exactly what
// epochscan started.
//   FAKE_HV7_F0      "time:f0,time:f0,..." (the frames to write)
//   FAKE_HV7_LOG     file that receives one argument per line, then a line "--"
//   FAKE_HV7_STATUS  exit status (default 0); a nonzero status writes nothing
//   FAKE_HV7_PIDFILE file that receives the stand-in's process id once it runs
//   FAKE_HV7_SLEEP_MS milliseconds to wait before writing (default 0)
//   FAKE_HV7_SAY     set: writes "hv7 stand-in: <its sound and its output>" on standard error
//   FAKE_HV7_SIGNAL  a signal number: the stand-in ends by it, as one killed from outside
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/matrix.h"

int main(int argc, char** argv) {
  if (const char* log = std::getenv("FAKE_HV7_LOG")) {
    std::ofstream out(log, std::ios::app);
    // Which copy ran: the tests put stand-ins in several places.
    char exe[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    out << "exe=" << (n > 0 ? exe : "?") << "\n";
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
    out << "--\n";
  }
  if (const char* pid_file = std::getenv("FAKE_HV7_PIDFILE")) {
    // Written under another name first, so that whoever waits for the file reads it whole.
    const std::string part = std::string(pid_file) + ".part";
    std::ofstream(part) << getpid() << "\n";
    std::rename(part.c_str(), pid_file);
  }
  if (const char* sleep_text = std::getenv("FAKE_HV7_SLEEP_MS")) {
    usleep(static_cast<useconds_t>(std::atoi(sleep_text)) * 1000);
  }
  if (std::getenv("FAKE_HV7_SAY") != nullptr && argc >= 2) {
    std::fprintf(stderr, "hv7 stand-in: %s into %s\n", argc > 3 ? argv[2] : "", argv[argc - 1]);
  }
  if (const char* signal_text = std::getenv("FAKE_HV7_SIGNAL")) raise(std::atoi(signal_text));
  const char* status_text = std::getenv("FAKE_HV7_STATUS");
  const int status = status_text != nullptr ? std::atoi(status_text) : 0;
  if (status != 0 || argc < 2) return status;

  Dorsa::SDIFEntity file;
  Dorsa::SDIFNameValueTable table;
  table.AddNameValue("Program", "hv7 stand-in");
  file.AddNVT(table);
  if (!file.OpenWrite(argv[argc - 1])) return 5;
  std::stringstream list(std::getenv("FAKE_HV7_F0") ? std::getenv("FAKE_HV7_F0") : "");
  std::string item;
  while (std::getline(list, item, ',')) {
    const std::size_t colon = item.find(':');
    Dorsa::SDIFFrame frame;
    frame.SetHeader("1FQ0", 7, std::strtod(item.substr(0, colon).c_str(), nullptr));
    Dorsa::SDIFMatrix matrix("1FQ0", 1, 1, eFloat4);
    matrix.Set(0, 0, std::strtod(item.substr(colon + 1).c_str(), nullptr));
    frame.AddMatrix(matrix);
    frame.Write(file);
    // A frame of another kind, which the copy into the step file leaves out.
    Dorsa::SDIFFrame other;
    other.SetHeader("1XYZ", 7, frame.GetTime());
    other.AddMatrix(Dorsa::SDIFMatrix("1XYZ", 1, 1, eFloat4));
    other.Write(file);
  }
  file.Close();
  return 0;
}
