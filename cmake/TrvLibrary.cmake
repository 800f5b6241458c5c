# Helpers for the deliverables and the static libraries they share.

# Libraries are compiled as unity batches of TRV_LIBRARY_UNITY_BATCH files: the headers a folder's
# files share are then parsed once a batch. A batch is one object: a program that calls one of its
# files links what every file of the batch calls, so a library whose files call into libraries
# that only its users link compiles its files apart (trv_unity_library(name 1)). A file whose
# file-local names collide with another file of its batch is marked SKIP_UNITY_BUILD_INCLUSION.
set(TRV_LIBRARY_UNITY_BATCH 8 CACHE STRING "Library sources per unity batch (1: compile apart)")

# trv_static_library(name sources...): code shared by several deliverables. Position independent,
# hidden visibility, never exported by any deliverable.
function(trv_static_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  trv_unity_library(${name})
endfunction()

# trv_avx2_objects(name sources...): an object library of the given files compiled for AVX2, with
# hidden visibility, for a library that calls them only where the processor runs AVX2 code.
function(trv_avx2_objects name)
  add_library(${name} OBJECT ${ARGN})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                           CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -mavx2)
endfunction()

# trv_unity_library(target [batch]): compiles the target's sources as unity batches of `batch`
# files (TRV_LIBRARY_UNITY_BATCH by default; 1 compiles them apart).
function(trv_unity_library target)
  set(batch ${TRV_LIBRARY_UNITY_BATCH})
  if(ARGC GREATER 1)
    set(batch ${ARGV1})
  endif()
  if(batch EQUAL 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  else()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# trv_deliverable_library(name VERSION_SCRIPT file SOURCES ...): a shared library that exports
# exactly what its linker version script lists (the script ends in `local: *;`, which also hides
# the static libraries linked in). Undefined symbols are refused at link time.
function(trv_deliverable_library name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  trv_unity_library(${name})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_VERSION_SCRIPT}")
  # clang leaves its sanitizer runtime out of shared libraries (the fuzz program brings it).
  if(NOT TRV_SANITIZE STREQUAL "fuzzer")
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS "${ARG_VERSION_SCRIPT}")
endfunction()

# trv_add_test_folder([folder]): adds the current folder's test folder (tests/ unless named)
# when the tests are built (BUILD_TESTING, on by default); every folder adds its tests this way.
function(trv_add_test_folder)
  set(trv_test_folder tests)
  if(ARGC GREATER 0)
    set(trv_test_folder ${ARGV0})
  endif()
  if(BUILD_TESTING)
    add_subdirectory(${trv_test_folder})
  endif()
endfunction()

# trv_add_gtest(name LABELS l... SOURCES s... LIBS l... [UNITY_BATCH n] [COST n]
#               [ENVIRONMENT_RUNS VAR=value...]): a GoogleTest program registered with CTest, one
# CTest entry per test case. Label `unit` unless told otherwise. Each ENVIRONMENT_RUNS entry
# registers every test case once more, run with that variable set and named with the suffix
# ".value" (the FFT tests run once on each kernel path this way).
# Test sources are compiled as unity batches of TRV_TEST_UNITY_BATCH files (UNITY_BATCH n for
# one program, 1 to compile its files apart): the shared headers are then parsed once a batch.
set(TRV_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch (0: all of a program)")
function(trv_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;UNITY_BATCH;COST" "LABELS;SOURCES;LIBS;ENVIRONMENT_RUNS"
                        ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${TRV_TEST_COMPILE_OPTIONS})
  if(NOT DEFINED ARG_UNITY_BATCH)
    set(ARG_UNITY_BATCH ${TRV_TEST_UNITY_BATCH})
  endif()
  if(NOT ARG_UNITY_BATCH EQUAL 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_UNITY_BATCH})
  endif()
  # Every test program reads the GoogleTest header: it is compiled once, as a precompiled header
  # that all of them share.
  if(NOT TARGET trv_gtest_pch)
    # A program like the tests (same code model), so the header fits them all.
    add_executable(trv_gtest_pch ${PROJECT_SOURCE_DIR}/cmake/gtest_pch.cpp)
    target_link_libraries(trv_gtest_pch PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
    target_compile_options(trv_gtest_pch PRIVATE ${TRV_TEST_COMPILE_OPTIONS})
    target_precompile_headers(trv_gtest_pch PRIVATE <gtest/gtest.h>
                              ${PROJECT_SOURCE_DIR}/cmake/trv_build_path.h)
    # The paths of this build that tests name with trv_build_paths(), written once the whole tree
    # is configured.
    add_library(trv_build_paths STATIC ${PROJECT_BINARY_DIR}/trv_build_paths.cpp)
    target_include_directories(trv_build_paths PRIVATE ${PROJECT_SOURCE_DIR}/cmake)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL trv_write_build_paths)
  endif()
  target_precompile_headers(${name} REUSE_FROM trv_gtest_pch)
  target_link_libraries(${name} PRIVATE trv_build_paths)
  gtest_discover_tests(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60)
  set(test_lists ${name}_TESTS)
  foreach(run IN LISTS ARG_ENVIRONMENT_RUNS)
    string(REGEX REPLACE "^[^=]*=" "" value "${run}")
    string(MAKE_C_IDENTIFIER "${value}" list_suffix)
    gtest_discover_tests(${name} TEST_SUFFIX ".${value}" TEST_LIST ${name}_${list_suffix}_TESTS
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${run}"
                         DISCOVERY_TIMEOUT 60)
    list(APPEND test_lists ${name}_${list_suffix}_TESTS)
  endforeach()
  # Discovery writes property values into its script word by word, which keeps one label only;
  # the labels are set by a script that CTest reads after the discovered tests.
  # COST: programs whose tests run for seconds (whole sounds through the engine) say so, and CTest
  # starts their tests first; a fresh build has no timings of earlier runs to order them by, and a
  # long test started last leaves the other processors idle while it ends.
  set(cost_property "")
  if(ARG_COST)
    set(cost_property " COST ${ARG_COST}")
  endif()
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
       "foreach(t IN LISTS ${test_lists})\n"
       "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABELS}\"${cost_property})\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
  # The ThreadSanitizer build compiles only the programs that hold threaded tests.
  if("threads" IN_LIST ARG_LABELS)
    if(NOT TARGET trv_threads_tests)
      add_custom_target(trv_threads_tests)
    endif()
    add_dependencies(trv_threads_tests ${name})
  endif()
