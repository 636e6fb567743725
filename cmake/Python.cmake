# Debian's own interpreter with numpy: the python3 first on PATH may be another
# one without it, so take the first python3 on PATH that imports numpy.
if(NOT Python3_EXECUTABLE)
  execute_process(
    COMMAND sh -c "for p in $(which -a python3) /usr/bin/python3; do \"$p\" -c 'import numpy' 2>/dev/null && { echo \"$p\"; exit 0; }; done; exit 1"
    OUTPUT_VARIABLE _py OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _py_rc)
  if(_py_rc EQUAL 0)
    set(Python3_EXECUTABLE "${_py}" CACHE FILEPATH "Python 3 interpreter with numpy")
  endif()
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
if(NOT Python3_FOUND)
  message(WARNING "No Python 3 with numpy and development headers: lineconv and the Python tests are not built (run tools/setup.sh)")
endif()
