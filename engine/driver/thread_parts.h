#pragma once

#include <pthread.h>

#include <string>

namespace trv_2_99_115 {

class P_handle;

// How a worker thread is created: pthread_create's signature. Tests pass one that fails.
using ThreadCreator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Starts the worker threads of parts 1 to n-1 of a handle whose parts are built
// (P_handle::prepareThreads), in part order, each running PartPatch::threadEntry, and lets the
// calling thread take over part 0. When a thread cannot be created, the parts already started
// are released (stop requested, every junction cut with the end of data) and joined, and
// InternalError (location "<<TRVmain::>>\n", the text of "trv:threadcreationfailed", code -1) is
// thrown; no worker thread of the handle runs then.
void startThreadParts(P_handle& handle, ThreadCreator create = pthread_create);

// The report of a run that ran out of memory where no part of it named itself: what ran out, and
// the settings that take the most (no line end).
std::string runOutOfMemoryText();

// Stops every worker thread of the handle wherever it waits and joins it: requests a stop, lets
// every part stop, cuts every junction with the end of data (a part blocked at one wakes) and
// joins the workers in part order. Used when part 0 will not run its end sequence.
void releaseThreadParts(P_handle& handle) noexcept;

}  // namespace trv_2_99_115