endfunction()

# trv_optimised_test_sources(file...): test files of the current folder whose checks compute long
# reference results (direct DFT sums in long double, filter designs, generated noise through
# reference filters). The default build compiles them with -O1 where the other test files get -O0:
# they cost little to optimise and their tests would otherwise run several times longer. They are
# compiled apart, without the shared precompiled header (built for -O0) but with the declaration
# of the build paths it brings.
function(trv_optimised_test_sources)
  if(TRV_SANITIZE)
    return()
  endif()
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS
      "$<$<CONFIG:RelWithDebInfo>:-O1>;-include;${PROJECT_SOURCE_DIR}/cmake/trv_build_path.h"
    SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# trv_build_paths(target NAME value [NAME value]...): paths of this build (folders of the build
# tree or of the sources, programs, generator expressions allowed) that the test program `target`
# reads as the macros NAME, each a `const char*`. Compile definitions holding the clone's own
# folder would make every file of the program differ from one clone to the next; the values are
# kept instead in one generated source per build (trv_build_paths.cpp) and the macros call
# trv_build_path(), declared by the tests' shared precompiled header.
function(trv_build_paths target)
  set(pairs ${ARGN})
  list(LENGTH pairs count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "trv_build_paths(${target} ...) takes NAME value pairs")
  endif()
  while(pairs)
    list(POP_FRONT pairs name value)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
      # Without the shared header nothing declares trv_build_path(): the path goes in as it is.
      target_compile_definitions(${target} PRIVATE "${name}=\"${value}\"")
    else()
      target_compile_definitions(${target} PRIVATE "${name}=trv_build_path(\"${target}:${name}\")")
      set_property(GLOBAL APPEND PROPERTY TRV_BUILD_PATH_ENTRIES
                   "    {\"${target}:${name}\", R\"trv_path(${value})trv_path\"},\n")
    endif()
  endwhile()
endfunction()

# Writes the table of trv_build_paths() (called once the top directory is configured).
function(trv_write_build_paths)
  get_property(entries GLOBAL PROPERTY TRV_BUILD_PATH_ENTRIES)
  string(REPLACE ";" "" entries "${entries}")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/trv_build_paths.cpp CONTENT
"// Generated by CMake: the paths of this build that the test programs read.
#include \"trv_build_path.h\"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct TrvBuildPathEntry {
  const char* key;
  const char* value;
};

const TrvBuildPathEntry kTrvBuildPaths[] = {
${entries}    {nullptr, nullptr},
};

}  // namespace

const char* trv_build_path(const char* key) {
  for (const TrvBuildPathEntry* e = kTrvBuildPaths; e->key != nullptr; ++e) {
    if (std::strcmp(e->key, key) == 0) return e->value;
  }
  std::fprintf(stderr, \"trv_build_path: this build recorded no path named %s\\n\", key);
  std::abort();
}
")
  # Guards the reuse: no compile line of the build may carry the clone's folder in a definition.
  add_test(NAME trv_compile_lines_reusable
           COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${PROJECT_BINARY_DIR}/compile_commands.json
                   -DTREE=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CheckCompileLines.cmake)
  set_tests_properties(trv_compile_lines_reusable PROPERTIES LABELS unit)
endfunction()

# trv_check_exports(target expected_file): a test that lists the dynamic symbols the target
# defines (demangled) and compares them with the expected list, one symbol per line.
function(trv_check_exports target expected)
  add_test(NAME ${target}_exports
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPECTED=${expected}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  set_tests_properties(${target}_exports PROPERTIES LABELS unit)
endfunction()

find_package(Threads REQUIRED)
