/*
 * Writes a track of time-value pairs as an SDIF file, one frame per pair, each with a 1 by 1
 * matrix under the signatures the caller gives. Unequal lengths return -1 before the file is
 * opened, and a file that cannot be created returns 1.
 */
#include <string>

#include "epochscan/step_tables.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

int datatosdif(const kelvo::KelvoVector<double>& time, const kelvo::KelvoVector<double>& value,
               SdifSignature frame_signature, SdifSignature matrix_signature,
               const std::string& file, const gengetopt_args_info& args) {
  using epochscan::sig;
  if (time.size() != value.size()) {
    epochscan::report_cannot_hold(file, "it was given " + std::to_string(time.size()) +
                                            " times for " + std::to_string(value.size()) +
                                            " values");
    return -1;
  }
  if (time.size() == 2147483647) {
    epochscan::report_cannot_hold(
        file, "its " + std::to_string(time.size()) + " frames are more than an SDIF file holds");
    return -1;
  }
  Dorsa::SDIFEntity entity;
  entity.AddNVT(epochscan::information_table(args));
  entity.AddNVT(epochscan::parameter_table(args, true));
  // The type declarations depend on the matrix signature alone; the frame signature is not looked
  // at, so a caller passing 1VUT should pair it with 1VUV.
  if (matrix_signature == sig("1VUT")) {
    entity.AddMatrixType("1VUT", "VoicedUnvoicedTransFlag");
    entity.AddFrameType("1VUV", "1VUT VoicedUnvoicedTransFlag");
  }
  if (!entity.OpenWrite(file)) {
    epochscan::report_cannot_create(file);
    return 1;
  }
  Dorsa::SDIFFrame frame;
  frame.SetSignature(frame_signature);
  frame.AddMatrix(Dorsa::SDIFMatrix(matrix_signature, 1, 1, eFloat4));
  // This refers to the frame's own matrix, so each Set below changes what the next Write puts out.
  Dorsa::SDIFMatrix& matrix = frame.GetMatrix(0);
  for (int i = 0; i < time.size(); ++i) {
    frame.SetTime(time[i]);
    matrix.Set(0, 0, value[i]);
    frame.Write(entity);
  }
  entity.Close();
  return 0;
}
