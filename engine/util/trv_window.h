#pragma once

namespace trv_2_99_115 {

// The short name of a module kind code for messages ("BADTYPE" for a code without one). Not the
// inverse of parseModuleKind: some parsed kinds have no printed name, and 1536 and 1538 print as
// "envlop" and "iir".
const char* moduleKindName(int code);

// The name of a spectral-mask type code: 1 "amp", 2 "freq", 4 "weight", any other code "all".
const char* maskTypeName(int code);

}  // namespace trv_2_99_115
