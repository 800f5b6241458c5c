#pragma once

namespace trv_2_99_115 {

class P_handle;
struct TRV_handleS;

// The C++ calls of the handle API ask here before they read through a handle a host gave them,
// so that a null handle, or one released already (or never made by the library), is refused and
// never read. True when `h` is live; otherwise false, with the error text "<call>: the handle is
// null" or "<call>: the handle is not a live engine handle (released already?)" (for a
// streaming handle: "... not a live streaming handle ...").
bool usableEngine(const P_handle* h, const char* call);
bool usableStream(const TRV_handleS* h, const char* call);

// The same for the calls that answer with nothing: a TRVError with that text, which the error
// text receives too.
void requireEngine(const P_handle* h, const char* call);
void requireStream(const TRV_handleS* h, const char* call);

}  // namespace trv_2_99_115
