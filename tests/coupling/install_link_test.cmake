# Installs the coupling module into a fresh prefix, builds the host code
# stand-in against the prefix alone and runs it.
# Variables: BUILD_DIR, PREFIX, SOURCE, CXX, CXX_FLAGS (those the objects
# were built with that the host code's build must repeat, space-separated).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component coupling
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "install failed: ${result}")
endif()
file(GLOB objects ${PREFIX}/lib/gpuhydro/*.o)
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
execute_process(COMMAND ${CXX} -std=c++17 -fopenmp ${flags} -I${PREFIX}/include -I${PREFIX}/include/gpuhydro ${SOURCE}
                        ${objects} ${PREFIX}/lib/libhostrt.a -lboost_context -o ${PREFIX}/host_code
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the host code against ${PREFIX} failed: ${result}")
endif()
execute_process(COMMAND ${PREFIX}/host_code RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "the host code failed: ${result}")
endif()
