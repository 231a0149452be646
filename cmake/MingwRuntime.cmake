# The mingw runtime DLLs the Windows programs and libraries (all but the module) load, copied into bin/
# so that the build's output runs as it stands, under Wine or on Windows.
foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${dll}: not found by ${CMAKE_CXX_COMPILER}; install g++-mingw-w64-i686-posix (make deps)")
  endif()
  file(COPY ${path} DESTINATION ${KQ_BIN_DIR})
endforeach()
