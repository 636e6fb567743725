# Installs the coupling component into a fresh prefix and builds CUDA
# programs as written against the prefix alone: each with the installed
# gpuhydro-cxx on one command line, and through the installed CMake package
# (gpuhydro_cuda_sources). Every program runs at 1, 2 and 8 workers.
# Variables: BUILD_DIR, PREFIX, SOURCE_DIR (this folder), CXX, PROGRAMS (the
# command-line builds), PACKAGE_PROGRAMS (the CMake builds), both
# comma-separated.
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(PACKAGE_PROGRAMS_ARGUMENT "${PACKAGE_PROGRAMS}")
string(REPLACE "," ";" PACKAGE_PROGRAMS "${PACKAGE_PROGRAMS}")
file(REMOVE_RECURSE ${PREFIX})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}")
  endif()
endfunction()

function(run_at_workers program)
  foreach(workers 1 2 8)
    run("${program} at ${workers} workers" ${CMAKE_COMMAND} -E env OMP_NUM_THREADS=${workers} ${program})
  endforeach()
endfunction()

set(usr ${PREFIX}/usr)
run("installing the coupling component" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${usr} --component coupling)

foreach(program IN LISTS PROGRAMS)
  run("gpuhydro-cxx ${program}.cu" ${CMAKE_COMMAND} -E env GPUHYDRO_CXX=${CXX} ${usr}/bin/gpuhydro-cxx -arch=sm_75
      ${SOURCE_DIR}/${program}.cu -o ${PREFIX}/${program})
  run_at_workers(${PREFIX}/${program})
endforeach()

set(consumer ${PREFIX}/consumer)
run("configuring the consumer project" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${consumer}
    -DCMAKE_PREFIX_PATH=${usr} -DCMAKE_CXX_COMPILER=${CXX} -DSOURCE_DIR=${SOURCE_DIR}
    "-DPROGRAMS=${PACKAGE_PROGRAMS_ARGUMENT}")
run("building the consumer project" ${CMAKE_COMMAND} --build ${consumer})
foreach(program IN LISTS PACKAGE_PROGRAMS)
  run_at_workers(${consumer}/${program})
endforeach()
message(STATUS "installed: ${PROGRAMS} built with gpuhydro-cxx, ${PACKAGE_PROGRAMS} through find_package")
