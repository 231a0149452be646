# Windows: the header-only libraries convhost uses (CLI11, nlohmann-json) come from Debian's packages for
# the build machine. Their package files would put all of /usr/include on the cross compiler's path,
# so a copy of just their headers stands in, and find_package finds the targets through redirects.
set(kq_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(entry "CLI11|CLI|CLI11::CLI11|libcli11-dev" "nlohmann_json|nlohmann|nlohmann_json::nlohmann_json|nlohmann-json3-dev")
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 package)
  list(GET fields 1 folder)
  list(GET fields 2 target)
  list(GET fields 3 debian_package)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "${package}: no headers in /usr/include/${folder}; install ${debian_package} (make deps)")
  endif()
  file(COPY /usr/include/${folder} DESTINATION ${kq_host_headers})
  string(TOLOWER ${package} config_name)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${config_name}-config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${kq_host_headers})\n"
       "endif()\n")
endforeach()
