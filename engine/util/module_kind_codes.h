#pragma once

namespace trv_2_99_115 {

// The code of a module kind name that is not recognised; also marks a connection whose writing
// module is not yet known.
constexpr int kUnknownModuleKind = 2816;
// Family bits of a kind code (mask 0xF00).
constexpr int kModuleFamilyMask = 0xF00;
constexpr int kFilterFamily = 0x200;
constexpr int kMixerFamily = 0x300;

}  // namespace trv_2_99_115
