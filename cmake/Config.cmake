# GPUHYDRO_CONFIG: the run constants of this build tree, as NAME=VALUE pairs
# (a CMake list: "LFORCING=1;FORCING=2e-4;MAX_STEPS=2000"). Only the constants
# of src/config/run_constants_list.h may be set; a value is checked against the
# type and range the list gives. The accepted pairs go into the generated
# header config/build_config.h, which config/config.h includes ahead of its
# defaults, so every unit, program, coupling object and test of the tree sees
# the same configuration (a build variant's -D still wins). An empty
# GPUHYDRO_CONFIG is the delivered configuration. GRID=N, not a run constant,
# is the grid by name: a cubic box of N cells per side for one process, which
# sets GPUHYDRO_BLOCK_SIZE (cmake/BlockSize.cmake checks it).
set(GPUHYDRO_CONFIG "" CACHE STRING "Run constants of this build: NAME=VALUE;NAME=VALUE (see src/config/run_constants_list.h), and GRID=N cells per side")

set(GPUHYDRO_CONFIG_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)

# Checks GPUHYDRO_CONFIG and writes the header; a function, so that what it
# computes stays out of the project's variables.
function(_gpuhydro_config_header _cfg_header)
  set(_cfg_src ${PROJECT_SOURCE_DIR}/src)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_cfg_src}/config/run_constants_list.h
                                                                 ${_cfg_src}/setup/initial_profiles_list.h)

  # The legal names with their type and range (the role matters to
  # gpuhydro_continue only).
  file(STRINGS ${_cfg_src}/config/run_constants_list.h _cfg_entries REGEX "^RUN_CONSTANT\\(")
  set(_cfg_names "")
  foreach(entry IN LISTS _cfg_entries)
    if(NOT entry MATCHES "^RUN_CONSTANT\\(([A-Z0-9_]+), ([A-Z]+), ([A-Z_]+), ([A-Z_]+)\\)$")
      message(FATAL_ERROR "src/config/run_constants_list.h: cannot read the entry '${entry}'")
    endif()
    list(APPEND _cfg_names ${CMAKE_MATCH_1})
    set(_cfg_type_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    set(_cfg_range_${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
  endforeach()

  # The codes of the initial profiles, with what they make.
  file(STRINGS ${_cfg_src}/setup/initial_profiles_list.h _cfg_profiles REGEX "^(DENSITY|VELOCITY)_PROFILE\\(")
  foreach(entry IN LISTS _cfg_profiles)
    if(NOT entry MATCHES "^(DENSITY|VELOCITY)_PROFILE\\(([0-9]+), .*, \"([^\"]*)\"\\)$")
      message(FATAL_ERROR "src/setup/initial_profiles_list.h: cannot read the entry '${entry}'")
    endif()
    list(APPEND _cfg_codes_${CMAKE_MATCH_1}_PROFILE ${CMAKE_MATCH_2})
    string(APPEND _cfg_codes_text_${CMAKE_MATCH_1}_PROFILE "\n    ${CMAKE_MATCH_2}: ${CMAKE_MATCH_3}")
  endforeach()

  # The legal names, eight to an indented line of the messages.
  set(_cfg_legal "")
  set(_cfg_column 0)
  foreach(name IN LISTS _cfg_names)
    if(_cfg_column EQUAL 8)
      string(APPEND _cfg_legal "\n ")
      set(_cfg_column 0)
    endif()
    string(APPEND _cfg_legal " ${name}")
    math(EXPR _cfg_column "${_cfg_column} + 1")
  endforeach()
  function(_cfg_refuse pair why)
    message(FATAL_ERROR "GPUHYDRO_CONFIG: '${pair}': ${why}\n"
                        "GPUHYDRO_CONFIG holds NAME=VALUE pairs separated by ';'. The constants a build may set "
                        "(src/config/run_constants_list.h):\n ${_cfg_legal}\n"
                        "and GRID, the cells per side of the cubic box of one process (GRID=256).")
  endfunction()

  set(_cfg_float_re "^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$")
  set(_cfg_defines "")
  set(_cfg_seen "")
  foreach(pair IN LISTS GPUHYDRO_CONFIG)
    string(STRIP "${pair}" pair)
    if(pair STREQUAL "")
      continue()
    endif()
    if(NOT pair MATCHES "^([A-Za-z0-9_]+)=(.*)$")
      _cfg_refuse("${pair}" "not a NAME=VALUE pair")
    endif()
    set(name ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" value)
    if(NOT name IN_LIST _cfg_names AND NOT name STREQUAL "GRID")
      _cfg_refuse("${pair}" "${name} is not a constant a build may set")
    endif()
    if(name IN_LIST _cfg_seen)
      _cfg_refuse("${pair}" "${name} is given twice")
    endif()
    list(APPEND _cfg_seen ${name})
    if(name STREQUAL "GRID")
      if(NOT value MATCHES "^[1-9][0-9]*$")
        _cfg_refuse("${pair}" "GRID is one whole number, the cells along every side of the cubic box of one process (GRID=256); a box of other sides is one of blocks of gpuhydro_mpi (docs/mpi.md)")
      endif()
      set(_cfg_grid ${value})
      continue()
    endif()
    set(type ${_cfg_type_${name}})
    set(range ${_cfg_range_${name}})

    # The value as a C literal of the constant's type.
    if(type STREQUAL "SWITCH")
      if(NOT value MATCHES "^[01]$")
        _cfg_refuse("${pair}" "${name} is a switch: 0 or 1")
      endif()
      set(literal ${value})
    elseif(type STREQUAL "INT")
      if(NOT value MATCHES "^(0|[1-9][0-9]*)$" OR value GREATER 2147483647)
        _cfg_refuse("${pair}" "${name} is a whole number from 0 to 2147483647, written in decimal")
      endif()
      set(literal ${value})
    else()
      if(NOT value MATCHES "${_cfg_float_re}")
        _cfg_refuse("${pair}" "${name} is a number such as 0.015, 2 or 1e-3")
      endif()
      if(NOT (value GREATER -1e300 AND value LESS 1e300))
        _cfg_refuse("${pair}" "${name} is out of range (beyond 1e300)")
      endif()
      if(type STREQUAL "FLOAT" AND NOT (value GREATER -3e38 AND value LESS 3e38))
        _cfg_refuse("${pair}" "${name} is a single-precision number (below 3e38 in size)")
      endif()
      string(REGEX REPLACE "^\\+" "" literal "${value}")
      if(NOT literal MATCHES "[.eE]")
        string(APPEND literal ".0")
      endif()
      if(type STREQUAL "FLOAT")
        string(APPEND literal "f")
      endif()
      if(literal MATCHES "^-")
        set(literal "(${literal})")
      endif()
    endif()

    if(range STREQUAL "NONNEG" AND value LESS 0)
      _cfg_refuse("${pair}" "${name} must not be negative")
    elseif(range STREQUAL "POSITIVE" AND NOT value GREATER 0)
      _cfg_refuse("${pair}" "${name} must be greater than 0")
    elseif(range MATCHES "_PROFILE$" AND NOT value IN_LIST _cfg_codes_${range})
      _cfg_refuse("${pair}" "${name} chooses one of the profiles of src/setup/initial_profiles_list.h:${_cfg_codes_text_${range}}")
    endif()
    string(APPEND _cfg_defines "#ifndef ${name}\n#define ${name} ${literal}\n#endif\n")
  endforeach()

  string(CONCAT _cfg_text "// Generated by cmake/Config.cmake from GPUHYDRO_CONFIG=\"${GPUHYDRO_CONFIG}\": the run\n"
                          "// constants this build tree sets. A -D of a build variant wins over them.\n"
                          "#pragma once\n${_cfg_defines}")
  # Rewritten only when it changes, so that a reconfigure rebuilds nothing.
  set(_cfg_old "")
  if(EXISTS ${_cfg_header})
    file(READ ${_cfg_header} _cfg_old)
  endif()
  if(NOT _cfg_old STREQUAL _cfg_text)
    file(WRITE ${_cfg_header} "${_cfg_text}")
  endif()
  if(_cfg_seen)
    message(STATUS "GPUHYDRO_CONFIG: ${GPUHYDRO_CONFIG}")
  endif()

  # GRID sets the block size, which the cache also takes from -D: the two
  # must agree. _GPUHYDRO_GRID remembers what GRID set, so that a GRID
  # changed on reconfiguring moves the block size with it, and one left out
  # gives it back to its default.
  if(DEFINED _cfg_grid)
    if(DEFINED CACHE{GPUHYDRO_BLOCK_SIZE} AND NOT "$CACHE{GPUHYDRO_BLOCK_SIZE}" STREQUAL "${_cfg_grid}"
       AND NOT "$CACHE{GPUHYDRO_BLOCK_SIZE}" STREQUAL "$CACHE{_GPUHYDRO_GRID}")
      message(FATAL_ERROR "GPUHYDRO_CONFIG: 'GRID=${_cfg_grid}' cannot be honoured with "
                          "GPUHYDRO_BLOCK_SIZE=$CACHE{GPUHYDRO_BLOCK_SIZE}: GRID sets the block size. Give one of "
                          "them (-UGPUHYDRO_BLOCK_SIZE takes the block size out of this tree's cache), or configure a "
                          "fresh build folder; docs/mpi.md explains the block size.")
    endif()
    set(GPUHYDRO_BLOCK_SIZE ${_cfg_grid} CACHE STRING "Computational cells per axis of one block (e.g. 64, 128, 256)"
        FORCE)
    set(_GPUHYDRO_GRID ${_cfg_grid} CACHE INTERNAL "The block size that GRID of GPUHYDRO_CONFIG set")
    # Named in cmake/BlockSize.cmake's refusal of a block the kernels cannot cover.
    set(GPUHYDRO_BLOCK_SIZE_FROM " (GRID=${_cfg_grid} of GPUHYDRO_CONFIG)" PARENT_SCOPE)
    message(STATUS "GPUHYDRO_CONFIG: GRID=${_cfg_grid}: blocks of ${_cfg_grid}^3 cells (GPUHYDRO_BLOCK_SIZE), "
                   "the box of gpuhydro and gpuhydro_continue")
  elseif(DEFINED CACHE{_GPUHYDRO_GRID})
    if("$CACHE{GPUHYDRO_BLOCK_SIZE}" STREQUAL "$CACHE{_GPUHYDRO_GRID}")
      unset(GPUHYDRO_BLOCK_SIZE CACHE)
    endif()
    unset(_GPUHYDRO_GRID CACHE)
  endif()
endfunction()

_gpuhydro_config_header(${GPUHYDRO_CONFIG_INCLUDE_DIR}/config/build_config.h)
# Installed beside config.h, which includes it.
install(FILES ${GPUHYDRO_CONFIG_INCLUDE_DIR}/config/build_config.h DESTINATION include/gpuhydro/config
        COMPONENT coupling)
