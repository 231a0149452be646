# Tests of the Windows build: GoogleTest compiled with mingw from Debian's source package, and every
# test program run under Wine (tools/wine-run.sh keeps a headless prefix under the build folder).
set(KQ_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")
if(NOT EXISTS ${KQ_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "googletest: no sources in ${KQ_GOOGLETEST_SOURCE}; install the Debian package googletest")
endif()
find_program(KQ_WINE wine)
if(NOT KQ_WINE)
  message(FATAL_ERROR "wine: not found; install the Debian packages wine and wine32:i386 (make deps)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tools/wine-run.sh)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KQ_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock gmock_main)
  # Its own sources are not held to this tree's warning flags.
  target_compile_options(${lib} PRIVATE -w)
endforeach()
