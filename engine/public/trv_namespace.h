// The namespace of the engine's C++ interface. Its declarations live in a namespace named after
// the engine's version (trv_2_99_115), so that two versions in one process never mix; callers
// write the stable name trv, an alias of it, and keep compiling when the version changes.
#ifndef TRV_NAMESPACE_H
#define TRV_NAMESPACE_H

namespace trv_2_99_115 {}
namespace trv = trv_2_99_115;

#endif  // TRV_NAMESPACE_H
