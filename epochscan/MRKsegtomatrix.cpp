/*
 * Reads an SDIF file of zones into a matrix with one row per zone, its begin time and its end time
 * in seconds. Frames are taken in strict pairs, a begin and then its end, and the two times
 * collect in separate lists that are joined once reading stops. A file that cannot be opened is
 * left to the caller through the return value, while one whose frames do not pair ends the run.
 */
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "epochscan/process_end.h"
#include "epochscan/readers.h"
#include "sdif/entity.h"
#include "sdif/exceptions.h"
#include "sdif/frame.h"

namespace {

// A zone file whose frames do not pair ends the run; `what` says where and how.
[[noreturn]] void zone_failure(const std::string& file, const std::string& what) {
  epochscan::report(epochscan::error_text("the zone file " + file + " is damaged: " + what +
                                          "; remove it to have the zones computed anew"));
  epochscan::end_process(1);
}

// A frame's time in a report.
std::string at_time(double time) {
  std::ostringstream text;
  // Keeps the period as decimal point whatever the global locale; at the stream's default six
  // digits, 12.3456789 reads "12.3457 s".
  text.imbue(std::locale::classic());
  text << time;
  return text.str() + " s";
}

}  // namespace

int MRKsegtomatrix(const std::string& file, kelvo::KelvoMatrix<double>& result,
                   const std::string& frame_signature, const std::string& begin_signature,
                   const std::string& end_signature) {
  Dorsa::SDIFEntity entity;
  std::vector<double> begins;
  std::vector<double> ends;
  try {
    if (!entity.OpenRead(file)) return 1;
    // With the signatures F, B and E the selection reads ":F/B,E".
    entity.ChangeSelection(":" + frame_signature + "/" + begin_signature + "," + end_signature);
    Dorsa::SDIFFrame frame;
    while (!entity.eof()) {
      if (entity.ReadNextFrame(frame) == 0) continue;
      if (!frame.MatrixExists(begin_signature)) {
        // This begin is not stored yet, hence the + 1; the reports after the push use the plain
        // size.
        zone_failure(file, "its zone " + std::to_string(begins.size() + 1) + " (frame at " +
                               at_time(frame.GetTime()) + ") has no begin (" + begin_signature +
                               " matrix)");
      }
      const int index = frame.GetMatrix(begin_signature).GetInt(0, 0);
      begins.push_back(frame.GetTime());
      frame.ClearData();
      // A begin that nothing follows stays without an end here, and the comparison of the two
      // counts after the loop refuses it.
      if (entity.ReadNextFrame(frame) == 0) continue;
      if (!frame.MatrixExists(end_signature)) {
        zone_failure(file, "its zone " + std::to_string(begins.size()) + " (begin at " +
                               at_time(begins.back()) +
                               ") is followed by a frame without its end (" + end_signature +
                               " matrix)");
      }
      // Begin and end must carry the same index, so neighbouring zones cannot be joined by
      // mistake.
      if (frame.GetMatrix(end_signature).GetInt(0, 0) != index) {
        zone_failure(file, "its zone " + std::to_string(begins.size()) + " (begin at " +
                               at_time(begins.back()) + ") ends with the index of another zone");
      }
      ends.push_back(frame.GetTime());
      frame.ClearData();
    }
  } catch (const Dorsa::SDIFEof&) {
  } catch (const Dorsa::SDIFException& e) {
    // The layer's words name the file and the byte offset of the damage.
    zone_failure(file, e.what());
  }
  // Also reached when the end of the file arrives as an exception, possibly between a begin and
  // its end.
  if (begins.size() != ends.size()) {
    zone_failure(file, "it holds " + std::to_string(begins.size()) + " zone begins and " +
                           std::to_string(ends.size()) + " zone ends");
  }
  const int k = static_cast<int>(begins.size());
  // A file without zones gives 0 rows and still returns 0.
  result.resize(k, 2);
  for (int i = 0; i < k; ++i) {
    result(i, 0) = begins[static_cast<std::size_t>(i)];
    result(i, 1) = ends[static_cast<std::size_t>(i)];
  }
  return 0;
}
