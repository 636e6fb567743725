# gpuhydro-cxx as CMake's compiler launcher, on what a build needs of it
# besides a working program: a compile error after a rewritten launch and
# an extern __shared__ is reported at the line of the source where it is,
# the dependency file names the source and the headers it includes (not the
# driver's rewritten copy), and a source it cannot read for CUDA syntax is
# refused with the reason; CUDA in a system header is rewritten.
# Variables: DRIVER, CXX, INCLUDE (the runtime's include folder), WORK.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(compile ${DRIVER} --launcher ${CXX} -std=c++17 -isystem ${INCLUDE} -isystem ${INCLUDE}/cuda_headers)

function(expect_failure name source pattern)
  file(WRITE ${WORK}/${name}.cu "${source}")
  execute_process(COMMAND ${compile} -c ${WORK}/${name}.cu -o ${WORK}/${name}.o RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result OR NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "${name}.cu: expected a failure saying '${pattern}', got (${result}):\n${out}")
  endif()
endfunction()

# Line 9 holds the error: the launch over lines 5-7 and the block-scope
# extern __shared__ of line 2 keep every line where it was.
expect_failure(error_line [=[__global__ void k(float* x, int n) {
  extern __shared__ float s[];
  x[threadIdx.x] = s[n];
}
void run(float* x) { k<<<1,
    32,
    4>>>(x, 3);
}
int broken() { return undeclared_name; }
]=] "error_line\\.cu:9:[0-9]+: error: [^\n]*undeclared_name")
expect_failure(no_kernel "void f() { (1 + 2)<<<1, 1>>>(); }\n" "does not follow a kernel's name")
expect_failure(extern_form "extern __shared__ float s[4];\n" "only `extern __shared__ T name\\[\\];`")

# A library's kernel in a header on a -isystem path is rewritten too.
file(WRITE ${WORK}/system/header.cuh
     "__global__ void __launch_bounds__(32) k(int* x) { __shared__ int s; s = 1; __syncthreads(); *x = s; }\n")
file(WRITE ${WORK}/ok.cu "#include <header.cuh>\nvoid run(int* x) { k<<<1, 1>>>(x); }\n")
execute_process(COMMAND ${compile} -isystem ${WORK}/system -MD -MT ${WORK}/ok.o -MF ${WORK}/ok.d -c ${WORK}/ok.cu
                        -o ${WORK}/ok.o
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result)
  message(FATAL_ERROR "ok.cu failed (${result}):\n${out}")
endif()
file(READ ${WORK}/ok.d depends)
if(NOT depends MATCHES "ok\\.cu" OR NOT depends MATCHES "header\\.cuh" OR NOT depends MATCHES "cuda_runtime\\.h"
   OR depends MATCHES "\\.ii")
  message(FATAL_ERROR "ok.d does not name ok.cu, header.cuh and cuda_runtime.h alone:\n${depends}")
endif()
message(STATUS "gpuhydro-cxx: errors at their source lines, refusals with reasons, the dependencies of the source")
