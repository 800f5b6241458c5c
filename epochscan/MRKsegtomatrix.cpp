#include <iostream>
#include <vector>

#include "epochscan/process_end.h"
#include "epochscan/readers.h"
#include "sdif/entity.h"
#include "sdif/exceptions.h"
#include "sdif/frame.h"

namespace {

[[noreturn]] void zone_failure(const char* what) {
  std::cerr << "\n *** Error : MRKsegtomatrix ***\n -> " << what << "\n *** Exiting program ***\n"
            << std::endl;
  epochscan::end_process(1);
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
    entity.ChangeSelection(":" + frame_signature + "/" + begin_signature + "," + end_signature);
    Dorsa::SDIFFrame frame;
    while (!entity.eof()) {
      if (entity.ReadNextFrame(frame) == 0) continue;
      if (!frame.MatrixExists(begin_signature)) zone_failure("No 1MRK/1BEG matix");
      const int index = frame.GetMatrix(begin_signature).GetInt(0, 0);
      begins.push_back(frame.GetTime());
      frame.ClearData();
      if (entity.ReadNextFrame(frame) == 0) continue;
      if (!frame.MatrixExists(end_signature)) {
        zone_failure("No 1MRK/1END following a 1MRK/1BEG matix");
      }
      if (frame.GetMatrix(end_signature).GetInt(0, 0) != index) {
        zone_failure("Wrong ID for 1MRK/1BEG and 1MRK/1END");
      }
      ends.push_back(frame.GetTime());
      frame.ClearData();
    }
  } catch (const Dorsa::SDIFEof&) {
  } catch (const Dorsa::SDIFUnDefined& e) {
    std::cerr
        << "\n *** Error : MRKsegtomatrix ***\n -> Catch Undefined\n *** Exiting program ***\n"
        << std::endl;
    e.ErrorMessage();
    epochscan::end_process(1);
  } catch (const Dorsa::SDIFException& e) {
    std::cerr << "\n *** Error : MRKsegtomatrix ***\n -> Catch other Exception\n *** Exiting "
                 "program ***\n"
              << std::endl;
    e.ErrorMessage();
    epochscan::end_process(1);
  }
  if (begins.size() != ends.size()) {
    std::cerr << "\n *** Error :  MRKsegtomatrix ***\n -> Not the same number of 1BEG and 1END "
                 "matrix\n *** Exiting program ***"
              << std::endl;
    epochscan::end_process(1);
  }
  const int k = static_cast<int>(begins.size());
  result.resize(k, 2);
  for (int i = 0; i < k; ++i) {
    result(i, 0) = begins[static_cast<std::size_t>(i)];
    result(i, 1) = ends[static_cast<std::size_t>(i)];
  }
  return 0;
}
