// The SDIF layer: the input is an SDIF file, opened and read frame by frame, every matrix
// element read back. The layer refuses what it cannot read with its exceptions.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sdif/entity.h"
#include "sdif/frame.h"
#include "sdif/init.h"
#include "sdif/matrix.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trv_fuzz::InputFile input;
  const std::string& path = input.write(data, size);
  try {
    Dorsa::SDIFEntity entity;
    if (!entity.OpenRead(path)) return 0;
    Dorsa::SDIFFrame frame;
    for (int frames = 0; frames < 10000 && entity.ReadNextSelectedFrame(frame) > 0; ++frames) {
      for (int m = 0; m < frame.GetNbMatrix(); ++m) {
        const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(m);
        for (int r = 0; r < matrix.GetNbRows(); ++r) {
          for (int c = 0; c < matrix.GetNbCols(); ++c) matrix.GetDouble(r, c);
        }
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
