#pragma once

namespace trv_2_99_115 {

class P_handle;

// Prints a warning for each option of the command line that acts only together with another
// one the command line lacks (-envtr without an envelope-kept transposition, the mixing values
// without a second input or with a mixer that does not read them), naming what is missing.
// Changes nothing.
void warnOptionsWithoutEffect(P_handle& handle);

}  // namespace trv_2_99_115
