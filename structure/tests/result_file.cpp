/*
 * Reads a whole SDIF result file into plain vectors and strings, so that tests can compare it
 * without touching the SDIF library. The name-value table and the declared matrix and frame types
 * are taken first, then the frames in file order. The first frame is treated as the header and
 * each later one becomes a data frame.
 */
#include "structure/tests/result_file.h"

#include <stdexcept>

#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/matrix.h"
#include "sdif/name_value_table.h"
#include "sdif/types.h"

namespace structuretest {

ResultFile readResultFile(const std::string& path) {
  Dorsa::SDIFEntity entity;
  if (!entity.OpenRead(path)) throw std::runtime_error("cannot read " + path);
  ResultFile out;
  // Exactly one table is required, because entry 0 is read next without a further check.
  if (entity.GetNbNVT() != 1) throw std::runtime_error("expected one name-value table");
  out.table = entity.GetNVT(0).GetEntries();
  out.tableStream = entity.GetNVT(0).GetStreamID();
  for (const auto& type : entity.GetMatrixTypes()) {
    out.matrixTypes.emplace_back(type.GetStringSignature(), type.GetColumns());
  }
  for (const auto& type : entity.GetFrameTypes()) {
    std::vector<std::string> components;
    for (const auto& c : type.GetComponents()) {
      components.push_back(SdifSignatureToString(c.matrixSignature) + ":" + c.name);
    }
    out.frameTypes.emplace_back(type.GetStringSignature(), components);
  }
  Dorsa::SDIFFrame frame;
  bool first = true;
  // The same frame object is refilled on each pass, so everything needed is copied out before the
  // next read.
  while (entity.ReadNextSelectedFrame(frame) > 0) {
    if (first) {
      first = false;
      out.headerSignature = frame.GetStringSignature();
      out.headerStream = frame.GetStreamID();
      out.headerTime = frame.GetTime();
      const Dorsa::SDIFMatrix& info = frame.GetMatrix(0);
      out.headerTypes[0] = info.GetType();
      for (int c = 0; c < info.GetNbCols(); ++c) out.header.push_back(info.GetDouble(0, c));
      const Dorsa::SDIFMatrix& map = frame.GetMatrix(1);
      out.headerTypes[1] = map.GetType();
      // Each row of the header's second matrix is one pair of integers in the stream map.
      for (int r = 0; r < map.GetNbRows(); ++r)
        out.streamMap.emplace_back(map.GetInt(r, 0), map.GetInt(r, 1));
      continue;
    }
    DataFrame d;
    d.time = frame.GetTime();
    d.streamID = frame.GetStreamID();
    const Dorsa::SDIFMatrix& info = frame.GetMatrix(0);
    for (int c = 0; c < info.GetNbCols(); ++c) d.frameInfo.push_back(info.GetDouble(0, c));
    const Dorsa::SDIFMatrix& values = frame.GetMatrix(1);
    d.dataType = values.GetType();
    // Only column 0 is kept, as integers.
    for (int r = 0; r < values.GetNbRows(); ++r) d.values.push_back(values.GetInt(r, 0));
    out.frames.push_back(d);
  }
  entity.Close();
  return out;
}

}  // namespace structuretest
