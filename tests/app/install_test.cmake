# Installs the built application the ways a user does and checks what lands where:
#   cmake --install BUILD --prefix P   P/bin/vellomire, P/share/applications/vellomire.desktop
#                                      (Exec=vellomire), P/share/icons/hicolor/NxN/apps/vellomire.png
#   cmake --install BUILD              the same under ~/.local (the entry starts ~/.local/bin/vellomire)
#   cmake --install BUILD --strip      a smaller program
# and that desktop-file-validate, when installed, accepts the entry.
# Run as: cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -P install_test.cmake

cmake_minimum_required(VERSION 3.20)

include(${CMAKE_CURRENT_LIST_DIR}/../install_test_common.cmake)

# The width and height of a PNG, from its header.
function(png_size path out)
  file(READ "${path}" ihdr OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${ihdr}" 0 8 w)
  string(SUBSTRING "${ihdr}" 8 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  set(${out} "${w}x${h}" PARENT_SCOPE)
endfunction()

function(expect_installed root exec)
  foreach(path bin/vellomire share/applications/vellomire.desktop)
    expect_file("${root}/${path}")
  endforeach()
  execute_process(COMMAND test -x "${root}/bin/vellomire" RESULT_VARIABLE not_executable)
  if(not_executable)
    message(FATAL_ERROR "${root}/bin/vellomire is not executable")
  endif()
  foreach(size 48 256)
    set(icon "${root}/share/icons/hicolor/${size}x${size}/apps/vellomire.png")
    if(NOT EXISTS "${icon}")
      message(FATAL_ERROR "expected ${icon}")
    endif()
    png_size("${icon}" dims)
    if(NOT dims STREQUAL "${size}x${size}")
      message(FATAL_ERROR "${icon} is ${dims}, not ${size}x${size}")
    endif()
  endforeach()
  set(entry "${root}/share/applications/vellomire.desktop")
  file(READ "${entry}" text)
  foreach(line "Name=Vellomire" "Exec=${exec}" "Icon=vellomire")
    string(FIND "\n${text}" "\n${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${entry} has no line \"${line}\":\n${text}")
    endif()
  endforeach()
  if(NOT "\n${text}" MATCHES "\nCategories=Audio;AudioVideo;\n")
    message(FATAL_ERROR "${entry} is not in the categories Audio and AudioVideo:\n${text}")
  endif()
  find_program(VALIDATE desktop-file-validate)
  if(VALIDATE)
    execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
      message(FATAL_ERROR "desktop-file-validate ${entry} (${rc}):\n${out}")
    endif()
  else()
    message(STATUS "desktop-file-validate is not installed: the entry's syntax is not checked")
  endif()
endfunction()

install_into(--prefix "${WORK_DIR}/prefix")
expect_installed("${WORK_DIR}/prefix" "vellomire")
foreach(stray .local/bin .local/share/applications)
  if(EXISTS "${WORK_DIR}/home/${stray}")
    message(FATAL_ERROR "an install with --prefix also wrote to ~/${stray}")
  endif()
endforeach()

install_into()
expect_installed("${WORK_DIR}/home/.local" "${WORK_DIR}/home/.local/bin/vellomire")

# What scripts/app runs: stripped, a smaller program.
install_into(--prefix "${WORK_DIR}/stripped" --strip)
file(SIZE "${WORK_DIR}/prefix/bin/vellomire" full_size)
file(SIZE "${WORK_DIR}/stripped/bin/vellomire" stripped_size)
if(NOT stripped_size LESS full_size)
  message(FATAL_ERROR "--strip left ${stripped_size} bytes of ${full_size}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
