#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

#include "epochscan/outside_program.h"
#include "epochscan/process_end.h"
#include "epochscan/step_tables.h"
#include "epochscan/writers.h"
#include "sdif/entity.h"
#include "sdif/exceptions.h"
#include "sdif/frame.h"

int f0tosdif(const Hv7Command& command, const std::string& file, const gengetopt_args_info& args,
             const std::function<bool(double)>& silent_at) {
  if (epochscan::run_program(command.program, command.args) != 0) return -1;

  // hv7 writes the temporary file named by its last argument.
  const std::string temporary = command.args.back();
  Dorsa::SDIFEntity input;
  bool opened = false;
  try {
    opened = input.OpenRead(temporary);
  } catch (const Dorsa::SDIFException&) {
    opened = false;
  }
  if (!opened) {
    std::cout << " *** Error : f0tosdif *** \n -> problems while openning sdif file : " << temporary
              << "\n *** Exiting program ***\n"
              << std::endl;
    return 1;
  }
  Dorsa::SDIFEntity output;
  output.AddNVT(epochscan::information_table(args));
  output.AddNVT(epochscan::parameter_table(args, false));
  if (!output.OpenWrite(file)) {
    std::cout << " *** Error : f0tosdif *** \n -> problems while creating sdif file : " << file
              << " *** Exiting program ***\n"
              << std::endl;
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
  } catch (const Dorsa::SDIFUnDefined& e) {
    std::cerr << " *** Error : f0tosdif *** \n -> Catch Undefined\n *** Exiting program ***\n"
              << std::endl;
    e.ErrorMessage();
    epochscan::end_process(1);
  } catch (const Dorsa::SDIFException& e) {
    std::cerr << " *** Error : f0tosdif *** \n -> Catch other SDIFException\n *** Exiting "
                 "program ***\n"
              << std::endl;
    e.ErrorMessage();
    epochscan::end_process(1);
  } catch (const std::exception& e) {
    std::cerr << " *** Error : f0tosdif *** \n -> Catch other Exception: " << e.what()
              << "\n *** Exiting program ***\n"
              << std::endl;
    epochscan::end_process(1);
  }
  input.Close();
  output.Close();
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  return 0;
}
