/*
 * Writes a whole curve as one SDIF frame at time 0, with one matrix of one column and a row per
 * value. The return value is 0 on success, -1 when the curve is refused before the file is opened,
 * and 1 when the file cannot be created.
 */
#include <string>

#include "epochscan/step_tables.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

int datato1EPC(const kelvo::KelvoVector<double>& curve, SdifSignature matrix_signature,
               const std::string& file, const gengetopt_args_info& args) {
  if (curve.size() == 2147483647) {
    epochscan::report_cannot_hold(file, "its curve of " + std::to_string(curve.size()) +
                                            " values is more than an SDIF matrix holds");
    return -1;
  }
  Dorsa::SDIFEntity entity;
  entity.AddNVT(epochscan::information_table(args));
  entity.AddNVT(epochscan::parameter_table(args, true));
  entity.AddMatrixType("1ECS", "EpocsSmallReallocation");
  entity.AddMatrixType("1ECL", "EpocsLongReallocation");
  entity.AddFrameType("1EPC", "1ECS EpocsSmallReallocation; 1ECL EpocsLongReallocation");
  if (!entity.OpenWrite(file)) {
    epochscan::report_cannot_create(file);
    return 1;
  }
  Dorsa::SDIFFrame frame;
  frame.SetHeader(epochscan::sig("1EPC"), 0, 0.0);
  Dorsa::SDIFMatrix matrix(matrix_signature, curve.size(), 1, eFloat4);
  // An empty curve has no element 0 to take the address of, so its matrix stays without rows.
  if (curve.size() > 0) matrix.SetCol(&curve[0], 0);
  frame.AddMatrix(matrix);
  frame.Write(entity);
  entity.Close();
  return 0;
}
