// epochscan's step files: the input is read by each step-file reader with the selections the
// steps use. A file the layer cannot read ends the run through ProcessEnd.
#include <cstddef>
#include <cstdint>
#include <string>

#include "epochscan/process_end.h"
#include "epochscan/readers.h"
#include "fuzz/fuzz_support.h"

namespace {

template <class Read>
void guarded(Read read) {
  try {
    read();
  } catch (const epochscan::ProcessEnd&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trv_fuzz::InputFile input;
  const std::string& path = input.write(data, size);
  guarded([&] {
    kelvo::KelvoMatrix<double> m;
    sdiftomatrix(path, m, ":1FQ0/1FQ0");
  });
  guarded([&] {
    kelvo::KelvoMatrix<double> m;
    sdiftomatrix(path, m, ":1VUV/1VUN");
  });
  guarded([&] {
    kelvo::KelvoMatrix<double> m;
    FQ0tomatrix(path, m, ":1FQ0/1FQ0", 2.0);
  });
  guarded([&] {
    kelvo::KelvoMatrix<double> m;
    F0FileCheck check;
    check.highest = 4000.0;
    FQ0tomatrix(path, m, ":1FQ0/1FQ0", 2.0, &check);
  });
  guarded([&] {
    kelvo::KelvoVector<double> v;
    EPCtovector(path, v, ":1EPC/1ECS");
  });
  guarded([&] {
    kelvo::KelvoVector<double> v;
    MRKtovector(path, v, ":1MRK");
  });
  guarded([&] {
    kelvo::KelvoMatrix<double> m;
    MRKsegtomatrix(path, m, "1MRK", "1BEG", "1END");
  });
  return 0;
}
