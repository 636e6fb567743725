# Installs the coupling module into a fresh prefix and builds the host code
# stand-in against the prefix alone: by hand with the link line of the
# public header (host backend), through find_package(gpuhydro), and against a
# shared library that holds the objects. The host backend runs each build
# and checks that the installation refuses to be used as the cuda backend;
# the cuda backend only compiles and links (nothing here can run it).
# Variables: BACKEND, BUILD_DIR, PREFIX, SOURCE_DIR (this folder), CXX,
# NVCC (may be empty), CXX_FLAGS (those the objects were built with that the
# host code's build must repeat, space-separated: a sanitizer build's).
set(source ${SOURCE_DIR}/installed_host_code.cpp)
separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
include(${CMAKE_CURRENT_LIST_DIR}/fresh_install.cmake)
file(GLOB include_root LIST_DIRECTORIES true ${usr}/include/*)
if(NOT include_root STREQUAL "${usr}/include/gpuhydro")
  message(FATAL_ERROR "the include path root holds more than gpuhydro/: ${include_root}")
endif()

set(consumer ${PREFIX}/consumer)
run("configuring the consumer project" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${consumer}
    -DCMAKE_PREFIX_PATH=${usr} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CUDA_COMPILER=${NVCC} -DHOST_CODE=${source}
    -DBACKEND=${BACKEND} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${CXX_FLAGS}")
run("building the consumer project" ${CMAKE_COMMAND} --build ${consumer})
if(BACKEND STREQUAL "cuda")
  message(STATUS "installed coupling module (cuda): linked through find_package and as a shared library")
  return()
endif()
run("the host code linked through find_package" ${consumer}/host_code)
run("the host code against the shared library" ${consumer}/host_code_shared)

file(GLOB objects ${usr}/lib/gpuhydro/*.o)
run("building the host code by hand" ${CXX} -std=c++17 -fopenmp ${flags} -I${usr}/include ${source} ${objects}
    ${usr}/lib/gpuhydro/libhostrt.a -lboost_context -o ${PREFIX}/host_code_by_hand)
run("the host code linked by hand" ${PREFIX}/host_code_by_hand)

# The other backend (where there is a CUDA toolkit): find_package says why
# it does not find gpuhydro, and nvcc stops at the public header with the
# backend it was built for.
if(NVCC)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${PREFIX}/consumer_cuda
                          -DCMAKE_PREFIX_PATH=${usr} -DCMAKE_CUDA_COMPILER=${NVCC} -DHOST_CODE=${source} -DBACKEND=cuda
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")  # CMake wraps its messages
  if(NOT result OR NOT out MATCHES "built for the host backend, not cuda")
    message(FATAL_ERROR "find_package(gpuhydro COMPONENTS cuda) on a host installation:\n${out}")
  endif()
  file(WRITE ${PREFIX}/wrong_backend.cu "#include \"gpuhydro/gpuhydro_coupling.h\"\n")
  execute_process(COMMAND ${NVCC} -c -I${usr}/include ${PREFIX}/wrong_backend.cu -o ${PREFIX}/wrong_backend.o
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result OR NOT out MATCHES "built for the host backend")
    message(FATAL_ERROR "nvcc on the host installation's header:\n${out}")
  endif()
endif()

# A full install also puts the programs in bin/.
run("a full install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}/full)
foreach(program gpuhydro gpuhydro_continue gpuhydro_selftest)
  if(NOT EXISTS ${PREFIX}/full/bin/${program} OR IS_DIRECTORY ${PREFIX}/full/bin/${program})
    message(FATAL_ERROR "a full install has no bin/${program}")
  endif()
endforeach()
message(STATUS "installed coupling module: linked by hand, through find_package and as a shared library; "
               "the cuda backend refused; the programs installed")
