#pragma once

#include <cstdint>

// Placeholder of the module graph's processing module, holding only what the engine handle's
// teardown touches. The module graph replaces this header with the full class.

namespace trv_2_99_115 {

class P_handle;
class ThreadConnect;

class Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  // Modules are deleted through this destructor when their last reference goes.
  virtual ~Module() = default;

  std::int32_t refCount = 0;   // one reference per Patch entry that holds the module
  const char* name = nullptr;  // display name, constant text
  P_handle* handle = nullptr;  // owning handle; never freed by the module
  std::int32_t kind = 0;       // module kind code (2048: thread connector)
};

}  // namespace trv_2_99_115
