// What the engine rows of the refusal table share: handles released already, the common record
// of the analysis and synthesis set-ups, and the check of a call on a null and a released handle.
#pragma once

#include <string>

#include "engine/api/trv_c_api.h"
#include "engine/public/trv_setup_records.h"
#include "engine/public/trv_stream.h"
#include "tests/api_refusal_table.h"
#include "tests/support/setup_records.h"

namespace refusal_table {

// A spectral transformation, one channel at 44.1 kHz.
inline trv::TRV_handleS* transform() {
  return static_cast<trv::TRV_handleS*>(
      trv_init_transform(1, 1024, 1, 44100, 0, 1.0, 4.0, 1, 512, 0, 2, 0));
}

// A streaming handle released already: its pointer, never to be read.
inline trv::TRV_handleS* releasedStream() {
  trv::TRV_handleS* h = transform();
  trv_deinit(h);
  return h;
}

using trv_test::monoCommonParams;

// `call(handle)` on a null and on a released handle of `kind` ("engine", "streaming") gives
// `refusal` and the error texts naming `name`.
template <class H, class R, class Call>
void refusesDeadHandles(Verdict& v, const std::string& name, R refusal, H* released,
                        const std::string& kind, Call call) {
  markEngineError();
  v.equal(call(static_cast<H*>(nullptr)), refusal, name + " of a null handle");
  v.says(name + ": the handle is null", name + " of a null handle");
  markEngineError();
  v.equal(call(released), refusal, name + " of a released handle");
  v.says(name + ": the handle is not a live " + kind + " handle (released already?)",
         name + " of a released handle");
}

}  // namespace refusal_table
