#include <functional>
#include <iostream>

#include "epochscan/outside_program.h"
#include "epochscan/process_end.h"
#include "epochscan/report.h"
#include "epochscan/sdif_failure.h"
#include "epochscan/step_tables.h"
#include "epochscan/writers.h"
#include "platform/open_problem.h"
#include "sdif/entity.h"
#include "sdif/exceptions.h"
#include "sdif/frame.h"

int f0tosdif(const Hv7Command& command, const std::string& file, const gengetopt_args_info& args,
             const std::function<bool(double)>& silent_at) {
  epochscan::ProgramIo io;
  io.descriptors = command.descriptors;
  io.progress = args.verbose_given != 0;
  const int status = epochscan::run_program(command.program, command.args, io);
  // hv7 ended by a signal of its own is no failure of the analysis' settings.
  if (status >= epochscan::kEndedBySignal) return status;
  if (status != 0) return -1;

  // hv7 writes the temporary file named by its last argument.
  const std::string temporary = command.args.back();
  Dorsa::SDIFEntity input;
  bool opened = false;
  try {
    opened = input.OpenRead(temporary);
  } catch (const Dorsa::SDIFException&) {
    opened = false;
  }
  // Reports name the temporary as what it holds (epochscan::show_as).
  if (!opened) {
    epochscan::report(
        epochscan::error_text(temporary + " cannot be read: hv7 wrote no SDIF file there"));
    return 1;
  }
  Dorsa::SDIFEntity output;
  output.AddNVT(epochscan::information_table(args));
  output.AddNVT(epochscan::parameter_table(args, false));
  if (!output.OpenWrite(file)) {
    const std::string system = platform::openProblem(file, true);
    epochscan::report(epochscan::error_text("cannot write " + file +
                                            (system.empty() ? std::string() : ": " + system)));
    return 1;
  }
  Dorsa::SDIFFrame in_frame;
  Dorsa::SDIFFrame out_frame;
  try {
    input.ChangeSelection(":1FQ0/1FQ0");
    while (!input.eof()) {
      if (input.ReadNextFrame(in_frame) == 0) continue;
      const bool silent = silent_at && silent_at(in_frame.GetTime());
      for (int m = 0; m < in_frame.GetNbMatrix(); ++m) {
        out_frame.AddMatrix(in_frame.GetMatrix(m));
        if (!silent) continue;
        // A frame of silence has no f0, the zeros hv7 itself writes for digital silence.
        Dorsa::SDIFMatrix& matrix = out_frame.GetMatrix(m);
        for (int row = 0; row < matrix.GetNbRows(); ++row) {
          for (int col = 0; col < matrix.GetNbCols(); ++col) matrix.Set(row, col, 0.0);
        }
      }
      out_frame.SetHeader(in_frame.GetSignature(), in_frame.GetStreamID(), in_frame.GetTime());
      out_frame.Write(output);
      out_frame.ClearData();
      in_frame.ClearData();
    }
  } catch (const Dorsa::SDIFEof&) {
    // The end of the temporary file ends the copy.
  } catch (const Dorsa::SDIFException& e) {
    // A failed write of the step file passes on; damage of hv7's file ends the run here, in the
    // layer's words, which name the file and the byte offset of the damage.
    if (!epochscan::sdif_damage(e)) throw;
    epochscan::report(epochscan::error_text(temporary + " is damaged: " + e.what()));
    epochscan::end_process(1);
  }
  input.Close();
  output.Close();
  return 0;
}
