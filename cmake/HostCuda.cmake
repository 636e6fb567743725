# gpuhydro_cuda_sources(<target>): the target's .cu sources are CUDA as
# written, for the host runtime: CMake compiles them as C++ (so the target
# needs no CUDA language), through gpuhydro-cxx as the compiler launcher,
# which rewrites their CUDA syntax; its other sources compile as they are.
# The target links gpuhydro::hostrt: the runtime, its headers (cuda_runtime.h,
# cooperative_groups.h, ...) and its compile flags.
# Used by the build tree's own tests and installed with the CMake package.
function(gpuhydro_cuda_sources target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cu$")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CXX
                                  OBJECT_DEPENDS ${GPUHYDRO_CXX_DRIVER})
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${GPUHYDRO_CXX_DRIVER};--launcher")
  target_link_libraries(${target} PRIVATE gpuhydro::hostrt)
endfunction()
