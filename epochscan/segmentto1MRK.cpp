/*
 * Writes each row of a zone matrix to an SDIF file as two 1MRK frames, one at the zone's start
 * time and one at its end, both holding the row number, which pairs them.
 */
#include <string>

#include "epochscan/step_tables.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/frame.h"

int segmentto1MRK(const kelvo::KelvoMatrix<double>& zones, const std::string& file,
                  SdifSignature begin_signature, SdifSignature end_signature,
                  const std::string& segment_type, const gengetopt_args_info& args) {
  // Refused before the file is opened, with -1 where a failed open gives 1.
  if (zones.nrows() == 2147483647) {
    epochscan::report_cannot_hold(
        file, "its " + std::to_string(zones.nrows()) + " zones are more than an SDIF file holds");
    return -1;
  }
  Dorsa::SDIFEntity entity;
  entity.AddNVT(epochscan::information_table(args));
  entity.AddNVT(epochscan::parameter_table(args, true));
  Dorsa::SDIFNameValueTable type_table;
  type_table.AddNameValue("SegmentType", segment_type);
  entity.AddNVT(type_table);
  if (!entity.OpenWrite(file)) {
    epochscan::report_cannot_create(file);
    return 1;
  }
  Dorsa::SDIFFrame begin;
  begin.SetSignature(epochscan::sig("1MRK"));
  begin.AddMatrix(Dorsa::SDIFMatrix(begin_signature, 1, 1, eFloat4));
  Dorsa::SDIFFrame end;
  end.SetSignature(epochscan::sig("1MRK"));
  end.AddMatrix(Dorsa::SDIFMatrix(end_signature, 1, 1, eFloat4));
  // A row 3 of 0.5 and 0.8 gives a frame at 0.5 and one at 0.8, both holding 3. Rows are written
  // in matrix order, without sorting.
  for (int i = 0; i < zones.nrows(); ++i) {
    begin.SetTime(zones(i, 0));
    begin.GetMatrix(0).Set(0, 0, i);
    begin.Write(entity);
    end.SetTime(zones(i, 1));
    end.GetMatrix(0).Set(0, 0, i);
    end.Write(entity);
  }
  entity.Close();
  return 0;
}
