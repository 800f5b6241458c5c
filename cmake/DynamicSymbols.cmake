# Sets the variable named by OUT to the defined dynamic symbols of LIB as nm -D -C names them
# (one list entry each), leaving out the version nodes of a version script. Fails when nm does.
function(trv_defined_dynamic_symbols lib out)
  execute_process(COMMAND nm -D --defined-only --format=posix -C "${lib}"
                  OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${lib}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(symbols "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    # posix format: "<name> <type> <value> [<size>]"; the name may contain blanks when demangled.
    string(REGEX REPLACE " [A-Za-z] [0-9a-f]+( [0-9a-f]+)?$" "" name "${line}")
    string(REGEX MATCH " ([A-Za-z]) [0-9a-f]+( [0-9a-f]+)?$" _ "${line}")
    if(CMAKE_MATCH_1 STREQUAL "A")  # version nodes of the version script
      continue()
    endif()
    list(APPEND symbols "${name}")
  endforeach()
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()
