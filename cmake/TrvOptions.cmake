# Compiler settings shared by every target of the tree.

set(TRV_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address' (with undefined) or 'thread'")

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g")
if(TRV_SANITIZE)
  # Sanitizer builds only run the tests: -O1 and line tables only (-g1, enough for the reports'
  # file and line) keep them quick to compile and still fast to run.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1")
endif()

# Results fixed to the last bit must not depend on the compiler contracting a*b+c into a fused
# multiply-add; no fast-math and no host-specific instruction sets (SSE2 is the x86-64 baseline).
add_compile_options(-Wall -Wextra -ffp-contract=off)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(TRV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TRV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TRV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TRV_SANITIZE must be empty, 'address' or 'thread'")
endif()
