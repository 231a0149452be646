# Reads abi/ExportList.h, the one list of the module's exports and the host's error handler.
set(KQ_EXPORT_LIST ${PROJECT_SOURCE_DIR}/abi/ExportList.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KQ_EXPORT_LIST})

file(READ ${KQ_EXPORT_LIST} kq_export_list)
string(REGEX MATCHALL "KRM_ENTRY\\([0-9]+, [A-Z]+, [A-Za-z]+, [0-9]+, [0-9]+\\)" kq_entry_calls "${kq_export_list}")
# KQ_KRM_ENTRIES: one "ordinal|NAME|entryPoint|argBytes|secondOrdinal" a entry point, in host order.
set(KQ_KRM_ENTRIES "")
foreach(call IN LISTS kq_entry_calls)
  string(REGEX REPLACE "KRM_ENTRY\\(([0-9]+), ([A-Z]+), ([A-Za-z]+), ([0-9]+), ([0-9]+)\\)" "\\1|\\2|\\3|\\4|\\5"
         entry "${call}")
  list(APPEND KQ_KRM_ENTRIES "${entry}")
endforeach()
list(LENGTH KQ_KRM_ENTRIES kq_entry_count)
if(NOT kq_entry_count EQUAL 14)
  message(FATAL_ERROR "${KQ_EXPORT_LIST}: ${kq_entry_count} entry points read, not 14")
endif()

file(STRINGS ${KQ_EXPORT_LIST} kq_cpp_line REGEX "^#define KRM_CPP_NAME_OF_PUTRECORD ")
string(REGEX REPLACE "^#define KRM_CPP_NAME_OF_PUTRECORD \"([^\"]+)\".*" "\\1" KQ_CPP_NAME_OF_PUTRECORD "${kq_cpp_line}")
file(STRINGS ${KQ_EXPORT_LIST} kq_handler_line REGEX "^#define KRM_ERROR_HANDLER ")
string(REGEX REPLACE "^#define KRM_ERROR_HANDLER ([A-Za-z]+).*" "\\1" KQ_ERROR_HANDLER "${kq_handler_line}")

# Writes a generated file only when its text changes, so that what links it is not relinked for nothing.
function(kq_write_if_changed path content)
  file(WRITE ${path}.new "${content}")
  configure_file(${path}.new ${path} COPYONLY)
  file(REMOVE ${path}.new)
endfunction()
