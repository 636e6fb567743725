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
  if(GPUHYDRO_FTZ)
    string(APPEND CMAKE_CUDA_FLAGS " -ftz=true")
  endif()
else()
  find_package(OpenMP REQUIRED COMPONENTS CXX)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-march=native GPUHYDRO_HAS_MARCH_NATIVE)
  # What cmake --install installs runs on other machines: it is built for a
  # baseline x86-64 level, and only the project's own programs, tests and
  # benchmarks for this machine's CPU.
  # x86-64-v3 (AVX2 and FMA: without FMA every fmaf of the kernels is a library
  # call) unless the building machine itself lacks it.
  set(_portable_default x86-64-v3)
  if(EXISTS /proc/cpuinfo)
    file(STRINGS /proc/cpuinfo _cpu_flags REGEX "^flags" LIMIT_COUNT 1)
    if(NOT _cpu_flags MATCHES " avx2" OR NOT _cpu_flags MATCHES " fma")
      set(_portable_default x86-64-v2)
    endif()
  endif()
  set(GPUHYDRO_PORTABLE_ARCH "${_portable_default}" CACHE STRING
      "host backend: the -march level of the installed objects and runtime (x86-64, x86-64-v2, x86-64-v3, ...)")
  string(MAKE_C_IDENTIFIER "GPUHYDRO_HAS_MARCH_${GPUHYDRO_PORTABLE_ARCH}" _portable_check)
  check_cxx_compiler_flag(-march=${GPUHYDRO_PORTABLE_ARCH} ${_portable_check})
  if(NOT ${_portable_check})
    message(FATAL_ERROR "GPUHYDRO_PORTABLE_ARCH: the compiler does not take -march=${GPUHYDRO_PORTABLE_ARCH}")
  endif()
  if(GPUHYDRO_HAS_MARCH_NATIVE)
    set(GPUHYDRO_OWN_ARCH native)
  else()
    set(GPUHYDRO_OWN_ARCH ${GPUHYDRO_PORTABLE_ARCH})
  endif()
  # The runtime's thread-local built-ins (threadIdx, blockIdx, ...) are
  # trivially initialised: reading them needs no per-access init check.
  # Thread-local accesses take the initial-exec model, which position-
  # independent code keeps: a shared library holding the runtime works when
  # the program is linked against it, not when it is opened later with
  # dlopen (its thread-locals live in the static TLS block). Nothing reads
  # errno after a math call: without it sqrtf, correctly rounded either way,
  # vectorises. Code built against the installed runtime gets the same
  # (gpuhydro::hostrt and gpuhydro-cxx pass GPUHYDRO_RUNTIME_FLAGS on).
  set(GPUHYDRO_RUNTIME_FLAGS -ffp-contract=off -ftls-model=initial-exec -fno-extern-tls-init -fno-math-errno)
  set(GPUHYDRO_HOST_FLAGS ${GPUHYDRO_RUNTIME_FLAGS}
                          $<IF:$<BOOL:$<TARGET_PROPERTY:GPUHYDRO_INSTALLED>>,-march=${GPUHYDRO_PORTABLE_ARCH},-march=${GPUHYDRO_OWN_ARCH}>)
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
  add_compile_definitions(GPUHYDRO_FIRST_HALF_VECTOR_WIDTH=${GPUHYDRO_FIRST_HALF_VECTOR_WIDTH}
                          GPUHYDRO_SECOND_HALF_VECTOR_WIDTH=${GPUHYDRO_SECOND_HALF_VECTOR_WIDTH})
endif()
# The host runtime sets the mode in its threads (hostrt/src/float_mode.cpp).
if(GPUHYDRO_FTZ)
  add_compile_definitions(GPUHYDRO_FTZ=1)
endif()

# gpuhydro_installed(<targets...>): targets that cmake --install installs for
# other programs to link: position-independent, so that they can go into a
# shared library, and (host backend) built for GPUHYDRO_PORTABLE_ARCH.
function(gpuhydro_installed)
  set_target_properties(${ARGN} PROPERTIES GPUHYDRO_INSTALLED TRUE POSITION_INDEPENDENT_CODE ON)
endfunction()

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
    # g++ does not know the .cu suffix, nor nvcc's #pragma unroll: read every
    # C++ input as C++ and leave the unrolling to g++.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-xc++> $<$<COMPILE_LANGUAGE:CXX>:-Wno-unknown-pragmas>)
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
