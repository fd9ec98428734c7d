# Installs the built plugin the ways a user does and checks where Vellomire.clap lands:
#   cmake --install BUILD --prefix P      P/lib/clap/Vellomire.clap
#   cmake --install BUILD                 $HOME/.clap/Vellomire.clap
#   cmake --install BUILD --strip ...     a smaller module, still exporting clap_entry
# Run as: cmake -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch folder> -DNM=<nm> -P install_test.cmake

set(REQUIRED_VARS NM)
include(${CMAKE_CURRENT_LIST_DIR}/../install_test_common.cmake)

# An explicit prefix.
install_into(--prefix "${WORK_DIR}/prefix")
expect_file("${WORK_DIR}/prefix/lib/clap/Vellomire.clap")
if(EXISTS "${WORK_DIR}/home/.clap")
  message(FATAL_ERROR "an install with --prefix also wrote to ~/.clap")
endif()

# No prefix: the per-user folder of the user running the install.
install_into()
expect_file("${WORK_DIR}/home/.clap/Vellomire.clap")

# Stripped: smaller, and a host still finds its entry point.
install_into(--prefix "${WORK_DIR}/stripped" --strip)
set(stripped "${WORK_DIR}/stripped/lib/clap/Vellomire.clap")
expect_file("${stripped}")
file(SIZE "${WORK_DIR}/prefix/lib/clap/Vellomire.clap" full_size)
file(SIZE "${stripped}" stripped_size)
if(NOT stripped_size LESS full_size)
  message(FATAL_ERROR "--strip left ${stripped_size} bytes of ${full_size}")
endif()
execute_process(COMMAND "${NM}" -D --defined-only "${stripped}" OUTPUT_VARIABLE symbols
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT symbols MATCHES "clap_entry")
  message(FATAL_ERROR "the stripped module does not export clap_entry:\n${symbols}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
