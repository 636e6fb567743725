# Run by the install (host backend): renames, in the installed coupling
# objects, every symbol they define that is not their interface, so that a
# host code may use the same names (a d_DX of its own, a kernel copy_rows,
# ...). A C++ symbol _Z<encoding> becomes _Zgpuhydro_<encoding>, and the
# block-shared arrays of its body _ZZ<encoding>E<name> become
# _ZZgpuhydro_<encoding>E<name>, as the runtime's static shared memory count
# pairs them; no C++ name is mangled so, so none can meet them. The device
# constants (config/dconsts_list.h) become gpuhydro.<name>, which no C or
# C++ name can be. The objects refer to one another's symbols under the new
# names, as each rename holds for all of them.
#   OBJECTS     the installed object files
#   INTERFACE   the C++ functions the public headers declare (their names)
#   CONSTANTS   the device constant table's list (dconsts_list.h)
#   NM, OBJCOPY the binutils
file(STRINGS ${CONSTANTS} entries REGEX "^DCONST")
set(constants)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^DCONST(_SET_LATER)?\\([^,]+, *([A-Za-z_][A-Za-z_0-9]*)")
    list(APPEND constants ${CMAKE_MATCH_2})
  endif()
endforeach()
set(exported)
foreach(name IN LISTS INTERFACE)
  string(LENGTH ${name} length)
  list(APPEND exported "_Z${length}${name}")
endforeach()
list(JOIN exported "|" exported)

set(renames)
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} --defined-only -P ${object} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "${NM} ${object} failed")
  endif()
  string(REPLACE "\n" ";" symbols "${symbols}")
  foreach(line IN LISTS symbols)
    string(REGEX REPLACE " .*" "" symbol "${line}")
    if(symbol MATCHES "^_ZZ")
      string(SUBSTRING "${symbol}" 3 -1 local)
      if(NOT "_Z${local}" MATCHES "^(${exported})")
        list(APPEND renames "${symbol} _ZZgpuhydro_${local}")
      endif()
    elseif(symbol MATCHES "^_Z")
      if(NOT symbol MATCHES "^(${exported})")
        string(SUBSTRING "${symbol}" 2 -1 encoding)
        list(APPEND renames "${symbol} _Zgpuhydro_${encoding}")
      endif()
    else()
      list(FIND constants "${symbol}" constant)
      if(constant GREATER -1)
        list(APPEND renames "${symbol} gpuhydro.${symbol}")
      endif()
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES renames)
list(JOIN renames "\n" renames)
list(GET OBJECTS 0 first)
get_filename_component(folder ${first} DIRECTORY)
set(map ${folder}/.renames)
file(WRITE ${map} "${renames}\n")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJCOPY} --redefine-syms=${map} ${object} RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "${OBJCOPY} --redefine-syms ${object} failed")
  endif()
endforeach()
file(REMOVE ${map})
