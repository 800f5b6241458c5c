# Fails when LIB exports (as a defined dynamic symbol) any name of the engines' FFT build: its
# transforms, plan functions, caches and freemem. Names from other static code are not judged.
execute_process(COMMAND nm -D --defined-only --format=posix -C "${LIB}"
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
if(NOT out MATCHES "fft_plans_visibility_probe")
  message(FATAL_ERROR "${LIB} does not export its probe function: the check would prove nothing")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(leaked "")
foreach(line IN LISTS lines)
  if(line MATCHES "libfft::(complexfft|realfft|realdct|freemem|newplan|newprivateplan|addplansize|resetplan|deleteplan)"
     OR line MATCHES "^lf_freemem "
     OR line MATCHES "_fft_global_|getFftpackWork|makeplansetups|freeplansetups|lf_FFTPlan")
    list(APPEND leaked "${line}")
  endif()
endforeach()
if(leaked)
  string(REPLACE ";" "\n  " l "${leaked}")
  message(FATAL_ERROR "${LIB} exports symbols of the engines' FFT build:\n  ${l}")
endif()
message(STATUS "${LIB}: nothing of the engines' FFT build is exported")
