// Paths of this build that test programs need (the engine's library directory, programs they run,
// source folders they read). The values are compiled into one generated source per build; a test
// names them by macros that expand to a call of trv_build_path(), so that every other file of the
// tests compiles the same in any clone and the compiler cache reuses it across folders. This
// header is part of the test programs' shared precompiled header.
#ifndef TRV_CMAKE_TRV_BUILD_PATH_H
#define TRV_CMAKE_TRV_BUILD_PATH_H

// The path recorded under `key` ("<test program>:<macro>"); aborts naming the key when the build
// recorded none.
const char* trv_build_path(const char* key);

#endif  // TRV_CMAKE_TRV_BUILD_PATH_H
