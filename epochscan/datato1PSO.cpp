/*
 * Writes parallel per-epoch columns as an SDIF file with one frame per entry of the times. Size
 * checks come first and return -1 before the file is opened; a file that cannot be created gives
 * 1. After that a single frame object is refilled and written for each index, and empty input
 * gives a file without frames and 0.
 */
#include <string>

#include "epochscan/step_tables.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

int datato1PSO(const std::string& file, double sr, const kelvo::KelvoVector<double>& times,
               const kelvo::KelvoVector<double>& position, const kelvo::KelvoVector<double>& f0,
               const kelvo::KelvoVector<double>& voicing_flag,
               const kelvo::KelvoVector<double>& voicing_coefficient,
               const kelvo::KelvoVector<double>& cutting_frequency,
               const kelvo::KelvoVector<double>& periods, const kelvo::KelvoVector<double>& mod,
               const kelvo::KelvoVector<double>& transient_flag, const gengetopt_args_info& args) {
  // The order here must match the column names declared for the 1PSO matrix type below, since the
  // index in this array becomes the matrix column.
  const kelvo::KelvoVector<double>* columns[8] = {
      &position,          &f0,      &voicing_flag, &voicing_coefficient,
      &cutting_frequency, &periods, &mod,          &transient_flag};
  // The write loop indexes each column by the range of times, so a column of another length has to
  // be refused here.
  for (const auto* column : columns) {
    if (column->size() != times.size()) {
      epochscan::report_cannot_hold(file, "it was given " + std::to_string(times.size()) +
                                              " times for " + std::to_string(column->size()) +
                                              " values of a column");
      return -1;
    }
  }
  if (times.size() == 2147483647) {
    epochscan::report_cannot_hold(
        file, "its " + std::to_string(times.size()) + " frames are more than an SDIF file holds");
    return -1;
  }
  Dorsa::SDIFEntity entity;
  entity.AddNVT(epochscan::information_table(args));
  entity.AddNVT(epochscan::parameter_table(args, true));
  entity.AddMatrixType("1PSO",
                       "Position, Fundamentalfrequency, VoicingFlag, VoicingCoefficient, "
                       "VoicingCuttingFrequency, Periods, Mod, TransitoireFlag");
  entity.AddFrameType("1PSO", "ITDS SamplingRate; 1PSO EpochScan");
  if (!entity.OpenWrite(file)) {
    epochscan::report_cannot_create(file);
    return 1;
  }
  Dorsa::SDIFFrame frame;
  frame.SetSignature(epochscan::sig("1PSO"));
  // The order of adding fixes the indices used in the loop: matrix 0 is ITDS, matrix 1 is 1PSO.
  frame.AddMatrix(Dorsa::SDIFMatrix(epochscan::sig("ITDS"), 1, 1, eFloat4));
  frame.AddMatrix(Dorsa::SDIFMatrix(epochscan::sig("1PSO"), 1, 8, eFloat4));
  for (int i = 0; i < times.size(); ++i) {
    frame.SetTime(times[i]);
    frame.GetMatrix(0).Set(0, 0, sr);
    // For i = 2 and c = 1, f0[2] lands in row 0, column 1 of the frame at times[2].
    for (int c = 0; c < 8; ++c) frame.GetMatrix(1).Set(0, c, (*columns[c])[i]);
    frame.Write(entity);
  }
  entity.Close();
  return 0;
}
