# The file backend of the provider: SQLite from Debian's libsqlite3-dev:i386 on Linux, and on Windows the
# static library cross-built from Debian's source package (cmake/Win32Libraries.cmake).
find_package(SQLite3)
if(NOT SQLite3_FOUND AND WIN32)
  message(FATAL_ERROR "The MAPI stand-in's file backend needs SQLite 3 for i686-w64-mingw32: "
                      "tools/win32-libraries.sh makes it (cmake --preset win32 runs it)")
elseif(NOT SQLite3_FOUND)
  message(FATAL_ERROR "The MAPI stand-in's file backend needs SQLite 3 for i386: install libsqlite3-dev:i386 (make deps)")
endif()
# Tools and tests that look at store files as SQLite sees them link it too.
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_GLOBAL TRUE)
target_sources(kqmapi PRIVATE src/file/sqlite.cpp src/file/sqlite_backend.cpp)
if(WIN32)
  target_sources(kqmapi PRIVATE src/file/files_windows.cpp)
else()
  target_sources(kqmapi PRIVATE src/file/files_posix.cpp)
endif()
target_link_libraries(kqmapi PRIVATE SQLite::SQLite3)
