# What the install tests share, included by each with REQUIRED_VARS listing the -D variables it
# needs: an empty scratch folder with a home in it, install_into(<cmake --install options>) that
# installs the build tree with that home (and no XDG_DATA_HOME), and expect_file(<path>).

foreach(var BUILD_DIR WORK_DIR ${REQUIRED_VARS})
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/home")

function(install_into)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK_DIR}/home --unset=XDG_DATA_HOME
                          ${CMAKE_COMMAND} --install "${BUILD_DIR}" ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install ${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}")
    file(GLOB_RECURSE found RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
    message(FATAL_ERROR "expected ${path}; the scratch folder holds: ${found}")
  endif()
endfunction()
