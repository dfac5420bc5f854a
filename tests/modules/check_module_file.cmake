cmake_minimum_required(VERSION 3.25)
# Checks one module file: it needs no library of ours but Ortelia, imports
# from Ortelia only ALLOWED_IMPORTS and exports exactly EXPORTS.
#   cmake -DNM=nm -DREADELF=readelf -DMODULE=x.kmx -DORTELIA=libortelia.so
#         -DALLOWED_IMPORTS=a;b -DEXPORTS=c;d -P check_module_file.cmake
function(symbols out file)
  execute_process(COMMAND ${NM} -D ${ARGN} --format=posix ${file}
    OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) ")
      # Versioned names (name@VERSION) compare by name.
      string(REGEX REPLACE "@.*$" "" name "${CMAKE_MATCH_1}")
      list(APPEND names "${name}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

get_filename_component(module_name "${MODULE}" NAME)
set(failures "")

# Libraries the file needs: the system's C and C++ run time, the sanitizers
# in sanitizer builds, and Ortelia; nothing else of ours.
execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${entry}")
  if(NOT lib MATCHES "^(libortelia\\.so|libstdc\\+\\+\\.so.*|libm\\.so.*|libgcc_s\\.so.*|libc\\.so.*|ld-linux.*|libasan\\.so.*|libubsan\\.so.*)$")
    list(APPEND failures "needs ${lib}")
  endif()
endforeach()

symbols(undefined ${MODULE} --undefined-only)
symbols(ortelia ${ORTELIA} --defined-only)
foreach(name IN LISTS undefined)
  if(name IN_LIST ortelia AND NOT name IN_LIST ALLOWED_IMPORTS)
    list(APPEND failures "imports ${name} from Ortelia")
  endif()
endforeach()

symbols(defined ${MODULE} --defined-only)
foreach(name IN LISTS defined)
  if(NOT name IN_LIST EXPORTS)
    list(APPEND failures "exports ${name}")
  endif()
endforeach()
foreach(name IN LISTS EXPORTS)
  if(NOT name IN_LIST defined)
    list(APPEND failures "does not export ${name}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${module_name}:\n  ${text}")
endif()
message(STATUS "${module_name}: links as it should")
