# The Debian packages of what `cmake --install` installs (`cpack -G DEB` in the build folder, needs
# dpkg-dev), split as Debian splits a library:
#   libtrv<major>  the five shared libraries (SONAME links) and the engine's message files
#   libtrv-dev     headers, development links, pkg-config files and the CMake package
#   trv            the programs, and the helper programs epochscan starts (libexec/trv)
# The one version number is the project's (project(VERSION)): it names the packages' version,
# the pkg-config files, the CMake package and the libraries' SONAMEs (lib<name>.so.<major>).
# Each package carries its copyright file and compressed changelog; the run-time package
# activates the ldconfig trigger.
set(TRV_PACKAGE_VERSION ${PROJECT_VERSION})
set(TRV_PACKAGE_MAINTAINER "trv developers <trv-devel@trv.invalid>" CACHE STRING
    "Maintainer of the Debian packages (name <address>)")
set(TRV_RUNTIME_PACKAGE libtrv${PROJECT_VERSION_MAJOR})

# The documentation every package carries under /usr/share/doc/<package>: the copyright file and
# the changelog, compressed as Debian wants it (gzip -9n: no name, no time stamp).
set(trv_doc_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${trv_doc_dir}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${trv_doc_dir}/changelog RESULT_VARIABLE trv_gzip_status)
if(NOT trv_gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${trv_doc_dir}/changelog")
endif()
foreach(component_package IN ITEMS "libraries;${TRV_RUNTIME_PACKAGE}" "development;libtrv-dev"
                                   "programs;trv")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${trv_doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_PACKAGE_NAME trv)
set(CPACK_PACKAGE_VENDOR "trv")
set(CPACK_PACKAGE_VERSION ${TRV_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "${TRV_PACKAGE_MAINTAINER}")
# Each package's description (below) starts with its own synopsis line.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The packages carry the programs and libraries without their debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL libraries development programs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The programs' dependency on the run-time package comes from the component dependencies; the
# libraries they link are found in their build folders for dpkg-shlibdeps.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS libraries)
set(CPACK_COMPONENT_PROGRAMS_DEPENDS libraries)
get_property(trv_packaged_libraries GLOBAL PROPERTY TRV_INSTALLED_LIBRARIES)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "")
foreach(library IN LISTS trv_packaged_libraries)
  get_target_property(library_dir ${library} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT library_dir)
    get_target_property(library_dir ${library} BINARY_DIR)
  endif()
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${library_dir})
endforeach()

set(CPACK_DEBIAN_LIBRARIES_PACKAGE_NAME ${TRV_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_LIBRARIES_DESCRIPTION
    "audio engines and FFT library of trv (run-time libraries)
The shared libraries of the trv audio system: the phase-vocoder engine
(libtrvk_float: analysis, transformation and resynthesis of sound), the beat,
descriptor and structure engines (liboscorbeatk, liboscordescriptork,
liboscorstructurek) and the FFT library (libfft), with the phase-vocoder
engine's message files.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtrv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "audio engines and FFT library of trv (development files)
Headers (under /usr/include/trv), pkg-config files (trvk_float, fft,
oscorbeatk, oscordescriptork, oscorstructurek) and the CMake package trv
(imported targets trv::<library>) for building hosts of the trv audio
libraries in C and C++.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME trv)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "command-line programs of the trv audio engines
trv runs the phase-vocoder engine from a command line (time stretching,
transposition, filtering, cross synthesis and analyses into files);
oscorbeat, oscordescriptor and oscorstructure run the beat, descriptor and
structure engines on sound files; epochscan performs a PSOLA epoch analysis,
with its f0 helper hv7.")
include(CPack)
