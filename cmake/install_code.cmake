# Pieces of install(CODE) scripts that the plugin and the application share.
#
# Both install to a given prefix when there is one, else to the user's own folders. A prefix is
# given when it was configured (CMAKE_INSTALL_PREFIX differs from its first configured value) or
# handed to `cmake --install --prefix`, which passes it to the install script as
# -DCMAKE_INSTALL_PREFIX=.

if(NOT DEFINED VELLOMIRE_DEFAULT_INSTALL_PREFIX)
  set(VELLOMIRE_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL
      "CMAKE_INSTALL_PREFIX as first configured")
endif()

# Sets <out> to install code that sets `prefix_given` to TRUE when a prefix was given.
function(vellomire_prefix_given_code out)
  if(CMAKE_INSTALL_PREFIX STREQUAL VELLOMIRE_DEFAULT_INSTALL_PREFIX)
    set(configured FALSE)
  else()
    set(configured TRUE)
  endif()
  set(${out} "
    set(prefix_given ${configured})
    foreach(i RANGE \${CMAKE_ARGC})
      if(\"\${CMAKE_ARGV\${i}}\" MATCHES \"^-DCMAKE_INSTALL_PREFIX(:[A-Za-z]+)?=\")
        set(prefix_given TRUE)
      endif()
    endforeach()
" PARENT_SCOPE)
endfunction()

# Sets <out> to install code that copies <target>'s file, executable, into the folder that the
# install script's variable <dir_var> names, and under `--strip` strips it there, with the strip
# options that follow.
function(vellomire_install_binary_code out target dir_var)
  string(JOIN " " strip_options ${ARGN})
  set(installed "\$ENV{DESTDIR}\${${dir_var}}/$<TARGET_FILE_NAME:${target}>")
  set(${out} "
    file(INSTALL \"$<TARGET_FILE:${target}>\" DESTINATION \"\${${dir_var}}\"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" ${strip_options} \"${installed}\"
                      RESULT_VARIABLE strip_result)
      if(NOT strip_result EQUAL 0)
        message(FATAL_ERROR \"could not strip \${${dir_var}}/$<TARGET_FILE_NAME:${target}>\")
      endif()
    endif()
" PARENT_SCOPE)
endfunction()
