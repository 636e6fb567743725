# Installs the coupling component into a fresh prefix and builds CUDA
# programs as written against the prefix alone: each with the installed
# gpuhydro-cxx on one command line, and through the installed CMake package
# (gpuhydro_cuda_sources). Every program runs at 1, 2 and 8 workers.
# A program of COUPLED also links the installed coupling module: on the
# command line its objects, through the package gpuhydro::coupling.
# Variables: BUILD_DIR, PREFIX, SOURCE_DIR (this folder), CXX, PROGRAMS (the
# command-line builds), PACKAGE_PROGRAMS (the CMake builds), COUPLED, all
# comma-separated; CXX_FLAGS, what the consumer project's compiles and links
# need besides (a sanitizer build's flags; gpuhydro-cxx knows them).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
set(COUPLED_ARGUMENT "${COUPLED}")
string(REPLACE "," ";" COUPLED "${COUPLED}")
set(PACKAGE_PROGRAMS_ARGUMENT "${PACKAGE_PROGRAMS}")
string(REPLACE "," ";" PACKAGE_PROGRAMS "${PACKAGE_PROGRAMS}")
file(REMOVE_RECURSE ${PREFIX})

include(${CMAKE_CURRENT_LIST_DIR}/../common/run_step.cmake)

function(run_at_workers program)
  foreach(workers 1 2 8)
    run("${program} at ${workers} workers" ${CMAKE_COMMAND} -E env OMP_NUM_THREADS=${workers} ${program})
  endforeach()
endfunction()

set(usr ${PREFIX}/usr)
run("installing the coupling component" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${usr} --component coupling)

file(GLOB module_objects ${usr}/lib/gpuhydro/*.o)
foreach(program IN LISTS PROGRAMS)
  set(module)
  if(program IN_LIST COUPLED)
    set(module ${module_objects})
  endif()
  run("gpuhydro-cxx ${program}.cu" ${CMAKE_COMMAND} -E env GPUHYDRO_CXX=${CXX} ${usr}/bin/gpuhydro-cxx -arch=sm_75
      ${SOURCE_DIR}/${program}.cu ${module} -o ${PREFIX}/${program})
  run_at_workers(${PREFIX}/${program})
endforeach()

# As make's CXX would use it: compile with nvcc's -dc, then link the object.
list(GET PROGRAMS 0 program)
run("gpuhydro-cxx -dc ${program}.cu" ${usr}/bin/gpuhydro-cxx -dc -lineinfo ${SOURCE_DIR}/${program}.cu
    -o ${PREFIX}/${program}.o)
run("gpuhydro-cxx ${program}.o" ${usr}/bin/gpuhydro-cxx ${PREFIX}/${program}.o -o ${PREFIX}/${program}_linked)
run_at_workers(${PREFIX}/${program}_linked)

set(consumer ${PREFIX}/consumer)
run("configuring the consumer project" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${consumer}
    -DCMAKE_PREFIX_PATH=${usr} -DCMAKE_CXX_COMPILER=${CXX} -DSOURCE_DIR=${SOURCE_DIR}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
    "-DPROGRAMS=${PACKAGE_PROGRAMS_ARGUMENT}" "-DCOUPLED=${COUPLED_ARGUMENT}")
run("building the consumer project" ${CMAKE_COMMAND} --build ${consumer})
foreach(program IN LISTS PACKAGE_PROGRAMS)
  run_at_workers(${consumer}/${program})
endforeach()
message(STATUS "installed: ${PROGRAMS} built with gpuhydro-cxx, ${PACKAGE_PROGRAMS} through find_package")
