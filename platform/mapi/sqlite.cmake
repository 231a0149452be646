# The file backend of the provider (Linux): SQLite from Debian's libsqlite3-dev:i386 (make deps).
find_package(SQLite3)
if(NOT SQLite3_FOUND)
  message(FATAL_ERROR "The MAPI stand-in's file backend needs SQLite 3 for i386: install libsqlite3-dev:i386 (make deps)")
endif()
# Tools and tests that look at store files as SQLite sees them link it too.
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_GLOBAL TRUE)
target_sources(kqmapi PRIVATE src/file/sqlite.cpp src/file/sqlite_backend.cpp)
target_link_libraries(kqmapi PRIVATE SQLite::SQLite3)
