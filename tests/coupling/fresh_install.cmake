# Included by the install tests: run(<what> <command...>) runs a command and
# stops the test with its output when it fails; then the coupling component
# is installed from BUILD_DIR into ${PREFIX}/usr (`usr`), PREFIX emptied first.
include(${CMAKE_CURRENT_LIST_DIR}/../common/run_step.cmake)

file(REMOVE_RECURSE ${PREFIX})
set(usr ${PREFIX}/usr)
run("installing the coupling component" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${usr} --component coupling)
