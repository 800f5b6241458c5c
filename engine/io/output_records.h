#pragma once

// The records through which a host receives analysis results are part of the engine's installed
// interface.
#include "engine/public/trv_stream_records.h"
