# KQJrnl.KRM: the module library the host loads, with its entry points, lifecycle and field map.
# The frame pieces the other module libraries use too: field map, field values, module-wide values.
add_library(kqjrnl_frame STATIC
  FieldMap.cpp
  FieldMap.h
  KQJRNLModule.cpp
  KQJRNLModule.h
)
target_include_directories(kqjrnl_frame PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kqjrnl_frame PUBLIC kqabi kqjrnl_resources win32 kqmapi)

# The entry points as objects, so that the frame's unit tests can link them without the loader.
add_library(kqjrnl_entry OBJECT KQJRNL.cpp KQJRNL.h runtime/UnwindTables.cpp runtime/UnwindTables.h)
target_include_directories(kqjrnl_entry PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/runtime)
set_target_properties(kqjrnl_entry PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(kqjrnl_entry PUBLIC kqjrnl_frame vlsync vlutil jrnldatetime kqabi kqjrnl_resources win32
                                          kqmapi jrnlstore jrnlreader jrnlrecordreader jrnlwriter)

add_library(KQJrnl.KRM SHARED)
set_target_properties(KQJrnl.KRM PROPERTIES
  OUTPUT_NAME KQJrnl
  PREFIX ""
  SUFFIX ".KRM"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
)
target_link_libraries(KQJrnl.KRM PRIVATE kqjrnl_entry)

# The export table of the Windows build, made from the one list: the host's upper-case names at
# ordinals 1-14, putRecordKRM under its C++ name and the other entry points under their decorated ones.
set(kq_def_lines "")
foreach(entry IN LISTS KQ_KRM_ENTRIES)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 ordinal)
  list(GET fields 1 name)
  list(GET fields 2 entry_point)
  list(GET fields 3 arg_bytes)
  list(GET fields 4 second_ordinal)
  set(symbol "${entry_point}@${arg_bytes}")
  if(entry_point STREQUAL "putRecordKRM")
    set(second_name "${KQ_CPP_NAME_OF_PUTRECORD}")
  else()
    set(second_name "_${symbol}")
  endif()
  list(APPEND kq_def_lines "${ordinal}|    ${name} = ${symbol} @${ordinal}" "${second_ordinal}|    ${second_name} = ${symbol} @${second_ordinal}")
endforeach()
list(SORT kq_def_lines COMPARE NATURAL)
list(TRANSFORM kq_def_lines REPLACE "^[0-9]+\\|" "")
list(JOIN kq_def_lines "\n" kq_def_body)
set(KQJRNL_DEF_FILE ${CMAKE_CURRENT_BINARY_DIR}/KQJrnl.def CACHE INTERNAL "the module's export table")
kq_write_if_changed(${KQJRNL_DEF_FILE} "LIBRARY KQJRNL.KRM\nEXPORTS\n${kq_def_body}\n")

if(WIN32)
  # Export table and string resources of the platform; the interface identifiers come from the
  # platform's static uuid library, so the module imports no data.
  target_sources(KQJrnl.KRM PRIVATE ${KQJRNL_DEF_FILE} resources/KQJrnl.rc)
  target_link_libraries(KQJrnl.KRM PRIVATE uuid)
  # Its C++ runtime, unwinder and threads inside: the module imports only system DLLs and MAPI32.DLL.
  target_link_options(KQJrnl.KRM PRIVATE -static)
else()
  target_sources(KQJrnl.KRM PRIVATE resources/StringTable.cpp)
  target_link_libraries(KQJrnl.KRM PRIVATE win32_dllmain)
  # Only the host's upper-case names and the string table leave the object; every other symbol, those
  # of the static libraries included, stays inside.
  set(kq_exports "")
  foreach(entry IN LISTS KQ_KRM_ENTRIES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 1 name)
    string(APPEND kq_exports "    ${name};\n")
  endforeach()
  set(kq_version_script ${CMAKE_CURRENT_BINARY_DIR}/KQJrnl.map)
  kq_write_if_changed(${kq_version_script} "{\n  global:\n${kq_exports}    Win32StringTable;\n  local: *;\n};\n")
  target_link_options(KQJrnl.KRM PRIVATE -Wl,--version-script=${kq_version_script})
  set_property(TARGET KQJrnl.KRM APPEND PROPERTY LINK_DEPENDS ${kq_version_script})
endif()
