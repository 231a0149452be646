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
add_library(kqjrnl_entry OBJECT KQJRNL.cpp KQJRNL.h)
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

if(WIN32)
  # Export table and string resources of the platform.
  target_sources(KQJrnl.KRM PRIVATE KQJrnl.def resources/KQJrnl.rc)
  target_link_options(KQJrnl.KRM PRIVATE -static-libgcc -static-libstdc++)
else()
  target_sources(KQJrnl.KRM PRIVATE resources/StringTable.cpp)
  target_link_libraries(KQJrnl.KRM PRIVATE win32_dllmain)
  # Only the host's upper-case names (ordinals 1 to 14 of KQJrnl.def) and the string table leave the
  # object; every other symbol, those of the static libraries included, stays inside.
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/KQJrnl.def kq_def_lines REGEX "^ +[A-Z]+ = ")
  set(kq_exports "")
  foreach(line IN LISTS kq_def_lines)
    string(REGEX REPLACE "^ +([A-Z]+) = .*" "\\1" name "${line}")
    string(APPEND kq_exports "    ${name};\n")
  endforeach()
  set(kq_version_script ${CMAKE_CURRENT_BINARY_DIR}/KQJrnl.map)
  file(WRITE ${kq_version_script} "{\n  global:\n${kq_exports}    Win32StringTable;\n  local: *;\n};\n")
  target_link_options(KQJrnl.KRM PRIVATE -Wl,--version-script=${kq_version_script})
  set_property(TARGET KQJrnl.KRM APPEND PROPERTY LINK_DEPENDS ${kq_version_script})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/KQJrnl.def)
endif()
