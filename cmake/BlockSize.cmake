# Checks GPUHYDRO_BLOCK_SIZE against what the kernels' launch shapes need:
# whole tiles (32 cells in x), whole reduction blocks (32 x 8 x 8 cells) and a
# count of reduction partial results that the second stage takes.
if(NOT GPUHYDRO_BLOCK_SIZE MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "GPUHYDRO_BLOCK_SIZE must be a whole number, not '${GPUHYDRO_BLOCK_SIZE}'")
endif()
math(EXPR _gpuhydro_block_rest "${GPUHYDRO_BLOCK_SIZE} % 32")
math(EXPR _gpuhydro_partials "(${GPUHYDRO_BLOCK_SIZE} / 32) * (${GPUHYDRO_BLOCK_SIZE} / 8) * (${GPUHYDRO_BLOCK_SIZE} / 8)")
if(NOT _gpuhydro_block_rest EQUAL 0 OR
   NOT (_gpuhydro_partials GREATER 1024 OR _gpuhydro_partials MATCHES "^(16|128|256|512|1024)$"))
  message(FATAL_ERROR "GPUHYDRO_BLOCK_SIZE = ${GPUHYDRO_BLOCK_SIZE}${GPUHYDRO_BLOCK_SIZE_FROM} is not a block the kernels can cover: "
                      "it must be a multiple of 32 with 16, 128, 256, 512, 1024 or more than 1024 reduction blocks "
                      "(32, 64, 128, 160, 192, 256, ... work)")
endif()
# Cell indices are ints: the padded block (32 pad cells on each x side, 3
# boundary cells on each y and z side) must hold at most INT_MAX cells.
math(EXPR _gpuhydro_padded_cells
     "(${GPUHYDRO_BLOCK_SIZE} + 64) * (${GPUHYDRO_BLOCK_SIZE} + 6) * (${GPUHYDRO_BLOCK_SIZE} + 6)")
if(_gpuhydro_padded_cells GREATER 2147483647)
  message(FATAL_ERROR "GPUHYDRO_BLOCK_SIZE = ${GPUHYDRO_BLOCK_SIZE}${GPUHYDRO_BLOCK_SIZE_FROM} is too large: its padded "
                      "block has ${_gpuhydro_padded_cells} cells, more than the 2147483647 an int index reaches "
                      "(1248 is the largest block; split a larger box among processes, docs/mpi.md)")
endif()

# config/block_size.h, beside the generated config/build_config.h, and
# installed with it next to config.h, which includes both.
configure_file(${PROJECT_SOURCE_DIR}/src/config/block_size.h.in ${GPUHYDRO_CONFIG_INCLUDE_DIR}/config/block_size.h @ONLY)
install(FILES ${GPUHYDRO_CONFIG_INCLUDE_DIR}/config/block_size.h DESTINATION include/gpuhydro/config COMPONENT coupling)
