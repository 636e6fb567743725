# Compiler settings of the two backends and the helpers that turn a list of
# .cu sources into targets for the selected backend.

if(GPUHYDRO_BACKEND STREQUAL "cuda")
  if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES)
    # The lowest architecture the installed toolkit still supports.
    set(CMAKE_CUDA_ARCHITECTURES 75)
  endif()
  enable_language(CUDA)
  find_package(CUDAToolkit REQUIRED)
  set(CMAKE_CUDA_STANDARD 17)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  # Every multiply and add rounds on its own unless the source asks for fmaf.
  string(APPEND CMAKE_CUDA_FLAGS " --fmad=false")
else()
  find_package(OpenMP REQUIRED COMPONENTS CXX)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-march=native GPUHYDRO_HAS_MARCH_NATIVE)
  # The runtime's thread-local built-ins (threadIdx, blockIdx, ...) are
  # trivially initialised: reading them needs no per-access init check.
  # Nothing reads errno after a math call: without it sqrtf, correctly
  # rounded either way, vectorises.
  set(GPUHYDRO_HOST_FLAGS -ffp-contract=off -ftls-model=initial-exec -fno-extern-tls-init -fno-math-errno)
  if(GPUHYDRO_HAS_MARCH_NATIVE)
    list(APPEND GPUHYDRO_HOST_FLAGS -march=native)
  endif()
  if(GPUHYDRO_SANITIZE)
    # No null checks: g++ 12 miscompiles them on addresses of thread-local
    # variables (the runtime's built-ins and block-shared arrays); a null
    # dereference still faults under AddressSanitizer.
    set(GPUHYDRO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize=null -fno-omit-frame-pointer
                                -fno-sanitize-recover=undefined)
    add_compile_options(${GPUHYDRO_SANITIZE_FLAGS})
    add_link_options(${GPUHYDRO_SANITIZE_FLAGS})
  endif()
  add_compile_options(${GPUHYDRO_HOST_FLAGS})
endif()

# gpu_sources(<target> <sources...>): add .cu/.cpp sources to a target and
# compile the .cu files for the selected backend.
function(gpu_sources target)
  target_sources(${target} PRIVATE ${ARGN})
  if(GPUHYDRO_BACKEND STREQUAL "cuda")
    set_target_properties(${target} PROPERTIES CUDA_SEPARABLE_COMPILATION ON)
  else()
    foreach(src IN LISTS ARGN)
      if(src MATCHES "\\.cu$")
        set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES LANGUAGE CXX)
      endif()
    endforeach()
  endif()
endfunction()

# gpu_link(<target>): link the runtime of the selected backend.
function(gpu_link target)
  if(GPUHYDRO_BACKEND STREQUAL "cuda")
    target_link_libraries(${target} PUBLIC CUDA::cudart)
    target_compile_definitions(${target} PUBLIC GPUHYDRO_BACKEND_CUDA=1)
  else()
    target_link_libraries(${target} PUBLIC hostrt)
    # g++ does not know the .cu suffix: read every C++ input as C++.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-xc++>)
  endif()
endfunction()

# add_gpu_library(<name> <STATIC|OBJECT> <sources...>)
function(add_gpu_library name kind)
  add_library(${name} ${kind})
  gpu_sources(${name} ${ARGN})
  gpu_link(${name})
endfunction()

# add_gpu_executable(<name> <sources...>): with the cuda backend the device
# link of all relocatable device code happens here, once.
function(add_gpu_executable name)
  add_executable(${name})
  gpu_sources(${name} ${ARGN})
  gpu_link(${name})
  if(GPUHYDRO_BACKEND STREQUAL "cuda")
    set_target_properties(${name} PROPERTIES CUDA_RESOLVE_DEVICE_SYMBOLS ON)
  endif()
endfunction()

# add_project_subdirectories(): add every subfolder of the current source
# folder that has a CMakeLists.txt (tests and benchmarks register this way).
function(add_project_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
