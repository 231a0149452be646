# Windows: the provider is kqmapi.dll, whose own API (admin, faults) the host and the tests use, and
# MAPI32.DLL exports the MAPI functions under the platform's names by forwarding them to it. kqmapi.dll
# exports those functions PRIVATE, so its import library doesn't offer them: every client, the module
# included, binds them through MAPI32.DLL, as on a machine with the platform's MAPI.
set(mapi32_def ${CMAKE_CURRENT_SOURCE_DIR}/MAPI32.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mapi32_def})
file(STRINGS ${mapi32_def} mapi32_lines REGEX "^ +[A-Za-z]+@[0-9]+ == ")
set(private_exports "")
set(forwarded_exports "")
foreach(line IN LISTS mapi32_lines)
  string(REGEX REPLACE "^ +([A-Za-z]+@[0-9]+) == ([A-Za-z]+(@[0-9]+)?).*" "\\1;\\2" pair "${line}")
  list(GET pair 0 symbol)
  list(GET pair 1 export_name)
  string(APPEND private_exports "    ${symbol} PRIVATE\n")
  string(APPEND forwarded_exports "    ${export_name} = kqmapi.${symbol}\n")
endforeach()
set(kqmapi_def ${CMAKE_CURRENT_BINARY_DIR}/kqmapi.def)
set(forward_def ${CMAKE_CURRENT_BINARY_DIR}/MAPI32-forward.def)
kq_write_if_changed(${kqmapi_def} "LIBRARY kqmapi.dll\nEXPORTS\n${private_exports}")
kq_write_if_changed(${forward_def} "LIBRARY MAPI32.DLL\nEXPORTS\n${forwarded_exports}")

# The provider exports its own symbols, none of the static runtime's or the platform's uuid library.
target_sources(kqmapi PRIVATE ${kqmapi_def})
target_link_options(kqmapi PRIVATE -Wl,--export-all-symbols -Wl,--exclude-libs,ALL)

# MAPI32.DLL: the forwarders alone.
add_library(mapi32_dll SHARED ${forward_def})
set_target_properties(mapi32_dll PROPERTIES OUTPUT_NAME MAPI32 PREFIX "" SUFFIX ".DLL" LINKER_LANGUAGE C)

# The import library of the platform's names, made from the list by dlltool.
set(mapi32_implib ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/libmapi32.a)
add_custom_command(OUTPUT ${mapi32_implib}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${mapi32_def} --output-lib ${mapi32_implib}
  DEPENDS ${mapi32_def}
  COMMENT "Making the MAPI32.DLL import library")
add_custom_target(mapi32_implib DEPENDS ${mapi32_implib})
add_library(mapi32 INTERFACE)
target_link_libraries(mapi32 INTERFACE ${mapi32_implib})
add_dependencies(mapi32 mapi32_implib mapi32_dll)
target_link_libraries(kqmapi INTERFACE mapi32)
