#pragma once

namespace trv_2_99_115 {

// Starts the SDIF layer (Dorsa::DorsaInit with an empty text) and installs the engine's warning
// function with SdifSetWarningFunc. Called once by initLibrary; the layer's exceptions pass
// through.
void startSdifLayer();

}  // namespace trv_2_99_115
