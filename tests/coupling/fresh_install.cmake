# Included by the install tests: run(<what> <command...>) runs a command and
# stops the test with its output when it fails; then the coupling component
# is installed from BUILD_DIR into ${PREFIX}/usr (`usr`), PREFIX emptied first.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${PREFIX})
set(usr ${PREFIX}/usr)
run("installing the coupling component" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${usr} --component coupling)
