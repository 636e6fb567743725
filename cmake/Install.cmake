# cmake --install builds what it installs before it copies anything, so an
# install straight after configuring works. Each install rule's folder names
# the targets its component needs:
#   gpuhydro_install_needs(<component> <targets...>)
# A full install builds the targets of every component; an install of one
# component (--component C) those of C.
add_custom_target(gpuhydro_install_all)

function(gpuhydro_install_needs component)
  if(NOT TARGET gpuhydro_install_${component})
    add_custom_target(gpuhydro_install_${component})
    set_property(TARGET gpuhydro_install_all APPEND PROPERTY GPUHYDRO_COMPONENTS ${component})
  endif()
  add_dependencies(gpuhydro_install_${component} ${ARGN})
  add_dependencies(gpuhydro_install_all ${ARGN})
endfunction()

# The first install rule of all.
install(CODE "
  set(_components \"$<TARGET_PROPERTY:gpuhydro_install_all,GPUHYDRO_COMPONENTS>\")
  list(FIND _components \"\${CMAKE_INSTALL_COMPONENT}\" _known)
  if(NOT CMAKE_INSTALL_COMPONENT)
    set(_target gpuhydro_install_all)
  elseif(_known GREATER -1)
    set(_target gpuhydro_install_\${CMAKE_INSTALL_COMPONENT})
  endif()
  if(_target)
    message(STATUS \"Building what is installed (\${_target})\")
    set(_config)
    if(CMAKE_INSTALL_CONFIG_NAME)
      set(_config --config \${CMAKE_INSTALL_CONFIG_NAME})
    endif()
    execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\" --target \${_target} \${_config}
                    RESULT_VARIABLE _result)
    if(_result)
      message(FATAL_ERROR \"building \${_target} in ${PROJECT_BINARY_DIR} failed: \${_result}\")
    endif()
  endif()" ALL_COMPONENTS)
