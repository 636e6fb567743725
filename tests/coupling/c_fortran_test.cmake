# Installs the coupling module into a fresh prefix and builds the C, the
# Fortran and the C++ host codes of interop/ against it through
# find_package(gpuhydro), and the C and Fortran ones by hand as the C
# header states. The host backend runs the three: each writes its arrays and
# result codes to a file, and the files must be equal byte for byte; the
# cuda backend only compiles and links.
# Variables: BACKEND, BUILD_DIR, PREFIX, SOURCE_DIR (this folder), CC, CXX,
# FC, NVCC (may be empty), FLAGS (those the objects were built with that a
# host code's build must repeat, space-separated: a sanitizer build's).
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
include(${CMAKE_CURRENT_LIST_DIR}/fresh_install.cmake)

set(interop ${SOURCE_DIR}/interop)
set(build ${PREFIX}/build)
run("configuring the host codes' project" ${CMAKE_COMMAND} -S ${interop} -B ${build} -DCMAKE_PREFIX_PATH=${usr}
    -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_Fortran_COMPILER=${FC}
    -DCMAKE_CUDA_COMPILER=${NVCC} -DBACKEND=${BACKEND} "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}"
    "-DCMAKE_Fortran_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("building the host codes" ${CMAKE_COMMAND} --build ${build})
if(BACKEND STREQUAL "cuda")
  message(STATUS "C and Fortran host codes (cuda): compiled and linked through find_package")
  return()
endif()

# By hand: the C code as C99 with nothing but the prefix's headers, the
# Fortran code with the module's folder.
file(GLOB objects ${usr}/lib/gpuhydro/*.o)
set(runtime ${usr}/lib/gpuhydro/libhostrt.a -lboost_context -fopenmp -lstdc++ -lm)
run("building the C host code by hand" ${CC} -std=c99 -pedantic-errors -Wall -Wextra ${flags} -I${usr}/include
    ${interop}/roundtrip.c ${objects} ${runtime} -o ${PREFIX}/roundtrip_c_by_hand)
run("building the Fortran host code by hand" ${FC} ${flags} -I${usr}/include/gpuhydro/fortran ${interop}/roundtrip.f90
    ${usr}/lib/gpuhydro/fortran/coupling_fortran.o ${objects} ${runtime} -o ${PREFIX}/roundtrip_fortran_by_hand)

foreach(code cpp c fortran)
  run("the ${code} host code" ${build}/roundtrip_${code} ${PREFIX}/${code}.bin)
endforeach()
file(SIZE ${PREFIX}/cpp.bin bytes)
foreach(code c fortran)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PREFIX}/cpp.bin ${PREFIX}/${code}.bin
                  RESULT_VARIABLE different)
  if(different)
    message(FATAL_ERROR "the ${code} host code's arrays and codes differ from the C++ host code's "
                        "(${PREFIX}/${code}.bin, ${PREFIX}/cpp.bin)")
  endif()
endforeach()
file(REMOVE ${PREFIX}/cpp.bin ${PREFIX}/c.bin ${PREFIX}/fortran.bin)
message(STATUS "C and Fortran host codes: ${bytes} bytes each, equal to the C++ host code's; built by hand too")
