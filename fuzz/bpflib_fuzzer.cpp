// Break-point files as the break-point library reads them: detected (text, binary float pairs,
// SDIF) and read whole, then read again in each explicit form; lookups on what was read. The
// library reports failures by its results only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/util/bpflib.h"
#include "fuzz/fuzz_support.h"

namespace {

void lookUp(const bpf_Container* c) {
  for (float x : {-1.0f, 0.0f, 0.5f, 3.0f, 1e6f}) {
    bpf_getValue(c, x);
    bpf_getValueZeroGaps(c, x);
  }
  bpf_getMean(c, 0.0f, 2.0f);
  bpf_getMean(c, -5.0f, 1e3f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trv_fuzz::isolateProcess();
  bpf_SdifInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trv_fuzz::InputFile input;
  const std::string& path = input.write(data, size);
  BPFFormat detected = BPF_UNKNOWN;
  if (bpf_Container* c = bpf_readFileFormat(path.c_str(), &detected, -1)) {
    lookUp(c);
    bpf_free(c);
  }
  for (BPFFormat format : {BPF_TEXT, BPF_BINARY, BPF_SDIF_GENERIC}) {
    void* handle = bpf_open(path.c_str(), 0, format, nullptr);
    if (handle == nullptr) continue;
    bpf_Container* c = bpf_new(10);
    if (bpf_readStream(handle, c, format, -1) >= 0) lookUp(c);
    bpf_close(handle, format);
    bpf_free(c);
  }
  return 0;
}
