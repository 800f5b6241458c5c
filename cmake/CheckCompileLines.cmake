# Fails when a compile definition of the build carries the folder of this clone (TREE): such a
# definition makes every file compiled with it differ from one clone to the next, so the compiler
# cache cannot reuse it in another folder. Paths a test program needs are given with
# trv_build_paths() instead. COMMANDS is the build's compile_commands.json.
file(STRINGS "${COMMANDS}" lines REGEX "\"(command|file)\"")
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" tree_pattern "${TREE}")
set(offending "")
set(command "")
foreach(line IN LISTS lines)
  if(line MATCHES "\"command\"")
    set(command "${line}")
    continue()
  endif()
  # The "file" line follows its command.
  string(REGEX MATCHALL "-D[A-Za-z_][A-Za-z0-9_]*=[^ ]*${tree_pattern}" found "${command}")
  if(found)
    string(REGEX REPLACE "^.*\"file\": *\"([^\"]*)\".*$" "\\1" file "${line}")
    foreach(definition IN LISTS found)
      string(REGEX REPLACE "=.*" "" name "${definition}")
      list(APPEND offending "  ${file}: ${name}")
    endforeach()
  endif()
endforeach()
if(offending)
  list(REMOVE_DUPLICATES offending)
  list(JOIN offending "\n" report)
  message(FATAL_ERROR "Compile definitions naming the folder ${TREE} (give them with "
                      "trv_build_paths(target NAME value) instead):\n${report}")
endif()
