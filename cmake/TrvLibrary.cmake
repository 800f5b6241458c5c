# Helpers for the deliverables and the static libraries they share.

# trv_static_library(name sources...): code shared by several deliverables. Position independent,
# hidden visibility, never exported by any deliverable.
function(trv_static_library name)
  add_library(${name} STATIC ${ARGN})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# trv_deliverable_library(name VERSION_SCRIPT file SOURCES ...): a shared library that exports
# exactly what its linker version script lists (the script ends in `local: *;`, which also hides
# the static libraries linked in). Undefined symbols are refused at link time.
function(trv_deliverable_library name)
  cmake_parse_arguments(ARG "" "VERSION_SCRIPT" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${ARG_VERSION_SCRIPT}")
  # clang leaves its sanitizer runtime out of shared libraries (the fuzz program brings it).
  if(NOT TRV_SANITIZE STREQUAL "fuzzer")
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_target_properties(${name} PROPERTIES LINK_DEPENDS "${ARG_VERSION_SCRIPT}")
endfunction()

# trv_add_gtest(name LABELS l... SOURCES s... LIBS l... [UNITY_BATCH n]): a GoogleTest program
# registered with CTest, one CTest entry per test case. Label `unit` unless told otherwise.
# Test sources are compiled as unity batches of TRV_TEST_UNITY_BATCH files (UNITY_BATCH n for
# one program, 1 to compile its files apart): the shared headers are then parsed once a batch.
set(TRV_TEST_UNITY_BATCH 8 CACHE STRING "Test sources per unity batch (0: all of a program)")
function(trv_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;UNITY_BATCH" "LABELS;SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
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
    target_precompile_headers(trv_gtest_pch PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM trv_gtest_pch)
  gtest_discover_tests(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60)
  # Discovery writes property values into its script word by word, which keeps one label only;
  # the labels are set by a script that CTest reads after the discovered tests.
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_script}"
       "foreach(t IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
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

# trv_check_exports(target expected_file): a test that lists the dynamic symbols the target
# defines (demangled) and compares them with the expected list, one symbol per line.
function(trv_check_exports target expected)
  add_test(NAME ${target}_exports
           COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPECTED=${expected}
                   -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  set_tests_properties(${target}_exports PROPERTIES LABELS unit)
endfunction()

find_package(Threads REQUIRED)
