# Fails when an object compiled for AVX2 (OBJECTS, a list) defines a global or vague-linkage symbol
# other than the AVX2 path's own entries (names matching ENTRY, a regular expression; the FFT
# kernels' entries by default). Such a symbol (an inline function or template instance that other
# files use too) could be the copy the linker keeps, and run AVX2 instructions on processors
# without them.
if(NOT DEFINED ENTRY)
  set(ENTRY "avx2LaneFft")
endif()
set(found FALSE)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND nm --defined-only --format=posix -C "${object}"
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(shared "")
  foreach(line IN LISTS lines)
    # posix format: name type value size; upper-case types, u, v and w are seen by other objects.
    if(line MATCHES " ([A-Zuvw]) [0-9a-f]*( [0-9a-f]*)?$")
      if(line MATCHES "${ENTRY}")
        set(found TRUE)
      elseif(line MATCHES "^DW\\.ref\\.")
        # The pointer to the exception personality routine (the sanitizer builds emit it): data
        # every object holds alike, no code.
      else()
        list(APPEND shared "${line}")
      endif()
    endif()
  endforeach()
  if(shared)
    string(REPLACE ";" "\n  " s "${shared}")
    message(FATAL_ERROR "${object} defines symbols that other objects may take:\n  ${s}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "no AVX2 entry found in ${OBJECTS}: the check would prove nothing")
endif()
message(STATUS "the AVX2 objects define nothing but their own entries")
