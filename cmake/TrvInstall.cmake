# Installation: GNU directory layout, programs that find the libraries beside them, one
# pkg-config file per library and the CMake package `trv` (imported targets trv::<library>).
# Everything installed finds everything else relative to itself, so a prefix can be moved.
#
#   bin/                       the programs a user runs
#   lib/<multiarch>/           the libraries, their pkg-config files and the CMake package
#   include/trv/               the headers (hosts get -I<prefix>/include/trv)
#   libexec/trv/               the helper programs epochscan starts (hv7, psola_create_dir.sh)
#   share/trv/                 the engine's message files
#
# The libraries go into the multiarch folder (lib/x86_64-linux-gnu on x86-64 Debian) under any
# prefix, as Debian places them, unless CMAKE_INSTALL_LIBDIR is given (a build folder configured
# before, where GNUInstallDirs left its plain "lib", moves to the multiarch folder too).
if(CMAKE_LIBRARY_ARCHITECTURE)
  get_property(trv_libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(NOT DEFINED CMAKE_INSTALL_LIBDIR OR trv_libdir_help STREQUAL "Object code libraries (lib)")
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
        "Object code libraries (lib/<multiarch>)" FORCE)
  endif()
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The headers' own folder under the include folder.
set(TRV_INCLUDE_SUBDIR trv)
set(TRV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${TRV_INCLUDE_SUBDIR})
# The helper programs: started by epochscan, not by users, so not on the search path.
set(TRV_HELPER_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/trv)
# The helper folder seen from the program folder (epochscan looks there).
file(RELATIVE_PATH TRV_BIN_TO_HELPER_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${TRV_HELPER_INSTALL_DIR})

# Installed programs look for the libraries through their run path, relative to their own folder.
file(RELATIVE_PATH trv_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(TRV_PROGRAM_INSTALL_RPATH "$ORIGIN/${trv_bin_to_lib}")
file(RELATIVE_PATH trv_helper_to_lib ${CMAKE_INSTALL_PREFIX}/${TRV_HELPER_INSTALL_DIR}
     ${CMAKE_INSTALL_FULL_LIBDIR})
set(TRV_HELPER_INSTALL_RPATH "$ORIGIN/${trv_helper_to_lib}")
# The prefix seen from the folder of the pkg-config files.
file(RELATIVE_PATH trv_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
set(TRV_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/trv)

# What a user runs and links: the libraries and programs installed (scripts/main.sh builds only
# these and the benchmarks).
add_custom_target(trv_deliverables)

# trv_install_programs(target...): installs the programs into the binary folder.
function(trv_install_programs)
  add_dependencies(trv_deliverables ${ARGN})
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${TRV_PROGRAM_INSTALL_RPATH}")
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endfunction()

# trv_install_helpers(target...): installs programs that epochscan starts into the helper folder.
function(trv_install_helpers)
  add_dependencies(trv_deliverables ${ARGN})
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "${TRV_HELPER_INSTALL_RPATH}")
  install(TARGETS ${ARGN} RUNTIME DESTINATION ${TRV_HELPER_INSTALL_DIR} COMPONENT programs)
endfunction()

# trv_install_library(target DESCRIPTION text HEADERS header...): installs the shared library
# with its SONAME link (run-time package), its development link and public headers (in the
# project's include folder, which the pkg-config file and the CMake package put on the include
# path, so that a host's #include <header> finds them), a pkg-config file named after the library
# without "lib", and adds it to the CMake package. The headers must include nothing but the
# standard library and each other.
function(trv_install_library target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "HEADERS" ${ARGN})
  add_dependencies(trv_deliverables ${target})
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${TRV_INSTALL_INCLUDEDIR}>)
  install(TARGETS ${target} EXPORT trvTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
                  NAMELINK_COMPONENT development)
  set_property(GLOBAL APPEND PROPERTY TRV_INSTALLED_LIBRARIES ${target})
  install(FILES ${ARG_HEADERS} DESTINATION ${TRV_INSTALL_INCLUDEDIR} COMPONENT development)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(TRV_PC_NAME ${name})
  set(TRV_PC_DESCRIPTION "${ARG_DESCRIPTION}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in
                 ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()

# The CMake package of the libraries installed so far (called once the tree is configured; a
# tree configured without any library has none).
function(trv_install_package)
  get_property(libraries GLOBAL PROPERTY TRV_INSTALLED_LIBRARIES)
  if(NOT libraries)
    return()
  endif()
  install(EXPORT trvTargets NAMESPACE trv:: DESTINATION ${TRV_CMAKE_PACKAGE_DIR}
          COMPONENT development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/trvConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/trvConfig.cmake
                                INSTALL_DESTINATION ${TRV_CMAKE_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/trvConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/trvConfig.cmake ${PROJECT_BINARY_DIR}/trvConfigVersion.cmake
          DESTINATION ${TRV_CMAKE_PACKAGE_DIR} COMPONENT development)
endfunction()
