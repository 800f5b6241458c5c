# Compiler settings shared by every target of the tree.

set(TRV_SANITIZE "" CACHE STRING
    "Sanitizers: empty, 'address' (with undefined), 'thread' or 'fuzzer' (clang: address, undefined and libFuzzer coverage)")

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
# The test programs' own files (checks, generated signals) compile at -O0 while the code under
# test keeps the flags it ships with: most of a test file's compile time is spent optimising the
# code the test macros expand to, which runs once. Line tables (-g1) in the default build give
# failures their file and line. The few files whose checks compute long reference results compile
# optimised (trv_optimised_test_sources()).
if(TRV_SANITIZE)
  set(trv_test_options "$<$<CONFIG:RelWithDebInfo>:-O0>")
else()
  set(trv_test_options "$<$<CONFIG:RelWithDebInfo>:-O0;-g1>")
endif()
set(TRV_TEST_COMPILE_OPTIONS "${trv_test_options}" CACHE STRING
    "Extra compile options of the test programs")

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
elseif(TRV_SANITIZE STREQUAL "fuzzer")
  # Everything is instrumented for libFuzzer; only the fuzz targets link the fuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT TRV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TRV_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
if(TRV_SANITIZE STREQUAL "address" OR TRV_SANITIZE STREQUAL "thread")
  # The sanitizer builds' programs are only run by the tests, each test in a process of its own.
  # Linked as position-dependent executables they start without relocating the hundreds of
  # thousands of pointers the instrumentation adds, which makes each start a quarter quicker.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# Every engine test program links the whole engine; lld links them about five times as fast as the
# default linker, which matters most where the build is warm and linking is nearly all that is left.
find_program(TRV_LLD ld.lld)
option(TRV_USE_LLD "Link with lld when it is installed" ON)
if(TRV_USE_LLD AND TRV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Compiler cache. A fresh clone in another folder reuses compilations made earlier on the same
# machine: paths under the source tree are hashed relative to it (base_dir), the working directory
# is left out of the hash, and debug information and __FILE__ (which every test assertion and the
# unity batches, including their sources by full path, carry) name the sources relative to the
# tree. The precompiled test header is cacheable with the sloppiness ccache needs for it. Paths of
# the build that tests need are kept out of their compile lines (trv_build_paths()).
option(TRV_USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(TRV_CCACHE ccache)
if(TRV_USE_CCACHE AND TRV_CCACHE)
  # The settings reach ccache through env(1) where there is one: it starts in a tenth of the time
  # `cmake -E env` takes, which is most of a cache hit's cost.
  find_program(TRV_ENV env)
  if(TRV_ENV)
    set(trv_env ${TRV_ENV})
  else()
    set(trv_env ${CMAKE_COMMAND} -E env)
  endif()
  set(trv_ccache_launcher
      ${trv_env}
      "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}"
      CCACHE_NOHASHDIR=1
      CCACHE_MAXSIZE=25G
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${TRV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${trv_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${trv_ccache_launcher})
  add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
endif()
